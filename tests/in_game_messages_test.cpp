// The lines Beamlatch shows in the game through its F3 slot: each line borrows
// the slot and puts the game's own content back; the welcome and the farewell
// follow the anti-debugging check; failures show their box and the line goes on.
#include <cstring>

#include "game/in_game_messages.h"
#include "tests/beamlatch_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t BackspaceKeyData = 0xC00E0001;

// A 64-byte block as a line is written: the text, then zeros.
Bytes block(const std::string& text) {
    Bytes bytes(MessageSlotSize, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::string hotkeyLine(const std::string& name) { return "^3Toggle lights using: ^2" + name; }

class InGameLinesTest : public BeamlatchTest {
protected:
    void TearDown() override {
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 0u);
    }

    // A game whose slot holds its own text with leftovers after the zero, as
    // a game's buffer may; `slotsShown` gets the slot's 64 bytes at each F3.
    FakePlatform::Game& startGame() {
        FakePlatform::Game& game = fake.startGame();
        gameProcess = game.processId;
        const char own[] = "^7See you at the track";
        ownSlot = Bytes(MessageSlotSize);
        for (std::size_t i = 0; i < MessageSlotSize; ++i)
            ownSlot[i] = i < sizeof own ? static_cast<std::uint8_t>(own[i]) : static_cast<std::uint8_t>(0xA0 + i);
        fake.poke(gameProcess, MessageSlotAddress, ownSlot.data(), ownSlot.size());
        auto& window = fake.window(game.window);
        auto gameProc = window.onMessage;
        window.onMessage = [this, gameProc](std::uint32_t message, WParam wParam, LParam lParam) {
            LResult result = gameProc(message, wParam, lParam);
            if (message == WmKeyUp && wParam == VkF3) {
                slotsShown.push_back(slot());
                if (afterF3) afterF3();
            }
            return result;
        };
        return game;
    }
    Bytes slot() { return fake.peek(gameProcess, MessageSlotAddress, MessageSlotSize); }
    void slotWritable(bool writable) {
        auto& unwritable = fake.process(gameProcess).unwritable;
        for (GameAddress a = MessageSlotAddress; a < MessageSlotAddress + MessageSlotSize; ++a) {
            if (writable) unwritable.erase(a);
            else unwritable.insert(a);
        }
    }
    Hwnd statusWindow() { return fake.addWindow("#32770", "", 0, "MainWindow"); }
    // The anti-debugging check fires at its nth consultation (0: never).
    void checkFiresAt(int nth) {
        fake.debuggerCheck = [this, nth] { return ++consultations == nth; };
    }

    std::uint32_t gameProcess = 0;
    Bytes ownSlot;
    std::vector<Bytes> slotsShown;
    std::function<void()> afterF3;
    int consultations = 0;
};

// ---- One line.

struct LineCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ShowLineTest : public InGameLinesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ShowLineTest, BorrowsTheSlotForF3AndPutsItBackByteForByte) {
    FakePlatform::Game& game = startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);

    std::size_t mark = fake.mark();
    showInGameMessage(run.link, GetParam().text.c_str());

    EXPECT_EQ(game.shownLines, std::vector<std::string>{GetParam().shown});
    EXPECT_EQ(slotsShown, std::vector<Bytes>{block(GetParam().shown)});
    EXPECT_EQ(slot(), ownSlot);
    std::vector<std::string> expected = {
        readOf(MessageSlotAddress, MessageSlotSize),
        writeOf(MessageSlotAddress, MessageSlotSize),
        "SendMessageTimeoutA(LFS, WM_KEYDOWN, 114, 0, 0x2, 2000)",
        "SendMessageTimeoutA(LFS, WM_KEYUP, 114, 0, 0x2, 2000)",
        writeOf(MessageSlotAddress, MessageSlotSize),
        "Sleep(500)",
    };
    EXPECT_EQ(std::vector<std::string>(fake.calls.begin() + static_cast<std::ptrdiff_t>(mark), fake.calls.end()),
              expected);
    EXPECT_TRUE(fake.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShowLineTest,
    ::testing::Values(LineCase{"Started", StartedLine, StartedLine},
                      LineCase{"Longest", std::string(63, 'x'), std::string(63, 'x')},
                      // The slot keeps its terminating zero whatever a caller passes.
                      LineCase{"TooLong", std::string(70, 'y'), std::string(63, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadFailure {
    const char* name;
    GameAddress firstUnreadable;
};

class SlotReadFailsTest : public InGameLinesTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(SlotReadFailsTest, TheLineIsShownAndTheSlotEndsAsZeros) {
    FakePlatform::Game& game = startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    for (GameAddress a = GetParam().firstUnreadable; a < MessageSlotAddress + MessageSlotSize; ++a)
        fake.process(gameProcess).unreadable.insert(a);

    showInGameMessage(run.link, StoppedLine);

    EXPECT_EQ(game.shownLines, std::vector<std::string>{StoppedLine});
    EXPECT_EQ(slot(), Bytes(MessageSlotSize, 0));
    EXPECT_TRUE(fake.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, SlotReadFailsTest,
                         ::testing::Values(ReadFailure{"Whole", MessageSlotAddress},
                                           // Windows copies what it could read before failing.
                                           ReadFailure{"SecondHalf", MessageSlotAddress + 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InGameLinesTest, BothWritesFailingShowTwoBoxesWithF3InBetween) {
    FakePlatform::Game& game = startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    slotWritable(false);

    std::size_t mark = fake.mark();
    showInGameMessage(run.link, StartedLine);

    FakePlatform::MessageBoxCall error{nullptr, "Access is denied.\r\n", "Error", MbIconInformation};
    EXPECT_EQ(fake.messageBoxes, (FakePlatform::MessageBoxes{error, error}));
    const std::string slotWrite = writeOf(MessageSlotAddress, MessageSlotSize);
    EXPECT_TRUE(callsInOrder({slotWrite, "MessageBoxA(null, Access is denied.",
                              "SendMessageTimeoutA(LFS, WM_KEYDOWN, 114", "SendMessageTimeoutA(LFS, WM_KEYUP, 114",
                              slotWrite, "MessageBoxA(null, Access is denied.",
                              "Sleep(500)"},
                             mark));
    // The game showed its own text: the line never reached the slot.
    EXPECT_EQ(game.shownLines, std::vector<std::string>{"^7See you at the track"});
    EXPECT_EQ(slot(), ownSlot);
}

// ---- The welcome.

TEST_F(InGameLinesTest, WelcomeShowsThreeLinesThroughTheHeldLinkAndLeavesItsHandleToTheHold) {
    FakePlatform::Game& game = startGame();
    Settings record{};
    record.hotkeyKeyData = BackspaceKeyData;

    std::size_t mark = fake.mark();
    GameHold hold(run.link);
    EXPECT_EQ(sendWelcome(run.welcome, run.link, record), WelcomeOutcome::Shown);

    std::vector<std::string> lines = {StartedLine, SupportedLine, hotkeyLine("Backspace")};
    EXPECT_EQ(game.shownLines, lines);
    EXPECT_EQ(slotsShown, (std::vector<Bytes>{block(lines[0]), block(lines[1]), block(lines[2])}));
    EXPECT_EQ(slot(), ownSlot);
    EXPECT_TRUE(callsInOrder({"FindWindowA(LFS, Live for Speed)", "IsDebuggerPresent()",
                              "Sleep(500)", "Sleep(500)", "GetKeyNameTextA(0xC00E0001, 32)",
                              "wsprintfA(^3Toggle lights using: ^2%s, Backspace)", "IsDebuggerPresent()",
                              "SendMessageTimeoutA(LFS, WM_KEYDOWN, 114", "Sleep(500)"},
                             mark));
    EXPECT_EQ(fake.count("IsDebuggerPresent", mark), 2u);
    EXPECT_EQ(run.link.window, game.window);
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 1u);
}

struct HotkeyNameCase {
    const char* name;
    std::uint32_t keyData;
    std::string keyName;  // given by the system for that key; none when empty
    std::string line;
    std::uint32_t virtualKey = 0;
};

class HotkeyLineTest : public InGameLinesTest, public ::testing::WithParamInterface<HotkeyNameCase> {};

TEST_P(HotkeyLineTest, NamesTheHotkeyAsTheSystemDoes) {
    FakePlatform::Game& game = startGame();
    if (!GetParam().keyName.empty()) fake.customKeyNames[GetParam().keyData] = GetParam().keyName;
    Settings record{};
    record.hotkeyKeyData = GetParam().keyData;
    record.hotkeyVirtualKey = GetParam().virtualKey;

    GameHold hold(run.link);
    EXPECT_EQ(sendWelcome(run.welcome, run.link, record), WelcomeOutcome::Shown);

    ASSERT_EQ(game.shownLines.size(), 3u);
    EXPECT_EQ(game.shownLines[2], GetParam().line);  // 56 characters at the longest
    EXPECT_EQ(slotsShown[2], block(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Names, HotkeyLineTest,
    ::testing::Values(
        HotkeyNameCase{"Longest", 0x00570001, std::string(31, 'N'), hotkeyLine(std::string(31, 'N'))},
        // The system cuts a longer name to 31 characters: the line still fits the slot.
        HotkeyNameCase{"CutBySystem", 0x00570001, std::string(40, 'N'), hotkeyLine(std::string(31, 'N'))},
        HotkeyNameCase{"NoName", 0x00000001, "", "^3Toggle lights using: ^2"},
        // A name is text, never a format.
        HotkeyNameCase{"PercentSigns", 0x00570001, "%s %d 100%", hotkeyLine("%s %d 100%")},
        // A button is named by Beamlatch, whatever a key of its key data would be called.
        HotkeyNameCase{"Button", ButtonHotkeyKeyData, "Not a key", hotkeyLine("Joystick 16 button 32"),
                       buttonHotkeyCode(15, 32)}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* name;
    int firesAt;
    std::vector<std::string> lines;
};

class WelcomeCheckTest : public InGameLinesTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(WelcomeCheckTest, RefusedWithTheLinesShownSoFar) {
    FakePlatform::Game& game = startGame();
    checkFiresAt(GetParam().firesAt);
    Settings record{};
    record.hotkeyKeyData = BackspaceKeyData;

    GameHold hold(run.link);
    EXPECT_EQ(sendWelcome(run.welcome, run.link, record), WelcomeOutcome::Refused);

    EXPECT_EQ(game.shownLines, GetParam().lines);
    EXPECT_EQ(consultations, GetParam().firesAt);
    EXPECT_EQ(slot(), ownSlot);
    // Left open for the hold to release.
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Process), 1u);
}

INSTANTIATE_TEST_SUITE_P(Consultations, WelcomeCheckTest,
                         ::testing::Values(CheckCase{"First", 1, {}},
                                           CheckCase{"Second", 2, {StartedLine, SupportedLine}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InGameLinesTest, WelcomeWithTheGameGoneConsultsNothing) {
    fake.quitGame(startGame());

    std::size_t mark = fake.mark();
    GameHold hold(run.link);
    EXPECT_EQ(sendWelcome(run.welcome, run.link, run.settings), WelcomeOutcome::GameAbsent);

    EXPECT_EQ(fake.count("IsDebuggerPresent", mark), 0u);
    EXPECT_EQ(fake.count(readOf(MessageSlotAddress, MessageSlotSize), mark), 0u);
    EXPECT_EQ(run.link.process, nullptr);
    EXPECT_TRUE(fake.messageBoxes.empty());
}

// A game that does not take the first line's F3 key-down in time: the line is
// not shown, the slot goes back, and neither a key-up nor the line's pause
// follows; the next try goes on from that line, and each line shows once.
struct BusyCase {
    const char* name;
    bool hung;               // else stalled: not yet counted hung by the system
    std::uint64_t waitedMs;  // how long the try held the thread
};

class BusyGameWelcomeTest : public InGameLinesTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyGameWelcomeTest, IsLeftForTheNextTryWithoutHoldingTheThread) {
    FakePlatform::Game& game = startGame();
    FakePlatform::Window& gameWindow = fake.window(game.window);
    (GetParam().hung ? gameWindow.hung : gameWindow.stalled) = true;
    Settings record{};
    record.hotkeyKeyData = BackspaceKeyData;
    std::uint64_t start = fake.now;
    std::size_t mark = fake.mark();

    {
        GameHold hold(run.link);
        EXPECT_EQ(sendWelcome(run.welcome, run.link, record), WelcomeOutcome::GameBusy);
    }

    EXPECT_EQ(fake.now - start, GetParam().waitedMs);
    EXPECT_EQ(fake.callsStartingWith("SendMessageTimeoutA(LFS", mark),
              std::vector<std::string>{"SendMessageTimeoutA(LFS, WM_KEYDOWN, 114, 0, 0x2, 2000)"});
    EXPECT_TRUE(game.shownLines.empty());
    EXPECT_EQ(slot(), ownSlot);

    fake.wake(game.window);
    GameHold hold(run.link);
    EXPECT_EQ(sendWelcome(run.welcome, run.link, record), WelcomeOutcome::Shown);
    EXPECT_EQ(game.shownLines, (std::vector<std::string>{StartedLine, SupportedLine, hotkeyLine("Backspace")}));
}

INSTANTIATE_TEST_SUITE_P(Games, BusyGameWelcomeTest,
                         ::testing::Values(BusyCase{"Hung", true, 0}, BusyCase{"Stalled", false, GameKeyTimeoutMs}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The farewell.

TEST_F(InGameLinesTest, FarewellShowsTheStoppedLine) {
    FakePlatform::Game& game = startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);

    sendFarewell(run.link);

    EXPECT_EQ(game.shownLines, std::vector<std::string>{"^3Beam^1latch ^3stopped"});
    EXPECT_EQ(slot(), ownSlot);
    EXPECT_EQ(fake.count("IsDebuggerPresent"), 1u);
}

TEST_F(InGameLinesTest, FarewellStaysSilentWhenTheCheckFires) {
    FakePlatform::Game& game = startGame();
    GameHold hold(run.link);
    ASSERT_NE(hold.game, nullptr);
    fake.debuggerPresent = true;

    std::size_t mark = fake.mark();
    sendFarewell(run.link);

    EXPECT_EQ(fake.calls.size() - mark, 1u);  // the check, and nothing else
    EXPECT_TRUE(game.shownLines.empty());
    EXPECT_TRUE(fake.messageBoxes.empty());
}

// ---- Through the status window.

struct CloseAfter {
    const char* name;
    std::uint64_t runFor;  // after the game was found
    std::vector<std::string> lines;
};

class ClosingWhileConnectedTest : public InGameLinesTest, public ::testing::WithParamInterface<CloseAfter> {};

TEST_P(ClosingWhileConnectedTest, SendsTheStoppedLineLast) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = startGame();
    fake.advance(100 + GetParam().runFor);

    closeWindow(window);

    EXPECT_EQ(game.shownLines, GetParam().lines);
    EXPECT_EQ(slot(), ownSlot);
    EXPECT_TRUE(ended(window));
}

INSTANTIATE_TEST_SUITE_P(
    States, ClosingWhileConnectedTest,
    ::testing::Values(CloseAfter{"BeforeTheWelcome", 1000, {StoppedLine}},
                      CloseAfter{"AfterTheWelcome", 5000,
                                 {StartedLine, SupportedLine, hotkeyLine("Backspace"), StoppedLine}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user closes Beamlatch while a welcome line waits on a write's error box.
struct CloseCase {
    const char* name;
    bool failTextWrite;  // else the restore of the started line fails
    std::vector<std::string> lines;
    std::string slotText;  // what the slot ends with; empty: the game's own content
};

class CloseDuringWelcomeTest : public InGameLinesTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringWelcomeTest, StoppedLineGoesLastAndTheHandleIsReleasedOnce) {
    Hwnd window = openStatusWindow();
    FakePlatform::Game& game = startGame();
    fake.advance(100);
    if (GetParam().failTextWrite) slotWritable(false);
    else
        afterF3 = [this] {
            if (slotsShown.size() == 1) slotWritable(false);
        };
    fake.onMessageBox = [&](const FakePlatform::MessageBoxCall&) {
        slotWritable(true);
        closeWindow(window);
        return IdOkAnswer;
    };

    fake.advance(2000);
    fake.advance(3000);

    EXPECT_EQ(game.shownLines, GetParam().lines);
    EXPECT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_EQ(slot(), GetParam().slotText.empty() ? ownSlot : block(GetParam().slotText));
    EXPECT_TRUE(ended(window));
    // One handle, the welcome's: released once, after the last write through it.
    std::size_t welcome = fake.indexOf("KillTimer(MainWindow, 2)");
    EXPECT_EQ(fake.count("OpenProcess", welcome), 1u);
    EXPECT_EQ(fake.count("CloseHandle(process)", welcome), 1u);
    std::size_t released = fake.indexOf("CloseHandle(process)", welcome);
    EXPECT_EQ(fake.count("WriteProcessMemory", released), 0u);
    EXPECT_EQ(fake.count("SendMessageTimeoutA", released), 0u);
    EXPECT_EQ(fake.count("MessageBoxA(MainWindow"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CloseDuringWelcomeTest,
    ::testing::Values(CloseCase{"AtTheStartedLinesText", true, {StoppedLine}, ""},
                      // The failed restore left the started line in the slot, and the farewell puts that back.
                      CloseCase{"AtTheStartedLinesRestore", false, {StartedLine, StoppedLine}, StartedLine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
