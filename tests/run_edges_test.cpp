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
    // Connected, and the lights switched on by the hotkey: the game holds its light key.
    void connectWithTheLightsOn() {
        connect();
        fake.pressKey(VkBack);
        poll();
        ASSERT_EQ(gameHoldsL(), 1);
    }
    // Connected, the lights switched on, then off while the game is hung: the
    // key-up went unanswered and the game still holds the key.
    void switchOffUnanswered() {
        connectWithTheLightsOn();
        fake.window(game->window).hung = true;
        fake.pressKey(VkBack);
        poll();
        ASSERT_TRUE(run.lights.keyUpUnanswered);
        ASSERT_EQ(gameHoldsL(), 1);
    }
    // `inside` runs once, within the first send of the light key's key-up.
    void insideTheFirstKeyUpOfL(std::function<void()> inside) {
        fake.whileSending = [this, inside](const std::string& call) {
            if (call.find("WM_KEYUP, 76") == std::string::npos) return;
            fake.whileSending = nullptr;
            inside();
        };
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

// ---- A game busy as the welcome comes.

// How the game fails to answer a key message in time.
enum class Unanswering {
    Hung,     // counted hung by the system: the send gives up at once
    Stalled,  // not yet counted hung: the send waits out its time, and the message is cancelled
    Slow,     // its procedure takes the message and finishes it after the send gave up
};

const std::vector<std::string> WelcomeLines = {StartedLine, SupportedLine, "^3Toggle lights using: ^2Backspace"};

// The game does not answer for 15 s from the moment it is found, as a game
// loading a track may: no line is tried on it meanwhile; once it answers, the
// three lines come two seconds later, and the hotkey works all along.
TEST_F(RunEdgesTest, TheWelcomeWaitsForAGameBusyAsItIsFound) {
    window = openStatusWindow();
    game = &fake.startGame();
    std::vector<std::uint64_t> shownAt;
    auto gameProc = fake.window(game->window).onMessage;
    fake.window(game->window).onMessage = [&, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
        if (message == WmKeyUp && wParam == VkF3) shownAt.push_back(fake.now);
        return gameProc(message, wParam, lParam);
    };
    poll();  // found
    // Busy: for 5 s the system waits on it, then counts it hung.
    fake.window(game->window).stalled = true;
    fake.advance(5000);
    fake.window(game->window).hung = true;
    std::size_t hung = fake.mark();
    fake.advance(10000);

    EXPECT_TRUE(game->shownLines.empty());
    EXPECT_EQ(fake.count("WriteProcessMemory", hung), 0u) << "the slot is left alone while the game does not answer";
    EXPECT_EQ(visibleIndicator(window), IndicatorFound);

    fake.wake(game->window);
    std::uint64_t answeredAt = fake.now;
    poll();
    fake.pressKey(VkBack);  // in the two seconds before the welcome
    poll();
    EXPECT_EQ(gameHoldsL(), 1);
    fake.advance(WelcomeDelayMs + 3 * InGameLinePauseMs);

    EXPECT_EQ(game->shownLines, WelcomeLines);
    ASSERT_FALSE(shownAt.empty());
    EXPECT_GE(shownAt[0] - answeredAt, WelcomeDelayMs) << "two seconds from when the game answers";
    EXPECT_LE(shownAt[0] - answeredAt, WelcomeDelayMs + PollIntervalMs);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
    EXPECT_EQ(gameHoldsL(), 1);
    std::size_t mark = fake.mark();
    poll();
    EXPECT_EQ(fake.count("SendMessageTimeoutA", mark), 0u) << "once the welcome is shown, a poll asks the game nothing";
}

// The game stops answering in the middle of the welcome: the line it did not
// take waits, with those after it, until it answers again. The player sees
// each line once.
TEST_F(RunEdgesTest, AWelcomeTheGameInterruptsGoesOnFromTheLineItMissed) {
    const std::pair<const char*, Unanswering> manners[] = {
        {"hung", Unanswering::Hung}, {"stalled", Unanswering::Stalled}, {"slow to answer", Unanswering::Slow}};
    for (const auto& [manner, how] : manners) {
        for (std::size_t missed = 0; missed < WelcomeLines.size(); ++missed) {
            SCOPED_TRACE(std::string("the game ") + manner + " at line " + std::to_string(missed + 1));
            FakePlatform fresh;
            Hwnd w = openStatusWindowOn(fresh);
            FakePlatform::Game& g = fresh.startGame();
            auto stopAnswering = [&fresh, &g, how = how] {
                FakePlatform::Window& gameWindow = fresh.window(g.window);
                switch (how) {
                case Unanswering::Hung: gameWindow.hung = true; break;
                case Unanswering::Stalled: gameWindow.stalled = true; break;
                case Unanswering::Slow: gameWindow.slowToAnswer = true; break;
                }
            };
            auto gameProc = fresh.window(g.window).onMessage;
            fresh.window(g.window).onMessage = [&, gameProc, f3Ups = std::size_t{0}](
                                                   std::uint32_t message, WParam wParam, LParam lParam) mutable {
                LResult result = gameProc(message, wParam, lParam);
                if (message == WmKeyUp && wParam == VkF3 && ++f3Ups == missed) stopAnswering();
                return result;
            };
            fresh.advance(PollIntervalMs);  // found
            if (missed == 0) stopAnswering();

            fresh.advance(WelcomeDelayMs + 3 * InGameLinePauseMs + 1000);
            EXPECT_EQ(g.shownLines, std::vector<std::string>(WelcomeLines.begin(), WelcomeLines.begin() + missed));
            EXPECT_TRUE(fresh.isVisible(w, IndicatorFound));
            EXPECT_FALSE(fresh.isVisible(w, IndicatorLightsOff));

            fresh.wake(g.window);
            fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs);
            EXPECT_EQ(g.shownLines, WelcomeLines);
            EXPECT_FALSE(fresh.isVisible(w, IndicatorFound));
            EXPECT_TRUE(fresh.isVisible(w, IndicatorLightsOff));
            EXPECT_FALSE(fresh.window(w).ended);
            installPlatform(&fake);
        }
    }
}

