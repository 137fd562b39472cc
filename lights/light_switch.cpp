#include "lights/light_switch.h"

#include <utility>

#include "common/program.h"
#include "game/game_memory_map.h"
#include "lights/reminder.h"
#include "settings/settings.h"

std::uint8_t lightKeyCode = 0;
bool keyUpUnanswered = false;
bool hotkeyDownAtLastQuery = false;
bool hotkeyPressedWhileGateClosed = false;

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

// A press is the key going down since the previous query: down now and up
// then, or down and up again in between, which only the press bit tells. A
// key that was down at the previous query is no new press, whatever the bit
// says: every repeat of a held key sets it, and a release and a new press both
// between two queries look the same as a held key (one poll cannot tell them
// apart). The bit alone is not enough: Wine never sets it for the generic
// Shift and Ctrl keys, and on Windows it belongs to the session, so another
// program that asks about the same key takes it.
bool hotkeyNewlyPressed() {
    bool downBefore = hotkeyDownAtLastQuery;
    std::uint16_t state = queryHotkey();
    bool downNow = (state & KeyDownNow) != 0;
    return !downBefore && (downNow || (state & PressedSinceLastQuery) != 0);
}

// Sends the unanswered key-up again; it stays owed until the game takes it,
// or an end that ran while it waited has posted it.
void resendUnansweredKeyUp(GameLink& link) {
    if (sendGameKey(link, WmKeyUp, lightKeyCode)) keyUpUnanswered = false;
}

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
    // The game is left alone while its gate is closed, but the hotkey is still
    // followed: a press made now acts once the gate opens, and a key held from
    // before the gate closed is not taken for a new press when it opens.
    if (!isInputGateOpen(link)) {
        if (hotkeyNewlyPressed()) hotkeyPressedWhileGateClosed = true;
        return;
    }
    if (keyUpUnanswered && !connection.lightsOn) {
        resendUnansweredKeyUp(link);
        if (lifecycleEnding()) return;
    }
    bool pressed = hotkeyNewlyPressed();
    if (std::exchange(hotkeyPressedWhileGateClosed, false)) pressed = true;
    if (pressed) {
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
// out never reaches the game if its thread had not taken it yet (the system
// cancels it), and completes later if the game's procedure was already
// handling it; either way the game shows the key released until then, so the
// held check of the same tick switches off again and the key-up follows it. A
// key-up that goes unanswered is sent again on later ticks (see
// keyUpUnanswered), so one that a late key-down overtook is made good, and
// posted at an end, to wait in the game's queue behind anything still pending.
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
        if (keyUpUnanswered && code != lightKeyCode) postGameKey(link.window, WmKeyUp, lightKeyCode);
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
        // Owed until the game takes it, also to an end that runs while it waits
        // (which may post it, and so settle it, before the send returns).
        keyUpUnanswered = true;
        if (sendGameKey(link, WmKeyUp, lightKeyCode)) keyUpUnanswered = false;
        if (lifecycle.stage != before) return;
        showLightIndicatorOnly(false);
    }
}

void forgetEarlierHotkeyPresses() {
    queryHotkey();
    hotkeyPressedWhileGateClosed = false;
}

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
    postOwedKeyUp(link);
}

void postOwedKeyUp(const GameLink& link) {
    if (!keyUpUnanswered || link.window == nullptr) return;
    postGameKey(link.window, WmKeyUp, lightKeyCode);
    keyUpUnanswered = false;
}

void releaseLightKeyAfterGameLost(const GameLink& link) {
    if (lightKeyOwed() && link.lastSeenWindow != nullptr) postGameKey(link.lastSeenWindow, WmKeyUp, lightKeyCode);
    connection.lightsOn = 0;
    keyUpUnanswered = false;
}
