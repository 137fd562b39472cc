#include "tests/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/game_memory_map.h"

namespace {

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::uintptr_t idOf(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

const char* messageName(std::uint32_t message) {
    switch (message) {
    case WmClose: return "WM_CLOSE";
    case WmSetIcon: return "WM_SETICON";
    case WmKeyDown: return "WM_KEYDOWN";
    case WmKeyUp: return "WM_KEYUP";
    case WmSysKeyUp: return "WM_SYSKEYUP";
    case WmInitDialog: return "WM_INITDIALOG";
    case WmCommand: return "WM_COMMAND";
    case WmTimer: return "WM_TIMER";
    case WmLButtonDblClk: return "WM_LBUTTONDBLCLK";
    default: return "WM_?";
    }
}

}  // namespace

FakePlatform::FakePlatform() {
    desktop = addWindow("#32769", "", 0, "Desktop");
    osVersion.dwPlatformId = VerPlatformWin32Nt;
    osVersion.dwMajorVersion = 10;
    osVersion.dwMinorVersion = 0;
    systemErrorTexts[ErrorAccessDenied] = "Access is denied.\r\n";
    stockPen = nextId++;
    stockBrush = nextId++;
    gdiObjects[stockPen] = {true, 0};
    gdiObjects[stockBrush] = {false, 0xFFFFFF};
    dialogControls[101] = {{1000, false}, {1001, false}, {1002, true}, {1003, false}};
    dialogControls[111] = {{1, true},    {2, true},    {1004, true}, {1002, true}, {1003, true},
                           {1005, true}, {1008, true}, {1007, true}, {1006, true}};
}

FakePlatform::~FakePlatform() {
    for (void* text : localAllocations) delete[] static_cast<char*>(text);
}

// ---- Record.

std::vector<std::string> FakePlatform::callsStartingWith(const std::string& prefix, std::size_t from) const {
    std::vector<std::string> found;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) found.push_back(calls[i]);
    return found;
}

std::size_t FakePlatform::count(const std::string& prefix, std::size_t from) const {
    return callsStartingWith(prefix, from).size();
}

std::size_t FakePlatform::indexOf(const std::string& prefix, std::size_t from) const {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

// ---- Windows.

Hwnd FakePlatform::addWindow(const std::string& className, const std::string& title, std::uint32_t processId,
                             const std::string& label) {
    Window w;
    w.id = nextId++;
    w.className = className;
    w.title = title;
    w.processId = processId;
    w.label = label.empty() ? className : label;
    windows[w.id] = w;
    return reinterpret_cast<Hwnd>(w.id);
}

FakePlatform::Window* FakePlatform::find(Hwnd handle) {
    auto it = windows.find(idOf(handle));
    if (it == windows.end() || it->second.destroyed) return nullptr;
    return &it->second;
}

FakePlatform::Window& FakePlatform::window(Hwnd handle) { return windows.at(idOf(handle)); }

void FakePlatform::destroyWindow(Hwnd handle) {
    Window* w = find(handle);
    if (w == nullptr) return;
    w->destroyed = true;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == w->id; }),
                 timers.end());
    for (auto& [id, child] : windows)
        if (child.parent == w->id) child.destroyed = true;
}

Hwnd FakePlatform::control(Hwnd dialog, int controlId) {
    for (auto& [id, w] : windows)
        if (!w.destroyed && w.parent == idOf(dialog) && w.controlId == controlId) return reinterpret_cast<Hwnd>(id);
    return nullptr;
}

bool FakePlatform::isVisible(Hwnd dialog, int controlId) {
    Hwnd c = control(dialog, controlId);
    return c != nullptr && window(c).visible;
}

std::string FakePlatform::describe(Hwnd handle) {
    if (handle == nullptr) return "null";
    if (handle == hwndTopmost()) return "HWND_TOPMOST";
    auto it = windows.find(idOf(handle));
    if (it == windows.end()) return "window?" + hex(static_cast<std::uint32_t>(idOf(handle)));
    return it->second.label;
}