// ---- A game that quits during the welcome.

// The write that finds the game gone shows its error, and no line after it tries again.
TEST_F(RunEdgesTest, AGameThatQuitsDuringTheWelcomeCostsOneBox) {
    enum class QuitsAt { FirstLinesF3, SecondLinesTextWrite };
    for (QuitsAt at : {QuitsAt::FirstLinesF3, QuitsAt::SecondLinesTextWrite}) {
        SCOPED_TRACE(at == QuitsAt::FirstLinesF3 ? "right after the first line's F3" : "as the second line is written");
        FakePlatform fresh;
        Hwnd w = openStatusWindowOn(fresh);
        FakePlatform::Game& g = fresh.startGame();
        if (at == QuitsAt::FirstLinesF3) {
            auto gameProc = fresh.window(g.window).onMessage;
            fresh.window(g.window).onMessage = [&, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
                LResult result = gameProc(message, wParam, lParam);
                if (message == WmKeyUp && wParam == VkF3) fresh.quitGame(g);
                return result;
            };
        } else {
            // The slot's writes: the first line's text and its restore, then the second line's text.
            fresh.failCall = [&, writes = 0](const std::string& call) mutable {
                if (call == writeOf(MessageSlotAddress, MessageSlotSize) && ++writes == 3) fresh.quitGame(g);
                return false;
            };
        }

        fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs + PollIntervalMs);

        EXPECT_EQ(g.shownLines.size(), 1u);
        EXPECT_EQ(fresh.messageBoxes,
                  (FakePlatform::MessageBoxes{{nullptr, "Access is denied.\r\n", "Error", MbIconInformation}}));
        EXPECT_TRUE(fresh.window(w).ended);
        EXPECT_EQ(fresh.count("GetFileAttributesA(Beamlatch.opt)"), 1u) << "saved once";
        installPlatform(&fake);
    }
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
    connectWithTheLightsOn();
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

