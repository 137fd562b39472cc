// The status window and its message handler, the connection controller:
// it polls for the game, schedules the welcome, hands each poll to the light
// switch and ends Beamlatch when the user closes it or the game goes away.
#pragma once

#include <cstdint>

#include "app/timings.h"
#include "common/program.h"
#include "platform/platform.h"

// The status window's normal rectangle as the options gave it, and as it was
// shown this run: larger where the system's DPI needed room for the indicator.
struct StatusWindowSize {
    Rect saved;
    Rect shown;
};
extern StatusWindowSize statusWindowSize;

std::intptr_t mainWindowProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
void endMainWindow(Hwnd window);
void flashForAttention(Hwnd window, std::uint32_t count);