Hwnd FakePlatform::createDialog(int templateId, DialogProc proc, LParam initParam) {
    std::string label = templateId == 101   ? "MainWindow"
                        : templateId == 111 ? "ConfigDialog"
                                            : "dialog " + std::to_string(templateId);
    Hwnd dialog = addWindow("#32770", "", 0, label);
    Window& d = window(dialog);
    d.templateId = templateId;
    d.proc = proc;
    d.placement.length = sizeof(WindowPlacement);
    d.placement.showCmd = SwShowNormal;
    for (const ControlTemplate& item : dialogControls[templateId]) {
        Hwnd c = addWindow("control", "", 0, "control " + std::to_string(item.id));
        Window& cw = window(c);
        cw.parent = idOf(dialog);
        cw.controlId = item.id;
        cw.visible = item.visible;
    }
    dialogs.push_back(dialog);
    proc(dialog, WmInitDialog, 0, initParam);
    return dialog;
}

std::intptr_t FakePlatform::DialogBoxParamA(Hinstance, int templateId, Hwnd owner, DialogProc proc,
                                            LParam initParam) {
    record("DialogBoxParamA(" + std::to_string(templateId) + ", " + describe(owner) + ")");
    if (dialogCreationFails.count(templateId)) return -1;
    Hwnd dialog = createDialog(templateId, proc, initParam);
    if (!window(dialog).ended) {
        auto script = dialogScripts.find(templateId);
        if (script != dialogScripts.end()) script->second(dialog);
    }
    Window& after = window(dialog);
    if (!after.ended) {
        ADD_FAILURE() << "dialog " << templateId << " was still open when its script ended";
        destroyWindow(dialog);
        return -2;
    }
    std::intptr_t result = after.endResult;
    destroyWindow(dialog);
    return result;
}

bool FakePlatform::EndDialog(Hwnd dialog, std::intptr_t result) {
    record("EndDialog(" + describe(dialog) + ", " + std::to_string(result) + ")");
    Window* d = find(dialog);
    if (d == nullptr) return false;
    d->ended = true;
    d->endResult = result;
    // The dialog stops taking timer ticks once it has ended.
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == d->id; }),
                 timers.end());
    return true;
}

int FakePlatform::MessageBoxA(Hwnd owner, const char* text, const char* caption, std::uint32_t type) {
    record("MessageBoxA(" + describe(owner) + ", " + text + ", " + caption + ", " + hex(type) + ")");
    MessageBoxCall call{owner, text, caption, type};
    messageBoxes.push_back(call);
    return onMessageBox ? onMessageBox(call) : IdOkAnswer;
}

Hwnd FakePlatform::GetDesktopWindow() {
    record("GetDesktopWindow()");
    return desktop;
}

Hwnd FakePlatform::GetDlgItem(Hwnd dialog, int controlId) {
    record("GetDlgItem(" + describe(dialog) + ", " + std::to_string(controlId) + ")");
    return control(dialog, controlId);
}