// A close or a session end sent to us while a poll waits on the game: on its
// key message, or on its check that the game answers while the welcome waits
// for it. The end lets the key go and saves; the poll beneath it then sends,
// starts and shows nothing more.
TEST_F(RunEdgesTest, AnEndInsideAPollsWaitOnTheGameLeavesNothingForThePoll) {
    struct Case {
        const char* name;
        const char* waitsOn;  // the call inside which the end comes
        bool welcomeWaits;
    };
    const Case cases[] = {{"its key message", "WM_KEYDOWN, 76", false},
                          {"its check that the game answers", "WM_NULL", true}};
    for (const Case& c : cases) {
        for (std::uint32_t message : {WmClose, WmEndSession}) {
            SCOPED_TRACE(std::string(message == WmClose ? "a close" : "a session end") + " inside " + c.name);
            FakePlatform fresh;
            Hwnd w = openStatusWindowOn(fresh);
            FakePlatform::Game& g = fresh.startGame();
            if (c.welcomeWaits) {
                fresh.advance(PollIntervalMs);  // found
                fresh.window(g.window).hung = true;
                fresh.advance(WelcomeDelayMs + PollIntervalMs);  // the welcome waits, and a poll asked
                ASSERT_GE(fresh.count("SendMessageTimeoutA(LFS, WM_NULL"), 1u);
                fresh.wake(g.window);
            } else {
                fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs);
                fresh.pressKey(VkBack);
            }
            std::size_t endedAt = std::string::npos;
            fresh.whileSending = [&](const std::string& call) {
                if (call.find(c.waitsOn) == std::string::npos) return;
                fresh.whileSending = nullptr;
                mainWindowProc(w, message, message == WmEndSession ? 1 : 0, 0);
                endedAt = fresh.mark();
            };

            fresh.advance(PollIntervalMs);

            ASSERT_NE(endedAt, std::string::npos);
            EXPECT_TRUE(fresh.window(w).ended);
            EXPECT_EQ(fresh.callsSince(endedAt), std::vector<std::string>{"CloseHandle(process)"})
                << "the poll's own handle released, and nothing more";
            EXPECT_EQ(fresh.peek(g.processId, KeyStateTableAddress + 'L', 1)[0], 0);
            for (TimerId id : {PollTimer, WelcomeTimer, ReminderTimer}) EXPECT_FALSE(fresh.timerRunning(w, id)) << id;
            EXPECT_EQ(fresh.count("EndDialog(MainWindow"), 1u);
            EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::Process), 0u);
            EXPECT_EQ(fresh.count("GetFileAttributesA(Beamlatch.opt)"), 1u);
            installPlatform(&fake);
        }
    }
}

// ---- A key-up owed at the end, to a game that does not answer.

enum class EndPath { Close, SessionEnd, RefusedWelcome };
enum class Owed { LightsOn, KeyUpUnanswered };
struct OwedKeyUpCase {
    const char* name;
    EndPath path;
    Owed owed;
    Unanswering game;
};

class OwedKeyUpTest : public RunEdgesTest, public ::testing::WithParamInterface<OwedKeyUpCase> {};

