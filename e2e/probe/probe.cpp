// The end-to-end tests' eyes inside Wine: looks at windows, message boxes,
// processes and the stand-in's memory, and passes commands to the stand-in.
// Real user input (keys, clicks) comes from xdotool, not from here.
//
//   probe serve            stays up and answers one request a line on standard input: a JSON
//                          array of strings, a command and its arguments (["status", "32"]).
//                          Each answer is one JSON line {"code": N, "out": VALUE}, with
//                          "error": "why" beside them when N is not 0. Ends at end of input.
//   probe COMMAND ARG...   one command, for what must run in a folder of its own: the same
//                          answer line on standard output and N as the exit code. A command
//                          that tells something before it ends (hold-file) writes
//                          {"progress": VALUE} lines first.
//
// N is 0 when the command did what it was asked, 1 when the thing looked for
// is absent or a wait timed out, 2 on bad usage. VALUE is what the command
// answers, with named fields: each handler below says what. The table at the
// end, Commands, lists the commands and their arguments.
//
// Strings are Unicode: the probe keeps text in UTF-8 and meets Windows through
// its wide (W) calls, so that a path, a caption or a file name in any script
// reaches it whole; the one text in the ANSI code page is what goes to the
// stand-in, whose commands are in it.
//
// Times ("t") are milliseconds on the monotonic counter the stand-in logs.
// The waits poll every 5 ms here, inside the Wine session, so a time they
// answer is within a few milliseconds of the event.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "app/timings.h"
#include "game/game_memory_map.h"
#include "lights/reminder.h"
#include "resource_ids.h"
#include "settings/hotkey.h"
#include "settings/settings.h"
#include "standin/standin_commands.h"
#include "e2e/probe/winmm_double_state.h"

namespace {

// ---------------------------------------------------------------- text

// UTF-8 as Windows' wide text; a sequence that is not UTF-8 becomes U+FFFD.
std::wstring wide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Wide text, up to its terminating zero, as UTF-8.
std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the zero
    return out;
}

// UTF-8 in the ANSI code page, for a program that reads its text in it.
std::string ansi(const std::string& text) {
    std::wstring w = wide(text);
    int size = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// ---------------------------------------------------------------- JSON

// A JSON text, built from its parts: the one place that writes JSON.
struct Json {
    std::string text = "null";
};

// UTF-8 text as a JSON string, every character past ASCII as its \u escape
// (two, a surrogate pair, past U+FFFF), so that the answer is plain ASCII.
Json json(const std::string& text) {
    std::string out = "\"";
    for (wchar_t c : wide(text)) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return {out + "\""};
}
// Without it a string literal would become a bool.
Json json(const char* text) { return json(std::string(text)); }
Json json(bool value) { return {value ? "true" : "false"}; }
template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
Json json(Integer value) {
    return {std::to_string(value)};
}
// A time in ms, to a tenth.
Json json(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return {text};
}

Json array(const std::vector<Json>& items) {
    std::string out = "[";
    for (const Json& item : items) out += (out.size() > 1 ? ", " : "") + item.text;
    return {out + "]"};
}

Json object(const std::vector<std::pair<std::string, Json>>& fields) {
    std::string out = "{";
    for (const auto& [name, value] : fields) out += (out.size() > 1 ? ", " : "") + json(name).text + ": " + value.text;
    return {out + "}"};
}

// The four hex digits of a \u escape at LINE[I], or nothing.
std::optional<unsigned long> escapedUnit(const std::string& line, std::size_t i) {
    if (i + 4 > line.size()) return std::nullopt;
    for (std::size_t k = i; k < i + 4; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(line[k]))) return std::nullopt;
    return std::strtoul(line.substr(i, 4).c_str(), nullptr, 16);
}

// One request line: a JSON array of strings, each kept in UTF-8. False when
// it is not one, or holds a surrogate escape that is not half of a pair.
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
            else if (e == 'b') word += '\b';
            else if (e == 'f') word += '\f';
            else if (e == 'u') {
                std::optional<unsigned long> code = escapedUnit(line, i);
                if (!code || (*code >= 0xDC00 && *code < 0xE000)) return false;
                i += 4;
                if (*code >= 0xD800 && *code < 0xDC00) {
                    // A character past U+FFFF: the pair's low half follows as \uDC00 to \uDFFF.
                    std::optional<unsigned long> low =
                        line.compare(i, 2, "\\u") == 0 ? escapedUnit(line, i + 2) : std::nullopt;
                    if (!low || *low < 0xDC00 || *low >= 0xE000) return false;
                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    i += 6;
                }
                appendUtf8(word, *code);
            } else word += e;  // '"', '\\' and '/'
        }
        words.push_back(word);
        blank();
        if (i >= line.size()) return false;
        char c = line[i++];
        if (c == ']') return true;
        if (c != ',') return false;
    }
}

// ---------------------------------------------------------------- requests and answers

HWND parseHwnd(const std::string& text) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 0)));
}

struct Request {
    std::vector<std::string> args;  // after the command's name
    // The game a command is for: "hwnd=0x..." as the first argument, else the
    // first window of the game's class (there may be two copies).
    bool gameChosen = false;
    HWND chosenGame = nullptr;

    const std::string& text(std::size_t i) const { return args[i]; }
    unsigned long number(std::size_t i) const { return std::strtoul(args[i].c_str(), nullptr, 0); }
    HWND hwnd(std::size_t i) const { return parseHwnd(args[i]); }
    HWND game() const {
        if (gameChosen) return IsWindow(chosenGame) ? chosenGame : nullptr;
        return FindWindowA("LFS", nullptr);
    }
};

struct Answer {
    int code = 0;
    Json out;
    std::string error;  // why, when code is not 0
};

Answer done(Json out = {}) { return {0, std::move(out), {}}; }
Answer absent(std::string why, Json seen = {}) { return {1, std::move(seen), std::move(why)}; }
Answer misused(std::string why) { return {2, {}, std::move(why)}; }

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

bool serving = false;

// What a command tells before it ends: a line at once when it runs alone;
// when serving, the answer says it all.
void progress(const Json& value) {
    if (serving) return;
    std::string line = object({{"progress", value}}).text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- windows and processes

constexpr int StatusIndicators[] = {IDC_INDICATOR_LIGHTS_ON, IDC_INDICATOR_LIGHTS_OFF, IDC_INDICATOR_WAITING,
                                    IDC_INDICATOR_FOUND};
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

// Polls `check` every few milliseconds until it yields true or time runs
// out; the monotonic time it yielded true at, or nothing. Past the time the
// wait goes on for as long as `goOn` says that what it has begun to see may
// yet come true.
template <typename Check, typename GoOn>
std::optional<double> waitFor(DWORD timeoutMs, Check check, GoOn goOn) {
    DWORD start = GetTickCount();
    for (;;) {
        if (check()) return monotonicMs();
        if (GetTickCount() - start >= timeoutMs && !goOn()) return std::nullopt;
        Sleep(PollMs);
    }
}

template <typename Check>
std::optional<double> waitFor(DWORD timeoutMs, Check check) {
    return waitFor(timeoutMs, check, [] { return false; });
}

std::string className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return utf8(name);
}

