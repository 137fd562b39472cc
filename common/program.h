// What the status window owns and the features beneath it use: the
// connection record, the status window and module handles, the timer and
// indicator ids, the clicks and the anti-debugging check.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resource_ids.h"

// The status indicators, stacked on one another; one is visible at a time.
constexpr int IndicatorLightsOn = IDC_INDICATOR_LIGHTS_ON;
constexpr int IndicatorLightsOff = IDC_INDICATOR_LIGHTS_OFF;
constexpr int IndicatorWaiting = IDC_INDICATOR_WAITING;
constexpr int IndicatorFound = IDC_INDICATOR_FOUND;

// The status window's timers.
constexpr TimerId PollTimer = 1;
constexpr TimerId WelcomeTimer = 2;
constexpr TimerId ReminderTimer = 3;

struct ConnectionState {
    std::uint32_t gameConnected;  // a supported game was found and the welcome scheduled
    std::uint32_t lightsOn;       // Beamlatch holds the game's light key down
    std::int32_t absentTicks;     // polls without a game since the last flash
};
extern ConnectionState connection;

// The status window once created, and the program's module for its resources.
extern Hwnd mainWindow;
extern Hinstance programInstance;

// The status window's life, in one record. Boxes, the configuration dialog
// and a key message to the game run message loops inside our handlers, in
// which any other message can arrive; after each such call a handler looks
// at the lifecycle again before it acts.
enum class Stage : std::uint8_t {
    Waiting,    // no supported game yet
    Found,      // the game was found; the welcome is due or was not shown
    Connected,  // the welcome was shown
    Ending,     // a close (or another end) is under way: timers stopped, the key and the settings being dealt with
    Ended,      // told to end: nothing more reaches the game or the options file
};
struct Lifecycle {
    Stage stage;
    // A handler holds the game link attached: the welcome (its lines, their
    // error boxes) or a poll's light work. A poll beneath it must not attach,
    // and a close beneath it uses the link as it is and leaves its release to
    // that handler.
    bool linkHeld;
    // The end owes the options file the run's settings: from the moment they
    // are loaded until they are saved, unless a refused welcome clears it.
    bool settingsDue;
    // The configuration dialog is open over the hidden window: no poll runs.
    bool configuring;
    // A close came while the dialog was open: the window closes once the
    // dialog has ended, with what the user confirmed there.
    bool closeAfterDialog;
};
extern Lifecycle lifecycle;

// The moves, each from the stages named.
void lifecycleStarts();          // a fresh window: Waiting, nothing loaded to save yet
void lifecycleSettingsLoaded();  // from now on an end saves the settings
void lifecycleGameFound();     // Waiting -> Found
void lifecycleWelcomeShown();  // Found -> Connected
// Waiting, Found or Connected -> Ending; false when an end is already under way or done.
bool lifecycleBeginEnding();
void lifecycleEnded();  // -> Ended
bool lifecycleEnding();  // Ending or Ended

void showIndicator(Hwnd window, int indicator, bool visible);
// Plays one of the program's wave resources without waiting for it.
void playResourceSound(int waveId);

// Whether Beamlatch is being watched by a debugger; it then declines to run
// and stays silent in the game.
bool antiDebuggingCheckFires();
