// How the tests pass commands to the running stand-in: a WM_COPYDATA whose
// dwData is this value and whose data is the command's text ("gate 1").
#pragma once

#include <cstdint>

constexpr std::uintptr_t StandinCommandMagic = 0x4C465343;  // "LFSC"
