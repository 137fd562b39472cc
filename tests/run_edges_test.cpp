// The edges of a run, told as stories on the simulated desktop: input from
// before the game was found, a held hotkey, the indicator after the welcome,
// a game that hangs or quits at the wrong moment, and messages that arrive
// inside our own calls (a key message that waits, a box) while an end is
// under way.
#include <cstring>
#include <utility>

#include "tests/beamlatch_test.h"

namespace {

class RunEdgesTest : public BeamlatchTest {
protected:
    void TearDown() override { EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u); }

    // The game's own record of its light key (L): what the player sees.
    std::uint8_t gameHoldsL() { return fake.peek(game->processId, KeyStateTableAddress + 'L', 1)[0]; }
    std::size_t keyDownsOfL(std::size_t from = 0) { return fake.count("SendMessageTimeoutA(LFS, WM_KEYDOWN, 76", from); }
    void poll() { fake.advance(PollIntervalMs); }
    // The status window open, the game found and welcomed, the lights off.
    void connect() {
        window = openStatusWindow();
        game = &fake.startGame();
        waitForWelcome();
        ASSERT_EQ(visibleIndicator(window), IndicatorLightsOff);
    }
    std::vector<std::uint8_t> fileBytes() { return fake.files[OptionsFileName].bytes; }

    Hwnd window = nullptr;
    FakePlatform::Game* game = nullptr;
};

// ---- Input from before the game.

TEST_F(RunEdgesTest, PressesFromBeforeTheGameWasFoundDoNotSwitchTheLights) {
    window = openStatusWindow();
    fake.advance(500);
    fake.pressKey(VkBack);  // typed in another program, or the press that chose the hotkey
    game = &fake.startGame();

    waitForWelcome();

    EXPECT_EQ(keyDownsOfL(), 0u);
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    // The next press is the user's and counts.
    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 1);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
}

TEST_F(RunEdgesTest, AHotkeyHeldAsTheGameIsFoundCountsOnlyOnceLetGoAndPressedAgain) {
    window = openStatusWindow();
    fake.holdKey(VkBack);
    game = &fake.startGame();
    poll();  // found
    fake.repeatKey(VkBack);
    poll();
    fake.repeatKey(VkBack);
    poll();
    EXPECT_EQ(keyDownsOfL(), 0u);

    fake.releaseKey(VkBack);
    poll();
    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(keyDownsOfL(), 1u);
    EXPECT_EQ(gameHoldsL(), 1);
}

// ---- A held hotkey.

TEST_F(RunEdgesTest, HoldingTheHotkeyIsOnePressWhateverTheKeyboardRepeats) {
    connect();
    std::size_t mark = fake.mark();
    fake.holdKey(VkBack);
    poll();
    for (int i = 0; i < 20; ++i) {  // two seconds of repeats, several between polls
        fake.repeatKey(VkBack);
        poll();
    }
    fake.releaseKey(VkBack);
    poll();

    EXPECT_EQ(keyDownsOfL(mark), 1u);
    EXPECT_EQ(fake.count("SendMessageTimeoutA(LFS, WM_KEYUP, 76", mark), 0u);
    EXPECT_EQ(gameHoldsL(), 1);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);

    // Held again to switch off: once, too.
    fake.holdKey(VkBack);
    poll();
    fake.repeatKey(VkBack);
    poll();
    fake.releaseKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
}

TEST_F(RunEdgesTest, APressWhileTheGateIsClosedStillCountsWhenItOpens) {
    connect();
    fake.pokeByte(game->processId, InputGateAddress, 1);
    poll();
    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 0);
    fake.pokeByte(game->processId, InputGateAddress, 0);
    poll();
    EXPECT_EQ(gameHoldsL(), 1);
}

// ---- The indicator after the welcome.