TEST_P(OwedKeyUpTest, ReachesTheGameWhenItWakesAfterBeamlatchHasEnded) {
    const OwedKeyUpCase& c = GetParam();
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
    switch (c.game) {
    case Unanswering::Hung: gameWindow.hung = true; break;
    case Unanswering::Stalled: gameWindow.stalled = true; break;
    case Unanswering::Slow: gameWindow.slowToAnswer = true; break;
    }
    if (c.owed == Owed::KeyUpUnanswered) {
        fake.pressKey(VkBack);  // switched off while the game does not answer
        poll();
        ASSERT_EQ(run.lights.lightsOn, 0u);
        ASSERT_TRUE(run.lights.keyUpUnanswered);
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
    ::testing::Values(OwedKeyUpCase{"CloseLightsOnHung", EndPath::Close, Owed::LightsOn, Unanswering::Hung},
                      OwedKeyUpCase{"CloseLightsOnStalled", EndPath::Close, Owed::LightsOn, Unanswering::Stalled},
                      OwedKeyUpCase{"CloseLightsOnSlow", EndPath::Close, Owed::LightsOn, Unanswering::Slow},
                      OwedKeyUpCase{"ClosePressWhileHung", EndPath::Close, Owed::KeyUpUnanswered, Unanswering::Hung},
                      OwedKeyUpCase{"ClosePressWhileStalled", EndPath::Close, Owed::KeyUpUnanswered,
                                    Unanswering::Stalled},
                      OwedKeyUpCase{"ClosePressWhileSlow", EndPath::Close, Owed::KeyUpUnanswered, Unanswering::Slow},
                      OwedKeyUpCase{"SessionEndLightsOnHung", EndPath::SessionEnd, Owed::LightsOn, Unanswering::Hung},
                      OwedKeyUpCase{"SessionEndPressWhileHung", EndPath::SessionEnd, Owed::KeyUpUnanswered,
                                    Unanswering::Hung},
                      OwedKeyUpCase{"SessionEndPressWhileStalled", EndPath::SessionEnd, Owed::KeyUpUnanswered,
                                    Unanswering::Stalled},
                      OwedKeyUpCase{"SessionEndPressWhileSlow", EndPath::SessionEnd, Owed::KeyUpUnanswered,
                                    Unanswering::Slow},
                      OwedKeyUpCase{"RefusedWelcomeLightsOnHung", EndPath::RefusedWelcome, Owed::LightsOn,
                                    Unanswering::Hung},
                      OwedKeyUpCase{"RefusedWelcomePressWhileHung", EndPath::RefusedWelcome,
                                    Owed::KeyUpUnanswered, Unanswering::Hung}),
    [](const auto& info) { return std::string(info.param.name); });

// The switch-off's key-up waits on a game that has stopped answering, and
// the session ends meanwhile; the system then cancels the key-up.
TEST_F(RunEdgesTest, ASessionEndWhileTheKeyUpWaitsStillLetsGoOfTheKey) {
    connectWithTheLightsOn();
    fake.window(game->window).stalled = true;
    insideTheFirstKeyUpOfL([&] { mainWindowProc(window, WmEndSession, 1, 0); });
    fake.pressKey(VkBack);
    poll();

    ASSERT_TRUE(ended(window));
    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0);
}

// The game is rebound while it does not answer: the key-up owed for the old
// key is not lost when the lights go on with the new one.
TEST_F(RunEdgesTest, AKeyUpOwedForAKeyTheGameNoLongerUsesStillReachesIt) {
    switchOffUnanswered();
    fake.pokeByte(game->processId, LightKeyBindingAddress, 'H');
    fake.pressKey(VkBack);
    poll();  // on with H, unanswered, and so off again by the held check
    closeWindow(window);

    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0);
    EXPECT_EQ(fake.peek(game->processId, KeyStateTableAddress + 'H', 1)[0], 0);
}

// A session end comes while a close waits on the game for the key-up:
// Windows may end the process as soon as the session end returns.
TEST_F(RunEdgesTest, ASessionEndUnderACloseThatWaitsOnTheKeyUpPostsItBeforeReturning) {
    connectWithTheLightsOn();
    fake.window(game->window).stalled = true;
    const std::string posted = "PostMessageA(LFS, WM_KEYUP, 76, 0)";
    std::size_t postedWhenItReturned = 0;
    bool delivered = false;
    insideTheFirstKeyUpOfL([&] {
        delivered = true;
        mainWindowProc(window, WmEndSession, 1, 0);
        postedWhenItReturned = fake.count(posted);
    });

    closeWindow(window);

    ASSERT_TRUE(delivered);
    EXPECT_EQ(postedWhenItReturned, 1u);
    EXPECT_EQ(fake.count(posted), 1u) << "posted once, not again by the close";
    EXPECT_TRUE(ended(window));
    fake.wake(game->window);
    EXPECT_EQ(gameHoldsL(), 0);
}

