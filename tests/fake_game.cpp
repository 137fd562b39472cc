// The fake game process: finding it, opening it, its memory and its window.
#include "tests/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "game/game_memory_map.h"
#include "tests/fake_internal.h"

using fake::hex;
using fake::idOf;
using fake::messageName;

// ---- Processes and memory.

Hwnd FakePlatform::FindWindowA(const char* className, const char* title) {
    // Records the call, then searches the whole z-order from the front. The result is the first
    // window that is top-level, not destroyed, and whose class and title both match exactly;
    // otherwise it is nullptr.
    record(std::string("FindWindowA(") + className + ", " + title + ")");
    return topLevelWindowBehind(zOrder.begin(), className, title);
}

// Only a null parent is modelled. With no `after`, the search starts at the front of the z-order.
// Otherwise it starts just behind `after`, so calling again with each result walks every matching
// window once.
Hwnd FakePlatform::FindWindowExA(Hwnd parent, Hwnd after, const char* className, const char* title) {
    record("FindWindowExA(" + describe(parent) + ", " + describe(after) + ", " + className + ", " + title + ")");
    // The misuse is reported, but the search still goes on among top-level windows as if the
    // parent were null.
    if (parent != nullptr) fake::misuse() << "FindWindowExA below a parent window is not modelled";
    if (after == nullptr) return topLevelWindowBehind(zOrder.begin(), className, title);
    auto at = std::find(zOrder.begin(), zOrder.end(), idOf(after));
    // An `after` handle missing from the z-order gives nullptr instead of restarting the search
    // from the front.
    return at == zOrder.end() ? nullptr : topLevelWindowBehind(at + 1, className, title);
}

Hwnd FakePlatform::topLevelWindowBehind(std::vector<std::uintptr_t>::const_iterator from, const char* className,
                                        const char* title) const {
    for (auto it = from; it != zOrder.end(); ++it) {
        // `at` throws if the z-order holds an id that `windows` lacks, so the two containers must
        // be kept in step.
        const Window& w = windows.at(*it);
        if (!w.destroyed && w.parent == 0 && w.className == className && w.title == title)
            return reinterpret_cast<Hwnd>(*it);
    }
    return nullptr;
}

std::uint32_t FakePlatform::GetWindowThreadProcessId(Hwnd handle, std::uint32_t* processId) {
    record("GetWindowThreadProcessId(" + describe(handle) + ")");
    // An unknown handle answers 0 and zeroes `*processId` when it is given, matching the failure
    // answer callers test for.
    Window* w = find(handle);
    if (w == nullptr) {
        if (processId) *processId = 0;
        return 0;
    }
    if (processId) *processId = w->processId;
    // The thread id answered is the process id plus one, so a window of process 4000 answers 4001.
    return w->processId + 1;
}

Handle FakePlatform::OpenProcess(std::uint32_t access, bool inheritHandle, std::uint32_t processId) {
    // The recorded text is also what a `failCall` predicate matches. A call made to fail is
    // treated the same as a refused one.
    bool fails = recordFallible("OpenProcess(" + hex(access) + ", " + (inheritHandle ? "TRUE" : "FALSE") + ", " +
                                std::to_string(processId) + ")");
    auto it = processes.find(processId);
    if (fails || it == processes.end() || !it->second.running || it->second.refuseOpen) {
        lastError = ErrorAccessDenied;
        return nullptr;
    }
    // The handle keeps the requested access mask, which `canAccess` checks on every later read or
    // write.
    return newHandle({HandleKind::Process, "", processId, access, 0});
}

std::string readOf(GameAddress address, std::size_t size) {
    // Builds the recorded text for a read, so tests and `failCall` can match a read by its address
    // and size.
    return "ReadProcessMemory(" + hex(address) + ", " + std::to_string(size) + ")";
}

std::string writeOf(GameAddress address, std::size_t size) {
    return "WriteProcessMemory(" + hex(address) + ", " + std::to_string(size) + ")";
}

