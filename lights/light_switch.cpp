#include "lights/light_switch.h"

#include "common/program.h"
#include "game/game_memory_map.h"
#include "lights/reminder.h"
#include "settings/settings.h"

std::uint8_t lightKeyCode = 0;
bool keyUpUnanswered = false;
bool hotkeyDownAtLastQuery = false;

namespace {

std::uint8_t readGameByte(const GameLink& link, GameAddress address, std::uint8_t cautious) {
    std::uint8_t value = 0;
    return readGameMemory(link, address, &value, 1) ? value : cautious;
}

constexpr std::uint16_t KeyDownNow = 0x8000;
constexpr std::uint16_t PressedSinceLastQuery = 0x0001;

std::uint16_t queryHotkey() {
    auto state = static_cast<std::uint16_t>(platform().GetAsyncKeyState(static_cast<int>(settings.hotkeyVirtualKey)));
    hotkeyDownAtLastQuery = (state & KeyDownNow) != 0;
    return state;
}

// The press bit is set again by every repeat of a held key, so a key that
// was down at the previous query is not pressed anew, whatever the bit says.
// A release and a new press both between two queries look the same as a
// held key and count as none: one poll cannot tell them apart.
bool hotkeyNewlyPressed() {
    bool heldBefore = hotkeyDownAtLastQuery;
    return (queryHotkey() & PressedSinceLastQuery) != 0 && !heldBefore;
}

// Sends the unanswered key-up again; it stays owed until the game takes it.
void resendUnansweredKeyUp(GameLink& link) { keyUpUnanswered = !sendGameKey(link, WmKeyUp, lightKeyCode); }

// The light indicator of what the game was last told, in place of the other.
void showLightIndicatorOnly(bool on) {
    showIndicator(mainWindow, on ? IndicatorLightsOff : IndicatorLightsOn, false);
    showIndicator(mainWindow, on ? IndicatorLightsOn : IndicatorLightsOff, true);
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

bool lightKeyOwed() { return connection.lightsOn != 0 || keyUpUnanswered; }

// Each key message may run an end beneath it (a close or a session end sent
// to us while we wait on the game); once one has begun, the end has seen to
// the key and this tick does nothing more.
void lightControlTick(GameLink& link) {
    if (!isInputGateOpen(link)) return;
    if (keyUpUnanswered && !connection.lightsOn) {
        resendUnansweredKeyUp(link);
        if (lifecycleEnding()) return;
    }
    if (hotkeyNewlyPressed()) {
        connection.lightsOn = connection.lightsOn ? 0 : 1;
        switchLights(link, connection.lightsOn != 0);
        if (lifecycleEnding() || !connection.lightsOn) return;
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
// out reaches the game later on Windows (unless the game was already counted
// hung), and never under Wine; either way the game shows the key released
// until then, so the held check of the same tick switches off again and the
// key-up follows it, in order. A key-up that goes unanswered is sent again on
// later ticks (see keyUpUnanswered), and posted at an end.
//
// An end that begins while a key message waits (see lightControlTick) has
// switched off and set the indicators itself; the switch then leaves them be.
void switchLights(GameLink& link, bool on) {
    Platform& os = platform();
    std::uint32_t interval = reminderInterval();
    Stage before = lifecycle.stage;
    if (on) {
        std::uint8_t code = readLightKeyCode(link);
        // A key-up still owed for another key (the game was rebound while it
        // did not answer) would be lost with the code: it is posted, to wait in
        // the game's queue. The same key going down again settles it.
        if (keyUpUnanswered && code != lightKeyCode) postGameKey(link, WmKeyUp, lightKeyCode);
        keyUpUnanswered = false;
        lightKeyCode = code;
        playResourceSound(IDW_LIGHTS_ON);
        sendGameKey(link, WmKeyDown, lightKeyCode);
        if (lifecycle.stage != before) return;
        showLightIndicatorOnly(true);
        if (interval != 0) os.SetTimer(mainWindow, ReminderTimer, interval);
    } else {
        if (interval != 0) os.KillTimer(mainWindow, ReminderTimer);
        playResourceSound(IDW_LIGHTS_OFF);
        // Owed until the game takes it, also to an end that runs while it waits.
        keyUpUnanswered = true;
        keyUpUnanswered = !sendGameKey(link, WmKeyUp, lightKeyCode);
        if (lifecycle.stage != before) return;
        showLightIndicatorOnly(false);
    }
}

void forgetEarlierHotkeyPresses() { queryHotkey(); }

void showLightIndicator() {
    showIndicator(mainWindow, IndicatorFound, false);
    showLightIndicatorOnly(connection.lightsOn != 0);
}

void releaseLightKeyAtEnd(GameLink& link) {
    if (connection.lightsOn) {
        connection.lightsOn = 0;
        switchLights(link, false);
    } else if (keyUpUnanswered) {
        resendUnansweredKeyUp(link);
    }
    if (!keyUpUnanswered) return;
    postGameKey(link, WmKeyUp, lightKeyCode);
    keyUpUnanswered = false;
}