std::string windowText(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return utf8(text);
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

// Windows process ids of the processes running the image NAME.
std::vector<DWORD> processIds(const std::string& name) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    std::wstring wanted = wide(name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, wanted.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// The lines of a file another process appends to, read as they are now.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// ---------------------------------------------------------------- what is seen, as JSON

// Returns once the thread of W takes a message (one sent to it, which it
// answers when it next looks for one): what it was doing is done, and what it
// drew is flushed to the display. At most a second for a thread that is busy.
void syncWithThread(HWND w) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
}

Json json(HWND w) {
    return json(format("0x%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w))));
}

Json json(const RECT& r) { return array({json(r.left), json(r.top), json(r.right), json(r.bottom)}); }

Json windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return json(r);
}

// Bytes as hex, "01 AB".
Json hexBytes(const unsigned char* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += format(i ? " %02X" : "%02X", bytes[i]);
    return json(text);
}

bool indicatorShown(HWND status, int id) {
    HWND item = GetDlgItem(status, id);
    return item && IsWindowVisible(item);
}

// The status window: {"hwnd", "visible", "rect": [left, top, right, bottom],
// "indicators": {"ID": visible, ...}}.
Json statusJson(HWND w) {
    std::vector<std::pair<std::string, Json>> indicators;
    for (int id : StatusIndicators) indicators.emplace_back(std::to_string(id), json(indicatorShown(w, id)));
    return object({{"hwnd", json(w)},
                   {"visible", json(IsWindowVisible(w) != FALSE)},
                   {"rect", windowRect(w)},
                   {"indicators", object(indicators)}});
}

// A message box: {"pid", "hwnd", "caption", "rect", "texts": [its static
// texts], "buttons": [{"text", "rect"}, ...]}. Read between the messages of
// its thread, as a control is: by then the box is shown on the display too,
// and a click on a button goes to it.
Json boxJson(HWND w) {
    syncWithThread(w);
    std::vector<Json> texts, buttons;
    for (HWND c : childWindows(w)) {
        std::string cls = className(c), text = windowText(c);
        if (cls == "Static" && !text.empty()) texts.push_back(json(text));
        if (cls == "Button") buttons.push_back(object({{"text", json(text)}, {"rect", windowRect(c)}}));
    }
    return object({{"pid", json(windowPid(w))},
                   {"hwnd", json(w)},
                   {"caption", json(windowText(w))},
                   {"rect", windowRect(w)},
                   {"texts", array(texts)},
                   {"buttons", array(buttons)}});
}

struct ControlState {
    int id;
    std::string cls, text;
    RECT rect;
    bool visible, enabled, focus;
    int checked;  // BM_GETCHECK's answer for a button, else 0
};

// Read between the messages of the control's thread: a handler changes a
// dialog in several calls (the hotkey's name, then the buttons enabled), and
// the state halfway is none that a user sees.
ControlState readControl(HWND parent, HWND c) {
    syncWithThread(c);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(parent, nullptr), &gui);
    ControlState state{GetDlgCtrlID(c), className(c), windowText(c), {}, IsWindowVisible(c) != FALSE,
                       IsWindowEnabled(c) != FALSE, gui.hwndFocus == c, 0};
    GetWindowRect(c, &state.rect);
    if (state.cls == "Button") state.checked = static_cast<int>(SendMessageA(c, BM_GETCHECK, 0, 0));
    return state;
}

// A control: {"id", "class", "text", "rect", "visible", "enabled", "checked", "focus"}.
Json json(const ControlState& c) {
    return object({{"id", json(c.id)},
                   {"class", json(c.cls)},
                   {"text", json(c.text)},
                   {"rect", json(c.rect)},
                   {"visible", json(c.visible)},
                   {"enabled", json(c.enabled)},
                   {"checked", json(c.checked)},
                   {"focus", json(c.focus)}});
}

// Whether the control shows WANT, "FIELD=VALUE": the text as written, a
// state as a number (1 for true). Nothing when FIELD is not a control's.
std::optional<bool> controlShows(const ControlState& c, const std::string& want) {
    std::size_t equals = want.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string field = want.substr(0, equals), value = want.substr(equals + 1);
    if (field == "text") return c.text == value;
    const std::pair<const char*, int> states[] = {{"visible", c.visible}, {"enabled", c.enabled},
                                                  {"checked", c.checked}, {"focus", c.focus}};
    for (const auto& [name, state] : states)
        if (field == name) return std::to_string(state) == value;
    return std::nullopt;
}

// ---------------------------------------------------------------- counting a process's resources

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

// ---------------------------------------------------------------- the commands

// pids NAME: the Windows process ids running NAME (beamlatch.exe), [id, ...].
Answer pids(const Request& r) {
    std::vector<Json> ids;
    for (DWORD id : processIds(r.text(0))) ids.push_back(json(id));
    return ids.empty() ? absent("no process " + r.text(0), array(ids)) : done(array(ids));
}

// wait-process NAME MS [PID...]: until a process NAME runs whose id is none
// of PID; {"pid", "t"}.
Answer waitProcess(const Request& r) {
    std::vector<DWORD> known;
    for (std::size_t i = 2; i < r.args.size(); ++i) known.push_back(r.number(i));
    DWORD found = 0;
    auto seen = waitFor(r.number(1), [&] {
        for (DWORD id : processIds(r.text(0)))
            if (std::find(known.begin(), known.end(), id) == known.end()) return (found = id) != 0;
        return false;
    });
    if (!seen) return absent("no new process " + r.text(0));
    return done(object({{"pid", json(found)}, {"t", json(*seen)}}));
}

// wait-no-process NAME MS: until no process NAME runs; {"t"}, or the ids still running.
Answer waitNoProcess(const Request& r) {
    auto seen = waitFor(r.number(1), [&] { return processIds(r.text(0)).empty(); });
    if (seen) return done(object({{"t", json(*seen)}}));
    return absent(r.text(0) + " still runs", object({{"pids", pids(r).out}}));
}

// wait-hung HWND MS: until the system counts the window's thread hung (no
// message taken for 5 s); {"t"}.
Answer waitHung(const Request& r) {
    HWND w = r.hwnd(0);
    auto seen = waitFor(r.number(1), [&] { return IsHungAppWindow(w) != FALSE; });
    return seen ? done(object({{"t", json(*seen)}})) : absent("the window is not counted hung");
}

// wait-control HWND ID MS [WANT...]: until the dialog's control ID shows each
// WANT, a field and its value ("enabled=1", "text=F8"); {"t", "control"}.
Answer waitControl(const Request& r) {
    HWND parent = r.hwnd(0);
    int id = static_cast<int>(r.number(1));
    std::vector<std::string> wants(r.args.begin() + 3, r.args.end());
    for (const std::string& want : wants)
        if (!controlShows(ControlState{}, want)) return misused("not a control's FIELD=VALUE: " + want);
    std::optional<ControlState> last;
    auto seen = waitFor(r.number(2), [&] {
        HWND c = GetDlgItem(parent, id);
        if (!c) return false;
        last = readControl(parent, c);
        return std::all_of(wants.begin(), wants.end(), [&](const std::string& want) {
            return *controlShows(*last, want);
        });
    });
    Json control = last ? json(*last) : Json{};
    if (!seen) return absent(last ? "the control does not show it" : "no such control", object({{"control", control}}));
    return done(object({{"t", json(*seen)}, {"control", control}}));
}

// wait-log PATH FROM TEXT COUNT MS: until the lines of the file PATH after its
// first FROM hold TEXT COUNT times; {"t", "count", "last"}, the last such line.
Answer waitLog(const Request& r) {
    std::size_t from = r.number(1), want = r.number(3), count = 0;
    std::string last;
    auto seen = waitFor(r.number(4), [&] {
        std::vector<std::string> lines = fileLines(r.text(0));
        count = 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(r.text(2)) != std::string::npos) {
                ++count;
                last = lines[i];
            }
        return count >= want;
    });
    if (!seen) return absent("too few such lines", object({{"count", json(count)}, {"last", json(last)}}));
    return done(object({{"t", json(*seen)}, {"count", json(count)}, {"last", json(last)}}));
}