// Access is all or nothing over the range: each byte from `address` to `address + size - 1` must
// be mapped and not in the blocked set for that direction. `*target` is set only on success. A
// `size` of 0 passes with no byte checked.
bool FakePlatform::canAccess(Handle handle, GameAddress address, std::size_t size, bool writing,
                             Process** target) {
    KernelHandle* h = findHandle(handle, HandleKind::Process);
    if (h == nullptr) return false;
    auto it = processes.find(h->processId);
    if (it == processes.end() || !it->second.running) return false;
    // A write needs both VM_WRITE and VM_OPERATION rights; a read needs only VM_READ.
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
    bool fails = recordFallible(readOf(address, size));
    Process* p = nullptr;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // `canAccess` gives no process on failure, so the handle and process are looked up again to
    // copy the readable prefix.
    if (fails || !canAccess(handle, address, size, false, &p)) {
        // As on Windows, a read that fails part-way has copied the bytes before the first unreadable one.
        KernelHandle* h = findHandle(handle, HandleKind::Process);
        auto it = h ? processes.find(h->processId) : processes.end();
        // The prefix is copied only through a running process's handle that has read rights. If a
        // call is made to fail while the whole range is readable, all `size` bytes are copied, yet
        // the call still answers false.
        if (it != processes.end() && it->second.running && (h->access & ProcessVmRead)) {
            const Process& proc = it->second;
            for (std::size_t i = 0; i < size; ++i) {
                GameAddress a = address + static_cast<GameAddress>(i);
                // For a 4-byte read at 0x100 with 0x102 unreadable, bytes 0x100 and 0x101 are
                // copied and the rest of the buffer keeps what the caller left.
                if (!proc.memory.count(a) || proc.unreadable.count(a)) break;
                out[i] = proc.memory.at(a);
            }
        }
        // Every failed read answers ERROR_PARTIAL_COPY, including one through a bad handle.
        lastError = 299;  // ERROR_PARTIAL_COPY
        return false;
    }
    // `operator[]` cannot add a byte here, because `canAccess` has already proved every byte is
    // mapped.
    for (std::size_t i = 0; i < size; ++i) out[i] = p->memory[address + static_cast<GameAddress>(i)];
    return true;
}

bool FakePlatform::WriteProcessMemory(Handle handle, GameAddress address, const void* buffer, std::size_t size) {
    bool fails = recordFallible(writeOf(address, size));
    Process* p = nullptr;
    // Nothing is written on failure, not even the writable prefix.
    if (fails || !canAccess(handle, address, size, true, &p)) {
        KernelHandle* h = findHandle(handle, HandleKind::Process);
        auto it = h ? processes.find(h->processId) : processes.end();
        // The error is the process's own `writeError`. Only when the handle names no known process
        // is it ERROR_INVALID_HANDLE.
        lastError = it != processes.end() ? it->second.writeError : 6;  // ERROR_INVALID_HANDLE
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i) p->memory[address + static_cast<GameAddress>(i)] = in[i];
    return true;
}

void FakePlatform::mapMemory(std::uint32_t processId, GameAddress address, std::size_t size, std::uint8_t fill) {
    // `processes[processId]` creates the process entry on first use. Mapping an already mapped
    // byte overwrites it with `fill`.
    for (std::size_t i = 0; i < size; ++i) processes[processId].memory[address + static_cast<GameAddress>(i)] = fill;
}

void FakePlatform::poke(std::uint32_t processId, GameAddress address, const void* bytes, std::size_t size) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    // This is the test's own access: it ignores handles, rights and the unwritable set, and maps
    // any byte it touches.
    for (std::size_t i = 0; i < size; ++i) processes[processId].memory[address + static_cast<GameAddress>(i)] = in[i];
}

std::vector<std::uint8_t> FakePlatform::peek(std::uint32_t processId, GameAddress address, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    // Also ignores handles and rights. An unmapped byte reads as 0, and `operator[]` adds it to
    // the process's memory.
    for (std::size_t i = 0; i < size; ++i) out[i] = processes[processId].memory[address + static_cast<GameAddress>(i)];
    return out;
}

FakePlatform::Game& FakePlatform::startGame(const std::string& versionText) {
    auto game = std::make_unique<Game>();
    // Each game gets a distinct id four apart: the first is 4000 and the second 4004.
    std::uint32_t pid = 4000 + static_cast<std::uint32_t>(games.size()) * 4;
    game->processId = pid;
    Process& p = processes[pid];
    p.id = pid;
    mapMemory(pid, VersionTextAddress, VersionTextSize);
    // A version text longer than the region is cut to `VersionTextSize` bytes; a shorter one
    // leaves the rest of the region at the default fill.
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
        // Only the low byte of `wParam` picks the entry, so a key down with `wParam` 0x41 sets the
        // byte at `KeyStateTableAddress + 0x41` to 1.
        GameAddress entry = KeyStateTableAddress + static_cast<GameAddress>(wParam & 0xFF);
        if (message == WmKeyDown) proc.memory[entry] = 1;
        if (message == WmKeyUp) {
            proc.memory[entry] = 0;
            if (wParam == VkF3) {
                std::string line;
                // Reads the slot as zero-terminated text, stopping at the first zero byte or at
                // the slot's end if no zero byte is found.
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
    // The process's memory is kept, but `running` false makes later `OpenProcess`, read and write
    // calls fail.
    destroyWindow(game.window);
    processes[game.processId].running = false;
}
