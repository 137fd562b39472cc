// The light switch on the simulated desktop: what one poll does, and stories
// of a user pressing the hotkey while the game plays along, looks away
// (input gate), rebinds its key or stops answering.
#include <cstring>

#include "tests/beamlatch_test.h"

namespace {

using Calls = std::vector<std::string>;

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string KeyDownL = "SendMessageTimeoutA(LFS, WM_KEYDOWN, 76, 0, 0x2, 2000)";
const std::string KeyUpL = "SendMessageTimeoutA(LFS, WM_KEYUP, 76, 0, 0x2, 2000)";

// The calls of one tick, piece by piece, for a game whose light key is L (76).
const Calls GateRead = {readOf(InputGateAddress, 1)};
const Calls HotkeyQuery = {"GetAsyncKeyState(8)"};
const Calls SwitchOn = {readOf(LightKeyBindingAddress, 1),  "PlaySoundA(105, 0x40005)",
                        KeyDownL,                           "GetDlgItem(MainWindow, 1001)",
                        "ShowWindow(control 1001, SW_HIDE)", "GetDlgItem(MainWindow, 1000)",
                        "ShowWindow(control 1000, SW_SHOW)", "SetTimer(MainWindow, 3, 10)"};
const Calls PlaceDot = {"GetClientRect(LFS)", readOf(ViewModeAddress, 1)};
const Calls HeldRead = {readOf(KeyStateTableAddress + 'L', 1)};
const Calls SwitchOff = {"KillTimer(MainWindow, 3)",
                         "PlaySoundA(107, 0x40005)",         KeyUpL,
                         "GetDlgItem(MainWindow, 1000)",     "ShowWindow(control 1000, SW_HIDE)",
                         "GetDlgItem(MainWindow, 1001)",     "ShowWindow(control 1001, SW_SHOW)"};

// The status window open and the game found and welcomed, lights off.
class LightSwitchTest : public BeamlatchTest {
protected:
    void SetUp() override {
        window = openStatusWindow();
        game = &fake.startGame();
        waitForWelcome();
        ASSERT_EQ(visibleIndicator(window), IndicatorLightsOff);
        ASSERT_EQ(gameConnectedNow(), 1u);
    }
    void TearDown() override {
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
    }

    void press() { fake.pressKey(VkBack); }
    void poll() { fake.advance(100); }
    std::uint8_t gameKeyState(int code) {
        return fake.peek(game->processId, KeyStateTableAddress + static_cast<GameAddress>(code), 1)[0];
    }
    void setGameByte(GameAddress address, std::uint8_t value) { fake.pokeByte(game->processId, address, value); }
    Calls keysSent(std::size_t from) { return fake.callsStartingWith("SendMessageTimeoutA(LFS", from); }
    // The game's window takes key messages but its key state never follows them.
    void gameIgnoresKeys() { fake.window(game->window).onMessage = [](std::uint32_t, WParam, LParam) { return 0; }; }
    void switchOnByHotkey() {
        press();
        poll();
        ASSERT_EQ(run.lights.lightsOn, 1u);
    }

    Hwnd window = nullptr;
    FakePlatform::Game* game = nullptr;
};

// ---- The calls of one tick.

enum class Gate { Open, Closed, Unreadable };

struct TickCase {
    const char* name;
    Gate gate;
    bool lightsOnBefore;
    bool press;
    bool gameHoldsKey;  // after the key-down, or all along when the lights were on
    Calls calls;
    std::uint32_t lightsOnAfter;
    ReminderMode reminder = ReminderMode::Visual;
};

class OneTickTest : public LightSwitchTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(OneTickTest, MakesTheseCallsInThisOrder) {
    const TickCase& c = GetParam();
    run.settings.reminderMode = static_cast<std::int8_t>(c.reminder);
    if (c.lightsOnBefore) {
        run.lights.lightsOn = 1;
        GameHold hold(run.link);
        ASSERT_NE(hold.game, nullptr);
        switchLights(run.lights, run.link, true, run.settings, run.status);
        if (!c.gameHoldsKey) setGameByte(KeyStateTableAddress + 'L', 0);
    } else if (!c.gameHoldsKey) {
        gameIgnoresKeys();
    }
    if (c.gate == Gate::Closed) setGameByte(InputGateAddress, 1);
    if (c.gate == Gate::Unreadable) fake.process(game->processId).unreadable.insert(InputGateAddress);
    if (c.press) press();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);

