// The real platform: each operation is the Win32 call of the same name.
#pragma once

#include "platform/platform.h"

// Builds the real platform, looking up what older systems lack and loading
// WINMM: once, from the entry point, before anything uses it.
Platform& startWin32Platform();
