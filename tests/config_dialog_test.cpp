// The configuration dialog: a working copy of the settings, the hotkey taken
// from a key release, the reminder kind read from the radio buttons at OK.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "settings/config_dialog.h"
#include "tests/beamlatch_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr LParam F5KeyUp = 0xC03F0001;  // scan code 0x3F
constexpr std::uint32_t WmChar = 0x0102;

const int RadioButtons[] = {IDC_CONFIG_AUDIBLE, IDC_CONFIG_VISUAL, IDC_CONFIG_NONE};
// Every control but the key-name field, in the order they are switched.
const int SwitchedControls[] = {1004, 1002, 1003, 1005, 1, 2, 1007, 1008};


class ConfigDialogTest : public BeamlatchTest {
protected:
    ConfigDialogTest() {
        // Backspace and Audible, with a placement and reserved bytes the dialog must carry through.
        live.hotkeyKeyData = 0xC00E0001;
        live.hotkeyVirtualKey = VkBack;
        live.placement = WindowPlacement{44, 2, 3, {-1, -2}, {-3, -4}, {100, 200, 138, 257}};
        live.reminderMode = 1;
        live.reserved[0] = 0x11;
        live.reserved[1] = 0x22;
        live.reserved[2] = 0x33;
    }

    // The dialog on a state of its own, committing to the live record.
    Hwnd open() {
        state = ConfigDialogState{};
        state.targetSettings = &live;
        return fake.createDialog(IDD_CONFIG_DIALOG, configDialogProc, reinterpret_cast<LParam>(&state));
    }
    std::intptr_t send(Hwnd dialog, std::uint32_t message, WParam wParam, LParam lParam = 0) {
        return configDialogProc(dialog, message, wParam, lParam);
    }
    std::intptr_t command(Hwnd dialog, int id) { return send(dialog, WmCommand, static_cast<WParam>(id)); }
    // The user's ways of starting a capture: a click on "Set hotkey", or Tab to it and Enter.
    void clickSetHotkey(Hwnd dialog) { fake.click(dialog, IDC_CONFIG_SET_HOTKEY); }
    void tabToSetHotkey(Hwnd dialog) {
        Hwnd button = fake.control(dialog, IDC_CONFIG_SET_HOTKEY);
        for (int tabs = 0; tabs < 10 && fake.focus != button; ++tabs) fake.typeKey(dialog, keys::Tab);
        ASSERT_EQ(fake.focus, button);
    }
    // The player in another program, and back: the keys meanwhile go to that program.
    void switchToAnotherProgram() {
        if (elsewhere == nullptr) elsewhere = fake.addWindow("Notepad", "Untitled - Notepad", 4242);
        fake.focus = elsewhere;
    }
    // The system gives the focus back to the window that had it, here the dialog itself.
    void switchBack(Hwnd dialog) { fake.focus = dialog; }
    std::string keyName(Hwnd dialog) { return fake.window(fake.control(dialog, IDC_CONFIG_HOTKEY_NAME)).text; }
    std::vector<int> enabledControls(Hwnd dialog) {
        std::vector<int> enabled;
        for (int id : {1, 2, 1004, 1002, 1003, 1005, 1008, 1007, 1006})
            if (fake.window(fake.control(dialog, id)).enabled) enabled.push_back(id);
        return enabled;
    }
    int checkedRadio(Hwnd dialog) {
        int checked = 0;
        for (int id : RadioButtons)
            if (fake.window(fake.control(dialog, id)).checked) checked = checked == 0 ? id : -1;
        return checked;
    }
    bool endedWithZero(Hwnd dialog) { return fake.window(dialog).ended && fake.window(dialog).endResult == 0; }

    Settings live{};
    ConfigDialogState state{};
    Hwnd elsewhere = nullptr;
};

const std::vector<int> AllControls = {1, 2, 1004, 1002, 1003, 1005, 1008, 1007, 1006};

TEST_F(ConfigDialogTest, OpensOnTheLiveHotkeyAndMode) {
    const std::pair<std::int8_t, int> cases[] = {
        {0, IDC_CONFIG_VISUAL}, {1, IDC_CONFIG_AUDIBLE}, {2, IDC_CONFIG_NONE},
        {3, IDC_CONFIG_VISUAL}, {-1, IDC_CONFIG_VISUAL},  // not after a load, but the record may hold it
    };
    for (auto [mode, radio] : cases) {
        SCOPED_TRACE("reminderMode " + std::to_string(mode));
        live.reminderMode = mode;
        live.hotkeyKeyData = static_cast<std::uint32_t>(F5KeyUp);
        Hwnd dialog = open();
        EXPECT_EQ(checkedRadio(dialog), radio);
        EXPECT_EQ(fake.calls.back(), "SetDlgItemTextA(ConfigDialog, 1006, F5)");
        EXPECT_EQ(keyName(dialog), "F5");
        EXPECT_EQ(enabledControls(dialog), AllControls);
        EXPECT_EQ(fake.focus, fake.control(dialog, IdOk)) << "the first tab stop has the focus";
        EXPECT_FALSE(fake.window(dialog).ended);
    }
    // Each radio button is told its state at each opening; "Set hotkey" is no radio button.
    EXPECT_EQ(fake.count("CheckDlgButton(ConfigDialog, "), std::size(RadioButtons) * std::size(cases));
    EXPECT_EQ(fake.count("CheckDlgButton(ConfigDialog, 1004"), 0u);
    EXPECT_EQ(fake.count("GetKeyNameTextA(0xC03F0001, 32)"), std::size(cases));
}