    std::size_t mark = fake.mark();
    lightControlTick(run.lights, run.reminderDot, run.link, run.settings, run.status);

    EXPECT_EQ(fake.callsSince(mark), c.calls);
    EXPECT_EQ(run.lights.lightsOn, c.lightsOnAfter);
    EXPECT_EQ(visibleIndicator(window), c.lightsOnAfter ? IndicatorLightsOn : IndicatorLightsOff);
    EXPECT_EQ(fake.timerRunning(window, ReminderTimer), c.lightsOnAfter == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneTickTest,
    ::testing::Values(
        // A closed gate holds everything: the press waits and the released key is not
        // followed; only the hotkey is still asked about, so that the press is kept,
        // and the dot that shows still follows the game's window.
        TickCase{"GateClosed", Gate::Closed, true, true, false, PlaceDot + GateRead + HotkeyQuery, 1},
        TickCase{"GateUnreadable", Gate::Unreadable, false, true, true, GateRead + HotkeyQuery, 0},
        TickCase{"NoPressLightsOff", Gate::Open, false, false, true, GateRead + HotkeyQuery, 0},
        // While the dot shows, each tick places it first.
        TickCase{"NoPressKeyHeld", Gate::Open, true, false, true, PlaceDot + GateRead + HotkeyQuery + HeldRead, 1},
        TickCase{"NoPressKeyReleased", Gate::Open, true, false, false,
                 PlaceDot + GateRead + HotkeyQuery + HeldRead + SwitchOff, 0},
        // The tone needs no place: no extra calls.
        TickCase{"NoPressKeyHeldAudible", Gate::Open, true, false, true, GateRead + HotkeyQuery + HeldRead, 1,
                 ReminderMode::Audible},
        TickCase{"PressKeyHeld", Gate::Open, false, true, true, GateRead + HotkeyQuery + SwitchOn + PlaceDot + HeldRead,
                 1},
        TickCase{"PressKeyNotHeld", Gate::Open, false, true, false,
                 GateRead + HotkeyQuery + SwitchOn + PlaceDot + HeldRead + SwitchOff, 0},
        TickCase{"PressLightsOn", Gate::Open, true, true, true, PlaceDot + GateRead + HotkeyQuery + SwitchOff, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Stories.

TEST_F(LightSwitchTest, HotkeyLatchesTheGamesLightKeyAndReleasesIt) {
    std::size_t mark = fake.mark();
    switchOnByHotkey();
    fake.advance(1000);  // the game keeps the key held; the switch stays on

    EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
    EXPECT_EQ(gameKeyState('L'), 1);
    EXPECT_EQ(run.lights.lightsOn, 1u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);

    press();
    poll();

    EXPECT_EQ(keysSent(mark), (Calls{KeyDownL, KeyUpL}));
    EXPECT_EQ(gameKeyState('L'), 0);
    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_EQ(fake.count("PlaySoundA(105", mark), 1u);
    EXPECT_EQ(fake.count("PlaySoundA(107", mark), 1u);
}

TEST_F(LightSwitchTest, FollowsTheGameWhenItLetsTheKeyGo) {
    switchOnByHotkey();
    setGameByte(KeyStateTableAddress + 'L', 0);  // the game's own release

    std::size_t mark = fake.mark();
    poll();

    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_FALSE(fake.timerRunning(window, ReminderTimer));
    EXPECT_EQ(keysSent(mark), Calls{KeyUpL});
    EXPECT_TRUE(callsInOrder({"PlaySoundA(107", KeyUpL}, mark));
}

TEST_F(LightSwitchTest, PressWhileTheGateIsClosedWaitsForItToOpen) {
    setGameByte(InputGateAddress, 1);
    press();

    std::size_t mark = fake.mark();
    fake.advance(500);

    EXPECT_TRUE(keysSent(mark).empty());
    EXPECT_EQ(run.lights.lightsOn, 0u);

    setGameByte(InputGateAddress, 0);
    poll();

    EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
    EXPECT_EQ(run.lights.lightsOn, 1u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
}

// The key was down at the last poll with the gate open; it is let go and
// pressed again, and still held, while the gate is closed.
TEST_F(LightSwitchTest, APressHeldWhileTheGateOpensActsThoughTheKeyWasDownBeforeItClosed) {
    fake.holdKey(VkBack);
    poll();
    ASSERT_EQ(run.lights.lightsOn, 1u);
    fake.repeatKey(VkBack);
    poll();
    setGameByte(InputGateAddress, 1);
    fake.releaseKey(VkBack);
    poll();
    fake.holdKey(VkBack);
    poll();
    fake.repeatKey(VkBack);

    setGameByte(InputGateAddress, 0);
    poll();

    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(gameKeyState('L'), 0);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    // A key held from before the gate closed to after it opened is no new press.
    fake.releaseKey(VkBack);
    poll();
    fake.holdKey(VkBack);
    poll();
    ASSERT_EQ(run.lights.lightsOn, 1u);
    setGameByte(InputGateAddress, 1);
    fake.repeatKey(VkBack);
    poll();
    fake.repeatKey(VkBack);
    setGameByte(InputGateAddress, 0);
    poll();
    EXPECT_EQ(run.lights.lightsOn, 1u);
}

// Wine's GetAsyncKeyState never sets the press bit for the generic Shift, Ctrl
// and Alt keys: their presses are told by the key going down.
TEST_F(LightSwitchTest, AHotkeyWhosePressBitNeverComesSwitchesOnItsPressAndOnlyThen) {
    fake.wineKeyboard = true;
    for (WParam key : {keys::Shift, keys::Control, keys::Alt}) {
        SCOPED_TRACE("virtual key " + std::to_string(key));
        run.settings.hotkeyVirtualKey = static_cast<std::uint32_t>(key);
        int vk = static_cast<int>(key);
        std::size_t mark = fake.mark();
        fake.holdKey(vk);
        poll();
        fake.repeatKey(vk);
        poll();
        EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
        EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
        fake.releaseKey(vk);
        poll();
        fake.holdKey(vk);
        poll();
        fake.releaseKey(vk);
        poll();
        EXPECT_EQ(keysSent(mark), (Calls{KeyDownL, KeyUpL}));
        EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    }
}

// On Windows the press bit belongs to the session: another program asking
// about the same key takes it before Beamlatch's poll does.
TEST_F(LightSwitchTest, APressHeldAcrossAPollActsThoughAnotherProgramTookItsPressBit) {
    std::size_t mark = fake.mark();
    fake.holdKey(VkBack);
    fake.anotherProgramQueries(VkBack);
    poll();
    EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
    fake.releaseKey(VkBack);
    poll();
    // A tap between two polls whose bit was taken leaves nothing to tell it by.
    fake.pressKey(VkBack);
    fake.anotherProgramQueries(VkBack);
    poll();
    EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
    EXPECT_EQ(run.lights.lightsOn, 1u);
}

TEST_F(LightSwitchTest, TwoPressesBetweenPollsToggleOnce) {
    press();
    press();
    std::size_t mark = fake.mark();
    poll();
    poll();

    EXPECT_EQ(keysSent(mark), Calls{KeyDownL});
    EXPECT_EQ(run.lights.lightsOn, 1u);
}

TEST_F(LightSwitchTest, LightKeyAbove127IsSentAndLookedUpAsItIs) {
    setGameByte(LightKeyBindingAddress, 186);

    std::size_t mark = fake.mark();
    switchOnByHotkey();
    poll();

    EXPECT_EQ(keysSent(mark), Calls{"SendMessageTimeoutA(LFS, WM_KEYDOWN, 186, 0, 0x2, 2000)"});
    EXPECT_EQ(fake.count(readOf(KeyStateTableAddress + 186, 1), mark), 2u);
    EXPECT_EQ(run.lights.lightKeyCode, 186);
    EXPECT_EQ(run.lights.lightsOn, 1u);

    press();
    poll();
    EXPECT_EQ(keysSent(mark).back(), "SendMessageTimeoutA(LFS, WM_KEYUP, 186, 0, 0x2, 2000)");
}

TEST_F(LightSwitchTest, RebindWhileOnKeepsWatchingTheSentKeyAndReleasesIt) {
    switchOnByHotkey();
    setGameByte(LightKeyBindingAddress, 'K');

    std::size_t mark = fake.mark();
    poll();

    EXPECT_EQ(fake.count(readOf(KeyStateTableAddress + 'L', 1), mark), 1u);
    EXPECT_EQ(fake.count(readOf(KeyStateTableAddress + 'K', 1), mark), 0u);
    EXPECT_EQ(run.lights.lightsOn, 1u);

    press();
    poll();

    // The key that went down comes up: a key-up of K would leave L held in the game.
    EXPECT_EQ(keysSent(mark), Calls{KeyUpL});
    EXPECT_EQ(gameKeyState('L'), 0);
    EXPECT_EQ(run.lights.lightsOn, 0u);

    // The next switch-on takes the new binding.
    press();
    poll();
    EXPECT_EQ(keysSent(mark).back(), "SendMessageTimeoutA(LFS, WM_KEYDOWN, 75, 0, 0x2, 2000)");
}

TEST_F(LightSwitchTest, UnreadableBindingSendsCodeZeroAndWatchesItsEntry) {
    fake.process(game->processId).unreadable.insert(LightKeyBindingAddress);

    std::size_t mark = fake.mark();
    switchOnByHotkey();

    EXPECT_EQ(keysSent(mark), Calls{"SendMessageTimeoutA(LFS, WM_KEYDOWN, 0, 0, 0x2, 2000)"});
    EXPECT_TRUE(callsInOrder({"SendMessageTimeoutA(LFS, WM_KEYDOWN, 0", readOf(KeyStateTableAddress, 1)}, mark));
    EXPECT_EQ(run.lights.lightsOn, 1u);
    EXPECT_TRUE(fake.messageBoxes.empty());

    // Readable again by the switch-off: code 0 went down, so code 0 comes up.
    fake.process(game->processId).unreadable.clear();
    press();
    poll();
    EXPECT_EQ(keysSent(mark).back(), "SendMessageTimeoutA(LFS, WM_KEYUP, 0, 0, 0x2, 2000)");
    EXPECT_EQ(gameKeyState(0), 0);
}

TEST_F(LightSwitchTest, UnreadableKeyStateTurnsTheLightsOff) {
    switchOnByHotkey();
    fake.process(game->processId).unreadable.insert(KeyStateTableAddress + 'L');

    std::size_t mark = fake.mark();
    poll();

    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(keysSent(mark), Calls{KeyUpL});
}

struct IntervalCase {
    const char* name;
    ReminderMode mode;
    Calls onCalls;   // reminder timer calls at switch-on
    Calls offCalls;  // and at switch-off
};

class ReminderIntervalTest : public LightSwitchTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(ReminderIntervalTest, TimerFollowsTheReminderMode) {
    run.settings.reminderMode = static_cast<std::int8_t>(GetParam().mode);

    std::size_t mark = fake.mark();
    switchOnByHotkey();
    EXPECT_EQ(fake.callsStartingWith("SetTimer(MainWindow, 3", mark), GetParam().onCalls);
    EXPECT_EQ(fake.callsStartingWith("KillTimer(MainWindow, 3", mark), Calls{});

    mark = fake.mark();
    press();
    poll();
    EXPECT_EQ(fake.callsStartingWith("SetTimer(MainWindow, 3", mark), Calls{});
    EXPECT_EQ(fake.callsStartingWith("KillTimer(MainWindow, 3", mark), GetParam().offCalls);
    EXPECT_EQ(run.lights.lightsOn, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReminderIntervalTest,
    ::testing::Values(IntervalCase{"Visual", ReminderMode::Visual, {"SetTimer(MainWindow, 3, 10)"},
                                   {"KillTimer(MainWindow, 3)"}},
                      IntervalCase{"Audible", ReminderMode::Audible, {"SetTimer(MainWindow, 3, 5000)"},
                                   {"KillTimer(MainWindow, 3)"}},
                      IntervalCase{"None", ReminderMode::None, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A game that stops answering key messages.

TEST_F(LightSwitchTest, KeyDownToAHungGameFallsBackToOffAtOnce) {
    fake.window(game->window).hung = true;

    std::size_t mark = fake.mark();
    std::uint64_t before = fake.now;
    press();
    poll();

    // Told down, then up in the same tick, since the game never showed the key held.
    EXPECT_EQ(keysSent(mark), (Calls{KeyDownL, KeyUpL}));
    EXPECT_EQ(fake.now, before + 100);  // nothing waited on the game
    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_FALSE(fake.timerRunning(window, ReminderTimer));
    EXPECT_EQ(gameKeyState('L'), 0);
}

TEST_F(LightSwitchTest, UnansweredKeyUpGoesOutAgainUntilTheGameTakesIt) {
    switchOnByHotkey();
    fake.window(game->window).hung = true;  // the key-up is dropped, the game still holds the key

    std::size_t mark = fake.mark();
    press();
    poll();

    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
    EXPECT_FALSE(fake.timerRunning(window, ReminderTimer));
    EXPECT_EQ(gameKeyState('L'), 1);

    poll();  // still hung: tried again, silently
    EXPECT_EQ(keysSent(mark), (Calls{KeyUpL, KeyUpL}));
    EXPECT_EQ(fake.count("PlaySoundA", mark), 1u);

    fake.window(game->window).hung = false;
    poll();
    EXPECT_EQ(gameKeyState('L'), 0);
    fake.advance(500);
    EXPECT_EQ(keysSent(mark), (Calls{KeyUpL, KeyUpL, KeyUpL}));
    EXPECT_EQ(run.lights.lightsOn, 0u);
}

// ---- The ends with the lights on.

TEST_F(LightSwitchTest, ClosingWithTheLightsOnReleasesTheKeyBeforeAnythingElse) {
    switchOnByHotkey();

    std::size_t mark = fake.mark();
    closeWindow(window);

    EXPECT_TRUE(callsInOrder({"KillTimer(MainWindow, 3)", "FindWindowA", "PlaySoundA(107, 0x40005)", KeyUpL,
                              "ShowWindow(control 1001, SW_SHOW)", "CloseHandle(process)",
                              "GetWindowPlacement(MainWindow)", "EndDialog(MainWindow, 0)"},
                             mark));
    // The key-up is the first thing that reaches the game: before any line is written or shown.
    std::size_t keyUp = fake.indexOf(KeyUpL, mark);
    EXPECT_EQ(keysSent(mark).front(), KeyUpL);
    EXPECT_LT(keyUp, fake.indexOf("WriteProcessMemory", mark));
    EXPECT_EQ(gameKeyState('L'), 0);
    EXPECT_TRUE(ended(window));
}

TEST_F(LightSwitchTest, SessionEndingWithTheLightsOnReleasesTheKeyAndSavesWithoutTheFarewell) {
    switchOnByHotkey();
    fake.window(window).placement.rcNormalPosition = Rect{300, 200, 338, 257};

    // Asked first whether the session may end: the default handling says yes.
    std::size_t mark = fake.mark();
    EXPECT_EQ(mainWindowProc(window, WmQueryEndSession, 0, 0), 0);
    // A session end that was called off changes nothing.
    EXPECT_EQ(mainWindowProc(window, WmEndSession, 0, 0), 0);
    EXPECT_EQ(fake.mark(), mark);

    EXPECT_EQ(mainWindowProc(window, WmEndSession, 1, 0), 1);

    EXPECT_TRUE(callsInOrder({"KillTimer(MainWindow, 1)", "KillTimer(MainWindow, 2)", "KillTimer(MainWindow, 3)",
                              "FindWindowA", KeyUpL, "CloseHandle(process)", "GetWindowPlacement(MainWindow)",
                              "MoveFileExA(Beamlatch.opt.tmp, Beamlatch.opt, 0x9)", "EndDialog(MainWindow, 0)"},
                             mark));
    EXPECT_EQ(keysSent(mark), (Calls{KeyUpL}));  // no F3: the stopped line is left out
    EXPECT_EQ(fake.count("WriteProcessMemory", mark), 0u);
    EXPECT_EQ(fake.count("Sleep", mark), 0u);
    EXPECT_EQ(gameKeyState('L'), 0);
    EXPECT_EQ(run.lights.lightsOn, 0u);
    ASSERT_EQ(fake.files["Beamlatch.opt"].bytes.size(), sizeof(Settings));
    Settings saved;
    std::memcpy(&saved, fake.files["Beamlatch.opt"].bytes.data(), sizeof saved);
    EXPECT_EQ(saved.placement.rcNormalPosition.left, 300);
    EXPECT_TRUE(ended(window));
    EXPECT_FALSE(fake.timerRunning(window, ReminderTimer));
}

TEST_F(LightSwitchTest, LosingTheGameStopsTheReminderWithoutAKeyUp) {
    switchOnByHotkey();
    fake.quitGame(*game);

    std::size_t mark = fake.mark();
    poll();

    EXPECT_TRUE(keysSent(mark).empty());
    EXPECT_EQ(fake.count("PlaySoundA", mark), 0u);
    EXPECT_EQ(fake.count("KillTimer(MainWindow, 3)", mark), 1u);
    EXPECT_EQ(run.lights.lightsOn, 0u);
    EXPECT_EQ(visibleIndicator(window), IndicatorWaiting);
    EXPECT_FALSE(fake.timerRunning(window, ReminderTimer));
    EXPECT_TRUE(ended(window));
}

}  // namespace