bool FakePlatform::ShowWindow(Hwnd handle, int command) {
    record("ShowWindow(" + describe(handle) + ", " + (command == SwHide ? "SW_HIDE" : "SW_SHOW") + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    bool wasVisible = w->visible;
    w->visible = command != SwHide;
    return wasVisible;
}

bool FakePlatform::EnableWindow(Hwnd handle, bool enable) {
    record("EnableWindow(" + describe(handle) + ", " + (enable ? "TRUE" : "FALSE") + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

Hwnd FakePlatform::SetFocus(Hwnd handle) {
    record("SetFocus(" + describe(handle) + ")");
    Hwnd previous = focus;
    focus = handle;
    // A dialog that leaves WM_SETFOCUS to the default dialog handling passes
    // the focus on to its first enabled, visible control, as Windows does.
    Window* w = find(handle);
    if (w != nullptr && w->templateId != 0 && w->proc != nullptr &&
        w->proc(handle, WmSetFocus, reinterpret_cast<WParam>(previous), 0) == 0) {
        for (auto& [id, child] : windows)
            if (!child.destroyed && child.parent == w->id && child.enabled && child.visible) {
                focus = reinterpret_cast<Hwnd>(id);
                break;
            }
    }
    return previous;
}

bool FakePlatform::SetDlgItemTextA(Hwnd dialog, int controlId, const char* text) {
    record("SetDlgItemTextA(" + describe(dialog) + ", " + std::to_string(controlId) + ", " + text + ")");
    Hwnd c = control(dialog, controlId);
    if (c == nullptr) return false;
    window(c).text = text;
    return true;
}

bool FakePlatform::CheckRadioButton(Hwnd dialog, int firstId, int lastId, int checkId) {
    record("CheckRadioButton(" + describe(dialog) + ", " + std::to_string(firstId) + ", " +
           std::to_string(lastId) + ", " + std::to_string(checkId) + ")");
    for (int id = firstId; id <= lastId; ++id)
        if (Hwnd c = control(dialog, id)) window(c).checked = id == checkId;
    return true;
}

std::uint32_t FakePlatform::IsDlgButtonChecked(Hwnd dialog, int controlId) {
    record("IsDlgButtonChecked(" + describe(dialog) + ", " + std::to_string(controlId) + ")");
    Hwnd c = control(dialog, controlId);
    return c != nullptr && window(c).checked ? BstChecked : 0;
}

Hicon FakePlatform::LoadIconA(Hinstance, int iconId) {
    record("LoadIconA(" + std::to_string(iconId) + ")");
    return reinterpret_cast<Hicon>(static_cast<std::uintptr_t>(0x10000 + iconId));
}

LResult FakePlatform::SendMessageA(Hwnd handle, std::uint32_t message, WParam wParam, LParam lParam) {
    record("SendMessageA(" + describe(handle) + ", " + messageName(message) + ", " +
           std::to_string(wParam) + ", " + std::to_string(lParam) + ")");
    Window* w = find(handle);
    if (w == nullptr) return 0;
    if (w->onMessage) return w->onMessage(message, wParam, lParam);
    if (w->proc) return w->proc(handle, message, wParam, lParam);
    return 0;
}

bool FakePlatform::SetWindowPlacement(Hwnd handle, const WindowPlacement& placement) {
    record("SetWindowPlacement(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr || placement.length != sizeof(WindowPlacement)) return false;
    w->placement = placement;
    w->visible = placement.showCmd != SwHide;
    return true;
}

bool FakePlatform::GetWindowPlacement(Hwnd handle, WindowPlacement& placement) {
    record("GetWindowPlacement(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    placement = w->placement;
    placement.length = sizeof(WindowPlacement);
    return true;
}

bool FakePlatform::SetWindowPos(Hwnd handle, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags) {
    record("SetWindowPos(" + describe(handle) + ", " + describe(insertAfter) + ", " + std::to_string(x) + ", " +
           std::to_string(y) + ", " + std::to_string(cx) + ", " + std::to_string(cy) + ", " + hex(flags) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    if (insertAfter == hwndTopmost()) w->topmost = true;
    return true;
}

bool FakePlatform::GetVersionExA(OsVersionInfoA& info) {
    record("GetVersionExA(" + std::to_string(info.dwOSVersionInfoSize) + ")");
    if (versionCallFails || info.dwOSVersionInfoSize != sizeof(OsVersionInfoA)) return false;
    info = osVersion;
    info.dwOSVersionInfoSize = sizeof(OsVersionInfoA);
    return true;
}

bool FakePlatform::FlashWindowEx(const FlashWInfo& info) {
    record("FlashWindowEx(" + std::to_string(info.cbSize) + ", " + describe(info.hwnd) + ", " + hex(info.dwFlags) +
           ", " + std::to_string(info.uCount) + ", " + std::to_string(info.dwTimeout) + ")");
    return true;
}

bool FakePlatform::FlashWindow(Hwnd handle, bool invert) {
    record("FlashWindow(" + describe(handle) + ", " + (invert ? "TRUE" : "FALSE") + ")");
    return true;
}

// ---- Timers.

TimerId FakePlatform::SetTimer(Hwnd handle, TimerId id, std::uint32_t intervalMs) {
    record("SetTimer(" + describe(handle) + ", " + std::to_string(id) + ", " + std::to_string(intervalMs) + ")");
    if (find(handle) == nullptr) return 0;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; }),
                 timers.end());
    timers.push_back({idOf(handle), id, intervalMs, now + intervalMs});
    return id;
}

bool FakePlatform::KillTimer(Hwnd handle, TimerId id) {
    record("KillTimer(" + describe(handle) + ", " + std::to_string(id) + ")");
    auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; }),
                 timers.end());
    return timers.size() != before;
}

