"""The run command's output folder (play.py): it writes its own names there
and leaves the player's files and folders as they were."""
from pathlib import Path

import pytest

import play
from harness import Scenario, StandinLog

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
        play.scripted_session(run, out)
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
