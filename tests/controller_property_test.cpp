// The status window's controller through seeded random stories: the game
// comes, goes, changes its version, refuses access, fails reads and writes,
// hangs and drops its key; the user presses the hotkey (a key, or a wheel's
// button, held for a while), rebinds, configures, closes; the wheel is
// unplugged and plugged in again; Windows ends the session. Message boxes and the configuration
// dialog take the events that follow them until they are dismissed, as their
// own loops would. After every event that reaches the window from its own
// loop the invariants below must hold. A failing story is cut down to the
// events that still make it fail, and printed with its seed.
//
// BEAMLATCH_STORIES=N runs N stories (default 2000), BEAMLATCH_STORY_SEED=S
// starts at seed S (default 1), to look further or replay one.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "app/startup.h"
#include "tests/beamlatch_test.h"

namespace {

enum class Kind {
    // The game and the system around it.
    GameStarts,
    SecondCopyStarts,  // another copy of the game, in front, once the first is found
    OtherVersionStarts,
    GameQuits,
    AccessRefused,
    AccessAllowed,
    ReadFailsOnce,  // the next read of a location fails
    WriteFailsOnce,
    ReadsFail,  // every read of a location fails from now on
    WritesFail,
    MemoryHeals,
    GameHangs,   // key messages go unanswered, and the system counts the game hung
    GameStalls,  // key messages wait out their time and are cancelled; not yet counted hung
    GameSlowToAnswer,  // the next key message is taken but finished only when the game answers again
    GameAnswers, // and handles what waited for it
    GameBusySoon,  // takes 1 to 4 more messages, then stalls (starts loading a track, say)
    GameDropsKey,
    TitleChanges,  // the game's window is titled otherwise for a while, as a game loading may do
    TitleBack,
    GateCloses,
    GateOpens,
    GameRebinds,
    DebuggerAttaches,
    DebuggerAfterOneCheck,
    DebuggerLeaves,
    DiskFull,
    DiskFreed,
    // The wheel at joystick id 1: plugged in (again), unplugged.
    WheelPlugs,
    WheelUnplugs,
    // The user.
    HotkeyPress,
    ButtonDown,  // the wheel's button 12, held until ButtonUp
    ButtonUp,
    DoubleClick,
    Close,
    SessionEnds,
    // The status window's timers; a tick comes only while its timer runs.
    PollTick,
    WelcomeTick,
    ReminderTick,
    ButtonTick,  // a look at the hotkey's button
    // Inside a message box or the configuration dialog.
    DismissBox,
    // The event after this one is sent to the status window while one of its
    // key messages waits on the game (a close from another program, a session
    // end), if a key message comes before the next top-level event.
    SentWhileSending,
    PickMode,
    SetHotkey,
    ConfigOk,
    ConfigCancel,
};

struct Event {
    Kind kind;
    int arg = 0;
};

struct Location {
    const char* name;
    GameAddress address;
    std::size_t size;
};
const Location Locations[] = {
    {"version", VersionTextAddress, VersionTextSize}, {"slot", MessageSlotAddress, MessageSlotSize},
    {"gate", InputGateAddress, 1},                    {"key table", KeyStateTableAddress, KeyStateTableSize},
    {"binding", LightKeyBindingAddress, 1},           {"view", ViewModeAddress, 1},
};
constexpr int LocationCount = sizeof Locations / sizeof Locations[0];
// Light keys the game may be bound to (never F3, which the in-game lines use).
const std::uint8_t Bindings[] = {'L', 'H', 0xBA, 0x20, 0};
const int Radios[] = {IDC_CONFIG_VISUAL, IDC_CONFIG_AUDIBLE, IDC_CONFIG_NONE};
const WParam Hotkeys[] = {VkBack, keys::F5, 'H', keys::Space};
// The wheel's button that a story's options file may hold as the hotkey.
constexpr std::uint32_t Wheel = 1;
constexpr std::uint32_t WheelButton = 12;
// SetHotkey's argument for the wheel's button in place of a key.
constexpr int ButtonAsHotkey = -1;

std::string describe(const Event& e) {
    static const char* const names[] = {
        "GameStarts",       "SecondCopyStarts",  "OtherVersionStarts",    "GameQuits",       "AccessRefused",
        "AccessAllowed",    "ReadFailsOnce",     "WriteFailsOnce",        "ReadsFail",       "WritesFail",
        "MemoryHeals",      "GameHangs",         "GameStalls",            "GameSlowToAnswer", "GameAnswers",
        "GameBusySoon",
        "GameDropsKey",     "TitleChanges",      "TitleBack",             "GateCloses",      "GateOpens",
        "GameRebinds",      "DebuggerAttaches",  "DebuggerAfterOneCheck", "DebuggerLeaves",  "DiskFull",
        "DiskFreed",        "WheelPlugs",        "WheelUnplugs",          "HotkeyPress",     "ButtonDown",
        "ButtonUp",
        "DoubleClick",      "Close",             "SessionEnds",           "PollTick",        "WelcomeTick",
        "ReminderTick",     "ButtonTick",        "DismissBox",        "SentWhileSending",      "PickMode",        "SetHotkey",
        "ConfigOk",         "ConfigCancel",
    };
    static_assert(sizeof names / sizeof names[0] == static_cast<int>(Kind::ConfigCancel) + 1, "a name per kind");
    std::string text = names[static_cast<int>(e.kind)];
    char arg[16];
    switch (e.kind) {
    case Kind::ReadFailsOnce:
    case Kind::WriteFailsOnce:
    case Kind::ReadsFail:
    case Kind::WritesFail: return text + "(" + Locations[e.arg].name + ")";
    case Kind::GameBusySoon:
        std::snprintf(arg, sizeof arg, "(%d)", e.arg);
        return text + arg;
    case Kind::GameRebinds:
    case Kind::SetHotkey:
        if (e.arg == ButtonAsHotkey) return text + "(the wheel's button)";
        std::snprintf(arg, sizeof arg, "(0x%X)", e.arg);
        return text + arg;
    case Kind::PickMode: return text + (e.arg == 0 ? "(Visual)" : e.arg == 1 ? "(Audible)" : "(None)");
    default: return text;
    }
}

// What a story starts from: the options file, if any, with its mode and hotkey.
struct Start {
    bool optionsFile;
    std::int8_t mode;
    WParam hotkey;
    bool shortFile;         // the options file is cut short: the load shows its box before the window opens
    bool buttonHotkey;      // the file's hotkey is the wheel's button, not `hotkey`
    bool wheelPlugged;      // at the start
    // No multimedia timer to be had: the status window's ButtonTimer looks instead.
    bool multimediaTimerRefused = false;
};

struct Story {
    Start start;
    std::vector<Event> events;
};

Story makeStory(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    Story story;
    story.start = {pick(3) != 0, static_cast<std::int8_t>(pick(3)), Hotkeys[pick(4)], pick(8) == 0, pick(3) == 0,
                   pick(4) != 0};
    // Weights: the poll dominates, as it does in a real run.
    static const std::pair<Kind, int> weights[] = {
        {Kind::PollTick, 30},      {Kind::HotkeyPress, 8},     {Kind::WelcomeTick, 5},
        {Kind::ButtonTick, 12},    {Kind::ButtonDown, 5},      {Kind::ButtonUp, 5},
        {Kind::WheelPlugs, 1},     {Kind::WheelUnplugs, 1},
        {Kind::ReminderTick, 4},   {Kind::GameStarts, 5},      {Kind::OtherVersionStarts, 1},
        {Kind::SecondCopyStarts, 1},
        {Kind::GameQuits, 2},      {Kind::AccessRefused, 1},   {Kind::AccessAllowed, 2},
        {Kind::ReadFailsOnce, 3},  {Kind::WriteFailsOnce, 2},  {Kind::ReadsFail, 1},
        {Kind::WritesFail, 1},     {Kind::MemoryHeals, 2},     {Kind::GameHangs, 1},  {Kind::GameStalls, 2},
        {Kind::GameSlowToAnswer, 2},
        {Kind::GameAnswers, 2},    {Kind::GameBusySoon, 2},    {Kind::GameDropsKey, 3},    {Kind::TitleChanges, 1},
        {Kind::TitleBack, 2},      {Kind::GateCloses, 2},
        {Kind::GateOpens, 3},      {Kind::GameRebinds, 2},     {Kind::DebuggerAttaches, 1},
        {Kind::DebuggerAfterOneCheck, 1}, {Kind::DebuggerLeaves, 2}, {Kind::DiskFull, 1},
        {Kind::DiskFreed, 1},      {Kind::DoubleClick, 3},     {Kind::Close, 1},
        {Kind::SessionEnds, 1},    {Kind::DismissBox, 6},      {Kind::SentWhileSending, 4}, {Kind::PickMode, 3},
        {Kind::SetHotkey, 2},      {Kind::ConfigOk, 3},        {Kind::ConfigCancel, 1},
    };
    int total = 0;
    for (const auto& w : weights) total += w.second;
    int length = 10 + pick(110);
    if (pick(2) == 0) story.events.push_back({Kind::GameStarts});
    while (static_cast<int>(story.events.size()) < length) {
        int roll = pick(total);
        Kind kind = Kind::PollTick;
        for (const auto& w : weights) {
            if (roll < w.second) {
                kind = w.first;
                break;
            }
            roll -= w.second;
        }
        int arg = 0;
        switch (kind) {
        case Kind::ReadFailsOnce:
        case Kind::WriteFailsOnce:
        case Kind::ReadsFail:
        case Kind::WritesFail: arg = pick(LocationCount); break;
        case Kind::GameRebinds: arg = Bindings[pick(5)]; break;
        case Kind::GameBusySoon: arg = 1 + pick(4); break;
        case Kind::PickMode: arg = pick(3); break;
        case Kind::SetHotkey: arg = pick(5) == 0 ? ButtonAsHotkey : static_cast<int>(Hotkeys[pick(4)]); break;
        default: break;
        }
        story.events.push_back({kind, arg});
    }
    // Picked last, so that the events of a seed stay what they were before it.
    story.start.multimediaTimerRefused = pick(4) == 0;
    return story;
}


// One run of a story on a fresh fake platform.
class StoryRun {
public:
    StoryRun(const Start& start, const std::vector<Event>& events) : start(start), events(events) {}

