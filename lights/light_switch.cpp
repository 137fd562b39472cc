#include "lights/light_switch.h"

#include "common/program.h"
#include "game/game_memory_map.h"
#include "lights/reminder.h"
#include "settings/settings.h"

std::uint8_t lightKeyCode = 0;
bool keyUpUnanswered = false;

namespace {

std::uint8_t readGameByte(const GameLink& link, GameAddress address, std::uint8_t cautious) {
    std::uint8_t value = 0;
    return readGameMemory(link, address, &value, 1) ? value : cautious;
}

bool hotkeyPressedSinceLastQuery() {
    return (platform().GetAsyncKeyState(static_cast<int>(settings.hotkeyVirtualKey)) & 1) != 0;
}

// 0 under None: no reminder timer at all.
std::uint32_t reminderInterval() {
    switch (static_cast<ReminderMode>(settings.reminderMode)) {
    case ReminderMode::Visual: return VisualReminderIntervalMs;
    case ReminderMode::Audible: return AudibleReminderIntervalMs;
    default: return 0;
    }
}

}  // namespace

bool isInputGateOpen(const GameLink& link) { return readGameByte(link, InputGateAddress, 1) == 0; }

std::uint8_t readLightKeyCode(const GameLink& link) { return readGameByte(link, LightKeyBindingAddress, 0); }

bool isLightKeyHeld(const GameLink& link) { return readGameByte(link, KeyStateTableAddress + lightKeyCode, 0) != 0; }

void lightControlTick(GameLink& link) {
    if (!isInputGateOpen(link)) return;
    if (keyUpUnanswered && !connection.lightsOn) keyUpUnanswered = !sendGameKey(link, WmKeyUp, lightKeyCode);
    if (hotkeyPressedSinceLastQuery()) {
        connection.lightsOn = connection.lightsOn ? 0 : 1;
        switchLights(link, connection.lightsOn != 0);
        if (!connection.lightsOn) return;
        placeReminderDot(link);
    }
    // Follows the game when it lets the key go on its own.
    if (connection.lightsOn && !isLightKeyHeld(link)) {
        connection.lightsOn = 0;
        switchLights(link, false);
    }
}

// The key-up goes to the key that went down, whatever the binding says by
// then: the game may have been rebound meanwhile, or its binding unreadable
// at the switch-on, and a key-up for another code would leave the pressed one
// held in the game. The next switch-on reads the binding afresh.
//
// A key message the game does not answer in time counts as sent: the flag
// and the indicator say what the game was last told. A key-down that times
// out may still reach the game later, before anything sent after it; until
// it does the game shows the key released, so the held check of the same
// tick switches off again and the key-up follows it. A key-up that goes
// unanswered is sent again on later ticks (see keyUpUnanswered).
void switchLights(GameLink& link, bool on) {
    Platform& os = platform();
    std::uint32_t interval = reminderInterval();
    if (on) {
        lightKeyCode = readLightKeyCode(link);
        playResourceSound(IDW_LIGHTS_ON);
        sendGameKey(link, WmKeyDown, lightKeyCode);
        showIndicator(mainWindow, IndicatorLightsOff, false);
        showIndicator(mainWindow, IndicatorLightsOn, true);
        if (interval != 0) os.SetTimer(mainWindow, ReminderTimer, interval);
    } else {
        if (interval != 0) os.KillTimer(mainWindow, ReminderTimer);
        playResourceSound(IDW_LIGHTS_OFF);
        keyUpUnanswered = !sendGameKey(link, WmKeyUp, lightKeyCode);
        showIndicator(mainWindow, IndicatorLightsOn, false);
        showIndicator(mainWindow, IndicatorLightsOff, true);
    }
}
