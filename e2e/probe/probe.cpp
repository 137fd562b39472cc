// The end-to-end tests' eyes inside Wine: looks at windows, message boxes,
// processes and the stand-in's memory, and passes commands to the stand-in.
// Real user input (keys, clicks) comes from xdotool, not from here.
//
//   probe serve                          stays up and answers one request a line on standard
//                                        input: a JSON array of strings, a command and its
//                                        arguments (["status", "32"]); each answer is one JSON
//                                        line {"code": N, "out": "..."} with what the command
//                                        below would exit with and print. Ends at end of input.
//   probe COMMAND ARG...                 one command, its output on standard output
//
// The commands:
//   probe pids NAME                      Windows process ids running NAME (e.g. beamlatch.exe)
//   probe status PID                     the status window: rect and indicator visibility
//   probe wait-status PID MS             wait until PID shows its status window
//   probe wait-indicator PID ID MS       wait until indicator control ID is visible
//   probe wait-only-indicator PID ID MS  wait until it is the one visible indicator, for 50 ms
//   probe box CAPTION                    the first visible box titled CAPTION: owner pid and texts
//   probe wait-box CAPTION MS            wait for such a box
//   probe wait-no-box CAPTION MS         wait until no visible box is titled CAPTION
//   probe hit HWND CODE                  screen point "X Y" in the middle of the window's part
//                                        whose WM_NCHITTEST code is CODE (2 caption, 20 close)
//   probe controls HWND                  child controls with id, class, text, screen rect, state
//   probe client HWND                    the window's client area on screen: "X Y WIDTH HEIGHT"
//   probe display                        the DPI this process was started at and the icon size
//                                        it gives: "dpi=N icon=WIDTHxHEIGHT"
//   probe handles PID                    handles PID holds: all, and those to processes
//   probe resources PID                  handles, GDI objects, working set and its peak (bytes)
//   probe press VK COUNT MIN_MS MAX_MS   COUNT presses of VK by SendInput, each after a random
//                                        pause of MIN_MS to MAX_MS; prints "t=..." as each goes out
//   probe placement PID                  the status window's WINDOWPLACEMENT, 44 bytes in hex
//   probe close PID                      post WM_CLOSE to the status window
//   probe end-session PID                send the status window WM_QUERYENDSESSION, then WM_ENDSESSION
//                                        as a log-off does; fails when the window would hold it up
//   probe terminate PID                  end a process the way Windows does (TerminateProcess)
//   probe read ADDRESS SIZE              bytes of the stand-in's memory, in hex
//   probe write ADDRESS HEXBYTES...      write bytes into the stand-in's memory
//   probe send-key down|up VK            SendMessage a key message to the stand-in, lParam 0
//   probe standin COMMAND [ARG...]       a command to the running stand-in (see standin.cpp)
//   probe hold-file PATH MS              open PATH for reading and writing with no sharing, as an
//                                        editor or a backup may; prints "held", closes it after MS
//   probe key-name KEYDATA               the system's name of a key, by its key message's lParam
//   probe truths                         what the tests must not retype, from Beamlatch's own headers:
//                                        NAME=VALUE lines (game addresses and sizes, control ids, the
//                                        dot's colour, where the options file keeps the reminder)
//   probe dot WIDTH HEIGHT standard|compact  the reminder dot's box "X Y WIDTH HEIGHT" in a client
//                                        area of that size, by Beamlatch's own computation
//   probe wait-process NAME MS [PID...]  wait until a process NAME runs whose id is none of PID
//   probe wait-no-process NAME MS        wait until no process NAME runs
//   probe wait-hung HWND MS              wait until the system counts the window's thread hung
//                                        (no message taken for 5 s)
//   probe wait-control HWND ID MS WANT...  wait until the control's line (as "controls" prints
//                                        it) holds each WANT ("enabled=1", 'text="F8"'); prints it
//   probe wait-log PATH FROM TEXT COUNT MS  wait until the lines of the file PATH after its first
//                                        FROM hold TEXT COUNT times; prints the last such line
//   probe windows                        every top-level window, for diagnosis
//   probe modules PID                    full path of every module loaded in PID, one a line
//   probe load-library NAME              LoadLibraryA(NAME) in the probe itself, as a program
//                                        asks for a DLL by name; prints the path it got
//   probe debug-run PATH                 run the program PATH as its debugger, in the current
//                                        folder, until it ends; prints "exit=CODE" then
//
// Times ("t=") are milliseconds on the monotonic counter the stand-in logs.
// The waits poll every 5 ms here, inside the Wine session, so a time they
// print is within a few milliseconds of the event.
// Exit code 0 on success, 1 when the thing looked for is absent or a wait
// timed out, 2 on bad usage.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <random>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/timings.h"
#include "app/startup.h"
#include "game/game_memory_map.h"
#include "lights/reminder.h"
#include "resource_ids.h"
#include "settings/settings.h"
#include "standin/standin_commands.h"

