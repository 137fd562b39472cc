"""The lines Beamlatch shows in the game: the welcome two seconds after it
finds the game, the stopped line when it closes, and the game's own slot
content back in place after each. The stand-in logs every content of its
message slot that it sees ("slot" with all 64 bytes) and each line F3 shows."""
import time

import pytest

F3 = 0x72
BACKSPACE = 0x08  # Beamlatch's default hotkey

# The game's own slot content: a text, its zero, and leftovers after it.
OWN_SLOT = " ".join(["5E 37 53 65 65 20 79 6F 75 20 61 74 20 74 68 65 20 74 72 61 63 6B 00"]
                    + [f"{b:02X}" for b in range(0xB7, 0xE0)])

STARTED_LINE = "^3Beam^2latch ^3started"
SUPPORTED_LINE = "^1Supports LFS S1 ^30.3H3 ^1only"
HOTKEY_LINE_START = "^3Toggle lights using: ^2"
STOPPED_LINE = "^3Beam^1latch ^3stopped"


def slot_block(text, size):
    """The whole slot as written for a line, in the log's hex."""
    return " ".join(f"{b:02X}" for b in text.encode().ljust(size, b"\0"))


def expected_slot_story(t, *lines):
    """The slot held its own content, then each line and its own content again, in order."""
    story = ["slot " + OWN_SLOT]
    for text in lines:
        story += ["slot " + slot_block(text, t.MESSAGE_SLOT_SIZE), f'f3 "{text}"', "slot " + OWN_SLOT]
    return story


@pytest.mark.timeout(60)
def test_welcome_and_farewell(beamlatch, standin, probe, scenario, t):
    """The welcome lines come 2 s after the game is found and the stopped line
    on close, the slot put back after each."""
    found_at = beamlatch.start_before_the_game(standin)
    # Well before the welcome, due two seconds after Found.
    standin.write(t.MESSAGE_SLOT_ADDRESS, OWN_SLOT)
    beamlatch.expect_indicator("LightsOff", within=10)

    # The default hotkey, Backspace, as the system names it.
    name = probe.ask("key-name", 0xC00E0001)["name"]
    assert name, "the system has a name for Backspace"
    welcome = (STARTED_LINE, SUPPORTED_LINE, HOTKEY_LINE_START + name)
    assert standin.log.slot_story() == expected_slot_story(t, *welcome)
    f3_messages = [m for m in standin.log.key_messages() if m.vk == F3 and m.lparam == 0]
    assert len(f3_messages) == 6, "F3 down and up, sent by Beamlatch, for each of the three lines"

    times = [time for time, _ in standin.log.f3_lines()]
    delay, gaps = times[0] - found_at, [b - a for a, b in zip(times, times[1:])]
    scenario.note(f"first line {delay:.0f} ms after Found; lines {gaps[0]:.0f} and {gaps[1]:.0f} ms apart; "
                  f'hotkey named "{name}"')
    # The probe on a busy machine may see Found late, and the line come late: one second less or
    # more would still be told.
    assert 1500 <= delay <= 3000, "the first line two seconds after the game was found (1500-3000 ms with slack)"
    assert min(gaps) >= 490, "each line is held for 500 ms"

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    assert standin.log.slot_story() == expected_slot_story(t, *welcome, STOPPED_LINE)
    assert standin.process.poll() is None, "the game goes on running"


@pytest.mark.timeout(60)
def test_welcome_names_the_chosen_hotkey(beamlatch, standin, scenario):
    """The hotkey line names the key chosen in the configuration dialog, as the system does."""
    beamlatch.start_waiting()
    name = beamlatch.choose_hotkey("F8")
    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    lines = [text for _, text in standin.log.f3_lines()]
    scenario.note(f'the dialog names the hotkey "{name}"')
    assert lines[2:3] == [HOTKEY_LINE_START + name], "the third line names the hotkey"


@pytest.mark.timeout(90)
def test_welcome_waits_for_a_busy_game(beamlatch, standin, probe, user, scenario, t):
    """A game that takes no message for 15 s as Beamlatch finds it (as a game loading a track does) gets
    the welcome once it answers: the three lines, each once, two seconds after it does, and none before.
    The hotkey works meanwhile: pressed in those two seconds, the lights come on and stay on."""
    standin.start()
    lines_before = standin.log.line_count()
    standin.command("hang", 15000)
    standin.wait_for_log(" hang 15000", within=2, after=lines_before)
    beamlatch.start()
    beamlatch.expect_indicator("Found", within=10)
    # Past the two seconds after Found, and the F3 key-down that then waited its time on the game.
    time.sleep(6)
    beamlatch.expect_only_indicator("Found")
    assert not standin.log.f3_lines(), "no line while the game does not answer"

    standin.wait_for_log(" awake", within=20, after=lines_before)
    awake = standin.log.first("^awake$", after=lines_before)
    # At once, by SendInput: the welcome is due two seconds after the game answers.
    user.press_by_send_input(BACKSPACE)
    standin.wait_for_f3_lines(3, within=6)
    beamlatch.expect_only_indicator("LightsOn", within=2)

    name = probe.ask("key-name", 0xC00E0001)["name"]
    lines = standin.log.f3_lines()
    assert [text for _, text in lines] == [STARTED_LINE, SUPPORTED_LINE, HOTKEY_LINE_START + name], \
        "the three lines, each once"
    delay = lines[0][0] - awake.time
    scenario.note(f"first line {delay:.0f} ms after the game answered")
    # Both times from the stand-in's clock; Beamlatch asks at its next poll whether the game answers.
    # Counted from Found, the line would have come at once; a busy machine may make it up to a second late.
    assert t.WELCOME_DELAY_MS - 50 <= delay <= t.WELCOME_DELAY_MS + 1000, \
        "the first line two seconds after the game answers"
    f3_messages = [m for m in standin.log.key_messages() if m.vk == F3]
    assert len(f3_messages) == 6, "F3 down and up for each line; the one that waited on the busy game never arrived"
    light_key_down = f"key down vk=0x{standin.light_key:02X} "
    first = standin.log.first(rf"^{light_key_down}.* sent$|^f3 line ", after=awake.index)
    assert first.text.startswith(light_key_down), "the key went down before the welcome's first line"
    standin.expect_light_key_held(True)

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    standin.expect_light_key_held(False)