    // Empty when every invariant held; else what broke, and after which event.
    std::string play();
    // Events taken before the run stopped (nested ones included).
    std::size_t consumed() const { return next; }

private:
    enum class Where { Top, OwnedBox, FreeBox, ConfigDialog, StartupBox, Send };

    void apply(const Event& e, Where where);
    void inBox(const FakePlatform::MessageBoxCall& box);
    void inConfigDialog(Hwnd dialog);
    void whileSending();
    void scanKeys();
    void checkBetweenHandlers();
    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }
    bool open() { return !fake.window(window).ended; }
    FakePlatform::Process* gameProcess() { return game ? &fake.process(game->processId) : nullptr; }

    const Start start;
    const std::vector<Event>& events;
    std::size_t next = 0;
    std::string failure;
    FakePlatform fake;
    Hwnd window = nullptr;
    FakePlatform::Game* game = nullptr;
    FakePlatform::Game* second = nullptr;  // a copy started once the first was found
    std::size_t secondFrom = 0;            // calls made before it started
    int depth = 0;
    bool opening = false;

    // Faults waiting for their one call.
    struct OneShot {
        bool write;
        GameAddress from, to;
    };
    std::vector<OneShot> oneShots;

    // What the game has been told, as the calls record it.
    std::size_t scanned = 0;
    std::set<int> keysHeld;      // light key codes sent down and not yet up
    enum class Light { None, On, Off } lightShown = Light::None;
    bool lightsSentOn = false;   // the last light key message was a key-down
    // The calls made while the configuration dialog was open, [from, to): its
    // capture looks at the controllers whatever the hotkey.
    std::vector<std::pair<std::size_t, std::size_t>> dialogCalls;
    ConfigDialogState& state() { return run.dialog; }
    bool wheelButtonUp() {
        const FakePlatform::Controller& wheel = fake.controllers[Wheel];
        return wheel.plugged && (wheel.buttonsDown >> (WheelButton - 1) & 1) == 0;
    }
    // Joystick calls since `from`, but for the dialog's.
    std::size_t joystickCallsOutsideTheDialog(std::size_t from) {
        std::size_t count = 0;
        for (std::size_t i = from; i < fake.calls.size(); ++i) {
            bool inDialog = std::any_of(dialogCalls.begin(), dialogCalls.end(),
                                        [i](const auto& range) { return i >= range.first && i < range.second; });
            if (!inDialog && fake.calls[i].rfind("joy", 0) == 0) ++count;
        }
        return count;
    }
    // Presses of a key or of the wheel's button since the last light key-down:
    // one press switches once, so a key-down needs one at least.
    int pressesSinceKeyDown = 0;
    // A press, made now: the key messages sent before it (in a handler beneath, too) are not its.
    void notePress() {
        scanKeys();
        ++pressesSinceKeyDown;
    }
    bool welcomeShown = false;
    bool welcomeJustShown = false;
    // Lines the game showed as their F3 key-up was sent (a slow game shows one
    // later, when it answers again, with whatever the slot then holds).
    std::size_t linesTakenInTime = 0;
    // Messages the game takes before it stalls; 0: it goes on taking them.
    int messagesBeforeStall = 0;
    void followGame();