TEST_F(ConfigDialogTest, AnswersEachMessageAsADialogProcedureShould) {
    Hwnd dialog = open();
    EXPECT_EQ(send(dialog, WmInitDialog, 0, reinterpret_cast<LParam>(&state)), 1);
    EXPECT_EQ(command(dialog, 1002), 0);
    EXPECT_EQ(command(dialog, 1006), 0);
    EXPECT_EQ(command(dialog, 0), 0);
    EXPECT_EQ(send(dialog, WmKeyDown, keys::F5, 0x003F0001), 0);
    EXPECT_EQ(send(dialog, WmChar, 'a', 0x001E0001), 0);
    EXPECT_EQ(send(dialog, WmSysKeyUp, 0x79, static_cast<LParam>(0xC0440001u)), 0);
    EXPECT_EQ(send(dialog, WmTimer, 1), 0);
    EXPECT_EQ(send(dialog, WmClose, 0), 0);
    EXPECT_EQ(send(dialog, WmSetFocus, 0), 0) << "while idle the focus goes to a control as usual";
    EXPECT_EQ(send(dialog, WmGetDlgCode, keys::Right), 0) << "while idle the dialog manager keeps its keys";
    // A key release while not capturing is handled, and changes nothing.
    EXPECT_EQ(send(dialog, WmKeyUp, keys::F5, F5KeyUp), 1);
    EXPECT_EQ(keyName(dialog), "Backspace");
    EXPECT_FALSE(fake.window(dialog).ended);
    Settings before = live;
    EXPECT_EQ(command(dialog, IdOk), 1);
    EXPECT_EQ(bytesOf(live), bytesOf(before));
}

TEST_F(ConfigDialogTest, OkWithoutChangeWritesBackTheSameBytes) {
    // The focus starts on OK, the first tab stop, so Enter is OK too.
    const std::pair<const char*, std::function<void(Hwnd)>> ways[] = {
        {"click on OK", [&](Hwnd dialog) { fake.click(dialog, IdOk); }},
        {"Enter", [&](Hwnd dialog) { fake.typeKey(dialog, keys::Return); }},
    };
    for (const auto& [way, confirm] : ways) {
        // Each kind comes back through its own radio button.
        for (ReminderMode kind : ReminderModes) {
            auto mode = static_cast<std::int8_t>(kind);
            SCOPED_TRACE(std::string(way) + ", reminderMode " + std::to_string(mode));
            live.reminderMode = mode;
            Settings before = live;
            Hwnd dialog = open();
            confirm(dialog);
            EXPECT_EQ(bytesOf(live), bytesOf(before));
            EXPECT_TRUE(endedWithZero(dialog));
        }
    }
    EXPECT_EQ(fake.count("CreateFileA"), 0u) << "the dialog never touches the options file";
}

