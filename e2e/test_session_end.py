"""The Windows session ending while Beamlatch runs: the game's light key is
released and the settings are saved before the process is ended."""
import time

import pytest

from harness.options_file import DEFAULT_HOTKEY, expect_options_file
from harness import connect_with_lights_on, unpaired_keys


@pytest.mark.timeout(60)
def test_session_end(beamlatch, standin, user, probe):
    """The session ends with the lights on: the key released, the settings saved, no stopped line."""
    beamlatch.start_before_the_game(standin)
    beamlatch.expect_indicator("LightsOff", within=5)
    standin.click_window()
    user.key("BackSpace")
    beamlatch.expect_indicator("LightsOn", within=2)
    placement = beamlatch.placement()
    lines_before = standin.log.line_count()

    # The messages a log-off sends, to Beamlatch alone: `wineboot --end-session`
    # does the same but may end the game first when the machine is busy, and
    # then no key-up could reach it.
    answer = probe.call("end-session", beamlatch.pid, wait_ms=10000)
    assert answer.ok, f"Beamlatch lets the session end ({answer})"
    beamlatch.expect_exit(0, within=10)
    expect_options_file(beamlatch.options_file, DEFAULT_HOTKEY, placement, "00", "00 00 00")
    after = standin.log.key_messages(after=lines_before)
    assert [(m.direction, m.vk, m.lparam) for m in after] == [("up", standin.light_key, 0)], \
        "the key-up of the light key and nothing else (no F3 for a stopped line) reaches the game as the session ends"
    assert unpaired_keys(standin.log.key_messages()) is None


@pytest.mark.timeout(90)
def test_session_end_while_the_close_waits_on_the_game(beamlatch, standin, user, probe, t):
    """Beamlatch closes with the lights on while the game is busy, and the session ends while the close
    waits on the key-up; Windows may end Beamlatch as soon as the session end returns, and here does:
    the key-up was posted by then, and reaches the game when it wakes."""
    connect_with_lights_on(beamlatch, standin, user)
    lines_before = standin.log.line_count()
    # Busy for less than the 5 s after which the system counts it hung: the key-up then waits its time.
    standin.command("hang", 4000)
    standin.wait_for_log(" hang 4000", within=2, after=lines_before)
    beamlatch.close()
    time.sleep(0.5)  # the close reaches its key-up, which waits on the busy game
    answer = probe.call("end-session", beamlatch.pid, "terminate", wait_ms=15000)
    assert answer.get("terminated"), f"Beamlatch was ended right after the session end ({answer})"
    assert beamlatch.options_file.stat().st_size == 56, "the settings were saved before the session end returned"
    standin.wait_for_log(" awake", within=10, after=lines_before)
    standin.wait_for_log(f" key up vk=0x{standin.light_key:02X} ", within=2, after=lines_before)
    standin.expect_light_key_held(False)
