// The status window and its message handler, the connection controller:
// it polls for the game, schedules the welcome, hands each poll to the light
// switch and ends Beamlatch when the user closes it or the game goes away.
// It owns the run's record (app/run.h).
#pragma once

#include <cstdint>

#include "app/timings.h"
#include "platform/platform.h"

// The status window's own timers; the reminder's (lights/reminder.h) is the light switch's to run.
constexpr TimerId PollTimer = 1;
constexpr TimerId WelcomeTimer = 2;
// While the game is connected and the hotkey is a controller's button, where
// no multimedia timer is to be had: a look at the button every
// ButtonLookIntervalMs (settings/hotkey.h).
constexpr TimerId ButtonTimer = 4;

std::intptr_t mainWindowProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
// The common end of a close and of the game's going away: the placement and
// the settings saved (once per run), the link retired, the window told to end.
void endMainWindow(Hwnd window);
void flashForAttention(Hwnd window, std::uint32_t count);