    // For the options file.
    std::vector<std::uint8_t> fileBefore;
    std::vector<std::uint8_t> recordAtSave;  // the record as it was when the file was replaced
    bool fileExistedBefore = false;
    bool savingEvent = false;    // this event, or one inside it, may save
    std::size_t refusedAt = std::string::npos;
    std::size_t mark = 0;        // calls before the current top-level event
    bool endedBefore = false;
    bool endedWhileOpening = false;
};

void StoryRun::apply(const Event& e, Where where) {
    FakePlatform::Process* p = gameProcess();
    // A click reaches the status window only while nothing modal to it is open.
    bool clickable = (where == Where::Top || where == Where::FreeBox) && open();
    switch (e.kind) {
    case Kind::GameStarts:
    case Kind::OtherVersionStarts:
        if (game == nullptr) {
            game = &fake.startGame(e.kind == Kind::GameStarts ? "0.3H3 " : "0.3G  ");
            followGame();
        }
        break;
    case Kind::SecondCopyStarts:
        // Beamlatch stays with the game it found: from now on the second copy must be left alone.
        if (game == nullptr || second != nullptr || !gameConnectedNow()) break;
        second = &fake.startGame();
        fake.window(second->window).label = "second LFS";
        secondFrom = fake.calls.size();
        break;
    case Kind::GameQuits:
        if (game != nullptr) fake.quitGame(*game);
        game = nullptr;
        oneShots.clear();
        messagesBeforeStall = 0;
        linesTakenInTime = 0;
        scanKeys();  // what went to this game goes with it
        keysHeld.clear();
        break;
    case Kind::AccessRefused:
    case Kind::AccessAllowed:
        if (p) p->refuseOpen = e.kind == Kind::AccessRefused;
        break;
    case Kind::ReadFailsOnce:
    case Kind::WriteFailsOnce: {
        const Location& l = Locations[e.arg];
        oneShots.push_back({e.kind == Kind::WriteFailsOnce, l.address, static_cast<GameAddress>(l.address + l.size)});
        break;
    }
    case Kind::ReadsFail:
    case Kind::WritesFail:
        if (p == nullptr) break;
        for (std::size_t i = 0; i < Locations[e.arg].size; ++i)
            (e.kind == Kind::ReadsFail ? p->unreadable : p->unwritable)
                .insert(Locations[e.arg].address + static_cast<GameAddress>(i));
        break;
    case Kind::MemoryHeals:
        oneShots.clear();
        if (p) p->unreadable.clear(), p->unwritable.clear();
        break;
    case Kind::GameHangs:
        if (game) fake.window(game->window).hung = true;
        break;
    case Kind::GameStalls:
        if (game) fake.window(game->window).stalled = true;
        break;
    case Kind::GameSlowToAnswer:
        if (game) fake.window(game->window).slowToAnswer = true;
        break;
    case Kind::GameAnswers:
        if (game) fake.wake(game->window);
        break;
    case Kind::GameBusySoon:
        messagesBeforeStall = e.arg;
        break;
    case Kind::GameDropsKey:
        if (game) fake.mapMemory(game->processId, KeyStateTableAddress, KeyStateTableSize, 0);
        break;
    case Kind::TitleChanges:
    case Kind::TitleBack:
        if (game) fake.window(game->window).title = e.kind == Kind::TitleChanges ? "Live for Speed - loading" : GameWindowTitle;
        break;
    case Kind::GateCloses:
    case Kind::GateOpens:
        if (game) fake.pokeByte(game->processId, InputGateAddress, e.kind == Kind::GateCloses ? 1 : 0);
        break;
    case Kind::GameRebinds:
        if (game) fake.pokeByte(game->processId, LightKeyBindingAddress, static_cast<std::uint8_t>(e.arg));
        break;
    case Kind::DebuggerAttaches:
        fake.debuggerPresent = true;
        fake.debuggerCheck = nullptr;
        break;
    case Kind::DebuggerAfterOneCheck:
        fake.debuggerCheck = [checks = 0]() mutable { return ++checks > 1; };
        break;
    case Kind::DebuggerLeaves:
        fake.debuggerPresent = false;
        fake.debuggerCheck = nullptr;
        break;
    case Kind::DiskFull: fake.writeLimit = 20; break;
    case Kind::DiskFreed: fake.writeLimit = UINT32_MAX; break;
    case Kind::HotkeyPress:
        fake.pressKey(static_cast<int>(run.settings.hotkeyVirtualKey));
        notePress();
        break;
    case Kind::WheelPlugs:
        if (!fake.controllers[Wheel].plugged) fake.plugController(Wheel, WheelButton);
        break;
    case Kind::WheelUnplugs:
        if (fake.controllers[Wheel].plugged) fake.unplugController(Wheel);
        break;
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
        if (!fake.controllers[Wheel].plugged || wheelButtonUp() != (e.kind == Kind::ButtonDown)) break;
        if (e.kind == Kind::ButtonDown) {
            fake.holdControllerButton(Wheel, WheelButton);
            notePress();
        } else {
            fake.releaseControllerButton(Wheel, WheelButton);
        }
        break;
    }
    case Kind::DoubleClick:
        if (clickable) mainWindowProc(window, WmLButtonDblClk, 0, 0x00050005);
        break;
    case Kind::Close:
        // Another program may send it while a key message of ours waits.
        if (!clickable && !(where == Where::Send && open())) break;
        savingEvent = true;
        mainWindowProc(window, WmClose, 0, 0);
        break;
    case Kind::SessionEnds:
        // Sent to every top-level window, whatever is open over it.
        if (fake.window(window).destroyed) break;
        savingEvent = true;
        if (mainWindowProc(window, WmQueryEndSession, 0, 0) != 0) fail("WM_QUERYENDSESSION was not left to the default");
        mainWindowProc(window, WmEndSession, 1, 0);
        break;
    case Kind::PollTick:
        if (where == Where::Send || !fake.timerRunning(window, PollTimer)) break;
        if (gameConnectedNow()) savingEvent = true;
        mainWindowProc(window, WmTimer, PollTimer, 0);
        break;
    case Kind::WelcomeTick:
        if (where == Where::Send || !fake.timerRunning(window, WelcomeTimer)) break;
        mainWindowProc(window, WmTimer, WelcomeTimer, 0);
        // Still open after it: the welcome is shown once the game has taken
        // three lines in time, over one try or several.
        if (open() && linesTakenInTime >= WelcomeLineCount && !welcomeShown) welcomeShown = welcomeJustShown = true;
        break;
    case Kind::ReminderTick:
        if (where != Where::Send && fake.timerRunning(window, ReminderTimer)) mainWindowProc(window, WmTimer, ReminderTimer, 0);
        break;
    case Kind::ButtonTick:
        // The multimedia timer's look comes on WINMM's thread, whatever ours is doing.
        if (!fake.multimediaTimers.empty()) {
            TimerTarget target = fake.multimediaTimers.front().target;
            target.callback(target.context);
        } else if (where != Where::Send && fake.timerRunning(window, ButtonTimer)) {
            mainWindowProc(window, WmTimer, ButtonTimer, 0);
        }
        break;
    case Kind::DismissBox:
    case Kind::SentWhileSending:
    case Kind::PickMode:
    case Kind::SetHotkey:
    case Kind::ConfigOk:
    case Kind::ConfigCancel: break;  // nothing of the kind is open
    }
}