namespace {

// What a command prints: kept until the command ends, and then written out
// or, when serving, sent as one answer.
std::string output;
bool serving = false;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Out at once, for a command whose caller acts on a line before it ends;
// when serving, the answer waits for the end anyway.
void flushOut() {
    if (serving) return;
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    output.clear();
}

constexpr int StatusIndicators[] = {IDC_INDICATOR_LIGHTS_ON, IDC_INDICATOR_LIGHTS_OFF, IDC_INDICATOR_WAITING,
                                    IDC_INDICATOR_FOUND};

// NAME=VALUE lines for the scripts, each from the header that defines it.
void printTruths() {
    const std::pair<const char*, unsigned long> addresses[] = {
        {"VERSION_TEXT_ADDRESS", VersionTextAddress},     {"MESSAGE_SLOT_ADDRESS", MessageSlotAddress},
        {"INPUT_GATE_ADDRESS", InputGateAddress},         {"KEY_STATE_TABLE_ADDRESS", KeyStateTableAddress},
        {"LIGHT_KEY_BINDING_ADDRESS", LightKeyBindingAddress}, {"VIEW_MODE_ADDRESS", ViewModeAddress},
    };
    for (const auto& [name, value] : addresses) say("%s=0x%lX\n", name, value);
    say("VERSION_TEXT_SIZE=%u\n", static_cast<unsigned>(VersionTextSize));
    say("MESSAGE_SLOT_SIZE=%u\n", static_cast<unsigned>(MessageSlotSize));
    // Where the options file keeps the reminder, and the value that means a tone.
    say("REMINDER_MODE_OFFSET=%u\n", static_cast<unsigned>(offsetof(Settings, reminderMode)));
    say("REMINDER_MODE_AUDIBLE=%d\n", static_cast<int>(ReminderMode::Audible));
    say("STANDIN_LIGHT_KEY=0x%02X\n", StandinDefaultLightKey);
    say("POLL_INTERVAL_MS=%u\n", static_cast<unsigned>(PollIntervalMs));
    say("CONFLICT_TITLE=%s\n", ConflictTitle);
    say("SUPPORTED_VERSION_BYTES=");
    for (std::size_t i = 0; i < VersionTextSize; ++i)
        say(i ? " %02X" : "%02X", static_cast<unsigned char>(SupportedVersionText[i]));
    say("\n");
    const std::pair<const char*, int> controls[] = {
        {"INDICATOR_LIGHTS_ON", IDC_INDICATOR_LIGHTS_ON},   {"INDICATOR_LIGHTS_OFF", IDC_INDICATOR_LIGHTS_OFF},
        {"INDICATOR_WAITING", IDC_INDICATOR_WAITING},       {"INDICATOR_FOUND", IDC_INDICATOR_FOUND},
        {"CONFIG_OK", IDOK},                                {"CONFIG_CANCEL", IDCANCEL},
        {"CONFIG_AUDIBLE", IDC_CONFIG_AUDIBLE},             {"CONFIG_VISUAL", IDC_CONFIG_VISUAL},
        {"CONFIG_SET_HOTKEY", IDC_CONFIG_SET_HOTKEY},       {"CONFIG_NONE", IDC_CONFIG_NONE},
        {"CONFIG_HOTKEY_NAME", IDC_CONFIG_HOTKEY_NAME},     {"CONFIG_HOTKEY_LABEL", IDC_CONFIG_HOTKEY_LABEL},
        {"CONFIG_REMINDER_LABEL", IDC_CONFIG_REMINDER_LABEL},
    };
    for (const auto& [name, value] : controls) say("%s=%d\n", name, value);
    // As an image shows it: #RRGGBB from the COLORREF's 0x00BBGGRR.
    say("DOT_COLOUR=#%02X%02X%02X\n", GetRValue(ReminderFillColour), GetGValue(ReminderFillColour),
                GetBValue(ReminderFillColour));
}
constexpr DWORD PollMs = 5;
// How long a state must last to count as steady, not a moment inside a handler's change.
constexpr DWORD SteadyMs = 50;
constexpr DWORD SteadySlackMs = 450;

double monotonicMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string className(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string windowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

DWORD windowPid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

BOOL CALLBACK collectWindow(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> windows;
    EnumChildWindows(parent, collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Beamlatch's status window: a dialog with an empty caption owned by PID.
HWND findStatusWindow(DWORD pid) {
    for (HWND w : topLevelWindows())
        if (windowPid(w) == pid && className(w) == "#32770" && windowText(w).empty()) return w;
    return nullptr;
}

HWND findBox(const std::string& caption) {
    for (HWND w : topLevelWindows())
        if (IsWindowVisible(w) && className(w) == "#32770" && windowText(w) == caption) return w;
    return nullptr;
}

std::string rectText(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    char b[96];
    std::snprintf(b, sizeof b, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    return b;
}

// "abc" with quotes and control characters escaped, for one-line output.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

void printStatus(HWND w) {
    say("hwnd=0x%llX visible=%d rect=%s", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)),
                IsWindowVisible(w) ? 1 : 0, rectText(w).c_str());
    for (int id : StatusIndicators) {
        HWND item = GetDlgItem(w, id);
        say(" %d=%d", id, item && IsWindowVisible(item) ? 1 : 0);
    }
    say("\n");
}

void printBox(HWND w) {
    say("pid=%lu hwnd=0x%llX caption=%s rect=%s", windowPid(w),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)), quoted(windowText(w)).c_str(),
                rectText(w).c_str());
    std::string text;
    for (HWND c : childWindows(w)) {
        std::string cls = className(c);
        std::string t = windowText(c);
        if (cls == "Static" && !t.empty()) text += (text.empty() ? "" : "|") + t;
        if (cls == "Button") say(" button=%s@%s", quoted(t).c_str(), rectText(c).c_str());
    }
    say(" text=%s\n", quoted(text).c_str());
}

// One control as "controls" prints it: id, class, text, screen rect, state.
std::string controlLine(HWND parent, HWND c) {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(parent, nullptr), &gui);
    char line[2048];
    std::snprintf(line, sizeof line, "id=%d class=%s text=%s rect=%s visible=%d enabled=%d checked=%d focus=%d",
                  GetDlgCtrlID(c), className(c).c_str(), quoted(windowText(c)).c_str(), rectText(c).c_str(),
                  IsWindowVisible(c) ? 1 : 0, IsWindowEnabled(c) ? 1 : 0,
                  className(c) == "Button" ? static_cast<int>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0,
                  gui.hwndFocus == c ? 1 : 0);
    return line;
}

