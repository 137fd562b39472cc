// What the tests need to know of the stand-in: how they pass it commands while
// it runs, a WM_COPYDATA whose dwData is this value and whose data is the
// command's text ("gate 1"), and the light key it binds unless told otherwise.
#pragma once

#include <cstdint>

constexpr std::uintptr_t StandinCommandMagic = 0x4C465343;  // "LFSC"
constexpr unsigned char StandinDefaultLightKey = 'L';
