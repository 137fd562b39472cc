// The status window's controller, told as stories on the simulated desktop:
// waiting, the game turning up, the welcome, the game going away, closing.
#include <cstring>
#include <iterator>
#include <utility>

#include "app/startup.h"
#include "tests/beamlatch_test.h"

namespace {

class ControllerTest : public BeamlatchTest {
protected:
    // No handler may leave a process handle open, whatever the game did.
    void TearDown() override { EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u); }

    bool timerRunning(Hwnd window, TimerId id) { return fake.timerRunning(window, id); }
    bool anyTimerRunning(Hwnd window) {
        return timerRunning(window, PollTimer) || timerRunning(window, WelcomeTimer) ||
               timerRunning(window, ReminderTimer);
    }
    // Messages sent to the game window, bounded or not.
    std::size_t sentToGame(std::size_t from = 0) {
        return fake.count("SendMessageA(LFS", from) + fake.count("SendMessageTimeoutA(LFS", from);
    }
    void doubleClick(Hwnd window) { EXPECT_EQ(mainWindowProc(window, WmLButtonDblClk, 0, 0x00050005), 1); }
};

TEST_F(ControllerTest, OpensWhereItWasLeftOnTopWithClicksAndStartsPolling) {
    Hwnd window = openStatusWindow();

    EXPECT_EQ(run.status.window, window);
    EXPECT_EQ(run.status.instance, instance);
    EXPECT_TRUE(callsInOrder({"LoadIconA(102)", "SendMessageA(MainWindow, WM_SETICON, 1, 65638)",
                              "SendMessageA(MainWindow, WM_SETICON, 0, 65638)", "SetWindowPlacement(MainWindow)",
                              "SetWindowPos(MainWindow, HWND_TOPMOST, 0, 0, 0, 0, 0x3)", "PlaySoundA(105, 0x40005)",
                              "PlaySoundA(107, 0x40005)", "SetTimer(MainWindow, 1, 100)"}));
    EXPECT_EQ(fake.window(window).placement.rcNormalPosition.right, run.settings.placement.rcNormalPosition.right);
    EXPECT_TRUE(fake.window(window).topmost);
    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_EQ(gameConnectedNow(), 0u);
}

// ---- The window's size at the system's DPI.

bool inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A player's options file: F8, Visual, the window at 200,150 in the 38 x 57
// it has always had at 96 DPI.
constexpr WindowPlacement SavedPlacement{sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-1, -1},
                                         {200, 150, 238, 207}};
Settings playersOptions(const WindowPlacement& placement) {
    Settings record{};
    record.hotkeyKeyData = 0xC0420001u;
    record.hotkeyVirtualKey = 0x77;
    record.placement = placement;
    return record;
}

class StatusWindowSizeTest : public ControllerTest {
protected:
    std::vector<std::uint8_t> writeOptions(const WindowPlacement& placement) {
        fake.files[OptionsFileName].bytes = bytesOf(playersOptions(placement));
        return fake.files[OptionsFileName].bytes;
    }
    const std::vector<std::uint8_t>& optionsFile() { return fake.files[OptionsFileName].bytes; }
    // The calls that change something: all but the questions asked to size the window.
    std::vector<std::string> callsWithEffects() {
        std::vector<std::string> kept;
        for (const std::string& call : fake.calls)
            if (call.rfind("GetWindowRect(", 0) != 0 && call.rfind("GetClientRect(", 0) != 0 &&
                call.rfind("MapDialogRect(", 0) != 0 && call != "GetSystemMetrics(11)" &&
                call != "GetSystemMetrics(12)")
                kept.push_back(call);
        return kept;
    }
    ::testing::AssertionResult holdsTheIndicator(Hwnd window) {
        Rect client = fake.clientArea(window);
        for (int id : Indicators) {
            Rect control = fake.window(fake.control(window, id)).rect;
            if (!inside(control, client))
                return ::testing::AssertionFailure() << "control " << id << " at " << ::testing::PrintToString(control)
                                                     << " in a client area of " << ::testing::PrintToString(client);
        }
        if (client.right < fake.display.icon || client.bottom < fake.display.icon)
            return ::testing::AssertionFailure() << "a " << fake.display.icon << "-pixel icon in a client area of "
                                                 << ::testing::PrintToString(client);
        return ::testing::AssertionSuccess();
    }
};

struct DpiCase {
    const char* name;
    FakePlatform::Display display;
};

void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.name; }

class StatusWindowAtDpiTest : public StatusWindowSizeTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(StatusWindowAtDpiTest, OpensWhereItWasSavedWithTheIndicatorWholeAndSavesItsSize) {
    fake.setDisplay(GetParam().display);
    std::vector<std::uint8_t> before = writeOptions(SavedPlacement);

