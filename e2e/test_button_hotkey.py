"""A wheel's button as the hotkey: Beamlatch under Wine with the WINMM double
(harness/controller.py), whose wheel the scenarios plug in, press and unplug
while Beamlatch runs, in a Wine session of its own. The button's value in the
options file and its name come from Beamlatch's own header, through the probe."""
import statistics
import time

import pytest

from harness import connect, unpaired_keys, wait_until
from harness.options_file import SAVED_PLACEMENT, hex_bytes, write_hex

WHEEL = 1  # joystick 2
BUTTON = 12
TAP_MS = 40  # the shortest press that must switch
HOTKEY_LINE_START = "^3Toggle lights using: ^2"


# Every scenario here runs in the worker's session with the WINMM double (conftest.py).
pytestmark = pytest.mark.winmm_double


@pytest.fixture
def wheel(double):
    """The wheel at joystick 2, plugged in with 12 buttons, none down."""
    wheel = double.controller(WHEEL)
    wheel.plug(buttons=12, name="Test Wheel")
    return wheel


@pytest.fixture
def button(scenario):
    """The wheel's button 12 as Beamlatch keeps it (the options file's first eight bytes) and names it."""
    return scenario.probe.ask("button-hotkey", WHEEL, BUTTON)


def start_with_the_button(beamlatch, standin, button):
    """An options file holding the button as the hotkey, then the game and Beamlatch, past the welcome;
    returns the file's bytes."""
    write_hex(beamlatch.options_file, button["bytes"], SAVED_PLACEMENT, "00", "00 00 00")
    written = hex_bytes(beamlatch.options_file)
    connect(beamlatch, standin)
    return written


def light_keys(standin, after=0):
    """The light key's messages Beamlatch sent the game, in order."""
    return [m for m in standin.log.key_messages(after=after) if m.vk == standin.light_key]


def press_switches(wheel, standin, direction, ms=TAP_MS):
    """A press of the button; the light key's message that follows, within two polls and some."""
    lines = standin.log.line_count()
    wheel.press(BUTTON, ms)
    standin.wait_for_log(sent_key(standin, direction), after=lines, within=2)


def sent_key(standin, direction):
    """The stand-in's log line of a light key message another program sent."""
    return f"key {direction} vk=0x{standin.light_key:02X} lparam=0x00000000 sent"


def looks(double, beamlatch, since=0.0, until=float("inf")):
    """Beamlatch's calls of joyGetPosEx between the times (the double's log, the probe's clock)."""
    return [call for call in double.calls(beamlatch.pid, "joyGetPosEx") if since <= call.t < until]


@pytest.mark.timeout(90)
def test_button_chosen_in_the_dialog(beamlatch, standin, double, wheel, button, scenario, t):
    """"Set hotkey" clicked, the wheel's button pressed: the dialog names it, OK keeps it; the welcome
    names it, the press that chose it does nothing in the game, the next one switches, and the
    options file keeps it."""
    beamlatch.start_waiting(within=20)
    dialog = beamlatch.open_config_dialog()
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    wheel.press(BUTTON, 100)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text=button["name"])
    dialog.expect(t.CONFIG_OK, enabled=1)
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_indicator("Waiting", within=5)
    asked = {call.function for call in double.calls(beamlatch.pid) if call.function.startswith("joy")}
    assert asked == {"joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx"}, "the capture asked the controllers"

    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    assert standin.log.f3_lines()[2][1] == HOTKEY_LINE_START + button["name"], "the welcome names the button"
    assert light_keys(standin) == [], "the press that chose the button is not for the game"
    press_switches(wheel, standin, "down")
    beamlatch.expect_indicator("LightsOn", within=2)
    standin.expect_light_key_held(True)

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    assert hex_bytes(beamlatch.options_file)[:23] == button["bytes"], "the options file keeps the button"
    assert unpaired_keys(light_keys(standin)) is None, "the close let the light key go"


