// The light switch: the hotkey latches the game's own light key.
#pragma once

#include <cstdint>

#include "game/game_link.h"

// The game's light key as last sent to it.
extern std::uint8_t lightKeyCode;

// The light work of one poll, with the link attached.
void lightControlTick(GameLink& link);
// Sends the light key down or up; callers set connection.lightsOn first.
void switchLights(GameLink& link, bool on);