    Hwnd window = openStatusWindow();

    Rect shown = fake.windowRect(window);
    EXPECT_EQ(shown.left, 200);
    EXPECT_EQ(shown.top, 150);
    EXPECT_EQ(fake.window(window).placement.showCmd, static_cast<std::uint32_t>(SwShowNormal));
    if (GetParam().display.dpi == 96) {
        // Exactly as it always was; under Wine the centred controls (35 pixels
        // wide) overhang the 32-pixel client area by empty background.
        EXPECT_EQ(callsWithEffects(),
                  (std::vector<std::string>{"CreateFileA(Beamlatch.opt, 0x80000000, 0x1, 3, 0x0)", "ReadFile(56)",
                                            "CloseHandle(file)", "GetSystemMetrics(78)", "GetSystemMetrics(79)",
                                            "LoadIconA(102)", "SendMessageA(MainWindow, WM_SETICON, 1, 65638)",
                                            "SendMessageA(MainWindow, WM_SETICON, 0, 65638)",
                                            "SetWindowPlacement(MainWindow)",
                                            "SetWindowPos(MainWindow, HWND_TOPMOST, 0, 0, 0, 0, 0x3)",
                                            "PlaySoundA(105, 0x40005)", "PlaySoundA(107, 0x40005)",
                                            "SetTimer(MainWindow, 1, 100)"}));
        EXPECT_EQ(shown, SavedPlacement.rcNormalPosition);
        EXPECT_GE(fake.clientArea(window).right, fake.display.icon);
        EXPECT_GE(fake.clientArea(window).bottom, fake.display.icon);
    } else {
        EXPECT_TRUE(holdsTheIndicator(window));
        EXPECT_EQ(fake.count("SetWindowPlacement"), 1u);
        EXPECT_EQ(fake.count("SetWindowPos"), 1u) << "the topmost one only";
    }

    closeWindow(window);
    EXPECT_EQ(optionsFile(), before) << "the size the file gave, for every DPI";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, StatusWindowAtDpiTest,
    ::testing::Values(DpiCase{"Windows96", FakePlatform::windowsDisplay(96)},
                      DpiCase{"Windows120", FakePlatform::windowsDisplay(120)},
                      DpiCase{"Windows144", FakePlatform::windowsDisplay(144)},
                      DpiCase{"Windows192", FakePlatform::windowsDisplay(192)},
                      DpiCase{"Wine96", FakePlatform::wineDisplay(96)},
                      DpiCase{"Wine120", FakePlatform::wineDisplay(120)},
                      DpiCase{"Wine144", FakePlatform::wineDisplay(144)},
                      DpiCase{"Wine192", FakePlatform::wineDisplay(192)}),
    [](const auto& info) { return std::string(info.param.name); });

