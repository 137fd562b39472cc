// A double of the system's winmm.dll for the end-to-end scenarios, where
// Wine has no game controller. Installed as the system folder's winmm.dll of
// a scenario session's own prefix and loaded, by a per-program override, for
// beamlatch.exe alone (e2e/harness/controller.py), it exports what Beamlatch
// takes from WINMM: PlaySoundA, which only logs, and the joystick functions,
// which answer for the controllers the probe's `controller` command sets
// (winmm_double_state.h) while the program runs, and the multimedia timer
// (timeSetEvent, timeKillEvent), whose callbacks run on a thread of the
// double's own: one thread per event, which sleeps (Sleep) until the event's
// next time on the performance counter, as WINMM's timer thread waits, so
// that a periodic event keeps its period without drifting.
//
// Each process that loads it gets a log, C:\winmm-double\PROGRAM-PID.log: a
// line when it is loaded, naming the program, and a line for every call, with
// its arguments and its answer, so a scenario sees which controller was asked
// and how often; only the loading's line while the probe's `controller
// log-calls off` holds (the benchmark: a file write per look is the double's
// cost, not the program's). Every line starts with the time, "t=MS", on the
// clock the probe and the stand-in answer and log by.
//
// The answers follow the functions' documentation (Microsoft Learn:
// joyGetNumDevs, joyGetDevCapsA, joyGetPosEx, JOYINFOEX, JOYCAPSA,
// timeSetEvent, timeKillEvent) where it
// says, and tests/fake_joystick.cpp where it does not; both say which.
// Its own definitions of WINMM's functions: declared without dllimport.
#define _WINMM_
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>

#include "e2e/probe/winmm_double_state.h"

namespace {

LARGE_INTEGER counterFrequency;
HANDLE logFile = INVALID_HANDLE_VALUE;
CRITICAL_SECTION logLock;

// The state file, mapped at the first call that finds it; the last
// consistent copy read from it, for while the probe writes.
volatile winmm_double::State* shared = nullptr;
winmm_double::State lastRead;
CRITICAL_SECTION stateLock;

std::int64_t now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void writeLine(const char* format, va_list args) {
    if (logFile == INVALID_HANDLE_VALUE) return;
    char line[512];
    int stamp = std::snprintf(line, sizeof line, "t=%.1f ",
                              static_cast<double>(now()) * 1000.0 / static_cast<double>(counterFrequency.QuadPart));
    int text = std::vsnprintf(line + stamp, sizeof line - stamp - 1, format, args);
    std::size_t length = static_cast<std::size_t>(stamp) + static_cast<std::size_t>(text < 0 ? 0 : text);
    if (length > sizeof line - 2) length = sizeof line - 2;
    line[length++] = '\n';
    EnterCriticalSection(&logLock);
    DWORD written = 0;
    WriteFile(logFile, line, static_cast<DWORD>(length), &written, nullptr);
    LeaveCriticalSection(&logLock);
}

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

// A call's line, unless the state says the calls go unlogged.
void logCall(const winmm_double::State& state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logCall(const winmm_double::State& state, const char* format, ...) {
    if (state.callsUnlogged) return;
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

// PROGRAM-PID.log in the double's folder, PROGRAM the program's file name.
void openLog() {
    char program[MAX_PATH] = "?";
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const char* name = std::strrchr(program, '\\');
    name = name ? name + 1 : program;
    char path[MAX_PATH + 64];
    std::snprintf(path, sizeof path, "%s\\%s-%lu.log", winmm_double::Folder, name, GetCurrentProcessId());
    logFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    log("loaded by %s", program);
}

// The controllers as they are now: none until the probe has made the file.
winmm_double::State currentState() {
    EnterCriticalSection(&stateLock);
    if (shared == nullptr) {
        HANDLE file = CreateFileA(winmm_double::StateFile, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // Read and write, so that the mapping shares the file's pages with the probe's.
            HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(winmm_double::State), nullptr);
            if (mapping != nullptr) {
                shared = static_cast<volatile winmm_double::State*>(
                    MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(winmm_double::State)));
                CloseHandle(mapping);
            }
            CloseHandle(file);
        }
    }
    if (shared != nullptr) winmm_double::readState(*shared, lastRead);
    winmm_double::State state = lastRead;
    LeaveCriticalSection(&stateLock);
    return state;
}

// The multimedia timers' events, by slot; an event's id is its slot plus one
// plus a multiple of the slot count, so that an id killed is not soon taken
// again. A slot is free once its thread has seen the kill and ended.
constexpr UINT TimerSlots = 16;
struct TimerEvent {
    volatile LONG inUse;    // the slot's thread runs
    volatile LONG killed;   // timeKillEvent came: the thread calls no more and ends
    UINT id;
    UINT periodMs;
    bool periodic;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
};
TimerEvent timerEvents[TimerSlots];
UINT timerGeneration = 0;  // under stateLock

DWORD WINAPI timerThread(LPVOID slot) {
    TimerEvent& event = *static_cast<TimerEvent*>(slot);
    const std::int64_t period = counterFrequency.QuadPart * event.periodMs / 1000;
    std::int64_t due = now() + period;
    for (;;) {
        std::int64_t left = due - now();
        if (left > 0) Sleep(static_cast<DWORD>((left * 1000 + counterFrequency.QuadPart - 1) / counterFrequency.QuadPart));
        if (event.killed) break;
        if (now() < due) continue;
        event.callback(event.id, 0, event.user, 0, 0);
        if (!event.periodic) break;
        // A callback that overran its period is not made up for: the next comes a period on.
        due += period;
        if (due < now()) due = now() + period;
    }
    InterlockedExchange(&event.inUse, 0);
    return 0;
}

MMRESULT unpluggedAnswer(const winmm_double::State& state) {
    return state.unpluggedAnswer != 0 ? state.unpluggedAnswer : JOYERR_UNPLUGGED;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        QueryPerformanceFrequency(&counterFrequency);
        InitializeCriticalSection(&logLock);
        InitializeCriticalSection(&stateLock);
        std::memset(&lastRead, 0, sizeof lastRead);
        openLog();
    }
    return TRUE;
}