// A box's own loop: the events that follow happen while it is open.
void StoryRun::inBox(const FakePlatform::MessageBoxCall& box) {
    if (box.caption == ConflictTitle && refusedAt == std::string::npos) refusedAt = fake.calls.size() - 1;
    // Deep nesting is cut short.
    if (depth >= 3) return;
    if (opening) window = run.status.window;  // created, but not yet handed back
    // The load's box comes before the window shows: nothing can click it, but the session can end.
    Where where = opening ? Where::StartupBox : box.owner == window ? Where::OwnedBox : Where::FreeBox;
    ++depth;
    while (next < events.size() && failure.empty()) {
        const Event& e = events[next++];
        if (e.kind == Kind::DismissBox) break;
        apply(e, where);
    }
    --depth;
}

// A key message waits on the game: the marked event is handled inside it.
void StoryRun::whileSending() {
    if (depth >= 3 || next + 1 >= events.size() || events[next].kind != Kind::SentWhileSending) return;
    ++next;
    ++depth;
    apply(events[next++], Where::Send);
    --depth;
}

void StoryRun::inConfigDialog(Hwnd dialog) {
    dialogCalls.push_back({fake.calls.size(), SIZE_MAX});
    ++depth;
    while (next < events.size() && failure.empty() && !fake.window(dialog).ended) {
        const Event& e = events[next++];
        switch (e.kind) {
        case Kind::PickMode: fake.click(dialog, Radios[e.arg]); break;
        case Kind::SetHotkey:
            fake.click(dialog, IDC_CONFIG_SET_HOTKEY);
            if (e.arg != ButtonAsHotkey) {
                fake.typeKey(dialog, static_cast<WParam>(e.arg));
                break;
            }
            // The wheel's button pressed while the capture waits, if it can be.
            if (wheelButtonUp()) {
                fake.pressControllerButton(Wheel, WheelButton, 0, 2 * ButtonLookIntervalMs);
                fake.advance(3 * ButtonLookIntervalMs);
            }
            if (!fake.window(dialog).ended && state().capturingHotkey) fake.typeKey(dialog, VkEscape);
            break;
        case Kind::ConfigOk: fake.click(dialog, IdOk); break;
        case Kind::ConfigCancel: fake.click(dialog, IdCancel); break;
        default: apply(e, Where::ConfigDialog); break;
        }
    }
    if (!fake.window(dialog).ended) fake.click(dialog, IdCancel);
    --depth;
    dialogCalls.back().second = fake.calls.size();
}