// Windows process ids of the processes running the image NAME.
std::vector<DWORD> processIds(const char* name) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, name) == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// The lines of a file another process appends to, read as they are now.
std::vector<std::string> fileLines(const char* path) {
    std::vector<std::string> lines;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    // A last line without its newline is still being written: not yet a line.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Polls `check` every few milliseconds until it yields true or time runs out.
template <typename Check>
bool waitFor(DWORD timeoutMs, Check check) {
    DWORD start = GetTickCount();
    for (;;) {
        if (check()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(PollMs);
    }
}

// Wine's GetProcessHandleCount is a stub that yields 0, so handles are
// counted in the system's handle list, which Wine fills from its server.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
constexpr int SystemHandleInformationClass = 16;
constexpr NTSTATUS StatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
using NtQuerySystemInformationFn = NTSTATUS(WINAPI*)(int, PVOID, ULONG, PULONG);

struct HandleCounts {
    unsigned long total = 0;
    unsigned long process = 0;
};

bool countHandles(DWORD pid, HandleCounts& counts) {
    auto query = reinterpret_cast<NtQuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return false;
    // A handle of our own to a process tells which object type is "process".
    HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    if (!self) return false;
    std::vector<unsigned char> buffer(1 << 16);
    NTSTATUS status;
    for (;;) {
        ULONG needed = 0;
        status = query(SystemHandleInformationClass, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != StatusInfoLengthMismatch) break;
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
    }
    bool ok = status >= 0;
    if (ok) {
        const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
        int processType = -1;
        for (ULONG i = 0; i < list->count; ++i) {
            const SystemHandleEntry& e = list->entries[i];
            if (e.ownerPid == GetCurrentProcessId() && e.handle == reinterpret_cast<std::uintptr_t>(self))
                processType = e.objectType;
        }
        ok = processType >= 0;
        for (ULONG i = 0; ok && i < list->count; ++i) {
            const SystemHandleEntry& e = list->entries[i];
            if (e.ownerPid != pid) continue;
            ++counts.total;
            if (e.objectType == processType) ++counts.process;
        }
    }
    CloseHandle(self);
    return ok;
}

// GDI objects a process holds. Wine's GetGuiResources is a stub, so there
// the count comes from Wine's GDI handle table, which the process's PEB
// points to: one 16-byte entry per handle, a nonzero type while in use,
// stock objects flagged in the byte before the type.
struct WineGdiHandleEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint8_t extTypeAndStock;
    std::uint8_t type;
    std::uint16_t generation;
};
static_assert(sizeof(WineGdiHandleEntry) == 16, "Wine's GDI_HANDLE_ENTRY");
constexpr std::size_t WineGdiHandleCount = 0x10000;
constexpr std::uint8_t WineGdiStockFlag = 0x80;
using NtQueryInformationProcessFn = NTSTATUS(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

bool countWineGdiObjects(HANDLE process, unsigned long& count) {
    auto query = reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) return false;
    struct {
        PVOID reserved1;
        PVOID pebBaseAddress;
        PVOID reserved2[4];
    } basic{};
    if (query(process, 0 /* ProcessBasicInformation */, &basic, sizeof basic, nullptr) < 0) return false;
    // PEB.GdiSharedHandleTable: 0xF8 in a 64-bit PEB.
    PVOID table = nullptr;
    if (!ReadProcessMemory(process, static_cast<const char*>(basic.pebBaseAddress) + 0xF8, &table, sizeof table,
                           nullptr) ||
        !table)
        return false;
    std::vector<WineGdiHandleEntry> entries(WineGdiHandleCount);
    if (!ReadProcessMemory(process, table, entries.data(), entries.size() * sizeof(WineGdiHandleEntry), nullptr))
        return false;
    count = 0;
    for (const WineGdiHandleEntry& e : entries)
        if (e.type != 0 && !(e.extTypeAndStock & WineGdiStockFlag)) ++count;
    return true;
}

bool isWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

bool countGdiObjects(HANDLE process, unsigned long& count) {
    count = GetGuiResources(process, GR_GDIOBJECTS);
    if (count != 0) return true;
    return isWine() && countWineGdiObjects(process, count);
}

// One press and release of a key as the keyboard would give it.
bool pressKey(WORD vk, WORD scanCode) {
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = vk;
        key.ki.wScan = scanCode;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof(INPUT)) == 2;
}

