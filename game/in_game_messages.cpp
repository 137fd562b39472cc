#include "game/in_game_messages.h"

#include <cstring>

#include "common/anti_debugging.h"
#include "game/game_memory_map.h"
#include "settings/hotkey.h"

namespace {

// A write failed: whether the game window is still there, so that more lines
// are worth a try. A game that has quit would only give one box per write.
bool gameStillThere(const GameLink& link) { return platform().IsWindow(link.window); }

// The run ended while a box or a key message of ours waited (the close has
// shown the stopped line and put the slot back): nothing more may follow it.
bool linkRetired(const GameLink& link) { return !linkAddressesGame(link); }

}  // namespace

LineOutcome showInGameMessage(const GameLink& link, const char* text) {
    Platform& os = platform();
    unsigned char saved[MessageSlotSize] = {};
    // A failed read may have copied part of the slot; the slot is then put back as zeros, not as a fragment.
    if (!readGameMemory(link, MessageSlotAddress, saved, sizeof saved)) std::memset(saved, 0, sizeof saved);

    char block[MessageSlotSize] = {};
    std::size_t length = std::strlen(text);
    std::memcpy(block, text, length < MessageSlotSize ? length : MessageSlotSize - 1);
    bool written = writeGameMemory(link, MessageSlotAddress, block, sizeof block);
    if (linkRetired(link) || (!written && !gameStillThere(link))) return LineOutcome::Stopped;

    // A game that does not take a key in time is given up on, not waited for:
    // the slot goes back all the same. A key-up would not help a key-down it
    // did not take: the system cancelled that one, or the game's procedure is
    // still busy with it and takes nothing else meanwhile.
    bool taken = sendGameKey(link, WmKeyDown, VkF3) && sendGameKey(link, WmKeyUp, VkF3);
    bool restored = writeGameMemory(link, MessageSlotAddress, saved, sizeof saved);
    if (!restored && !gameStillThere(link)) return LineOutcome::Stopped;
    if (!taken) return linkRetired(link) ? LineOutcome::Stopped : LineOutcome::Untaken;
    os.Sleep(InGameLinePauseMs);
    return linkRetired(link) ? LineOutcome::Stopped : LineOutcome::Shown;
}

WelcomeOutcome sendWelcome(WelcomeProgress& progress, GameLink& link, const Settings& record) {
    if (!linkAddressesGame(link)) return WelcomeOutcome::GameAbsent;
    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;

    char hotkeyLine[MessageSlotSize] = {};
    for (; progress.linesShown < WelcomeLineCount; ++progress.linesShown) {
        const char* text = progress.linesShown == 0 ? StartedLine : SupportedLine;
        // The last line names the hotkey, and the check is asked again before it.
        if (progress.linesShown == WelcomeLineCount - 1) {
            char name[HotkeyNameSize];
            nameHotkey(record, name);
            platform().wsprintfA(hotkeyLine, HotkeyLineFormat, name);
            if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;
            text = hotkeyLine;
        }
        switch (showInGameMessage(link, text)) {
        case LineOutcome::Shown: break;
        case LineOutcome::Untaken: return WelcomeOutcome::GameBusy;
        // An end retired the link under the line (the welcome counts as shown,
        // and the end has seen to the rest), or the game went away.
        case LineOutcome::Stopped: return linkRetired(link) ? WelcomeOutcome::Shown : WelcomeOutcome::GameAbsent;
        }
    }
    return WelcomeOutcome::Shown;
}

void sendFarewell(GameLink& link) {
    if (antiDebuggingCheckFires()) return;
    showInGameMessage(link, StoppedLine);
}
