// Every call Beamlatch makes that can fail, failing, through one whole run:
// the options file loaded, the game found and welcomed, the lights switched
// on, off and on again with the reminder painting, the window moved and
// closed. Each row names the failing call and what the user is told (or that
// nothing is said); every row also checks that nothing is lost: the options
// file is the run's or the old one whole, no key is left held in the game,
// the game's message slot is put back, and no handle, device context or GDI
// object is left over.
#include <cstring>
#include <set>

#include "tests/beamlatch_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

constexpr const char* OptionsFile = "Beamlatch.opt";
constexpr const char* TempFile = "Beamlatch.opt.tmp";
constexpr const char* AsideFile = "Beamlatch.opt.old";
const std::string AccessDenied = "Access is denied.\r\n";
const char OwnSlotText[] = "^7See you at the track";
const std::string SlotWrite = writeOf(MessageSlotAddress, MessageSlotSize);
const Texts AllLines = {"^3Beam^2latch ^3started", "^1Supports LFS S1 ^30.3H3 ^1only",
                        "^3Toggle lights using: ^2Backspace", "^3Beam^1latch ^3stopped"};

// Failing calls, by the start of their record line.
using Fault = std::function<bool(const std::string&)>;
Fault every(const std::string& prefix) {
    return [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; };
}
// Reads of any entry of the game's key-state table.
Fault everyKeyStateRead() {
    std::set<std::string> entries;
    for (GameAddress code = 0; code < KeyStateTableSize; ++code) entries.insert(readOf(KeyStateTableAddress + code, 1));
    return [entries](const std::string& call) { return entries.count(call) > 0; };
}
// The calls of `prefix` numbered (from 1) by `pick`.
Fault numbered(const std::string& prefix, std::function<bool(int)> pick) {
    return [prefix, pick, n = 0](const std::string& call) mutable { return call.rfind(prefix, 0) == 0 && pick(++n); };
}

enum class FileAfter {
    Saved,     // the run's record: the loaded one with the window's last placement
    Defaults,  // the defaults with the window's last placement
    Kept,      // the file as it was before the run
    KeptAside, // the file as it was before the run, moved aside, none in its place
};
enum class SlotAfter { Own, Zeros, StoppedLine };

struct FaultCase {
    const char* name;
    Fault fault;
    std::function<void(FakePlatform&)> arrange;  // other faults, set before the run
    Texts boxes;                                 // the texts of the boxes the user sees, in order
    FileAfter file;
    bool lightsReachTheGame;  // the game's light key was held at some point
    std::size_t linesShown;   // F3 lines the game showed
    SlotAfter slot;
    bool tempFileLeft = false;
    bool oldFileLeftAside = false;  // beside the saved file
    bool buttonHotkey = false;      // the file's hotkey is a wheel's button, pressed for 40 ms each time
    // Before the game, the dialog's "Set hotkey" and a press of the wheel's
    // button (Escape when it is not taken), then OK.
    bool buttonChosenInTheDialog = false;
};

// The wheel's button pressed while "Set hotkey" waits; Escape if it is not taken.
void chooseTheButton(FakePlatform& fake, Hwnd dialog) {
    fake.click(dialog, IDC_CONFIG_SET_HOTKEY);
    fake.pressControllerButton(1, 12, 0, 40);
    fake.advance(100);
    if (!fake.window(fake.control(dialog, IDC_CONFIG_SET_HOTKEY)).enabled) fake.typeKey(dialog, VkEscape);
    fake.click(dialog, IdOk);
}

// Windows 95, 98 and Me: MoveFileExA fails with ERROR_CALL_NOT_IMPLEMENTED.
void withoutMoveFileEx(FakePlatform& f) { f.missingFunctions.insert("MoveFileExA"); }

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultInjectionTest : public BeamlatchTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The file before the run: F5 (or joystick 2 button 12), the window at 100,100, reserved bytes set.
    static Settings oldRecord() {
        Settings record{};
        record.hotkeyKeyData = fakeKeyDownData(keys::F5) | 0xC0000000u;
        record.hotkeyVirtualKey = keys::F5;
        if (GetParam().buttonHotkey) chooseButtonHotkey(record, Wheel, WheelButton);
        record.placement = {sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-1, -1}, {100, 100, 138, 157}};
        record.reminderMode = static_cast<std::int8_t>(ReminderMode::Visual);
        record.reserved[0] = 1;
        record.reserved[1] = 2;
        record.reserved[2] = 3;
        return record;
    }
    Bytes slot() { return fake.peek(game->processId, MessageSlotAddress, MessageSlotSize); }
    Bytes block(const char* text) {
        Bytes bytes(MessageSlotSize, 0);
        std::memcpy(bytes.data(), text, std::strlen(text));
        return bytes;
    }
    void pressAndPoll() {
        if (hotkeyIsButton(run.settings)) {
            fake.pressControllerButton(Wheel, WheelButton, 0, 40);
            fake.advance(150);
            return;
        }
        fake.pressKey(static_cast<int>(run.settings.hotkeyVirtualKey));
        fake.advance(100);
    }
    static constexpr std::uint32_t Wheel = 1;
    static constexpr std::uint32_t WheelButton = 12;

    FakePlatform::Game* game = nullptr;
    bool lightHeldOnce = false;
    bool keyDownWhileHeld = false;  // a key pressed again before the game saw it come up
};

