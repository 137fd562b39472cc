"""Runs Beamlatch beside the stand-in game under Wine, on the end-to-end
scenarios' own fixtures.

    python3 e2e/play.py [OUTPUT_DIR]

`bash scripts/run.sh` builds what it needs first and runs this.
- With a display ($DISPLAY reachable): starts Beamlatch for a person to try,
  and the stand-in game when they press Enter in the terminal, so that
  Beamlatch can be configured first (only possible while no game runs). The
  game can be started again after it was closed; the session ends when
  Beamlatch's window is closed.
- Without one: plays a short scripted session on a private Xvfb display and
  writes screenshots and the stand-in's event log to OUTPUT_DIR (default
  build/run-output), printing where they are.
"""
import os
import select
import shutil
import subprocess
import sys
from pathlib import Path

from harness.probe import Probe
from harness.programs import Beamlatch, Mismatch, Scenario, Standin
from harness.session import HarnessError, WineSession

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mingw-x86_64"
# One prefix for every run, so that only the first one waits for wineboot;
# Beamlatch keeps its options file in its own folder between a person's runs.
PREFIX = ROOT / "build" / "wine-prefix"
PLAY_DIR = ROOT / "build" / "run-beamlatch"
STOPPED_LINE = "^3Beam^1latch ^3stopped"


def display_reachable():
    display = os.environ.get("DISPLAY")
    return bool(display) and subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0


# ---------------------------------------------------------------- for a person at the display


class Game:
    """The stand-in for a person: each start gets a fresh event log, the earlier ones kept beside it, numbered."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.standin = None
        self.runs = 0

    def running(self):
        return self.standin is not None and self.standin.process.poll() is None

    def start(self):
        log = self.scenario.folder / "game" / "standin.log"
        self.runs += 1
        if log.exists():
            log.rename(log.with_name(f"standin.{self.runs - 1}.log"))
        self.standin = Standin(self.scenario).start()
        print(f"""
The stand-in game ("Live for Speed") is running. Click its window, then press Beamlatch's hotkey
(Backspace unless you chose another) to latch its headlights; press it again to let them go.
Closing the game ends Beamlatch too, which saves its settings; closing Beamlatch's window ends both.
The game's event log: {self.scenario.folder / 'standin.log'}""")


def play_at_display(scenario):
    PLAY_DIR.mkdir(parents=True, exist_ok=True)
    link = scenario.folder / "beamlatch"
    if not link.exists():
        link.symlink_to(PLAY_DIR)
    game = Game(scenario)
    # Enter in this terminal starts the game; without a terminal it starts at once.
    terminal = sys.stdin.isatty()
    while True:
        beamlatch = Beamlatch(scenario).start()
        beamlatch.expect_indicator("Waiting", within=15)
        print("\nBeamlatch is running: the small window at the top left, waiting for the game. Close it to end.")
        if terminal:
            print("Double-click it now to choose its hotkey and reminder (only possible while no game runs),")
            print("then press Enter here to start the stand-in game.")
        else:
            game.start()
        while beamlatch.running():
            if not terminal:
                try:
                    beamlatch.process.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    pass
                continue
            ready, _, _ = select.select([sys.stdin], [], [], 0.5)
            if not ready:
                continue
            if sys.stdin.readline() == "":
                terminal = False  # the input has ended: nobody can press Enter any more
                if not game.running():
                    game.start()
            elif game.running():
                print("The game is already running.")
            else:
                game.start()
        if game.running():
            # Beamlatch's window was closed: the game goes with it.
            game.standin.quit()
            game.standin.expect_exit(0, within=5)
            print("Beamlatch has ended, and the game with it.")
            break
        if game.runs == 0 or not terminal:
            print("Beamlatch has ended.")
            break
        print("\nThe game was closed, and Beamlatch ended with it, saving its settings.")
        print("Press Enter to start Beamlatch again (then Enter once more for the game), or q and Enter to finish.")
        answer = sys.stdin.readline()
        if answer == "" or answer.strip() == "q":
            break
    print(f"Beamlatch's folder with its options file: {PLAY_DIR}. The game's event logs: {scenario.folder / 'game'}")


# ---------------------------------------------------------------- headless: a scripted session


def scripted_session(scenario):
    out = scenario.folder
    beamlatch, standin, user = Beamlatch(scenario), Standin(scenario), scenario.user

    def shot(name, what):
        scenario.screenshot(f"{name}.png")
        print(f"  {name}.png: {what}")

    print(f"Scripted session on {scenario.session.display}:")
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=15)
    shot("01-waiting", "Beamlatch waits for the game")

    standin.start()
    beamlatch.expect_indicator("Found", within=5)
    shot("02-found", "the game is found")

    # The welcome lines come two seconds after the game was found; the unlit bulb follows them.
    beamlatch.expect_only_indicator("LightsOff", within=10)
    shot("03-welcome", "after the welcome lines")

    # The hotkey, pressed by a user in the game window: the lit bulb, the
    # game's headlights on and the reminder's dot in the game window.
    standin.click_window()
    user.key("BackSpace")
    beamlatch.expect_only_indicator("LightsOn", within=3)
    beamlatch.expect_dot(standin, "standard", "04-hotkey.png")
    print("  04-hotkey.png: after pressing the hotkey (Backspace) in the game: lights on, with the reminder's dot")
    crop_to_both(scenario, beamlatch, standin, out / "04-hotkey.png", out / "beamlatch-at-work.png")
    print("  beamlatch-at-work.png: the lit bulb beside the game, cropped from 04-hotkey.png")
    user.key("BackSpace")
    beamlatch.expect_only_indicator("LightsOff", within=3)
    beamlatch.expect_no_dot(standin, "standard", "05-hotkey-again.png")
    print("  05-hotkey-again.png: after pressing it again: lights off")

    beamlatch.click_close_button()
    beamlatch.expect_exit(0, within=10)
    standin.wait_for_log(f'f3 line "{STOPPED_LINE}"', within=5)
    shot("06-closed", "Beamlatch closed with its close button; the game shows the stopped line")
    standin.quit()
    standin.expect_exit(0, within=5)
    print(f"Screenshots, the stand-in's event log (standin.log) and Beamlatch's folder with its options file "
          f"are in {out}")


def crop_to_both(scenario, beamlatch, standin, screenshot, picture, margin=12):
    """The part of a screenshot that holds Beamlatch's status window and the game's client area, with a margin."""
    left, top, right, bottom = (int(v) for v in beamlatch.status().rect.split(","))
    x, y, width, height = standin.client_area()
    left, top = max(min(left, x) - margin, 0), max(min(top, y) - margin, 0)
    right, bottom = max(right, x + width) + margin, max(bottom, y + height) + margin
    scenario.session.run_tool("convert", str(screenshot), "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                              "+repage", str(picture))


def main():
    out = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build" / "run-output"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    at_display = display_reachable()
    session = WineSession(out, prefix=PREFIX, display=os.environ["DISPLAY"] if at_display else None)
    try:
        session.start()
        probe = Probe(session, BUILD / "e2e" / "probe" / "probe.exe", out / "probe.log")
        scenario = Scenario(session, probe, probe.truths(), BUILD, out)
        try:
            (play_at_display if at_display else scripted_session)(scenario)
        finally:
            probe.settle()
            scenario.stop_all()
            probe.close()
    except (HarnessError, Mismatch) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        session.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