// Wraps the game's window procedure to count the lines it takes in time, and
// to stall it after the messages GameBusySoon gave it.
void StoryRun::followGame() {
    Hwnd gameWindow = game->window;
    auto gameProc = fake.window(gameWindow).onMessage;
    fake.window(gameWindow).onMessage = [this, gameWindow, gameProc](std::uint32_t message, WParam wParam,
                                                                     LParam lParam) {
        LResult result = gameProc(message, wParam, lParam);
        if (messagesBeforeStall > 0 && --messagesBeforeStall == 0) fake.window(gameWindow).stalled = true;
        // Handled inside its own send when that send is the last call recorded:
        // a message handled later has the calls after its send behind it.
        if (message == WmKeyUp && wParam == VkF3 && !fake.calls.empty() &&
            fake.calls.back().rfind("SendMessageTimeoutA(LFS, WM_KEYUP, 114,", 0) == 0)
            ++linesTakenInTime;
        return result;
    };
}

// What the game was told, in order.
void StoryRun::scanKeys() {
    for (; scanned < fake.calls.size(); ++scanned) {
        const std::string& call = fake.calls[scanned];
        const std::string prefix = "SendMessageTimeoutA(LFS, WM_KEY";
        if (call.rfind(prefix, 0) != 0) continue;
        bool down = call.compare(prefix.size(), 4, "DOWN") == 0;
        const std::string message = down ? "WM_KEYDOWN, " : "WM_KEYUP, ";
        int code = std::atoi(call.c_str() + call.find(message) + message.size());
        if (code == static_cast<int>(VkF3)) continue;
        if (down && keysHeld.count(code))
            fail("a second key-down of " + std::to_string(code) + " with no key-up between: " + call);
        if (down && pressesSinceKeyDown == 0) fail("a key-down with no press since the last: " + call);
        if (down) pressesSinceKeyDown = 0;
        if (down) keysHeld.insert(code);
        else keysHeld.erase(code);
        lightsSentOn = down;
        lightShown = down ? Light::On : Light::Off;
    }
}

