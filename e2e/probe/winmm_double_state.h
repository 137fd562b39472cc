// The game controllers that the WINMM double (winmm_double.cpp) shows to the
// program that loads it, as the probe's `controller` command sets them: a
// file in the session's prefix that both map, so that a change the probe
// writes is what the double's next call answers, without a call of its own.
//
// Times are performance-counter ticks (QueryPerformanceCounter): the same
// clock in every process of the session, the one the probe and the stand-in
// answer and log their times by.
#pragma once

#include <cstdint>
#include <cstring>

namespace winmm_double {

// The double's folder in the prefix: the state file, and the log of each
// process that loads the double (PROGRAM-PID.log).
constexpr char Folder[] = "C:\\winmm-double";
constexpr char StateFile[] = "C:\\winmm-double\\controllers.bin";

// Ids 0 to 15: joyGetNumDevs answers 16, as on Windows and under Wine 8 (seen).
constexpr std::uint32_t ControllerCount = 16;
constexpr std::uint32_t ButtonCount = 32;
// Timed presses a controller keeps at once; one that is over frees its slot.
constexpr std::uint32_t PressSlots = 8;

struct TimedPress {
    std::uint32_t buttons;  // their bits, as JOYINFOEX's dwButtons; 0 in a free slot
    std::uint32_t padding;
    std::int64_t from;   // down from this tick
    std::int64_t until;  // up again from this tick
};

struct Controller {
    std::uint32_t plugged;
    std::uint32_t buttonCount;  // JOYCAPS' wNumButtons
    std::uint32_t held;         // buttons held down until released
    char name[32];              // JOYCAPS' szPname
    std::uint32_t padding;
    TimedPress presses[PressSlots];
};

struct State {
    // Odd while the probe writes: a reader that sees it odd, or changed after
    // its copy, keeps the state it read before.
    std::uint32_t generation;
    // What joyGetPosEx answers for an id with no controller: JOYERR_UNPLUGGED
    // as Windows does, or JOYERR_PARMS as Wine 8 does. 0 in a new file: Windows.
    std::uint32_t unpluggedAnswer;
    // Non-zero: the double logs no calls, only its loading (for the
    // benchmark, which measures the program's looks, not the double's file
    // writes). 0 in a new file and after a reset: every call logged.
    std::uint32_t callsUnlogged;
    std::uint32_t padding;
    Controller controllers[ControllerCount];
};

// The buttons of `controller` down at `now`.
inline std::uint32_t buttonsDown(const Controller& controller, std::int64_t now) {
    std::uint32_t down = controller.held;
    for (const TimedPress& press : controller.presses)
        if (press.buttons != 0 && press.from <= now && now < press.until) down |= press.buttons;
    return down;
}

// A consistent copy of the state another process may be writing; false,
// and `copy` untouched, while a write is under way.
inline bool readState(const volatile State& shared, State& copy) {
    std::uint32_t before = shared.generation;
    if (before % 2 != 0) return false;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    State read;
    std::memcpy(&read, const_cast<const State*>(&shared), sizeof read);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (shared.generation != before) return false;
    copy = read;
    return true;
}

// Changes the state as `change` says, with the generation odd meanwhile.
template <typename Change>
void writeState(volatile State& shared, Change change) {
    shared.generation = shared.generation + 1;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    change(*const_cast<State*>(&shared));
    __atomic_thread_fence(__ATOMIC_RELEASE);
    shared.generation = shared.generation + 1;
}

}  // namespace winmm_double
