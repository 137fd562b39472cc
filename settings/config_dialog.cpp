#include "settings/config_dialog.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace {

// Each kind of reminder and its radio button.
struct ReminderButton {
    ReminderMode mode;
    int id;
};
constexpr ReminderButton ReminderButtons[] = {
    {ReminderMode::Visual, IDC_CONFIG_VISUAL},
    {ReminderMode::Audible, IDC_CONFIG_AUDIBLE},
    {ReminderMode::None, IDC_CONFIG_NONE},
};

static_assert(
    [] {
        if (std::size(ReminderButtons) != ReminderModeCount) return false;
        for (ReminderMode kind : ReminderModes) {
            std::size_t buttons = 0;
            for (const ReminderButton& button : ReminderButtons) buttons += button.mode == kind ? 1 : 0;
            if (buttons != 1) return false;
        }
        return true;
    }(),
    "one radio button for each kind of reminder");

// Every control but the key-name field, which keeps its normal colour, in the
// order they are switched.
constexpr int SwitchedControls[] = {IDC_CONFIG_SET_HOTKEY, IDC_CONFIG_AUDIBLE, IDC_CONFIG_VISUAL,
                                    IDC_CONFIG_NONE,       IdOk,               IdCancel,
                                    IDC_CONFIG_HOTKEY_LABEL, IDC_CONFIG_REMINDER_LABEL};

static_assert(
    [] {
        for (const ReminderButton& button : ReminderButtons) {
            bool switched = false;
            for (int id : SwitchedControls) switched = switched || id == button.id;
            if (!switched) return false;
        }
        return true;
    }(),
    "a capture disables each kind's radio button");

// Set at WM_INITDIALOG; nothing before it asks.
ConfigDialogState* stateOf(Hwnd window) {
    return reinterpret_cast<ConfigDialogState*>(platform().GetWindowLongPtrA(window, DwlpUser));
}

// The template starts a group at "Audible" only, so that group runs on over
// the labels and round to the push buttons: the arrow keys would move the
// focus from "None" onto "Reminder:" (Wine) or out to "OK" (Windows, which
// passes over labels). Three groups instead, in template order: the push
// buttons, the radio buttons, the labels.
void groupTheControls(Hwnd window) {
    Platform& os = platform();
    for (int first : {IdOk, IDC_CONFIG_REMINDER_LABEL}) {
        Hwnd control = os.GetDlgItem(window, first);
        os.SetWindowLongPtrA(control, GwlStyle, os.GetWindowLongPtrA(control, GwlStyle) | WsGroup);
    }
}

void openConfigDialog(Hwnd window, ConfigDialogState& state) {
    platform().SetWindowLongPtrA(window, DwlpUser, reinterpret_cast<std::intptr_t>(&state));
    groupTheControls(window);
    state.workingSettings = *state.targetSettings;
    state.capturingHotkey = false;
    // Each radio button is told its state, as CheckRadioButton tells those of
    // a range; the ids' range would span "Set hotkey".
    ReminderMode chosen = reminderModeOf(state.workingSettings);
    for (const ReminderButton& button : ReminderButtons)
        platform().CheckDlgButton(window, button.id, button.mode == chosen ? BstChecked : BstUnchecked);
    showHotkeyName(window, state.workingSettings);
}

// Controllers that did not answer are looked for: joyGetDevCapsA says
// whether WINMM has one at the id, joyGetPosEx whether it is there now, and
// which of its buttons are down, which are then no choice.
void searchControllers(ConfigDialogState& state) {
    for (std::uint32_t id = 0; id < state.controllerIds; ++id) {
        WatchedController& controller = state.controllers[id];
        JoyCapsA caps{};
        if (controller.answered || platform().joyGetDevCapsA(id, caps, sizeof caps) != JoyErrNoError) continue;
        controller.answered = readControllerButtons(id, controller.buttonsDown);
    }
    state.looksSinceSearch = 0;
}

// A controller's button counts as a key's release does: a button that goes
// down while the capture waits, on any controller, not one down already.
void watchControllers(Hwnd window, ConfigDialogState& state) {
    Platform& os = platform();
    std::uint32_t ids = os.joyGetNumDevs();
    state.controllerIds = ids < ControllerIdCount ? ids : ControllerIdCount;
    // No joystick driver, no WINMM: keys alone, as ever.
    if (state.controllerIds == 0) return;
    for (WatchedController& controller : state.controllers) controller = WatchedController{};
    searchControllers(state);
    os.SetTimer(window, ButtonCaptureTimer, ButtonLookIntervalMs);
}

void endCapture(Hwnd window, ConfigDialogState& state);

// One look at every controller that answers; the first button that went
// down since the last look is the hotkey, the lowest controller's and
// button's first should two go down at once.
void lookForAButton(Hwnd window, ConfigDialogState& state) {
    for (std::uint32_t id = 0; id < state.controllerIds; ++id) {
        WatchedController& controller = state.controllers[id];
        if (!controller.answered) continue;
        std::uint32_t buttons = 0;
        controller.answered = readControllerButtons(id, buttons);
        std::uint32_t pressed = buttons & ~controller.buttonsDown;
        controller.buttonsDown = buttons;
        for (std::uint32_t button = 1; button <= ControllerButtonCount; ++button) {
            if ((pressed & buttonBit(button)) == 0) continue;
            chooseButtonHotkey(state.workingSettings, id, button);
            endCapture(window, state);
            return;
        }
    }
    if (++state.looksSinceSearch >= UnansweredControllerLookEvery) searchControllers(state);
}

