#include "lights/light_switch.h"

#include <utility>

#include "game/game_state.h"
#include "settings/hotkey.h"

namespace {

constexpr std::uint16_t KeyDownNow = 0x8000;
constexpr std::uint16_t PressedSinceLastQuery = 0x0001;

// The button's state, down or not; a look the controller does not answer is
// none down, and only the first answer after that says what was down then,
// without a press: input from before it answered again.
void lookAtButton(ButtonWatch& watch, const HotkeyButton& button) {
    std::uint32_t buttons = 0;
    bool answered = readControllerButtons(button.joystickId, buttons);
    bool down = answered && (buttons & buttonBit(button.button)) != 0;
    if (down && !watch.down && watch.answered) watch.pressed.store(true);
    watch.answered = answered;
    watch.down = down;
    watch.ticksSinceLook = 0;
}

std::uint16_t queryHotkey(LightSwitch& lights, const Settings& settings) {
    auto state = static_cast<std::uint16_t>(platform().GetAsyncKeyState(static_cast<int>(settings.hotkeyVirtualKey)));
    lights.hotkeyDownAtLastQuery = (state & KeyDownNow) != 0;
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
//
// A button's press is what the looks between polls saw: no call here.
bool hotkeyNewlyPressed(LightSwitch& lights, const Settings& settings) {
    if (hotkeyIsButton(settings)) return lights.button.pressed.exchange(false);
    bool downBefore = lights.hotkeyDownAtLastQuery;
    std::uint16_t state = queryHotkey(lights, settings);
    bool downNow = (state & KeyDownNow) != 0;
    return !downBefore && (downNow || (state & PressedSinceLastQuery) != 0);
}

// Sends the unanswered key-up again; it stays owed until the game takes it,
// or an end that ran while it waited has posted it.
void resendUnansweredKeyUp(LightSwitch& lights, GameLink& link) {
    if (sendGameKey(link, WmKeyUp, lights.lightKeyCode)) lights.keyUpUnanswered = false;
}

// The light indicator of what the game was last told, in place of the other.
void showLightIndicatorOnly(const StatusWindow& status, bool on) {
    showIndicator(status, on ? IndicatorLightsOff : IndicatorLightsOn, false);
    showIndicator(status, on ? IndicatorLightsOn : IndicatorLightsOff, true);
}

}  // namespace

bool lightKeyOwed(const LightSwitch& lights) { return lights.lightsOn || lights.keyUpUnanswered; }

// Each key message may run an end beneath it (a close or a session end sent
// to us while we wait on the game); once one has retired the link, the end
// has seen to the key and this tick does nothing more.
void lightControlTick(LightSwitch& lights, ReminderDot& dot, GameLink& link, const Settings& settings,
                      const StatusWindow& status) {
    // While the dot shows, it follows the game's window and view, whatever
    // the gate: since the last poll the game may have been resized,
    // minimised or restored, or switched its view.
    if (lights.lightsOn && remindsWithDot(settings)) placeReminderDot(link, dot);
    // The game is left alone while its gate is closed, but the hotkey is still
    // followed: a press made now acts once the gate opens, and a key held from
    // before the gate closed is not taken for a new press when it opens.
    if (!isInputGateOpen(link)) {
        if (hotkeyNewlyPressed(lights, settings)) lights.hotkeyPressedWhileGateClosed = true;
        return;
    }
    if (lights.keyUpUnanswered && !lights.lightsOn) {
        resendUnansweredKeyUp(lights, link);
        if (!linkAddressesGame(link)) return;
    }
    bool pressed = hotkeyNewlyPressed(lights, settings);
    if (std::exchange(lights.hotkeyPressedWhileGateClosed, false)) pressed = true;
    if (pressed) {
        switchLights(lights, link, !lights.lightsOn, settings, status);
        if (!linkAddressesGame(link) || !lights.lightsOn) return;
        placeReminderDot(link, dot);
    }
    // Follows the game when it lets the key go on its own.
    if (lights.lightsOn && !isLightKeyHeld(link, lights.lightKeyCode)) switchLights(lights, link, false, settings, status);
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
// switched off and set the indicators itself, and retired the link; the
// switch then leaves them be.
void switchLights(LightSwitch& lights, GameLink& link, bool on, const Settings& settings,
                  const StatusWindow& status) {
    Platform& os = platform();
    std::uint32_t interval = reminderInterval(settings);
    // Set before the key message, which may run an end that must know it.
    lights.lightsOn = on;
    if (on) {
        std::uint8_t code = readLightKeyCode(link);
        // A key-up still owed for another key (the game was rebound while it
        // did not answer) would be lost with the code: it is posted, to wait in
        // the game's queue. The same key going down again settles it.
        if (lights.keyUpUnanswered && code != lights.lightKeyCode)
            postGameKey(link.window, WmKeyUp, lights.lightKeyCode);
        lights.keyUpUnanswered = false;
        lights.lightKeyCode = code;
        playResourceSound(status, IDW_LIGHTS_ON);
        sendGameKey(link, WmKeyDown, lights.lightKeyCode);
        if (!linkAddressesGame(link)) return;
        showLightIndicatorOnly(status, true);
        if (interval != 0) os.SetTimer(status.window, ReminderTimer, interval);
    } else {
        if (interval != 0) os.KillTimer(status.window, ReminderTimer);
        playResourceSound(status, IDW_LIGHTS_OFF);
        // Owed until the game takes it, also to an end that runs while it waits
        // (which may post it, and so settle it, before the send returns).
        lights.keyUpUnanswered = true;
        if (sendGameKey(link, WmKeyUp, lights.lightKeyCode)) lights.keyUpUnanswered = false;
        if (!linkAddressesGame(link)) return;
        showLightIndicatorOnly(status, false);
    }
}

void forgetEarlierHotkeyPresses(LightSwitch& lights, const Settings& settings) {
    lights.hotkeyPressedWhileGateClosed = false;
    HotkeyButton button = hotkeyButton(settings);
    if (button.button == 0) {
        queryHotkey(lights, settings);
        return;
    }
    // Before the looks' timer starts: nothing else touches the watch yet. A
    // look after none that answered notes no press, and writes what is down;
    // no press is noted before this one (the game is found once a run).
    lights.button.answered = false;
    lookAtButton(lights.button, button);
}

// On WINMM's thread this reads the settings while ours runs: they do not
// change while the game is connected (the dialog opens only while Beamlatch
// waits for it).
void lookAtHotkeyButton(LightSwitch& lights, const Settings& settings) {
    HotkeyButton button = hotkeyButton(settings);
    ButtonWatch& watch = lights.button;
    if (button.button == 0 || (!watch.answered && ++watch.ticksSinceLook < UnansweredControllerLookEvery)) return;
    lookAtButton(watch, button);
}

void showLightIndicator(const LightSwitch& lights, const StatusWindow& status) {
    showIndicator(status, IndicatorFound, false);
    showLightIndicatorOnly(status, lights.lightsOn);
}

void releaseLightKeyAtEnd(LightSwitch& lights, GameLink& link, const Settings& settings, const StatusWindow& status) {
    if (!linkAddressesGame(link)) {
        Hwnd window = lightKeyOwed(lights) ? gameWindowLastSeen(link) : nullptr;
        if (window != nullptr) postGameKey(window, WmKeyUp, lights.lightKeyCode);
        lights.lightsOn = false;
        return;
    }
    if (lights.lightsOn)
        switchLights(lights, link, false, settings, status);
    else if (lights.keyUpUnanswered)
        resendUnansweredKeyUp(lights, link);
    postOwedKeyUp(lights, link);
}

void postOwedKeyUp(LightSwitch& lights, const GameLink& link) {
    if (!lights.keyUpUnanswered || !linkAddressesGame(link)) return;
    postGameKey(link.window, WmKeyUp, lights.lightKeyCode);
    lights.keyUpUnanswered = false;
}