void StoryRun::checkBetweenHandlers() {
    scanKeys();
    // The welcome's end shows the light indicator of what the game was last told.
    if (welcomeJustShown && lightShown == Light::None) lightShown = Light::Off;
    welcomeJustShown = false;

    bool isOpen = open();
    if (isOpen) {
        std::set<int> visible;
        for (int id : Indicators)
            if (fake.isVisible(window, id)) visible.insert(id);
        std::set<int> wanted;
        if (!gameConnectedNow()) {
            wanted = {IndicatorWaiting};
        } else {
            if (!welcomeShown) wanted.insert(IndicatorFound);
            if (lightShown == Light::On) wanted.insert(IndicatorLightsOn);
            if (lightShown == Light::Off) wanted.insert(IndicatorLightsOff);
        }
        if (visible != wanted) {
            std::ostringstream text;
            text << "indicators shown:";
            for (int id : visible) text << ' ' << id;
            text << "; the state wants:";
            for (int id : wanted) text << ' ' << id;
            fail(text.str());
        }
        if ((run.lights.lightsOn != 0) != lightsSentOn)
            fail("lightsOn is " + std::to_string(run.lights.lightsOn) + " but the game was last sent a key-" +
                 (lightsSentOn ? "down" : "up"));
        bool reminds = run.lights.lightsOn && run.settings.reminderMode != static_cast<std::int8_t>(ReminderMode::None);
        if (fake.timerRunning(window, ReminderTimer) != reminds)
            fail(std::string("ReminderTimer ") + (reminds ? "stopped" : "running") + " with lightsOn " +
                 std::to_string(run.lights.lightsOn) + " and reminder mode " + std::to_string(run.settings.reminderMode));
        if (!fake.timerRunning(window, PollTimer)) fail("the window is open but PollTimer does not run");
        bool looks = gameConnectedNow() && hotkeyIsButton(run.settings);
        bool multimediaLooks = !fake.multimediaTimers.empty();
        if (multimediaLooks && fake.timerRunning(window, ButtonTimer)) fail("both timers look at the button");
        if ((multimediaLooks || fake.timerRunning(window, ButtonTimer)) != looks)
            fail(std::string("the button's looks ") + (looks ? "stopped" : "running") + " with the game " +
                 (gameConnectedNow() ? "connected" : "not connected") + " and a " +
                 (hotkeyIsButton(run.settings) ? "button" : "key") + " as the hotkey");
        if (!fake.window(window).visible) fail("the window is open but hidden");
    } else {
        for (TimerId id : {PollTimer, WelcomeTimer, ReminderTimer, ButtonTimer})
            if (fake.timerRunning(window, id)) fail("timer " + std::to_string(id) + " runs after the end");
        if (!fake.multimediaTimers.empty()) fail("the button's multimedia timer runs after the end");
    }
    if (fake.count("EndDialog(MainWindow") > 1) fail("EndDialog ran more than once");
    // Only a button as the hotkey is looked for on a controller.
    if (!hotkeyIsButton(run.settings) && joystickCallsOutsideTheDialog(mark) != 0)
        fail("a key as the hotkey, and a joystick call outside the dialog");

    if (fake.openHandleCount(FakePlatform::HandleKind::Process) != 0 || run.link.process != nullptr)
        fail("a process handle is open between handlers");
    if (fake.openHandleCount(FakePlatform::HandleKind::File) != 0) fail("a file is open between handlers");
    if (!fake.openDcs.empty() || !fake.liveGdiObjects.empty()) fail("a device context or GDI object is left over");

    // The options file: written only on the saving paths, once, whole.
    auto file = fake.files.find(OptionsFileName);
    bool exists = file != fake.files.end();
    bool changed = exists != fileExistedBefore || (exists && file->second.bytes != fileBefore);
    if (changed && exists && file->second.bytes.size() != sizeof(Settings))
        fail("the options file holds " + std::to_string(file->second.bytes.size()) + " bytes");
    if (changed && !savingEvent) fail("the options file was written outside a saving path");
    if (changed && exists && file->second.bytes != recordAtSave)
        fail("the options file differs from the record it saved");
    std::size_t saves = fake.count("GetFileAttributesA(" + std::string(OptionsFileName));
    if (saves > 1) fail("saved " + std::to_string(saves) + " times");
    if (refusedAt != std::string::npos && saves > 0) fail("saved although the welcome was refused");
    if (!isOpen && !endedBefore && refusedAt == std::string::npos && !endedWhileOpening && saves != 1)
        fail("ended without saving");
    if (endedWhileOpening && saves != 0) fail("saved at an end before the settings were loaded");
    // Every end (a close, a session end, a refused welcome, a poll that no
    // longer finds the game), judged while the game still runs, from its own key
    // state once it takes its messages again: a key-up that it dropped, never
    // got or was never sent leaves the key held there.
    if (!isOpen && !endedBefore && game != nullptr && gameProcess()->running) {
        fake.wake(game->window);
        std::vector<std::uint8_t> table = fake.peek(game->processId, KeyStateTableAddress, KeyStateTableSize);
        for (std::size_t code = 0; code < table.size(); ++code)
            if (table[code] != 0 && code != VkF3)
                fail("ended with the game's key " + std::to_string(code) + " held, as the game sees it");
    }

    // However often the game kept the welcome waiting, the player sees each of its lines once at most.
    if (game != nullptr) {
        const std::string hotkeyLine = std::string(HotkeyLineFormat).substr(0, std::string(HotkeyLineFormat).find("%s"));
        for (const std::string& line : {std::string(StartedLine), std::string(SupportedLine), hotkeyLine}) {
            auto shown = std::count_if(game->shownLines.begin(), game->shownLines.end(), [&](const std::string& l) {
                return line == hotkeyLine ? l.rfind(hotkeyLine, 0) == 0 : l == line;
            });
            if (shown > 1) fail("the game showed \"" + line + "\" " + std::to_string(shown) + " times");
        }
    }

    // The second copy is looked past, never opened, read, written, painted or sent anything.
    if (second != nullptr) {
        const std::string opened = "OpenProcess(0x38, FALSE, " + std::to_string(second->processId) + ")";
        for (; secondFrom < fake.calls.size(); ++secondFrom) {
            const std::string& call = fake.calls[secondFrom];
            bool looksPast = call.rfind("GetWindowThreadProcessId(", 0) == 0 || call.rfind("FindWindowExA(", 0) == 0;
            if (call == opened || (call.find("second LFS") != std::string::npos && !looksPast))
                fail("the second copy of the game was reached: " + call);
        }
    }

    fileExistedBefore = exists;
    if (exists) fileBefore = file->second.bytes;
}

