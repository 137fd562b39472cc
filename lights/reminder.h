// The reminder while the lights are on: a dot painted into the game or a tone.
#pragma once

#include <cstdint>

#include "game/game_link.h"

struct ReminderDot {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};
extern ReminderDot reminderDot;

void placeReminderDot(GameLink& link);
void reminderTick();