@pytest.mark.timeout(90)
def test_button_taps_at_every_phase(beamlatch, standin, double, wheel, button, scenario, t):
    """Presses of 40 ms, 312 ms apart (12 ms further into the poll each time): each switches the
    lights exactly once, whatever its phase against the poll. Only the wheel is asked, every 10 ms."""
    start_with_the_button(beamlatch, standin, button)
    lines = standin.log.line_count()
    presses = [wheel.press(BUTTON, TAP_MS, after_ms=300 + 312 * i) for i in range(8)]
    standin.wait_for_log(sent_key(standin, "up"), count=4, after=lines, within=5)
    time.sleep(0.3)  # no message comes after the last press's
    sent = light_keys(standin, after=lines)
    assert [m.direction for m in sent] == ["down", "up"] * 4, f"one key message a press, on and off: {sent}"
    latencies = []
    for (pressed, _), following, message in zip(presses, presses[1:] + [(float("inf"), 0)], sent):
        assert pressed < message.event.time < following[0], \
            f"the message of the press at {pressed} comes before the next press: {message.event.time}"
        latencies.append(message.event.time - pressed)
    # The key message goes out on the poll's next tick: 100 ms less the time to it is the press's phase.
    scenario.note("40 ms presses answered " + ", ".join(f"{v:.0f}" for v in latencies) +
                  " ms after they began: phases against the poll of about " +
                  ", ".join(f"{max(0, t.POLL_INTERVAL_MS - v):.0f}" for v in latencies) + " ms")

    calls = [call for call in double.calls(beamlatch.pid) if call.function.startswith("joy")]
    assert {(call.function, call.args[0]) for call in calls} == {("joyGetPosEx", str(WHEEL))}, \
        "the wheel that holds the hotkey, by joyGetPosEx alone"
    timers = double.calls(beamlatch.pid, "timeSetEvent")
    assert [(call.args, call.answer != 0) for call in timers] == \
        [([str(t.BUTTON_LOOK_INTERVAL_MS), str(t.BUTTON_LOOK_INTERVAL_MS), f"0x{t.TIME_PERIODIC_CALLBACK:X}"], True)], \
        f"the looks run on one periodic multimedia timer: {timers}"
    during = [call.t for call in looks(double, beamlatch, presses[0][0], presses[-1][1])]
    gaps = [b - a for a, b in zip(during, during[1:])]
    scenario.note(f"looks at the wheel {statistics.median(gaps):.1f} ms apart (median), "
                  f"{max(gaps):.1f} at most, over {len(gaps)} gaps")
    assert statistics.median(gaps) < 2 * t.BUTTON_LOOK_INTERVAL_MS, "a look every 10 ms or so"


@pytest.mark.timeout(60)
def test_press_inside_the_welcome_switches_after_it(beamlatch, standin, double, wheel, button, t):
    """A 40 ms press begun and ended while the welcome's three lines hold Beamlatch's thread (a pause
    of 500 ms after each): the looks go on on WINMM's timer thread, so the press switches the lights
    once the lines are done, once. The close then ends the looks."""
    write_hex(beamlatch.options_file, button["bytes"], SAVED_PLACEMENT, "00", "00 00 00")
    standin.start()
    beamlatch.start()
    standin.wait_for_f3_lines(1, within=10)
    pressed, released = wheel.press(BUTTON, TAP_MS)
    standin.wait_for_log(sent_key(standin, "down"), within=5)
    beamlatch.expect_indicator("LightsOn", within=2)
    lines = standin.log.f3_lines()
    assert len(lines) == 3 and lines[0][0] < pressed and released < lines[2][0], \
        f"the press ({pressed} to {released}) began and ended inside the welcome's lines: {lines}"
    sent = light_keys(standin)
    assert [m.direction for m in sent] == ["down"], f"one key message: {sent}"
    assert sent[0].event.time > lines[2][0], "the switch comes after the lines"

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    killed = double.calls(beamlatch.pid, "timeKillEvent")
    started = double.calls(beamlatch.pid, "timeSetEvent")
    assert [call.args for call in killed] == [[str(started[0].answer)]] and killed[0].answer == 0, \
        f"the close ended the looks' timer: {started} {killed}"