TEST_F(RunEdgesTest, TheWelcomeEndsOnTheIndicatorOfWhatTheGameWasLastTold) {
    window = openStatusWindow();
    game = &fake.startGame();
    poll();  // found
    fake.pressKey(VkBack);
    poll();  // in the two seconds before the welcome
    ASSERT_EQ(gameHoldsL(), 1);

    fake.advance(WelcomeDelayMs + 3 * InGameLinePauseMs);

    EXPECT_EQ(game->shownLines.size(), 3u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
    EXPECT_EQ(gameHoldsL(), 1);
    // The next press switches off, as the lit bulb says it will.
    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
}

// ---- A game that quits during the welcome.

TEST_F(RunEdgesTest, AGameThatQuitsDuringTheWelcomeCostsOneBoxAtMost) {
    window = openStatusWindow();
    game = &fake.startGame();
    auto gameProc = fake.window(game->window).onMessage;
    fake.window(game->window).onMessage = [&, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
        LResult result = gameProc(message, wParam, lParam);
        if (message == WmKeyUp && wParam == VkF3) fake.quitGame(*game);  // right after the first line
        return result;
    };

    fake.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs + PollIntervalMs);

    EXPECT_EQ(game->shownLines.size(), 1u);
    EXPECT_LE(fake.messageBoxes.size(), 1u);
    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.count("GetFileAttributesA(Beamlatch.opt)"), 1u) << "saved once";
}

TEST_F(RunEdgesTest, AFailedWriteToAGameStillThereLetsTheLinesGoOn) {
    window = openStatusWindow();
    game = &fake.startGame();
    fake.failCall = [n = 0](const std::string& call) mutable {
        return call.rfind("WriteProcessMemory(", 0) == 0 && ++n == 1;
    };

    waitForWelcome();

    EXPECT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_EQ(game->shownLines.size(), 3u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
}

// ---- A session end under a close.

// Where a close waits, and Windows sends the session end meanwhile.
enum class Waits { OnKeyUp, OnF3, OnStoppedLineBox };

struct NestedEndCase {
    const char* name;
    Waits waits;
};

class SessionEndUnderACloseTest : public RunEdgesTest, public ::testing::WithParamInterface<NestedEndCase> {};

TEST_P(SessionEndUnderACloseTest, SavesBeforeTheSessionEndReturnsAndOnlyOnce) {
    connect();
    fake.pressKey(VkBack);
    poll();
    ASSERT_EQ(gameHoldsL(), 1);
    WindowPlacement moved = fake.window(window).placement;
    moved.rcNormalPosition = Rect{300, 200, 338, 257};
    fake.window(window).placement = moved;

    std::vector<std::uint8_t> fileWhenItReturned;
    bool delivered = false;
    auto endTheSession = [&] {
        if (std::exchange(delivered, true)) return;
        mainWindowProc(window, WmEndSession, 1, 0);
        fileWhenItReturned = fileBytes();
    };
    switch (GetParam().waits) {
    case Waits::OnKeyUp:
        fake.whileSending = [&](const std::string& call) {
            if (call.find("WM_KEYUP, 76") != std::string::npos) endTheSession();
        };
        break;
    case Waits::OnF3:
        fake.whileSending = [&](const std::string& call) {
            if (call.find("WM_KEYDOWN, 114") != std::string::npos) endTheSession();
        };
        break;
    case Waits::OnStoppedLineBox:
        fake.failCall = [](const std::string& call) { return call.rfind("WriteProcessMemory(", 0) == 0; };
        fake.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
            endTheSession();
            return IdOkAnswer;
        };
        break;
    }
    std::size_t mark = fake.mark();

    closeWindow(window);

    ASSERT_TRUE(delivered);
    ASSERT_EQ(fileWhenItReturned.size(), sizeof(Settings)) << "nothing saved when WM_ENDSESSION returned";
    Settings saved{};
    std::memcpy(&saved, fileWhenItReturned.data(), sizeof saved);
    EXPECT_EQ(saved.placement.rcNormalPosition.left, 300);
    EXPECT_EQ(fake.count("GetFileAttributesA(Beamlatch.opt)", mark), 1u) << "saves";
    EXPECT_EQ(fake.count("EndDialog(MainWindow", mark), 1u);
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_TRUE(ended(window));
}

INSTANTIATE_TEST_SUITE_P(Waits, SessionEndUnderACloseTest,
                         ::testing::Values(NestedEndCase{"OnTheKeyUp", Waits::OnKeyUp},
                                           NestedEndCase{"OnF3", Waits::OnF3},
                                           NestedEndCase{"OnTheStoppedLinesBox", Waits::OnStoppedLineBox}),
                         [](const auto& info) { return std::string(info.param.name); });