// Under Wine at 144 DPI the frame is 6 x 30 pixels, the centred controls 50 x 48
// and the icon 48: a window holding the indicator is at least 56 x 78.
TEST_F(StatusWindowSizeTest, GrowsOnlyWhereTooSmallForTheIconAndKeepsTheShowState) {
    struct Case {
        const char* name;
        WindowPlacement inFile;
        std::uint32_t showCmd;   // as the window is shown
        Rect normal;             // its normal rectangle, as shown
        WindowPlacement saved;   // in the file after the run
    };
    auto placement = [](std::uint32_t showCmd, Rect normal) {
        return WindowPlacement{sizeof(WindowPlacement), 0, showCmd, {-1, -1}, {-1, -1}, normal};
    };
    const WindowPlacement defaults{sizeof(WindowPlacement), 0, SwShowNormal, {65535, 65535}, {65535, 65535},
                                   {3, 3, 41, 60}};
    const Case cases[] = {
        {"larger than needed", placement(SwShowNormal, {200, 150, 300, 300}), SwShowNormal, {200, 150, 300, 300},
         placement(SwShowNormal, {200, 150, 300, 300})},
        {"wide enough, too low", placement(SwShowNormal, {200, 150, 300, 190}), SwShowNormal, {200, 150, 300, 228},
         placement(SwShowNormal, {200, 150, 300, 190})},
        {"high enough, too narrow", placement(SwShowNormal, {200, 150, 230, 300}), SwShowNormal, {200, 150, 256, 300},
         placement(SwShowNormal, {200, 150, 230, 300})},
        {"minimised", placement(SwShowMinimized, {200, 150, 238, 207}), SwShowMinimized, {200, 150, 256, 228},
         placement(SwShowMinimized, {200, 150, 238, 207})},
        {"maximised", placement(SwShowMaximized, {200, 150, 238, 207}), SwShowMaximized, {200, 150, 256, 228},
         placement(SwShowMaximized, {200, 150, 238, 207})},
        {"hidden, which the load rejects", placement(SwHide, {200, 150, 238, 207}), SwShowNormal, {3, 3, 59, 81},
         defaults},
        // Room for the icon, to the pixel: the centred controls' 2 pixels more are background.
        {"just room for the icon", placement(SwShowNormal, {200, 150, 254, 228}), SwShowNormal, {200, 150, 254, 228},
         placement(SwShowNormal, {200, 150, 254, 228})},
        // Growing there would pass what 32 bits can say: such a window keeps its size.
        {"at the far right of 32 bits", placement(SwShowNormal, {INT32_MAX - 40, 150, INT32_MAX - 10, 190}),
         SwShowNormal, {INT32_MAX - 40, 150, INT32_MAX - 10, 190},
         placement(SwShowNormal, {INT32_MAX - 40, 150, INT32_MAX - 10, 190})},
        {"at the far bottom of 32 bits", placement(SwShowNormal, {200, INT32_MAX - 40, 230, INT32_MAX - 10}),
         SwShowNormal, {200, INT32_MAX - 40, 230, INT32_MAX - 10},
         placement(SwShowNormal, {200, INT32_MAX - 40, 230, INT32_MAX - 10})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        fresh.setDisplay(FakePlatform::wineDisplay(144));
        Settings record = playersOptions(c.inFile);
        fresh.files[OptionsFileName].bytes = bytesOf(record);

        Hwnd window = openStatusWindowOn(fresh);

        const WindowPlacement& shown = fresh.window(window).placement;
        EXPECT_EQ(shown.showCmd, c.showCmd);
        EXPECT_EQ(shown.rcNormalPosition, c.normal);
        mainWindowProc(window, WmClose, 0, 0);
        record.placement = c.saved;
        EXPECT_EQ(fresh.files[OptionsFileName].bytes, bytesOf(record));
        installPlatform(&fake);
    }
}

// A player moves the window at 144 DPI, runs again there, then back at 96.
TEST_F(StatusWindowSizeTest, AGrownWindowIsSavedWhereItIsAtTheSizeTheFileGave) {
    writeOptions(SavedPlacement);
    const Rect moved{500, 400, 556, 478};
    const FakePlatform::Display runs[] = {FakePlatform::wineDisplay(144), FakePlatform::wineDisplay(144),
                                          FakePlatform::wineDisplay(96)};
    const Rect opened[] = {{200, 150, 256, 228}, moved, {500, 400, 538, 457}};
    for (std::size_t nth = 0; nth < std::size(runs); ++nth) {
        SCOPED_TRACE("run " + std::to_string(nth + 1));
        FakePlatform next;
        next.files = fake.files;
        next.setDisplay(runs[nth]);
        Hwnd window = openStatusWindowOn(next);
        EXPECT_EQ(next.window(window).placement.rcNormalPosition, opened[nth]);
        if (nth == 0) next.window(window).placement.rcNormalPosition = moved;  // dragged by its caption
        mainWindowProc(window, WmClose, 0, 0);
        fake.files = next.files;
        installPlatform(&fake);
        Settings saved{};
        std::memcpy(&saved, fake.files[OptionsFileName].bytes.data(), sizeof saved);
        EXPECT_EQ(saved.placement.rcNormalPosition, (Rect{500, 400, 538, 457}));
    }
}

TEST_F(StatusWindowSizeTest, AWindowResizedSinceItGrewIsSavedAsItIs) {
    for (Rect resized : {Rect{200, 150, 280, 260}, Rect{200, 150, 280, 251}, Rect{200, 150, 271, 260}}) {
        FakePlatform fresh;
        fresh.setDisplay(FakePlatform::wineDisplay(192));
        fresh.files[OptionsFileName].bytes = bytesOf(playersOptions(SavedPlacement));
        Hwnd window = openStatusWindowOn(fresh);
        ASSERT_EQ(fresh.window(window).placement.rcNormalPosition, (Rect{200, 150, 271, 251}));

        fresh.window(window).placement.rcNormalPosition = resized;
        mainWindowProc(window, WmClose, 0, 0);

        EXPECT_EQ(run.settings.placement.rcNormalPosition, resized);
        installPlatform(&fake);
    }
}

// Neither fails for a dialog of the program's own; if one did, the window would be as it always was.
TEST_F(StatusWindowSizeTest, AWindowThatCannotBeMeasuredKeepsItsSavedSize) {
    for (const char* call : {"GetWindowRect(MainWindow", "MapDialogRect(MainWindow"}) {
        SCOPED_TRACE(call);
        FakePlatform fresh;
        fresh.setDisplay(FakePlatform::wineDisplay(144));
        fresh.files[OptionsFileName].bytes = bytesOf(playersOptions(SavedPlacement));
        fresh.failCall = [&](const std::string& line) { return line.rfind(call, 0) == 0; };

        Hwnd window = openStatusWindowOn(fresh);

        EXPECT_EQ(fresh.faultsFired, 1u);
        EXPECT_EQ(fresh.window(window).placement.rcNormalPosition, SavedPlacement.rcNormalPosition);
        EXPECT_FALSE(fresh.window(window).ended);
        installPlatform(&fake);
    }
}

TEST_F(ControllerTest, WaitingFlashesTheCaptionOnEvery51stPoll) {
    Hwnd window = openStatusWindow();

    fake.advance(50 * 100);
    EXPECT_EQ(fake.count("FlashWindow"), 0u);
    EXPECT_EQ(run.connection.absentTicks, 50);

    fake.advance(100);
    // The caption only, twice, at the cursor's blink rate.
    EXPECT_EQ(fake.callsStartingWith("FlashWindowEx"),
              std::vector<std::string>{"FlashWindowEx(" + std::to_string(sizeof(FlashWInfo)) + ", MainWindow, 0x1, 2, 0)"});
    EXPECT_EQ(run.connection.absentTicks, 0);

    fake.advance(51 * 100);
    EXPECT_EQ(fake.count("FlashWindowEx"), 2u);
    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_FALSE(ended(window));
}

TEST_F(ControllerTest, ConfigurationDialogRestartsTheCountAndPausesPolling) {
    Hwnd window = openStatusWindow();
    fake.advance(30 * 100);
    std::size_t findsBefore = 0;
    fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
        EXPECT_FALSE(fake.window(window).visible);
        findsBefore = fake.count("FindWindowA");
        fake.advance(10000);  // the user takes their time; nothing polls meanwhile
        EXPECT_EQ(fake.count("FindWindowA"), findsBefore);
        fake.EndDialog(dialog, 0);
    };

    std::size_t mark = fake.mark();
    doubleClick(window);

    EXPECT_TRUE(callsInOrder({"ShowWindow(MainWindow, SW_HIDE)", "KillTimer(MainWindow, 1)",
                              "DialogBoxParamA(111, MainWindow)", "SetTimer(MainWindow, 1, 100)",
                              "ShowWindow(MainWindow, SW_SHOW)"},
                             mark));
    EXPECT_TRUE(fake.window(window).visible);
    EXPECT_EQ(run.connection.absentTicks, 0);
    fake.advance(50 * 100);
    EXPECT_EQ(fake.count("FlashWindow"), 0u);
    fake.advance(100);
    EXPECT_EQ(fake.count("FlashWindowEx"), 1u);
}

