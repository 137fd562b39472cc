"""A scenario's world: its folder, the programs it starts (stopped at its
end), the probe and the truths, the user, and what a scenario notes."""
from contextlib import ExitStack, contextmanager
from pathlib import Path

from .beamlatch import BEAMLATCH_IMAGE
from .checks import expect
from .probe import Probe
from .session import stop_pid
from .user import User


def results_folder(build):
    return Path(build).resolve() / "e2e-results"


def scenario_folder(build, test_name):
    """A scenario's own folder, named after its test; a rerun's is NAME.again,
    so that the first run's stays as it was."""
    name = test_name.removeprefix("test_").replace("[", "-").rstrip("]")
    folder, runs = results_folder(build) / name, 1
    while folder.exists():
        runs += 1
        folder = folder.with_name(f"{name}.again" if runs == 2 else f"{name}.{runs}")
    return folder


class Scenario:
    """One scenario's folder and the programs it starts, stopped at its end."""

    def __init__(self, session, probe, truths, build, folder):
        self.session = session
        self.probe = probe
        self.truths = truths
        self.build = Path(build)
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.user = User(session, probe)
        self.notes = []
        self._started = []  # (name, Popen, Windows pid or None), oldest first

    def note(self, text):
        """A measurement worth reporting beside the result."""
        self.notes.append(text)
        with open(self.folder / "notes.txt", "a") as notes:
            notes.write(text + "\n")

    def start_program(self, name, exe, args=(), cwd=None, env=None, image=None):
        """Runs a Windows program with its output in NAME.out; returns (Popen, Windows pid)."""
        image = image or Path(exe).name
        known = self.probe.pids(image)
        output = open(self.folder / f"{name}.out", "wb")
        process = self.session.start_program(exe, args, cwd=cwd, env=env, stdout=output)
        output.close()
        entry = [name, process, None]
        self._started.append(entry)
        answer = self.probe.call("wait-process", image, 10000, *known, wait_ms=10000)
        expect(answer.ok, f"{name} starts and shows up as a process within 10 s",
               lambda: self._why_no_process(entry, image, known))
        entry[2] = answer.get("pid")
        return process, entry[2]

    def _why_no_process(self, entry, image, known):
        """For the failure's record: a start that was only slow, or one that never came.
        A late one is kept in `entry`, so that the scenario's end stops it."""
        process = entry[1]
        if process.poll() is not None:
            return f"no new {image} process: wine ended with {process.returncode}"
        late = self.probe.call("wait-process", image, 20000, *known, wait_ms=20000)
        if late.ok:
            entry[2] = late.get("pid")
            return f"no new {image} process within 10 s; it showed up in the 20 s after"
        return f"no new {image} process, nor in the 20 s after; wine still runs"

    def track(self, name, process, windows_pid=None):
        """A process of the scenario's that it started itself, stopped with the others."""
        self._started.append([name, process, windows_pid])
        return self._started[-1]

    def stop_all(self):
        """Ends what the scenario started, newest first: through Windows first,
        since a Wine process ended by a signal can leave its windows behind for
        a while and stall the next program that looks at them; by signal after.
        Then waits until no copy of Beamlatch is left, so the next one starts alone."""
        for name, process, windows_pid in reversed(self._started):
            if process.poll() is None and windows_pid is not None:
                self.probe.call("terminate", windows_pid, wait_ms=5000)
            # Not yet reaped, so the pid is still this process's own.
            if process.poll() is None:
                stop_pid(process.pid)
                process.poll()
        self._started = []
        self.probe.call("wait-no-process", BEAMLATCH_IMAGE, 5000, wait_ms=5000)

    def end(self):
        """The scenario's end: the answer the probe still owes, after a failure
        while it waited, dropped; then what the scenario started stopped."""
        try:
            self.probe.settle()
        finally:
            self.stop_all()

    def screenshot(self, name):
        file = self.folder / name
        return file if self.session.screenshot(file) else None

    def resources(self, windows_pid):
        """handles, gdi, working_set and peak_working_set of a process now."""
        return self.probe.ask("resources", windows_pid)

    def screen_pixel(self, shot, x, y):
        """A screenshot kept as SHOT, and the colour of one of its pixels (None when none could be taken)."""
        taken = self.screenshot(shot)
        return self.pixel_at(taken, x, y) if taken else None

    def pixel_at(self, file, x, y):
        """The colour of one pixel of a screenshot, as #RRGGBB."""
        return self.session.run_tool("convert", str(file), "-depth", "8", "-format", f"#%[hex:p{{{x},{y}}}]",
                                     "info:").strip().upper() or None


@contextmanager
def scenario_session(session, build, folder, own_session=True):
    """A Scenario in FOLDER with a probe of its own in SESSION, for as long as
    the block runs; SESSION is started first when it is the block's own.
    However the block ends, it ends the session in order, each step taken
    even when one before it failed: the scenario's end (the probe settled,
    its programs stopped), the probe closed, and the session stopped when it
    is the block's own."""
    with ExitStack() as ending:
        if own_session:
            ending.callback(session.stop)
            session.start()
        probe = Probe(session, Path(build) / "e2e" / "probe" / "probe.exe", session.root / "probe.log")
        ending.callback(probe.close)
        world = Scenario(session, probe, probe.truths(), build, folder)
        ending.callback(world.end)
        yield world
