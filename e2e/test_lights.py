"""The light switch and the reminder: real hotkey presses in the game window,
the stand-in's key state and log, and screenshots of the dot."""
import re
import time

import pytest

from harness import connect, connect_with_lights_on, press_as_found, unpaired_keys

BACKSPACE = 0x08  # Beamlatch's default hotkey


def press_hotkey(user):
    user.key("BackSpace")


@pytest.mark.timeout(60)
def test_lights_latch(beamlatch, standin, user):
    """The hotkey latches the game's light key and shows the lit bulb; a second press releases it."""
    connect(beamlatch, standin)
    press_hotkey(user)
    beamlatch.expect_indicator("LightsOn", within=2)
    beamlatch.expect_only_indicator("LightsOn")
    standin.expect_light_key_held(True)
    assert standin.log.has("^lights on$"), "the stand-in shows its headlights on"
    time.sleep(1)  # polls meanwhile find the key held and leave it so
    beamlatch.expect_only_indicator("LightsOn")
    assert standin.light_key_messages() == (1, 0), \
        "one key-down of the light key and no key-up while latched"

    press_hotkey(user)
    beamlatch.expect_indicator("LightsOff", within=2)
    beamlatch.expect_only_indicator("LightsOff")
    standin.expect_light_key_held(False)
    assert standin.light_key_messages() == (1, 1), \
        "one key-down and one key-up of the light key in all"
    assert standin.log.has("^lights off$"), "the stand-in shows its headlights off"


@pytest.mark.timeout(60)
def test_lights_follow_the_game(beamlatch, standin, user, scenario):
    """The game dropping the key turns Beamlatch off within a poll or two."""
    light_key = 0xBA  # a code above 127 on the way
    connect_with_lights_on(beamlatch, standin, user, light_key=light_key)
    lines_before = standin.log.line_count()
    standin.command("drop")
    beamlatch.expect_indicator("LightsOff", within=2)
    dropped = standin.log.first("^dropped vk=0xBA$", after=lines_before)
    released = standin.log.first(r"^key up vk=0xBA .* sent$", after=lines_before)
    assert dropped and released, "the stand-in logged the drop and then a key-up"
    interval = released.time - dropped.time
    scenario.note(f"Beamlatch followed {interval:.0f} ms after the game dropped the key")
    assert interval <= 300, "Beamlatch follows within two polls (200 ms, 300 ms with slack)"
    # Nothing new was pressed: the game's release is followed by the one key-up
    # of switching off, which leaves the key released.
    after = standin.log.key_messages(after=lines_before)
    assert [(m.direction, m.vk, m.lparam) for m in after] == [("up", light_key, 0)], \
        "after the drop, one key-up of 0xBA and no key-down"
    standin.expect_light_key_held(False)
    time.sleep(0.5)
    beamlatch.expect_only_indicator("LightsOff")


@pytest.mark.timeout(60)
def test_lights_gate_holds_press(beamlatch, standin, user, scenario):
    """A press made while the game's input gate is closed acts once it opens."""
    connect(beamlatch, standin)
    standin.command("gate", 1)
    press_hotkey(user)
    time.sleep(0.6)
    beamlatch.expect_only_indicator("LightsOff")
    assert standin.light_key_messages()[0] == 0, "nothing sent while the gate is closed"
    standin.command("gate", 0)
    beamlatch.expect_indicator("LightsOn", within=2)
    pressed = standin.log.first(rf"^key down vk=0x{standin.light_key:02X} .* sent$")
    interval = pressed.time - standin.log.first("^gate 0$").time
    scenario.note(f"the held press acted {interval:.0f} ms after the gate opened")
    assert interval <= 300, "the press acts within two polls of the gate opening (300 ms with slack)"
    standin.expect_light_key_held(True)


@pytest.mark.timeout(60)
@pytest.mark.parametrize("layout", ["standard", "compact"])
def test_lights_visual_reminder(beamlatch, standin, user, scenario, t, layout):
    """The visual reminder paints its dot where the layout puts it, and no dot once the lights are off."""
    connect(beamlatch, standin)
    if layout == "compact":
        standin.command("view", t.COMPACT_VIEW_MODE)
    press_hotkey(user)
    beamlatch.expect_indicator("LightsOn", within=2)
    x, y = beamlatch.expect_dot(standin, layout, f"dot-{layout}.png")
    scenario.note(f"{layout} dot at {x},{y} in a client area of {standin.client_area()[2:]}")
    press_hotkey(user)
    beamlatch.expect_indicator("LightsOff", within=2)
    # The game draws its window again as its headlights go off; nothing paints the dot since.
    beamlatch.expect_no_dot(standin, (x, y), "lights-off.png", "once the lights are off")