TEST_F(ControllerTest, GameStartedLaterIsFoundAndWelcomedTwoSecondsLater) {
    Hwnd window = openStatusWindow();
    fake.advance(1000);
    fake.startGame();

    fake.advance(100);
    EXPECT_EQ(visibleIndicator(window), IndicatorFound);
    EXPECT_EQ(gameConnectedNow(), 1u);
    EXPECT_TRUE(timerRunning(window, WelcomeTimer));

    fake.advance(1900);
    EXPECT_EQ(visibleIndicator(window), IndicatorFound);
    fake.advance(100);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_FALSE(timerRunning(window, WelcomeTimer));
    EXPECT_TRUE(timerRunning(window, PollTimer));

    // The welcome runs once per connection.
    std::size_t mark = fake.mark();
    fake.advance(5000);
    EXPECT_EQ(fake.count("KillTimer(MainWindow, 2)", mark), 0u);
    EXPECT_FALSE(ended(window));
}

TEST_F(ControllerTest, AnotherVersionKeepsItWaitingWithoutGatheringHandles) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = fake.startGame("0.3G  ");

    fake.advance(300 * 100);

    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_EQ(gameConnectedNow(), 0u);
    EXPECT_EQ(fake.count("OpenProcess"), 300u);
    EXPECT_EQ(fake.count("CloseHandle(process)"), 300u);
    EXPECT_EQ(fake.count("FlashWindowEx"), 5u);  // polls 51, 102, 153, 204, 255
    EXPECT_EQ(sentToGame(), 0u);
    EXPECT_TRUE(game.shownLines.empty());
}

struct VanishCase {
    const char* name;
    std::uint64_t runFor;  // after the game was found
    int indicatorBefore;
};

class GameGoesAwayTest : public ControllerTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(GameGoesAwayTest, SavesAndEndsWithoutTouchingTheGame) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = fake.startGame();
    fake.advance(100 + GetParam().runFor);
    EXPECT_EQ(visibleIndicator(window), GetParam().indicatorBefore);
    run.lights.lightsOn = 1;

    fake.quitGame(game);
    std::size_t mark = fake.mark();
    fake.advance(100);

    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.window(window).endResult, 0);
    EXPECT_EQ(gameConnectedNow(), 0u);
    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_FALSE(anyTimerRunning(window));
    EXPECT_TRUE(callsInOrder({"KillTimer(MainWindow, 1)", "KillTimer(MainWindow, 2)", "KillTimer(MainWindow, 3)",
                              "GetWindowPlacement(MainWindow)", "EndDialog(MainWindow, 0)"},
                             mark));
    EXPECT_EQ(sentToGame(mark), 0u);
    EXPECT_EQ(fake.count("PlaySoundA", mark), 0u);
}

