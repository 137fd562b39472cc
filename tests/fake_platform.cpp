// The fake platform: its set-up, the record of calls, kernel handles and error texts.
#include "tests/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "resource_ids.h"
#include "tests/fake_internal.h"

using fake::hex;
using fake::idOf;
using fake::messageName;

// The fake starts as Windows NT 10.0 with one monitor at 96 DPI, one error text, a stock pen and
// brush, and the layouts of dialog templates 101 and 111.
FakePlatform::FakePlatform() {
    osVersion.dwPlatformId = VerPlatformWin32Nt;
    osVersion.dwMajorVersion = 10;
    osVersion.dwMinorVersion = 0;
    // The text ends in CR LF, as system message texts do.
    systemErrorTexts[ErrorAccessDenied] = "Access is denied.\r\n";
    // The stock objects take their ids from the same counter as kernel handles, so neither can
    // share an id with the other.
    stockPen = nextId++;
    stockBrush = nextId++;
    // The stock pen draws black and the stock brush fills white.
    gdiObjects[stockPen] = {true, 0};
    gdiObjects[stockBrush] = {false, 0xFFFFFF};
    // The status window: four icons stacked at 0,0, two of them centred.
    const Rect indicator{0, 0, INDICATOR_SIZE_DLU, INDICATOR_SIZE_DLU};
    // Of the four icons only 1002 is visible; the fields run id, visible, kind, tab stop, group
    // start, units, icon.
    dialogControls[101] = {{1000, false, Static, false, false, indicator, IconSized},
                           {1001, false, Static, false, false, indicator, IconSized},
                           {1002, true, Static, false, false, indicator, IconCentred},
                           {1003, false, Static, false, false, indicator, IconCentred}};
    dialogUnits[101] = {0, 0, 21, 20};
    // Ids 1 and 2 are OK and Cancel; 1002 starts the radio group that 1003 and 1005 continue, and
    // the last three controls are visible statics with no tab stop.
    dialogControls[111] = {{1, true, PushButton, true},         {2, true, PushButton, true},
                           {1004, true, PushButton, true},      {1002, true, AutoRadioButton, true, true},
                           {1003, true, AutoRadioButton, true}, {1005, true, AutoRadioButton, true},
                           {1008, true},                        {1007, true},
                           {1006, true}};
    // The virtual screen of one 1920 x 1080 monitor.
    systemMetrics[SmCxVirtualScreen] = 1920;
    systemMetrics[SmCyVirtualScreen] = 1080;
    // Going through setDisplay, not only the member's initial value, makes the start follow the
    // same path as a test that changes the display.
    setDisplay(windowsDisplay(96));
}

FakePlatform::~FakePlatform() {
    // Frees every text FormatMessageA handed out that LocalFree never took back; LocalFree removes
    // what it frees from the set, so nothing is deleted twice.
    for (void* text : localAllocations) delete[] static_cast<char*>(text);
}

// ---- Record.

std::vector<std::string> FakePlatform::callsStartingWith(const std::string& prefix, std::size_t from) const {
    std::vector<std::string> found;
    // rfind from position 0 tests only for the prefix at the start; an empty prefix matches every
    // call, which callsSince relies on.
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) found.push_back(calls[i]);
    return found;
}

std::size_t FakePlatform::count(const std::string& prefix, std::size_t from) const {
    return callsStartingWith(prefix, from).size();
}

std::size_t FakePlatform::indexOf(const std::string& prefix, std::size_t from) const {
    // npos also comes back when `from` lies at or past the end of the record.
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}


// ---- Kernel handles.

Handle FakePlatform::newHandle(KernelHandle handle) {
    // Ids step by 4, so every handle is a multiple of 4 apart from the one before it.
    std::uintptr_t id = nextId;
    nextId += 4;
    openHandles[id] = handle;
    return reinterpret_cast<Handle>(id);
}

