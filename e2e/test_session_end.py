"""The Windows session ending while Beamlatch runs: the game's light key is
released and the settings are saved before the process is ended."""
import pytest

from harness.options_file import DEFAULT_HOTKEY, expect_options_file
from harness.standin_log import unpaired_keys


@pytest.mark.timeout(60)
def test_session_end(beamlatch, standin, user, probe):
    """The session ends with the lights on: the key released, the settings saved, no stopped line."""
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    watch = beamlatch.watch_for("Found")
    standin.start()
    watch.seen()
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
    assert answer.ok, f"Beamlatch lets the session end ({answer.out.strip()})"
    beamlatch.expect_exit(0, within=10)
    expect_options_file(beamlatch.options_file, DEFAULT_HOTKEY, placement, "00", "00 00 00")
    after = standin.log.key_messages(after=lines_before)
    assert [(m.direction, m.vk, m.lparam) for m in after] == [("up", standin.light_key, 0)], \
        "the key-up of the light key and nothing else (no F3 for a stopped line) reaches the game as the session ends"
    assert unpaired_keys(standin.log.key_messages()) is None
