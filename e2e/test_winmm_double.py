"""The WINMM double, which stands in for the system's winmm.dll where Wine has
no game controller (harness/controller.py). It runs in a Wine session of its
own, so that no other scenario sees it."""
import pytest

from harness import wait_until

SYSTEM_WINMM = r"c:\windows\system32\winmm.dll"
WATCH_MS = 5000  # long enough for the changes below, made while it watches


# Every scenario here runs in the worker's session with the WINMM double (conftest.py).
pytestmark = pytest.mark.winmm_double


def answers(seen):
    """(answer, buttons) of each change a joystick-watch saw."""
    return [(change["pos"], change["pressed"]) for change in seen["changes"]]


@pytest.mark.timeout(150)
def test_winmm_double(scenario, double, beamlatch, standin, build, t):
    """Beamlatch loads the double from its prefix's system folder, and neither
    the probe nor the stand-in does; Beamlatch's start-up clicks reach the
    double's PlaySoundA; and the double answers a program's joystick calls as
    the scenario sets the controllers while that program runs, logging each."""
    wheel = double.controller(1)
    wheel.plug(buttons=12, name="Test Wheel")
    wheel.hold(12)

    beamlatch.start_waiting(within=20)
    standin.start()
    modules = [m.lower() for m in scenario.probe.ask("modules", beamlatch.pid)]
    assert [m for m in modules if m.endswith("\\winmm.dll")] == [SYSTEM_WINMM], \
        "Beamlatch holds one winmm.dll, the system folder's"
    assert not (build / "winmm.dll").exists(), "no winmm.dll lies beside beamlatch.exe"
    clicks = [[f"0x{wave:X}", "module", f"0x{t.SND_RESOURCE | t.SND_ASYNC:X}"]
              for wave in (t.SOUND_LIGHTS_ON, t.SOUND_LIGHTS_OFF)]
    played = wait_until(lambda: [call.args for call in double.calls(beamlatch.pid, "PlaySoundA")] == clicks, 5)
    assert played, f"the start-up clicks reach the double: {double.calls(beamlatch.pid)}"

    # The scenario's own probe asks Wine's winmm, which has no controller.
    served = scenario.probe.pids("probe.exe")
    wine = scenario.probe.ask("joysticks")
    assert wine["devs"] == 16 and all(seen == {"id": seen["id"], "caps": t.JOYERR_PARMS, "pos": t.JOYERR_PARMS,
                                               "pos_size_0": t.JOYERR_PARMS} for seen in wine["ids"]), \
        f"Wine's own winmm answers JOYERR_PARMS for every id: {wine}"
    scenario.note(f"Wine's winmm with no controller: joyGetNumDevs {wine['devs']}, joyGetDevCapsA and joyGetPosEx "
                  f"{t.JOYERR_PARMS} for ids 0 to 16")
    assert list(double.loaded_by()) == [beamlatch.pid], \
        f"only Beamlatch loads the double, not the stand-in ({standin.pid}) nor the probe ({served})"

    # A program given the same override asks the double, which answers as Windows does.
    seen, _ = double.ask_probe("joysticks")
    by_id = {entry["id"]: entry for entry in seen["ids"]}
    assert seen["devs"] == 16
    assert by_id[1] == {"id": 1, "caps": 0, "buttons": 12, "name": "Test Wheel", "pos": 0, "pressed": 0x800,
                        "pos_size_0": t.MMSYSERR_INVALPARAM}, "the wheel, button 12 held"
    others = {(entry["caps"], entry["pos"]) for number, entry in by_id.items() if number not in (1, 16)}
    assert others == {(t.JOYERR_PARMS, t.JOYERR_UNPLUGGED)}, "an id with no controller, as Windows answers"
    assert (by_id[16]["caps"], by_id[16]["pos"]) == (t.JOYERR_PARMS, t.JOYERR_PARMS), "an id past WINMM's"

    # While a program asks about the wheel every millisecond or so, it lets go
    # of its button, a button is pressed for 200 ms, and it is unplugged (its id
    # answered as Windows does, then as Wine does) and plugged in again: each
    # from the double's next answer on.
    process, watcher = double.start_probe("joystick-watch", 1, WATCH_MS)
    wheel.wait_for_call(watcher)
    wheel.release(12)
    assert wait_until(lambda: double.calls(watcher)[-1].rest == "buttons=0x00000000", 5), \
        "the double answers the release"
    pressed_from, pressed_until = wheel.press(3, 200)
    assert wait_until(lambda: double.calls(watcher)[-1].t > pressed_until + 20, 5), "the watcher asks past the press"
    wheel.unplug()
    assert wait_until(lambda: double.calls(watcher)[-1].answer == t.JOYERR_UNPLUGGED, 5), "the double answers unplugged"
    double.answer_unplugged_as_wine()
    assert wait_until(lambda: double.calls(watcher)[-1].answer == t.JOYERR_PARMS, 5), "the double answers as Wine"
    wheel.plug(buttons=12)
    assert wait_until(lambda: double.calls(watcher)[-1].answer == 0, 5), "the double answers the wheel again"
    watched = double.finish_probe(process, within=WATCH_MS / 1000 + 30)
    assert answers(watched) == [(0, 0x800), (0, 0), (0, 0x4), (0, 0), (t.JOYERR_UNPLUGGED, 0), (t.JOYERR_PARMS, 0),
                                (0, 0)], \
        f"the changes the watcher saw, in order: {watched['changes']}"
    down, up = watched["changes"][2]["t"], watched["changes"][3]["t"]
    assert pressed_from <= down < pressed_until <= up, \
        f"the press is seen from {down} to {up}, set from {pressed_from} to {pressed_until}"
    scenario.note(f"a 200 ms press seen {down - pressed_from:.1f} ms after it began and {up - pressed_until:.1f} ms "
                  f"after it ended, by a program asking every {WATCH_MS / watched['asked']:.2f} ms")
    assert len(double.calls(watcher, "joyGetPosEx")) == watched["asked"], "the double logs every call"
    assert set(double.loaded_by()).isdisjoint(served + [standin.pid]), "the probe and the stand-in never load it"

    # With its call lines off, the double answers as before and logs only its loading.
    double.log_calls(False)
    seen, quiet = double.ask_probe("joysticks")
    assert {entry["id"]: entry for entry in seen["ids"]}[1]["buttons"] == 12, "the wheel, answered unlogged"
    assert quiet in double.loaded_by() and double.calls(quiet) == [], \
        f"only the loading is logged: {double.calls(quiet)}"

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
