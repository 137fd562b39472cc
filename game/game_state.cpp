/*
 * Answers questions about the game from single bytes of its memory; each function returns the
 * cautious answer when a read fails.
 */
#include "game/game_state.h"

#include "game/game_memory_map.h"

namespace {

bool readGameByte(const GameLink& link, GameAddress address, std::uint8_t& value) {
    return readGameMemory(link, address, &value, 1);
}

}  // namespace

bool isInputGateOpen(const GameLink& link) {
    std::uint8_t gate = 0;
    return readGameByte(link, InputGateAddress, gate) && gate == InputGateOpen;
}

std::uint8_t readLightKeyCode(const GameLink& link) {
    std::uint8_t code = 0;
    return readGameByte(link, LightKeyBindingAddress, code) ? code : 0;
}

bool isLightKeyHeld(const GameLink& link, std::uint8_t lightKeyCode) {
    std::uint8_t entry = 0;
    // A uint8_t code, 0 to 255, stays inside the 256-byte key table.
    return readGameByte(link, KeyStateTableAddress + lightKeyCode, entry) && entry != 0;
}

bool isViewMode3(const GameLink& link) {
    std::uint8_t mode = 0;
    return readGameByte(link, ViewModeAddress, mode) && mode == CompactViewMode;
}
