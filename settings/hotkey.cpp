/*
 * Encodes a chosen controller button as the record's hotkey, reads a controller's buttons through
 * joyGetPosEx, and names either kind of hotkey.
 */
#include "settings/hotkey.h"

#include <cstring>

void chooseButtonHotkey(Settings& record, std::uint32_t joystickId, std::uint32_t button) {
    record.hotkeyVirtualKey = buttonHotkeyCode(joystickId, button);
    record.hotkeyKeyData = ButtonHotkeyKeyData;
}

bool readControllerButtons(std::uint32_t joystickId, std::uint32_t& buttons) {
    JoyInfoEx info{};
    info.dwSize = sizeof info;
    info.dwFlags = JoyReturnButtons;
    if (platform().joyGetPosEx(joystickId, info) != JoyErrNoError) return false;
    buttons = info.dwButtons;
    return true;
}

void nameHotkey(const Settings& record, char (&name)[HotkeyNameSize]) {
    // Zeroed first, so a key the system cannot name leaves an empty name.
    std::memset(name, 0, HotkeyNameSize);
    HotkeyButton button = hotkeyButton(record);
    // Id 1 with button 12 prints "Joystick 2 button 12"; anything else is named by its key data.
    if (button.button != 0)
        platform().wsprintfA(name, ButtonNameFormat, button.joystickId + 1, button.button);
    else
        platform().GetKeyNameTextA(static_cast<std::int32_t>(record.hotkeyKeyData), name, HotkeyNameSize);
}
