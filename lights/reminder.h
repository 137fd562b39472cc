// The reminder while the lights are on: a dot painted into the game or a tone.
#pragma once

#include <cstdint>

#include "game/game_link.h"
#include "platform/platform.h"

// The dot's box in the game window's client coordinates.
struct ReminderDot {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};
// Placed at each switch-on and kept until the next, whatever the game does meanwhile.
extern ReminderDot reminderDot;

constexpr ColorRef ReminderOutlineColour = 0x007F3F00;  // dark blue
constexpr ColorRef ReminderFillColour = 0x00FF7F00;     // azure

// The dot for a client area of width x height: the compact layout when the
// game shows its compact view, the standard one otherwise. Not clamped.
ReminderDot computeReminderDot(std::int32_t width, std::int32_t height, bool compact);
// Whether the game shows its compact view; false when the byte is unreadable.
bool isViewMode3(const GameLink& link);
// Fixes the dot from the game window's client area and view.
void placeReminderDot(GameLink& link);
// One tick of the reminder timer: the dot or the tone, by reminder mode.
void reminderTick();
