// The reminder: where the dot goes, how one tick paints it into the game
// window, and the tone.
#include <ostream>

#include <optional>
#include <utility>

#include "tests/beamlatch_test.h"

bool operator==(const ReminderDot& a, const ReminderDot& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
void PrintTo(const ReminderDot& dot, std::ostream* out) {
    *out << "{" << dot.x << ", " << dot.y << ", " << dot.width << " x " << dot.height << "}";
}

namespace {

using Calls = std::vector<std::string>;

struct LayoutCase {
    const char* name;
    std::int32_t width, height;
    ReminderDot compact, standard;
};

class DotLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DotLayoutTest, BothLayouts) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(computeReminderDot(c.width, c.height, true), c.compact);
    EXPECT_EQ(computeReminderDot(c.width, c.height, false), c.standard);
}

INSTANTIATE_TEST_SUITE_P(
    ClientAreas, DotLayoutTest,
    ::testing::Values(LayoutCase{"Size1024x768", 1024, 768, {501, 560, 10, 10}, {170, 678, 20, 20}},
                      LayoutCase{"Size800x600", 800, 600, {392, 438, 10, 10}, {133, 530, 20, 20}},
                      LayoutCase{"Size1152x928", 1152, 928, {564, 677, 10, 10}, {192, 820, 20, 20}},
                      // Nothing is clamped: the box runs past an empty client area.
                      LayoutCase{"Empty", 0, 0, {0, 0, 10, 10}, {0, 0, 20, 20}},
                      // A product past 32 bits wraps as 32-bit arithmetic does, and the
                      // division then truncates toward zero.
                      LayoutCase{"ProductWraps", 11184811, 100, {5480557, 73, 10, 10}, {-1864135, 88, 20, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// The status window connected to a game with a 1024 x 768 client area, and the link attached.
class ReminderTest : public BeamlatchTest {
protected:
    void SetUp() override {
        window = openStatusWindow();
        game = &fake.startGame();
        waitForWelcome();
        ASSERT_EQ(gameConnectedNow(), 1u);
        hold.emplace(run.link);
        ASSERT_NE(hold->game, nullptr);
    }

    void setViewMode(std::uint8_t mode) { fake.pokeByte(game->processId, ViewModeAddress, mode); }
    std::vector<Rect> boxesSince(std::size_t first) {
        std::vector<Rect> boxes;
        for (std::size_t i = first; i < fake.ellipses.size(); ++i) boxes.push_back(fake.ellipses[i].box);
        return boxes;
    }
    // A tick of the reminder timer, as the status window hands it on while the lights are on.
    void reminderTimerTick() { reminderTick(run.reminderDot, run.link.window, run.settings, run.status); }
    // The user switches the lights on (or off) by the hotkey, on the next poll.
    void pressHotkeyAndPoll() {
        hold.reset();
        fake.pressKey(VkBack);
        fake.advance(100);
    }

    Hwnd window = nullptr;
    FakePlatform::Game* game = nullptr;
    // The test's hold of the game, given up for the polls.
    std::optional<GameHold> hold;
};

TEST_F(ReminderTest, ASelectThatFailsLeavesNoPenOrBrushBehind) {
    for (const char* failing : {"SelectObject(pen)", "SelectObject(brush)"}) {
        SCOPED_TRACE(failing);
        fake.failCall = [failing, fired = false](const std::string& call) mutable {
            return call == failing && !std::exchange(fired, true);
        };
        std::size_t faultsBefore = fake.faultsFired;

        reminderTimerTick();

        EXPECT_EQ(fake.faultsFired, faultsBefore + 1);
        EXPECT_TRUE(fake.liveGdiObjects.empty());
        EXPECT_TRUE(fake.openDcs.empty());
    }
}

struct ViewCase {
    const char* name;
    int viewMode;  // -1: unreadable
    bool compact;
};

class ViewModeTest : public ReminderTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewModeTest, OnlyViewMode3IsCompact) {
    if (GetParam().viewMode < 0) fake.process(game->processId).unreadable.insert(ViewModeAddress);
    else setViewMode(static_cast<std::uint8_t>(GetParam().viewMode));

    EXPECT_EQ(isViewMode3(run.link), GetParam().compact);
    placeReminderDot(run.link, run.reminderDot);
    EXPECT_EQ(run.reminderDot, (GetParam().compact ? ReminderDot{501, 560, 10, 10} : ReminderDot{170, 678, 20, 20}));
}

INSTANTIATE_TEST_SUITE_P(Values, ViewModeTest,
                         ::testing::Values(ViewCase{"Mode0", 0, false}, ViewCase{"Mode1", 1, false},
                                           ViewCase{"Mode2", 2, false}, ViewCase{"Mode3", CompactViewMode, true},
                                           ViewCase{"Mode4", 4, false}, ViewCase{"Mode255", 255, false},
                                           ViewCase{"Unreadable", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderTest, PlacingReadsTheClientAreaThenTheView) {
    fake.window(game->window).client = Rect{0, 0, 800, 600};
    setViewMode(3);

    std::size_t mark = fake.mark();
    placeReminderDot(run.link, run.reminderDot);

    EXPECT_EQ(fake.callsSince(mark), (Calls{"GetClientRect(LFS)", readOf(ViewModeAddress, 1)}));
    EXPECT_EQ(run.reminderDot, (ReminderDot{392, 438, 10, 10}));
}

// No client area to place by: the window gone between the poll's attach and
// the placing, or minimised, or shrunk to nothing. The dot keeps its place,
// rather than go to the corner, and the view is not read for nothing.
struct NoAreaCase {
    const char* name;
    void (*take)(FakePlatform& fake, Hwnd game);
};

class NoClientAreaTest : public ReminderTest, public ::testing::WithParamInterface<NoAreaCase> {};

TEST_P(NoClientAreaTest, KeepsThePreviousDot) {
    run.reminderDot = {170, 678, 20, 20};
    GetParam().take(fake, game->window);

    std::size_t mark = fake.mark();
    placeReminderDot(run.link, run.reminderDot);

    EXPECT_EQ(fake.callsSince(mark), Calls{"GetClientRect(LFS)"});
    EXPECT_EQ(run.reminderDot, (ReminderDot{170, 678, 20, 20}));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NoClientAreaTest,
    ::testing::Values(
        NoAreaCase{"Gone", [](FakePlatform& fake, Hwnd game) { fake.destroyWindow(game); }},
        NoAreaCase{"Minimised", [](FakePlatform& fake, Hwnd game) { fake.window(game).minimised = true; }},
        NoAreaCase{"NoWidth", [](FakePlatform& fake, Hwnd game) { fake.window(game).client = {0, 0, 0, 768}; }},
        NoAreaCase{"NoHeight", [](FakePlatform& fake, Hwnd game) { fake.window(game).client = {0, 0, 1024, 0}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderTest, VisualTickPaintsTheDotAndGivesEverythingBack) {
    run.reminderDot = {170, 678, 20, 20};

    std::size_t mark = fake.mark();
    reminderTimerTick();

    EXPECT_EQ(fake.callsSince(mark), (Calls{"GetDC(LFS)", "CreatePen(0, 0, 0x7F3F00)", "SelectObject(pen)",
                                       "CreateSolidBrush(0xFF7F00)", "SelectObject(brush)",
                                       "Ellipse(170, 678, 190, 698)", "SelectObject(brush)", "DeleteObject()",
                                       "SelectObject(pen)", "DeleteObject()", "ReleaseDC(LFS)"}));
    ASSERT_EQ(fake.ellipses.size(), 1u);
    EXPECT_EQ(fake.ellipses[0].pen, 0x007F3F00u);
    EXPECT_EQ(fake.ellipses[0].brush, 0x00FF7F00u);
    // What was deleted is what was created: nothing of ours is left, and the DC is back.
    EXPECT_TRUE(fake.liveGdiObjects.empty());
    EXPECT_TRUE(fake.openDcs.empty());
}

TEST_F(ReminderTest, NoDeviceContextSkipsOneTickAndTheTimerGoesOn) {
    pressHotkeyAndPoll();
    ASSERT_TRUE(fake.timerRunning(window, ReminderTimer));
    fake.getDcFails = true;

    std::size_t mark = fake.mark();
    std::size_t drawn = fake.ellipses.size();
    fake.advance(10);

    EXPECT_EQ(fake.callsStartingWith("GetDC", mark).size(), 1u);
    EXPECT_EQ(fake.count("CreatePen", mark), 0u);
    EXPECT_EQ(fake.count("ReleaseDC", mark), 0u);
    EXPECT_EQ(fake.ellipses.size(), drawn);
    EXPECT_TRUE(fake.timerRunning(window, ReminderTimer));

    fake.getDcFails = false;
    fake.advance(10);
    EXPECT_EQ(fake.ellipses.size(), drawn + 1);
    EXPECT_TRUE(fake.openDcs.empty());
}

TEST_F(ReminderTest, DotComesEvery10MsFromTheSwitchOn) {
    std::size_t first = fake.ellipses.size();
    pressHotkeyAndPoll();
    fake.advance(50);

    EXPECT_EQ(boxesSince(first), std::vector<Rect>(5, Rect{170, 678, 190, 698}));
}

// ---- The dot follows the game while the lights are on.

struct FollowCase {
    const char* name;
    Rect client;
    std::uint8_t view;
    void (*change)(FakePlatform& fake, const FakePlatform::Game& game);
    Rect before, after;  // the dot's box
};

class DotFollowsTheGameTest : public ReminderTest, public ::testing::WithParamInterface<FollowCase> {};

// From a poll on, the next poll places the dot, and the ticks after it paint it there.
TEST_P(DotFollowsTheGameTest, WithinOnePoll) {
    const FollowCase& c = GetParam();
    fake.window(game->window).client = c.client;
    setViewMode(c.view);
    pressHotkeyAndPoll();
    fake.advance(VisualReminderIntervalMs);
    ASSERT_EQ(fake.ellipses.back().box, c.before);

    c.change(fake, *game);
    fake.advance(PollIntervalMs);

    EXPECT_EQ(fake.ellipses.back().box, c.after);
}

void resizeTo992x623(FakePlatform& fake, const FakePlatform::Game& game) {
    fake.window(game.window).client = {0, 0, 992, 623};
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DotFollowsTheGameTest,
    ::testing::Values(
        FollowCase{"Resized", {0, 0, 632, 373}, 0, resizeTo992x623, {105, 329, 125, 349}, {165, 550, 185, 570}},
        FollowCase{"ResizedBehindTheClosedGate", {0, 0, 632, 373}, 0,
                   [](FakePlatform& fake, const FakePlatform::Game& game) {
                       fake.pokeByte(game.processId, InputGateAddress, 1);
                       resizeTo992x623(fake, game);
                   },
                   {105, 329, 125, 349}, {165, 550, 185, 570}},
        FollowCase{"ToTheCompactView", {0, 0, 632, 373}, 0,
                   [](FakePlatform& fake, const FakePlatform::Game& game) {
                       fake.pokeByte(game.processId, ViewModeAddress, CompactViewMode);
                   },
                   {105, 329, 125, 349}, {309, 272, 319, 282}},
        FollowCase{"BackToTheStandardView", {0, 0, 632, 373}, CompactViewMode,
                   [](FakePlatform& fake, const FakePlatform::Game& game) {
                       fake.pokeByte(game.processId, ViewModeAddress, 0);
                   },
                   {309, 272, 319, 282}, {105, 329, 125, 349}},
        // Nothing to place by: the dot keeps its place for the restore.
        FollowCase{"Minimised", {0, 0, 632, 373}, 0,
                   [](FakePlatform& fake, const FakePlatform::Game& game) { fake.window(game.window).minimised = true; },
                   {105, 329, 125, 349}, {105, 329, 125, 349}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderTest, LightsSwitchedOnWhileTheGameIsMinimisedShowTheDotWhereTheRestoredGameHasIt) {
    fake.window(game->window).minimised = true;
    std::size_t first = fake.ellipses.size();
    pressHotkeyAndPoll();
    ASSERT_EQ(run.lights.lightsOn, 1u);
    fake.advance(500);  // polls and dots while it is minimised

    fake.window(game->window).minimised = false;
    fake.advance(PollIntervalMs);

    const Rect placed{170, 678, 190, 698};
    EXPECT_EQ(fake.ellipses.back().box, placed);
    // Until then it had no place, and none was painted: never a dot in the corner.
    for (const Rect& box : boxesSince(first)) {
        if (box == placed) continue;
        EXPECT_TRUE(box.right == box.left && box.bottom == box.top) << "a dot at " << ::testing::PrintToString(box);
    }
}

TEST_F(ReminderTest, AudibleSoundsEveryFiveSecondsAndPaintsNothing) {
    run.settings.reminderMode = static_cast<std::int8_t>(ReminderMode::Audible);
    pressHotkeyAndPoll();

    std::size_t mark = fake.mark();
    fake.advance(4990);
    EXPECT_EQ(fake.count("PlaySoundA(110", mark), 0u);
    fake.advance(10);
    EXPECT_EQ(fake.callsStartingWith("PlaySoundA(110", mark), Calls{"PlaySoundA(110, 0x40005)"});
    fake.advance(5000);
    EXPECT_EQ(fake.count("PlaySoundA(110", mark), 2u);
    EXPECT_EQ(fake.count("GetDC", mark), 0u);
}

TEST_F(ReminderTest, NoneGivesNoReminder) {
    run.settings.reminderMode = static_cast<std::int8_t>(ReminderMode::None);
    std::size_t mark = fake.mark();
    pressHotkeyAndPoll();
    fake.advance(10000);

    EXPECT_EQ(run.lights.lightsOn, 1u);
    EXPECT_EQ(fake.count("PlaySoundA(110", mark), 0u);
    EXPECT_EQ(fake.count("GetDC", mark), 0u);
}

// KillTimer leaves a tick already in the queue there.
TEST_F(ReminderTest, ATickQueuedBeforeTheSwitchOffPaintsAndSoundsNothing) {
    for (ReminderMode mode : {ReminderMode::Visual, ReminderMode::Audible}) {
        run.settings.reminderMode = static_cast<std::int8_t>(mode);
        pressHotkeyAndPoll();  // on
        pressHotkeyAndPoll();  // off
        ASSERT_EQ(run.lights.lightsOn, 0u);
        std::size_t mark = fake.mark();

        fake.deliverTickPostedBeforeKill(window, ReminderTimer);

        EXPECT_EQ(fake.count("GetDC", mark), 0u);
        EXPECT_EQ(fake.count("PlaySoundA", mark), 0u);
    }
}

// What one tick does for each kind of reminder; a kind without its row here fails.
TEST_F(ReminderTest, EachKindsTickDoesItsOwnReminderAndNoOther) {
    struct Row {
        ReminderMode mode;
        std::size_t dots;
        std::size_t tones;
    };
    const Row rows[] = {{ReminderMode::Visual, 1, 0}, {ReminderMode::Audible, 0, 1}, {ReminderMode::None, 0, 0}};
    for (ReminderMode kind : ReminderModes) {
        SCOPED_TRACE("reminderMode " + std::to_string(static_cast<int>(kind)));
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.mode == kind) row = &r;
        ASSERT_NE(row, nullptr) << "no row for this kind";
        run.settings.reminderMode = static_cast<std::int8_t>(kind);
        std::size_t mark = fake.mark();
        std::size_t dots = fake.ellipses.size();

        reminderTimerTick();

        EXPECT_EQ(fake.ellipses.size() - dots, row->dots);
        EXPECT_EQ(fake.count("PlaySoundA(110", mark), row->tones);
        EXPECT_EQ(fake.count("PlaySoundA", mark), row->tones) << "no click either";
    }
}

TEST_F(ReminderTest, NoGameWindowNoPainting) {
    run.link.window = nullptr;

    std::size_t mark = fake.mark();
    reminderTimerTick();

    EXPECT_EQ(fake.mark(), mark);
}

}  // namespace
