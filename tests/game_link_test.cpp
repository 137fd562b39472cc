// Attaching to the game and reaching its memory: only the supported game
// counts, and nothing that fails may leave a handle open or show a message.
#include <cstring>

#include "tests/beamlatch_test.h"

namespace {

// The fixture's TearDown runs after every test here and in AttachRefusesTest, so any path that
// leaves a process handle open fails the test that took it.
class GameLinkTest : public BeamlatchTest {
protected:
    void TearDown() override {
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
    }
};

TEST_F(GameLinkTest, AttachesToTheSupportedGame) {
    FakePlatform::Game& game = fake.startGame();

    {
        // The hold attaches in its constructor and, at the end of this block, releases the process
        // handle; the checks after the block depend on that scope.
        GameHold hold(run.link);

        EXPECT_EQ(hold.game, game.window);
        EXPECT_EQ(run.link.window, game.window);
        EXPECT_NE(run.link.process, nullptr);
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 1u);
        // Attaching finds the window by class and title, takes its process id, opens that process
        // and reads the version text; the read is built from the constants, so an address slip is
        // caught elsewhere.
        EXPECT_TRUE(callsInOrder({"FindWindowA(LFS, Live for Speed)", "GetWindowThreadProcessId(LFS)",
                                  "OpenProcess(0x38, FALSE, " + std::to_string(game.processId) + ")",
                                  readOf(VersionTextAddress, VersionTextSize)}));
    }

    // Only the window stays, for the reminder to paint into.
    EXPECT_EQ(run.link.process, nullptr);
    EXPECT_EQ(run.link.window, game.window);
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
}

// A handler that runs beneath another's hold (a close inside a poll's key
// message, or inside a welcome line's box) uses the link as it is: it neither
// attaches over the holder's handle nor releases it.
TEST_F(GameLinkTest, AHoldBeneathAnotherBorrowsTheLinkAndLeavesItsReleaseToTheHolder) {
    FakePlatform::Game& game = fake.startGame();
    {
        GameHold holder(run.link);
        Handle process = run.link.process;
        // The call log's position before the inner hold; an equal mark afterwards proves the
        // borrowed hold made no call at all.
        std::size_t mark = fake.mark();
        {
            // The link is already held, so this hold borrows it instead of opening a second
            // handle.
            GameHold beneath(run.link);
            EXPECT_TRUE(beneath.borrowed);
            EXPECT_EQ(beneath.game, game.window);
        }
        EXPECT_EQ(fake.mark(), mark) << "no attach and no release";
        EXPECT_EQ(run.link.process, process);
        EXPECT_TRUE(run.link.held);
    }
    // Only the outer hold's release clears `held`, and the counts below show one open and one
    // close across both holds.
    EXPECT_FALSE(run.link.held);
    EXPECT_EQ(fake.count("OpenProcess"), 1u);
    EXPECT_EQ(fake.count("CloseHandle(process)"), 1u);
}

// One refused attach: `name` becomes the test's name suffix and `setUp` arranges the fake so
// attaching must fail.
struct NotTheGame {
    const char* name;
    std::function<void(FakePlatform&)> setUp;
};

// Deriving from GameLinkTest keeps its no-open-handle check for every refused case.
class AttachRefusesTest : public GameLinkTest, public ::testing::WithParamInterface<NotTheGame> {};

TEST_P(AttachRefusesTest, YieldsNoneSilentlyWithNoHandleOpen) {
    // A stale window from an earlier attach must not survive a failed one.
    run.link.window = reinterpret_cast<Hwnd>(static_cast<std::uintptr_t>(0xDEAD));
    // The case is arranged after the stale window is planted, so each case must clear it on its
    // own failing path.
    GetParam().setUp(fake);

    GameHold hold(run.link);

    EXPECT_EQ(hold.game, nullptr);

    EXPECT_EQ(run.link.window, nullptr);
    EXPECT_EQ(run.link.process, nullptr);
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
    // A refused attach shows no box, whichever step refused.
    EXPECT_TRUE(fake.messageBoxes.empty());
}

