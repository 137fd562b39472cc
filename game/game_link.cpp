/*
 * Finds the game's window, opens its process and checks the version text before anything else is
 * read, then serves reads, writes and key messages through that one link. GameHold attaches when
 * it is made, unless an outer handler already holds the link, in which case it borrows that
 * handler's window, and its destructor closes only a handle it opened itself. attachGame clears
 * window and process first, so any failed step leaves no handle open, while processId and
 * lastSeenWindow keep the last success.
 */
#include "game/game_link.h"

#include <cstring>

#include "game/game_memory_map.h"

namespace {

// The first game window, or once a game is followed, the first of its windows:
// FindWindowA gives whichever comes first, and a second copy of the game may
// be in front. The common case costs one search and one question, as before.
Hwnd findGameWindow(const GameLink& link, std::uint32_t& processId) {
    Platform& os = platform();
    // FindWindowExA goes on after `window`, so the loop visits every matching window in turn until
    // one belongs to the followed process.
    for (Hwnd window = os.FindWindowA(GameWindowClass, GameWindowTitle); window != nullptr;
         window = os.FindWindowExA(nullptr, window, GameWindowClass, GameWindowTitle)) {
        os.GetWindowThreadProcessId(window, &processId);
        if (link.processId == 0 || processId == link.processId) return window;
    }
    return nullptr;
}

// Closes the process handle of a successful attach, if one is open.
void releaseGameProcess(GameLink& link) {
    if (link.process == nullptr) return;
    platform().CloseHandle(link.process);
    link.process = nullptr;
}

}  // namespace

GameHold::GameHold(GameLink& gameLink)
    : link(gameLink), borrowed(gameLink.held), game(borrowed ? gameLink.window : attachGame(gameLink)) {
    link.held = true;
}

GameHold::~GameHold() {
    // A borrowed hold leaves `held` and the handle to the outer holder, who releases them.
    if (borrowed) return;
    link.held = false;
    releaseGameProcess(link);
}

Hwnd attachGame(GameLink& link) {
    Platform& os = platform();
    link.window = nullptr;
    link.process = nullptr;
    std::uint32_t processId = 0;
    Hwnd window = findGameWindow(link, processId);
    if (window == nullptr) return nullptr;
    link.process = os.OpenProcess(GameProcessAccess, false, processId);
    if (link.process == nullptr) return nullptr;
    // The window is stored only after the version matches, so an unsupported game leaves
    // linkAddressesGame false.
    if (!probeGameVersion(link)) {
        releaseGameProcess(link);
        return nullptr;
    }
    link.window = window;
    link.lastSeenWindow = window;
    link.processId = processId;
    return window;
}

// Only the window goes; the holder's GameHold still closes the process handle.
void retireGameLink(GameLink& link) { link.window = nullptr; }

bool linkAddressesGame(const GameLink& link) { return link.window != nullptr; }

Hwnd gameWindowLastSeen(const GameLink& link) {
    if (link.lastSeenWindow == nullptr) return nullptr;
    std::uint32_t owner = 0;
    platform().GetWindowThreadProcessId(link.lastSeenWindow, &owner);
    return owner == link.processId ? link.lastSeenWindow : nullptr;
}

bool probeGameVersion(const GameLink& link) {
    char text[VersionTextSize];
    if (!readGameMemory(link, VersionTextAddress, text, VersionTextSize)) return false;
    // All six bytes are compared, the trailing blank included and the array's terminator left out.
    return std::memcmp(text, SupportedVersionText, VersionTextSize) == 0;
}

bool readGameMemory(const GameLink& link, GameAddress address, void* buffer, std::size_t size) {
    return platform().ReadProcessMemory(link.process, address, buffer, size);
}

bool writeGameMemory(const GameLink& link, GameAddress address, const void* buffer, std::size_t size) {
    Platform& os = platform();
    if (os.WriteProcessMemory(link.process, address, buffer, size)) return true;
    showSystemError(os.GetLastError());
    return false;
}

void showSystemError(std::uint32_t code) {
    Platform& os = platform();
    char* text = nullptr;
    std::uint32_t length = os.FormatMessageA(
        FormatMessageAllocateBuffer | FormatMessageFromSystem | FormatMessageIgnoreInserts, code, LangUserDefault,
        &text);
    if (length != 0 && text != nullptr) {
        os.MessageBoxA(nullptr, text, "Error", MbIconInformation);
        os.LocalFree(text);
        return;
    }
    // The system has no text for this code: name the code so the box still says something useful.
    char fallback[64];
    // The longest text, "Windows error 4294967295 (0xFFFFFFFF).", is 38 characters, well within
    // 64.
    os.wsprintfA(fallback, "Windows error %lu (0x%08lX).", code, code);
    os.MessageBoxA(nullptr, fallback, "Error", MbIconInformation);
    if (text != nullptr) os.LocalFree(text);
}

bool sendGameKey(const GameLink& link, std::uint32_t message, std::uint32_t virtualKey) {
    return platform().SendMessageTimeoutA(link.window, message, virtualKey, 0, SmtoAbortIfHung, GameKeyTimeoutMs,
                                          nullptr) != 0;
}

void postGameKey(Hwnd gameWindow, std::uint32_t message, std::uint32_t virtualKey) {
    platform().PostMessageA(gameWindow, message, virtualKey, 0);
}

bool gameAnswers(const GameLink& link) {
    return platform().SendMessageTimeoutA(link.window, WmNull, 0, 0, SmtoAbortIfHung, GameAnswerTimeoutMs, nullptr) !=
           0;
}