// ---- A game missed by an end's own attach.

// What ends the run, each with its own attach first.
enum class EndBy { Poll, Close, SessionEnd, RefusedWelcome };

// The game still runs, but the attach that an end makes does not find it: its
// window's title changed for a moment, its process not opened once, its
// version not read once. Whatever the end, the key-up owed reaches the game,
// posted to its window last seen: nothing that waits goes to a game not
// attached, and no line.
TEST_F(RunEdgesTest, AnEndWhoseAttachMissesARunningGameStillLetsGoOfTheLightKey) {
    struct Miss {
        const char* name;
        std::function<void(FakePlatform&, FakePlatform::Game&)> miss;
    };
    const Miss misses[] = {
        {"its title changed for a moment",
         [](FakePlatform& f, FakePlatform::Game& g) { f.window(g.window).title = "Live for Speed - loading"; }},
        {"its process not opened once",
         [](FakePlatform& f, FakePlatform::Game&) {
             f.failCall = [n = 0](const std::string& call) mutable { return call.rfind("OpenProcess", 0) == 0 && ++n == 1; };
         }},
        {"its version not read once",
         [](FakePlatform& f, FakePlatform::Game&) {
             f.failCall = [n = 0](const std::string& call) mutable {
                 return call == readOf(VersionTextAddress, VersionTextSize) && ++n == 1;
             };
         }},
    };
    struct End {
        const char* name;
        EndBy by;
    };
    const End ends[] = {{"a poll", EndBy::Poll},
                        {"a close", EndBy::Close},
                        {"a session end", EndBy::SessionEnd},
                        {"a refused welcome, once its box is dismissed", EndBy::RefusedWelcome}};
    for (const End& end : ends) {
        for (const Miss& m : misses) {
            SCOPED_TRACE(std::string(end.name) + ", the game missed: " + m.name);
            FakePlatform fresh;
            Hwnd w = openStatusWindowOn(fresh);
            FakePlatform::Game& g = fresh.startGame();
            if (end.by == EndBy::RefusedWelcome) {
                fresh.advance(PollIntervalMs);  // found, and the lights switched on before the welcome
            } else {
                fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs);
            }
            fresh.pressKey(VkBack);
            fresh.advance(PollIntervalMs);
            ASSERT_EQ(fresh.peek(g.processId, KeyStateTableAddress + 'L', 1)[0], 1);
            std::size_t mark = fresh.mark();

            switch (end.by) {
            case EndBy::Poll:
                m.miss(fresh, g);
                fresh.advance(PollIntervalMs);
                break;
            case EndBy::Close:
                m.miss(fresh, g);
                mainWindowProc(w, WmClose, 0, 0);
                break;
            case EndBy::SessionEnd:
                m.miss(fresh, g);
                mainWindowProc(w, WmEndSession, 1, 0);
                break;
            case EndBy::RefusedWelcome:
                fresh.debuggerPresent = true;
                fresh.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
                    m.miss(fresh, g);
                    return IdOkAnswer;
                };
                fresh.advance(WelcomeDelayMs);
                break;
            }
            fresh.gamesTakeTheirQueues();  // our handler has returned: the game runs

            EXPECT_TRUE(fresh.window(w).ended);
            EXPECT_EQ(fresh.callsStartingWith("PostMessageA", mark),
                      std::vector<std::string>{"PostMessageA(LFS, WM_KEYUP, 76, 0)"});
            EXPECT_EQ(fresh.peek(g.processId, KeyStateTableAddress + 'L', 1)[0], 0);
            EXPECT_EQ(fresh.count("SendMessageTimeoutA", mark), 0u) << "nothing that waits, and no line";
            EXPECT_EQ(fresh.count("GetFileAttributesA(Beamlatch.opt)", mark), end.by == EndBy::RefusedWelcome ? 0u : 1u)
                << "saved, but for a refused welcome";
            EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::Process), 0u);
            installPlatform(&fake);
        }
    }
    // With the lights off nothing is owed, and nothing at all goes to the game.
    resetProcessRecords();
    connect();
    fake.window(game->window).title = "Live for Speed - loading";
    std::size_t mark = fake.mark();
    poll();
    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.count("PostMessageA", mark), 0u);
}