std::vector<NotTheGame> notTheGameCases() {
    std::vector<NotTheGame> cases = {
        {"NoWindow", [](FakePlatform&) {}},
        {"WrongTitle", [](FakePlatform& f) { f.window(f.startGame().window).title = "Live for Speed S2"; }},
        {"WrongClass", [](FakePlatform& f) { f.window(f.startGame().window).className = "LFS2"; }},
        {"AccessRefused", [](FakePlatform& f) { f.process(f.startGame().processId).refuseOpen = true; }},
        {"VersionUnreadable",
         [](FakePlatform& f) { f.process(f.startGame().processId).unreadable.insert(VersionTextAddress + 5); }},
        {"ZeroInsteadOfTrailingBlank", [](FakePlatform& f) { f.startGame(std::string("0.3H3\0", 6)); }},
        {"Older", [](FakePlatform& f) { f.startGame("0.3G  "); }},
    };
    // Every one of the six bytes counts, the trailing blank included.
    for (int i = 0; i < 6; ++i) {
        // The names live in a static array because the suite keeps each name as a `const char*`
        // after this function returns.
        static const char* const names[] = {"Byte0", "Byte1", "Byte2", "Byte3", "Byte4", "Byte5"};
        // `i` is captured by value so each lambda keeps its own byte index after the loop moves
        // on.
        cases.push_back({names[i], [i](FakePlatform& f) {
                             std::string text = "0.3H3 ";
                             // Flipping the low bit alters exactly one byte, e.g. i=0 turns '0'
                             // into '1' ("1.3H3 ") and i=5 turns the blank into '!'.
                             text[static_cast<std::size_t>(i)] ^= 0x01;
                             f.startGame(text);
                         }});
    }
    return cases;
}

// The name generator uses each case's name, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(NotTheGame, AttachRefusesTest, ::testing::ValuesIn(notTheGameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameLinkTest, VersionProbeLooksAtSixBytesOnly) {
    FakePlatform::Game& game = fake.startGame();
    // What follows the six bytes in the game's memory does not matter.
    fake.mapMemory(game.processId, VersionTextAddress + 6, 4, 'X');

    GameHold hold(run.link);
    EXPECT_EQ(hold.game, game.window);
}

TEST_F(GameLinkTest, ReadCopiesTheBlockAndFailsSilently) {
    FakePlatform::Game& game = fake.startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    // The six bytes include the terminating zero of "hello".
    fake.poke(game.processId, MessageSlotAddress, "hello", 6);

    char text[6] = {};
    EXPECT_TRUE(readGameMemory(run.link, MessageSlotAddress, text, sizeof text));
    EXPECT_STREQ(text, "hello");

    // One unreadable byte inside the six-byte span is enough to make the whole read report
    // failure.
    fake.process(game.processId).unreadable.insert(MessageSlotAddress + 3);
    EXPECT_FALSE(readGameMemory(run.link, MessageSlotAddress, text, sizeof text));
    // A read of an unmapped address fails the same way, and neither failure shows a box.
    EXPECT_FALSE(readGameMemory(run.link, 0x10, text, 1));  // unmapped
    EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(GameLinkTest, WriteStoresTheBlock) {
    FakePlatform::Game& game = fake.startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);

    EXPECT_TRUE(writeGameMemory(run.link, MessageSlotAddress, "line", 5));

    // Five bytes: the four letters and the zero written with them.
    EXPECT_EQ(fake.peek(game.processId, MessageSlotAddress, 5), std::vector<std::uint8_t>({'l', 'i', 'n', 'e', 0}));
    EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(GameLinkTest, RefusedWriteShowsTheSystemTextOnceAndFreesIt) {
    FakePlatform::Game& game = fake.startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    fake.process(game.processId).unwritable.insert(MessageSlotAddress);

    EXPECT_FALSE(writeGameMemory(run.link, MessageSlotAddress, "x", 1));

    EXPECT_EQ(fake.messageBoxes,
              (FakePlatform::MessageBoxes{{nullptr, "Access is denied.\r\n", "Error", MbIconInformation}}));
    // The formatted system text is shown and then handed to LocalFree; an empty allocation list
    // proves nothing leaks.
    EXPECT_TRUE(callsInOrder({"WriteProcessMemory", "GetLastError()", "FormatMessageA(0x1300, 5, 0x400)",
                              "MessageBoxA", "LocalFree()"}));
    EXPECT_TRUE(fake.localAllocations.empty());
}

TEST_F(GameLinkTest, ErrorWithoutSystemTextStillSaysWhichError) {
    // With no system text for the code, the box falls back to decimal and eight-digit hex: 1234 is
    // 0x000004D2.
    showSystemError(1234);

    ASSERT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.messageBoxes[0].text, "Windows error 1234 (0x000004D2).");
    EXPECT_EQ(fake.messageBoxes[0].caption, "Error");
    // No system buffer was allocated, so there is nothing to free.
    EXPECT_EQ(fake.count("LocalFree"), 0u);
}

TEST_F(GameLinkTest, WriteAfterTheGameHasGoneFails) {
    FakePlatform::Game& game = fake.startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    // The game quits while the hold still keeps its handle, so the reads and writes go through a
    // handle to a process that has exited.
    fake.quitGame(game);

    char byte = 0;
    EXPECT_FALSE(readGameMemory(run.link, InputGateAddress, &byte, 1));
    EXPECT_FALSE(writeGameMemory(run.link, MessageSlotAddress, "x", 1));
    // Only the write shows a box; the failed read stays silent.
    EXPECT_EQ(fake.messageBoxes.size(), 1u);
}

}  // namespace