bool FakePlatform::timerRunning(Hwnd handle, TimerId id) const {
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; });
}

void FakePlatform::advance(std::uint64_t milliseconds) {
    const std::uint64_t target = now + milliseconds;
    for (;;) {
        auto next = std::min_element(timers.begin(), timers.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers.end() || next->due > target) break;
        now = std::max(now, next->due);
        // One tick per handling: whatever fell due meanwhile merges into the next.
        next->due = now + next->interval;
        Hwnd handle = reinterpret_cast<Hwnd>(next->window);
        TimerId id = next->id;
        Window* w = find(handle);
        if (w != nullptr && w->proc != nullptr && !w->ended) w->proc(handle, WmTimer, id, 0);
    }
    now = std::max(now, target);
}

void FakePlatform::Sleep(std::uint32_t milliseconds) {
    record("Sleep(" + std::to_string(milliseconds) + ")");
    now += milliseconds;  // the thread is held: no message is handled meanwhile
}

bool FakePlatform::PlaySoundA(int resourceId, Hinstance, std::uint32_t flags) {
    record("PlaySoundA(" + std::to_string(resourceId) + ", " + hex(flags) + ")");
    return true;
}

// ---- Keyboard.

std::int16_t FakePlatform::GetAsyncKeyState(int virtualKey) {
    record("GetAsyncKeyState(" + std::to_string(virtualKey) + ")");
    bool pressed = pressedSinceQuery.erase(virtualKey) > 0;
    return pressed ? 1 : 0;
}

int FakePlatform::GetKeyNameTextA(std::int32_t keyData, char* buffer, int size) {
    record("GetKeyNameTextA(" + hex(static_cast<std::uint32_t>(keyData)) + ", " + std::to_string(size) + ")");
    return fakeKeyName(keyData, buffer, size);
}

// ---- Processes and memory.

Hwnd FakePlatform::FindWindowA(const char* className, const char* title) {
    record(std::string("FindWindowA(") + className + ", " + title + ")");
    for (auto& [id, w] : windows)
        if (!w.destroyed && w.parent == 0 && w.className == className && w.title == title)
            return reinterpret_cast<Hwnd>(id);
    return nullptr;
}

std::uint32_t FakePlatform::GetWindowThreadProcessId(Hwnd handle, std::uint32_t* processId) {
    record("GetWindowThreadProcessId(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr) {
        if (processId) *processId = 0;
        return 0;
    }
    if (processId) *processId = w->processId;
    return w->processId + 1;
}

Handle FakePlatform::OpenProcess(std::uint32_t access, bool inheritHandle, std::uint32_t processId) {
    record("OpenProcess(" + hex(access) + ", " + (inheritHandle ? "TRUE" : "FALSE") + ", " +
           std::to_string(processId) + ")");
    auto it = processes.find(processId);
    if (it == processes.end() || !it->second.running || it->second.refuseOpen) {
        lastError = ErrorAccessDenied;
        return nullptr;
    }
    return newHandle({HandleKind::Process, "", processId, access, 0});
}

bool FakePlatform::canAccess(Handle handle, GameAddress address, std::size_t size, bool writing,
                             Process** target) {
    KernelHandle* h = findHandle(handle, HandleKind::Process);
    if (h == nullptr) return false;
    auto it = processes.find(h->processId);
    if (it == processes.end() || !it->second.running) return false;
    std::uint32_t needed = writing ? (ProcessVmWrite | ProcessVmOperation) : ProcessVmRead;
    if ((h->access & needed) != needed) return false;
    Process& p = it->second;
    for (std::size_t i = 0; i < size; ++i) {
        GameAddress a = address + static_cast<GameAddress>(i);
        if (!p.memory.count(a)) return false;
        if (writing ? p.unwritable.count(a) : p.unreadable.count(a)) return false;
    }
    *target = &p;
    return true;
}

bool FakePlatform::ReadProcessMemory(Handle handle, GameAddress address, void* buffer, std::size_t size) {
    record("ReadProcessMemory(" + hex(address) + ", " + std::to_string(size) + ")");
    Process* p = nullptr;
    if (!canAccess(handle, address, size, false, &p)) {
        lastError = 299;  // ERROR_PARTIAL_COPY
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i) out[i] = p->memory[address + static_cast<GameAddress>(i)];
    return true;
}