// Logs the sound asked for: a resource by its id, or a name.
extern "C" __declspec(dllexport) BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
    winmm_double::State state = currentState();
    auto value = reinterpret_cast<ULONG_PTR>(sound);
    if (IS_INTRESOURCE(sound))
        logCall(state, "PlaySoundA(0x%lX, %s, 0x%lX) = 1", static_cast<unsigned long>(value),
                module ? "module" : "null", flags);
    else
        logCall(state, "PlaySoundA(\"%s\", %s, 0x%lX) = 1", sound ? sound : "", module ? "module" : "null", flags);
    return TRUE;
}

// "The number of joysticks supported by the current driver": 16 ids, as
// on Windows and under Wine 8 (seen).
extern "C" __declspec(dllexport) UINT WINAPI joyGetNumDevs() {
    logCall(currentState(), "joyGetNumDevs() = %lu", static_cast<unsigned long>(winmm_double::ControllerCount));
    return winmm_double::ControllerCount;
}

extern "C" __declspec(dllexport) MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT size) {
    winmm_double::State state = currentState();
    MMRESULT answer = JOYERR_NOERROR;
    const winmm_double::Controller* controller = nullptr;
    // "An invalid parameter was passed" (MMSYSERR_INVALPARAM): no structure,
    // or a size that is not JOYCAPSA's; the double takes only the whole one.
    if (caps == nullptr || size != sizeof(JOYCAPSA)) answer = MMSYSERR_INVALPARAM;
    // An id past WINMM's, or one with no controller: JOYERR_PARMS, as Wine 8
    // answers (seen); the documentation names no code for either.
    else if (id >= winmm_double::ControllerCount || !state.controllers[id].plugged) answer = JOYERR_PARMS;
    else controller = &state.controllers[id];
    if (controller != nullptr) {
        std::memset(caps, 0, sizeof *caps);
        std::memcpy(caps->szPname, controller->name, sizeof caps->szPname);
        caps->szPname[sizeof caps->szPname - 1] = '\0';
        caps->wNumButtons = controller->buttonCount;
        caps->wMaxButtons = winmm_double::ButtonCount;
        caps->wXmax = caps->wYmax = 65535;
        caps->wNumAxes = caps->wMaxAxes = 2;
        caps->wPeriodMin = 10;
        caps->wPeriodMax = 1000;
        logCall(state, "joyGetDevCapsA(%llu, %u) = 0 buttons=%u name=\"%s\"", static_cast<unsigned long long>(id),
                size, caps->wNumButtons, caps->szPname);
    } else {
        logCall(state, "joyGetDevCapsA(%llu, %u) = %u", static_cast<unsigned long long>(id), size, answer);
    }
    return answer;
}

