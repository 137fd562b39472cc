// The fake's game controllers answer as Windows documents and as Wine 8 was
// seen to answer: the behaviour code's stories about a button as the hotkey
// are only as good as these answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/fake_platform.h"

namespace {

using System = FakePlatform::JoystickSystem;
// A marker written into output fields before each call, so a check can tell whether the fake wrote
// them.
constexpr std::uint32_t Untouched = 0xDEADBEEF;
constexpr std::uint32_t Wheel = 1;  // the wheel's id in the cases below: the second controller

// Picks which of the three WINMM functions a case calls.
enum class Call { NumDevs, DevCaps, PosEx };

// One table row. `arrange` runs on a fresh fake after its system is set, then a single call is
// made and checked.
struct JoystickCase {
    const char* name;
    System system;
    std::function<void(FakePlatform&)> arrange;
    Call call;
    std::uint32_t id;
    std::uint32_t size;   // dwSize or cbjc; 0 for the structure's own
    std::uint32_t flags;  // joyGetPosEx's dwFlags
    // The return code expected. For `joyGetNumDevs` it is left at 0 and not checked.
    std::uint32_t answer;
    // joyGetNumDevs: its answer; joyGetPosEx: dwButtons after the call;
    // joyGetDevCapsA: wNumButtons when it answered JOYERR_NOERROR.
    std::uint32_t seen = 0;
};

// Lets gtest print the case's name, instead of its bytes, when a case fails.
void PrintTo(const JoystickCase& c, std::ostream* out) { *out << c.name; }

// A wheel of 12 buttons at id 1, buttons 1 and 12 held.
void wheelHoldingTwo(FakePlatform& f) {
    // Buttons 1 and 12 are bits 0 and 11, so `dwButtons` reads 0x1 | 0x800 = 0x801.
    f.plugController(Wheel, 12);
    f.holdControllerButton(Wheel, 1);
    f.holdControllerButton(Wheel, 12);
}
void wheelUnplugged(FakePlatform& f) {
    wheelHoldingTwo(f);
    // Unplugging clears the held buttons and timed presses as well as the plugged flag.
    f.unplugController(Wheel);
}
void wheelPluggedAgain(FakePlatform& f) {
    wheelUnplugged(f);
    // `plugController` assigns a whole new Controller, so the wheel comes back with nothing held.
    f.plugController(Wheel, 12);
}
// Listing these functions makes each of them answer MMSYSERR_NODRIVER whatever the system, the way
// a Win32 layer without winmm.dll does.
void noWinmm(FakePlatform& f) { f.missingFunctions = {"joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx"}; }

class FakeJoystickTest : public ::testing::TestWithParam<JoystickCase> {};

TEST_P(FakeJoystickTest, AnswersAsTheSystemDoes) {
    const JoystickCase& c = GetParam();
    FakePlatform fake;
    fake.joystickSystem = c.system;
    if (c.arrange) c.arrange(fake);
    switch (c.call) {
    case Call::NumDevs:
        EXPECT_EQ(fake.joyGetNumDevs(), c.seen);
        break;
    case Call::DevCaps: {
        JoyCapsA caps{};
        caps.wNumButtons = Untouched;
        // A zero `size` in the case means the structure's own size; cases with 72 test a wrong
        // one.
        EXPECT_EQ(fake.joyGetDevCapsA(c.id, caps, c.size ? c.size : sizeof caps), c.answer);
        // `wNumButtons` is checked only on success; on failure its content is not part of the
        // expectation.
        if (c.answer == JoyErrNoError) EXPECT_EQ(caps.wNumButtons, c.seen);
        break;
    }
    case Call::PosEx: {
        JoyInfoEx info{};
        info.dwSize = c.size ? c.size : sizeof info;
        info.dwFlags = c.flags;
        info.dwButtons = Untouched;
        EXPECT_EQ(fake.joyGetPosEx(c.id, info), c.answer);
        // Checked on every outcome, so each failing case also proves the fake left `dwButtons`
        // untouched, as does a call whose flags ask for nothing.
        EXPECT_EQ(info.dwButtons, c.seen) << "dwButtons after the call";
        break;
    }
    }
}

// The name lambda makes each row's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Controllers, FakeJoystickTest,
    ::testing::Values(
        // ---- joyGetPosEx on Windows.
        JoystickCase{"ButtonsHeld", System::Windows, wheelHoldingTwo, Call::PosEx, Wheel, 0, JoyReturnButtons,
                     JoyErrNoError, 0x801},
        JoystickCase{"ButtonsNotAskedFor", System::Windows, wheelHoldingTwo, Call::PosEx, Wheel, 0, 0, JoyErrNoError,
                     Untouched},
        JoystickCase{"NeverPlugged", System::Windows, nullptr, Call::PosEx, 3, 0, JoyReturnButtons, JoyErrUnplugged,
                     Untouched},
        JoystickCase{"Unplugged", System::Windows, wheelUnplugged, Call::PosEx, Wheel, 0, JoyReturnButtons,
                     JoyErrUnplugged, Untouched},
        JoystickCase{"PluggedAgainWithNothingHeld", System::Windows, wheelPluggedAgain, Call::PosEx, Wheel, 0,
                     JoyReturnButtons, JoyErrNoError, 0},
        JoystickCase{"IdPastTheDriver", System::Windows, wheelHoldingTwo, Call::PosEx, 16, 0, JoyReturnButtons,
                     JoyErrParms, Untouched},
        JoystickCase{"WrongSize", System::Windows, wheelHoldingTwo, Call::PosEx, Wheel, 40, JoyReturnButtons,
                     MmSysErrInvalParam, Untouched},
        // ---- joyGetPosEx under Wine 8.
        JoystickCase{"WineNoController", System::Wine, nullptr, Call::PosEx, 0, 0, JoyReturnButtons, JoyErrParms,
                     Untouched},
        JoystickCase{"WineUnplugged", System::Wine, wheelUnplugged, Call::PosEx, Wheel, 0, JoyReturnButtons,
                     JoyErrParms, Untouched},
        JoystickCase{"WineNoControllerWrongSize", System::Wine, nullptr, Call::PosEx, 0, 40, JoyReturnButtons,
                     JoyErrParms, Untouched},
        JoystickCase{"WineButtonsHeld", System::Wine, wheelHoldingTwo, Call::PosEx, Wheel, 0, JoyReturnButtons,
                     JoyErrNoError, 0x801},
        // ---- No driver, or no WINMM.
        JoystickCase{"NoDriverPosition", System::NoDriver, wheelHoldingTwo, Call::PosEx, Wheel, 0, JoyReturnButtons,
                     MmSysErrNoDriver, Untouched},
        JoystickCase{"NoWinmmPosition", System::Windows,
                     [](FakePlatform& f) {
                         // Missing functions win over a plugged wheel: `withoutJoystickDriver` is
                         // asked before any controller is looked up.
                         wheelHoldingTwo(f);
                         noWinmm(f);
                     },
                     Call::PosEx, Wheel, 0, JoyReturnButtons, MmSysErrNoDriver, Untouched},
        // ---- joyGetDevCapsA.
        JoystickCase{"Capabilities", System::Windows, wheelHoldingTwo, Call::DevCaps, Wheel, 0, 0, JoyErrNoError, 12},
        JoystickCase{"CapabilitiesUnplugged", System::Windows, wheelUnplugged, Call::DevCaps, Wheel, 0, 0,
                     JoyErrParms},
        JoystickCase{"CapabilitiesWrongSize", System::Windows, wheelHoldingTwo, Call::DevCaps, Wheel, 72, 0,
                     MmSysErrInvalParam},
        JoystickCase{"CapabilitiesIdPastTheDriver", System::Windows, wheelHoldingTwo, Call::DevCaps, 16, 0, 0,
                     JoyErrParms},
        JoystickCase{"WineCapabilitiesNoController", System::Wine, nullptr, Call::DevCaps, 0, 0, 0, JoyErrParms},
        JoystickCase{"NoDriverCapabilities", System::NoDriver, wheelHoldingTwo, Call::DevCaps, Wheel, 0, 0,
                     MmSysErrNoDriver},
        // ---- joyGetNumDevs: the ids the driver has, whether or not a controller is plugged in.
        JoystickCase{"Ids", System::Windows, nullptr, Call::NumDevs, 0, 0, 0, 0, 16},
        JoystickCase{"WineIds", System::Wine, nullptr, Call::NumDevs, 0, 0, 0, 0, 16},
        JoystickCase{"NoDriverIds", System::NoDriver, wheelHoldingTwo, Call::NumDevs, 0, 0, 0, 0, 0},
        JoystickCase{"NoWinmmIds", System::Windows, noWinmm, Call::NumDevs, 0, 0, 0, 0, 0},
        JoystickCase{"IdsMadeToFail", System::Windows,
                     [](FakePlatform& f) {
                         // Matches the exact recorded text, so only this call fails, and it
                         // answers 0 as if there were no driver.
                         f.failCall = [](const std::string& call) { return call == "joyGetNumDevs()"; };
                     },
                     Call::NumDevs, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A call made to fail is the controller gone for that one call, as the
// system says it; the next call finds it again.
TEST(FakeJoystick, AFailedCallIsTheControllerGoneForThatCall) {
    // A fresh fake for each system, so faults and recorded calls do not carry over.
    for (System system : {System::Windows, System::Wine}) {
        FakePlatform fake;
        fake.joystickSystem = system;
        wheelHoldingTwo(fake);
        int calls = 0;
        fake.failCall = [&](const std::string& call) {
            // The recorded text is the id, then `dwSize`, then `dwFlags` in hex. Only the first
            // matching call fails, through the `++calls == 1` count.
            return call.rfind("joyGetPosEx(1, 52, 0x80)", 0) == 0 && ++calls == 1;
        };
        JoyInfoEx info{};
        info.dwSize = sizeof info;
        info.dwFlags = JoyReturnButtons;
        // Wine answers JOYERR_PARMS for a missing controller before it ever reaches the Windows
        // path's JOYERR_UNPLUGGED.
        EXPECT_EQ(fake.joyGetPosEx(Wheel, info), system == System::Windows ? JoyErrUnplugged : JoyErrParms);
        EXPECT_EQ(fake.faultsFired, 1u);
        EXPECT_EQ(fake.joyGetPosEx(Wheel, info), JoyErrNoError);
        // The wheel is found again on the next call with buttons 1 and 12 still held.
        EXPECT_EQ(info.dwButtons, 0x801u);
        // Both calls are recorded, the failed one included, in the order they were made.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"joyGetPosEx(1, 52, 0x80)", "joyGetPosEx(1, 52, 0x80)"}));
    }
}

}  // namespace

namespace {

// A press for a time is down from its start up to, not at, its end, on either
// system; unplugging takes it away with the controller.
TEST(FakeJoystick, ATimedPressIsDownForItsTimeOnly) {
    for (System system : {System::Windows, System::Wine}) {
        FakePlatform fake;
        fake.joystickSystem = system;
        fake.plugController(Wheel, 12);
        fake.holdControllerButton(Wheel, 1);
        // The checks below take this press to be down from time 10 up to, but not at, 50.
        fake.pressControllerButton(Wheel, 12, 10, 40);
        auto buttonsAt = [&](std::uint64_t t) {
            fake.now = t;
            JoyInfoEx info{};
            info.dwSize = sizeof info;
            info.dwFlags = JoyReturnButtons;
            return fake.joyGetPosEx(Wheel, info) == JoyErrNoError ? info.dwButtons : Untouched;
        };
        EXPECT_EQ(buttonsAt(9), 0x1u);
        EXPECT_EQ(buttonsAt(10), 0x801u);
        EXPECT_EQ(buttonsAt(49), 0x801u);
        // At 50 the press has ended, and only the held button 1 remains.
        EXPECT_EQ(buttonsAt(50), 0x1u);
        fake.pressControllerButton(Wheel, 12, 0, 100);
        fake.unplugController(Wheel);
        fake.plugController(Wheel, 12);
        EXPECT_EQ(buttonsAt(60), 0u) << "nothing is down on a controller plugged in again";
    }
}

}  // namespace
