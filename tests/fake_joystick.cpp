// The fake platform: game controllers, through WINMM's joystick functions.
//
// Sources: the functions' documentation on Microsoft Learn (joyGetNumDevs,
// joyGetDevCapsA, joyGetPosEx and the JOYINFOEX structure), quoted where it
// decides an answer; and what this machine's Wine 8 answered with no
// controller (the probe's `joysticks` command): joyGetNumDevs 16, and
// JOYERR_PARMS from joyGetDevCapsA and joyGetPosEx for every id from 0 to 16,
// whatever the structure's size. A controller plugged in was not seen under
// Wine (it has none here): with one, Wine answers here as Windows does.
#include <string>

#include "tests/fake_internal.h"
#include "tests/fake_platform.h"

using fake::hex;

namespace {

// WINMM's ids: 0 to 15 (joyGetNumDevs answers 16 on Windows, and under Wine 8, seen).
constexpr std::uint32_t JoystickIds = 16;
constexpr std::uint32_t MostButtons = 32;  // JOYINFOEX's dwButtons has a bit for each

std::uint32_t buttonBit(std::uint32_t button) { return std::uint32_t{1} << (button - 1); }

}  // namespace

void FakePlatform::plugController(std::uint32_t id, std::uint32_t buttonCount, const std::string& name) {
    if (id >= JoystickIds || buttonCount < 1 || buttonCount > MostButtons) {
        fake::misuse() << "a controller has an id from 0 to 15 and 1 to 32 buttons";
        return;
    }
    controllers[id] = Controller{true, buttonCount, 0, name};
}

void FakePlatform::unplugController(std::uint32_t id) {
    auto it = controllers.find(id);
    if (it == controllers.end() || !it->second.plugged) {
        fake::misuse() << "unplugging controller " << id << ", which is not plugged in";
        return;
    }
    it->second.plugged = false;
    it->second.buttonsDown = 0;
    it->second.presses.clear();
}

void FakePlatform::holdControllerButton(std::uint32_t id, std::uint32_t button) {
    Controller* controller = pluggedController(id);
    if (controller == nullptr || button < 1 || button > controller->buttonCount) {
        fake::misuse() << "button " << button << " of controller " << id << ", which it does not have";
        return;
    }
    controller->buttonsDown |= buttonBit(button);
}

void FakePlatform::releaseControllerButton(std::uint32_t id, std::uint32_t button) {
    Controller* controller = pluggedController(id);
    if (controller == nullptr || button < 1 || button > controller->buttonCount) {
        fake::misuse() << "button " << button << " of controller " << id << ", which it does not have";
        return;
    }
    controller->buttonsDown &= ~buttonBit(button);
}

void FakePlatform::pressControllerButton(std::uint32_t id, std::uint32_t button, std::uint64_t afterMs,
                                         std::uint64_t forMs) {
    Controller* controller = pluggedController(id);
    if (controller == nullptr || button < 1 || button > controller->buttonCount || forMs == 0) {
        fake::misuse() << "a press of button " << button << " of controller " << id << " for " << forMs << " ms";
        return;
    }
    controller->presses.push_back({button, now + afterMs, now + afterMs + forMs});
}

// MMSYSERR_NODRIVER, "the joystick driver is not present", on a system
// without one, and where the Win32 layer found no winmm.dll to take the
// function from (a fault that counts); JOYERR_NOERROR where the call goes on.
std::uint32_t FakePlatform::withoutJoystickDriver(const char* function) {
    if (missingFunctions.count(function)) {
        ++faultsFired;
        return MmSysErrNoDriver;
    }
    return joystickSystem == JoystickSystem::NoDriver ? MmSysErrNoDriver : JoyErrNoError;
}

FakePlatform::Controller* FakePlatform::pluggedController(std::uint32_t id) {
    auto it = controllers.find(id);
    return it != controllers.end() && it->second.plugged ? &it->second : nullptr;
}

// "The number of joysticks supported by the current driver or zero if no
// driver is installed": the ids, not the controllers plugged in. A call made
// to fail answers as with no driver.
std::uint32_t FakePlatform::joyGetNumDevs() {
    bool fails = recordFallible("joyGetNumDevs()");
    return fails || withoutJoystickDriver("joyGetNumDevs") != JoyErrNoError ? 0 : JoystickIds;
}

std::uint32_t FakePlatform::joyGetDevCapsA(std::uintptr_t joystickId, JoyCapsA& caps, std::uint32_t size) {
    bool fails = recordFallible("joyGetDevCapsA(" + std::to_string(joystickId) + ", " + std::to_string(size) + ")");
    // The documentation's id -1, which answers only szRegKey whether a controller is there or not.
    if (joystickId == static_cast<std::uintptr_t>(-1)) {
        fake::misuse() << "joyGetDevCapsA with the id -1 is not modelled";
        return MmSysErrInvalParam;
    }
    if (std::uint32_t refused = withoutJoystickDriver("joyGetDevCapsA")) return refused;
    // "An invalid parameter was passed": the fake takes only the whole structure.
    if (size != sizeof(JoyCapsA)) return MmSysErrInvalParam;
    // An id past the driver's, or with no controller: JOYERR_PARMS, as Wine 8
    // answers (seen); the documentation names no code for either. A call made
    // to fail is a controller gone for that moment.
    Controller* controller =
        joystickId < JoystickIds ? pluggedController(static_cast<std::uint32_t>(joystickId)) : nullptr;
    if (controller == nullptr || fails) return JoyErrParms;
    caps = JoyCapsA{};
    controller->name.copy(caps.szPname, sizeof caps.szPname - 1);
    caps.wNumButtons = controller->buttonCount;
    caps.wMaxButtons = MostButtons;
    return JoyErrNoError;
}

std::uint32_t FakePlatform::joyGetPosEx(std::uint32_t joystickId, JoyInfoEx& info) {
    bool fails = recordFallible("joyGetPosEx(" + std::to_string(joystickId) + ", " + std::to_string(info.dwSize) +
                                ", " + hex(info.dwFlags) + ")");
    if (info.dwFlags & ~JoyReturnButtons) {
        fake::misuse() << "joyGetPosEx: of what dwFlags may ask, only the buttons are modelled";
        return MmSysErrInvalParam;
    }
    if (std::uint32_t refused = withoutJoystickDriver("joyGetPosEx")) return refused;
    Controller* controller = joystickId < JoystickIds ? pluggedController(joystickId) : nullptr;
    // Wine 8 with no controller: JOYERR_PARMS for every id, whatever dwSize says (seen).
    if (joystickSystem == JoystickSystem::Wine && (controller == nullptr || fails)) return JoyErrParms;
    // "The specified joystick identifier is invalid."
    if (joystickId >= JoystickIds) return JoyErrParms;
    // "An invalid parameter was passed": dwSize is to be the structure's size.
    if (info.dwSize != sizeof(JoyInfoEx)) return MmSysErrInvalParam;
    // "The specified joystick is not connected to the system." A call made to
    // fail is the controller gone for that moment.
    if (controller == nullptr || fails) return JoyErrUnplugged;
    // Only what dwFlags asks for is written ("JOY_RETURNBUTTONS: dwButtons
    // contains information about each joystick button"); the rest stays as
    // the caller left it. There is no "pressed since" bit: a press that began
    // and ended between two calls is not seen.
    if (info.dwFlags & JoyReturnButtons) {
        info.dwButtons = controller->buttonsDown;
        for (const Controller::TimedPress& press : controller->presses)
            if (press.from <= now && now < press.until) info.dwButtons |= buttonBit(press.button);
    }
    return JoyErrNoError;
}