INSTANTIATE_TEST_SUITE_P(States, GameGoesAwayTest,
                         ::testing::Values(VanishCase{"WhileFound", 500, IndicatorFound},
                                           VanishCase{"WhileConnected", 3000, IndicatorLightsOff}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, WelcomeFindingNoGameLeavesItFoundForGood) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = fake.startGame();
    fake.advance(100);

    // The game does not answer at the moment the welcome fires, but is back for the next poll.
    fake.process(game.processId).refuseOpen = true;
    std::size_t mark = fake.mark();
    EXPECT_EQ(mainWindowProc(window, WmTimer, WelcomeTimer, 0), 1);
    EXPECT_EQ(fake.indexOf("KillTimer(MainWindow, 2)", mark), mark) << "the welcome's timer stopped first";
    fake.process(game.processId).refuseOpen = false;
    fake.advance(5000);

    EXPECT_FALSE(ended(window));
    EXPECT_FALSE(timerRunning(window, WelcomeTimer));
    EXPECT_EQ(visibleIndicator(window), IndicatorFound);
    EXPECT_EQ(gameConnectedNow(), 1u);
}

TEST_F(ControllerTest, RefusedWelcomeShowsTheConflictBoxAndEndsWithoutSaving) {
    Hwnd window = openStatusWindow();
    fake.startGame();
    fake.advance(100);
    fake.debuggerPresent = true;
    std::size_t pollsDuringBox = 0;
    fake.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
        // The box runs its own loop: polls go on, with the link already released.
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
        std::size_t before = fake.count("FindWindowA");
        fake.advance(1000);
        pollsDuringBox = fake.count("FindWindowA") - before;
        return IdOkAnswer;
    };

    std::size_t mark = fake.mark();
    fake.advance(2000);

    EXPECT_EQ(fake.messageBoxes, (FakePlatform::MessageBoxes{
                                     {window, ConflictText, "Application conflict detected", MbIconInformation}}));
    EXPECT_EQ(pollsDuringBox, 10u);
    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.window(window).endResult, 0);
    EXPECT_FALSE(anyTimerRunning(window));
    EXPECT_EQ(fake.count("GetWindowPlacement", mark), 0u);
    EXPECT_EQ(fake.count("CreateFileA", mark), 0u);
    EXPECT_EQ(fake.count("PlaySoundA", mark), 0u);
}

// The box's loop goes on handling the window's messages, and the end can come from there.
TEST_F(ControllerTest, RefusedWelcomeEndsOnceWithoutSavingWhateverEndsItInsideTheBox) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&, FakePlatform::Game&, Hwnd)> insideTheBox;
    };
    const Case cases[] = {
        {"the game goes away", [](FakePlatform& f, FakePlatform::Game& game, Hwnd) {
             f.quitGame(game);
             f.advance(100);
         }},
        {"the session ends", [](FakePlatform&, FakePlatform::Game&, Hwnd window) {
             mainWindowProc(window, WmEndSession, 1, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        Hwnd window = openStatusWindowOn(fresh);
        FakePlatform::Game& game = fresh.startGame();
        fresh.advance(100);
        fresh.debuggerPresent = true;
        fresh.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
            c.insideTheBox(fresh, game, window);
            EXPECT_TRUE(fresh.window(window).ended);
            return IdOkAnswer;
        };
        std::size_t mark = fresh.mark();

        fresh.advance(2000);

        EXPECT_EQ(fresh.messageBoxes.size(), 1u);
        EXPECT_TRUE(fresh.window(window).ended);
        EXPECT_EQ(fresh.count("EndDialog(MainWindow", mark), 1u);
        EXPECT_EQ(fresh.count("GetWindowPlacement", mark), 0u);
        EXPECT_EQ(fresh.count("CreateFileA", mark), 0u);
        EXPECT_TRUE(fresh.files.empty());
        installPlatform(&fake);
    }
}

TEST_F(ControllerTest, RefusedWelcomeLetsGoOfTheLightKeyItHolds) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = fake.startGame();
    fake.advance(100);
    fake.pressKey(VkBack);  // in the two seconds before the welcome
    fake.advance(100);
    ASSERT_EQ(run.lights.lightsOn, 1u);
    fake.debuggerPresent = true;

    std::size_t mark = fake.mark();
    fake.advance(2000);

    EXPECT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_TRUE(callsInOrder({"MessageBoxA(MainWindow", "KillTimer(MainWindow, 3)", "PlaySoundA(107, 0x40005)",
                              "SendMessageTimeoutA(LFS, WM_KEYUP, 76", "CloseHandle(process)",
                              "EndDialog(MainWindow, 0)"},
                             mark));
    EXPECT_EQ(fake.peek(game.processId, KeyStateTableAddress + 'L', 1)[0], 0);
    EXPECT_TRUE(game.shownLines.empty());
    EXPECT_EQ(fake.count("CreateFileA", mark), 0u);
    EXPECT_TRUE(ended(window));
}

