// Lines shown inside the game through its F3 text slot.
#pragma once

#include "game/game_link.h"
#include "settings/settings.h"

enum class WelcomeOutcome {
    Shown,       // the welcome lines were shown
    Refused,     // the anti-debugging check fired
    GameAbsent,  // no supported game at welcome time
};

// The welcome, once per connection: stops the welcome timer and attaches.
// After Shown and Refused the link's process handle is open for the caller to release.
WelcomeOutcome sendWelcome(Hwnd mainWindow, GameLink& link, const Settings& settings);
// The stopped line, sent while closing with the game attached.
void sendFarewell(GameLink& link);