extern "C" __declspec(dllexport) MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info) {
    winmm_double::State state = currentState();
    std::int64_t at = now();
    if (info == nullptr) {
        logCall(state, "joyGetPosEx(%u, null) = %u", id, MMSYSERR_INVALPARAM);
        return MMSYSERR_INVALPARAM;
    }
    MMRESULT answer = JOYERR_NOERROR;
    // "The specified joystick identifier is invalid" (JOYERR_PARMS).
    if (id >= winmm_double::ControllerCount) answer = JOYERR_PARMS;
    // "An invalid parameter was passed": dwSize is not the structure's.
    else if (info->dwSize != sizeof(JOYINFOEX)) answer = MMSYSERR_INVALPARAM;
    // "The specified joystick is not connected to the system" (JOYERR_UNPLUGGED), or Wine's JOYERR_PARMS.
    else if (!state.controllers[id].plugged) answer = unpluggedAnswer(state);
    if (answer != JOYERR_NOERROR) {
        logCall(state, "joyGetPosEx(%u, %lu, 0x%lX) = %u", id, info->dwSize, info->dwFlags, answer);
        return answer;
    }
    // Only what dwFlags asks for is written: the buttons with
    // JOY_RETURNBUTTONS; the axes and the hat are not modelled.
    const winmm_double::Controller& controller = state.controllers[id];
    std::uint32_t existing = controller.buttonCount >= 32 ? 0xFFFFFFFFu : (1u << controller.buttonCount) - 1;
    if (info->dwFlags & JOY_RETURNBUTTONS) {
        info->dwButtons = winmm_double::buttonsDown(controller, at) & existing;
        logCall(state, "joyGetPosEx(%u, %lu, 0x%lX) = 0 buttons=0x%08lX", id, info->dwSize, info->dwFlags,
                info->dwButtons);
    } else {
        logCall(state, "joyGetPosEx(%u, %lu, 0x%lX) = 0", id, info->dwSize, info->dwFlags);
    }
    return JOYERR_NOERROR;
}

// "Returns an identifier for the timer event if successful or an error
// otherwise ... NULL if it fails": a delay outside 1 ms to 1,000,000 ms, an
// event kind the double does not model (TIME_CALLBACK_EVENT_SET and
// _PULSE, TIME_KILL_SYNCHRONOUS: Beamlatch asks for none), or no slot left.
extern "C" __declspec(dllexport) MMRESULT WINAPI timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback,
                                                              DWORD_PTR user, UINT flags) {
    winmm_double::State state = currentState();
    UINT id = 0;
    bool modelled = (flags & ~TIME_PERIODIC) == TIME_CALLBACK_FUNCTION && callback != nullptr;
    if (modelled && delay >= 1 && delay <= 1000000) {
        EnterCriticalSection(&stateLock);
        for (UINT slot = 0; slot < TimerSlots && id == 0; ++slot) {
            TimerEvent& event = timerEvents[slot];
            if (event.inUse) continue;
            event.id = slot + 1 + TimerSlots * (++timerGeneration % 1000);
            event.periodMs = delay;
            event.periodic = (flags & TIME_PERIODIC) != 0;
            event.callback = callback;
            event.user = user;
            event.killed = 0;
            event.inUse = 1;
            HANDLE thread = CreateThread(nullptr, 0, timerThread, &event, 0, nullptr);
            if (thread == nullptr) {
                event.inUse = 0;
                break;
            }
            // Its callbacks come close to time, as WINMM's own thread's do.
            SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
            CloseHandle(thread);
            id = event.id;
        }
        LeaveCriticalSection(&stateLock);
    }
    logCall(state, "timeSetEvent(%u, %u, 0x%X) = %u", delay, resolution, flags, id);
    return id;
}

// "MMSYSERR_INVALPARAM: the specified timer event does not exist". Without
// TIME_KILL_SYNCHRONOUS it does not wait for a callback under way, which may
// still finish after it returns; the event's thread ends by its next time.
extern "C" __declspec(dllexport) MMRESULT WINAPI timeKillEvent(UINT id) {
    winmm_double::State state = currentState();
    MMRESULT answer = MMSYSERR_INVALPARAM;
    EnterCriticalSection(&stateLock);
    for (TimerEvent& event : timerEvents) {
        if (!event.inUse || event.killed || event.id != id) continue;
        InterlockedExchange(&event.killed, 1);
        answer = TIMERR_NOERROR;
    }
    LeaveCriticalSection(&stateLock);
    logCall(state, "timeKillEvent(%u) = %u", id, answer);
    return answer;
}
