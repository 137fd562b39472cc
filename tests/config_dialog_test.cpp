// The configuration dialog: a working copy of the settings, the hotkey taken
// from a key release, the reminder kind read from the radio buttons at OK.
#include <cstring>
#include <vector>

#include "settings/config_dialog.h"
#include "tests/beamlatch_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr WParam VkF5 = 0x74;
constexpr LParam F5KeyUp = 0xC03F0001;  // scan code 0x3F
constexpr WParam VkUp = 0x26;
constexpr LParam UpKeyUp = static_cast<LParam>(0xC1480001u);  // scan code 0x48, extended
constexpr LParam EscapeKeyUp = 0xC0010001;
constexpr std::uint32_t WmChar = 0x0102;

const int RadioButtons[] = {IDC_CONFIG_AUDIBLE, IDC_CONFIG_VISUAL, IDC_CONFIG_NONE};
// Every control but the key-name field, in the order they are switched.
const int SwitchedControls[] = {1004, 1002, 1003, 1005, 1, 2, 1007, 1008};

Bytes bytesOf(const Settings& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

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

    Hwnd open() { return fake.createDialog(IDD_CONFIG_DIALOG, configDialogProc, reinterpret_cast<LParam>(&live)); }
    std::intptr_t send(Hwnd dialog, std::uint32_t message, WParam wParam, LParam lParam = 0) {
        return configDialogProc(dialog, message, wParam, lParam);
    }
    std::intptr_t command(Hwnd dialog, int id) { return send(dialog, WmCommand, static_cast<WParam>(id)); }
    // What an auto radio button does on a click: it checks itself and clears its group.
    void clickRadio(Hwnd dialog, int id) {
        for (int other : RadioButtons) fake.window(fake.control(dialog, other)).checked = other == id;
        EXPECT_EQ(send(dialog, WmCommand, (0u << 16) | static_cast<WParam>(id)), 0);
    }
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
        EXPECT_FALSE(fake.window(dialog).ended);
    }
    EXPECT_EQ(fake.count("CheckRadioButton(ConfigDialog, 1002, 1005, "), std::size(cases));
    EXPECT_EQ(fake.count("GetKeyNameTextA(0xC03F0001, 32)"), std::size(cases));
}

TEST_F(ConfigDialogTest, AnswersEachMessageAsADialogProcedureShould) {
    Hwnd dialog = open();
    EXPECT_EQ(send(dialog, WmInitDialog, 0, reinterpret_cast<LParam>(&live)), 1);
    EXPECT_EQ(command(dialog, 1002), 0);
    EXPECT_EQ(command(dialog, 1006), 0);
    EXPECT_EQ(command(dialog, 0), 0);
    EXPECT_EQ(send(dialog, WmKeyDown, VkF5, 0x003F0001), 0);
    EXPECT_EQ(send(dialog, WmChar, 'a', 0x001E0001), 0);
    EXPECT_EQ(send(dialog, WmSysKeyUp, 0x79, static_cast<LParam>(0xC0440001u)), 0);
    EXPECT_EQ(send(dialog, WmTimer, 1), 0);
    EXPECT_EQ(send(dialog, WmClose, 0), 0);
    EXPECT_EQ(send(dialog, WmSetFocus, 0), 0) << "while idle the focus goes to a control as usual";
    // A key release while not capturing is handled, and changes nothing.
    EXPECT_EQ(send(dialog, WmKeyUp, VkF5, F5KeyUp), 1);
    EXPECT_EQ(keyName(dialog), "Backspace");
    EXPECT_FALSE(fake.window(dialog).ended);
    Settings before = live;
    EXPECT_EQ(command(dialog, IdOk), 1);
    EXPECT_EQ(bytesOf(live), bytesOf(before));
}