// status PID: the status window, as statusJson gives it.
Answer status(const Request& r) {
    HWND w = findStatusWindow(r.number(0));
    return w ? done(statusJson(w)) : absent("no status window");
}

// Until the status window of PID shows indicator ID, or (alone) shows it and
// no other for a steady while; {"t", "status"}, or the status last seen.
Answer waitForIndicator(const Request& r, bool alone) {
    DWORD pid = r.number(0);
    int id = static_cast<int>(r.number(1));
    HWND w = nullptr;
    auto shows = [&] {
        w = findStatusWindow(pid);
        if (!w) return false;
        for (int other : StatusIndicators) {
            bool shown = indicatorShown(w, other);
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
    DWORD timeout = r.number(2);
    if (alone) timeout = std::max<DWORD>(timeout, SteadyMs + SteadySlackMs);
    auto seen = waitFor(timeout, [&] {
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
    }, [&] {
        // A steady stretch begun in time may end after it: on a busy machine
        // this probe's polls can come hundreds of milliseconds apart, and a
        // state that was there all along must not fail for that. It ends
        // SteadyMs after it began, or at the first poll that sees otherwise.
        return steady;
    });
    Json last = w ? statusJson(w) : Json{};
    if (!seen) return absent(w ? "the indicator is not shown so" : "no status window", object({{"status", last}}));
    return done(object({{"t", json(*seen)}, {"status", last}}));
}

// wait-indicator PID ID MS: until indicator control ID is visible.
Answer waitIndicator(const Request& r) { return waitForIndicator(r, false); }
// wait-only-indicator PID ID MS: until it is the one visible indicator, for 50 ms.
Answer waitOnlyIndicator(const Request& r) { return waitForIndicator(r, true); }

// box CAPTION: the first visible box titled CAPTION, as boxJson gives it.
Answer box(const Request& r) {
    HWND w = findBox(r.text(0));
    return w ? done(boxJson(w)) : absent("no box titled " + r.text(0));
}

// wait-box CAPTION MS: until such a box shows; {"t", "box"}.
Answer waitBox(const Request& r) {
    HWND w = nullptr;
    auto seen = waitFor(r.number(1), [&] { return (w = findBox(r.text(0))) != nullptr; });
    if (!seen) return absent("no box titled " + r.text(0));
    return done(object({{"t", json(*seen)}, {"box", boxJson(w)}}));
}

// wait-no-box CAPTION MS: until no visible box is titled CAPTION; {"t"}.
Answer waitNoBox(const Request& r) {
    auto seen = waitFor(r.number(1), [&] { return findBox(r.text(0)) == nullptr; });
    return seen ? done(object({{"t", json(*seen)}})) : absent("a box titled " + r.text(0) + " is still open");
}

// hit HWND CODE: the screen point {"x", "y"} in the middle of the window's part
// whose WM_NCHITTEST code is CODE (1 client, 2 caption, 20 close).
Answer hit(const Request& r) {
    HWND w = r.hwnd(0);
    LRESULT code = static_cast<LRESULT>(r.number(1));
    RECT rect{};
    if (!GetWindowRect(w, &rect)) return absent("no such window");
    // The client area's middle needs no question to the window, whose thread
    // may be busy just then (a game showing a line).
    if (code == HTCLIENT) {
        RECT client{};
        POINT middle{};
        if (!GetClientRect(w, &client) || client.right <= 0 || client.bottom <= 0)
            return absent("the window has no client area");
        middle = {client.right / 2, client.bottom / 2};
        ClientToScreen(w, &middle);
        return done(object({{"x", json(static_cast<long>(middle.x))}, {"y", json(static_cast<long>(middle.y))}}));
    }
    long sumX = 0, sumY = 0, count = 0;
    // Every other pixel, from the top down to 20 rows past the first that
    // has the part: enough for a caption button, or a point well inside the
    // client area, however high the DPI makes the caption.
    LONG firstRow = rect.bottom;
    for (LONG y = rect.top; y < rect.bottom && y < firstRow + 20; y += 2) {
        for (LONG x = rect.left; x < rect.right; x += 2) {
            DWORD_PTR part = 0;
            if (!SendMessageTimeoutA(w, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &part))
                return absent("the window does not answer WM_NCHITTEST");
            if (static_cast<LRESULT>(part) == code) {
                firstRow = std::min(firstRow, y);
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (!count) return absent(format("no part %ld in the window", static_cast<long>(code)));
    return done(object({{"x", json(sumX / count)}, {"y", json(sumY / count)}}));
}

// controls HWND: the window's child controls, [control, ...].
Answer controls(const Request& r) {
    HWND parent = r.hwnd(0);
    if (!IsWindow(parent)) return absent("no such window");
    std::vector<Json> list;
    for (HWND c : childWindows(parent)) list.push_back(json(readControl(parent, c)));
    return done(array(list));
}

// focus HWND: where the thread of the window HWND has the keyboard focus, read
// between its messages: {"window", the focus's handle or null; "on_window",
// whether it is HWND itself; "control", the id of the child of HWND that has
// it, or null; "menu_mode", whether the thread is in a menu's loop}.
Answer focus(const Request& r) {
    HWND w = r.hwnd(0);
    if (!IsWindow(w)) return absent("no such window");
    syncWithThread(w);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gui)) return absent("no thread of that window");
    bool child = gui.hwndFocus != nullptr && GetParent(gui.hwndFocus) == w;
    const DWORD menuModes = GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;
    return done(object({{"window", gui.hwndFocus ? json(gui.hwndFocus) : Json{}},
                        {"on_window", json(gui.hwndFocus == w)},
                        {"control", child ? json(GetDlgCtrlID(gui.hwndFocus)) : Json{}},
                        {"menu_mode", json((gui.flags & menuModes) != 0)}}));
}

// client HWND: the window's client area on screen, [left, top, right, bottom].
Answer client(const Request& r) {
    HWND w = r.hwnd(0);
    RECT area{};
    POINT origin{0, 0};
    if (!GetClientRect(w, &area) || !ClientToScreen(w, &origin)) return absent("no such window");
    OffsetRect(&area, origin.x, origin.y);
    return done(json(area));
}

// display: the DPI this process was started at and the icon size it gives,
// {"dpi", "icon_width", "icon_height"}.
Answer display(const Request&) {
    HDC screen = GetDC(nullptr);
    if (!screen) return absent("no screen");
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return done(object({{"dpi", json(dpi)},
                        {"icon_width", json(GetSystemMetrics(SM_CXICON))},
                        {"icon_height", json(GetSystemMetrics(SM_CYICON))}}));
}

// handles PID: the handles PID holds, {"total", "process"} (those to processes).
Answer handles(const Request& r) {
    HandleCounts counts;
    if (!countHandles(r.number(0), counts)) return absent("the handles could not be counted");
    return done(object({{"total", json(counts.total)}, {"process", json(counts.process)}}));
}

// resources PID: {"handles", "gdi", "working_set", "peak_working_set"} (bytes).
Answer resources(const Request& r) {
    DWORD pid = r.number(0);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return absent(format("OpenProcess failed: %lu", GetLastError()));
    HandleCounts counts;
    unsigned long gdi = 0;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    bool ok = countHandles(pid, counts) && countGdiObjects(process, gdi) &&
              GetProcessMemoryInfo(process, &memory, sizeof memory);
    CloseHandle(process);
    if (!ok) return absent("the resources could not be counted");
    return done(object({{"handles", json(counts.total)},
                        {"gdi", json(gdi)},
                        {"working_set", json(memory.WorkingSetSize)},
                        {"peak_working_set", json(memory.PeakWorkingSetSize)}}));
}

// press VK COUNT MIN_MS MAX_MS: COUNT presses of VK by SendInput, each after a
// random pause of MIN_MS to MAX_MS; [{"t", "took"}, ...] as each went out.
Answer press(const Request& r) {
    WORD vk = static_cast<WORD>(r.number(0));
    unsigned long count = r.number(1), lowest = r.number(2), highest = r.number(3);
    if (highest < lowest) return misused("MAX_MS below MIN_MS");
    std::mt19937 random(static_cast<unsigned>(monotonicMs() * 1000.0));
    std::uniform_int_distribution<unsigned long> pause(lowest, highest);
    // Looked up first: the first lookup in a process loads the keyboard
    // layout, which takes tens of milliseconds under Wine.
    WORD scanCode = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    std::vector<Json> presses;
    for (unsigned long i = 0; i < count; ++i) {
        Sleep(pause(random));
        double at = monotonicMs();
        if (!pressKey(vk, scanCode)) return absent("SendInput failed", array(presses));
        presses.push_back(object({{"t", json(at)}, {"took", json(monotonicMs() - at)}}));
        progress(presses.back());
    }
    return done(array(presses));
}

// placement PID: the status window's WINDOWPLACEMENT, {"bytes": "2C 00 ..."} (44 in hex).
Answer placement(const Request& r) {
    HWND w = findStatusWindow(r.number(0));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!w || !GetWindowPlacement(w, &placement)) return absent("no status window");
    return done(object({{"bytes", hexBytes(reinterpret_cast<const unsigned char*>(&placement), sizeof placement)}}));
}

// close PID: posts WM_CLOSE to the status window.
Answer close(const Request& r) {
    HWND w = findStatusWindow(r.number(0));
    if (!w) return absent("no status window");
    return PostMessageA(w, WM_CLOSE, 0, 0) ? done() : absent("PostMessage failed");
}

// Ends the process PID the way Windows does (TerminateProcess) and waits up
// to 5 s for it to be gone; why not, or nothing when it has ended.
std::string endProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return format("OpenProcess failed: %lu", GetLastError());
    BOOL ok = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ok ? "" : "the process did not end";
}

// end-session PID [terminate]: sends the status window WM_QUERYENDSESSION,
// then WM_ENDSESSION, as a log-off does; with "terminate" ends the process
// right after, as Windows may. {"query": its answer, "terminated"}; code 1
// when the window would hold the session up.
Answer endSession(const Request& r) {
    bool thenTerminate = r.args.size() > 1;
    if (thenTerminate && r.text(1) != "terminate") return misused("the second argument is terminate or nothing");
    HWND w = findStatusWindow(r.number(0));
    if (!w) return absent("no status window");
    DWORD_PTR mayEnd = 0;
    SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &mayEnd);
    SendMessageTimeoutA(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, nullptr);
    bool terminated = false;
    if (thenTerminate) {
        std::string why = endProcess(r.number(0));
        if (!why.empty()) return absent(why);
        terminated = true;
    }
    Json answer = object({{"query", json(static_cast<unsigned long>(mayEnd))}, {"terminated", json(terminated)}});
    return mayEnd ? done(answer) : absent("the window would hold the session end up", answer);
}