unsigned long parseNumber(const char* text) { return std::strtoul(text, nullptr, 0); }

HWND parseHwnd(const char* text) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 0)));
}

int usage() {
    std::fprintf(stderr, "usage: probe COMMAND ARGS... (see probe.cpp)\n");
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    // The game a command is for: "hwnd=0x..." as its first argument, else the
    // first window of the game's class (there may be two copies).
    HWND chosenGame = nullptr;
    bool gameChosen = argc >= 3 && std::strncmp(argv[2], "hwnd=", 5) == 0;
    if (gameChosen) {
        chosenGame = parseHwnd(argv[2] + 5);
        for (int i = 2; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    auto gameWindow = [&]() -> HWND {
        if (gameChosen) return IsWindow(chosenGame) ? chosenGame : nullptr;
        return FindWindowA("LFS", nullptr);
    };
    auto need = [&](int n) { return argc >= n + 2; };

    if (command == "pids" && need(1)) {
        std::vector<DWORD> ids = processIds(argv[2]);
        for (DWORD id : ids) say("%lu\n", id);
        return ids.empty() ? 1 : 0;
    }
    if (command == "wait-process" && need(2)) {
        std::vector<DWORD> known;
        for (int i = 4; i < argc; ++i) known.push_back(parseNumber(argv[i]));
        DWORD found = 0;
        if (!waitFor(parseNumber(argv[3]), [&] {
                for (DWORD id : processIds(argv[2]))
                    if (std::find(known.begin(), known.end(), id) == known.end()) return (found = id) != 0;
                return false;
            }))
            return 1;
        say("%lu\n", found);
        return 0;
    }
    if (command == "wait-no-process" && need(2)) {
        return waitFor(parseNumber(argv[3]), [&] { return processIds(argv[2]).empty(); }) ? 0 : 1;
    }
    if (command == "wait-hung" && need(2)) {
        HWND w = parseHwnd(argv[2]);
        return waitFor(parseNumber(argv[3]), [&] { return IsHungAppWindow(w) != FALSE; }) ? 0 : 1;
    }
    if (command == "wait-control" && need(3)) {
        HWND parent = parseHwnd(argv[2]);
        int id = static_cast<int>(parseNumber(argv[3]));
        std::string line;
        bool shown = waitFor(parseNumber(argv[4]), [&] {
            HWND c = GetDlgItem(parent, id);
            if (!c) return false;
            line = controlLine(parent, c);
            for (int i = 5; i < argc; ++i)
                if ((" " + line + " ").find(std::string(" ") + argv[i] + " ") == std::string::npos) return false;
            return true;
        });
        say("%s\n", line.c_str());
        return shown ? 0 : 1;
    }
    if (command == "wait-log" && need(5)) {
        std::size_t from = parseNumber(argv[3]), want = parseNumber(argv[5]);
        std::string text = argv[4], last;
        std::size_t count = 0;
        bool seen = waitFor(parseNumber(argv[6]), [&] {
            std::vector<std::string> lines = fileLines(argv[2]);
            count = 0;
            for (std::size_t i = from; i < lines.size(); ++i)
                if (lines[i].find(text) != std::string::npos) {
                    ++count;
                    last = lines[i];
                }
            return count >= want;
        });
        say("count=%lu %s\n", static_cast<unsigned long>(count), last.c_str());
        return seen ? 0 : 1;
    }
    if (command == "status" && need(1)) {
        HWND w = findStatusWindow(parseNumber(argv[2]));
        if (!w) return 1;
        printStatus(w);
        return 0;
    }
    if (command == "wait-status" && need(2)) {
        DWORD pid = parseNumber(argv[2]);
        HWND w = nullptr;
        if (!waitFor(parseNumber(argv[3]), [&] {
                w = findStatusWindow(pid);
                return w && IsWindowVisible(w);
            }))
            return 1;
        say("t=%.1f ", monotonicMs());
        printStatus(w);
        return 0;
    }
    if ((command == "wait-indicator" || command == "wait-only-indicator") && need(3)) {
        DWORD pid = parseNumber(argv[2]);
        int id = static_cast<int>(parseNumber(argv[3]));
        bool alone = command == "wait-only-indicator";
        HWND w = nullptr;
        auto shows = [&] {
            w = findStatusWindow(pid);
            if (!w) return false;
            for (int other : StatusIndicators) {
                HWND item = GetDlgItem(w, other);
                bool shown = item && IsWindowVisible(item);
                if (other == id ? !shown : alone && shown) return false;
            }
            return true;
        };
        // Beamlatch hides one indicator and shows the other in two calls; seen
        // from here, the moment between them can look like the one shown alone.
        // Alone means so for a while.
        bool steady = false;
        DWORD since = 0;
        // Room for the steady stretch even when the question is "now", on a busy machine.
        DWORD timeout = parseNumber(argv[4]);
        if (alone) timeout = std::max<DWORD>(timeout, SteadyMs + SteadySlackMs);
        bool seen = waitFor(timeout, [&] {
            if (!shows()) {
                steady = false;
                return false;
            }
            if (!alone) return true;
            if (!steady) {
                steady = true;
                since = GetTickCount();
            }
            return GetTickCount() - since >= SteadyMs;
        });
        if (!seen) {
            if (w) printStatus(w);
            return 1;
        }
        say("t=%.1f ", monotonicMs());
        printStatus(w);
        return 0;
    }
    if (command == "box" && need(1)) {
        HWND w = findBox(argv[2]);
        if (!w) return 1;
        printBox(w);
        return 0;
    }
    if (command == "wait-box" && need(2)) {
        HWND w = nullptr;
        if (!waitFor(parseNumber(argv[3]), [&] { return (w = findBox(argv[2])) != nullptr; })) return 1;
        say("t=%.1f ", monotonicMs());
        printBox(w);
        return 0;
    }
    if (command == "wait-no-box" && need(2)) {
        return waitFor(parseNumber(argv[3]), [&] { return findBox(argv[2]) == nullptr; }) ? 0 : 1;
    }
    if (command == "hit" && need(2)) {
        HWND w = parseHwnd(argv[2]);
        LRESULT code = static_cast<LRESULT>(parseNumber(argv[3]));
        RECT r{};
        if (!GetWindowRect(w, &r)) return 1;
        long sumX = 0, sumY = 0, count = 0;
        // Every other pixel, from the top down to 20 rows past the first
        // that has the part: enough for a caption button, or a point well
        // inside the client area, however high the DPI makes the caption.
        LONG firstRow = r.bottom;
        for (LONG y = r.top; y < r.bottom && y < firstRow + 20; y += 2) {
            for (LONG x = r.left; x < r.right; x += 2) {
                DWORD_PTR hit = 0;
                if (!SendMessageTimeoutA(w, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 1000, &hit)) return 1;
                if (static_cast<LRESULT>(hit) == code) {
                    firstRow = std::min(firstRow, y);
                    sumX += x;
                    sumY += y;
                    ++count;
                }
            }
        }
        if (!count) return 1;
        say("%ld %ld\n", sumX / count, sumY / count);
        return 0;
    }
    if (command == "controls" && need(1)) {
        HWND parent = parseHwnd(argv[2]);
        if (!IsWindow(parent)) return 1;
        for (HWND c : childWindows(parent)) say("%s\n", controlLine(parent, c).c_str());
        return 0;
    }
    if (command == "client" && need(1)) {
        HWND w = parseHwnd(argv[2]);
        RECT r{};
        POINT origin{0, 0};
        if (!GetClientRect(w, &r) || !ClientToScreen(w, &origin)) return 1;
        say("%ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (command == "display") {
        HDC screen = GetDC(nullptr);
        if (!screen) return 1;
        int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        say("dpi=%d icon=%dx%d\n", dpi, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        return 0;
    }
    if (command == "handles" && need(1)) {
        HandleCounts counts;
        if (!countHandles(parseNumber(argv[2]), counts)) return 1;
        say("total=%lu process=%lu\n", counts.total, counts.process);
        return 0;
    }
    if (command == "resources" && need(1)) {
        DWORD pid = parseNumber(argv[2]);
        HandleCounts counts;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (!process) return 1;
        unsigned long gdi = 0;
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        bool ok = countHandles(pid, counts) && countGdiObjects(process, gdi) &&
                  GetProcessMemoryInfo(process, &memory, sizeof memory);
        CloseHandle(process);
        if (!ok) return 1;
        say("handles=%lu gdi=%lu working_set=%llu peak_working_set=%llu\n", counts.total, gdi,
                    static_cast<unsigned long long>(memory.WorkingSetSize),
                    static_cast<unsigned long long>(memory.PeakWorkingSetSize));
        return 0;
    }
    if (command == "press" && need(4)) {
        WORD vk = static_cast<WORD>(parseNumber(argv[2]));
        unsigned long count = parseNumber(argv[3]), lowest = parseNumber(argv[4]), highest = parseNumber(argv[5]);
        if (highest < lowest) return usage();
        std::mt19937 random(static_cast<unsigned>(monotonicMs() * 1000.0));
        std::uniform_int_distribution<unsigned long> pause(lowest, highest);
        // Looked up first: the first lookup in a process loads the keyboard
        // layout, which takes tens of milliseconds under Wine.
        WORD scanCode = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
        for (unsigned long i = 0; i < count; ++i) {
            Sleep(pause(random));
            double at = monotonicMs();
            if (!pressKey(vk, scanCode)) return 1;
            say("t=%.1f took=%.1f\n", at, monotonicMs() - at);
            flushOut();
        }
        return 0;
    }
    if (command == "placement" && need(1)) {
        HWND w = findStatusWindow(parseNumber(argv[2]));
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!w || !GetWindowPlacement(w, &placement)) return 1;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&placement);
        for (std::size_t i = 0; i < sizeof placement; ++i) say(i ? " %02X" : "%02X", bytes[i]);
        say("\n");
        return 0;
    }
    if (command == "close" && need(1)) {
        HWND w = findStatusWindow(parseNumber(argv[2]));
        return w && PostMessageA(w, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == "end-session" && need(1)) {
        // What Windows sends each top-level window when the user logs off:
        // the question, then the answer that the session ends.
        HWND w = findStatusWindow(parseNumber(argv[2]));
        if (!w) return 1;
        DWORD_PTR mayEnd = 0;
        SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &mayEnd);
        say("query=%lu\n", static_cast<unsigned long>(mayEnd));
        SendMessageTimeoutA(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, nullptr);
        // "terminate": as Windows may, the process is ended as soon as WM_ENDSESSION returns.
        if (argc >= 4 && std::strcmp(argv[3], "terminate") == 0) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parseNumber(argv[2]));
            if (!process || !TerminateProcess(process, 1)) return 1;
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
            say("terminated\n");
        }
        return mayEnd ? 0 : 1;
    }
    if (command == "terminate" && need(1)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parseNumber(argv[2]));
        if (!process) return 1;
        BOOL ok = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
        CloseHandle(process);
        return ok ? 0 : 1;
    }
    if (command == "read" && need(2)) {
        HWND game = gameWindow();
        if (!game) return 1;
        HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, windowPid(game));
        if (!process) {
            std::fprintf(stderr, "OpenProcess failed: %lu\n", GetLastError());
            return 1;
        }
        std::size_t size = parseNumber(argv[3]);
        std::vector<unsigned char> bytes(size);
        SIZE_T read = 0;
        BOOL ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(parseNumber(argv[2]))),
                                    bytes.data(), size, &read);
        CloseHandle(process);
        if (!ok || read != size) return 1;
        for (std::size_t i = 0; i < size; ++i) say(i ? " %02X" : "%02X", bytes[i]);
        say("\n");
        return 0;
    }
    if (command == "write" && need(2)) {
        HWND game = gameWindow();
        if (!game) return 1;
        std::vector<unsigned char> bytes;
        for (int i = 3; i < argc; ++i) bytes.push_back(static_cast<unsigned char>(std::strtoul(argv[i], nullptr, 16)));
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, windowPid(game));
        if (!process) return 1;
        SIZE_T written = 0;
        BOOL ok = WriteProcessMemory(process, reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(parseNumber(argv[2]))),
                                     bytes.data(), bytes.size(), &written);
        CloseHandle(process);
        return ok && written == bytes.size() ? 0 : 1;
    }
    if (command == "send-key" && need(2)) {
        HWND game = gameWindow();
        if (!game) return 1;
        SendMessageA(game, std::strcmp(argv[2], "down") == 0 ? WM_KEYDOWN : WM_KEYUP, parseNumber(argv[3]), 0);
        return 0;
    }
    if (command == "standin" && need(1)) {
        HWND game = gameWindow();
        if (!game) return 1;
        std::string line = argv[2];
        for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
        COPYDATASTRUCT data{StandinCommandMagic, static_cast<DWORD>(line.size()), line.data()};
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(game, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                                 &result))
            return 1;
        return result ? 0 : 1;
    }
    if (command == "hold-file" && need(2)) {
        HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        say("held\n");
        flushOut();
        Sleep(parseNumber(argv[3]));
        CloseHandle(file);
        say("let go\n");
        return 0;
    }
    if (command == "key-name" && need(1)) {
        char name[32] = {};
        GetKeyNameTextA(static_cast<LONG>(parseNumber(argv[2])), name, sizeof name);
        say("%s\n", name);
        return 0;
    }
    if (command == "modules" && need(1)) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, parseNumber(argv[2]));
        if (snapshot == INVALID_HANDLE_VALUE) return 1;
        MODULEENTRY32 entry{};
        entry.dwSize = sizeof entry;
        int found = 0;
        for (BOOL ok = Module32First(snapshot, &entry); ok; ok = Module32Next(snapshot, &entry)) {
            say("%s\n", entry.szExePath);
            ++found;
        }
        CloseHandle(snapshot);
        return found ? 0 : 1;
    }
    if (command == "load-library" && need(1)) {
        HMODULE module = LoadLibraryA(argv[2]);
        if (!module) return 1;
        char path[MAX_PATH] = "?";
        GetModuleFileNameA(module, path, sizeof path);
        say("%s\n", path);
        return 0;
    }
    if (command == "debug-run" && need(1)) {
        std::string commandLine = std::string("\"") + argv[2] + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                            nullptr, &startup, &started))
            return 1;
        CloseHandle(started.hThread);
        for (;;) {
            DEBUG_EVENT event{};
            if (!WaitForDebugEvent(&event, INFINITE)) return 1;
            DWORD handling = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint is the debugger's; any other exception goes back to the program.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    handling = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                say("exit=%lu\n", event.u.ExitProcess.dwExitCode);
                ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
                CloseHandle(started.hProcess);
                return 0;
            default:
                break;
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, handling);
        }
    }
    if (command == "truths") {
        printTruths();
        return 0;
    }
    if (command == "dot" && need(3)) {
        std::string layout = argv[4];
        if (layout != "standard" && layout != "compact") return usage();
        ReminderDot dot = computeReminderDot(static_cast<std::int32_t>(parseNumber(argv[2])),
                                             static_cast<std::int32_t>(parseNumber(argv[3])), layout == "compact");
        say("%d %d %d %d\n", dot.x, dot.y, dot.width, dot.height);
        return 0;
    }
    if (command == "windows") {
        for (HWND w : topLevelWindows()) {
            char exe[MAX_PATH] = "?";
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, windowPid(w));
            if (process) {
                DWORD size = sizeof exe;
                QueryFullProcessImageNameA(process, 0, exe, &size);
                CloseHandle(process);
            }
            say("hwnd=0x%llX pid=%lu exe=%s class=%s caption=%s visible=%d rect=%s\n",
                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)), windowPid(w), exe,
                        quoted(className(w)).c_str(), quoted(windowText(w)).c_str(), IsWindowVisible(w) ? 1 : 0,
                        rectText(w).c_str());
        }
        return 0;
    }
    return usage();
}