@pytest.mark.timeout(60)
@pytest.mark.parametrize("change", ["resized", "compact_view"])
def test_dot_follows_the_game(beamlatch, standin, user, scenario, t, change):
    """With the lights on, the game's window resized (632 x 373 to 992 x 623) or its view made compact:
    the dot goes where the layout now puts it, and is painted no more where it was."""
    connect_with_lights_on(beamlatch, standin, user)
    before = beamlatch.expect_dot(standin, "standard", "before.png")
    changed = time.monotonic()
    if change == "resized":
        standin.resize(992, 623)
        layout = "standard"
    else:
        standin.command("view", t.COMPACT_VIEW_MODE)
        layout = "compact"
    after = beamlatch.expect_dot(standin, layout, f"{change}.png")
    scenario.note(f"{layout} dot moved from {before} to {after}, seen {time.monotonic() - changed:.2f} s after the "
                  f"change (screenshots included)")
    assert after != before, "the layout puts the dot elsewhere"
    # Until the poll after the change the dot went on where it was; the game
    # draws over it, and nothing paints it there again.
    beamlatch.expect_no_dot(standin, before, "repainted.png", "where it was before the change")
    beamlatch.expect_dot(standin, layout, "repainted.png")


@pytest.mark.timeout(60)
def test_dot_after_the_game_is_restored(beamlatch, standin, user, scenario):
    """Lights switched on while the game is minimised: once it is restored the dot is where the layout
    puts it, and was never painted in the corner that an empty client area gives."""
    connect(beamlatch, standin)
    width, height = standin.client_area()[2:]
    standin.minimise()
    # The hotkey works whichever window has the keyboard; SendInput reaches the system's key state
    # whatever Wine's X keyboard goes to.
    user.press_by_send_input(BACKSPACE)
    beamlatch.expect_indicator("LightsOn", within=2)
    standin.expect_light_key_held(True)
    time.sleep(0.3)  # polls and dots while it is minimised
    standin.restore(width, height)
    beamlatch.expect_dot(standin, "standard", "restored.png")
    # The game drew its whole window as it was restored: a dot painted in the
    # corner since would still show in the same picture.
    corner = beamlatch.dot_centre(standin, "standard", area=(0, 0))
    pixel = scenario.pixel_at(scenario.folder / "restored.png", *corner)
    assert pixel != scenario.truths.DOT_COLOUR, f"no dot at {corner}, the corner of the restored game"


@pytest.mark.timeout(60)
def test_lights_on_at_close(beamlatch, standin, user):
    """Closing with the lights on releases the key before anything else reaches the game."""
    connect_with_lights_on(beamlatch, standin, user)
    lines_before = standin.log.line_count()
    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    standin.expect_light_key_held(False)
    # What reached the game after the click: key messages and F3 lines.
    first = standin.log.first(r"^key (down|up) .* sent$|^f3 line ", after=lines_before)
    assert first and first.text == f"key up vk=0x{standin.light_key:02X} lparam=0x00000000 sent", \
        "the key-up of the light key is the first thing the game receives on close"
    assert unpaired_keys(standin.log.key_messages()) is None, "every key-down matched by a key-up"


@pytest.mark.timeout(60)
def test_hotkey_held_two_seconds(beamlatch, standin, user, scenario):
    """The hotkey held down while the keyboard repeats it is one press: one key-down, the lit bulb."""
    connect(beamlatch, standin)
    user.key_down("BackSpace")
    time.sleep(2)
    user.key_up("BackSpace")
    standin.wait_for_log("key up vk=0x08 ", within=2)
    time.sleep(0.3)  # a poll or two after the release: still one press
    repeats = sum(1 for m in standin.log.key_messages(sent_only=False)
                  if m.vk == BACKSPACE and m.direction == "down" and not m.sent)
    scenario.note(f"the stand-in saw {repeats} key-downs of Backspace from the keyboard")
    assert repeats >= 3, "the keyboard repeats the held key"
    assert standin.light_key_messages() == (1, 0), \
        "one key-down of the light key and no key-up"
    beamlatch.expect_only_indicator("LightsOn")
    standin.expect_light_key_held(True)


@pytest.mark.timeout(90)
def test_stale_press_before_game(beamlatch, standin, user):
    """The press that chose the hotkey in the dialog does not switch the lights when the game appears."""
    beamlatch.start_waiting()
    assert beamlatch.choose_hotkey("F6") == "F6", "the dialog shows F6 as the hotkey"
    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    standin.wait_for_f3_lines(3, within=5)
    time.sleep(0.5)
    assert standin.light_key_messages()[0] == 0, "no key-down reaches the game that nobody asked for"
    standin.expect_light_key_held(False)
    beamlatch.expect_only_indicator("LightsOff")
    # The next F6 is the user's, and counts.
    standin.click_window()
    user.key("F6")
    beamlatch.expect_indicator("LightsOn", within=2)
    standin.expect_light_key_held(True)