@pytest.mark.timeout(60)
def test_held_button_switches_once(beamlatch, standin, wheel, button):
    """The button held for two seconds is one press: one key-down; let go, nothing; pressed again, off.
    The file that held the button is left as it was."""
    written = start_with_the_button(beamlatch, standin, button)
    assert standin.log.f3_lines()[2][1] == HOTKEY_LINE_START + button["name"], "the welcome names the button"
    lines = standin.log.line_count()
    wheel.hold(BUTTON)
    beamlatch.expect_indicator("LightsOn", within=2)
    time.sleep(2)  # held: nothing more may happen
    wheel.release(BUTTON)
    time.sleep(0.5)
    assert [m.direction for m in light_keys(standin, after=lines)] == ["down"]
    beamlatch.expect_only_indicator("LightsOn")
    press_switches(wheel, standin, "up")
    beamlatch.expect_indicator("LightsOff", within=2)

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    assert hex_bytes(beamlatch.options_file) == written, "the options file survives the run byte for byte"


@pytest.mark.timeout(90)
def test_button_unplugged_and_plugged_again(beamlatch, standin, double, wheel, button, scenario, t):
    """The wheel unplugged with the lights on, its id answered as Windows does and then as Wine does: no
    press, no box, and a look every half second or so however long it lasts; plugged in again, the
    button switches the lights off."""
    start_with_the_button(beamlatch, standin, button)
    press_switches(wheel, standin, "down")
    lines = standin.log.line_count()
    unplugged = wheel.unplug()
    time.sleep(3)  # unplugged: nothing may happen
    double.answer_unplugged_as_wine()
    as_wine = time.monotonic()
    time.sleep(3)
    assert light_keys(standin, after=lines) == [], "no key message while the wheel is unplugged"
    assert not scenario.probe.call("box", "Error").ok, "no box"
    beamlatch.expect_only_indicator("LightsOn")
    answers = {call.answer for call in looks(double, beamlatch, unplugged + 50)}
    assert answers == {t.JOYERR_UNPLUGGED, t.JOYERR_PARMS}, f"asked while unplugged, answered {answers}"
    every_ms = t.BUTTON_LOOK_INTERVAL_MS * t.UNANSWERED_CONTROLLER_LOOK_EVERY
    seconds = [len(looks(double, beamlatch, unplugged + 1000 * s, unplugged + 1000 * (s + 1))) for s in range(5)]
    scenario.note(f"unplugged: {seconds} looks in each of five seconds (one each {every_ms} ms of ticks), "
                  f"{time.monotonic() - as_wine:.1f} s of them answered as Wine does")
    assert all(1 <= n <= 1000 // every_ms + 1 for n in seconds), "a look or two a second, from the first second to the fifth"

    plugged = wheel.plug(buttons=12)
    answered = wait_until(lambda: [c for c in looks(double, beamlatch, plugged) if c.answer == 0], 3, every=0.05)
    assert answered, "Beamlatch finds the wheel again within a second or so"
    scenario.note(f"the wheel answered again {answered[0].t - plugged:.0f} ms after it was plugged in")
    press_switches(wheel, standin, "up")
    beamlatch.expect_indicator("LightsOff", within=2)


@pytest.mark.timeout(60)
def test_key_hotkey_makes_no_joystick_call(beamlatch, standin, double, wheel, user, t):
    """Backspace as the hotkey, a wheel plugged in and its button held: the lights switch by the key,
    and Beamlatch asks the double about no controller at all."""
    wheel.hold(BUTTON)
    connect(beamlatch, standin)
    user.key("BackSpace")
    beamlatch.expect_indicator("LightsOn", within=2)
    # Two presses closer together than a poll count as one (the players' README says so): the
    # second comes a poll after the one that switched, which the lit bulb may show at once.
    time.sleep(2 * t.POLL_INTERVAL_MS / 1000)
    user.key("BackSpace")
    beamlatch.expect_indicator("LightsOff", within=2)
    time.sleep(0.5)
    functions = {call.function for call in double.calls(beamlatch.pid)}
    assert functions == {"PlaySoundA"}, f"only the clicks reach the double: {functions}"
