"""The run command (play.py): its output folder, where it writes its own
names and leaves the player's files and folders as they were; paths in other
scripts; runs at once; Ctrl+C."""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import psutil
import pytest

import play
from harness import Scenario, StandinLog, unpaired_keys, wait_until
from harness.options_file import SAVED_HOTKEY, SAVED_PLACEMENT, write_hex

# A player's files (name: text) and folders (name/: None), among them ones
# named as the working folders of Beamlatch and the game were in the folder itself.
PLAYERS = {"notes.txt": "my lap times", "photos/lap.png": "not the run's", "game/setup.cfg": "my setup",
           "beamlatch/Beamlatch.opt": "my own options", "empty/": None}


def tree(folder):
    """Every path under FOLDER: a file's bytes, a link's target, None for a folder."""
    found = {}
    for path in sorted(Path(folder).rglob("*")):
        name = str(path.relative_to(folder))
        if path.is_symlink():
            found[name] = f"-> {path.readlink()}"
        elif path.is_file():
            found[name] = path.read_bytes()
        else:
            found[name] = None
    return found


def plant(folder, files):
    for name, text in files.items():
        path = Path(folder) / name
        if name.endswith("/"):
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)


@pytest.mark.timeout(90)
def test_scripted_session_keeps_the_players_files(wine, probe, truths, build, scenario):
    """The scripted session run into a folder holding a player's files and
    folders and an earlier run's picture: the player's are as they were, the
    pictures and the game's log are there, fresh, and nothing else is added
    beside them but the run's own folder."""
    out = scenario.folder / "players-folder"
    plant(out, PLAYERS)
    (out / "01-waiting.png").write_text("an earlier run's picture")
    players = {name: value for name, value in tree(out).items() if name != "01-waiting.png"}

    run = Scenario(wine, probe, truths, build, play.claim_output(out))
    try:
        play.scripted_session(run, out, play.CtrlC())
    finally:
        run.end()

    after = tree(out)
    assert {name: after.get(name, "gone") for name in players} == players, "the player's files and folders"
    added = {name for name in after if name not in players and "/" not in name}
    assert added == set(play.PICTURES) | {play.GAME_LOG, play.WORK_FOLDER}, "what the run added to the folder"
    for picture in play.PICTURES:
        assert (out / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", f"{picture} is a picture"
    log = StandinLog(out / play.GAME_LOG)
    assert len([e for e in log.events() if e.text.startswith("start pid=")]) == 1, "one game's log"
    assert f'f3 line "{play.STOPPED_LINE}"' in log.path.read_text(), "the game's log, to the stopped line"


# ---------------------------------------------------------------- the folder, without a session


def previous_run(out):
    """The output folder as a finished run leaves it: its pictures, log and work folder."""
    work = play.claim_output(out)
    for name in play.PICTURES + (play.GAME_LOG,):
        (out / name).write_text("an earlier run's")
    plant(work, {"probe.log": "", "standin.out": "", "beamlatch/Beamlatch.opt": "options",
                 "game/standin.log": "start pid=1", "game/standin.1.log": "start pid=2"})
    (work / "standin.log").symlink_to("game/standin.log")
    return work


def test_next_run_replaces_only_the_runs_own(tmp_path):
    """A run into a folder an earlier run wrote removes that run's pictures,
    log and work files (a game's log left there would be appended to, an
    options file read), and nothing of the player's: not beside them, not in
    the run's folder, not what a link at one of its names points to."""
    out = tmp_path / "out"
    plant(out, PLAYERS)
    work = previous_run(out)
    plant(work, {"mine.txt": "put here by the player", "game/replay.spr": "the player's too"})
    elsewhere = tmp_path / "elsewhere.png"
    elsewhere.write_text("a picture of the player's")
    (out / "06-closed.png").unlink()
    (out / "06-closed.png").symlink_to(elsewhere)

    assert play.claim_output(out) == work
    assert tree(out) == {**{name.rstrip("/"): text and text.encode() for name, text in PLAYERS.items()},
                         "photos": None, "game": None, "beamlatch": None, play.WORK_FOLDER: None,
                         f"{play.WORK_FOLDER}/ABOUT.txt": play.ABOUT_TEXT.encode(),
                         f"{play.WORK_FOLDER}/mine.txt": b"put here by the player",
                         f"{play.WORK_FOLDER}/game": None,
                         f"{play.WORK_FOLDER}/game/replay.spr": b"the player's too"}
    assert elsewhere.read_text() == "a picture of the player's"


def test_next_run_keeps_the_options_file_behind_a_link(tmp_path):
    """At a display the run's Beamlatch folder is a link to one kept between a
    person's runs (PLAY_DIR): the next run removes the link, never the options
    file behind it."""
    kept = tmp_path / "kept"
    plant(kept, {"Beamlatch.opt": "a person's settings"})
    out = tmp_path / "out"
    work = play.claim_output(out)
    (work / "beamlatch").symlink_to(kept)
    play.claim_output(out)
    assert not (work / "beamlatch").is_symlink()
    assert tree(kept) == {"Beamlatch.opt": b"a person's settings"}


@pytest.mark.parametrize("layout, in_the_way", [
    ({"01-waiting.png/holiday.jpg": "a folder where a picture goes"}, "01-waiting.png"),
    ({"standin.log/": None}, "standin.log"),
    ({"beamlatch-run/mine.txt": "a folder of the player's by the run's folder's name"}, "beamlatch-run"),
    ({"beamlatch-run/ABOUT.txt": "the player's own notes"}, "beamlatch-run"),
], ids=["folder_at_a_picture", "folder_at_the_log", "players_run_folder", "players_about_file"])
def test_run_refuses_what_is_in_the_way(tmp_path, monkeypatch, capsys, layout, in_the_way):
    """A name the run writes taken by something not its own: the run ends
    before any Wine starts, says what is in the way, and changes nothing."""
    out = tmp_path / "out"
    plant(out, {**PLAYERS, **layout})
    before = tree(out)

    def no_session(*args, **kwargs):
        raise AssertionError("a Wine session was started")

    monkeypatch.setattr(play, "WineSession", no_session)
    assert play.main([str(out)]) == 2
    assert str(out / in_the_way) in capsys.readouterr().err
    assert tree(out) == before, "nothing changed"


def test_run_refuses_a_link_as_its_folder(tmp_path):
    """The run's folder's name as a link, even to a folder an earlier run
    wrote: the run does not work through a link it did not make."""
    elsewhere = tmp_path / "elsewhere"
    previous_run(elsewhere)
    out = tmp_path / "out"
    out.mkdir()
    (out / play.WORK_FOLDER).symlink_to(elsewhere / play.WORK_FOLDER)
    before = tree(elsewhere)
    with pytest.raises(play.InTheWay, match=play.WORK_FOLDER):
        play.claim_output(out)
    assert tree(elsewhere) == before


# ---------------------------------------------------------------- the command itself: Unicode paths, runs at once, Ctrl+C

E2E = Path(__file__).resolve().parent
# The command as scripts/run.sh starts it, past its set-up, with the folders it
# keeps under build/ (the Wine prefix, Beamlatch's folder at a display) set to
# the test's: BUILD PREFIX PLAY_DIR, then the command's own arguments.
LAUNCH = ("import sys; from pathlib import Path; import play; "
          "play.BUILD, play.PREFIX, play.PLAY_DIR = map(Path, sys.argv[1:4]); sys.exit(play.main(sys.argv[4:]))")


class Run:
    """One run of the command in a session of its own, as a terminal starts
    it: its process group is the terminal's foreground group, and Ctrl+C is
    a SIGINT to that group. With TERMINAL it runs in a pseudo-terminal that
    script makes (in a session of script's), where the test types. Its output
    goes to NAME.out in the scenario's folder."""

    def __init__(self, scenario, name, build, home, out, display=None, locale=None, terminal=False):
        self.out, self.play_dir, self.terminal = out, home / "run-beamlatch", terminal
        self.output = scenario.folder / f"{name}.out"
        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        env.update(PYTHONUNBUFFERED="1", **({"DISPLAY": display} if display else {}),
                   **({"LC_ALL": locale} if locale else {}))
        command = [sys.executable, "-c", LAUNCH, build, home / "wine-prefix", self.play_dir, out]
        if terminal:
            command = ["script", "--quiet", "--return", "--flush", "--command", shlex.join(map(str, command)),
                       "/dev/null"]
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(command, cwd=E2E, env=env,
                                            stdin=subprocess.PIPE if terminal else subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        self.session = self.process.pid

    @property
    def game_log(self):
        return StandinLog(self.out / play.WORK_FOLDER / "game" / "standin.log")

    def text(self):
        return self.output.read_text(errors="replace")

    def wait_for(self, what, check, within):
        assert wait_until(lambda: check() or self.process.poll() is not None, within) and self.process.poll() is None, \
            f"the run, still going, {what} within {within} s; its output: {self.text()}"

    def type(self, keys):
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    def ctrl_c(self):
        if self.terminal:
            # The session script made for the command, on the terminal.
            self.session = next(sid for pid, parent, sid, _ in processes() if parent == self.process.pid)
            self.type(b"\x03")  # the terminal's interrupt character: SIGINT to its foreground group
        else:
            os.killpg(self.process.pid, signal.SIGINT)

    def expect_end(self, code, within):
        try:
            self.process.wait(timeout=within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            pytest.fail(f"the run did not end within {within} s; its output: {self.text()}")
        assert self.process.returncode == code, f"exit code {self.process.returncode}; its output: {self.text()}"
        assert "FAIL" not in self.text() and "Traceback" not in self.text(), self.text()
        left = [command for _, _, session, command in processes() if session == self.session]
        assert left == [], "nothing of the run is left running"


def processes():
    """(pid, parent's pid, session, command line) of each process that has not ended."""
    for process in psutil.process_iter(["ppid", "status", "cmdline"]):
        try:
            session = os.getsid(process.pid)
        except ProcessLookupError:
            continue
        if process.info["status"] != psutil.STATUS_ZOMBIE:
            yield process.pid, process.info["ppid"], session, " ".join(process.info["cmdline"] or [])


@pytest.fixture
def home():
    """The folder a run keeps under build/ (its Wine prefixes, Beamlatch's
    folder at a display), fresh, and removed after: a prefix takes 700 MB."""
    folder = Path(tempfile.mkdtemp(prefix="beamlatch-run-command."))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def expect_a_whole_session(run):
    """The scripted session's pictures in the run's folder, and the game's log
    up to Beamlatch's goodbye."""
    for picture in play.PICTURES:
        assert (run.out / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", f"{picture} is a picture"
    assert f'f3 line "{play.STOPPED_LINE}"' in (run.out / play.GAME_LOG).read_text(), "the game's log, to the goodbye"


@pytest.mark.timeout(150)
@pytest.mark.parametrize("locale", ["C.UTF-8", "C"])
def test_run_in_folders_named_in_other_scripts(build, home, scenario, locale):
    """A clone, its Wine prefix and the output folder with Cyrillic, Japanese
    and a character past U+FFFF in their paths: the scripted session runs
    through, in a locale that reads such names (C.UTF-8) and in one of ASCII
    alone (LC_ALL=C), where Python still reads them as UTF-8."""
    clone = home / "Бимлатч ビームラッチ"
    for program in ("beamlatch.exe", "standin/standin.exe", "e2e/probe/probe.exe"):
        (clone / "build" / program).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(build / program, clone / "build" / program)
    run = Run(scenario, "run", clone / "build", clone, scenario.folder / "снимки-スクリーン-🚗", locale=locale)
    run.expect_end(0, within=120)
    expect_a_whole_session(run)


@pytest.mark.timeout(150)
def test_two_runs_at_once(build, home, scenario):
    """Two runs at once into folders of their own both go through, the second
    in a Wine prefix of its own; a third into the first one's folder
    meanwhile says at once that another run is writing there, and removes
    nothing of it."""
    first = Run(scenario, "first", build, home, scenario.folder / "first")
    first.wait_for("has claimed its folder", (first.out / play.WORK_FOLDER / play.ABOUT).exists, 30)
    second = Run(scenario, "second", build, home, scenario.folder / "second")
    # The first run's files are still being written: what a claim of the folder would remove is checked.
    before = set(tree(first.out))
    third = Run(scenario, "third", build, home, first.out)
    third.expect_end(play.BUSY, within=10)
    assert f"another run is writing into {first.out}" in third.text()
    assert before <= set(tree(first.out)), "the first run's files are all there"
    first.expect_end(0, within=120)
    second.expect_end(0, within=120)
    expect_a_whole_session(first)
    expect_a_whole_session(second)
    assert f"this one runs in {home / 'wine-prefix-2'}" in second.text()


@pytest.mark.timeout(90)
def test_second_run_at_a_display(build, home, scenario, wine):
    """A second run at a display while one goes on there would share its
    Beamlatch's folder: it says so at once and ends, and the first goes on."""
    first = Run(scenario, "first", build, home, scenario.folder / "first", display=wine.display)
    first.wait_for("has claimed its folder", (first.out / play.WORK_FOLDER / play.ABOUT).exists, 30)
    second = Run(scenario, "second", build, home, scenario.folder / "second", display=wine.display)
    second.expect_end(play.BUSY, within=10)
    assert "another run at a display is going on" in second.text() and str(first.play_dir) in second.text()
    first.wait_for("shows the game", lambda: first.game_log.window(), 60)
    first.ctrl_c()
    first.expect_end(play.CTRL_C, within=30)


@pytest.mark.timeout(120)
@pytest.mark.parametrize("at_display", [False, True], ids=["scripted", "at_a_display"])
def test_ctrl_c_closes_beamlatch_as_a_player_would(build, home, scenario, wine, at_display):
    """Ctrl+C while Beamlatch is connected to the game, in the scripted
    session with the lights on, or for a person at a display: Beamlatch is
    closed, not ended, so that it lets the light key go, says goodbye in the
    game and saves its options file; the rest is stopped, nothing is left
    running, and the command ends with 130 and no failure."""
    run = Run(scenario, "run", build, home, scenario.folder / "out", display=wine.display if at_display else None)
    if at_display:
        run.wait_for("the game shows the welcome's three lines", lambda: len(run.game_log.f3_lines()) == 3, 90)
    else:
        run.wait_for("the game's lights go on by the hotkey", lambda: run.game_log.has("lights on"), 90)
    run.ctrl_c()
    run.expect_end(play.CTRL_C, within=30)
    assert "Beamlatch has closed." in run.text()
    log = run.game_log
    assert f'f3 line "{play.STOPPED_LINE}"' in log.path.read_text(), "Beamlatch's goodbye in the game"
    assert unpaired_keys(log.key_messages()) is None, "no key left held in the game"
    options = (run.play_dir if at_display else run.out / play.WORK_FOLDER / "beamlatch") / "Beamlatch.opt"
    assert options.stat().st_size == 56, "the options file saved"
    if not at_display:
        assert not (run.out / "06-closed.png").exists(), "the script did not get as far as closing Beamlatch itself"


@pytest.mark.timeout(120)
def test_ctrl_c_waits_for_beamlatchs_box_and_a_second_stops_it(build, home, scenario, wine):
    """Ctrl+C at a display while Beamlatch cannot save, its options file
    read-only: on its close Beamlatch shows its Error box, and the run says it
    waits for that and does; a second Ctrl+C stops Beamlatch at once, the file
    as it was, and the command still ends with 130 and nothing left running."""
    options = home / "run-beamlatch" / "Beamlatch.opt"
    write_hex(options, SAVED_HOTKEY, SAVED_PLACEMENT, "00", "00 00 00")
    options.chmod(0o444)
    before = options.read_bytes()
    run = Run(scenario, "run", build, home, scenario.folder / "out", display=wine.display)
    run.wait_for("the game shows the welcome's three lines", lambda: len(run.game_log.f3_lines()) == 3, 90)
    run.ctrl_c()
    run.wait_for("says it waits for Beamlatch's Error box", lambda: 'its window "Error" is closed' in run.text(), 20)
    run.ctrl_c()
    run.expect_end(play.CTRL_C, within=30)
    assert "Ctrl+C again: Beamlatch is stopped at once" in run.text()
    assert options.read_bytes() == before


@pytest.mark.timeout(120)
def test_at_a_terminal(build, home, scenario, wine):
    """At a display, from a terminal: Enter typed there starts the game, passed
    on to the session (which is kept out of the terminal's foreground group),
    and the terminal's own Ctrl+C closes Beamlatch, which saves its options
    file; the command ends with 130."""
    run = Run(scenario, "run", build, home, scenario.folder / "out", display=wine.display, terminal=True)
    run.wait_for("asks for Enter to start the game", lambda: "press Enter here" in run.text(), 60)
    assert not run.game_log.path.exists(), "no game before Enter"
    run.type(b"\n")
    run.wait_for("the game shows the welcome's three lines", lambda: len(run.game_log.f3_lines()) == 3, 60)
    run.ctrl_c()
    run.expect_end(play.CTRL_C, within=30)
    assert "Beamlatch has closed." in run.text()
    assert (run.play_dir / "Beamlatch.opt").stat().st_size == 56, "the options file saved"