// terminate PID: ends a process the way Windows does (TerminateProcess).
Answer terminate(const Request& r) {
    std::string why = endProcess(r.number(0));
    return why.empty() ? done() : absent(why);
}

// read [hwnd=GAME] ADDRESS SIZE: bytes of the stand-in's memory, {"bytes": "01 02"}.
Answer read(const Request& r) {
    HWND game = r.game();
    if (!game) return absent("no game window");
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, windowPid(game));
    if (!process) return absent(format("OpenProcess failed: %lu", GetLastError()));
    std::size_t size = r.number(1);
    std::vector<unsigned char> bytes(size);
    SIZE_T got = 0;
    BOOL ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(r.number(0))),
                                bytes.data(), size, &got);
    CloseHandle(process);
    if (!ok || got != size) return absent("the memory could not be read");
    return done(object({{"bytes", hexBytes(bytes.data(), size)}}));
}

// write [hwnd=GAME] ADDRESS HEXBYTES...: writes bytes into the stand-in's memory.
Answer write(const Request& r) {
    HWND game = r.game();
    if (!game) return absent("no game window");
    std::vector<unsigned char> bytes;
    for (std::size_t i = 1; i < r.args.size(); ++i)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(r.text(i).c_str(), nullptr, 16)));
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, windowPid(game));
    if (!process) return absent(format("OpenProcess failed: %lu", GetLastError()));
    SIZE_T written = 0;
    BOOL ok = WriteProcessMemory(process, reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(r.number(0))),
                                 bytes.data(), bytes.size(), &written);
    CloseHandle(process);
    return ok && written == bytes.size() ? done() : absent("the memory could not be written");
}

