// The real platform: each operation is the Win32 call of the same name.
#pragma once

#include "platform/platform.h"

Platform& win32Platform();