std::string StoryRun::play() {
    ::testing::TestPartResultArray misuse;
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &misuse);
    installPlatform(&fake);
    resetProcessRecords();
    if (start.optionsFile) {
        Settings record{};
        record.hotkeyVirtualKey = static_cast<std::uint32_t>(start.hotkey);
        record.hotkeyKeyData = fakeKeyDownData(start.hotkey) | 0xC0000000u;
        if (start.buttonHotkey) chooseButtonHotkey(record, Wheel, WheelButton);
        record.placement = {sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-1, -1}, {100, 100, 138, 157}};
        record.reminderMode = start.mode;
        fake.files[OptionsFileName].bytes = bytesOf(record);
        if (start.shortFile) fake.files[OptionsFileName].bytes.resize(30);
        fileExistedBefore = true;
        fileBefore = fake.files[OptionsFileName].bytes;
    }
    if (start.wheelPlugged) fake.plugController(Wheel, WheelButton);
    if (start.multimediaTimerRefused) fake.missingFunctions.insert("timeSetEvent");
    fake.failCall = [this](const std::string& call) {
        if (call.rfind("MoveFileExA(", 0) == 0) recordAtSave = bytesOf(run.settings);
        bool write = call.rfind("WriteProcessMemory(", 0) == 0;
        if (!write && call.rfind("ReadProcessMemory(", 0) != 0) return false;
        auto address = static_cast<GameAddress>(std::strtoul(call.c_str() + call.find('(') + 1, nullptr, 16));
        for (auto it = oneShots.begin(); it != oneShots.end(); ++it)
            if (it->write == write && address >= it->from && address < it->to) {
                oneShots.erase(it);
                return true;
            }
        return false;
    };
    fake.onMessageBox = [this](const FakePlatform::MessageBoxCall& box) {
        inBox(box);
        return IdOkAnswer;
    };
    fake.dialogScripts[IDD_CONFIG_DIALOG] = [this](Hwnd dialog) { inConfigDialog(dialog); };
    fake.whileSending = [this](const std::string&) { whileSending(); };

    opening = true;
    window = fake.createDialog(IDD_MAIN_WINDOW, mainWindowProc,
                               reinterpret_cast<LParam>(reinterpret_cast<Hinstance>(std::uintptr_t{0x400000})));
    opening = false;
    endedWhileOpening = !open();
    checkBetweenHandlers();
    std::string where = "at the start";
    while (failure.empty() && next < events.size() && open()) {
        std::size_t index = next++;
        mark = fake.mark();
        savingEvent = false;
        endedBefore = !open();
        apply(events[index], Where::Top);
        checkBetweenHandlers();
        for (int i = 0; i < misuse.size(); ++i) fail(std::string("misuse: ") + misuse.GetTestPartResult(i).message());
        where = "after event " + std::to_string(index) + " (" + describe(events[index]) + ")";
    }
    installPlatform(nullptr);
    return failure.empty() ? failure : where + ": " + failure;
}

