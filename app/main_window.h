// The status window and its message handler, the connection controller:
// it polls for the game, schedules the welcome, hands each poll to the light
// switch and ends Beamlatch when the user closes it or the game goes away.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "common/program.h"

constexpr std::uint32_t PollIntervalMs = 100;
constexpr std::uint32_t WelcomeDelayMs = 2000;
// Polls without a game, after which the caption flashes.
constexpr std::int32_t AbsentTicksBeforeFlash = 50;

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