// send-key [hwnd=GAME] down|up VK: SendMessage a key message to the stand-in, lParam 0.
Answer sendKey(const Request& r) {
    HWND game = r.game();
    if (!game) return absent("no game window");
    SendMessageA(game, r.text(0) == "down" ? WM_KEYDOWN : WM_KEYUP, r.number(1), 0);
    return done();
}

// standin [hwnd=GAME] COMMAND [ARG...]: a command to the running stand-in (see standin.cpp).
Answer standin(const Request& r) {
    HWND game = r.game();
    if (!game) return absent("no game window");
    std::string line = r.text(0);
    for (std::size_t i = 1; i < r.args.size(); ++i) line += " " + r.text(i);
    line = ansi(line);
    COPYDATASTRUCT data{StandinCommandMagic, static_cast<DWORD>(line.size()), line.data()};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(game, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result))
        return absent("the stand-in does not answer");
    return result ? done() : absent("the stand-in refused the command");
}

// syscommand HWND minimize|restore: what the window's minimise button, or
// Restore in its window menu, sends it (WM_SYSCOMMAND with SC_MINIMIZE or
// SC_RESTORE); answers once the window has handled it.
Answer syscommand(const Request& r) {
    HWND w = r.hwnd(0);
    const std::string& command = r.text(1);
    if (command != "minimize" && command != "restore") return misused("the command is minimize or restore");
    WPARAM code = command == "minimize" ? SC_MINIMIZE : SC_RESTORE;
    if (!SendMessageTimeoutA(w, WM_SYSCOMMAND, code, 0, SMTO_ABORTIFHUNG, 5000, nullptr))
        return absent("the window does not answer");
    return done();
}

// invalidate HWND: the window's whole client area to be painted again, as a
// game draws every frame (the stand-in draws only when something changed).
Answer invalidate(const Request& r) {
    return InvalidateRect(r.hwnd(0), nullptr, TRUE) ? done() : absent("no such window");
}

// hold-file PATH MS: opens PATH for reading and writing with no sharing, as an
// editor or a backup may; {"held": true} as progress, then {"held": false}
// once it has let go after MS.
Answer holdFile(const Request& r) {
    HANDLE file = CreateFileW(wide(r.text(0)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return absent(format("CreateFile failed: %lu", GetLastError()));
    progress(object({{"held", json(true)}}));
    Sleep(r.number(1));
    CloseHandle(file);
    return done(object({{"held", json(false)}}));
}

// key-name KEYDATA: the system's name of a key by its key message's lParam, {"name"}.
Answer keyName(const Request& r) {
    wchar_t name[32] = {};
    GetKeyNameTextW(static_cast<LONG>(r.number(0)), name, 32);
    return done(object({{"name", json(utf8(name))}}));
}

// modules PID: the full path of every module loaded in PID, [path, ...].
Answer modules(const Request& r) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, r.number(0));
    if (snapshot == INVALID_HANDLE_VALUE) return absent(format("no module list: %lu", GetLastError()));
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::vector<Json> paths;
    for (BOOL ok = Module32FirstW(snapshot, &entry); ok; ok = Module32NextW(snapshot, &entry))
        paths.push_back(json(utf8(entry.szExePath)));
    CloseHandle(snapshot);
    return paths.empty() ? absent("no modules") : done(array(paths));
}

// load-library NAME: LoadLibraryW(NAME) in the probe itself, as a program
// asks for a DLL by name; {"path"} of what it got.
Answer loadLibrary(const Request& r) {
    HMODULE module = LoadLibraryW(wide(r.text(0)).c_str());
    if (!module) return absent(format("LoadLibrary failed: %lu", GetLastError()));
    wchar_t path[MAX_PATH] = L"?";
    GetModuleFileNameW(module, path, MAX_PATH);
    return done(object({{"path", json(utf8(path))}}));
}

// ---------------------------------------------------------------- game controllers

// WINMM's joystick functions, taken at run time from the system folder's
// winmm.dll by its full path, as Beamlatch takes them: the probe imports
// nothing of WINMM, and one started with winmm overridden as native asks the
// scenarios' double (winmm_double.cpp) where the others ask Wine's own.
struct Joysticks {
    std::string path;  // of the module loaded, empty when none was
    UINT(WINAPI* numDevs)() = nullptr;
    MMRESULT(WINAPI* devCaps)(UINT_PTR, LPJOYCAPSA, UINT) = nullptr;
    MMRESULT(WINAPI* posEx)(UINT, LPJOYINFOEX) = nullptr;
};

template <typename Function>
Function procedure(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

Joysticks loadJoysticks() {
    Joysticks joysticks;
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16) return joysticks;
    lstrcatA(path, "\\winmm.dll");
    HMODULE winmm = LoadLibraryA(path);
    if (!winmm) return joysticks;
    char loaded[MAX_PATH] = "?";
    GetModuleFileNameA(winmm, loaded, sizeof loaded);
    joysticks.path = loaded;
    joysticks.numDevs = procedure<decltype(joysticks.numDevs)>(winmm, "joyGetNumDevs");
    joysticks.devCaps = procedure<decltype(joysticks.devCaps)>(winmm, "joyGetDevCapsA");
    joysticks.posEx = procedure<decltype(joysticks.posEx)>(winmm, "joyGetPosEx");
    return joysticks;
}

// joyGetPosEx asking for the buttons, with dwSize as given; the buttons are
// 0 when they were not written.
MMRESULT buttonsOf(const Joysticks& joysticks, UINT id, DWORD size, DWORD& buttons) {
    JOYINFOEX info{};
    info.dwSize = size;
    info.dwFlags = JOY_RETURNBUTTONS;
    MMRESULT answer = joysticks.posEx(id, &info);
    buttons = info.dwButtons;
    return answer;
}