TEST_F(ConfigDialogTest, ReminderModeIsReadFromTheRadioButtonsAtOk) {
    struct Case {
        const char* name;
        std::vector<int> checked;
        std::int8_t mode;
    };
    const Case cases[] = {
        {"Audible", {1002}, 1},
        {"Visual", {1003}, 0},
        {"None", {1005}, 2},
        {"none checked", {}, 0},
        {"None and Audible both checked", {1002, 1005}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live.reminderMode = 1;
        Hwnd dialog = open();
        for (int id : RadioButtons) {
            bool on = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
            fake.window(fake.control(dialog, id)).checked = on;
        }
        command(dialog, IdOk);
        EXPECT_EQ(live.reminderMode, c.mode);
        EXPECT_EQ(live.reserved[2], 0x33);
    }
}

TEST_F(ConfigDialogTest, CancelDiscardsEveryChange) {
    const std::pair<const char*, std::function<void(Hwnd)>> ways[] = {
        {"click on Cancel", [&](Hwnd dialog) { fake.click(dialog, IdCancel); }},
        {"Escape", [&](Hwnd dialog) { fake.typeKey(dialog, VkEscape); }},
    };
    for (const auto& [way, cancel] : ways) {
        SCOPED_TRACE(way);
        Settings before = live;
        Hwnd dialog = open();
        fake.click(dialog, IDC_CONFIG_NONE);
        clickSetHotkey(dialog);
        fake.typeKey(dialog, keys::F5);
        EXPECT_EQ(keyName(dialog), "F5");
        cancel(dialog);
        EXPECT_TRUE(endedWithZero(dialog));
        EXPECT_EQ(bytesOf(live), bytesOf(before));
    }
}

TEST_F(ConfigDialogTest, SetHotkeyTakesTheNextKeyRelease) {
    Hwnd dialog = open();
    std::size_t start = fake.mark();
    clickSetHotkey(dialog);

    // Waiting: everything but the key-name field disabled, in order, and the focus on the dialog.
    std::vector<std::string> disabling;
    for (int id : SwitchedControls) disabling.push_back("EnableWindow(control " + std::to_string(id) + ", FALSE)");
    EXPECT_EQ(fake.callsStartingWith("EnableWindow", start), disabling);
    EXPECT_EQ(enabledControls(dialog), std::vector<int>{1006});
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    // The dialog keeps the focus itself rather than let it pass on to the key-name
    // field, the one enabled control, where the key release would be lost.
    EXPECT_EQ(fake.focus, dialog);

    // The press is not taken: while the key is held the field still waits.
    fake.keyDown(dialog, keys::Up);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    EXPECT_EQ(enabledControls(dialog), std::vector<int>{1006});

    std::size_t release = fake.mark();
    fake.keyUp(dialog, keys::Up);
    EXPECT_EQ(keyName(dialog), "Up");
    std::vector<std::string> enabling;
    for (int id : SwitchedControls) enabling.push_back("EnableWindow(control " + std::to_string(id) + ", TRUE)");
    EXPECT_EQ(fake.callsStartingWith("EnableWindow", release), enabling);
    EXPECT_EQ(enabledControls(dialog), AllControls);
    EXPECT_EQ(fake.count("SetFocus", release), 0u);
    EXPECT_EQ(fake.focus, dialog) << "the focus stays on the dialog window";

    // Capturing has ended: the next key is ignored.
    fake.typeKey(dialog, keys::F5);
    EXPECT_EQ(keyName(dialog), "Up");
    EXPECT_EQ(live.hotkeyVirtualKey, VkBack) << "nothing reaches the live record before OK";

    fake.click(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, keys::Up);
    EXPECT_EQ(live.hotkeyKeyData, 0xC1480001u) << "all 32 bits of the key data, as delivered";
    EXPECT_EQ(live.reminderMode, 1);
    EXPECT_EQ(live.placement.rcNormalPosition.bottom, 257);
    EXPECT_EQ(live.reserved[0], 0x11);
    EXPECT_TRUE(endedWithZero(dialog));
}

// The dialog manager turns Enter's press on "Set hotkey" into the button's
// command, a key may be held while the button is clicked, and a key pressed in
// another program may be released in the dialog: the releases of such keys end
// presses made before the dialog asked for a key, or not made to it.
TEST_F(ConfigDialogTest, AKeyAlreadyDownWhenTheCaptureBeganIsNotTaken) {
    struct Case {
        const char* name;
        std::function<void(Hwnd)> begin;  // starts the capture, the key still down
        WParam held;                      // that key, or 0
    };
    const Case cases[] = {
        {"Enter on Set hotkey",
         [&](Hwnd dialog) {
             tabToSetHotkey(dialog);
             fake.keyDown(dialog, keys::Return);
             fake.keyDown(dialog, keys::Return);  // held long enough to repeat
         },
         keys::Return},
        {"Space on Set hotkey",  // a button fires on the release
         [&](Hwnd dialog) {
             tabToSetHotkey(dialog);
             fake.keyDown(dialog, keys::Space);
             EXPECT_EQ(keyName(dialog), "Backspace");
             fake.keyUp(dialog, keys::Space);
         },
         0},
        {"click with Shift held",
         [&](Hwnd dialog) {
             fake.keyDown(dialog, keys::Shift);
             clickSetHotkey(dialog);
         },
         keys::Shift},
        {"click with F6 held down since it was pressed in another program",
         [&](Hwnd dialog) {
             switchToAnotherProgram();
             fake.keyDown(dialog, keys::F6);
             clickSetHotkey(dialog);
         },
         keys::F6},
        {"Alt+Tab back to the dialog, Alt released there",
         [&](Hwnd dialog) {
             clickSetHotkey(dialog);
             switchToAnotherProgram();
             fake.keyDown(dialog, keys::Alt);
             fake.typeKey(dialog, keys::Tab);  // the system's task switcher takes it
             switchBack(dialog);
         },
         keys::Alt},
        {"click with F6 held, the key then chosen",
         [&](Hwnd dialog) {
             fake.keyDown(dialog, keys::F6);
             clickSetHotkey(dialog);
         },
         keys::F6},
        // Keys with no code of their own (some laptops' extra keys) come as 255.
        {"click with a key of code 255 held",
         [&](Hwnd dialog) {
             fake.keyDown(dialog, 0xFF);
             clickSetHotkey(dialog);
         },
         0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd dialog = open();
        c.begin(dialog);
        EXPECT_EQ(keyName(dialog), "PRESS A KEY");
        if (c.held != 0) fake.keyUp(dialog, c.held);
        EXPECT_EQ(keyName(dialog), "PRESS A KEY");
        EXPECT_EQ(enabledControls(dialog), std::vector<int>{1006});

        fake.typeKey(dialog, keys::F6);
        EXPECT_EQ(keyName(dialog), "F6");
        EXPECT_EQ(enabledControls(dialog), AllControls);
        fake.click(dialog, IdOk);
        EXPECT_EQ(live.hotkeyVirtualKey, keys::F6);
        EXPECT_EQ(live.hotkeyKeyData, 0xC0400001u);
        live.hotkeyVirtualKey = VkBack;
        live.hotkeyKeyData = 0xC00E0001;
    }
}

// Another program may send the dialog key messages with any code: a press
// past the 256 key codes is noted nowhere (the table of presses ends there,
// and what lies beyond it is the dialog's own), and such a release is taken
// like any other, without reading past the table.
TEST_F(ConfigDialogTest, KeyMessagesWithACodePastTheKeyCodesAreHandledSafely) {
    Hwnd dialog = open();
    clickSetHotkey(dialog);

    EXPECT_EQ(send(dialog, WmKeyDown, 0x100, 0x003F0001), 0);
    EXPECT_FALSE(state.committed) << "a press past the table wrote beyond it";
    EXPECT_EQ(send(dialog, WmKeyUp, 0x100, F5KeyUp), 1);

    EXPECT_EQ(enabledControls(dialog), AllControls);
    fake.click(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, 0x100u);
}

// Alt alone, F10 and a key released while Alt is held come as WM_SYSKEYUP.
// The capture takes them as any other: the key whose release ends it, with
// its key data as delivered. The release taken goes no further, so the
// default handling does not take Alt or F10 alone on into the menu of a
// window that has none; the focus stays on the dialog, where Tab and Enter
// work on. Alt+F4 is where the two dialog managers differ: Wine makes it
// Cancel's command, which ends the capture as Escape does.
TEST_F(ConfigDialogTest, SystemKeysBecomeTheHotkey) {
    using Manager = FakePlatform::DialogManager;
    constexpr std::uint32_t Released = 0xC0000000u, AltHeld = 1u << 29;
    struct Case {
        const char* name;
        Manager manager;
        std::function<void(Hwnd)> keys;
        WParam hotkey;
        std::uint32_t keyData;
        const char* shown;
    };
    // Alt held down over a press and release of the key.
    auto withAlt = [&](WParam key) {
        return [&, key](Hwnd dialog) {
            fake.keyDown(dialog, keys::Alt);
            fake.typeKey(dialog, key);
            fake.keyUp(dialog, keys::Alt);
        };
    };
    const Case cases[] = {
        {"F10", Manager::Windows, [&](Hwnd dialog) { fake.typeKey(dialog, keys::F10); }, keys::F10,
         fakeKeyDownData(keys::F10) | Released, "F10"},
        {"Alt alone", Manager::Windows, [&](Hwnd dialog) { fake.typeKey(dialog, keys::Alt); }, keys::Alt,
         fakeKeyDownData(keys::Alt) | Released, "Alt"},
        {"Alt+A, A let go first", Manager::Windows, withAlt('A'), 'A', fakeKeyDownData('A') | Released | AltHeld,
         "A"},
        {"Alt+A, Alt let go first",
         Manager::Windows,
         [&](Hwnd dialog) {
             fake.keyDown(dialog, keys::Alt);
             fake.keyDown(dialog, 'A');
             fake.keyUp(dialog, keys::Alt);
             fake.keyUp(dialog, 'A');
         },
         keys::Alt, fakeKeyDownData(keys::Alt) | Released, "Alt"},
        {"Alt+F4 on Windows, which makes no Cancel of it while Cancel is disabled", Manager::Windows,
         withAlt(keys::F4), keys::F4, fakeKeyDownData(keys::F4) | Released | AltHeld, "F4"},
        {"Alt+F4 under Wine, whose Cancel command keeps the hotkey", Manager::Wine, withAlt(keys::F4), VkBack,
         0xC00E0001u, "Backspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.dialogManager = c.manager;
        fake.systemCommands.clear();
        Hwnd dialog = open();
        clickSetHotkey(dialog);

        c.keys(dialog);

        EXPECT_EQ(keyName(dialog), c.shown);
        EXPECT_EQ(enabledControls(dialog), AllControls);
        EXPECT_EQ(fake.focus, dialog);
        EXPECT_EQ(std::count(fake.systemCommands.begin(), fake.systemCommands.end(), "SC_KEYMENU"), 0);
        EXPECT_FALSE(fake.window(dialog).ended);
        fake.typeKey(dialog, keys::Tab);
        EXPECT_EQ(fake.focus, fake.control(dialog, IdOk));
        fake.typeKey(dialog, keys::Return);
        EXPECT_TRUE(endedWithZero(dialog));
        EXPECT_EQ(live.hotkeyVirtualKey, c.hotkey);
        EXPECT_EQ(live.hotkeyKeyData, c.keyData) << "all 32 bits of the release's key data";
        live.hotkeyVirtualKey = VkBack;
        live.hotkeyKeyData = 0xC00E0001;
    }
}

// The arrow keys move the focus within a group, and the dialog makes a group
// of each kind of control: the push buttons, the radio buttons (each checked
// as it comes), the labels, which nothing focuses. Tab and Shift+Tab go from
// tab stop to tab stop, the radio buttons one stop at the checked one. So
// under both dialog managers, which differ over labels.
TEST_F(ConfigDialogTest, ArrowsAndTabMoveTheFocusWhereAKeyboardUserExpects) {
    constexpr int Ok = IdOk, Cancel = IdCancel, SetHotkey = IDC_CONFIG_SET_HOTKEY;
    constexpr int Audible = IDC_CONFIG_AUDIBLE, Visual = IDC_CONFIG_VISUAL, None = IDC_CONFIG_NONE;
    struct Step {
        WParam key;
        int focused;
        int checked;
        bool shift = false;
    };
    const Step steps[] = {
        {keys::Right, Cancel, Audible},    {keys::Right, SetHotkey, Audible}, {keys::Right, Ok, Audible},
        {keys::Left, SetHotkey, Audible},  {keys::Down, Ok, Audible},         {keys::Up, SetHotkey, Audible},
        {keys::Tab, Audible, Audible},     {keys::Right, Visual, Visual},     {keys::Down, None, None},
        {keys::Right, Audible, Audible},   {keys::Left, None, None},          {keys::Up, Visual, Visual},
        {keys::Tab, Ok, Visual},           {keys::Tab, Visual, Visual, true}, {keys::Tab, SetHotkey, Visual, true},
        {keys::Tab, Visual, Visual},
    };
    for (auto manager : {FakePlatform::DialogManager::Windows, FakePlatform::DialogManager::Wine}) {
        SCOPED_TRACE(manager == FakePlatform::DialogManager::Windows ? "Windows" : "Wine");
        fake.dialogManager = manager;
        live.reminderMode = 1;
        Hwnd dialog = open();
        ASSERT_EQ(fake.focus, fake.control(dialog, Ok));
        for (const Step& step : steps) {
            SCOPED_TRACE("virtual key " + std::to_string(step.key) + (step.shift ? " with Shift" : "") +
                         " towards control " + std::to_string(step.focused));
            if (step.shift) fake.keyDown(dialog, keys::Shift);
            fake.typeKey(dialog, step.key);
            if (step.shift) fake.keyUp(dialog, keys::Shift);
            EXPECT_EQ(fake.focus, fake.control(dialog, step.focused));
            EXPECT_EQ(checkedRadio(dialog), step.checked);
        }
        fake.typeKey(dialog, keys::Return);
        EXPECT_TRUE(endedWithZero(dialog));
        EXPECT_EQ(live.reminderMode, 0) << "Visual, as the arrows left it";
    }
}

// Enter pressed after the capture began is a key like any other; it never ends the dialog.
TEST_F(ConfigDialogTest, EnterWhileCapturingBecomesTheHotkey) {
    Hwnd dialog = open();
    clickSetHotkey(dialog);
    // The dialog manager hands the press over as it is, and OK is disabled;
    // an OK command that came all the same must not end the dialog.
    fake.keyDown(dialog, keys::Return);
    EXPECT_EQ(command(dialog, IdOk), 1);
    EXPECT_FALSE(fake.window(dialog).ended);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    fake.keyUp(dialog, keys::Return);
    EXPECT_EQ(keyName(dialog), "Enter");
    EXPECT_FALSE(fake.window(dialog).ended);

    // Now idle, with the focus on the dialog: Enter is OK.
    fake.typeKey(dialog, keys::Return);
    EXPECT_TRUE(endedWithZero(dialog));
    EXPECT_EQ(live.hotkeyVirtualKey, keys::Return);
    EXPECT_EQ(live.hotkeyKeyData, 0xC01C0001u);
}

// Escape's release ends the capture and keeps the previous hotkey; so does a
// Cancel command that comes while capturing (Cancel itself is disabled, but
// Wine's default handling of Alt+F4 sends one all the same). The dialog stays.
TEST_F(ConfigDialogTest, EscapeWhileCapturingEndsOnlyTheCapture) {
    const std::pair<const char*, std::function<void(Hwnd)>> ways[] = {
        {"Escape typed", [&](Hwnd dialog) { fake.typeKey(dialog, VkEscape); }},
        {"Escape's press and release reaching the dialog itself",
         [&](Hwnd dialog) {
             EXPECT_EQ(send(dialog, WmKeyDown, VkEscape, 0x00010001), 0);
             EXPECT_EQ(send(dialog, WmKeyUp, VkEscape, 0xC0010001), 1);
         }},
        {"Cancel's command", [&](Hwnd dialog) { EXPECT_EQ(command(dialog, IdCancel), 1); }},
    };
    for (const auto& [way, escape] : ways) {
        SCOPED_TRACE(way);
        Hwnd dialog = open();
        fake.click(dialog, IDC_CONFIG_NONE);
        clickSetHotkey(dialog);
        escape(dialog);
        EXPECT_FALSE(fake.window(dialog).ended);
        EXPECT_EQ(keyName(dialog), "Backspace");
        EXPECT_EQ(enabledControls(dialog), AllControls);
        EXPECT_EQ(fake.focus, dialog);
        EXPECT_EQ(checkedRadio(dialog), IDC_CONFIG_NONE);

        fake.click(dialog, IdOk);
        EXPECT_TRUE(endedWithZero(dialog));
        EXPECT_EQ(live.hotkeyVirtualKey, VkBack);
        EXPECT_EQ(live.hotkeyKeyData, 0xC00E0001u);
        EXPECT_EQ(live.reminderMode, 2) << "the other change in the dialog is kept";
        live.reminderMode = 1;
    }
}

// The keys the dialog manager keeps for itself (to move the focus, for the
// default button, for Cancel) are keys like any other while the dialog waits.
// Right and Down would move the focus from the dialog to the one enabled
// control, the key-name field, where the release is lost and the capture never
// ends. Once a key is taken the dialog manager has its keys back.
TEST_F(ConfigDialogTest, NavigationKeysBecomeTheHotkey) {
    const std::pair<WParam, const char*> cases[] = {
        {keys::Left, "Left"},     {keys::Right, "Right"}, {keys::Up, "Up"},       {keys::Down, "Down"},
        {keys::Home, "Home"},     {keys::End, "End"},     {keys::Prior, "Page Up"}, {keys::Next, "Page Down"},
        {keys::Tab, "Tab"},       {keys::Return, "Enter"}, {keys::Cancel, "Break"}, {keys::Execute, ""},
    };
    for (auto [key, name] : cases) {
        SCOPED_TRACE("virtual key " + std::to_string(key) + " (" + name + ")");
        Hwnd dialog = open();
        clickSetHotkey(dialog);
        fake.keyDown(dialog, key);
        EXPECT_EQ(keyName(dialog), "PRESS A KEY") << "the press is not taken";
        EXPECT_EQ(fake.focus, dialog);
        fake.keyUp(dialog, key);
        EXPECT_EQ(keyName(dialog), name);
        EXPECT_EQ(enabledControls(dialog), AllControls);
        EXPECT_EQ(fake.focus, dialog);
        EXPECT_FALSE(fake.window(dialog).ended);

        fake.typeKey(dialog, keys::Tab);
        EXPECT_EQ(fake.focus, fake.control(dialog, IdOk)) << "Tab moves the focus again";
        fake.typeKey(dialog, keys::Return);
        EXPECT_TRUE(endedWithZero(dialog)) << "Enter on OK confirms";
        EXPECT_EQ(live.hotkeyVirtualKey, key);
        EXPECT_EQ(live.hotkeyKeyData, fakeKeyDownData(key) | 0xC0000000u) << "all 32 bits of the release's key data";
        EXPECT_EQ(live.reminderMode, 1);
        live.hotkeyVirtualKey = VkBack;
        live.hotkeyKeyData = 0xC00E0001;
    }
}

TEST_F(ConfigDialogTest, KeyWithoutANameIsStoredWithAnEmptyName) {
    constexpr WParam unnamed = 0xFF;  // no scan code
    Hwnd dialog = open();
    clickSetHotkey(dialog);
    fake.typeKey(dialog, unnamed);
    EXPECT_EQ(keyName(dialog), "");
    // Capturing again after a key was taken works the same way.
    clickSetHotkey(dialog);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    fake.typeKey(dialog, keys::F5);
    EXPECT_EQ(keyName(dialog), "F5");
    clickSetHotkey(dialog);
    fake.typeKey(dialog, unnamed);
    fake.click(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, 0xFFu);
    EXPECT_EQ(live.hotkeyKeyData, 0xC0000001u);
}

// ---- A game controller's button.

constexpr std::uint32_t Wheel = 1;  // joystick 2
using System = FakePlatform::JoystickSystem;

// The first button that goes down on any controller while "Set hotkey" waits
// is taken as a key's release is, named, and committed by OK; a tap of 40 ms
// is enough.
TEST_F(ConfigDialogTest, AButtonPressedWhileCapturingBecomesTheHotkey) {
    fake.plugController(0, 4, "Gamepad");
    fake.plugController(Wheel, 12);
    Hwnd dialog = open();
    clickSetHotkey(dialog);
    fake.advance(100);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");

    std::size_t pressed = fake.mark();
    fake.pressControllerButton(Wheel, 12, 0, 40);
    fake.advance(50);
    EXPECT_EQ(keyName(dialog), "Joystick 2 button 12");
    EXPECT_EQ(enabledControls(dialog), AllControls);
    EXPECT_EQ(fake.focus, dialog);
    EXPECT_FALSE(fake.timerRunning(dialog, ButtonCaptureTimer));
    // Capturing has ended: nothing more is asked, and no other press is taken.
    std::size_t ended = fake.mark();
    fake.pressControllerButton(0, 3, 0, 40);
    fake.typeKey(dialog, keys::F5);
    fake.advance(200);
    EXPECT_EQ(fake.count("joy", ended), 0u);
    EXPECT_EQ(keyName(dialog), "Joystick 2 button 12");
    EXPECT_EQ(fake.count("GetKeyNameTextA", pressed), 0u) << "a button is named by Beamlatch";
    EXPECT_EQ(live.hotkeyVirtualKey, VkBack) << "nothing reaches the live record before OK";

    fake.click(dialog, IdOk);
    EXPECT_TRUE(endedWithZero(dialog));
    EXPECT_EQ(hotkeyButton(live).joystickId, Wheel);
    EXPECT_EQ(hotkeyButton(live).button, 12u);
    EXPECT_EQ(live.reminderMode, 1);
    EXPECT_EQ(live.reserved[0], 0x11);
}

// Every controller id and every button can be chosen, the first and last of
// each, and each is named by its number from one.
TEST_F(ConfigDialogTest, TheFirstAndLastControllersAndButtonsAreTaken) {
    struct Case {
        std::uint32_t id, button;
        const char* name;
    };
    const Case cases[] = {{0, 1, "Joystick 1 button 1"},
                          {ControllerIdCount - 1, ControllerButtonCount, "Joystick 16 button 32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.plugController(c.id, ControllerButtonCount);
        Hwnd dialog = open();
        clickSetHotkey(dialog);
        fake.advance(100);
        fake.pressControllerButton(c.id, c.button, 0, 40);
        fake.advance(50);
        EXPECT_EQ(keyName(dialog), c.name);
        fake.click(dialog, IdOk);
        EXPECT_EQ(hotkeyButton(live).joystickId, c.id);
        EXPECT_EQ(hotkeyButton(live).button, c.button);
        fake.unplugController(c.id);
    }
}

// A button already down as the capture begins (held while "Set hotkey" was
// clicked) is no choice, nor is one down on a controller as it is plugged in
// meanwhile; let go and pressed again, it is. A controller plugged in during
// the capture is found within a second.
TEST_F(ConfigDialogTest, AButtonAlreadyDownIsNotTaken) {
    fake.plugController(Wheel, 12);
    fake.holdControllerButton(Wheel, 12);
    Hwnd dialog = open();
    clickSetHotkey(dialog);
    fake.advance(500);
    fake.plugController(3, 8);
    fake.holdControllerButton(3, 2);
    fake.advance(1000);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");

    fake.releaseControllerButton(3, 2);
    fake.advance(50);
    fake.pressControllerButton(3, 2, 0, 40);
    fake.advance(50);
    EXPECT_EQ(keyName(dialog), "Joystick 4 button 2");
    clickSetHotkey(dialog);
    fake.releaseControllerButton(Wheel, 12);
    fake.advance(50);
    fake.pressControllerButton(Wheel, 12, 0, 40);
    fake.advance(50);
    EXPECT_EQ(keyName(dialog), "Joystick 2 button 12");
}

// A button as the hotkey is named as the dialog opens; Escape (or Cancel's
// command) while capturing keeps it, and so does a wheel unplugged meanwhile.
TEST_F(ConfigDialogTest, EscapeWhileCapturingKeepsAButtonHotkey) {
    chooseButtonHotkey(live, Wheel, 12);
    const Settings before = live;
    fake.plugController(Wheel, 12);
    const std::pair<const char*, std::function<void(Hwnd)>> ways[] = {
        {"Escape typed", [&](Hwnd dialog) { fake.typeKey(dialog, VkEscape); }},
        {"Cancel's command", [&](Hwnd dialog) { EXPECT_EQ(command(dialog, IdCancel), 1); }},
    };
    for (const auto& [way, escape] : ways) {
        SCOPED_TRACE(way);
        Hwnd dialog = open();
        EXPECT_EQ(keyName(dialog), "Joystick 2 button 12");
        clickSetHotkey(dialog);
        fake.advance(100);
        fake.unplugController(Wheel);
        fake.advance(100);
        escape(dialog);
        EXPECT_EQ(keyName(dialog), "Joystick 2 button 12");
        EXPECT_EQ(enabledControls(dialog), AllControls);
        EXPECT_FALSE(fake.timerRunning(dialog, ButtonCaptureTimer));
        fake.click(dialog, IdOk);
        EXPECT_EQ(bytesOf(live), bytesOf(before));
        fake.plugController(Wheel, 12);
    }
}

struct NoButtonCase {
    const char* name;
    System system;
    bool winmm;
    std::vector<std::string> calls;  // the joystick calls of a second's capture
};

void PrintTo(const NoButtonCase& c, std::ostream* out) { *out << c.name; }

class NoControllerCaptureTest : public ConfigDialogTest, public ::testing::WithParamInterface<NoButtonCase> {};

// With no controller, no driver or no WINMM the capture takes a key as ever.
// What waiting for a button costs meanwhile: without a driver one call, and
// no timer; with a driver and no controller, joyGetDevCapsA for each of its
// 16 ids as the capture begins and every half second.
TEST_P(NoControllerCaptureTest, TakesAKeyAsEver) {
    const NoButtonCase& c = GetParam();
    fake.joystickSystem = c.system;
    if (!c.winmm) fake.missingFunctions = {"joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx"};
    Hwnd dialog = open();
    std::size_t mark = fake.mark();
    clickSetHotkey(dialog);
    fake.advance(999);
    std::vector<std::string> calls;
    for (const std::string& call : fake.callsSince(mark))
        if (call.rfind("joy", 0) == 0 && std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(call);
    EXPECT_EQ(calls, c.calls) << "each joystick call once";
    bool driver = c.calls.size() > 1;
    // As the capture begins and half a second later.
    EXPECT_EQ(fake.count("joyGetDevCapsA", mark), driver ? 2 * ControllerIdCount : 0);
    EXPECT_EQ(fake.timerRunning(dialog, ButtonCaptureTimer), driver);

    fake.typeKey(dialog, keys::F5);
    EXPECT_EQ(keyName(dialog), "F5");
    EXPECT_FALSE(fake.timerRunning(dialog, ButtonCaptureTimer));
    fake.click(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, keys::F5);
}

std::vector<std::string> everyIdsCapabilities() {
    std::vector<std::string> calls = {"joyGetNumDevs()"};
    for (std::uint32_t id = 0; id < ControllerIdCount; ++id)
        calls.push_back("joyGetDevCapsA(" + std::to_string(id) + ", " + std::to_string(sizeof(JoyCapsA)) + ")");
    return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, NoControllerCaptureTest,
    ::testing::Values(NoButtonCase{"Windows", System::Windows, true, everyIdsCapabilities()},
                      NoButtonCase{"Wine", System::Wine, true, everyIdsCapabilities()},
                      NoButtonCase{"NoJoystickDriver", System::NoDriver, true, {"joyGetNumDevs()"}},
                      NoButtonCase{"NoWinmm", System::Windows, false, {"joyGetNumDevs()"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The status window's double-click runs the real dialog on the live settings;
// what was committed reaches the options file when the window closes.
class DoubleClickTest : public BeamlatchTest {
protected:
    // The user sets F5 and Audible, then leaves with `button`; returns the options file after closing.
    Bytes configureThenClose(int button) {
        Hwnd window = openStatusWindow();
        loaded = run.settings;
        Hwnd opened = nullptr;
        fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
            opened = dialog;
            EXPECT_FALSE(fake.window(window).visible);
            fake.click(dialog, IDC_CONFIG_SET_HOTKEY);
            fake.typeKey(dialog, keys::F5);
            fake.click(dialog, IDC_CONFIG_AUDIBLE);
            fake.click(dialog, button);
        };
        mainWindowProc(window, WmLButtonDblClk, 0, 0);
        EXPECT_NE(opened, nullptr) << "the double-click did not open the configuration dialog";
        if (opened != nullptr) EXPECT_EQ(fake.window(opened).proc, &configDialogProc);
        EXPECT_TRUE(fake.window(window).visible);
        EXPECT_EQ(fake.files.count("Beamlatch.opt"), 0u) << "the dialog does not save";

        fake.window(window).placement = moved;
        closeWindow(window);
        EXPECT_TRUE(ended(window));
        return fake.files["Beamlatch.opt"].bytes;
    }

    Settings loaded{};
    WindowPlacement moved{sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-1, -1}, {500, 40, 538, 97}};
};

TEST_F(DoubleClickTest, OkReachesTheOptionsFileAtClose) {
    Bytes file = configureThenClose(IdOk);
    Settings expected = loaded;
    expected.placement = moved;
    expected.hotkeyVirtualKey = keys::F5;
    expected.hotkeyKeyData = static_cast<std::uint32_t>(F5KeyUp);
    expected.reminderMode = 1;
    EXPECT_EQ(file, bytesOf(expected));
}

TEST_F(DoubleClickTest, SessionEndingWhileTheDialogIsOpenSavesAndStaysEnded) {
    Hwnd window = openStatusWindow();
    loaded = run.settings;
    fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
        // Windows sends the end of the session to every top-level window, the hidden status window too.
        mainWindowProc(window, WmEndSession, 1, 0);
        fake.click(dialog, IdOk);
    };
    mainWindowProc(window, WmLButtonDblClk, 0, 0);

    EXPECT_TRUE(ended(window));
    EXPECT_FALSE(fake.timerRunning(window, PollTimer));
    EXPECT_EQ(fake.count("SetTimer(MainWindow, 1", fake.indexOf("DialogBoxParamA")), 0u);
    EXPECT_FALSE(fake.window(window).visible);
    EXPECT_EQ(fake.files["Beamlatch.opt"].bytes, bytesOf(loaded));
}

// Another program closes the hidden status window while the dialog is open
// (WM_CLOSE sent to it, or taskkill without /f): the window closes once the
// dialog has ended, and the file holds what the user confirmed, written once.
TEST_F(DoubleClickTest, ACloseWhileTheDialogIsOpenWaitsForItAndKeepsWhatOkConfirms) {
    for (int button : {IdOk, IdCancel}) {
        SCOPED_TRACE(button == IdOk ? "OK" : "Cancel");
        FakePlatform fresh;
        Hwnd window = openStatusWindowOn(fresh);
        loaded = run.settings;
        bool endedInside = true;
        fresh.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
            mainWindowProc(window, WmClose, 0, 0);
            endedInside = fresh.window(window).ended;
            fresh.click(dialog, IDC_CONFIG_SET_HOTKEY);
            fresh.typeKey(dialog, keys::F5);
            fresh.click(dialog, IDC_CONFIG_AUDIBLE);
            fresh.click(dialog, button);
        };
        mainWindowProc(window, WmLButtonDblClk, 0, 0);

        EXPECT_FALSE(endedInside) << "the close waits for the dialog";
        EXPECT_TRUE(fresh.window(window).ended);
        EXPECT_FALSE(fresh.timerRunning(window, PollTimer));
        Settings expected = loaded;
        if (button == IdOk) {
            expected.hotkeyVirtualKey = keys::F5;
            expected.hotkeyKeyData = static_cast<std::uint32_t>(F5KeyUp);
            expected.reminderMode = 1;
        }
        expected.placement = fresh.window(window).placement;
        EXPECT_EQ(fresh.files["Beamlatch.opt"].bytes, bytesOf(expected));
        EXPECT_EQ(fresh.count("MoveFileExA"), 1u) << "written once";
        installPlatform(&fake);
    }
}

TEST_F(DoubleClickTest, CancelLeavesTheLoadedSettings) {
    Bytes file = configureThenClose(IdCancel);
    Settings expected = loaded;
    expected.placement = moved;
    EXPECT_EQ(file, bytesOf(expected));
}

}  // namespace