void startCapture(Hwnd window, ConfigDialogState& state) {
    Platform& os = platform();
    for (bool& pressed : state.pressedWhileCapturing) pressed = false;
    setConfigControlsEnabled(window, false);
    os.SetDlgItemTextA(window, ConfigHotkeyName, "PRESS A KEY");
    // Set before the focus moves: WM_SETFOCUS must find the dialog capturing.
    state.capturingHotkey = true;
    // With the focus on the dialog itself, and every key wanted (WM_GETDLGCODE),
    // the key release comes here as WM_KEYUP.
    os.SetFocus(window);
    watchControllers(window, state);
}

// The working hotkey's name comes back in place of "PRESS A KEY".
void endCapture(Hwnd window, ConfigDialogState& state) {
    // None runs without a joystick driver; the call then does nothing.
    platform().KillTimer(window, ButtonCaptureTimer);
    showHotkeyName(window, state.workingSettings);
    setConfigControlsEnabled(window, true);
    state.capturingHotkey = false;
}

// A key going down. Its repeats while held say it was down before: those of
// a key already down when the capture began are no new press.
void notePress(ConfigDialogState& state, WParam virtualKey, LParam keyData) {
    if (virtualKey < 256 && (keyData & KeyDataPreviouslyDown) == 0) state.pressedWhileCapturing[virtualKey] = true;
}

void takeKey(Hwnd window, ConfigDialogState& state, WParam virtualKey, LParam keyData) {
    // Codes past 255 are no key's; only another program sends them, and with no press before.
    if (virtualKey < 256 && !state.pressedWhileCapturing[virtualKey]) return;
    Settings& working = state.workingSettings;
    if (virtualKey != VkEscape) {
        working.hotkeyVirtualKey = static_cast<std::uint32_t>(virtualKey);
        working.hotkeyKeyData = static_cast<std::uint32_t>(keyData);
    }
    endCapture(window, state);
}

// The radio buttons are read here only: clicking them changes nothing until OK.
// Should several be checked (never by the user: an auto radio button clears
// the others of its group), the last in the table counts; none, the default kind.
void commit(Hwnd window, ConfigDialogState& state) {
    Platform& os = platform();
    Settings& working = state.workingSettings;
    ReminderMode chosen = DefaultReminderMode;
    for (const ReminderButton& button : ReminderButtons)
        if (os.IsDlgButtonChecked(window, button.id) == BstChecked) chosen = button.mode;
    working.reminderMode = static_cast<std::int8_t>(chosen);
    *state.targetSettings = working;
    state.committed = true;
    os.EndDialog(window, 0);
}

}  // namespace

void showHotkeyName(Hwnd window, const Settings& record) {
    char name[HotkeyNameSize];
    nameHotkey(record, name);
    platform().SetDlgItemTextA(window, ConfigHotkeyName, name);
}

void setConfigControlsEnabled(Hwnd window, bool enable) {
    Platform& os = platform();
    for (int id : SwitchedControls) os.EnableWindow(os.GetDlgItem(window, id), enable);
}

std::intptr_t configDialogProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) {
    if (message == WmInitDialog) {
        openConfigDialog(window, *reinterpret_cast<ConfigDialogState*>(lParam));
        return 1;  // the platform focuses the first tab stop, "OK"
    }
    ConfigDialogState* found = stateOf(window);
    if (found == nullptr) return 0;
    ConfigDialogState& state = *found;
    switch (message) {
    case WmCommand:
        switch (wParam & 0xFFFF) {
        case IdOk:
            // While capturing, OK is disabled and Enter comes as a key: a command
            // that arrives all the same does not commit a choice not yet made.
            if (!state.capturingHotkey) commit(window, state);
            return 1;
        case IdCancel:
            // While capturing, Cancel is disabled and Escape comes as a key: a
            // command that arrives all the same (Wine makes one of Alt+F4) ends
            // the capture as Escape does, and keeps the rest of the dialog.
            if (state.capturingHotkey)
                endCapture(window, state);
            else
                platform().EndDialog(window, 0);
            return 1;
        case IDC_CONFIG_SET_HOTKEY:
            startCapture(window, state);
            return 1;
        default:
            return 0;
        }
    case WmTimer:
        if (wParam != ButtonCaptureTimer || !state.capturingHotkey) return 0;
        lookForAButton(window, state);
        return 1;
    case WmGetDlgCode:
        // While capturing, the dialog manager hands every key over as it is. It
        // would otherwise keep the keys it navigates with: Right or Down would
        // move the focus to the key-name field, the one enabled control, where
        // the release is lost and the capture never ends.
        if (!state.capturingHotkey) return 0;
        platform().SetWindowLongPtrA(window, DwlpMsgResult, DlgcWantAllKeys);
        return 1;
    case WmSetFocus:
        // The default handling would pass the focus on to the one enabled
        // control, the key-name field, and the key release would never come here.
        return state.capturingHotkey ? 1 : 0;
    case WmKeyDown:
    case WmSysKeyDown:
        // Noted only; the default handling still has them (Alt+F4 closes).
        if (state.capturingHotkey) notePress(state, wParam, lParam);
        return 0;
    case WmKeyUp:
    case WmSysKeyUp:
        // The release, not the press. Alt alone, F10 and a key released while
        // Alt is held come as WM_SYSKEYUP; one taken here goes no further, so
        // the default handling does not also take Alt or F10 into menu mode.
        if (state.capturingHotkey) {
            takeKey(window, state, wParam, lParam);
            return 1;
        }
        return message == WmKeyUp ? 1 : 0;
    default:
        return 0;
    }
}