// joysticks [LAST]: what WINMM answers for the ids 0 to LAST (16 when not
// given: the 16 it has and one past them): {"module": the winmm.dll loaded,
// "devs": joyGetNumDevs(), "ids": [{"id", "caps": joyGetDevCapsA's answer,
// "buttons": wNumButtons, "name": szPname (both when caps is 0), "pos":
// joyGetPosEx's answer asking for the buttons, "pressed": dwButtons (when pos
// is 0), "pos_size_0": its answer with a dwSize of 0}]}.
Answer joysticks(const Request& r) {
    Joysticks joysticks = loadJoysticks();
    if (!joysticks.numDevs || !joysticks.devCaps || !joysticks.posEx)
        return absent("no joystick functions in the system's winmm.dll", object({{"module", json(joysticks.path)}}));
    UINT last = r.args.empty() ? 16 : static_cast<UINT>(r.number(0));
    std::vector<Json> ids;
    UINT devs = joysticks.numDevs();
    for (UINT id = 0; id <= last; ++id) {
        JOYCAPSA caps{};
        MMRESULT capsAnswer = joysticks.devCaps(id, &caps, sizeof caps);
        DWORD pressed = 0, ignored = 0;
        MMRESULT posAnswer = buttonsOf(joysticks, id, sizeof(JOYINFOEX), pressed);
        MMRESULT sizeZero = buttonsOf(joysticks, id, 0, ignored);
        std::vector<std::pair<std::string, Json>> fields = {{"id", json(id)}, {"caps", json(capsAnswer)}};
        if (capsAnswer == JOYERR_NOERROR) {
            fields.emplace_back("buttons", json(caps.wNumButtons));
            fields.emplace_back("name", json(std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname))));
        }
        fields.emplace_back("pos", json(posAnswer));
        if (posAnswer == JOYERR_NOERROR) fields.emplace_back("pressed", json(pressed));
        fields.emplace_back("pos_size_0", json(sizeZero));
        ids.push_back(object(fields));
    }
    return done(object({{"module", json(joysticks.path)}, {"devs", json(devs)}, {"ids", array(ids)}}));
}

// joystick-watch ID MS: asks joyGetPosEx about ID every millisecond or so for
// MS; {"module", "asked": how often, "changes": [{"t", "pos", "pressed"}, ...]},
// the first answer and each that differed from the one before, each at the
// time the call returned (no earlier than the moment it answers for).
Answer joystickWatch(const Request& r) {
    Joysticks joysticks = loadJoysticks();
    if (!joysticks.posEx)
        return absent("no joyGetPosEx in the system's winmm.dll", object({{"module", json(joysticks.path)}}));
    UINT id = static_cast<UINT>(r.number(0));
    double end = monotonicMs() + static_cast<double>(r.number(1));
    std::vector<Json> changes;
    MMRESULT lastAnswer = ~0u;
    DWORD lastPressed = 0;
    unsigned long asked = 0;
    for (double at = monotonicMs(); at < end;) {
        DWORD pressed = 0;
        MMRESULT answer = buttonsOf(joysticks, id, sizeof(JOYINFOEX), pressed);
        at = monotonicMs();
        ++asked;
        if (answer != lastAnswer || pressed != lastPressed)
            changes.push_back(object({{"t", json(at)}, {"pos", json(answer)}, {"pressed", json(pressed)}}));
        lastAnswer = answer;
        lastPressed = pressed;
        Sleep(1);
    }
    return done(object({{"module", json(joysticks.path)}, {"asked", json(asked)}, {"changes", array(changes)}}));
}

// The double's state file, mapped for writing; made, all controllers
// unplugged, when it is not there yet. Null when it cannot be.
volatile winmm_double::State* mapDoubleState() {
    CreateDirectoryA(winmm_double::Folder, nullptr);
    HANDLE file = CreateFileA(winmm_double::StateFile, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(winmm_double::State), nullptr);
    CloseHandle(file);
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(winmm_double::State));
    CloseHandle(mapping);
    return static_cast<volatile winmm_double::State*>(view);
}

std::int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counterTicks(unsigned long ms) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart * static_cast<std::int64_t>(ms) / 1000;
}

double counterMs(std::int64_t ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// controller ACTION [ARG...]: sets the game controllers the WINMM double shows
// (winmm_double_state.h), from its next call on:
//   reset                          every controller unplugged, unplugged ids answered as Windows does
//   unplugged-answer CODE          what joyGetPosEx answers for an id with no controller (165 or 167)
//   log-calls on|off               whether the double logs each call (on) or only its loading
//   plug ID BUTTONS [NAME]         a controller at ID with BUTTONS buttons (1 to 32), none down
//   unplug ID                      the controller at ID gone (its buttons, held or pressed, with it)
//   hold ID BUTTON | release ID BUTTON     a button (1 to 32) down until released, or up
//   press ID BUTTON MS [AFTER_MS]  a button down for MS, from AFTER_MS on (0: now)
// {"t"}: when it was written; press also {"from", "until"}.
Answer controller(const Request& r) {
    const std::string& action = r.text(0);
    auto argument = [&](std::size_t i) { return i < r.args.size() ? r.number(i) : 0ul; };
    unsigned long id = argument(1);
    unsigned long number = argument(2);
    bool needsId = action != "reset" && action != "unplugged-answer" && action != "log-calls";
    if (needsId && (r.args.size() < 2 || id >= winmm_double::ControllerCount))
        return misused("the controller's ID is 0 to 15");
    bool needsButton = action == "plug" || action == "hold" || action == "release" || action == "press";
    if (needsButton && (r.args.size() < 3 || number < 1 || number > winmm_double::ButtonCount))
        return misused("a button, or a number of buttons, is 1 to 32");
    if (action == "log-calls" && (r.args.size() < 2 || (r.text(1) != "on" && r.text(1) != "off")))
        return misused("log-calls is on or off");
    volatile winmm_double::State* shared = mapDoubleState();
    if (!shared) return absent(format("the double's state file cannot be mapped: %lu", GetLastError()));
    std::uint32_t bit = number >= 1 && number <= 32 ? 1u << (number - 1) : 0;
    std::int64_t from = counterNow() + counterTicks(argument(4));
    std::int64_t until = from + counterTicks(argument(3));
    std::string refused;
    winmm_double::writeState(*shared, [&](winmm_double::State& state) {
        winmm_double::Controller& c = state.controllers[id];
        if (action == "reset") {
            std::memset(&state.unpluggedAnswer, 0, sizeof state - offsetof(winmm_double::State, unpluggedAnswer));
            state.unpluggedAnswer = JOYERR_UNPLUGGED;
        } else if (action == "unplugged-answer") {
            state.unpluggedAnswer = static_cast<std::uint32_t>(argument(1));
        } else if (action == "log-calls") {
            state.callsUnlogged = r.text(1) == "off";
        } else if (action == "plug") {
            std::memset(&c, 0, sizeof c);
            c.plugged = 1;
            c.buttonCount = static_cast<std::uint32_t>(number);
            lstrcpynA(c.name, r.args.size() >= 4 ? r.text(3).c_str() : "Beamlatch test wheel", sizeof c.name);
        } else if (action == "unplug") {
            std::memset(&c, 0, sizeof c);
        } else if (action == "hold") {
            c.held |= bit;
        } else if (action == "release") {
            c.held &= ~bit;
        } else if (action == "press") {
            std::int64_t at = counterNow();
            winmm_double::TimedPress* slot = nullptr;
            for (winmm_double::TimedPress& p : c.presses)
                if (p.buttons == 0 || p.until <= at) slot = &p;
            if (!slot) {
                refused = "every press slot of the controller is taken by a press not yet over";
                return;
            }
            *slot = {bit, 0, from, until};
        } else {
            refused = "no such action";
        }
    });
    double t = monotonicMs();
    UnmapViewOfFile(const_cast<winmm_double::State*>(shared));
    if (refused == "no such action") return misused("no controller action " + action);
    if (!refused.empty()) return absent(refused);
    if (action == "press")
        return done(object({{"t", json(t)}, {"from", json(counterMs(from))}, {"until", json(counterMs(until))}}));
    return done(object({{"t", json(t)}}));
}

// debug-run PATH: runs the program PATH as its debugger, in the current
// folder, until it ends; {"exit": its exit code}.
Answer debugRun(const Request& r) {
    std::wstring commandLine = L"\"" + wide(r.text(0)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &started))
        return absent(format("CreateProcess failed: %lu", GetLastError()));
    CloseHandle(started.hThread);
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) return absent("WaitForDebugEvent failed");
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
        case EXIT_PROCESS_DEBUG_EVENT: {
            DWORD code = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            CloseHandle(started.hProcess);
            return done(object({{"exit", json(code)}}));
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, handling);
    }
}

