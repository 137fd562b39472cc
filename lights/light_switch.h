// The light switch: the hotkey latches the game's own light key.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/status_window.h"
#include "game/game_link.h"
#include "lights/reminder.h"
#include "settings/settings.h"

// A controller's button as the hotkey. No system keeps a "pressed since" bit
// for a button, so the status window has the switch look at it every
// ButtonLookIntervalMs while the game is connected (lookAtHotkeyButton), and
// the poll takes the press those looks saw.
//
// The looks run on WINMM's timer thread (a multimedia timer) where there is
// one, so that a handler holding our thread does not hold them too. Once that
// timer runs, its thread alone touches `answered`, `down` and
// `ticksSinceLook`; the first look, as the game is found, is taken on our
// thread before the timer starts (which orders it before the callbacks).
// `pressed` is the one field both threads touch: the looks set it, the poll
// takes it.
struct ButtonWatch {
    // The controller answered the last look: `down` says what it said.
    bool answered = false;
    bool down = false;
    // The button went down since the poll last asked.
    std::atomic<bool> pressed{false};
    // While the controller does not answer (unplugged, no driver), the ticks
    // passed over since the last look: it is asked only now and then.
    std::uint32_t ticksSinceLook = 0;
};

// The switch's part of the run.
struct LightSwitch {
    // Beamlatch holds the game's light key down. Only switchLights sets it.
    bool lightsOn = false;
    // The game's light key as last sent to it: read at each switch-on, and
    // released by the switch-off that follows.
    std::uint8_t lightKeyCode = 0;
    // The last key-up went unanswered: a game that was hung may have dropped it
    // while still holding the key, so it goes out again until the game takes one.
    bool keyUpUnanswered = false;
    // The hotkey was down at the previous query: while it stays down, the
    // keyboard's repeats of it are no new press.
    bool hotkeyDownAtLastQuery = false;
    // A press came while the game's input gate was closed: it acts when the gate opens.
    bool hotkeyPressedWhileGateClosed = false;
    // The hotkey's button, when the hotkey is one.
    ButtonWatch button;
};

// The switch works with the settings (the hotkey, the kind of reminder) and the
// status window (its light indicators, its clicks, the reminder's timer).

// The light work of one poll, with the link attached: the dot's place while
// it shows, the hotkey, and the game's own release of the light key.
void lightControlTick(LightSwitch& lights, ReminderDot& dot, GameLink& link, const Settings& settings,
                      const StatusWindow& status);
// Tells the game its light key is down (on) or up, with the click, the light
// indicator and the reminder's timer; `lights.lightsOn` follows.
void switchLights(LightSwitch& lights, GameLink& link, bool on, const Settings& settings,
                  const StatusWindow& status);
// Shows the light indicator of what the game was last told, and neither
// the other nor Found (the welcome's end).
void showLightIndicator(const LightSwitch& lights, const StatusWindow& status);
// Takes in the hotkey's presses so far without acting on them: only presses
// made from now on count. Called as the game is found; for a button, this is
// the first look, and a button already down is no press.
void forgetEarlierHotkeyPresses(LightSwitch& lights, const Settings& settings);
// One look at the hotkey's button, between polls, while the game is
// connected, on WINMM's timer thread or, without a multimedia timer, from the
// status window's ButtonTimer: notes a press (the button down now, up at the last look) for
// the next poll. A controller that does not answer counts as no button down,
// and is asked again only every UnansweredControllerLookEvery ticks; once it
// answers again, a button down then is no press.
void lookAtHotkeyButton(LightSwitch& lights, const Settings& settings);
// At every end (a close, a session end, a refused welcome, a poll that no
// longer finds the game), once the end has tried to attach (or borrowed the
// link a handler beneath it holds): the light key goes up if Beamlatch holds
// it or an earlier key-up went unanswered, and the switch is off. With the
// game attached, the key-up is sent; no later tick will try
// again, so one the game does not take in time is posted to its queue, where
// a hung game finds it when it wakes. With the attach missed, the game may
// still run (its title changed for a moment, a read failed once): the key-up
// is posted to the game window last seen, if that window still belongs to the
// game's process, and nothing is switched or sounded.
void releaseLightKeyAtEnd(LightSwitch& lights, GameLink& link, const Settings& settings, const StatusWindow& status);
// At an end beneath a handler whose key-up still waits on the game (Windows
// may end the process before that send returns): the key-up goes to the
// game's queue now. Settles the key-up owed.
void postOwedKeyUp(LightSwitch& lights, const GameLink& link);
// Whether an end has a key-up to send: the lights are on, or a key-up went unanswered.
bool lightKeyOwed(const LightSwitch& lights);
