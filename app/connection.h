// The connection and its stage: where the run stands with the game. Boxes,
// the configuration dialog and a key message to the game run message loops
// inside our handlers, in which any other message can arrive; after each such
// call a handler looks at the connection again before it acts.
#pragma once

#include <cstdint>

enum class Stage : std::uint8_t {
    Waiting,    // no supported game yet
    Found,      // the game was found; the welcome is due, waits for the game, or was not shown
    Connected,  // the welcome was shown
    // An end (a close, a session end, the game gone, a refused welcome) has
    // begun: nothing starts again. The end retires the game link once it has
    // dealt with the key and the settings, so nothing more reaches the game.
    Ending,
};

struct Connection {
    Stage stage = Stage::Waiting;
    // Polls without a game since the last flash of the caption.
    std::int32_t absentTicks = 0;
    // The welcome found the game not answering: each poll asks whether it takes
    // messages again, and the welcome is due two seconds after it does.
    bool welcomeWaitsForGame = false;
    // The end owes the options file the run's settings: from the moment they
    // are loaded until they are saved, unless a refused welcome clears it.
    bool settingsDue = false;
    // The configuration dialog is open over the hidden window: no poll runs.
    bool configuring = false;
    // A close came while the dialog was open: the window closes once the
    // dialog has ended, with what the user confirmed there.
    bool closeAfterDialog = false;
    // The multimedia timer that looks at the hotkey's button while the game
    // is connected; 0 when none runs (a key as the hotkey, or the status
    // window's ButtonTimer in its place).
    std::uint32_t buttonLooksTimer = 0;
};

// The moves, each from the stages named.
void moveToFound(Connection& connection);      // Waiting -> Found
void moveToConnected(Connection& connection);  // Found -> Connected
// Waiting, Found or Connected -> Ending; false when an end has begun already.
bool beginEnding(Connection& connection);

// Found or Connected: a supported game was found and the welcome scheduled.
bool gameConnected(const Connection& connection);
// An end has begun (and may be done).
bool isEnding(const Connection& connection);
