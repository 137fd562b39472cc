// Lines shown inside the game through its F3 text slot.
#pragma once

#include "game/game_link.h"
#include "settings/settings.h"

enum class WelcomeOutcome {
    Shown,       // the welcome lines were shown
    Refused,     // the anti-debugging check fired
    GameAbsent,  // no supported game at welcome time
};

// The lines, with the game's colour codes (a caret and a digit).
constexpr const char* StartedLine = "^3Beam^2latch ^3started";
constexpr const char* SupportedLine = "^1Supports LFS S1 ^30.3H3 ^1only";
constexpr const char* HotkeyLineFormat = "^3Toggle lights using: ^2%s";
constexpr const char* StoppedLine = "^3Beam^1latch ^3stopped";

// The pause after each line, during which the game shows it.
constexpr std::uint32_t InGameLinePauseMs = 500;
// Shows one line (at most 63 characters) in the game, whose link is attached,
// and puts the slot's earlier content back. False when nothing more should
// follow: an end retired the link meanwhile (inside a box or a key message
// of the line), or a write failed and the game's window is gone.
bool showInGameMessage(const GameLink& link, const char* text);
// The welcome, once per connection: attaches and shows the three lines; the
// caller has stopped its timer. The link's process handle may be left open
// for the caller to release. When an end retires the link under a line, the
// rest of the welcome is left out and the outcome is Shown; when the game
// goes away under it, the rest is left out and the outcome is GameAbsent.
WelcomeOutcome sendWelcome(GameLink& link, const Settings& record);
// The stopped line, sent while closing with the game attached.
void sendFarewell(GameLink& link);
