// The status window's controller, told as stories on the simulated desktop:
// waiting, the game turning up, the welcome, the game going away, closing.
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

    EXPECT_EQ(mainWindow, window);
    EXPECT_EQ(programInstance, instance);
    EXPECT_TRUE(callsInOrder({"LoadIconA(102)", "SendMessageA(MainWindow, WM_SETICON, 1, 65638)",
                              "SendMessageA(MainWindow, WM_SETICON, 0, 65638)", "SetWindowPlacement(MainWindow)",
                              "SetWindowPos(MainWindow, HWND_TOPMOST, 0, 0, 0, 0, 0x3)", "PlaySoundA(105, 0x40005)",
                              "PlaySoundA(107, 0x40005)", "SetTimer(MainWindow, 1, 100)"}));
    EXPECT_EQ(fake.window(window).placement.rcNormalPosition.right, settings.placement.rcNormalPosition.right);
    EXPECT_TRUE(fake.window(window).topmost);
    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_EQ(connection.gameConnected, 0u);
}

TEST_F(ControllerTest, WaitingFlashesTheCaptionOnEvery51stPoll) {
    Hwnd window = openStatusWindow();

    fake.advance(50 * 100);
    EXPECT_EQ(fake.count("FlashWindow"), 0u);
    EXPECT_EQ(connection.absentTicks, 50);

    fake.advance(100);
    EXPECT_EQ(fake.count("FlashWindowEx"), 1u);
    EXPECT_EQ(connection.absentTicks, 0);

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
    EXPECT_EQ(connection.absentTicks, 0);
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
    EXPECT_EQ(connection.gameConnected, 1u);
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
    EXPECT_EQ(connection.gameConnected, 0u);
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
    connection.lightsOn = 1;

    fake.quitGame(game);
    std::size_t mark = fake.mark();
    fake.advance(100);

    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.window(window).endResult, 0);
    EXPECT_EQ(connection.gameConnected, 0u);
    EXPECT_EQ(connection.lightsOn, 0u);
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
    EXPECT_EQ(mainWindowProc(window, WmTimer, WelcomeTimer, 0), 1);
    fake.process(game.processId).refuseOpen = false;
    fake.advance(5000);

    EXPECT_FALSE(ended(window));
    EXPECT_FALSE(timerRunning(window, WelcomeTimer));
    EXPECT_EQ(visibleIndicator(window), IndicatorFound);
    EXPECT_EQ(connection.gameConnected, 1u);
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
    ASSERT_EQ(connection.lightsOn, 1u);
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
        held = gameLink.process;
        std::size_t mark = fake.mark();
        fake.advance(300);  // poll ticks fall due in the box's loop
        finds = fake.count("FindWindowA", mark);
        EXPECT_EQ(gameLink.process, held);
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
    EXPECT_EQ(settings.placement.rcNormalPosition.left, 200);
    EXPECT_EQ(settings.placement.length, sizeof(WindowPlacement));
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
            ASSERT_EQ(connection.gameConnected, 1u);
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
    struct Case {
        const char* name;
        TimerId timer;
        bool gameFoundFirst;
        bool insideTheDialog;  // else after a close
    };
    const Case cases[] = {
        {"a poll inside the dialog", PollTimer, false, true},
        {"a poll after the close", PollTimer, false, false},
        {"a welcome after the close", WelcomeTimer, true, false},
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
        if (c.insideTheDialog) {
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
    WindowPlacement loaded = settings.placement;
    fake.destroyWindow(window);  // GetWindowPlacement now fails

    endMainWindow(window);

    EXPECT_EQ(settings.placement.rcNormalPosition.right, loaded.rcNormalPosition.right);
    EXPECT_EQ(settings.placement.showCmd, loaded.showCmd);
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
