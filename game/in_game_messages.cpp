#include "game/in_game_messages.h"

#include <cstring>

#include "common/program.h"
#include "game/game_memory_map.h"

void showInGameMessage(const GameLink& link, const char* text) {
    Platform& os = platform();
    unsigned char saved[MessageSlotSize] = {};
    // A failed read may have copied part of the slot; the slot is then put back as zeros, not as a fragment.
    if (!readGameMemory(link, MessageSlotAddress, saved, sizeof saved)) std::memset(saved, 0, sizeof saved);

    char block[MessageSlotSize] = {};
    std::size_t length = std::strlen(text);
    std::memcpy(block, text, length < MessageSlotSize ? length : MessageSlotSize - 1);
    writeGameMemory(link, MessageSlotAddress, block, sizeof block);
    // The status window ended while the write's error box was open: the close has
    // shown the stopped line and put the slot back, and F3 now would follow it.
    if (mainWindowEnded) return;

    // A game that does not take a key in time is given up on, not waited for: the slot goes back all the same.
    sendGameKey(link, WmKeyDown, VkF3);
    sendGameKey(link, WmKeyUp, VkF3);
    writeGameMemory(link, MessageSlotAddress, saved, sizeof saved);
    os.Sleep(InGameLinePauseMs);
}

WelcomeOutcome sendWelcome(Hwnd window, GameLink& link, const Settings& record) {
    Platform& os = platform();
    os.KillTimer(window, WelcomeTimer);
    if (attachGame(link) == nullptr) return WelcomeOutcome::GameAbsent;
    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;

    showInGameMessage(link, StartedLine);
    if (mainWindowEnded) return WelcomeOutcome::Shown;
    showInGameMessage(link, SupportedLine);
    if (mainWindowEnded) return WelcomeOutcome::Shown;

    char name[HotkeyNameSize] = {};
    os.GetKeyNameTextA(static_cast<std::int32_t>(record.hotkeyKeyData), name, HotkeyNameSize);
    char line[MessageSlotSize] = {};
    os.wsprintfA(line, HotkeyLineFormat, name);

    if (antiDebuggingCheckFires()) return WelcomeOutcome::Refused;
    showInGameMessage(link, line);
    return WelcomeOutcome::Shown;
}

void sendFarewell(GameLink& link) {
    if (antiDebuggingCheckFires()) return;
    showInGameMessage(link, StoppedLine);
}