// Window handles are recycled: by the end, the game's window last seen may
// be another program's. The key-up owed to the game does not go there.
TEST_F(RunEdgesTest, NoKeyUpGoesToAWindowThatHasTakenTheGameWindowsHandle) {
    for (EndBy by : {EndBy::Poll, EndBy::Close}) {
        SCOPED_TRACE(by == EndBy::Poll ? "a poll" : "a close");
        FakePlatform fresh;
        Hwnd w = openStatusWindowOn(fresh);
        FakePlatform::Game& g = fresh.startGame();
        fresh.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs);
        fresh.pressKey(VkBack);
        fresh.advance(PollIntervalMs);
        ASSERT_TRUE(run.lights.lightsOn);
        fresh.quitGame(g);
        Hwnd other = fresh.addWindowInPlaceOf(g.window, "Notepad", "Untitled - Notepad", 5000, "Notepad");
        ASSERT_EQ(other, g.window);
        std::size_t mark = fresh.mark();

        if (by == EndBy::Poll) fresh.advance(PollIntervalMs);
        else mainWindowProc(w, WmClose, 0, 0);

        EXPECT_TRUE(fresh.window(w).ended);
        EXPECT_EQ(fresh.count("PostMessageA", mark), 0u);
        EXPECT_TRUE(fresh.window(other).queue.empty());
        installPlatform(&fake);
    }
}

// A key-up owed from a moment the game did not answer goes out again at the
// close, as a send, when the game answers again: posted, it would wait in the
// game's queue behind the stopped line's keys, which a busy game takes first,
// and the headlights would stay on through the line.
TEST_F(RunEdgesTest, AnOwedKeyUpReachesTheGameBeforeTheStoppedLine) {
    switchOffUnanswered();
    fake.window(game->window).hung = false;  // answers again, its queue empty
    std::vector<std::uint8_t> heldAtEachF3;
    auto gameProc = fake.window(game->window).onMessage;
    fake.window(game->window).onMessage = [&, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
        if (message == WmKeyDown && wParam == VkF3) heldAtEachF3.push_back(gameHoldsL());
        return gameProc(message, wParam, lParam);
    };

    closeWindow(window);

    EXPECT_EQ(heldAtEachF3, std::vector<std::uint8_t>{0}) << "the stopped line, with the headlights off";
    EXPECT_EQ(gameHoldsL(), 0);
}

// A close comes while a poll sends an unanswered key-up again, with a press of
// the hotkey waiting: the close ends the run, and the poll beneath it then
// sends the game nothing more.
TEST_F(RunEdgesTest, ACloseInsideAResentKeyUpLeavesNothingMoreForThePollToSend) {
    switchOffUnanswered();
    fake.window(game->window).hung = false;
    fake.window(game->window).stalled = true;  // the next key-up waits out its time
    fake.pressKey(VkBack);
    std::size_t endedAt = std::string::npos;
    insideTheFirstKeyUpOfL([&] {
        fake.window(game->window).stalled = false;
        closeWindow(window);
        endedAt = fake.mark();
    });

    poll();

    ASSERT_NE(endedAt, std::string::npos);
    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.count("SendMessageTimeoutA", endedAt), 0u) << fake.callsSince(endedAt).size() << " calls after the end";
    EXPECT_EQ(fake.count("GetAsyncKeyState", endedAt), 0u);
    EXPECT_EQ(gameHoldsL(), 0);
}

