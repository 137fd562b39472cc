// A stand-in for the game, for the end-to-end tests and the demo.
//
// It offers what Beamlatch needs of the game and nothing more: the window
// (class "LFS", title "Live for Speed"), the six memory locations at their
// fixed addresses, the effect of the light key's messages and the F3 line.
// It draws its state for a person, appends every event to a log file for
// the tests (among them each new content of the message slot, looked at
// every 10 ms and at each key message), and takes commands from its command
// line and, while it runs, as WM_COPYDATA text messages (see e2e/probe).
//
// Commands (on the command line each is written with a leading "--"):
//   log PATH            the event log (default standin.log in the current folder)
//   version TEXT        the version text; shorter texts are padded with zero bytes
//   light-key CODE      the light key binding, a virtual-key code (decimal or 0x..)
//   gate VALUE          the input gate byte (0 lets the hotkey act)
//   view VALUE          the view mode byte (CompactViewMode, the compact view)
//   drop                release every held key, as the game does on its own
//   refuse-access on|off  deny or allow other processes opening this one
//   hang MS             take no message for MS milliseconds, as a game busy loading
//                       does (past 5 s the system counts it hung); logs "hang MS",
//                       then "awake" before it handles what waited
//   title TEXT          the window's title (the game's own is "Live for Speed")
//   quit                close the window and end
#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_memory_map.h"
#include "standin/standin_commands.h"

#ifndef STANDIN_MEMORY_START
#error "STANDIN_MEMORY_START must match the linker's --section-start for .lfsmem"
#endif
#define STANDIN_STR2(x) #x
#define STANDIN_STR(x) STANDIN_STR2(x)
#define STANDIN_MEMORY_SIZE 0x2F6000

// The game's memory: one uninitialised ("b") section that the linker places
// at STANDIN_MEMORY_START. Declared in assembly so that the 3 MB of zeros
// take no room in the file; the asm label keeps the name the same on i686,
// where C names would get a leading underscore.
asm(".section .lfsmem,\"bw\"\n"
    "\t.globl standinGameMemory\n"
    "standinGameMemory:\n"
    "\t.space " STANDIN_STR(STANDIN_MEMORY_SIZE) "\n"
    "\t.text\n");
extern "C" unsigned char standinGameMemory[] __asm__("standinGameMemory");

static_assert(VersionTextAddress >= STANDIN_MEMORY_START, "memory block starts too late");
static_assert(MessageSlotAddress + MessageSlotSize <= STANDIN_MEMORY_START + STANDIN_MEMORY_SIZE, "");
static_assert(KeyStateTableAddress + KeyStateTableSize <= STANDIN_MEMORY_START + STANDIN_MEMORY_SIZE, "");
static_assert(ViewModeAddress < STANDIN_MEMORY_START + STANDIN_MEMORY_SIZE, "memory block ends too early");
static_assert(LightKeyBindingAddress < STANDIN_MEMORY_START + STANDIN_MEMORY_SIZE, "");
static_assert(InputGateAddress < STANDIN_MEMORY_START + STANDIN_MEMORY_SIZE, "");

namespace {

constexpr UINT HangMessage = WM_APP + 1;        // wParam: how long to take no message, in ms
constexpr std::size_t HistorySize = 6;
constexpr UINT_PTR SlotWatchTimer = 1;
constexpr UINT SlotWatchMs = 10;

unsigned char* at(GameAddress address) { return standinGameMemory + (address - STANDIN_MEMORY_START); }

HWND mainWindow = nullptr;
HANDLE logFile = INVALID_HANDLE_VALUE;
std::string logPath = "standin.log";
bool lightsShownOn = false;
bool accessRefused = false;
std::vector<std::string> f3History;  // newest last
unsigned char slotLogged[MessageSlotSize];  // the message slot as last logged
LARGE_INTEGER counterFrequency;

// Milliseconds on the system's monotonic counter, the same clock in every
// process, so tests can compare our times with theirs.
double monotonicMs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(counterFrequency.QuadPart);
}

void logLine(const std::string& text) {
    if (logFile == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u t=%.1f ", st.wHour, st.wMinute, st.wSecond,
                  st.wMilliseconds, monotonicMs());
    std::string line = stamp + text + "\n";
    DWORD written = 0;
    WriteFile(logFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
    return b;
}

// A byte string as the log shows it: printable ASCII as is, the rest as \xNN.
std::string quoted(const unsigned char* bytes, std::size_t size) {
    std::string out = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out + "\"";
}

std::string hexBytes(const unsigned char* bytes, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        out += b;
    }
    return out;
}