TEST_F(ControllerTest, PollsInsideTheWelcomesErrorBoxLeaveItsLinkAlone) {
    Hwnd window = openStatusWindow();
    fake.startGame();
    fake.advance(100);
    fake.failCall = [n = 0](const std::string& call) mutable {
        return call.rfind("WriteProcessMemory(", 0) == 0 && ++n == 1;
    };
    Handle held = nullptr;
    std::size_t finds = 0;
    fake.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
        held = run.link.process;
        std::size_t mark = fake.mark();
        fake.advance(300);  // poll ticks fall due in the box's loop
        finds = fake.count("FindWindowA", mark);
        EXPECT_EQ(run.link.process, held);
        return IdOkAnswer;
    };

    fake.advance(WelcomeDelayMs);

    EXPECT_NE(held, nullptr);
    EXPECT_EQ(finds, 0u);
    EXPECT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_FALSE(ended(window));
    std::size_t mark = fake.mark();
    fake.advance(3 * InGameLinePauseMs + 100);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_GE(fake.count("FindWindowA", mark), 1u);
}

TEST_F(ControllerTest, DoubleClickDoesNothingOnceTheGameIsFound) {
    Hwnd window = openStatusWindow();
    fake.startGame();
    fake.advance(100);

    std::size_t mark = fake.mark();
    doubleClick(window);
    fake.advance(3000);
    doubleClick(window);

    EXPECT_EQ(fake.count("DialogBoxParamA", mark), 0u);
    EXPECT_EQ(fake.count("ShowWindow(MainWindow", mark), 0u);
    EXPECT_TRUE(timerRunning(window, PollTimer));
}

TEST_F(ControllerTest, OtherTimerIdsAndMessagesAreLeftAlone) {
    Hwnd window = openStatusWindow();
    std::size_t mark = fake.mark();

    EXPECT_EQ(mainWindowProc(window, WmTimer, 4, 0), 1);
    EXPECT_EQ(mainWindowProc(window, WmTimer, 0, 0), 1);
    EXPECT_EQ(mainWindowProc(window, WmCommand, IdOk, 0), 0);
    EXPECT_EQ(mainWindowProc(window, WmKeyUp, VkBack, 0), 0);

    EXPECT_EQ(fake.mark(), mark);
}

TEST_F(ControllerTest, ClosingWithNoGameSavesAndEnds) {
    Hwnd window = openStatusWindow();
    fake.advance(500);
    fake.window(window).placement.rcNormalPosition = Rect{200, 100, 238, 157};

    std::size_t mark = fake.mark();
    closeWindow(window);

    EXPECT_TRUE(callsInOrder({"KillTimer(MainWindow, 1)", "KillTimer(MainWindow, 2)", "KillTimer(MainWindow, 3)",
                              "FindWindowA(LFS, Live for Speed)", "GetWindowPlacement(MainWindow)",
                              "EndDialog(MainWindow, 0)"},
                             mark));
    EXPECT_EQ(run.settings.placement.rcNormalPosition.left, 200);
    EXPECT_EQ(run.settings.placement.length, sizeof(WindowPlacement));
    EXPECT_TRUE(ended(window));
    EXPECT_FALSE(anyTimerRunning(window));
}

TEST_F(ControllerTest, ClosingBeforeAnyPollSawTheGameSendsNothingAndReleasesTheProcess) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = fake.startGame();

    std::size_t mark = fake.mark();
    closeWindow(window);

    EXPECT_EQ(fake.count("OpenProcess", mark), 1u);
    EXPECT_EQ(fake.count("CloseHandle(process)", mark), 1u);
    EXPECT_EQ(sentToGame(mark), 0u);
    EXPECT_TRUE(game.shownLines.empty());
    EXPECT_TRUE(ended(window));
}

