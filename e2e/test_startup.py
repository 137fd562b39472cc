"""The stand-in itself, start-up and waiting for the game, a second copy."""
import re
import time

import pytest

from harness import probe_lines, wait_until

H = 0x48  # a key the scenario holds in the game window
F3 = 0x72


@pytest.mark.timeout(60)
def test_standin_memory(standin, user, t):
    """The stand-in's memory sits at the game's addresses, seen from another process."""
    standin.start(light_key=H, gate=2, view=t.COMPACT_VIEW_MODE)
    h_entry = t.KEY_STATE_TABLE_ADDRESS + H
    for address, want in [(t.VERSION_TEXT_ADDRESS, t.SUPPORTED_VERSION_BYTES), (t.LIGHT_KEY_BINDING_ADDRESS, "48"),
                          (t.INPUT_GATE_ADDRESS, "02"), (t.VIEW_MODE_ADDRESS, f"{t.COMPACT_VIEW_MODE:02X}"), (h_entry, "00")]:
        assert standin.read(address, len(want.split())) == want, f"the bytes at 0x{address:X}"

    # A real key held in the game window shows in the key state table. The
    # key reaches the game a moment after xdotool sends it: H is the light
    # key here, and the lights' line comes once its entry is written.
    standin.click_window()
    lines_before = standin.log.line_count()
    user.key_down("h")
    standin.wait_for_log(" lights on", within=2, after=lines_before)
    held = standin.read(h_entry, 1)
    user.key_up("h")
    standin.wait_for_log(" lights off", within=2, after=lines_before)
    assert held == "01", "the entry of H while H is held"
    assert standin.read(h_entry, 1) == "00", "the entry of H once H is released"

    # F3 down then up shows the slot's zero-terminated text.
    standin.write(t.MESSAGE_SLOT_ADDRESS, "5E 33 42 65 61 6D 00 41")
    standin.send_key("down", F3)
    standin.send_key("up", F3)
    standin.wait_for_log('f3 line "^3Beam" bytes=5E 33 42 65 61 6D', within=2)

    standin.command("refuse-access", "on")
    assert standin.read(t.VERSION_TEXT_ADDRESS, t.VERSION_TEXT_SIZE) is None, \
        "no other process can open the stand-in after refuse-access"
    standin.command("refuse-access", "off")
    standin.quit()
    standin.expect_exit(0, within=5)


@pytest.mark.timeout(60)
def test_wine_heaps_in_place(beamlatch, standin, scenario):
    """Every Windows program of the session, those Wine starts itself too, has its Linux heap right after
    Wine's loader, not placed at random: at random it lay now and then over the page every Windows process
    needs at 0x7ffe0000, and wine ended with 1 before the program ran, with no word and no log."""
    beamlatch.start_waiting()
    standin.start()
    places = scenario.session.heap_places()
    seen = {image for image, _, _ in places}
    expected = {"beamlatch.exe", "standin.exe", "probe.exe", "explorer.exe", "services.exe"}
    assert expected <= seen, f"the heaps of {sorted(expected)} are read (read: {sorted(seen)})"
    moved = [f"{image}: loader ends 0x{end:X}, heap at 0x{heap:X}" for image, end, heap in places if heap != end]
    assert not moved, f"each heap starts where the loader ends: {moved}"


@pytest.mark.timeout(100)
def test_no_game(beamlatch, scenario):
    """No game: Beamlatch waits, with no handle growth over 300 polls."""
    beamlatch.start_waiting()
    beamlatch.expect_only_indicator("Waiting")
    # Past the start-up sounds and the first caption flash (51 polls), whose
    # threads and handles Wine makes once.
    time.sleep(6)
    base, base_process = beamlatch.handles()
    series = [base]
    for _ in range(6):  # 6 x 5 s: 300 polls of 100 ms
        time.sleep(5)
        handles, process_handles = beamlatch.handles()
        series.append(handles)
    scenario.note(f"handles over 300 polls: {series}; handles to processes: {base_process} -> {process_handles}")
    assert handles <= base, f"no handle growth over 300 polls (counts every 5 s: {series})"
    assert process_handles <= base_process, "no process handles kept"
    beamlatch.expect_running()
    beamlatch.expect_only_indicator("Waiting")