// Other processes write the slot without telling us: log each content seen,
// all 64 bytes, so tests can follow what was written and put back.
void watchSlot() {
    const unsigned char* slot = at(MessageSlotAddress);
    if (std::memcmp(slot, slotLogged, MessageSlotSize) == 0) return;
    std::memcpy(slotLogged, slot, MessageSlotSize);
    logLine("slot " + hexBytes(slot, MessageSlotSize));
}

std::string versionQuoted() { return quoted(at(VersionTextAddress), VersionTextSize); }

bool parseByte(const std::string& text, unsigned char& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > 255) return false;
    value = static_cast<unsigned char>(v);
    return true;
}

// Headlights follow the game's own view of its light key.
void updateLights() {
    bool on = *at(KeyStateTableAddress + *at(LightKeyBindingAddress)) != 0;
    if (on != lightsShownOn) {
        lightsShownOn = on;
        logLine(on ? "lights on" : "lights off");
    }
    if (mainWindow) InvalidateRect(mainWindow, nullptr, TRUE);
}

// Denies (or allows again) opening this process from outside; this is how
// the game refuses Beamlatch's memory access.
bool setAccessRefused(bool refuse) {
    EXPLICIT_ACCESSA entry{};
    entry.grfAccessPermissions = refuse ? (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION) : PROCESS_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = const_cast<char*>("EVERYONE");
    PACL acl = nullptr;
    if (SetEntriesInAclA(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return false;
    DWORD status = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, acl, nullptr);
    LocalFree(acl);
    if (status != ERROR_SUCCESS) return false;
    accessRefused = refuse;
    return true;
}

void closeLog() {
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
}

bool openLog() {
    closeLog();
    logFile = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return logFile != INVALID_HANDLE_VALUE;
}

// Runs one command; false when it is unknown or its argument is bad.
bool runCommand(const std::string& name, const std::string& arg) {
    unsigned char value = 0;
    if (name == "log") {
        logPath = arg;
        return openLog();
    }
    if (name == "version") {
        if (arg.size() > VersionTextSize) return false;
        std::memset(at(VersionTextAddress), 0, VersionTextSize);
        std::memcpy(at(VersionTextAddress), arg.data(), arg.size());
        logLine("version " + versionQuoted());
    } else if (name == "light-key") {
        if (!parseByte(arg, value)) return false;
        *at(LightKeyBindingAddress) = value;
        logLine("light-key " + hex2(value));
        updateLights();
    } else if (name == "gate") {
        if (!parseByte(arg, value)) return false;
        *at(InputGateAddress) = value;
        logLine("gate " + std::to_string(value));
    } else if (name == "view") {
        if (!parseByte(arg, value)) return false;
        *at(ViewModeAddress) = value;
        logLine("view " + std::to_string(value));
    } else if (name == "drop") {
        logLine("drop");
        for (unsigned vk = 0; vk < KeyStateTableSize; ++vk) {
            if (*at(KeyStateTableAddress + vk)) {
                *at(KeyStateTableAddress + vk) = 0;
                logLine("dropped vk=" + hex2(vk));
            }
        }
        updateLights();
    } else if (name == "refuse-access") {
        if (arg != "on" && arg != "off") return false;
        if (!setAccessRefused(arg == "on")) {
            logLine("refuse-access " + arg + " failed");
            return false;
        }
        logLine("refuse-access " + arg);
    } else if (name == "hang") {
        char* end = nullptr;
        unsigned long ms = std::strtoul(arg.c_str(), &end, 10);
        if (arg.empty() || *end != '\0' || ms > 600000) return false;
        // After the command has been answered, so the one who sent it is not held too.
        if (mainWindow) PostMessageA(mainWindow, HangMessage, static_cast<WPARAM>(ms), 0);
    } else if (name == "title") {
        if (!mainWindow || !SetWindowTextA(mainWindow, arg.c_str())) return false;
        logLine("title " + quoted(reinterpret_cast<const unsigned char*>(arg.data()), arg.size()));
    } else if (name == "quit") {
        logLine("quit");
        if (mainWindow) PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    } else {
        return false;
    }
    if (mainWindow) InvalidateRect(mainWindow, nullptr, TRUE);
    return true;
}

bool takesArgument(const std::string& name) { return name != "drop" && name != "quit"; }

// "name rest-of-line": the argument is kept verbatim, trailing blanks included.
bool runCommandLine(const std::string& line) {
    std::size_t space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    bool ok = runCommand(name, arg);
    if (!ok) logLine("command rejected " + quoted(reinterpret_cast<const unsigned char*>(line.data()), line.size()));
    return ok;
}

void onKey(bool down, WPARAM wParam, LPARAM lParam) {
    unsigned vk = static_cast<unsigned>(wParam) & 0xFFu;
    // Sent: by SendMessage from another thread (Beamlatch); queued: real input.
    bool sent = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
    char text[96];
    std::snprintf(text, sizeof text, "key %s vk=0x%02X lparam=0x%08lX %s", down ? "down" : "up", vk,
                  static_cast<unsigned long>(static_cast<DWORD>(lParam)), sent ? "sent" : "queued");
    logLine(text);
    watchSlot();

    unsigned char* entry = at(KeyStateTableAddress + vk);
    if (vk == VK_F3 && !down && *entry) {
        const unsigned char* slot = at(MessageSlotAddress);
        std::size_t length = 0;
        while (length < MessageSlotSize && slot[length]) ++length;
        std::string line(reinterpret_cast<const char*>(slot), length);
        logLine("f3 line " + quoted(slot, length) + " bytes=" + hexBytes(slot, length));
        f3History.push_back(line);
        if (f3History.size() > HistorySize) f3History.erase(f3History.begin());
    }
    *entry = down ? 1 : 0;
    updateLights();
}

COLORREF caretColour(char digit) {
    switch (digit) {
        case '0': return RGB(0, 0, 0);
        case '1': return RGB(255, 64, 64);
        case '2': return RGB(96, 255, 96);
        case '3': return RGB(255, 255, 64);
        case '4': return RGB(64, 96, 255);
        case '5': return RGB(255, 64, 255);
        case '6': return RGB(64, 224, 255);
        default: return RGB(255, 255, 255);
    }
}

// Draws a line with the game's colour codes (a caret and a digit) applied.
void drawColouredLine(HDC dc, int x, int y, const std::string& line) {
    SetTextColor(dc, RGB(255, 255, 255));
    std::string run;
    auto flush = [&]() {
        if (run.empty()) return;
        SIZE size;
        TextOutA(dc, x, y, run.data(), static_cast<int>(run.size()));
        GetTextExtentPoint32A(dc, run.data(), static_cast<int>(run.size()), &size);
        x += size.cx;
        run.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '^' && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
            flush();
            SetTextColor(dc, caretColour(line[i + 1]));
            ++i;
        } else {
            run += line[i];
        }
    }
    flush();
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH back = CreateSolidBrush(RGB(24, 28, 40));
    FillRect(dc, &client, back);
    DeleteObject(back);
    SetBkMode(dc, TRANSPARENT);

    HFONT big = CreateFontA(30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HFONT normal = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HFONT line = CreateFontA(18, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, big);

    // The headlamp.
    HBRUSH lamp = CreateSolidBrush(lightsShownOn ? RGB(255, 230, 80) : RGB(70, 70, 80));
    HGDIOBJ oldBrush = SelectObject(dc, lamp);
    Ellipse(dc, 20, 20, 80, 80);
    SelectObject(dc, oldBrush);
    DeleteObject(lamp);
    SetTextColor(dc, lightsShownOn ? RGB(255, 230, 80) : RGB(160, 160, 170));
    const char* title = lightsShownOn ? "HEADLIGHTS ON" : "HEADLIGHTS OFF";
    TextOutA(dc, 100, 34, title, static_cast<int>(std::strlen(title)));

    SelectObject(dc, normal);
    SetTextColor(dc, RGB(200, 200, 210));
    unsigned char gate = *at(InputGateAddress);
    unsigned char key = *at(LightKeyBindingAddress);
    char info[4][128];
    std::snprintf(info[0], sizeof info[0], "Version text: %s    memory access: %s", versionQuoted().c_str(),
                  accessRefused ? "refused" : "allowed");
    std::snprintf(info[1], sizeof info[1], "Light key: 0x%02X%s%c%s    held: %s", key, key >= 0x30 && key <= 0x5A ? " '" : "",
                  key >= 0x30 && key <= 0x5A ? key : ' ', key >= 0x30 && key <= 0x5A ? "'" : "",
                  *at(KeyStateTableAddress + key) ? "yes" : "no");
    std::snprintf(info[2], sizeof info[2], "Input gate: %u (%s)    view mode: %u%s", gate,
                  gate == InputGateOpen ? "open" : "closed", *at(ViewModeAddress), *at(ViewModeAddress) == CompactViewMode ? " (compact)" : "");
    std::snprintf(info[3], sizeof info[3], "F3 lines (newest last):");
    for (int i = 0; i < 4; ++i) TextOutA(dc, 20, 100 + i * 22, info[i], static_cast<int>(std::strlen(info[i])));

    RECT strip = {20, 190, client.right - 20, 190 + static_cast<LONG>(HistorySize) * 26 + 8};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &strip, black);
    DeleteObject(black);
    SelectObject(dc, line);
    for (std::size_t i = 0; i < f3History.size(); ++i)
        drawColouredLine(dc, 30, 196 + static_cast<int>(i) * 26, f3History[i]);

    SelectObject(dc, oldFont);
    DeleteObject(big);
    DeleteObject(normal);
    DeleteObject(line);
    EndPaint(window, &ps);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            onKey(message == WM_KEYDOWN, wParam, lParam);
            return 0;
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (!data || data->dwData != StandinCommandMagic) return FALSE;
            std::string line(static_cast<const char*>(data->lpData), data->cbData);
            logLine("command " + quoted(reinterpret_cast<const unsigned char*>(line.data()), line.size()));
            return runCommandLine(line) ? TRUE : FALSE;
        }
        case WM_TIMER:
            if (wParam == SlotWatchTimer) watchSlot();
            return 0;
        case HangMessage:
            logLine("hang " + std::to_string(wParam));
            Sleep(static_cast<DWORD>(wParam));
            logLine("awake");
            return 0;
        case WM_NCCREATE:
            // Logged before the default handling gives the window its title: from
            // then on Beamlatch can find it. What CreateWindowEx does after (the
            // X window, under Wine) can take a while on a busy machine.
            logLine("window gets its title");
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_CLOSE:
            // The game's window goes away with its process at once. Destroying it
            // first would keep it findable for 2 s under Wine without a window
            // manager (Wine waits that long for the manager to unmap it).
            logLine("exit");
            closeLog();
            ExitProcess(0);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    QueryPerformanceFrequency(&counterFrequency);
    if (reinterpret_cast<std::uintptr_t>(standinGameMemory) != STANDIN_MEMORY_START) {
        MessageBoxA(nullptr, "The game memory is not at its fixed address (image relocated).", "Stand-in", MB_ICONERROR);
        return 3;
    }

    // The memory is complete before the window exists: Beamlatch may attach
    // the moment the window can be found.
    std::memcpy(at(VersionTextAddress), SupportedVersionText, VersionTextSize);
    *at(LightKeyBindingAddress) = StandinDefaultLightKey;

    // Arguments: "--name [value]"; a value is one argument, kept verbatim.
    std::vector<std::pair<std::string, std::string>> commands;
    for (int i = 1; i < __argc; ++i) {
        std::string arg = __argv[i];
        if (arg.rfind("--", 0) != 0) {
            MessageBoxA(nullptr, ("Unexpected argument: " + arg).c_str(), "Stand-in", MB_ICONERROR);
            return 2;
        }
        std::string name = arg.substr(2);
        std::string value;
        if (takesArgument(name)) {
            if (i + 1 >= __argc) {
                MessageBoxA(nullptr, ("Missing value for " + arg).c_str(), "Stand-in", MB_ICONERROR);
                return 2;
            }
            value = __argv[++i];
        }
        if (name == "log") logPath = value;
        else commands.emplace_back(name, value);
    }
    if (!openLog()) {
        MessageBoxA(nullptr, ("Cannot open the log " + logPath).c_str(), "Stand-in", MB_ICONERROR);
        return 2;
    }
    logLine("start pid=" + std::to_string(GetCurrentProcessId()));
    for (const auto& c : commands) {
        if (!runCommand(c.first, c.second)) {
            logLine("bad option --" + c.first);
            MessageBoxA(nullptr, ("Bad option --" + c.first + " " + c.second).c_str(), "Stand-in", MB_ICONERROR);
            return 2;
        }
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.lpszClassName = GameWindowClass;
    if (!RegisterClassA(&wc)) return 1;
    logLine("creating window");
    mainWindow = CreateWindowExA(0, GameWindowClass, GameWindowTitle, WS_OVERLAPPEDWINDOW, 160, 120, 640, 400,
                                 nullptr, nullptr, instance, nullptr);
    if (!mainWindow) return 1;
    char ready[160];
    std::snprintf(ready, sizeof ready, "window hwnd=0x%llX version=%s light-key=%s gate=%u view=%u access=%s",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mainWindow)),
                  versionQuoted().c_str(), hex2(*at(LightKeyBindingAddress)).c_str(), *at(InputGateAddress),
                  *at(ViewModeAddress), accessRefused ? "refused" : "allowed");
    logLine(ready);
    std::memcpy(slotLogged, at(MessageSlotAddress), MessageSlotSize);
    SetTimer(mainWindow, SlotWatchTimer, SlotWatchMs, nullptr);
    ShowWindow(mainWindow, show);
    UpdateWindow(mainWindow);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    logLine("exit");
    closeLog();
    return 0;
}