TEST_F(ControllerTest, ClosingWhileConnectedReleasesTheProcessAndSaves) {
    Hwnd window = openStatusWindow();
    fake.startGame();
    fake.advance(3000);
    ASSERT_EQ(visibleIndicator(window), IndicatorLightsOff);

    std::size_t mark = fake.mark();
    closeWindow(window);

    EXPECT_TRUE(callsInOrder({"KillTimer(MainWindow, 1)", "KillTimer(MainWindow, 2)", "KillTimer(MainWindow, 3)",
                              "OpenProcess", "CloseHandle(process)", "GetWindowPlacement(MainWindow)",
                              "EndDialog(MainWindow, 0)"},
                             mark));
    EXPECT_TRUE(ended(window));
}

// Boxes shown while the window ends run their own loops, in which the user
// can still close or double-click the status window, and Windows can end the session.
TEST_F(ControllerTest, AnEndUnderWayIsNotStartedAgain) {
    struct Case {
        const char* name;
        bool game;  // connected, so the close sends the stopped line
        std::uint32_t message;
        WParam wParam;
    };
    const Case cases[] = {
        {"close during the save's box", false, WmClose, 0},
        {"double-click during the save's box", false, WmLButtonDblClk, 0},
        {"session end during the save's box", false, WmEndSession, 1},
        {"close during the stopped line's box", true, WmClose, 0},
        {"session end during the stopped line's box", true, WmEndSession, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        Hwnd window = openStatusWindowOn(fresh);
        FakePlatform::Game* game = nullptr;
        if (c.game) {
            game = &fresh.startGame();
            fresh.advance(5000);
            ASSERT_EQ(gameConnectedNow(), 1u);
            for (std::size_t i = 0; i < MessageSlotSize; ++i)
                fresh.process(game->processId).unwritable.insert(MessageSlotAddress + static_cast<GameAddress>(i));
        } else {
            fresh.writeLimit = 20;
        }
        bool sent = false;  // in the first box only
        fresh.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
            if (!std::exchange(sent, true)) mainWindowProc(window, c.message, c.wParam, 0);
            return IdOkAnswer;
        };
        std::size_t mark = fresh.mark();

        mainWindowProc(window, WmClose, 0, 0);

        EXPECT_EQ(fresh.count("EndDialog(MainWindow", mark), 1u);
        EXPECT_EQ(fresh.count("GetFileAttributesA(Beamlatch.opt)", mark), 1u) << "saves";
        EXPECT_EQ(fresh.count("DialogBoxParamA", mark), 0u);
        EXPECT_EQ(fresh.count("SendMessageTimeoutA(LFS, WM_KEYDOWN, 114", mark), c.game ? 1u : 0u) << "stopped lines";
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::Process), 0u);
        installPlatform(&fake);
    }
}

// KillTimer does not take back a tick already in the queue: it comes where
// its timer no longer runs, and changes nothing there.
TEST_F(ControllerTest, ATickQueuedBeforeItsTimerStoppedChangesNothing) {
    enum class Where { InsideTheDialog, AfterTheClose, AfterTheWelcome };
    struct Case {
        const char* name;
        TimerId timer;
        bool gameFoundFirst;
        Where where;
    };
    const Case cases[] = {
        {"a poll inside the dialog", PollTimer, false, Where::InsideTheDialog},
        {"a poll after the close", PollTimer, false, Where::AfterTheClose},
        {"a welcome after the close", WelcomeTimer, true, Where::AfterTheClose},
        {"a second welcome", WelcomeTimer, true, Where::AfterTheWelcome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        Hwnd window = openStatusWindowOn(fresh);
        FakePlatform::Game& game = fresh.startGame();
        if (c.gameFoundFirst) {
            fresh.advance(PollIntervalMs);
            ASSERT_TRUE(fresh.isVisible(window, IndicatorFound));
        }
        std::size_t mark = 0, lines = 0;
        if (c.where == Where::AfterTheWelcome) {
            fresh.advance(WelcomeDelayMs + 3 * InGameLinePauseMs);
            ASSERT_EQ(game.shownLines.size(), 3u);
            mark = fresh.mark();
            lines = game.shownLines.size();
            fresh.deliverTickPostedBeforeKill(window, c.timer);
            EXPECT_EQ(fresh.count("FindWindowA", mark), 0u) << "the welcome is not tried again";
        } else if (c.where == Where::InsideTheDialog) {
            fresh.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
                mark = fresh.mark();
                lines = game.shownLines.size();
                fresh.deliverTickPostedBeforeKill(window, c.timer);
                EXPECT_EQ(fresh.count("FindWindowA", mark), 0u);
                EXPECT_FALSE(fresh.timerRunning(window, WelcomeTimer));
                fresh.click(dialog, IdOk);
            };
            mainWindowProc(window, WmLButtonDblClk, 0, 0);
            EXPECT_TRUE(fresh.isVisible(window, IndicatorWaiting));
            EXPECT_FALSE(fresh.isVisible(window, IndicatorFound));
        } else {
            closeWindow(window);
            mark = fresh.mark();
            lines = game.shownLines.size();
            fresh.deliverTickPostedBeforeKill(window, c.timer);
            EXPECT_EQ(fresh.mark(), mark) << "no call at all after the end";
        }
        EXPECT_EQ(game.shownLines.size(), lines);
        EXPECT_EQ(fresh.count("WriteProcessMemory", mark), 0u);
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::Process), 0u);
        installPlatform(&fake);
    }
}

