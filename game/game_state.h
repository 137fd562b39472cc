// What the game's state says, a byte of its memory at a time: whether the
// hotkey may act now, the light key's binding, whether the game counts a key
// held, and its view. lights/ asks these and decides what to do.
#pragma once

#include <cstdint>

#include "game/game_link.h"

// Each probe reads one byte through the link's open process. An unreadable
// byte gives the cautious answer: gate closed, code 0, key released, the
// standard view.
bool isInputGateOpen(const GameLink& link);
std::uint8_t readLightKeyCode(const GameLink& link);
bool isLightKeyHeld(const GameLink& link, std::uint8_t lightKeyCode);
// Whether the game shows its compact view, where the reminder's dot has a layout of its own.
bool isViewMode3(const GameLink& link);
