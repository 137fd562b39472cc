"""The lines Beamlatch shows in the game: the welcome two seconds after it
finds the game, the stopped line when it closes, and the game's own slot
content back in place after each. The stand-in logs every content of its
message slot that it sees ("slot" with all 64 bytes) and each line F3 shows."""
import pytest

F3 = 0x72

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
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    watch = beamlatch.watch_for("Found")
    standin.start()
    found_at = watch.seen()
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
    beamlatch.expect_exit(0, within=5)
    assert standin.log.slot_story() == expected_slot_story(t, *welcome, STOPPED_LINE)
    assert standin.process.poll() is None, "the game goes on running"


@pytest.mark.timeout(60)
def test_welcome_names_the_chosen_hotkey(beamlatch, standin, scenario):
    """The hotkey line names the key chosen in the configuration dialog, as the system does."""
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    name = beamlatch.choose_hotkey("F8")
    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    lines = [text for _, text in standin.log.f3_lines()]
    scenario.note(f'the dialog names the hotkey "{name}"')
    assert lines[2:3] == [HOTKEY_LINE_START + name], "the third line names the hotkey"