bool FakePlatform::WriteProcessMemory(Handle handle, GameAddress address, const void* buffer, std::size_t size) {
    record("WriteProcessMemory(" + hex(address) + ", " + std::to_string(size) + ")");
    Process* p = nullptr;
    if (!canAccess(handle, address, size, true, &p)) {
        KernelHandle* h = findHandle(handle, HandleKind::Process);
        auto it = h ? processes.find(h->processId) : processes.end();
        lastError = it != processes.end() ? it->second.writeError : 6;  // ERROR_INVALID_HANDLE
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i) p->memory[address + static_cast<GameAddress>(i)] = in[i];
    return true;
}

void FakePlatform::mapMemory(std::uint32_t processId, GameAddress address, std::size_t size, std::uint8_t fill) {
    for (std::size_t i = 0; i < size; ++i) processes[processId].memory[address + static_cast<GameAddress>(i)] = fill;
}

void FakePlatform::poke(std::uint32_t processId, GameAddress address, const void* bytes, std::size_t size) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) processes[processId].memory[address + static_cast<GameAddress>(i)] = in[i];
}

std::vector<std::uint8_t> FakePlatform::peek(std::uint32_t processId, GameAddress address, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = processes[processId].memory[address + static_cast<GameAddress>(i)];
    return out;
}

FakePlatform::Game& FakePlatform::startGame(const std::string& versionText) {
    auto game = std::make_unique<Game>();
    std::uint32_t pid = 4000 + static_cast<std::uint32_t>(games.size()) * 4;
    game->processId = pid;
    Process& p = processes[pid];
    p.id = pid;
    mapMemory(pid, VersionTextAddress, VersionTextSize);
    poke(pid, VersionTextAddress, versionText.data(), std::min(versionText.size(), VersionTextSize));
    mapMemory(pid, MessageSlotAddress, MessageSlotSize);
    mapMemory(pid, InputGateAddress, 1);
    mapMemory(pid, KeyStateTableAddress, KeyStateTableSize);
    mapMemory(pid, LightKeyBindingAddress, 1, 'L');
    mapMemory(pid, ViewModeAddress, 1);
    game->window = addWindow(GameWindowClass, GameWindowTitle, pid, "LFS");
    window(game->window).client = Rect{0, 0, 1024, 768};
    Game* g = game.get();
    window(game->window).onMessage = [this, g](std::uint32_t message, WParam wParam, LParam) -> LResult {
        Process& proc = processes[g->processId];
        GameAddress entry = KeyStateTableAddress + static_cast<GameAddress>(wParam & 0xFF);
        if (message == WmKeyDown) proc.memory[entry] = 1;
        if (message == WmKeyUp) {
            proc.memory[entry] = 0;
            if (wParam == VkF3) {
                std::string line;
                for (GameAddress a = MessageSlotAddress; a < MessageSlotAddress + MessageSlotSize && proc.memory[a]; ++a)
                    line.push_back(static_cast<char>(proc.memory[a]));
                g->shownLines.push_back(line);
            }
        }
        return 0;
    };
    games.push_back(std::move(game));
    return *g;
}

void FakePlatform::quitGame(Game& game) {
    destroyWindow(game.window);
    processes[game.processId].running = false;
}

// ---- Kernel handles.

Handle FakePlatform::newHandle(KernelHandle handle) {
    std::uintptr_t id = nextId;
    nextId += 4;
    openHandles[id] = handle;
    return reinterpret_cast<Handle>(id);
}