FakePlatform::KernelHandle* FakePlatform::findHandle(Handle handle, HandleKind kind) {
    auto it = openHandles.find(idOf(handle));
    // A handle of another kind counts as not found, so passing a mutex where a file is wanted
    // gives null.
    if (it == openHandles.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

std::size_t FakePlatform::openHandleCount(HandleKind kind) const {
    return static_cast<std::size_t>(std::count_if(openHandles.begin(), openHandles.end(),
                                                  [&](const auto& entry) { return entry.second.kind == kind; }));
}

bool FakePlatform::IsDebuggerPresent() {
    record("IsDebuggerPresent()");
    return debuggerCheck ? debuggerCheck() : debuggerPresent;
}

Handle FakePlatform::CreateMutexA(bool initialOwner, const char* name) {
    record(std::string("CreateMutexA(") + (initialOwner ? "TRUE" : "FALSE") + ", " + name + ")");
    if (mutexCreationFails) {
        lastError = ErrorAccessDenied;
        return nullptr;
    }
    // The mutex exists when another process holds the name or a handle of ours already has it
    // open; either way a new handle comes back, with ERROR_ALREADY_EXISTS set.
    bool exists = foreignMutexes.count(name) > 0;
    for (const auto& [id, h] : openHandles)
        if (h.kind == HandleKind::Mutex && h.name == name) exists = true;
    lastError = exists ? ErrorAlreadyExists : 0;
    return newHandle({HandleKind::Mutex, name, 0, 0, 0});
}

std::uint32_t FakePlatform::GetLastError() {
    record("GetLastError()");
    return lastError;
}

void FakePlatform::SetLastError(std::uint32_t error) {
    record("SetLastError(" + std::to_string(error) + ")");
    lastError = error;
}

bool FakePlatform::missing(const char* function) {
    // When the function is present, lastError is left as it was.
    if (missingFunctions.count(function) == 0) return false;
    ++faultsFired;
    lastError = ErrorCallNotImplemented;
    return true;
}

bool FakePlatform::CloseHandle(Handle handle) {
    auto it = openHandles.find(idOf(handle));
    // The kind is worked out before any erase so that the record can name it; every kind other
    // than mutex and process is recorded as "file".
    std::string what = it == openHandles.end()            ? "invalid"
                       : it->second.kind == HandleKind::Mutex   ? "mutex"
                       : it->second.kind == HandleKind::Process ? "process"
                                                                : "file";
    record("CloseHandle(" + what + ")");
    // A second close of the same handle lands here too, because the first one erased it.
    if (it == openHandles.end()) {
        fake::misuse() << "CloseHandle on a handle that is not open";
        return false;
    }
    openHandles.erase(it);
    return true;
}

// ---- System error texts.

std::uint32_t FakePlatform::FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                           char** allocatedText) {
    record("FormatMessageA(" + hex(flags) + ", " + std::to_string(messageId) + ", " + hex(languageId) + ")");
    auto it = systemErrorTexts.find(messageId);
    // A known message asked for without the allocate-buffer flag fails like an unknown one.
    if (it == systemErrorTexts.end() || !(flags & FormatMessageAllocateBuffer)) {
        lastError = 317;  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    char* text = new char[it->second.size() + 1];
    std::memcpy(text, it->second.c_str(), it->second.size() + 1);
    // Tracking the text lets LocalFree tell the system's memory from any other, and lets the
    // destructor free what was never released.
    localAllocations.insert(text);
    *allocatedText = text;
    // The length leaves out the terminator: "Access is denied.\r\n" gives 19.
    return static_cast<std::uint32_t>(it->second.size());
}

void* FakePlatform::LocalFree(void* memory) {
    record("LocalFree()");
    if (memory == nullptr) return nullptr;
    // Memory never handed out, or freed already, is reported and given back, as LocalFree returns
    // the handle when it fails.
    if (localAllocations.erase(memory) == 0) {
        fake::misuse() << "LocalFree of memory the system did not allocate";
        return memory;
    }
    delete[] static_cast<char*>(memory);
    return nullptr;
}