TEST_F(ControllerTest, FailedPlacementCaptureKeepsTheLastGoodPlacement) {
    Hwnd window = openStatusWindow();
    WindowPlacement loaded = run.settings.placement;
    fake.destroyWindow(window);  // GetWindowPlacement now fails

    endMainWindow(window);

    EXPECT_EQ(run.settings.placement.rcNormalPosition.right, loaded.rcNormalPosition.right);
    EXPECT_EQ(run.settings.placement.showCmd, loaded.showCmd);
}

const std::string FlashEx = "FlashWindowEx(" + std::to_string(sizeof(FlashWInfo)) + ", MainWindow, 0x1, 2, 0)";
const std::string FlashOnce = "FlashWindow(MainWindow, TRUE)";

// The version chooses FlashWindowEx (Windows 98, 2000 and later) or FlashWindow
// once; a system without FlashWindowEx whose version says it has it (one that
// reports a later version than it is) gets FlashWindow once after all.
struct FlashCase {
    const char* name;
    bool versionCallFails;
    std::uint32_t platformId, major, minor;
    bool hasFlashWindowEx;
    std::vector<std::string> flashes;
};

void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class FlashTest : public ControllerTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashTest, UsesFlashWindowExWhereTheSystemHasIt) {
    const FlashCase& c = GetParam();
    fake.versionCallFails = c.versionCallFails;
    fake.osVersion.dwPlatformId = c.platformId;
    fake.osVersion.dwMajorVersion = c.major;
    fake.osVersion.dwMinorVersion = c.minor;
    if (!c.hasFlashWindowEx) fake.missingFunctions.insert("FlashWindowEx");
    Hwnd window = fake.addWindow("#32770", "", 0, "MainWindow");

    flashForAttention(window, 2);

    EXPECT_EQ(fake.count("GetVersionExA(148)"), 1u);
    EXPECT_EQ(fake.callsStartingWith("FlashWindow"), c.flashes);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, FlashTest,
    ::testing::Values(FlashCase{"VersionCallFails", true, 2, 10, 0, true, {FlashOnce}},
                      FlashCase{"Windows95", false, 1, 4, 0, false, {FlashOnce}},
                      FlashCase{"Windows95ThatHasFlashWindowEx", false, 1, 4, 0, true, {FlashOnce}},
                      FlashCase{"Windows98", false, 1, 4, 10, true, {FlashEx}},
                      FlashCase{"Windows98WithoutFlashWindowEx", false, 1, 4, 10, false, {FlashEx, FlashOnce}},
                      FlashCase{"WindowsMe", false, 1, 4, 90, true, {FlashEx}},
                      FlashCase{"Windows9xMajor5", false, 1, 5, 0, true, {FlashEx}},
                      FlashCase{"WindowsNt4", false, 2, 4, 0, false, {FlashOnce}},
                      FlashCase{"WindowsNt4ThatHasFlashWindowEx", false, 2, 4, 0, true, {FlashOnce}},
                      FlashCase{"Windows2000", false, 2, 5, 0, true, {FlashEx}},
                      FlashCase{"Windows2000WithoutFlashWindowEx", false, 2, 5, 0, false, {FlashEx, FlashOnce}},
                      FlashCase{"WindowsXp", false, 2, 5, 1, true, {FlashEx}},
                      FlashCase{"Windows10", false, 2, 10, 0, true, {FlashEx}},
                      FlashCase{"Win32s", false, 0, 3, 10, true, {FlashOnce}},
                      FlashCase{"UnknownPlatform", false, 3, 10, 0, true, {FlashOnce}}),
    [](const auto& info) { return std::string(info.param.name); });

// FlashWindowEx answers FALSE for a caption that was drawn inactive: no failure,
// whatever error an earlier call left behind.
TEST_F(ControllerTest, FlashWindowExAnsweringFalseIsNoFailure) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "caption active" : "caption inactive");
        FakePlatform fresh;
        installPlatform(&fresh);
        Hwnd window = fresh.addWindow("#32770", "", 0, "MainWindow");
        if (active) fresh.activeWindow = window;
        fresh.lastError = ErrorCallNotImplemented;  // left by a failed call before

        flashForAttention(window, 2);

        EXPECT_EQ(fresh.callsStartingWith("FlashWindow"), std::vector<std::string>{FlashEx});
        installPlatform(&fake);
    }
}

}  // namespace