// A close or a session end sent to us while a poll's key message waits on the game.
TEST_F(RunEdgesTest, AnEndInsideAPollsKeyMessageReleasesTheKeyAndLeavesNoTimerOrHandle) {
    for (std::uint32_t message : {WmClose, WmEndSession}) {
        SCOPED_TRACE(message == WmClose ? "close" : "session end");
        FakePlatform fresh;
        Hwnd w = openStatusWindowOn(fresh);
        FakePlatform::Game& g = fresh.startGame();
        fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs);
        fresh.whileSending = [&](const std::string& call) {
            if (call.find("WM_KEYDOWN, 76") == std::string::npos) return;
            fresh.whileSending = nullptr;
            mainWindowProc(w, message, message == WmEndSession ? 1 : 0, 0);
        };
        fresh.pressKey(VkBack);
        fresh.advance(PollIntervalMs);

        EXPECT_TRUE(fresh.window(w).ended);
        EXPECT_EQ(fresh.peek(g.processId, KeyStateTableAddress + 'L', 1)[0], 0);
        EXPECT_FALSE(fresh.timerRunning(w, ReminderTimer));
        EXPECT_EQ(fresh.count("EndDialog(MainWindow"), 1u);
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::Process), 0u);
        EXPECT_EQ(fresh.count("GetFileAttributesA(Beamlatch.opt)"), 1u);
        installPlatform(&fake);
    }
}

// ---- A key-up owed at the end, to a game that does not answer.

enum class EndPath { Close, SessionEnd, RefusedWelcome };
enum class Owed { LightsOn, KeyUpUnanswered };

struct OwedKeyUpCase {
    const char* name;
    EndPath path;
    Owed owed;
    bool counted;       // the system counts the game hung (else it is only slow to answer)
    bool lateDropped;   // a send that timed out is dropped (Wine) rather than handled late (Windows)
};

class OwedKeyUpTest : public RunEdgesTest, public ::testing::WithParamInterface<OwedKeyUpCase> {};

TEST_P(OwedKeyUpTest, ReachesTheGameWhenItWakesAfterBeamlatchHasEnded) {
    const OwedKeyUpCase& c = GetParam();
    fake.lateSendsDropped = c.lateDropped;
    window = openStatusWindow();
    game = &fake.startGame();
    poll();  // found
    if (c.path != EndPath::RefusedWelcome) {
        waitForWelcome();
    }
    fake.pressKey(VkBack);
    poll();
    ASSERT_EQ(gameHoldsL(), 1);

    FakePlatform::Window& gameWindow = fake.window(game->window);
    (c.counted ? gameWindow.hung : gameWindow.stalled) = true;
    if (c.owed == Owed::KeyUpUnanswered) {
        fake.pressKey(VkBack);  // switched off while the game does not answer
        poll();
        ASSERT_EQ(connection.lightsOn, 0u);
        ASSERT_TRUE(keyUpUnanswered);
    }
    ASSERT_EQ(gameHoldsL(), 1);

    switch (c.path) {
    case EndPath::Close: closeWindow(window); break;
    case EndPath::SessionEnd: mainWindowProc(window, WmEndSession, 1, 0); break;
    case EndPath::RefusedWelcome:
        fake.debuggerPresent = true;
        fake.advance(WelcomeDelayMs);
        break;
    }
    ASSERT_TRUE(ended(window));

    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0) << "the game woke with its light key held";
}

