// The configuration dialog: the hotkey and the kind of reminder.
#pragma once

#include "platform/platform.h"

std::intptr_t configDialogProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
