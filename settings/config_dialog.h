// The configuration dialog: the hotkey and the kind of reminder. It edits a
// working copy of the settings record and commits all of it on OK.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resource_ids.h"
#include "settings/settings.h"

constexpr int ConfigHotkeyName = IDC_CONFIG_HOTKEY_NAME;

std::intptr_t configDialogProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
// Shows the name of the record's hotkey in the key-name field.
void showHotkeyName(Hwnd window, const Settings& record);
// Every control but the key-name field, which keeps its normal colour.
void setConfigControlsEnabled(Hwnd window, bool enable);