FakePlatform::KernelHandle* FakePlatform::findHandle(Handle handle, HandleKind kind) {
    auto it = openHandles.find(idOf(handle));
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

bool FakePlatform::CloseHandle(Handle handle) {
    auto it = openHandles.find(idOf(handle));
    std::string what = it == openHandles.end()            ? "invalid"
                       : it->second.kind == HandleKind::Mutex   ? "mutex"
                       : it->second.kind == HandleKind::Process ? "process"
                                                                : "file";
    record("CloseHandle(" + what + ")");
    if (it == openHandles.end()) {
        ADD_FAILURE() << "CloseHandle on a handle that is not open";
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
    if (it == systemErrorTexts.end() || !(flags & FormatMessageAllocateBuffer)) {
        lastError = 317;  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    char* text = new char[it->second.size() + 1];
    std::memcpy(text, it->second.c_str(), it->second.size() + 1);
    localAllocations.insert(text);
    *allocatedText = text;
    return static_cast<std::uint32_t>(it->second.size());
}

void* FakePlatform::LocalFree(void* memory) {
    record("LocalFree()");
    if (memory == nullptr) return nullptr;
    if (localAllocations.erase(memory) == 0) {
        ADD_FAILURE() << "LocalFree of memory the system did not allocate";
        return memory;
    }
    delete[] static_cast<char*>(memory);
    return nullptr;
}

// ---- GDI.

bool FakePlatform::GetClientRect(Hwnd handle, Rect& rect) {
    record("GetClientRect(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    rect = w->client;
    return true;
}

Hdc FakePlatform::GetDC(Hwnd handle) {
    record("GetDC(" + describe(handle) + ")");
    if (getDcFails || find(handle) == nullptr) return nullptr;
    std::uintptr_t id = nextId++;
    openDcs.insert(id);
    dcs[id] = {stockPen, stockBrush};
    return reinterpret_cast<Hdc>(id);
}

int FakePlatform::ReleaseDC(Hwnd handle, Hdc dc) {
    record("ReleaseDC(" + describe(handle) + ")");
    return openDcs.erase(idOf(dc)) ? 1 : 0;
}

Hgdiobj FakePlatform::CreatePen(int style, int width, ColorRef color) {
    record("CreatePen(" + std::to_string(style) + ", " + std::to_string(width) + ", " + hex(color) + ")");
    std::uintptr_t id = nextId++;
    gdiObjects[id] = {true, color};
    liveGdiObjects.insert(id);
    return reinterpret_cast<Hgdiobj>(id);
}

Hgdiobj FakePlatform::CreateSolidBrush(ColorRef color) {
    record("CreateSolidBrush(" + hex(color) + ")");
    std::uintptr_t id = nextId++;
    gdiObjects[id] = {false, color};
    liveGdiObjects.insert(id);
    return reinterpret_cast<Hgdiobj>(id);
}

Hgdiobj FakePlatform::SelectObject(Hdc dc, Hgdiobj object) {
    auto info = gdiObjects.find(idOf(object));
    record(std::string("SelectObject(") + (info == gdiObjects.end() ? "?" : info->second.isPen ? "pen" : "brush") +
           ")");
    auto state = dcs.find(idOf(dc));
    if (state == dcs.end() || info == gdiObjects.end()) return nullptr;
    std::uintptr_t& slot = info->second.isPen ? state->second.pen : state->second.brush;
    std::uintptr_t previous = slot;
    slot = idOf(object);
    return reinterpret_cast<Hgdiobj>(previous);
}

bool FakePlatform::Ellipse(Hdc dc, int left, int top, int right, int bottom) {
    record("Ellipse(" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
           std::to_string(bottom) + ")");
    auto state = dcs.find(idOf(dc));
    if (state == dcs.end() || !openDcs.count(idOf(dc))) return false;
    ellipses.push_back({Rect{left, top, right, bottom}, gdiObjects[state->second.pen].color,
                        gdiObjects[state->second.brush].color});
    return true;
}

bool FakePlatform::DeleteObject(Hgdiobj object) {
    record("DeleteObject()");
    return liveGdiObjects.erase(idOf(object)) > 0;
}

// ---- Files.

Handle FakePlatform::CreateFileA(const char* name, std::uint32_t access, std::uint32_t shareMode,
                                 std::uint32_t disposition, std::uint32_t attributes) {
    record(std::string("CreateFileA(") + name + ", " + hex(access) + ", " + hex(shareMode) + ", " +
           std::to_string(disposition) + ", " + hex(attributes) + ")");
    auto it = files.find(name);
    bool exists = it != files.end();
    bool writing = (access & GenericWrite) != 0;
    if (createFails.count(name) || (exists && it->second.lockedByOther) ||
        (exists && writing && it->second.readOnly)) {
        lastError = ErrorAccessDenied;
        return invalidHandleValue();
    }
    switch (disposition) {
    case OpenExisting:
        if (!exists) {
            lastError = 2;  // ERROR_FILE_NOT_FOUND
            return invalidHandleValue();
        }
        break;
    case CreateNew:
        if (exists) {
            lastError = 80;  // ERROR_FILE_EXISTS
            return invalidHandleValue();
        }
        files[name] = File{};
        break;
    case CreateAlways:
        files[name].bytes.clear();
        break;
    default:
        ADD_FAILURE() << "CreateFileA with an unexpected disposition " << disposition;
        return invalidHandleValue();
    }
    return newHandle({HandleKind::File, name, 0, access, 0});
}

bool FakePlatform::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
    record("ReadFile(" + std::to_string(size) + ")");
    KernelHandle* h = findHandle(file, HandleKind::File);
    if (bytesRead) *bytesRead = 0;
    if (h == nullptr || !(h->access & GenericRead)) return false;
    const std::vector<std::uint8_t>& bytes = files[h->name].bytes;
    std::size_t n = std::min<std::size_t>(size, bytes.size() - std::min(bytes.size(), h->position));
    if (n > 0) std::memcpy(buffer, bytes.data() + h->position, n);
    h->position += n;
    if (bytesRead) *bytesRead = static_cast<std::uint32_t>(n);
    return true;
}

bool FakePlatform::WriteFile(Handle file, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) {
    record("WriteFile(" + std::to_string(size) + ")");
    KernelHandle* h = findHandle(file, HandleKind::File);
    if (bytesWritten) *bytesWritten = 0;
    if (h == nullptr || !(h->access & GenericWrite)) return false;
    std::vector<std::uint8_t>& bytes = files[h->name].bytes;
    std::uint32_t n = std::min(size, writeLimit);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (bytes.size() < h->position + n) bytes.resize(h->position + n);
    std::copy(in, in + n, bytes.begin() + static_cast<long>(h->position));
    h->position += n;
    if (bytesWritten) *bytesWritten = n;
    if (n < size) {
        lastError = 112;  // ERROR_DISK_FULL
        return false;
    }
    return true;
}

bool FakePlatform::FlushFileBuffers(Handle file) {
    record("FlushFileBuffers()");
    if (flushFails) {
        lastError = 1117;  // ERROR_IO_DEVICE
        return false;
    }
    return findHandle(file, HandleKind::File) != nullptr;
}

bool FakePlatform::MoveFileExA(const char* from, const char* to, std::uint32_t flags) {
    record(std::string("MoveFileExA(") + from + ", " + to + ", " + hex(flags) + ")");
    auto source = files.find(from);
    auto target = files.find(to);
    if (source == files.end()) {
        lastError = 2;
        return false;
    }
    if (target != files.end() &&
        (!(flags & MovefileReplaceExisting) || target->second.readOnly || target->second.lockedByOther)) {
        lastError = target->second.readOnly || target->second.lockedByOther ? ErrorAccessDenied : 183;
        return false;
    }
    for (const auto& [id, h] : openHandles)
        if (h.kind == HandleKind::File && (h.name == from || h.name == to)) {
            lastError = 32;  // ERROR_SHARING_VIOLATION
            return false;
        }
    File moved = source->second;
    files.erase(source);
    files[to] = moved;
    return true;
}

bool FakePlatform::DeleteFileA(const char* name) {
    record(std::string("DeleteFileA(") + name + ")");
    auto it = files.find(name);
    if (it == files.end() || it->second.readOnly) {
        lastError = it == files.end() ? 2 : ErrorAccessDenied;
        return false;
    }
    for (const auto& [id, h] : openHandles)
        if (h.kind == HandleKind::File && h.name == name) {
            lastError = 32;
            return false;
        }
    files.erase(it);
    return true;
}

std::uint32_t FakePlatform::GetFileAttributesA(const char* name) {
    record(std::string("GetFileAttributesA(") + name + ")");
    auto it = files.find(name);
    if (it == files.end()) {
        lastError = 2;
        return InvalidFileAttributes;
    }
    return it->second.readOnly ? FileAttributeReadonly : 0x80;  // FILE_ATTRIBUTE_NORMAL
}