std::string runStory(const Start& start, const std::vector<Event>& events, std::size_t* consumed = nullptr) {
    StoryRun story(start, events);
    std::string failure = story.play();
    if (consumed) *consumed = story.consumed();
    return failure;
}

// Drops runs of events, halving their length, while the story still fails.
std::vector<Event> shrink(const Start& start, std::vector<Event> events) {
    std::size_t consumed = events.size();
    runStory(start, events, &consumed);
    events.resize(consumed);
    for (std::size_t chunk = events.size() / 2; chunk >= 1; chunk /= 2) {
        for (std::size_t at = 0; at + chunk <= events.size();) {
            std::vector<Event> fewer = events;
            fewer.erase(fewer.begin() + static_cast<long>(at), fewer.begin() + static_cast<long>(at + chunk));
            if (!runStory(start, fewer).empty()) events = fewer;
            else at += chunk;
        }
    }
    return events;
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(ControllerProperty, InvariantsHoldThroughRandomStories) {
    std::uint64_t first = fromEnvironment("BEAMLATCH_STORY_SEED", 1);
    std::uint64_t count = fromEnvironment("BEAMLATCH_STORIES", 2000);
    std::size_t events = 0;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        Story story = makeStory(seed);
        std::size_t consumed = 0;
        std::string failure = runStory(story.start, story.events, &consumed);
        events += consumed;
        if (failure.empty()) continue;
        std::vector<Event> shrunk = shrink(story.start, story.events);
        std::ostringstream text;
        text << "seed " << seed << " (BEAMLATCH_STORY_SEED=" << seed << " BEAMLATCH_STORIES=1): " << failure
             << "\n  shrunk to " << shrunk.size() << " of " << story.events.size() << " events: "
             << runStory(story.start, shrunk) << "\n  start: options file "
             << (story.start.optionsFile ? "with mode " + std::to_string(story.start.mode) + ", hotkey " +
                                               (story.start.buttonHotkey ? std::string("the wheel's button")
                                                                         : std::to_string(story.start.hotkey))
                                         : std::string("missing"))
             << ", the wheel " << (story.start.wheelPlugged ? "plugged in" : "unplugged")
             << (story.start.multimediaTimerRefused ? ", no multimedia timer" : "")
             << "\n  events:";
        for (const Event& e : shrunk) text << ' ' << describe(e);
        ADD_FAILURE() << text.str();
        return;
    }
    ::testing::Test::RecordProperty("events", static_cast<int>(events));
}

}  // namespace
