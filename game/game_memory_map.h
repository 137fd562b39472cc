// What Beamlatch knows of the game: its window identity and the fixed
// addresses of the memory it reads and writes. These hold for version 0.3H3
// alone, so every attach confirms that version before anything else is read.
#pragma once

#include "platform/platform.h"

constexpr const char* GameWindowClass = "LFS";
constexpr const char* GameWindowTitle = "Live for Speed";
constexpr std::uint32_t GameProcessAccess = ProcessVmOperation | ProcessVmRead | ProcessVmWrite;

// The version text of the one supported game; the last byte is a blank.
constexpr char SupportedVersionText[] = "0.3H3 ";
constexpr std::size_t VersionTextSize = 6;

constexpr GameAddress VersionTextAddress = 0x5A8BAE;      // 6 bytes, read
constexpr GameAddress MessageSlotAddress = 0x5D7A58;      // 64 bytes, the text F3 shows
constexpr std::size_t MessageSlotSize = 64;
constexpr GameAddress InputGateAddress = 0x70A138;        // 1 byte: 0 while the hotkey may act
constexpr GameAddress KeyStateTableAddress = 0x7F2A00;    // 1 byte per virtual-key code
constexpr std::size_t KeyStateTableSize = 256;
constexpr GameAddress LightKeyBindingAddress = 0x89BF20;  // 1 byte: the light key's code
constexpr GameAddress ViewModeAddress = 0x89D708;         // 1 byte: the game's view
constexpr std::uint8_t CompactViewMode = 3;               // the view byte in the compact view