// truths: what the tests must not retype, from Beamlatch's own headers, by
// name: the game's addresses and sizes, control ids, the dot's colour, where
// the options file keeps the reminder, and the like.
Answer truths(const Request&) {
    std::vector<std::pair<std::string, Json>> t = {
        {"VERSION_TEXT_ADDRESS", json(VersionTextAddress)},
        {"MESSAGE_SLOT_ADDRESS", json(MessageSlotAddress)},
        {"INPUT_GATE_ADDRESS", json(InputGateAddress)},
        {"KEY_STATE_TABLE_ADDRESS", json(KeyStateTableAddress)},
        {"LIGHT_KEY_BINDING_ADDRESS", json(LightKeyBindingAddress)},
        {"VIEW_MODE_ADDRESS", json(ViewModeAddress)},
        {"COMPACT_VIEW_MODE", json(CompactViewMode)},
        {"GAME_WINDOW_TITLE", json(GameWindowTitle)},
        {"VERSION_TEXT_SIZE", json(VersionTextSize)},
        {"MESSAGE_SLOT_SIZE", json(MessageSlotSize)},
        // Where the options file keeps the reminder, and the value that means a tone.
        {"REMINDER_MODE_OFFSET", json(offsetof(Settings, reminderMode))},
        {"REMINDER_MODE_AUDIBLE", json(static_cast<int>(ReminderMode::Audible))},
        {"STANDIN_LIGHT_KEY", json(static_cast<int>(StandinDefaultLightKey))},
        {"POLL_INTERVAL_MS", json(PollIntervalMs)},
        {"WELCOME_DELAY_MS", json(WelcomeDelayMs)},
        {"CONFLICT_TITLE", json(ConflictTitle)},
        {"SUPPORTED_VERSION_BYTES",
         hexBytes(reinterpret_cast<const unsigned char*>(SupportedVersionText), VersionTextSize)},
        {"INDICATOR_LIGHTS_ON", json(IDC_INDICATOR_LIGHTS_ON)},
        {"INDICATOR_LIGHTS_OFF", json(IDC_INDICATOR_LIGHTS_OFF)},
        {"INDICATOR_WAITING", json(IDC_INDICATOR_WAITING)},
        {"INDICATOR_FOUND", json(IDC_INDICATOR_FOUND)},
        {"CONFIG_OK", json(IDOK)},
        {"CONFIG_CANCEL", json(IDCANCEL)},
        {"CONFIG_AUDIBLE", json(IDC_CONFIG_AUDIBLE)},
        {"CONFIG_VISUAL", json(IDC_CONFIG_VISUAL)},
        {"CONFIG_SET_HOTKEY", json(IDC_CONFIG_SET_HOTKEY)},
        {"CONFIG_NONE", json(IDC_CONFIG_NONE)},
        {"CONFIG_HOTKEY_NAME", json(IDC_CONFIG_HOTKEY_NAME)},
        {"CONFIG_HOTKEY_LABEL", json(IDC_CONFIG_HOTKEY_LABEL)},
        {"CONFIG_REMINDER_LABEL", json(IDC_CONFIG_REMINDER_LABEL)},
        // The start-up clicks and how Beamlatch asks for them.
        {"SOUND_LIGHTS_ON", json(IDW_LIGHTS_ON)},
        {"SOUND_LIGHTS_OFF", json(IDW_LIGHTS_OFF)},
        {"SND_RESOURCE", json(SndResource)},
        {"SND_ASYNC", json(SndAsync)},
        // WINMM's joystick answers, and where the scenarios' WINMM double keeps its state and logs.
        {"JOYERR_NOERROR", json(JoyErrNoError)},
        {"JOYERR_PARMS", json(JoyErrParms)},
        {"JOYERR_UNPLUGGED", json(JoyErrUnplugged)},
        {"MMSYSERR_INVALPARAM", json(MmSysErrInvalParam)},
        {"WINMM_DOUBLE_FOLDER", json(winmm_double::Folder)},
        // How often Beamlatch looks at a button, and at a controller that does not answer.
        {"BUTTON_LOOK_INTERVAL_MS", json(ButtonLookIntervalMs)},
        {"UNANSWERED_CONTROLLER_LOOK_EVERY", json(UnansweredControllerLookEvery)},
        // The looks' multimedia timer: periodic, calling a function.
        {"TIME_PERIODIC_CALLBACK", json(TimePeriodic | TimeCallbackFunction)},
        // As an image shows it: #RRGGBB from the COLORREF's 0x00BBGGRR.
        {"DOT_COLOUR", json(format("#%02X%02X%02X", GetRValue(ReminderFillColour), GetGValue(ReminderFillColour),
                                   GetBValue(ReminderFillColour)))},
    };
    return done(object(t));
}

// button-hotkey ID BUTTON: joystick id ID's button BUTTON as Beamlatch keeps
// it as the hotkey and names it: {"bytes": the options file's first eight
// bytes in hex (the key data, then the virtual key), "name"}.
Answer buttonHotkey(const Request& r) {
    unsigned long id = r.number(0), button = r.number(1);
    if (id >= ControllerIdCount || button < 1 || button > ControllerButtonCount)
        return misused("a joystick id is 0 to 15, a button 1 to 32");
    Settings record{};
    chooseButtonHotkey(record, static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(button));
    static_assert(offsetof(Settings, hotkeyVirtualKey) == sizeof record.hotkeyKeyData, "the hotkey's eight bytes");
    return done(object({{"bytes", hexBytes(reinterpret_cast<const unsigned char*>(&record), 8)},
                        {"name", json(format(ButtonNameFormat, id + 1, button))}}));
}

