// The light switch: the hotkey latches the game's own light key.
#pragma once

#include <cstdint>

#include "game/game_link.h"

// The game's light key as last sent to it: read at each switch-on, and
// released by the switch-off that follows.
extern std::uint8_t lightKeyCode;
// The last key-up went unanswered: a game that was hung may have dropped it
// while still holding the key, so it goes out again until the game takes one.
extern bool keyUpUnanswered;

// How often the reminder runs while the lights are on, by reminder mode.
constexpr std::uint32_t VisualReminderIntervalMs = 10;
constexpr std::uint32_t AudibleReminderIntervalMs = 5000;

// The light work of one poll, with the link attached.
void lightControlTick(GameLink& link);
// Sends the light key down or up; callers set connection.lightsOn first.
void switchLights(GameLink& link, bool on);

// Probes of the game's state, one byte each; an unreadable byte gives the
// cautious answer (gate closed, code 0, key released).
bool isInputGateOpen(const GameLink& link);
std::uint8_t readLightKeyCode(const GameLink& link);
bool isLightKeyHeld(const GameLink& link);
