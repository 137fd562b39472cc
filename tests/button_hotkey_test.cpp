// A game controller's button as the hotkey: stories of a player pressing a
// wheel's button, briefly or held, while the game plays along, looks away
// (input gate) or holds our thread, and of the wheel unplugged and plugged in
// again. Controllers have no "pressed since" bit: what the light switch sees
// of a press is what its looks between polls saw.
#include <cstring>
#include <functional>

#include "tests/beamlatch_test.h"
#include "tests/default_options.h"

namespace {

using Calls = std::vector<std::string>;
using System = FakePlatform::JoystickSystem;

constexpr std::uint32_t Wheel = 1;  // joystick 2
constexpr std::uint32_t Button = 12;
constexpr std::uint64_t TapMs = 40;  // the shortest press that must switch

const std::string KeyDownL = "SendMessageTimeoutA(LFS, WM_KEYDOWN, 76, 0, 0x2, 2000)";
const std::string KeyUpL = "SendMessageTimeoutA(LFS, WM_KEYUP, 76, 0, 0x2, 2000)";

// The options file with joystick 2 button 12 as the hotkey, else the defaults.
std::vector<std::uint8_t> buttonOptionsFile() {
    Settings record;
    std::memcpy(&record, DefaultOptionsBytes, sizeof record);
    chooseButtonHotkey(record, Wheel, Button);
    return bytesOf(record);
}

class ButtonHotkeyTest : public BeamlatchTest {
protected:
    // Beamlatch started with the button as its hotkey and a 12-button wheel
    // plugged in, then the game; not yet past the welcome.
    void startWithTheGame() {
        fake.files[OptionsFileName].bytes = buttonOptionsFile();
        fake.plugController(Wheel, 12);
        window = openStatusWindow();
        game = &fake.startGame();
    }
    // That, and past the welcome, lights off.
    void connect() {
        startWithTheGame();
        waitForWelcome();
        ASSERT_EQ(visibleIndicator(window), IndicatorLightsOff);
    }
    void tap() { fake.pressControllerButton(Wheel, Button, 0, TapMs); }
    Calls lightKeys(std::size_t from) {
        Calls keys;
        for (const std::string& call : fake.callsStartingWith("SendMessageTimeoutA(LFS, WM_KEY", from))
            if (call == KeyDownL || call == KeyUpL) keys.push_back(call);
        return keys;
    }
    std::uint64_t dueOf(TimerId id) {
        for (const FakePlatform::Timer& timer : fake.timers)
            if (timer.window == reinterpret_cast<std::uintptr_t>(window) && timer.id == id) return timer.due;
        ADD_FAILURE() << "timer " << id << " does not run";
        return fake.now;
    }
    void advanceTo(std::uint64_t time) { fake.advance(time - fake.now); }

