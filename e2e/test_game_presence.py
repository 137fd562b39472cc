"""A game that does not count, and the game going away."""
import time

import pytest

from harness.options_file import DEFAULT_HOTKEY, expect_options_file
from harness import connect_with_lights_on, press_as_found, wait_until

BACKSPACE = 0x08  # Beamlatch's default hotkey


@pytest.mark.timeout(60)
@pytest.mark.parametrize("start_as, fix", [
    pytest.param(dict(version="0.3H2 "), ("version", "0.3H3 "), id="other_version"),
    pytest.param(dict(version="0.3H3"), ("version", "0.3H3 "), id="version_without_blank"),
    pytest.param(dict(refuse_access="on"), ("refuse-access", "off"), id="game_refuses_access"),
])
def test_unsupported_game(beamlatch, standin, scenario, start_as, fix):
    """Another version of the game, a version text "0.3H3" and a zero byte, or a
    game process that cannot be opened: Beamlatch stays waiting and keeps no
    handle of it. Made the supported game, it is found on the next poll: proof
    that Beamlatch polled all along."""
    beamlatch.start_waiting()
    # Past the start-up sounds and the first caption flash (51 polls), whose
    # threads and handles Wine makes once.
    time.sleep(6)
    base, base_process = beamlatch.handles()
    standin.start(**start_as)
    time.sleep(5)  # 50 polls
    beamlatch.expect_only_indicator("Waiting")
    handles, process_handles = beamlatch.handles()
    scenario.note(f"handles before the game: {base} ({base_process} to processes); "
                  f"after 50 polls: {handles} ({process_handles})")
    assert process_handles <= base_process, "Beamlatch holds no handle of the game's process"
    assert handles <= base, "no handle growth while the game is refused"
    standin.command(*fix)
    beamlatch.expect_indicator("Found", within=3)  # the next poll, with room for a busy machine


@pytest.mark.timeout(60)
@pytest.mark.parametrize("state", [pytest.param("Found", id="while_found"),
                                   pytest.param("LightsOff", id="when_connected")])
def test_game_quits(beamlatch, standin, state):
    """The game quits before or after the welcome: Beamlatch saves, ends with 0
    on the next poll and sends the game nothing on the way. The game comes
    after the placement is read, so that it can quit while Found well before
    the welcome lines are due two seconds later."""
    beamlatch.start_waiting()
    placement = beamlatch.placement()
    standin.start()
    beamlatch.expect_indicator(state, within=10)
    sent_before = len(standin.log.key_messages())
    if state == "Found":
        assert sent_before == 0, "nothing sent to the game before the welcome"
    standin.quit()
    standin.expect_exit(0, within=5)
    beamlatch.expect_window_ended(within=3)  # on the next poll, with room for a busy machine
    beamlatch.expect_exit(0, within=10)
    assert len(standin.log.key_messages()) == sent_before, "nothing sent to the game once it quits"
    assert not standin.log.has(r"^f3 line .*stopped"), "no stopped line when the game quits"
    expect_options_file(beamlatch.options_file, DEFAULT_HOTKEY, placement, "00", "00 00 00")


@pytest.mark.timeout(60)
def test_game_quits_during_welcome(beamlatch, standin, scenario, probe, user):
    """A game that quits right after the welcome's first line costs one box at most, and Beamlatch ends."""
    standin.start()
    beamlatch.start()
    beamlatch.expect_indicator("Found", within=10)
    standin.wait_for_f3_lines(1, within=5)
    standin.quit()
    boxes = 0

    def ended_or_box():
        nonlocal boxes
        if not beamlatch.running():
            return True
        if probe.call("box", "Error").ok:
            boxes += 1
            user.click_box_button("Error", "OK")
            probe.call("wait-no-box", "Error", 2000, wait_ms=2000)
        return False

    assert wait_until(ended_or_box, 15, every=0.1), f"Beamlatch ends once the game has gone ({boxes} boxes)"
    scenario.note(f"{boxes} error box(es) after the game quit")
    assert boxes <= 1, "one error box at most"
    beamlatch.expect_exit(0, within=1)


@pytest.mark.timeout(60)
def test_game_missed_for_a_poll(beamlatch, standin, user):
    """The game's window drops out of the search for a moment (its title changes) while the lights are
    on: Beamlatch ends as when the game has gone, saving, but the key-up it owes reaches the game,
    which still runs."""
    connect_with_lights_on(beamlatch, standin, user)
    lines_before = standin.log.line_count()
    standin.command("title", "Live for Speed - loading")
    beamlatch.expect_window_ended(within=5)
    beamlatch.expect_exit(0, within=10)
    standin.wait_for_log(f" key up vk=0x{standin.light_key:02X} lparam=0x00000000 queued", within=2,
                         after=lines_before)
    standin.expect_light_key_held(False)
    assert not standin.log.has("^f3 line ", after=lines_before), "no line is sent to the game"
    assert beamlatch.options_file.stat().st_size == 56, "the settings were saved"


@pytest.mark.timeout(60)
def test_close_while_the_game_is_titled_otherwise(beamlatch, standin, user):
    """Beamlatch is closed with the lights on while the game's window is titled otherwise for a moment:
    the close's own attach misses the game, which still runs, and the key-up it owes reaches it, posted
    to its window; no stopped line, as the game was not attached. The close is posted while the welcome
    holds Beamlatch's thread, so it comes before any poll (a posted message comes before a timer's)."""
    press_as_found(beamlatch, standin, user, BACKSPACE)  # the lights go on before the welcome
    standin.wait_for_log(f" key down vk=0x{standin.light_key:02X} ", within=2)
    standin.wait_for_f3_lines(1, within=5)
    lines_before = standin.log.line_count()
    standin.command("title", "Live for Speed - loading")
    beamlatch.close()
    assert len(standin.log.f3_lines()) < 3, "the close was posted before the welcome's last line"

    beamlatch.expect_window_ended(within=5)
    beamlatch.expect_exit(0, within=10)
    standin.wait_for_log(f" key up vk=0x{standin.light_key:02X} lparam=0x00000000 queued", within=2,
                         after=lines_before)
    standin.expect_light_key_held(False)
    assert not standin.log.has("^f3 line .*stopped"), "no stopped line: the close found no game to attach"
    assert len(standin.log.f3_lines()) == 3, "the welcome's lines went on to its window"
    assert beamlatch.options_file.stat().st_size == 56, "the settings were saved"
    assert standin.process.poll() is None, "the game goes on running"
