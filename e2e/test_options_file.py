"""Closing, and the options file: saved, kept, read-only, held by another
program, or holding a placement that would keep the window out of reach."""
import stat
import subprocess

import pytest

from harness.options_file import (DEFAULT_HOTKEY, SAVED_HOTKEY, SAVED_PLACEMENT, expect_options_file, hex_bytes,
                                  write_hex)
from harness import probe_lines

# The placement of a fresh options file: the window at 3,3, 38 by 57 pixels.
DEFAULT_RECT = [3, 3, 41, 60]


@pytest.mark.timeout(60)
def test_close_with_no_game(beamlatch):
    """Closing with no game ends with 0 and saves the defaults and the placement."""
    beamlatch.start_waiting()
    placement = beamlatch.placement()
    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    expect_options_file(beamlatch.options_file, DEFAULT_HOTKEY, placement, "00", "00 00 00")


@pytest.mark.timeout(60)
def test_saved_settings_kept(beamlatch):
    """A saved placement is applied at start, and the file survives a run byte for byte."""
    # None as reminder, and reserved bytes that nothing assigns.
    write_hex(beamlatch.options_file, SAVED_HOTKEY, SAVED_PLACEMENT, "02", "AB CD EF")
    beamlatch.start_waiting()
    assert beamlatch.status().rect == [200, 150, 238, 207], "the status window opens at its saved place"
    assert beamlatch.placement() == SAVED_PLACEMENT, "the window's placement is the saved one"
    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    expect_options_file(beamlatch.options_file, SAVED_HOTKEY, SAVED_PLACEMENT, "02", "AB CD EF")


@pytest.mark.timeout(60)
def test_read_only_options_file(beamlatch, probe, user):
    """A read-only options file is read, kept unchanged on close, and the user is told."""
    file = beamlatch.options_file
    write_hex(file, SAVED_HOTKEY, SAVED_PLACEMENT, "01", "00 00 00")
    file.chmod(0o444)
    before = hex_bytes(file)
    beamlatch.start_waiting()
    beamlatch.click_close_button()
    box = probe.call("wait-box", "Error", 10000, wait_ms=10000)
    assert box.ok, 'closing shows a box titled "Error"'
    assert box.get("box")["texts"] == ["Unable to save settings."]
    user.click_box_button("Error", "OK")
    beamlatch.expect_exit(0)
    assert hex_bytes(file) == before, "the read-only file is unchanged"
    assert stat.filemode(file.stat().st_mode) == "-r--r--r--", "the file keeps its read-only mode"
    assert not file.with_name("Beamlatch.opt.tmp").exists(), "no temporary file is left"


@pytest.mark.timeout(60)
@pytest.mark.parametrize("show, rect", [
    pytest.param("01", "2C 01 00 00 C8 00 00 00 C8 00 00 00 01 01 00 00", id="inverted"),  # 300,200 to 200,257
    pytest.param("01", "00 00 00 00 00 00 00 00 A0 86 01 00 A0 86 01 00", id="huge"),      # 0,0 to 100000,100000
    pytest.param("00", "C8 00 00 00 96 00 00 00 EE 00 00 00 CF 00 00 00", id="hidden"),    # SW_HIDE at 200,150
])
def test_placement_out_of_reach(beamlatch, show, rect):
    """An inverted, a huge or a hidden placement in the file: the window opens
    at the default place, and does so again on the next run."""
    # F8, None, and reserved bytes: the rest of the record, which is kept.
    write_hex(beamlatch.options_file, SAVED_HOTKEY, "2C 00 00 00 00 00 00 00", show, "00 00 00", "FF " * 16, rect,
              "02 AB CD EF")
    saved = None
    for run in ("first", "next"):
        beamlatch.start_waiting()
        status = beamlatch.status()
        assert status.visible and status.rect == DEFAULT_RECT, f"{run} run: the status window shows at {DEFAULT_RECT}"
        placement = beamlatch.placement()
        beamlatch.click_close_button()
        beamlatch.expect_exit(0)
        saved = saved or placement
        assert placement == saved, "the next run opens the same way"
        expect_options_file(beamlatch.options_file, SAVED_HOTKEY, saved, "02", "AB CD EF")


@pytest.mark.timeout(60)
def test_options_file_held_at_start(beamlatch, scenario, build):
    """An options file another program holds at start is left byte for byte as it was."""
    hotkey_f5 = "01 00 3F C0 74 00 00 00"
    write_hex(beamlatch.options_file, hotkey_f5, SAVED_PLACEMENT, "01", "00 00 00")  # F5, Audible
    before = hex_bytes(beamlatch.options_file)
    # Another program: a probe of its own that opens the file with no sharing, as an editor or a backup may.
    holder = scenario.session.start_program(build / "e2e" / "probe" / "probe.exe", ["hold-file", "Beamlatch.opt", 5000],
                                            cwd=beamlatch.folder, stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL)
    scenario.track("holder", holder)
    assert probe_lines(holder.stdout.readline().decode()) == [{"progress": {"held": True}}], \
        "another program holds the options file"
    beamlatch.start_waiting()
    assert holder.wait(timeout=10) == 0, "the other program lets go of the file"
    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    assert hex_bytes(beamlatch.options_file) == before, "the options file as it was"
