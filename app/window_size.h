// The status window's size at the display's DPI: it opens at its saved place
// with room for its indicator, and the options file keeps the size it gave.
#pragma once

#include "platform/platform.h"

// The status window's normal rectangle as the options gave it, and as it was
// shown this run: larger where the system's DPI needed room for the indicator.
struct StatusWindowSize {
    Rect saved{};
    Rect shown{};
};

// The placement to show `window` with, from the saved one: grown where the
// display's DPI needs room for the indicator.
WindowPlacement placementHoldingIndicator(Hwnd window, const WindowPlacement& saved);
// The window's placement at the end, as the options file should keep it.
void takeBackGrowth(WindowPlacement& placement, const StatusWindowSize& size);
