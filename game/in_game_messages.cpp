#include "game/in_game_messages.h"

#include <cstring>

#include "common/anti_debugging.h"
#include "game/game_memory_map.h"

namespace {

// A write failed: whether the game window is still there, so that more lines
// are worth a try. A game that has quit would only give one box per write.
bool gameStillThere(const GameLink& link) { return platform().IsWindow(link.window); }

// The run ended while a box or a key message of ours waited (the close has
// shown the stopped line and put the slot back): nothing more may follow it.
bool linkRetired(const GameLink& link) { return !linkAddressesGame(link); }

}  // namespace

bool showInGameMessage(const GameLink& link, const char* text) {
    Platform& os = platform();
    unsigned char saved[MessageSlotSize] = {};
    // A failed read may have copied part of the slot; the slot is then put back as zeros, not as a fragment.
    if (!readGameMemory(link, MessageSlotAddress, saved, sizeof saved)) std::memset(saved, 0, sizeof saved);

    char block[MessageSlotSize] = {};
    std::size_t length = std::strlen(text);
    std::memcpy(block, text, length < MessageSlotSize ? length : MessageSlotSize - 1);
    bool written = writeGameMemory(link, MessageSlotAddress, block, sizeof block);
    if (linkRetired(link) || (!written && !gameStillThere(link))) return false;

    // A game that does not take a key in time is given up on, not waited for: the slot goes back all the same.
    sendGameKey(link, WmKeyDown, VkF3);
    sendGameKey(link, WmKeyUp, VkF3);
    bool restored = writeGameMemory(link, MessageSlotAddress, saved, sizeof saved);
    if (!restored && !gameStillThere(link)) return false;
    os.Sleep(InGameLinePauseMs);
    return !linkRetired(link);
}

WelcomeOutcome sendWelcome(GameLink& link, const Settings& record) {
    if (attachGame(link) == nullptr) return WelcomeOutcome::GameAbsent;
    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;

    // Each line may end early: an end retired the link under it (the welcome
    // counts as shown, and the end has seen to the rest), or the game went away.
    auto cutShort = [&] { return linkRetired(link) ? WelcomeOutcome::Shown : WelcomeOutcome::GameAbsent; };
    if (!showInGameMessage(link, StartedLine)) return cutShort();
    if (!showInGameMessage(link, SupportedLine)) return cutShort();

    char name[HotkeyNameSize];
    nameHotkey(record, name);
    char line[MessageSlotSize] = {};
    platform().wsprintfA(line, HotkeyLineFormat, name);

    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;
    if (!showInGameMessage(link, line)) return cutShort();
    return WelcomeOutcome::Shown;
}

void sendFarewell(GameLink& link) {
    if (antiDebuggingCheckFires()) return;
    showInGameMessage(link, StoppedLine);
}