    Hwnd window = nullptr;
    FakePlatform::Game* game = nullptr;
};

// ---- A press, whenever it comes.

// How the looks come: on WINMM's timer thread, every 10 ms to the
// millisecond whatever the window timers' clock; or, where no multimedia
// timer is to be had, from the status window's ButtonTimer, on that clock.
struct ClockCase {
    const char* name;
    std::uint64_t timerTickMs;
    bool multimediaTimer;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class TapPhaseTest : public ButtonHotkeyTest, public ::testing::WithParamInterface<ClockCase> {};

// A 40 ms press begun at each millisecond of the poll's 100 switches the
// lights, once: on Wine's clock and on Windows', where a window timer's looks
// come a clock tick (15.6 ms) apart rather than 10 ms.
TEST_P(TapPhaseTest, APressOf40MsSwitchesOnceWhateverItsPhaseAgainstThePoll) {
    fake.timerTickMs = GetParam().timerTickMs;
    if (!GetParam().multimediaTimer) fake.missingFunctions.insert("timeSetEvent");
    connect();
    ASSERT_EQ(fake.multimediaTimers.size(), GetParam().multimediaTimer ? 1u : 0u);
    ASSERT_EQ(fake.timerRunning(window, ButtonTimer), !GetParam().multimediaTimer);
    std::vector<std::string> wrong;
    bool on = false;
    for (std::uint64_t phase = 0; phase < PollIntervalMs; ++phase) {
        advanceTo(dueOf(PollTimer) + phase);
        std::size_t mark = fake.mark();
        tap();
        fake.advance(3 * PollIntervalMs);
        on = !on;
        Calls keys = lightKeys(mark);
        if (keys != Calls{on ? KeyDownL : KeyUpL}) wrong.push_back("at " + std::to_string(phase) + " ms: " +
                                                                    std::to_string(keys.size()) + " key messages");
        on = run.lights.lightsOn;
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Clocks, TapPhaseTest,
                         ::testing::Values(ClockCase{"Wine", 1, true}, ClockCase{"Windows", 16, true},
                                           ClockCase{"WineWithoutMultimediaTimer", 1, false},
                                           ClockCase{"WindowsWithoutMultimediaTimer", 16, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A button held down is one press, however long: it switches once.
TEST_F(ButtonHotkeyTest, AHeldButtonSwitchesOnce) {
    connect();
    std::size_t mark = fake.mark();
    fake.holdControllerButton(Wheel, Button);
    fake.advance(3000);
    EXPECT_EQ(lightKeys(mark), Calls{KeyDownL});
    fake.releaseControllerButton(Wheel, Button);
    fake.advance(500);
    EXPECT_EQ(lightKeys(mark), Calls{KeyDownL});
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);

    tap();
    fake.advance(300);
    EXPECT_EQ(lightKeys(mark), (Calls{KeyDownL, KeyUpL}));
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
}

TEST_F(ButtonHotkeyTest, APressWhileTheGateIsClosedActsWhenItOpens) {
    connect();
    fake.pokeByte(game->processId, InputGateAddress, 1);
    std::size_t mark = fake.mark();
    tap();
    fake.advance(1000);
    EXPECT_EQ(lightKeys(mark), Calls{});

    fake.pokeByte(game->processId, InputGateAddress, 0);
    fake.advance(PollIntervalMs);
    EXPECT_EQ(lightKeys(mark), Calls{KeyDownL});
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOn);
}

// The first look is taken as the game is found: a press in the moments after
// (before the welcome, or any time the controller answered from the start)
// switches at once, not only once a slower look for a silent controller comes.
TEST_F(ButtonHotkeyTest, APressRightAfterTheGameIsFoundSwitches) {
    startWithTheGame();
    fake.advance(PollIntervalMs);
    ASSERT_EQ(visibleIndicator(window), IndicatorFound);
    tap();
    fake.advance(2 * PollIntervalMs);
    EXPECT_EQ(lightKeys(0), Calls{KeyDownL});
}

// Every controller id and every button, the first and last of each: the
// button's bit is its number less one.
TEST_F(ButtonHotkeyTest, TheFirstAndLastControllersAndButtonsSwitch) {
    const std::pair<std::uint32_t, std::uint32_t> buttons[] = {{0, 1}, {ControllerIdCount - 1, ControllerButtonCount}};
    for (const auto& [id, button] : buttons) {
        SCOPED_TRACE("id " + std::to_string(id) + " button " + std::to_string(button));
        FakePlatform desktop;
        Settings record;
        std::memcpy(&record, DefaultOptionsBytes, sizeof record);
        chooseButtonHotkey(record, id, button);
        desktop.files[OptionsFileName].bytes = bytesOf(record);
        desktop.plugController(id, ControllerButtonCount);
        openStatusWindowOn(desktop);
        desktop.startGame();
        desktop.advance(PollIntervalMs);
        desktop.pressControllerButton(id, button, 0, TapMs);
        desktop.advance(2 * PollIntervalMs);
        EXPECT_EQ(desktop.count(KeyDownL), 1u);
    }
    installPlatform(&fake);
}

// The button down as the game is found (or as the wheel answers again) was
// pressed before: it is no press, until it is let go and pressed again.
TEST_F(ButtonHotkeyTest, AButtonDownAsTheGameIsFoundIsNoPress) {
    fake.files[OptionsFileName].bytes = buttonOptionsFile();
    fake.plugController(Wheel, 12);
    fake.holdControllerButton(Wheel, Button);
    window = openStatusWindow();
    game = &fake.startGame();
    waitForWelcome();
    fake.advance(1000);
    EXPECT_EQ(lightKeys(0), Calls{});

    fake.releaseControllerButton(Wheel, Button);
    fake.advance(100);
    tap();
    fake.advance(300);
    EXPECT_EQ(lightKeys(0), Calls{KeyDownL});
}

// The welcome's lines hold our thread for 1.5 s (a pause of 500 ms after
// each). The looks go on meanwhile on WINMM's thread: a press that begins and
// ends in there switches at the first poll after the hold. Without a
// multimedia timer the window's timer looks, and no look is taken
// meanwhile: such a press is never seen, and only one still down when the
// lines end is seen, once.
TEST_F(ButtonHotkeyTest, APressWhileTheWelcomeHoldsTheThreadSwitchesOnceTheHoldEnds) {
    struct Case {
        const char* name;
        bool multimediaTimer;
        std::uint64_t afterWelcomeBeginsMs, forMs;
        Calls keys;
    };
    const Case cases[] = {
        {"inside the first line's pause", true, 100, TapMs, {KeyDownL}},
        {"inside the last line's pause", true, 1400, TapMs, {KeyDownL}},
        {"from the last pause on past the welcome", true, 1400, 300, {KeyDownL}},
        {"inside the first line's pause, no multimedia timer", false, 100, TapMs, {}},
        {"from the last pause on past the welcome, no multimedia timer", false, 1400, 300, {KeyDownL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform desktop;
        if (!c.multimediaTimer) desktop.missingFunctions.insert("timeSetEvent");
        desktop.files[OptionsFileName].bytes = buttonOptionsFile();
        desktop.plugController(Wheel, 12);
        Hwnd status = openStatusWindowOn(desktop);
        desktop.startGame();
        desktop.advance(PollIntervalMs);
        ASSERT_TRUE(gameConnected(run.connection));
        std::uint64_t welcome = 0;
        for (const FakePlatform::Timer& timer : desktop.timers)
            if (timer.id == WelcomeTimer) welcome = timer.due;
        desktop.pressControllerButton(Wheel, Button, welcome + c.afterWelcomeBeginsMs - desktop.now, c.forMs);
        // The welcome's tick, which holds the thread through its three lines.
        desktop.advance(welcome - desktop.now);
        EXPECT_EQ(desktop.count("Sleep(500)"), 3u) << "the welcome's three lines";
        auto keyDowns = [&] { return desktop.callsStartingWith("SendMessageTimeoutA(LFS, WM_KEYDOWN, 76"); };
        // The ticks that fell due in the hold, merged: the first poll after it.
        desktop.advance(0);
        if (c.multimediaTimer) EXPECT_EQ(keyDowns(), c.keys) << "at the first poll after the hold";
        desktop.advance(3000);
        EXPECT_EQ(keyDowns(), c.keys);
        EXPECT_EQ(desktop.window(status).ended, false);
    }
    installPlatform(&fake);
}

// Chosen in the dialog while Beamlatch waits for the game: the welcome names
// the button, the press that chose it is not for the game, the next one is,
// and the options file keeps it.
TEST_F(ButtonHotkeyTest, AButtonChosenInTheDialogIsNamedInTheWelcomeAndSwitches) {
    fake.plugController(Wheel, 12);
    window = openStatusWindow();
    fake.dialogScripts[IDD_CONFIG_DIALOG] = [&](Hwnd dialog) {
        fake.click(dialog, IDC_CONFIG_SET_HOTKEY);
        fake.pressControllerButton(Wheel, Button, 0, 200);
        fake.advance(100);
        fake.click(dialog, IdOk);
    };
    mainWindowProc(window, WmLButtonDblClk, 0, 0);
    ASSERT_TRUE(hotkeyIsButton(run.settings));
    game = &fake.startGame();
    waitForWelcome();
    fake.advance(500);
    ASSERT_EQ(game->shownLines.size(), 3u);
    EXPECT_EQ(game->shownLines[2], "^3Toggle lights using: ^2Joystick 2 button 12");
    EXPECT_EQ(lightKeys(0), Calls{});

    tap();
    fake.advance(300);
    EXPECT_EQ(lightKeys(0), Calls{KeyDownL});
    closeWindow(window);
    EXPECT_EQ(fake.files[OptionsFileName].bytes.size(), sizeof(Settings));
    Settings saved;
    std::memcpy(&saved, fake.files[OptionsFileName].bytes.data(), sizeof saved);
    EXPECT_EQ(hotkeyButton(saved).joystickId, Wheel);
    EXPECT_EQ(hotkeyButton(saved).button, Button);
}

// ---- Which calls, and when.

// Only the wheel that holds the hotkey is asked, only while the game is
// connected, and nothing of the keyboard; the look stops at the end.
TEST_F(ButtonHotkeyTest, OnlyTheHotkeysControllerIsAskedAndOnlyWhileTheGameIsConnected) {
    fake.files[OptionsFileName].bytes = buttonOptionsFile();
    fake.plugController(Wheel, 12);
    fake.plugController(0, 4);
    window = openStatusWindow();
    fake.advance(2000);
    EXPECT_EQ(fake.count("joy"), 0u) << "no game yet";

    game = &fake.startGame();
    waitForWelcome();
    std::size_t mark = fake.mark();
    tap();
    fake.advance(1000);
    EXPECT_EQ(lightKeys(mark), Calls{KeyDownL});
    std::size_t looks = fake.count("joyGetPosEx(1, 52, 0x80)", mark);
    EXPECT_GE(looks, 1000 / ButtonLookIntervalMs - 1);
    EXPECT_EQ(fake.count("joy", mark), looks) << "the one controller, by joyGetPosEx alone";
    EXPECT_EQ(fake.count("GetAsyncKeyState"), 0u);

    closeWindow(window);
    ASSERT_TRUE(ended(window));
    EXPECT_FALSE(fake.timerRunning(window, ButtonTimer));
    EXPECT_TRUE(fake.multimediaTimers.empty());
    // A tick already queued when the end stopped the timer looks at nothing.
    mark = fake.mark();
    fake.deliverTickPostedBeforeKill(window, ButtonTimer);
    EXPECT_EQ(fake.count("joy", mark), 0u);
}

// Every end kills the multimedia timer: no look comes after it, however long
// the process lingers. A refused welcome ends once its box is dismissed.
TEST_F(ButtonHotkeyTest, NoLookComesAfterAnEnd) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&, Hwnd, FakePlatform::Game&)> end;
        bool refusedWelcome = false;
    };
    const Case cases[] = {
        {"a close", [](FakePlatform&, Hwnd w, FakePlatform::Game&) { mainWindowProc(w, WmClose, 0, 0); }},
        {"a session end",
         [](FakePlatform&, Hwnd w, FakePlatform::Game&) { mainWindowProc(w, WmEndSession, 1, 0); }},
        {"the game gone", [](FakePlatform& f, Hwnd, FakePlatform::Game& g) {
             f.quitGame(g);
             f.advance(PollIntervalMs);
         }},
        {"a refused welcome", [](FakePlatform& f, Hwnd, FakePlatform::Game&) { f.advance(WelcomeDelayMs); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform desktop;
        desktop.files[OptionsFileName].bytes = buttonOptionsFile();
        desktop.plugController(Wheel, 12);
        Hwnd status = openStatusWindowOn(desktop);
        FakePlatform::Game& started = desktop.startGame();
        desktop.advance(PollIntervalMs);
        ASSERT_EQ(desktop.multimediaTimers.size(), 1u) << "the looks run on WINMM's thread";
        desktop.debuggerPresent = c.refusedWelcome;
        c.end(desktop, status, started);
        ASSERT_TRUE(desktop.window(status).ended);
        if (c.refusedWelcome) EXPECT_EQ(desktop.messageBoxes.size(), 1u);
        EXPECT_EQ(desktop.count("timeKillEvent("), 1u);
        EXPECT_TRUE(desktop.multimediaTimers.empty());
        std::size_t mark = desktop.mark();
        desktop.advance(1000);
        EXPECT_EQ(desktop.count("joy", mark), 0u);
    }
    installPlatform(&fake);
}

// Without a multimedia timer (none left, or no WINMM) the window's ButtonTimer
// looks in its place, and stops at the end like the other timers.
TEST_F(ButtonHotkeyTest, WithoutAMultimediaTimerTheWindowsTimerLooks) {
    fake.failCall = [](const std::string& call) { return call.rfind("timeSetEvent(", 0) == 0; };
    connect();
    EXPECT_EQ(fake.faultsFired, 1u);
    EXPECT_TRUE(fake.timerRunning(window, ButtonTimer));
    std::size_t mark = fake.mark();
    tap();
    fake.advance(300);
    EXPECT_EQ(lightKeys(mark), Calls{KeyDownL});
    closeWindow(window);
    EXPECT_FALSE(fake.timerRunning(window, ButtonTimer));
    EXPECT_EQ(fake.count("timeKillEvent("), 0u) << "no event to end";
}

// A key as the hotkey costs the controllers nothing, wheel or no wheel.
TEST_F(ButtonHotkeyTest, AKeyHotkeyMakesNoJoystickCall) {
    fake.plugController(Wheel, 12);
    window = openStatusWindow();
    game = &fake.startGame();
    waitForWelcome();
    fake.holdControllerButton(Wheel, Button);
    for (int press = 0; press < 3; ++press) {
        fake.pressKey(VkBack);
        fake.advance(300);
    }
    EXPECT_EQ(lightKeys(0), (Calls{KeyDownL, KeyUpL, KeyDownL}));
    closeWindow(window);
    EXPECT_EQ(fake.count("joy"), 0u);
    EXPECT_FALSE(fake.timerRunning(window, ButtonTimer));
}

// ---- Controllers that come and go.

struct AbsentCase {
    const char* name;
    System system;
    bool winmm;           // the system folder has a winmm.dll
    bool pluggedAgain;    // a controller comes back at the end of the story
};

void PrintTo(const AbsentCase& c, std::ostream* out) { *out << c.name; }

class AbsentControllerTest : public ButtonHotkeyTest, public ::testing::WithParamInterface<AbsentCase> {};

// The wheel unplugged with the lights on (or never there): no press, no box,
// and a call now and then whose rate does not grow however long it lasts.
// Plugged in again, the button works once it has answered, and a button
// down as it comes back is no press.
TEST_P(AbsentControllerTest, NoPressNoBoxAndACostThatDoesNotGrow) {
    const AbsentCase& c = GetParam();
    fake.joystickSystem = c.system;
    if (!c.winmm)
        fake.missingFunctions = {"joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx", "timeSetEvent", "timeKillEvent"};
    connect();
    if (c.pluggedAgain) {
        tap();
        fake.advance(300);
        ASSERT_EQ(run.lights.lightsOn, 1u);
        fake.unplugController(Wheel);
    } else {
        fake.unplugController(Wheel);
    }
    bool lightsOn = run.lights.lightsOn;
    std::size_t mark = fake.mark();

    std::size_t perTenSeconds[3];
    for (std::size_t& calls : perTenSeconds) {
        std::size_t from = fake.mark();
        fake.advance(10000);
        calls = fake.count("joy", from);
    }
    EXPECT_EQ(run.lights.lightsOn, lightsOn) << "no press";
    EXPECT_EQ(lightKeys(mark), Calls{});
    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_LE(perTenSeconds[0], 10000 / (UnansweredControllerLookEvery * ButtonLookIntervalMs) + 1);
    EXPECT_EQ(perTenSeconds[2], perTenSeconds[0]) << "the cost does not grow";
    if (!c.pluggedAgain) return;

    fake.plugController(Wheel, 12);
    fake.holdControllerButton(Wheel, Button);
    fake.advance(1000);
    EXPECT_EQ(lightKeys(mark), Calls{}) << "a button down as the wheel comes back was pressed before";
    fake.releaseControllerButton(Wheel, Button);
    fake.advance(100);
    tap();
    fake.advance(300);
    EXPECT_EQ(lightKeys(mark), Calls{KeyUpL});
    EXPECT_EQ(visibleIndicator(window), IndicatorLightsOff);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, AbsentControllerTest,
    ::testing::Values(AbsentCase{"UnpluggedOnWindows", System::Windows, true, true},
                      AbsentCase{"UnpluggedUnderWine", System::Wine, true, true},
                      AbsentCase{"NoJoystickDriver", System::NoDriver, true, false},
                      AbsentCase{"NoWinmm", System::Windows, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