INSTANTIATE_TEST_SUITE_P(
    EndPaths, OwedKeyUpTest,
    ::testing::Values(OwedKeyUpCase{"CloseLightsOnHung", EndPath::Close, Owed::LightsOn, true, true},
                      OwedKeyUpCase{"CloseLightsOnStalledWine", EndPath::Close, Owed::LightsOn, false, true},
                      OwedKeyUpCase{"CloseLightsOnStalledWindows", EndPath::Close, Owed::LightsOn, false, false},
                      OwedKeyUpCase{"ClosePressWhileHung", EndPath::Close, Owed::KeyUpUnanswered, true, true},
                      OwedKeyUpCase{"ClosePressWhileStalledWine", EndPath::Close, Owed::KeyUpUnanswered, false,
                                    true},
                      OwedKeyUpCase{"SessionEndLightsOnHung", EndPath::SessionEnd, Owed::LightsOn, true, true},
                      OwedKeyUpCase{"SessionEndPressWhileHung", EndPath::SessionEnd, Owed::KeyUpUnanswered, true,
                                    false},
                      OwedKeyUpCase{"SessionEndPressWhileStalledWine", EndPath::SessionEnd, Owed::KeyUpUnanswered,
                                    false, true},
                      OwedKeyUpCase{"RefusedWelcomeLightsOnHung", EndPath::RefusedWelcome, Owed::LightsOn, true,
                                    true},
                      OwedKeyUpCase{"RefusedWelcomePressWhileHung", EndPath::RefusedWelcome,
                                    Owed::KeyUpUnanswered, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The switch-off's key-up waits on a game that has stopped answering, and
// the session ends meanwhile; under Wine the key-up is then dropped.
TEST_F(RunEdgesTest, ASessionEndWhileTheKeyUpWaitsStillLetsGoOfTheKey) {
    connect();
    fake.lateSendsDropped = true;
    fake.pressKey(VkBack);
    poll();
    ASSERT_EQ(gameHoldsL(), 1);
    fake.window(game->window).stalled = true;
    fake.whileSending = [&](const std::string& call) {
        if (call.find("WM_KEYUP, 76") == std::string::npos) return;
        fake.whileSending = nullptr;
        mainWindowProc(window, WmEndSession, 1, 0);
    };
    fake.pressKey(VkBack);
    poll();

    ASSERT_TRUE(ended(window));
    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0);
}

// The game is rebound while it does not answer: the key-up owed for the old
// key is not lost when the lights go on with the new one.
TEST_F(RunEdgesTest, AKeyUpOwedForAKeyTheGameNoLongerUsesStillReachesIt) {
    connect();
    fake.pressKey(VkBack);
    poll();
    fake.window(game->window).hung = true;
    fake.pressKey(VkBack);
    poll();  // off, unanswered
    fake.pokeByte(game->processId, LightKeyBindingAddress, 'H');
    fake.pressKey(VkBack);
    poll();  // on with H, unanswered, and so off again by the held check
    closeWindow(window);

    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_EQ(fake.peek(game->processId, KeyStateTableAddress + 'H', 1)[0], 0);
}

// ---- The options file.

TEST_F(RunEdgesTest, AnOptionsFileHeldByAnotherProgramAtStartIsNotOverwrittenByTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> holdAtStart, letGo;
        bool userPressesOk;
        bool kept;
    };
    const Case cases[] = {
        {"held without sharing", [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = true; },
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = false; }, false, true},
        {"no access", [](FakePlatform& f) { f.createFails.insert(OptionsFileName); },
         [](FakePlatform& f) { f.createFails.clear(); }, false, true},
        {"the read fails", [](FakePlatform& f) { f.readFails = true; }, [](FakePlatform& f) { f.readFails = false; },
         false, true},
        {"held, then the user presses OK", [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = true; },
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = false; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        Settings user{};
        user.hotkeyVirtualKey = keys::F5;
        user.hotkeyKeyData = fakeKeyDownData(keys::F5) | 0xC0000000u;
        user.placement = {sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-1, -1}, {100, 100, 138, 157}};
        user.reminderMode = static_cast<std::int8_t>(ReminderMode::Audible);
        std::vector<std::uint8_t> before = bytesOf(user);
        fresh.files[OptionsFileName].bytes = before;
        c.holdAtStart(fresh);
        Hwnd w = openStatusWindowOn(fresh);
        ASSERT_EQ(settings.hotkeyVirtualKey, VkBack) << "the defaults, silently";
        c.letGo(fresh);
        if (c.userPressesOk) {
            fresh.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) { fresh.click(dialog, IdOk); };
            mainWindowProc(w, WmLButtonDblClk, 0, 0x00050005);
        }

        mainWindowProc(w, WmClose, 0, 0);

        EXPECT_TRUE(fresh.window(w).ended);
        if (c.kept) EXPECT_EQ(fresh.files[OptionsFileName].bytes, before);
        else EXPECT_NE(fresh.files[OptionsFileName].bytes, before);
        EXPECT_EQ(fresh.files[OptionsFileName].bytes.size(), sizeof(Settings));
        installPlatform(&fake);
    }
}

}  // namespace