@pytest.mark.timeout(60)
@pytest.mark.parametrize("version, flash", [
    pytest.param(None, "FlashWindowEx", id="windows10"),
    pytest.param("win98", "FlashWindowEx", id="windows98"),
    pytest.param("win95", "FlashWindow", id="windows95"),
    pytest.param("nt40", "FlashWindow", id="nt40"),
])
def test_waiting_flashes_the_caption(beamlatch_in, scenario, version, flash):
    """Waiting, the caption flashes at the 51st poll: with FlashWindowEx where
    the system's version says Windows 98 or 2000 and later, else with
    FlashWindow. Wine reports the version it is told for the program, and has
    both functions; its relay trace shows which one Beamlatch calls."""
    session = scenario.session
    debug_key = r"HKCU\Software\Wine\Debug"
    version_key = r"HKCU\Software\Wine\AppDefaults\beamlatch.exe"
    session.run_wine("reg", "add", debug_key, "/v", "RelayInclude", "/d", "user32.FlashWindow;user32.FlashWindowEx",
                     "/f")
    if version:
        session.run_wine("reg", "add", version_key, "/v", "Version", "/d", version, "/f")
    try:
        beamlatch = beamlatch_in("beamlatch", env={"WINEDEBUG": "-all,+relay"})
        beamlatch.start_waiting()

        def flashes():
            return re.findall(r"Call user32\.(FlashWindow(?:Ex)?)\(", beamlatch.output.read_text(errors="replace"))

        seen = wait_until(flashes, 10)
        assert seen == [flash], f"the caption flashes once with {flash} (calls seen: {seen})"
        beamlatch.close()
        beamlatch.expect_exit(0, within=10)
    finally:
        if version:
            session.run_wine("reg", "delete", version_key, "/f")
        session.run_wine("reg", "delete", debug_key, "/v", "RelayInclude", "/f")


@pytest.mark.timeout(60)
def test_game_started_later(beamlatch, standin, scenario):
    """A game started later is found within one poll."""
    found_at = beamlatch.start_before_the_game(standin)
    latency = found_at - standin.log.first("^window gets its title").time
    scenario.note(f"found {latency:.0f} ms after the game window got its title")
    # One poll is 100 ms; the rest allows for Wine's timer and for a probe on a busy machine, which
    # sees Found late. Three polls (300 ms) would still be too late.
    assert latency <= 280, "Found within one poll (100 ms, 280 ms with slack) of the game window"
    beamlatch.expect_only_indicator("Found")
    assert standin.log.key_messages() == [], "nothing sent to the game before the welcome"


@pytest.mark.timeout(60)
def test_started_by_a_debugger(beamlatch, scenario, probe, user, t, build):
    """Started by a debugger, Beamlatch shows the conflict box and, once it is
    dismissed, ends with 0 without opening its window or touching the options file."""
    debugger, pid = scenario.start_program("debugger", build / "e2e" / "probe" / "probe.exe",
                                           ["debug-run", scenario.session.windows_path(beamlatch.exe)],
                                           cwd=beamlatch.folder, image="beamlatch.exe")
    box = probe.call("wait-box", t.CONFLICT_TITLE, 10000, wait_ms=10000)
    assert box.ok, f'the debugged copy shows a box titled "{t.CONFLICT_TITLE}"'
    assert box.get("box")["pid"] == pid, "the box belongs to the debugged copy"
    assert not probe.call("status", pid).ok, "no status window behind the box"
    user.click_box_button(t.CONFLICT_TITLE, "OK")
    assert debugger.wait(timeout=10) == 0, "the debugger sees the program end"
    assert probe_lines((scenario.folder / "debugger.out").read_text()) == [{"code": 0, "out": {"exit": 0}}], \
        "Beamlatch ends with 0"
    assert list(beamlatch.folder.iterdir()) == [], "no options file or anything else written"


@pytest.mark.timeout(60)
def test_second_copy(beamlatch_in, probe, user):
    """A second copy shows the Error box and ends with -1; the first closes with 0."""
    first, second = beamlatch_in("first"), beamlatch_in("second")
    first.start_waiting()
    second.start()
    box = probe.call("wait-box", "Error", 10000, wait_ms=10000)
    assert box.ok, 'the second copy shows a box titled "Error"'
    assert box.get("box")["pid"] == second.pid, "the Error box belongs to the second copy"
    assert box.get("box")["texts"] == ["You are already running Beamlatch."]
    second.expect_running()
    user.click_box_button("Error", "OK")
    second.expect_exit(255, within=5)
    first.expect_running()
    first.expect_only_indicator("Waiting")
    first.press_alt_f4()
    first.expect_exit(0, within=5)