// ---- A second copy of the game.

TEST_F(RunEdgesTest, ASecondCopyOfTheGameIsNeitherReadNorWrittenNorSentAnything) {
    connectWithTheLightsOn();
    std::size_t onePoll = fake.mark();
    poll();
    EXPECT_EQ(fake.count("FindWindowExA", onePoll), 0u) << "one game: one search, as ever";

    FakePlatform::Game& second = fake.startGame();  // in front of the first
    fake.window(second.window).label = "second LFS";
    const std::string toSecond = "(second LFS";
    std::size_t mark = fake.mark();
    fake.advance(1000);

    EXPECT_EQ(gameHoldsL(), 1) << "the first game keeps its lights";
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);

    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 0) << "the next press lets go in the first game";
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);

    // The first game quits: Beamlatch ends, though the second still runs.
    fake.quitGame(*game);
    poll();
    EXPECT_TRUE(ended(window));
    EXPECT_EQ(fake.count("OpenProcess(0x38, FALSE, " + std::to_string(second.processId), mark), 0u);
    // The second copy is looked past, not at, from its start to the end.
    for (const std::string& call : fake.callsSince(mark))
        if (call.find(toSecond) != std::string::npos)
            EXPECT_TRUE(call.rfind("GetWindowThreadProcessId", 0) == 0 || call.rfind("FindWindowExA", 0) == 0) << call;
    EXPECT_EQ(fake.peek(second.processId, KeyStateTableAddress + 'L', 1)[0], 0);
    EXPECT_TRUE(second.shownLines.empty());
}

TEST_F(RunEdgesTest, WhileWaitingTheGameInFrontIsTheOneFound) {
    window = openStatusWindow();
    FakePlatform::Game& behind = fake.startGame();
    game = &fake.startGame();
    fake.window(behind.window).label = "LFS behind";

    waitForWelcome();

    EXPECT_EQ(game->shownLines.size(), 3u);
    EXPECT_TRUE(behind.shownLines.empty());
    fake.bringToFront(behind.window);
    fake.pressKey(VkBack);
    poll();
    EXPECT_EQ(gameHoldsL(), 1);
    EXPECT_EQ(fake.peek(behind.processId, KeyStateTableAddress + 'L', 1)[0], 0);
}

// ---- The options file.

TEST_F(RunEdgesTest, AnOptionsFileHeldByAnotherProgramAtStartIsNotOverwrittenByTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> holdAtStart, letGo;
        int dialogLeftWith;  // IdOk, IdCancel, or 0: no dialog
        bool kept;
    };
    const Case cases[] = {
        {"held without sharing", [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = true; },
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = false; }, 0, true},
        {"no access", [](FakePlatform& f) { f.createFails.insert(OptionsFileName); },
         [](FakePlatform& f) { f.createFails.clear(); }, 0, true},
        {"the read fails", [](FakePlatform& f) { f.readFails = true; }, [](FakePlatform& f) { f.readFails = false; },
         0, true},
        {"held, then the user presses OK", [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = true; },
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = false; }, IdOk, false},
        // Cancel confirms nothing: the file the user never saw is kept.
        {"held, then the user cancels the dialog",
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = true; },
         [](FakePlatform& f) { f.files[OptionsFileName].lockedByOther = false; }, IdCancel, true},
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
        ASSERT_EQ(run.settings.hotkeyVirtualKey, VkBack) << "the defaults, silently";
        c.letGo(fresh);
        if (c.dialogLeftWith != 0) {
            fresh.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) { fresh.click(dialog, c.dialogLeftWith); };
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
