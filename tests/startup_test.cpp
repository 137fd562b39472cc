// Start-up: the anti-debugging check, the single-instance mutex, the
// status window's modal run and the exit code of every way out.
#include "app/startup.h"
#include "tests/beamlatch_test.h"

namespace {

const char* const ConflictBoxText =
    "There appears to be a conflict with\nanother running program.\nClose any unnecessary applications\nand try again.";

class StartupTest : public BeamlatchTest {
protected:
    StartupTest() {
        // The status window closes as soon as it is open, unless a test says otherwise.
        fake.dialogScripts[IDD_MAIN_WINDOW] = [this](Hwnd window) { closeWindow(window); };
    }
};

TEST_F(StartupTest, ConflictBoxWhenTheCheckFiresEvenWithAnotherCopyRunning) {
    fake.debuggerPresent = true;
    fake.foreignMutexes.insert("LFS_Beamlatch_running");

    EXPECT_EQ(runBeamlatch(instance), 0);

    EXPECT_EQ(fake.messageBoxes, (FakePlatform::MessageBoxes{
                                     {nullptr, ConflictBoxText, "Application conflict detected", MbIconInformation}}));
    EXPECT_EQ(fake.count("CreateMutexA"), 0u);
    EXPECT_EQ(fake.count("DialogBoxParamA"), 0u);
    EXPECT_EQ(fake.count("CreateFileA"), 0u);
}

TEST_F(StartupTest, SecondCopyIsTurnedAwayAndLetsGoOfItsMutex) {
    fake.foreignMutexes.insert("LFS_Beamlatch_running");

    EXPECT_EQ(runBeamlatch(instance), -1);

    EXPECT_EQ(fake.messageBoxes, (FakePlatform::MessageBoxes{
                                     {nullptr, "You are already running Beamlatch.", "Error", MbIconWarning}}));
    EXPECT_TRUE(callsInOrder({"CreateMutexA(FALSE, LFS_Beamlatch_running)", "GetLastError()", "MessageBoxA",
                              "CloseHandle(mutex)"}));
    EXPECT_EQ(fake.count("DialogBoxParamA"), 0u);
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Mutex), 0u);
}

TEST_F(StartupTest, NoMutexEndsSilentlyWithMinusOne) {
    fake.mutexCreationFails = true;

    EXPECT_EQ(runBeamlatch(instance), -1);

    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_EQ(fake.count("DialogBoxParamA"), 0u);
}

TEST_F(StartupTest, StatusWindowThatCannotBeCreatedGivesMinusOne) {
    fake.dialogCreationFails.insert(IDD_MAIN_WINDOW);

    EXPECT_EQ(runBeamlatch(instance), -1);

    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Mutex), 0u);
}

TEST_F(StartupTest, RunsTheStatusWindowHoldingTheMutexAndEndsWithZero) {
    int secondStart = 99;
    fake.dialogScripts[IDD_MAIN_WINDOW] = [&](Hwnd window) {
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Mutex), 1u);
        // A second start while this copy runs is turned away; this one carries on.
        secondStart = runBeamlatch(instance);
        EXPECT_FALSE(ended(window));
        closeWindow(window);
    };

    EXPECT_EQ(runBeamlatch(instance), 0);

    EXPECT_EQ(secondStart, -1);
    EXPECT_TRUE(callsInOrder({"IsDebuggerPresent()", "CreateMutexA(FALSE, LFS_Beamlatch_running)",
                              "DialogBoxParamA(101, null)", "EndDialog(MainWindow, 0)", "CloseHandle(mutex)"}));
    EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::Mutex), 0u);

    // Once the first copy has ended, a new start succeeds.
    fake.messageBoxes.clear();
    fake.dialogScripts[IDD_MAIN_WINDOW] = [this](Hwnd window) { closeWindow(window); };
    EXPECT_EQ(runBeamlatch(instance), 0);
    EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(StartupTest, StatusWindowGetsTheInstanceAsItsParameter) {
    EXPECT_EQ(runBeamlatch(instance), 0);
    EXPECT_EQ(run.status.instance, instance);
}

}  // namespace
