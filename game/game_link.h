// Finding the running game, opening it for memory access and confirming
// its version; reading and writing its memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct GameLink {
    Hwnd window = nullptr;     // the game window of the latest attach, or none
    Handle process = nullptr;  // open from a successful attach until released
    // The game Beamlatch stays with once it has found one: another copy of
    // the game is neither read, written nor sent anything. 0 until then.
    std::uint32_t processId = 0;
    // The window of the latest successful attach, kept when an attach fails:
    // an end whose attach missed a game that still runs posts its key-up there.
    Hwnd lastSeenWindow = nullptr;
    // A handler holds the link (its GameHold, below): a poll's light work, the
    // welcome's lines and their error boxes, an end. A handler that runs
    // beneath it, inside one of its message loops, must not attach over it.
    bool held = false;
};

// The run's link is the status window's; its process handle belongs to the
// handler that holds it, and is released as that handler's hold ends.

// The link held for one handler, as a scoped handle holds a handle. Made, it
// attaches the game, or borrows the link as it is while a handler beneath
// holds it already (a close inside a poll's key message, or inside a welcome
// line's box); gone, on every way out, it releases the process handle it
// attached, and leaves a borrowed link to its holder.
struct GameHold {
    explicit GameHold(GameLink& link);
    ~GameHold();
    GameHold(const GameHold&) = delete;
    GameHold& operator=(const GameHold&) = delete;

    GameLink& link;
    // A handler beneath holds the link already: this hold neither attaches nor releases.
    bool borrowed;
    // The game window with its process open, or none: the attach (the
    // holder's, when borrowed) found no supported game, or an end has
    // retired the borrowed link.
    Hwnd game;
};

// The game window when the supported game runs and its process is open;
// otherwise none, with no handle left open. Once a game has been attached,
// only a window of that game's process counts. A GameHold makes it, and
// releases what it opened.
Hwnd attachGame(GameLink& link);
// The run has ended, maybe while a handler beneath the end (a key message
// that waits, a line's error box) still holds the link: nothing more may reach
// the game through it. That handler still releases the process handle.
void retireGameLink(GameLink& link);
// Whether the link still has a game window to address: false once an end has
// retired it (or an attach found no game).
bool linkAddressesGame(const GameLink& link);
// The game window last seen, if it still belongs to the game's process; else
// none. Window handles are recycled (on Windows 95, 98 and Me soon): by now the
// handle may name another program's window.
Hwnd gameWindowLastSeen(const GameLink& link);
bool probeGameVersion(const GameLink& link);
// True when all `size` bytes were copied; silent on failure.
bool readGameMemory(const GameLink& link, GameAddress address, void* buffer, std::size_t size);
// True when all `size` bytes were written; shows the system's error box on failure.
bool writeGameMemory(const GameLink& link, GameAddress address, const void* buffer, std::size_t size);
void showSystemError(std::uint32_t code);

// How long a key message may wait for the game to handle it. A game that
// does not answer in this time (or whose thread is already hung) is given up
// on, so it cannot freeze Beamlatch. A message that timed out may still reach
// the game later, in the order it was sent.
constexpr std::uint32_t GameKeyTimeoutMs = 2000;
// Sends WM_KEYDOWN or WM_KEYUP for `virtualKey` (lParam 0) to the game window
// and waits for the game to handle it; false when it did not in time.
bool sendGameKey(const GameLink& link, std::uint32_t message, std::uint32_t virtualKey);
// Puts the same key message in the game window's queue without waiting: a
// game that does not answer finds it there when it wakes.
void postGameKey(Hwnd gameWindow, std::uint32_t message, std::uint32_t virtualKey);

// How long the check that the game takes messages waits. A game that runs
// answers within a frame; one busy loading a track does not for seconds, and
// is asked again at the next poll, so half a poll's interval is enough.
constexpr std::uint32_t GameAnswerTimeoutMs = 50;
// Whether the game's window takes messages now: a WM_NULL that it handles in
// time. A thread the system counts hung is not waited for.
bool gameAnswers(const GameLink& link);
