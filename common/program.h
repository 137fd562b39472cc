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
// Set once the status window has been told to end. A handler beneath the one
// that ended it (a welcome waiting on an error box) then sends the game nothing more.
extern bool mainWindowEnded;

void showIndicator(Hwnd window, int indicator, bool visible);
// Plays one of the program's wave resources without waiting for it.
void playResourceSound(int waveId);

// Whether Beamlatch is being watched by a debugger; it then declines to run
// and stays silent in the game.
bool antiDebuggingCheckFires();
