// The status window and its message handler, the connection controller:
// it polls for the game, schedules the welcome, hands each poll to the light
// switch and ends Beamlatch when the user closes it or the game goes away.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resource_ids.h"

// The status indicators, stacked on one another; one is visible at a time.
constexpr int IndicatorLightsOn = IDC_INDICATOR_LIGHTS_ON;
constexpr int IndicatorLightsOff = IDC_INDICATOR_LIGHTS_OFF;
constexpr int IndicatorWaiting = IDC_INDICATOR_WAITING;
constexpr int IndicatorFound = IDC_INDICATOR_FOUND;

constexpr TimerId PollTimer = 1;
constexpr TimerId WelcomeTimer = 2;
constexpr TimerId ReminderTimer = 3;
constexpr std::uint32_t PollIntervalMs = 100;
constexpr std::uint32_t WelcomeDelayMs = 2000;
// Polls without a game, after which the caption flashes.
constexpr std::int32_t AbsentTicksBeforeFlash = 50;

struct ConnectionState {
    std::uint32_t gameConnected;  // a supported game was found and the welcome scheduled
    std::uint32_t lightsOn;       // Beamlatch holds the game's light key down
    std::int32_t absentTicks;     // polls without a game since the last flash
};
extern ConnectionState connection;

// The status window once created, and the program's module for its resources.
extern Hwnd mainWindow;
extern Hinstance programInstance;

std::intptr_t mainWindowProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
void endMainWindow(Hwnd window);
void flashForAttention(Hwnd window, std::uint32_t count);
void showIndicator(Hwnd window, int indicator, bool visible);