// dot WIDTH HEIGHT standard|compact: the reminder dot's box in a client area
// of that size, by Beamlatch's own computation; {"x", "y", "width", "height"}.
Answer dot(const Request& r) {
    const std::string& layout = r.text(2);
    if (layout != "standard" && layout != "compact") return misused("the layout is standard or compact");
    ReminderDot place = computeReminderDot(static_cast<std::int32_t>(r.number(0)),
                                           static_cast<std::int32_t>(r.number(1)), layout == "compact");
    return done(object({{"x", json(place.x)}, {"y", json(place.y)}, {"width", json(place.width)},
                        {"height", json(place.height)}}));
}

// windows: every top-level window, for diagnosis; [{"hwnd", "pid", "exe",
// "class", "caption", "visible", "rect"}, ...].
Answer windows(const Request&) {
    std::vector<Json> list;
    for (HWND w : topLevelWindows()) {
        wchar_t exe[MAX_PATH] = L"?";
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, windowPid(w));
        if (process) {
            DWORD size = MAX_PATH;
            QueryFullProcessImageNameW(process, 0, exe, &size);
            CloseHandle(process);
        }
        list.push_back(object({{"hwnd", json(w)},
                               {"pid", json(windowPid(w))},
                               {"exe", json(utf8(exe))},
                               {"class", json(className(w))},
                               {"caption", json(windowText(w))},
                               {"visible", json(IsWindowVisible(w) != FALSE)},
                               {"rect", windowRect(w)}}));
    }
    return done(array(list));
}

struct Command {
    const char* name;
    // Its arguments as usage shows them; [WORD] may be left out, WORD... repeats.
    const char* arguments;
    Answer (*handler)(const Request&);
};

const Command Commands[] = {
    {"pids", "NAME", pids},
    {"wait-process", "NAME MS [PID...]", waitProcess},
    {"wait-no-process", "NAME MS", waitNoProcess},
    {"wait-hung", "HWND MS", waitHung},
    {"status", "PID", status},
    {"wait-indicator", "PID ID MS", waitIndicator},
    {"wait-only-indicator", "PID ID MS", waitOnlyIndicator},
    {"box", "CAPTION", box},
    {"wait-box", "CAPTION MS", waitBox},
    {"wait-no-box", "CAPTION MS", waitNoBox},
    {"hit", "HWND CODE", hit},
    {"controls", "HWND", controls},
    {"wait-control", "HWND ID MS [WANT...]", waitControl},
    {"focus", "HWND", focus},
    {"client", "HWND", client},
    {"display", "", display},
    {"handles", "PID", handles},
    {"resources", "PID", resources},
    {"press", "VK COUNT MIN_MS MAX_MS", press},
    {"placement", "PID", placement},
    {"close", "PID", close},
    {"end-session", "PID [terminate]", endSession},
    {"terminate", "PID", terminate},
    {"read", "ADDRESS SIZE", read},
    {"write", "ADDRESS HEXBYTES...", write},
    {"send-key", "down|up VK", sendKey},
    {"standin", "COMMAND [ARG...]", standin},
    {"syscommand", "HWND minimize|restore", syscommand},
    {"invalidate", "HWND", invalidate},
    {"wait-log", "PATH FROM TEXT COUNT MS", waitLog},
    {"hold-file", "PATH MS", holdFile},
    {"key-name", "KEYDATA", keyName},
    {"modules", "PID", modules},
    {"load-library", "NAME", loadLibrary},
    {"debug-run", "PATH", debugRun},
    {"joysticks", "[LAST]", joysticks},
    {"joystick-watch", "ID MS", joystickWatch},
    {"controller", "ACTION [ARG...]", controller},
    {"truths", "", truths},
    {"dot", "WIDTH HEIGHT standard|compact", dot},
    {"button-hotkey", "ID BUTTON", buttonHotkey},
    {"windows", "", windows},
};

// Whether COUNT arguments fit ARGUMENTS: each word one, a [word] at most
// one, a word... (in brackets or not) any number more.
bool argumentsFit(const char* arguments, std::size_t count) {
    std::size_t least = 0, most = 0;
    bool unbounded = false;
    for (const char* word = arguments; *word;) {
        std::size_t length = std::strcspn(word, " ");
        std::string w(word, length);
        bool optional = w.front() == '[';
        if (!optional) ++least;
        ++most;
        unbounded = unbounded || w.find("...") != std::string::npos;
        word += length;
        word += std::strspn(word, " ");
    }
    return count >= least && (unbounded || count <= most);
}

// One command: WORDS[0] and its arguments.
Answer run(std::vector<std::string> words) {
    if (words.empty()) return misused("no command");
    const Command* command = nullptr;
    for (const Command& c : Commands)
        if (words[0] == c.name) command = &c;
    if (!command) return misused("no command " + words[0]);
    Request request;
    request.args.assign(words.begin() + 1, words.end());
    if (!request.args.empty() && request.args[0].rfind("hwnd=", 0) == 0) {
        request.gameChosen = true;
        request.chosenGame = parseHwnd(request.args[0].substr(5));
        request.args.erase(request.args.begin());
    }
    if (!argumentsFit(command->arguments, request.args.size()))
        return misused(std::string("usage: ") + command->name + " " + command->arguments);
    return command->handler(request);
}

std::string answerLine(const Answer& answer) {
    std::vector<std::pair<std::string, Json>> fields = {{"code", json(answer.code)}, {"out", answer.out}};
    if (!answer.error.empty()) fields.emplace_back("error", json(answer.error));
    return object(fields).text + "\n";
}

void writeAnswer(const Answer& answer) {
    std::string line = answerLine(answer);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int serve() {
    serving = true;
    // A Wine session's desktop closes about a second after the last program on
    // it ends (the boot's wineboot, or the probe before this one), and the next
    // program that needs it starts an explorer to make it again and waits for
    // it (seen under Wine 8). Made here, before the first answer, it never
    // holds up a program a scenario starts, and it stays while this probe runs.
    GetDesktopWindow();
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::string> words;
        writeAnswer(parseRequest(line, words) ? run(words) : misused("not a JSON array of strings"));
        line.clear();
    }
    return 0;
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", for the program reading it
    _setmode(_fileno(stdin), _O_BINARY);
    // The arguments as wide text: the ANSI ones cannot hold a path in another script.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> words;
    for (int i = 1; argv && i < argc; ++i) words.push_back(utf8(argv[i]));
    LocalFree(argv);
    if (words.size() == 1 && words[0] == "serve") return serve();
    Answer answer = run(words);
    writeAnswer(answer);
    return answer.code;
}