@pytest.mark.timeout(60)
def test_press_before_welcome(beamlatch, standin, user):
    """Lights switched on before the welcome stay on, and the welcome ends on the lit bulb."""
    press_as_found(beamlatch, standin, user, BACKSPACE)
    standin.wait_for_f3_lines(3, within=5)
    light_key_down = f"key down vk=0x{standin.light_key:02X} "
    first = standin.log.first(rf"^{light_key_down}.* sent$|^f3 line ")
    assert first.text.startswith(light_key_down), "the key went down before the welcome's first line"
    # The welcome ends after its last line's pause, on the lit bulb.
    beamlatch.expect_only_indicator("LightsOn", within=2)
    standin.expect_light_key_held(True)
    assert standin.light_key_messages()[1] == 0, "the key stays held through the welcome"
    standin.click_window()
    press_hotkey(user)
    beamlatch.expect_indicator("LightsOff", within=2)
    standin.expect_light_key_held(False)


@pytest.mark.timeout(90)
def test_hung_game_at_close(beamlatch, standin, user, probe):
    """A key-up the hung game could not take reaches it when it wakes, after Beamlatch has ended."""
    connect_with_lights_on(beamlatch, standin, user)
    standin.command("hang", 20000)
    assert probe.call("wait-hung", standin.hwnd, 10000, wait_ms=10000).ok, "the system counts the game hung"
    # Under Wine the X keyboard is read by the thread of the focused window,
    # here the hung game's: the press goes in through SendInput instead.
    user.press_by_send_input(BACKSPACE)
    beamlatch.expect_indicator("LightsOff", within=3)
    standin.expect_light_key_held(True)
    lines_before = standin.log.line_count()
    beamlatch.click_close_button()
    beamlatch.expect_exit(0, within=12)
    assert not standin.log.has("^awake$"), "Beamlatch ends while the stand-in is still hung"
    standin.wait_for_log(" awake", within=30, after=lines_before)
    # What waited in its queue is handled: the key-up.
    standin.wait_for_log(f" key up vk=0x{standin.light_key:02X} ", within=2, after=lines_before)
    standin.expect_light_key_held(False)


@pytest.mark.timeout(60)
@pytest.mark.parametrize("key", ["shift", "ctrl"])
def test_modifier_alone_as_hotkey(beamlatch, standin, user, t, key):
    """Shift or Ctrl alone, chosen as the hotkey, is named in the game and switches the lights:
    Wine reports these keys down but never sets the press bit for them."""
    beamlatch.start_waiting()
    name = beamlatch.choose_hotkey(key)
    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    assert standin.log.has(rf"^f3 line .*\^2{re.escape(name)}\b"), f"the welcome names the hotkey {name!r}"
    standin.click_window()
    for on in (True, False):
        user.key_down(key)
        beamlatch.expect_indicator("LightsOn" if on else "LightsOff", within=2)
        user.key_up(key)
        standin.expect_light_key_held(on)
        # Let go for as long as a player's fingers are, so that a poll sees the key up.
        time.sleep(3 * t.POLL_INTERVAL_MS / 1000)
    assert standin.light_key_messages() == (1, 1), "one key-down and one key-up of the light key"


@pytest.mark.timeout(60)
def test_press_behind_the_closed_gate_while_held(beamlatch, standin, user, t):
    """The hotkey held as the lights go on, let go and pressed again behind the closed gate, and still
    held when it opens: that press switches the lights off once the gate opens."""
    connect(beamlatch, standin)
    settle = 3 * t.POLL_INTERVAL_MS / 1000  # long enough for polls to see the key as it is
    user.key_down("BackSpace")
    beamlatch.expect_indicator("LightsOn", within=2)
    standin.command("gate", 1)
    user.key_up("BackSpace")
    time.sleep(settle)
    user.key_down("BackSpace")
    time.sleep(settle)
    beamlatch.expect_only_indicator("LightsOn")
    standin.command("gate", 0)
    beamlatch.expect_indicator("LightsOff", within=2)
    user.key_up("BackSpace")
    standin.expect_light_key_held(False)
    assert standin.light_key_messages() == (1, 1), "one key-down and one key-up of the light key"


@pytest.mark.timeout(90)
def test_second_copy_of_the_game(beamlatch, standin, standin_in, user):
    """A second copy of the game started in front while the lights are on in the first: the first keeps
    its lights until the next press, which releases them there; the second is sent nothing, even once
    the first has quit and Beamlatch has ended."""
    connect_with_lights_on(beamlatch, standin, user)
    second = standin_in("second").start()
    time.sleep(1)  # ten polls with the second copy in front: none of them may turn to it
    standin.expect_light_key_held(True)
    beamlatch.expect_only_indicator("LightsOn")
    assert standin.light_key_messages() == (1, 0), "the first game's key stays held"

    second.click_window()
    press_hotkey(user)  # the hotkey works whichever window has the keyboard
    beamlatch.expect_indicator("LightsOff", within=2)
    standin.expect_light_key_held(False)
    assert standin.light_key_messages() == (1, 1), "the next press releases the key in the first game"

    standin.quit()
    standin.expect_exit(0, within=10)
    beamlatch.expect_window_ended(within=5)
    beamlatch.expect_exit(0, within=10)
    ours = [m for m in second.log.key_messages(sent_only=False) if m.sent or m.lparam == 0]
    assert ours == [], f"the second copy was sent or posted key messages: {ours}"
    assert not second.log.has("^f3 line "), "the second copy showed no line of Beamlatch's"