TEST_P(FaultInjectionTest, TellsTheUserOrStaysSilentAndLosesNothing) {
    const FaultCase& c = GetParam();
    fake.files[OptionsFile].bytes = bytesOf(oldRecord());
    fake.failCall = c.fault;
    if (c.buttonHotkey || c.buttonChosenInTheDialog) fake.plugController(Wheel, WheelButton);
    if (c.arrange) c.arrange(fake);

    Hwnd window = openStatusWindow();
    if (c.buttonChosenInTheDialog) {
        fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) { chooseTheButton(fake, dialog); };
        mainWindowProc(window, WmLButtonDblClk, 0, 0);
    }
    game = &fake.startGame();
    Bytes ownSlot = block(OwnSlotText);
    fake.poke(game->processId, MessageSlotAddress, ownSlot.data(), ownSlot.size());
    auto gameProc = fake.window(game->window).onMessage;
    fake.window(game->window).onMessage = [&, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
        GameAddress entry = KeyStateTableAddress + static_cast<GameAddress>(wParam & 0xFF);
        if (message == WmKeyDown && wParam != VkF3 && fake.peek(game->processId, entry, 1)[0]) keyDownWhileHeld = true;
        LResult result = gameProc(message, wParam, lParam);
        Bytes keys = fake.peek(game->processId, KeyStateTableAddress, KeyStateTableSize);
        for (std::size_t code = 0; code < keys.size(); ++code)
            if (keys[code] && code != VkF3) lightHeldOnce = true;
        return result;
    };
    waitForWelcome();
    pressAndPoll();  // on
    fake.advance(50);  // the reminder paints
    pressAndPoll();  // off
    pressAndPoll();  // on again, and so at the close
    WindowPlacement moved = oldRecord().placement;
    moved.rcNormalPosition = Rect{200, 150, 238, 207};
    fake.window(window).placement = moved;
    closeWindow(window);

    EXPECT_TRUE(ended(window));
    // A row whose call was renamed or never made would pass without its fault.
    EXPECT_GT(fake.faultsFired, 0u) << "the row's fault never fired";
    Texts boxes;
    for (const auto& box : fake.messageBoxes) {
        EXPECT_EQ(box.caption, "Error");
        boxes.push_back(box.text);
    }
    EXPECT_EQ(boxes, c.boxes);

    Settings expected = oldRecord();
    if (c.file == FileAfter::Defaults) {
        expected.hotkeyKeyData = 0xC00E0001u;
        expected.hotkeyVirtualKey = VkBack;
        std::memset(expected.reserved, 0, sizeof expected.reserved);
    }
    if (c.file != FileAfter::Kept && c.file != FileAfter::KeptAside) expected.placement = moved;
    if (c.file == FileAfter::KeptAside) {
        EXPECT_EQ(fake.files.count(OptionsFile), 0u);
        EXPECT_EQ(fake.files[AsideFile].bytes, bytesOf(expected));
    } else {
        EXPECT_EQ(fake.files[OptionsFile].bytes, bytesOf(expected));
        if (c.oldFileLeftAside) EXPECT_EQ(fake.files[AsideFile].bytes, bytesOf(oldRecord()));
        else EXPECT_EQ(fake.files.count(AsideFile), 0u);
    }
    EXPECT_EQ(fake.files.count(TempFile), c.tempFileLeft ? 1u : 0u);

    // The game holds no key Beamlatch pressed, and has its own slot back.
    EXPECT_EQ(fake.peek(game->processId, KeyStateTableAddress, KeyStateTableSize), Bytes(KeyStateTableSize, 0));
    EXPECT_EQ(lightHeldOnce, c.lightsReachTheGame);
    EXPECT_FALSE(keyDownWhileHeld);
    EXPECT_EQ(game->shownLines.size(), c.linesShown);
    EXPECT_EQ(slot(), c.slot == SlotAfter::Own     ? ownSlot
                      : c.slot == SlotAfter::Zeros ? Bytes(MessageSlotSize, 0)
                                                   : block(AllLines.back().c_str()));

    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::File), 0u);
    EXPECT_TRUE(fake.openDcs.empty());
    EXPECT_TRUE(fake.liveGdiObjects.empty());
    EXPECT_TRUE(fake.localAllocations.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailingCall, FaultInjectionTest,
    ::testing::Values(
        // ---- Reading the game's memory: silent, each with its cautious answer.
        FaultCase{"VersionRead", every(readOf(VersionTextAddress, VersionTextSize)), nullptr, {}, FileAfter::Saved,
                  false, 0, SlotAfter::Own},
        FaultCase{"SlotRead", every(readOf(MessageSlotAddress, MessageSlotSize)), nullptr, {}, FileAfter::Saved, true,
                  4, SlotAfter::Zeros},
        FaultCase{"GateRead", every(readOf(InputGateAddress, 1)), nullptr, {}, FileAfter::Saved, false, 4,
                  SlotAfter::Own},
        FaultCase{"KeyStateRead", everyKeyStateRead(), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own},
        FaultCase{"BindingRead", every(readOf(LightKeyBindingAddress, 1)), nullptr, {}, FileAfter::Saved, true, 4,
                  SlotAfter::Own},
        FaultCase{"ViewRead", every(readOf(ViewModeAddress, 1)), nullptr, {}, FileAfter::Saved, true, 4,
                  SlotAfter::Own},
        // ---- Writing the slot: the system's text each time, and the line goes on.
        FaultCase{"SlotTextWrite", numbered(SlotWrite, [](int n) { return n % 2 == 1; }), nullptr,
                  Texts(4, AccessDenied), FileAfter::Saved, true, 4, SlotAfter::Own},
        FaultCase{"SlotRestoreWrite", numbered(SlotWrite, [](int n) { return n % 2 == 0; }), nullptr,
                  Texts(4, AccessDenied), FileAfter::Saved, true, 4, SlotAfter::StoppedLine},
        // ---- The process refused: no game, as when none runs.
        FaultCase{"ProcessOpen", every("OpenProcess("), nullptr, {}, FileAfter::Saved, false, 0, SlotAfter::Own},
        // ---- Key messages the game does not answer: silent; no key is left held.
        FaultCase{"LightKeyDownUnanswered", every("SendMessageTimeoutA(LFS, WM_KEYDOWN, 76"), nullptr, {},
                  FileAfter::Saved, false, 4, SlotAfter::Own},
        FaultCase{"LightKeyUpUnansweredOnce",
                  numbered("SendMessageTimeoutA(LFS, WM_KEYUP, 76", [](int n) { return n == 1; }), nullptr, {},
                  FileAfter::Saved, true, 4, SlotAfter::Own},
        FaultCase{"F3Unanswered",
                  [](const std::string& call) {
                      return call.rfind("SendMessageTimeoutA(LFS", 0) == 0 && call.find(", 114, ") != std::string::npos;
                  },
                  nullptr, {}, FileAfter::Saved, true, 0, SlotAfter::Own},
        // ---- The status window not measured: it keeps its saved size, nothing said.
        FaultCase{"WindowRect", every("GetWindowRect("), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own},
        FaultCase{"DialogUnits", every("MapDialogRect("), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own},
        // ---- No device context for the reminder: no dot, nothing said.
        FaultCase{"DeviceContext", every("GetDC("), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own},
        // ---- The options file.
        // A file that is there but could not be read is not replaced by the defaults.
        FaultCase{"LoadOpen", every("CreateFileA(Beamlatch.opt, 0x80000000"), nullptr, {}, FileAfter::Kept, true, 4,
                  SlotAfter::Own},
        FaultCase{"LoadRead", every("ReadFile("), nullptr, {"Incorrect number of bytes read. Defaults used."},
                  FileAfter::Kept, true, 4, SlotAfter::Own},
        FaultCase{"LoadShortRead", nullptr, [](FakePlatform& f) { f.readLimit = 30; },
                  {"Incorrect number of bytes read. Defaults used."}, FileAfter::Defaults, true, 4, SlotAfter::Own},
        FaultCase{"SaveOpen", every("CreateFileA(Beamlatch.opt.tmp"), nullptr, {"Unable to save settings."},
                  FileAfter::Kept, true, 4, SlotAfter::Own},
        FaultCase{"SaveWrite", every("WriteFile("), nullptr, {"Incorrect number of bytes written."}, FileAfter::Kept,
                  true, 4, SlotAfter::Own},
        FaultCase{"SaveShortWrite", nullptr, [](FakePlatform& f) { f.writeLimit = 55; },
                  {"Incorrect number of bytes written."}, FileAfter::Kept, true, 4, SlotAfter::Own},
        FaultCase{"SaveFlush", every("FlushFileBuffers("), nullptr, {"Unable to save settings."}, FileAfter::Kept,
                  true, 4, SlotAfter::Own},
        FaultCase{"SaveReplace", every("MoveFileExA("), nullptr, {"Unable to save settings."}, FileAfter::Kept, true,
                  4, SlotAfter::Own},
        // The leftover temporary file is cut to nothing by the next save.
        FaultCase{"SaveCleanUp", every("DeleteFileA("), [](FakePlatform& f) { f.writeLimit = 20; },
                  {"Incorrect number of bytes written."}, FileAfter::Kept, true, 4, SlotAfter::Own, true},
        // ---- The options file on a system without MoveFileExA (Windows 95, 98, Me): replaced by moves.
        FaultCase{"SaveWithoutMoveFileEx", nullptr, withoutMoveFileEx, {}, FileAfter::Saved, true, 4,
                  SlotAfter::Own},
        FaultCase{"SaveWithoutMoveFileExSetAside", every("MoveFileA(Beamlatch.opt, "), withoutMoveFileEx,
                  {"Unable to save settings."}, FileAfter::Kept, true, 4, SlotAfter::Own},
        FaultCase{"SaveWithoutMoveFileExMoveIn", every("MoveFileA(Beamlatch.opt.tmp"), withoutMoveFileEx,
                  {"Unable to save settings."}, FileAfter::Kept, true, 4, SlotAfter::Own},
        // The next load reads the file aside.
        FaultCase{"SaveWithoutMoveFileExMoveInAndBack",
                  [](const std::string& call) {
                      return call.rfind("MoveFileA(Beamlatch.opt.tmp", 0) == 0 ||
                             call.rfind("MoveFileA(Beamlatch.opt.old", 0) == 0;
                  },
                  withoutMoveFileEx, {"Unable to save settings."}, FileAfter::KeptAside, true, 4, SlotAfter::Own},
        // The next save deletes the file aside before it sets the saved one aside.
        FaultCase{"SaveWithoutMoveFileExCleanUp", every("DeleteFileA(Beamlatch.opt.old"), withoutMoveFileEx, {},
                  FileAfter::Saved, true, 4, SlotAfter::Own, false, true},
        // ---- A wheel's button as the hotkey: a controller that does not answer is no press, nothing said.
        FaultCase{"ButtonRead", every("joyGetPosEx("), nullptr, {}, FileAfter::Saved, false, 4, SlotAfter::Own, false,
                  false, true},
        // Unanswered at the game's finding: asked again half a second later, and found.
        FaultCase{"ButtonReadOnce", numbered("joyGetPosEx(", [](int n) { return n == 1; }), nullptr, {},
                  FileAfter::Saved, true, 4, SlotAfter::Own, false, false, true},
        // No multimedia timer to be had: the status window's ButtonTimer looks instead, nothing said.
        FaultCase{"ButtonLooksTimer", every("timeSetEvent("), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own,
                  false, false, true},
        FaultCase{"ButtonLooksTimerWithoutWinmm", nullptr,
                  [](FakePlatform& f) { f.missingFunctions = {"timeSetEvent", "timeKillEvent"}; }, {},
                  FileAfter::Saved, true, 4, SlotAfter::Own, false, false, true},
        // The timer's end refused at the close: the run ends all the same, nothing said.
        FaultCase{"ButtonLooksTimerKill", every("timeKillEvent("), nullptr, {}, FileAfter::Saved, true, 4,
                  SlotAfter::Own, false, false, true},
        // No controller to be found while "Set hotkey" waits: the key stays, nothing said.
        FaultCase{"ControllerCount", every("joyGetNumDevs("), nullptr, {}, FileAfter::Saved, true, 4, SlotAfter::Own,
                  false, false, false, true},
        FaultCase{"ControllerCapabilities", every("joyGetDevCapsA("), nullptr, {}, FileAfter::Saved, true, 4,
                  SlotAfter::Own, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