TEST_F(ConfigDialogTest, OkWithoutChangeWritesBackTheSameBytes) {
    for (std::int8_t mode : {0, 1, 2}) {
        SCOPED_TRACE("reminderMode " + std::to_string(mode));
        live.reminderMode = mode;
        Settings before = live;
        Hwnd dialog = open();
        EXPECT_EQ(command(dialog, IdOk), 1);
        EXPECT_EQ(bytesOf(live), bytesOf(before));
        EXPECT_TRUE(endedWithZero(dialog));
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
    Settings before = live;
    Hwnd dialog = open();
    clickRadio(dialog, IDC_CONFIG_NONE);
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    send(dialog, WmKeyUp, VkF5, F5KeyUp);
    EXPECT_EQ(keyName(dialog), "F5");
    EXPECT_EQ(command(dialog, IdCancel), 1);
    EXPECT_TRUE(endedWithZero(dialog));
    EXPECT_EQ(bytesOf(live), bytesOf(before));
}

TEST_F(ConfigDialogTest, SetHotkeyTakesTheNextKeyRelease) {
    Hwnd dialog = open();
    std::size_t start = fake.mark();
    EXPECT_EQ(command(dialog, IDC_CONFIG_SET_HOTKEY), 1);

    // Waiting: everything but the key-name field disabled, in order, and the focus on the dialog.
    std::vector<std::string> disabling;
    for (int id : SwitchedControls) disabling.push_back("EnableWindow(control " + std::to_string(id) + ", FALSE)");
    EXPECT_EQ(fake.callsStartingWith("EnableWindow", start), disabling);
    EXPECT_EQ(enabledControls(dialog), std::vector<int>{1006});
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    // The dialog keeps the focus itself rather than let it pass on to the key-name
    // field, the one enabled control, where the key release would be lost.
    EXPECT_EQ(fake.focus, dialog);

    // The press, a character and a system key release are not taken.
    EXPECT_EQ(send(dialog, WmKeyDown, VkUp, 0x01480001), 0);
    EXPECT_EQ(send(dialog, WmSysKeyUp, 0x79, static_cast<LParam>(0xC0440001u)), 0);  // F10
    EXPECT_EQ(send(dialog, WmSysKeyUp, 0x12, static_cast<LParam>(0xC0380001u)), 0);  // Alt
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    EXPECT_EQ(enabledControls(dialog), std::vector<int>{1006});

    std::size_t release = fake.mark();
    EXPECT_EQ(send(dialog, WmKeyUp, VkUp, UpKeyUp), 1);
    EXPECT_EQ(keyName(dialog), "Up");
    std::vector<std::string> enabling;
    for (int id : SwitchedControls) enabling.push_back("EnableWindow(control " + std::to_string(id) + ", TRUE)");
    EXPECT_EQ(fake.callsStartingWith("EnableWindow", release), enabling);
    EXPECT_EQ(enabledControls(dialog), AllControls);
    EXPECT_EQ(fake.count("SetFocus", release), 0u);
    EXPECT_EQ(fake.focus, dialog) << "the focus stays on the dialog window";

    // Capturing has ended: the next release is ignored.
    EXPECT_EQ(send(dialog, WmKeyUp, VkF5, F5KeyUp), 1);
    EXPECT_EQ(keyName(dialog), "Up");
    EXPECT_EQ(live.hotkeyVirtualKey, VkBack) << "nothing reaches the live record before OK";

    command(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, VkUp);
    EXPECT_EQ(live.hotkeyKeyData, 0xC1480001u) << "all 32 bits of the key data, as delivered";
    EXPECT_EQ(live.reminderMode, 1);
    EXPECT_EQ(live.placement.rcNormalPosition.bottom, 257);
    EXPECT_EQ(live.reserved[0], 0x11);
    EXPECT_TRUE(endedWithZero(dialog));
}

TEST_F(ConfigDialogTest, EscapeKeepsThePreviousHotkey) {
    Settings before = live;
    Hwnd dialog = open();
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    EXPECT_EQ(send(dialog, WmKeyUp, VkEscape, EscapeKeyUp), 1);
    EXPECT_EQ(keyName(dialog), "Backspace");
    EXPECT_EQ(enabledControls(dialog), AllControls);
    EXPECT_EQ(fake.focus, dialog);
    command(dialog, IdOk);
    EXPECT_EQ(bytesOf(live), bytesOf(before));
}

TEST_F(ConfigDialogTest, KeyWithoutANameIsStoredWithAnEmptyName) {
    Hwnd dialog = open();
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    constexpr LParam unnamed = static_cast<LParam>(0xC0000001u);  // scan code 0
    send(dialog, WmKeyUp, 0xFF, unnamed);
    EXPECT_EQ(keyName(dialog), "");
    // Capturing again after a key was taken works the same way.
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    EXPECT_EQ(keyName(dialog), "PRESS A KEY");
    send(dialog, WmKeyUp, VkF5, F5KeyUp);
    EXPECT_EQ(keyName(dialog), "F5");
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    send(dialog, WmKeyUp, 0xFF, unnamed);
    command(dialog, IdOk);
    EXPECT_EQ(live.hotkeyVirtualKey, 0xFFu);
    EXPECT_EQ(live.hotkeyKeyData, 0xC0000001u);
}

TEST_F(ConfigDialogTest, CancelWhileCapturingDiscardsTheWorkingCopy) {
    Settings before = live;
    Hwnd dialog = open();
    command(dialog, IDC_CONFIG_SET_HOTKEY);
    EXPECT_EQ(command(dialog, IdCancel), 1);
    EXPECT_TRUE(endedWithZero(dialog));
    EXPECT_EQ(bytesOf(live), bytesOf(before));

    // The next opening starts idle: a key release there is not taken.
    Hwnd again = open();
    send(again, WmKeyUp, VkF5, F5KeyUp);
    EXPECT_EQ(keyName(again), "Backspace");
    command(again, IdOk);
    EXPECT_EQ(bytesOf(live), bytesOf(before));
}

// The status window's double-click runs the real dialog on the live settings;
// what was committed reaches the options file when the window closes.
class DoubleClickTest : public BeamlatchTest {
protected:
    // The user sets F5 and Audible, then leaves with `button`; returns the options file after closing.
    Bytes configureThenClose(int button) {
        Hwnd window = openStatusWindow();
        loaded = settings;
        Hwnd opened = nullptr;
        fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
            opened = dialog;
            EXPECT_FALSE(fake.window(window).visible);
            configDialogProc(dialog, WmCommand, IDC_CONFIG_SET_HOTKEY, 0);
            configDialogProc(dialog, WmKeyUp, VkF5, F5KeyUp);
            for (int id : RadioButtons) fake.window(fake.control(dialog, id)).checked = id == IDC_CONFIG_AUDIBLE;
            configDialogProc(dialog, WmCommand, static_cast<WParam>(button), 0);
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
    expected.hotkeyVirtualKey = VkF5;
    expected.hotkeyKeyData = static_cast<std::uint32_t>(F5KeyUp);
    expected.reminderMode = 1;
    EXPECT_EQ(file, bytesOf(expected));
}

TEST_F(DoubleClickTest, CancelLeavesTheLoadedSettings) {
    Bytes file = configureThenClose(IdCancel);
    Settings expected = loaded;
    expected.placement = moved;
    EXPECT_EQ(file, bytesOf(expected));
}

}  // namespace
