#include "game/in_game_messages.h"

#include "common/program.h"

// Still to come: the lines themselves. Until then the welcome keeps its
// contract with the controller (one run, attach, the check) and shows nothing.
WelcomeOutcome sendWelcome(Hwnd window, GameLink& link, const Settings&) {
    platform().KillTimer(window, WelcomeTimer);
    if (attachGame(link) == nullptr) return WelcomeOutcome::GameAbsent;
    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;
    return WelcomeOutcome::Shown;
}

void sendFarewell(GameLink&) {}
