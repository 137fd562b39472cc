// Lines shown inside the game through its F3 text slot.
#pragma once

#include "game/game_link.h"
#include "settings/settings.h"

enum class WelcomeOutcome {
    Shown,       // the welcome lines were shown
    Refused,     // the anti-debugging check fired
    GameAbsent,  // no supported game at welcome time
    // The game did not take a line's F3 in time (busy loading a track, say):
    // that line and those after it wait until it answers.
    GameBusy,
};

// The welcome's part of the run: how far it got. A player sees each line
// once, so a welcome the game interrupted goes on from the line it missed.
struct WelcomeProgress {
    std::uint8_t linesShown = 0;  // 0 to WelcomeLineCount, in order
};
constexpr std::uint8_t WelcomeLineCount = 3;

// What came of one line.
enum class LineOutcome {
    Shown,
    // The game did not take its F3 in time: it did not show the line, whose
    // slot is back as it was.
    Untaken,
    // Nothing more should follow: an end retired the link meanwhile (inside a
    // box or a key message of the line), or a write failed and the game's
    // window is gone.
    Stopped,
};

// The lines, with the game's colour codes (a caret and a digit).
constexpr const char* StartedLine = "^3Beam^2latch ^3started";
constexpr const char* SupportedLine = "^1Supports LFS S1 ^30.3H3 ^1only";
constexpr const char* HotkeyLineFormat = "^3Toggle lights using: ^2%s";
constexpr const char* StoppedLine = "^3Beam^1latch ^3stopped";

// The pause after each line, during which the game shows it.
constexpr std::uint32_t InGameLinePauseMs = 500;
// Shows one line (at most 63 characters) in the game, whose link is attached,
// and puts the slot's earlier content back.
LineOutcome showInGameMessage(const GameLink& link, const char* text);
// The welcome, once per connection: shows the lines not yet shown, through
// the link the caller holds (its GameHold has attached it); the caller has
// stopped its timer. GameAbsent, with nothing consulted, when that attach
// found no game. When an end retires the link under a line, the rest of the
// welcome is left out and the outcome is Shown; when the game goes away under
// it, the rest is left out and the outcome is GameAbsent; when the game does
// not take a line in time, the rest waits for the next try and the outcome is
// GameBusy.
WelcomeOutcome sendWelcome(WelcomeProgress& progress, GameLink& link, const Settings& record);
// The stopped line, sent while closing with the game attached.
void sendFarewell(GameLink& link);
