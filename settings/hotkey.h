// The hotkey: a key of the keyboard, or a button of a game controller (a
// wheel, a joystick, a gamepad). How the options file keeps a button is
// written here once: the load's check, the configuration dialog, the name
// shown and the light switch all read it from here.
#pragma once

#include <cstdint>

#include "settings/settings.h"

// WINMM's game controllers: ids 0 to 15, buttons 1 to 32 each (JOYINFOEX's
// dwButtons has a bit for each). Players know the controllers as joysticks 1
// to 16, as Windows' game controller settings number them.
constexpr std::uint32_t ControllerIdCount = 16;
constexpr std::uint32_t ControllerButtonCount = 32;
// Button n's bit in JOYINFOEX's dwButtons (JOY_BUTTON1 is 1, JOY_BUTTON32 1 << 31).
constexpr std::uint32_t buttonBit(std::uint32_t button) { return std::uint32_t{1} << (button - 1); }

// A key's hotkeyVirtualKey is its virtual-key code, 1 to 255. A button's is a
// value no key has, 0x00JJBB00: the joystick's number JJ (1 to 16, its id plus
// one) and the button BB (1 to 32), over a low byte of 0, which names no key
// either. Joystick 2 button 12 is 0x00020C00, in the file 00 0C 02 00.
constexpr std::uint32_t buttonHotkeyCode(std::uint32_t joystickId, std::uint32_t button) {
    return (joystickId + 1) << 16 | button << 8;
}

// A button's hotkeyKeyData says "button": no scan code, so a key name lookup
// (all an older Beamlatch does with it) names nothing, and bits 26 to 28 set,
// which a key message never sets (its documentation: "reserved; do not use").
// A button's value with other key data is no hotkey: the load gives the default.
constexpr std::uint32_t ButtonHotkeyKeyData = 0x1C000000u;

// A button's name, at most 21 characters ("Joystick 16 button 32"): the
// joystick's number and the button's, as a player finds them in Windows'
// game controller settings.
constexpr const char* ButtonNameFormat = "Joystick %lu button %lu";

struct HotkeyButton {
    std::uint32_t joystickId = 0;  // WINMM's id, 0 to 15
    std::uint32_t button = 0;      // 1 to 32; 0 when the hotkey is no button
};

// The button the record's hotkey names: button 0 for a key, and for a value
// past the keys that is no button, or whose key data does not say "button".
constexpr HotkeyButton hotkeyButton(const Settings& record) {
    std::uint32_t code = record.hotkeyVirtualKey;
    std::uint32_t number = code >> 16;
    std::uint32_t button = code >> 8 & 0xFF;
    bool valid = record.hotkeyKeyData == ButtonHotkeyKeyData && (code & 0xFF) == 0 && number >= 1 &&
                 number <= ControllerIdCount && button >= 1 && button <= ControllerButtonCount;
    return valid ? HotkeyButton{number - 1, button} : HotkeyButton{};
}

constexpr bool hotkeyIsButton(const Settings& record) { return hotkeyButton(record).button != 0; }

// A hotkey that can be used as it is: a key's code, or a button as above.
constexpr bool hotkeyUsable(const Settings& record) {
    return (record.hotkeyVirtualKey >= 1 && record.hotkeyVirtualKey <= 255) || hotkeyIsButton(record);
}

// How often a button is looked at while Beamlatch waits for its press (the
// light switch while the game is connected, the dialog while "Set hotkey"
// waits): controllers keep no "pressed since" bit, so a press shorter than the
// time between two looks is not seen. 10 ms is the least a window timer
// takes (USER_TIMER_MINIMUM); Windows runs such a timer on its clock's tick,
// 15.6 ms by default, and a press of 40 ms spans at least two of those. The
// light switch's looks run on a multimedia timer of the same period where
// one is to be had, off our thread.
constexpr std::uint32_t ButtonLookIntervalMs = 10;

// A controller that does not answer (unplugged, no driver) is asked again
// every so many looks only: 50, 0.5 s at 10 ms a look (0.8 s on Windows'
// 15.6 ms clock), so one plugged in again is back within a second, and one
// left unplugged costs a call or two a second however long it stays so.
constexpr std::uint32_t UnansweredControllerLookEvery = 50;

// The record's hotkey made the button.
void chooseButtonHotkey(Settings& record, std::uint32_t joystickId, std::uint32_t button);

// The buttons down now on the controller at the id (button n in bit n - 1),
// by joyGetPosEx. False when it has nothing to tell: no controller there now
// (Windows answers JOYERR_UNPLUGGED, Wine 8 JOYERR_PARMS), no joystick driver,
// no WINMM; every answer but JOYERR_NOERROR means no button is down there.
bool readControllerButtons(std::uint32_t joystickId, std::uint32_t& buttons);

// The buffer for the hotkey's name: at most 31 characters, so that the longest
// hotkey line in the game (56 characters) fits its slot.
constexpr int HotkeyNameSize = 32;
// The hotkey's name: a key's as the system gives it (empty for a key without
// one), a button's as ButtonNameFormat gives it.
void nameHotkey(const Settings& record, char (&name)[HotkeyNameSize]);