// One request line: a JSON array of strings. False when it is not one.
bool parseRequest(const std::string& line, std::vector<std::string>& words) {
    std::size_t i = 0;
    auto blank = [&] {
        while (i < line.size() && std::strchr(" \t\r", line[i])) ++i;
    };
    blank();
    if (i >= line.size() || line[i++] != '[') return false;
    blank();
    if (i < line.size() && line[i] == ']') return true;
    for (;;) {
        blank();
        if (i >= line.size() || line[i++] != '"') return false;
        std::string word;
        for (;;) {
            if (i >= line.size()) return false;
            char c = line[i++];
            if (c == '"') break;
            if (c != '\\') {
                word += c;
                continue;
            }
            if (i >= line.size()) return false;
            char e = line[i++];
            if (e == 'n') word += '\n';
            else if (e == 't') word += '\t';
            else if (e == 'r') word += '\r';
            else if (e == 'u' && i + 4 <= line.size()) {
                // Only what the tests send: characters of one byte.
                word += static_cast<char>(std::strtoul(line.substr(i, 4).c_str(), nullptr, 16) & 0xFF);
                i += 4;
            } else word += e;
        }
        words.push_back(word);
        blank();
        if (i >= line.size()) return false;
        char c = line[i++];
        if (c == ']') return true;
        if (c != ',') return false;
    }
}

// Text as a JSON string; bytes above 127 as the characters of the same code.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int serve() {
    serving = true;
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::string> words{"probe"};
        int code = 2;
        output.clear();
        if (parseRequest(line, words)) {
            std::vector<char*> args;
            for (std::string& word : words) args.push_back(word.data());
            code = run(static_cast<int>(args.size()), args.data());
        }
        std::string answer = "{\"code\": " + std::to_string(code) + ", \"out\": " + jsonString(output) + "}\n";
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        std::fflush(stdout);
        line.clear();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", for the program reading it
    _setmode(_fileno(stdin), _O_BINARY);
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
    int code = run(argc, argv);
    flushOut();
    return code;
}
