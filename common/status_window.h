// The status window as the features beneath it see it: the window with its
// indicators, and the program's module with its sounds. The controller hands
// it to them; the window's own timers and its life stay with the controller.
#pragma once

#include "platform/platform.h"
#include "resource_ids.h"

struct StatusWindow {
    Hwnd window = nullptr;         // once created
    Hinstance instance = nullptr;  // the program's module: its icons, sounds and dialogs
};

// The status indicators, stacked on one another; one is visible at a time.
constexpr int IndicatorLightsOn = IDC_INDICATOR_LIGHTS_ON;
constexpr int IndicatorLightsOff = IDC_INDICATOR_LIGHTS_OFF;
constexpr int IndicatorWaiting = IDC_INDICATOR_WAITING;
constexpr int IndicatorFound = IDC_INDICATOR_FOUND;

void showIndicator(const StatusWindow& status, int indicator, bool visible);
// Plays one of the program's wave resources without waiting for it.
void playResourceSound(const StatusWindow& status, int waveId);
