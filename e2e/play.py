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

Into OUTPUT_DIR go only the names below (PICTURES, standin.log and the folder
WORK_FOLDER, marked as the run's own by its ABOUT.txt); whatever else is there
is the user's and stays as it is. A later run replaces what an earlier one
wrote, and refuses, changing nothing, where one of its names is taken by
something that is not its own (a folder where a picture goes, say).

Runs may go on at once: each holds its output folder, and its Wine prefix, for
as long as it lasts; a run whose output folder another one holds, or a second
one at a display (both would keep Beamlatch's options file in PLAY_DIR), says
so at once and ends. Ctrl+C closes Beamlatch as a player would, stops the
rest and ends with 130.

Exit codes: 0 done, 1 failed, 2 a name of the run's is in the way, 3 another
run holds what this one needs, 130 Ctrl+C.
"""
import codecs
import fcntl
import itertools
import locale
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback
from contextlib import contextmanager
from pathlib import Path

from harness import Beamlatch, HarnessError, Mismatch, Standin, WineSession, expect, scenario_session, wait_until
from harness.beamlatch import BEAMLATCH_IMAGE

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mingw-x86_64"
# One prefix for every run, so that only the first one waits for wineboot; a
# run while another holds it takes PREFIX-2 (or -3, ...), made once and kept
# too. Beamlatch keeps its options file in its own folder between a person's runs.
PREFIX = ROOT / "build" / "wine-prefix"
PLAY_DIR = ROOT / "build" / "run-beamlatch"
STOPPED_LINE = "^3Beam^1latch ^3stopped"
# Exit codes beside 0 and 1 (a failure).
IN_THE_WAY, BUSY, CTRL_C = 2, 3, 130


# What the scripted session writes into the output folder itself, in the order it takes them.
PICTURES = ("01-waiting.png", "02-found.png", "03-welcome.png", "04-hotkey.png", "05-hotkey-again.png",
            "06-closed.png", "beamlatch-at-work.png")
GAME_LOG = "standin.log"  # a copy of the stand-in's event log, made at the end of the session
# The folder of the run's own: Beamlatch's and the game's working folders and the session's logs.
WORK_FOLDER = "beamlatch-run"
ABOUT = "ABOUT.txt"
ABOUT_FIRST_LINE = "Written by Beamlatch's run command (scripts/run.sh)."
ABOUT_TEXT = f"""{ABOUT_FIRST_LINE}
Beamlatch's working folder (beamlatch, with its options file), the stand-in game's (game, with its
event logs) and the logs of the Wine session. The next run removes what it wrote here before it
starts; anything else put here stays.
"""
# What a run writes into its folder, and so what the next one removes there:
# the session's and the programs' output, the options file with the temporary
# file a save goes through, and the game's logs (standin.N.log are a person's
# earlier games). Anything else is left.
WORK_FILES = ("xvfb.log", "wineserver.log", "wineboot.log", "probe.log", "beamlatch.out", "standin.out",
              "notes.txt", "standin.log", "beamlatch/Beamlatch.opt", "beamlatch/Beamlatch.opt.tmp",
              "game/standin.log", "game/standin.*.log")
WORK_SUBFOLDERS = ("beamlatch", "game")


class InTheWay(Exception):
    """A name the run writes is taken by something that is not the run's own."""


def hold(folder):
    """Holds FOLDER, made when missing, for as long as this process and the
    session it forks live: an advisory lock on the folder itself, which goes
    with the processes however they end and leaves nothing behind. False
    when another run holds it."""
    if not folder.exists():
        folder.mkdir(parents=True)
    held = os.open(folder, os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(held)
        return False
    return True


def take_prefix():
    """The Wine prefix of this run, held for it: PREFIX, or while other runs
    hold that, the first of PREFIX-2, PREFIX-3, ... that none holds."""
    for number in itertools.count(1):
        prefix = PREFIX if number == 1 else PREFIX.with_name(f"{PREFIX.name}-{number}")
        if not hold(prefix):
            continue
        if number > 1:
            # Wine makes a prefix's registry first, so a prefix without one is a new one.
            made = "" if (prefix / "system.reg").exists() else ", which Wine prepares first (once, for a while)"
            print(f"Another run is going on in {PREFIX}: this one runs in {prefix}{made}.")
        return prefix


def let_wine_read_file_names():
    """Wine reads a Unix file name in the character set of the locale. In one
    of ASCII alone (LC_ALL=C) a name in another script reaches it as
    question marks, while Python reads names as UTF-8 there: Wine is then
    run under C.UTF-8, so that the two read them alike."""
    if codecs.lookup(locale.nl_langinfo(locale.CODESET)).name == "ascii":
        os.environ["LC_ALL"] = "C.UTF-8"


def is_own_work_folder(folder):
    about = folder / ABOUT
    if folder.is_symlink() or not folder.is_dir() or about.is_symlink() or not about.is_file():
        return False
    with open(about, errors="replace") as text:
        return text.readline().rstrip("\n") == ABOUT_FIRST_LINE


def expect_way_clear(out):
    """Raises InTheWay when a name the run writes in OUT is taken by something
    that is not its own: a folder (or anything but a file or a link) where a
    picture or the log goes, or a WORK_FOLDER that is not marked as the run's."""
    if out.exists() and not out.is_dir():
        raise InTheWay(f"{out} is not a folder")
    taken = []
    for name in PICTURES + (GAME_LOG,):
        path = out / name
        if path.exists() and not path.is_symlink() and not path.is_file():
            taken.append(f"{path} is a folder (or another thing that is not a file) where the run writes a file")
    work = out / WORK_FOLDER
    if work.is_symlink():
        taken.append(f"{work} is a link, not the folder the run makes there")
    elif work.exists() and not is_own_work_folder(work):
        taken.append(f"{work} is not a folder the run made (it has no {ABOUT} written by the run)")
    if taken:
        raise InTheWay("; ".join(taken))


def claim_output(out):
    """Makes OUT ready for a run and returns the run's work folder in it: an
    earlier run's pictures, log and work files are removed, nothing else.
    Raises InTheWay, having changed nothing, where expect_way_clear does."""
    expect_way_clear(out)
    work = out / WORK_FOLDER
    out.mkdir(parents=True, exist_ok=True)
    # Links are removed, never followed: what one points to is not the run's.
    for name in PICTURES + (GAME_LOG,):
        (out / name).unlink(missing_ok=True)
    if is_own_work_folder(work):
        # First the links among them (beamlatch -> PLAY_DIR at a display),
        # so that nothing below is looked for through one.
        for name in WORK_SUBFOLDERS:
            if (work / name).is_symlink():
                (work / name).unlink()
        for pattern in WORK_FILES:
            for path in work.glob(pattern):
                if path.is_symlink() or path.is_file():
                    path.unlink()
        for name in WORK_SUBFOLDERS:
            sub = work / name
            if sub.is_dir() and not any(sub.iterdir()):
                sub.rmdir()
    work.mkdir(exist_ok=True)
    (work / ABOUT).write_text(ABOUT_TEXT)
    return work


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


class Lines:
    """The lines a person types at the terminal, which the command passes on
    (see run_apart), each as it comes and no longer waited for than asked."""

    def __init__(self, fd=0):
        self.fd, self.buffer, self.ended = fd, b"", False

    def next(self, within):
        """The next line; "" once the input has ended, None when no line came within the time."""
        if b"\n" not in self.buffer and not self.ended:
            ready, _, _ = select.select([self.fd], [], [], within)
            if ready:
                chunk = os.read(self.fd, 4096)
                self.buffer += chunk
                self.ended = not chunk
        if b"\n" in self.buffer or (self.ended and self.buffer):
            line, _, self.buffer = self.buffer.partition(b"\n")
            return line.decode(errors="replace") + "\n"
        return "" if self.ended else None

    def wait(self, ctrl_c):
        """The next line, however long the person takes, or Ctrl+C."""
        while (line := self.next(within=0.5)) is None:
            ctrl_c.check()
        return line


def play_at_display(scenario, person, ctrl_c):
    """Beamlatch and the game for a person at the display; PERSON their Lines
    at the terminal, or None without one (then the game starts at once)."""
    PLAY_DIR.mkdir(parents=True, exist_ok=True)
    link = scenario.folder / "beamlatch"
    if not link.exists():
        link.symlink_to(PLAY_DIR)
    game = Game(scenario)
    try:
        with closing_on_ctrl_c(scenario, ctrl_c):
            play_with_person(scenario, game, person, ctrl_c)
    finally:
        print(f"Beamlatch's folder with its options file: {PLAY_DIR}. The game's event logs: "
              f"{scenario.folder / 'game'}")


def play_with_person(scenario, game, person, ctrl_c):
    """Beamlatch, started again after each game while the person wants it."""
    while True:
        beamlatch = Beamlatch(scenario).start_waiting(within=15)
        print("\nBeamlatch is running: the small window at the top left, waiting for the game. Close it to end.")
        if person:
            print("Double-click it now to choose its hotkey and reminder (only possible while no game runs),")
            print("then press Enter here to start the stand-in game.")
        else:
            game.start()
        while beamlatch.running():
            ctrl_c.check()
            if not person:
                try:
                    beamlatch.process.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    pass
                continue
            line = person.next(within=0.5)
            if line is None:
                continue
            if line == "":
                person = None  # the input has ended: nobody can press Enter any more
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
        if game.runs == 0 or not person:
            print("Beamlatch has ended.")
            break
        print("\nThe game was closed, and Beamlatch ended with it, saving its settings.")
        print("Press Enter to start Beamlatch again (then Enter once more for the game), or q and Enter to finish.")
        answer = person.wait(ctrl_c)
        if answer == "" or answer.strip() == "q":
            break


# ---------------------------------------------------------------- Ctrl+C


class CtrlC:
    """Ctrl+C as the session gets it (passed on by the command, see run_apart):
    counted when it comes, and acted on where nothing is half done, before
    the next question to the probe or in the session's own waits, by
    KeyboardInterrupt, once. The session then closes Beamlatch as a player
    would (closing_on_ctrl_c); a second Ctrl+C stops that at once."""

    def __init__(self):
        self.presses = 0
        self.acted = False

    def listen(self):
        """From now on SIGINT is a Ctrl+C for the session."""
        signal.signal(signal.SIGINT, self._pressed)
        return self

    def _pressed(self, signum, frame):
        self.presses += 1

    def check(self):
        if self.presses and not self.acted:
            self.acted = True
            raise KeyboardInterrupt

    def before_each_question(self, probe):
        """Checks before each of PROBE's exchanges: a KeyboardInterrupt in the
        middle of one would leave its answer owed, and the next question
        would read it as its own."""
        ask = probe.call

        def call(*words, **kwargs):
            self.check()
            return ask(*words, **kwargs)

        probe.call = call


@contextmanager
def closing_on_ctrl_c(scenario, ctrl_c):
    """Closes Beamlatch as a player would when Ctrl+C ends the block."""
    try:
        yield
    except KeyboardInterrupt:
        close_like_a_player(scenario, ctrl_c)
        raise


def close_like_a_player(scenario, ctrl_c, patience=15):
    """Each Beamlatch of the session closed as a player closes it: WM_CLOSE to
    its status window, which its close button gives too, so that it says
    goodbye in the game and saves its settings. One that shows a window of
    its own (the configuration dialog, a message box) closes once the person
    has closed that, and is waited for; past that, one that has not ended
    within PATIENCE seconds, or a second Ctrl+C, leaves it to be stopped with
    the rest by the scenario's end."""
    probe = scenario.probe
    pids = probe.pids(BEAMLATCH_IMAGE)
    if not pids:
        print("\nCtrl+C: stopping.", flush=True)
        return
    print("\nCtrl+C: closing Beamlatch as a player would, then stopping the rest.", flush=True)
    for pid in pids:
        # One that is only starting shows its window in a moment.
        if not wait_until(lambda: probe.call("close", pid).ok, 5, every=0.1):
            print(f"Beamlatch (Windows process {pid}) has no window to close: it is stopped with the rest.")

    def shown():
        """The captions of the windows Beamlatch shows beside its status window, which has none."""
        return [w["caption"] for w in probe.ask("windows") if w["pid"] in pids and w["visible"] and w["caption"]]

    told, deadline = False, time.monotonic() + patience
    while not probe.call("wait-no-process", BEAMLATCH_IMAGE, 500, wait_ms=500).ok:
        if ctrl_c.presses > 1:
            print("Ctrl+C again: Beamlatch is stopped at once, without waiting for it to save.")
            return
        if captions := shown():
            deadline = time.monotonic() + patience
            if not told:
                print(f"Beamlatch closes once its window \"{captions[0]}\" is closed (Ctrl+C again stops it at "
                      f"once, without waiting for it to save).")
                told = True
        elif time.monotonic() > deadline:
            print(f"Beamlatch has not ended within {patience} s of its close: it is stopped with the rest.")
            return
    print("Beamlatch has closed.")


# ---------------------------------------------------------------- headless: a scripted session


class Pictures:
    """The scripted session's screenshots in the output folder, each retaken
    until it shows what it is of. An indicator counts as painted when its area
    holds more than one colour (the status window's background alone is one)
    and differs from the area in the picture before: each indicator takes the
    place of another one. A window shown is not yet a window painted, nor is
    a painted one on the display at once: Wine copies it there a little later."""

    def __init__(self, scenario, beamlatch, out):
        self.scenario, self.beamlatch, self.out = scenario, beamlatch, out
        self.last_area = None

    def take(self, name, what, indicator=None, dot=None, within=3):
        """A picture NAME; INDICATOR is the one Beamlatch shows (its name), and
        DOT, when given, (standin, layout, lit): the reminder's dot there or not."""
        file = self.out / name
        if indicator:
            self.beamlatch.expect_only_indicator(indicator, within=within)
            rect = self.indicator_area(indicator)
        if dot:
            standin, layout, lit = dot
            x, y = self.beamlatch.dot_centre(standin, layout)
            if not lit:
                self.beamlatch.expect_no_dot(standin, (x, y), f"no-dot-{name}", "in the game window")
        seen = {}

        def shows():
            if not self.scenario.session.screenshot(file):
                seen["picture"] = "none could be taken"
                return False
            good = True
            if indicator:
                colours, signature = self.area(file, rect)
                changed = signature != self.last_area
                seen["indicator's area"] = f"{colours} colour(s), {'unlike' if changed else 'as'} in the picture before"
                seen["signature"] = signature
                good = colours > 1 and changed
            if dot:
                pixel = self.scenario.pixel_at(file, x, y)
                seen[f"pixel at the dot's centre {x},{y}"] = pixel
                good = good and pixel is not None and (pixel == self.scenario.truths.DOT_COLOUR) == lit
            return good

        wanted = []
        if indicator:
            wanted.append(f"{indicator} painted in the status window")
        if dot:
            wanted.append(f"the reminder's dot {'' if lit else 'not '}in the game window")
        expect(wait_until(shows, within, every=0.1), f"{name} shows " + " and ".join(wanted or ["the display"]),
               lambda: "; ".join(f"{key}: {value}" for key, value in seen.items() if key != "signature"))
        if indicator:
            self.last_area = seen["signature"]
        print(f"  {name}: {what}")
        return file

    def indicator_area(self, indicator):
        """The part of the indicator's control on screen that the status window
        shows: the control may reach past the window's client area."""
        left, top, right, bottom = self.beamlatch.indicator_rects()[indicator]
        x, y, client_right, client_bottom = self.beamlatch.client_area()
        return max(left, x), max(top, y), min(right, client_right), min(bottom, client_bottom)

    def area(self, file, rect):
        """The number of colours in a screen rectangle of a picture, and a signature of its pixels."""
        left, top, right, bottom = rect
        colours, signature = self.scenario.session.run_tool(
            "convert", str(file), "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
            "-format", "%k %#", "info:").split()
        return int(colours), signature


def scripted_session(scenario, out, ctrl_c):
    """The scripted session, its pictures in OUT, beside the scenario's folder
    (the run's work folder), where Beamlatch and the game run and log."""
    beamlatch, standin, user = Beamlatch(scenario), Standin(scenario), scenario.user
    pictures = Pictures(scenario, beamlatch, out)
    try:
        with closing_on_ctrl_c(scenario, ctrl_c):
            print(f"Scripted session on {scenario.session.display}:")
            beamlatch.start_waiting(within=15)
            pictures.take("01-waiting.png", "Beamlatch waits for the game", "Waiting")

            standin.start()
            beamlatch.expect_indicator("Found", within=5)
            pictures.take("02-found.png", "the game is found", "Found")

            # The welcome lines come two seconds after the game was found; the unlit bulb follows them.
            beamlatch.expect_indicator("LightsOff", within=10)
            pictures.take("03-welcome.png", "after the welcome lines", "LightsOff")

            # The hotkey, pressed by a user in the game window: the lit bulb, the
            # game's headlights on and the reminder's dot in the game window.
            standin.click_window()
            user.key("BackSpace")
            beamlatch.expect_indicator("LightsOn", within=3)
            shot = pictures.take("04-hotkey.png", "after pressing the hotkey (Backspace) in the game: lights on, "
                                 "with the reminder's dot", "LightsOn", dot=(standin, "standard", True))
            crop_to_both(scenario, beamlatch, standin, shot, out / "beamlatch-at-work.png")
            print("  beamlatch-at-work.png: the lit bulb beside the game, cropped from 04-hotkey.png")
            user.key("BackSpace")
            beamlatch.expect_indicator("LightsOff", within=3)
            pictures.take("05-hotkey-again.png", "after pressing it again: lights off", "LightsOff",
                          dot=(standin, "standard", False))

            beamlatch.click_close_button()
            beamlatch.expect_exit(0, within=10)
            standin.wait_for_log(f'f3 line "{STOPPED_LINE}"', within=5)
            pictures.take("06-closed.png", "Beamlatch closed with its close button; the game shows the stopped line")
            standin.quit()
            standin.expect_exit(0, within=5)
    finally:
        # After Beamlatch's close, however the session ended: the log then
        # holds its goodbye, where it was still connected.
        if standin.log.path.exists():
            shutil.copyfile(standin.log.path, out / GAME_LOG)
    print(f"Screenshots and the stand-in's event log ({GAME_LOG}) are in {out}; Beamlatch's folder with its "
          f"options file, the game's and the session's logs in {scenario.folder}")


def crop_to_both(scenario, beamlatch, standin, screenshot, picture, margin=12):
    """The part of a screenshot that holds Beamlatch's status window and the game's client area, with a margin."""
    left, top, right, bottom = beamlatch.status().rect
    x, y, width, height = standin.client_area()
    left, top = max(min(left, x) - margin, 0), max(min(top, y) - margin, 0)
    right, bottom = max(right, x + width) + margin, max(bottom, y + height) + margin
    scenario.session.run_tool("convert", str(screenshot), "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                              "+repage", str(picture))


def run_apart(session, relay):
    """Runs SESSION(ctrl_c), which returns an exit code, in a child process
    in a process group of its own, and returns its code. A terminal sends
    Ctrl+C (and a hang-up) to the whole foreground group: Xvfb and Wine's
    programs would end at once, Beamlatch unsaved, and the session would find
    its probe gone. Here only this process gets them, and passes each on to
    the session as SIGINT, its CtrlC. With RELAY the lines typed at the
    terminal are passed on too: a process outside the foreground group may
    not read the terminal."""
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    # Held back until each side has its handler, so that none is lost at the
    # fork, and for good in the relaying thread: a signal that went to it
    # would not wake the main thread's wait.
    signal.pthread_sigmask(signal.SIG_BLOCK, signals)
    if relay:
        lines_in, lines_out = os.pipe()
    sys.stdout.flush()
    sys.stderr.flush()
    child = os.fork()
    if child == 0:
        code = 1
        try:
            os.setpgid(0, 0)
            ctrl_c = CtrlC().listen()
            signal.pthread_sigmask(signal.SIG_UNBLOCK, signals)
            # Its output goes to the terminal even where the terminal stops a background group that writes (tostop).
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            if relay:
                os.dup2(lines_in, 0)
                os.close(lines_in)
                os.close(lines_out)
            elif os.isatty(0):
                os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            code = session(ctrl_c)
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(code)
    try:
        os.setpgid(child, child)
    except OSError:
        pass  # done by the child already

    def pass_on(signum, frame):
        try:
            os.kill(child, signal.SIGINT)
        except ProcessLookupError:
            pass

    for signum in signals:
        signal.signal(signum, pass_on)
    if relay:
        os.close(lines_in)
        threading.Thread(target=pass_lines_on, args=(lines_out,), daemon=True).start()
    signal.pthread_sigmask(signal.SIG_UNBLOCK, signals)
    _, status = os.waitpid(child, 0)
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


def pass_lines_on(lines_out):
    """The terminal's input into LINES_OUT, until either ends."""
    try:
        while chunk := os.read(0, 4096):
            os.write(lines_out, chunk)
    except OSError:
        pass  # the terminal hung up, or the session has ended
    os.close(lines_out)


def play(ctrl_c, out, work, prefix, at_display, terminal):
    """The session (run apart from the terminal, see run_apart): the pictures
    in OUT, or Beamlatch for a person at the display; its exit code."""
    session = WineSession(work, prefix=prefix, display=os.environ["DISPLAY"] if at_display else None)
    try:
        with scenario_session(session, BUILD, work) as scenario:
            ctrl_c.before_each_question(scenario.probe)
            if at_display:
                play_at_display(scenario, Lines() if terminal else None, ctrl_c)
            else:
                scripted_session(scenario, out, ctrl_c)
    except (HarnessError, Mismatch) as failure:
        # One that comes while Beamlatch is closed after Ctrl+C is not the session's.
        if not ctrl_c.acted:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    except KeyboardInterrupt:
        pass
    return CTRL_C if ctrl_c.presses else 0


def main(args):
    try:
        return start(Path(args[0]).resolve() if args else ROOT / "build" / "run-output")
    except KeyboardInterrupt:
        return CTRL_C


def start(out):
    """Claims what the run needs, or says at once why it cannot, then runs the session apart."""
    try:
        expect_way_clear(out)
        if not hold(out):
            print(f"Nothing was run: another run is writing into {out} now. Wait for it to end, or give another "
                  f"folder.", file=sys.stderr)
            return BUSY
        let_wine_read_file_names()
        at_display = display_reachable()
        if at_display and not hold(PLAY_DIR):
            print(f"Nothing was run: another run at a display is going on, and Beamlatch keeps its options file "
                  f"in {PLAY_DIR} for both. Close that one first, or run this one on a virtual display: DISPLAY= "
                  f"bash scripts/run.sh", file=sys.stderr)
            return BUSY
        # Checked again, now that the folder is held, as its earlier run's files are removed.
        work = claim_output(out)
    except InTheWay as refusal:
        print(f"Nothing was run, and nothing in {out} changed: {refusal}. Move it away, or give another "
              f"folder.", file=sys.stderr)
        return IN_THE_WAY
    prefix = take_prefix()
    terminal = sys.stdin.isatty()
    return run_apart(lambda ctrl_c: play(ctrl_c, out, work, prefix, at_display, terminal),
                     relay=at_display and terminal)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
