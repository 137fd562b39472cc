"""Game controllers, where Wine has none: a double of the system's winmm.dll
(e2e/probe/winmm_double.cpp), installed in a session's own prefix as the
system folder's winmm.dll and loaded for beamlatch.exe alone. It answers
WINMM's joystick functions for the controllers a scenario plugs in and
presses here, through the probe, while Beamlatch runs, and logs every call
of the program that loaded it.

    install_winmm_double(session, build)   once, in a session no other scenario shares
    double = WinmmDouble(scenario)         every controller unplugged, the logs gone
    wheel = double.controller(1)           the second controller: joystick id 1
    wheel.plug(buttons=12); wheel.press(5, 40); wheel.unplug()
    double.calls(beamlatch.pid, "joyGetPosEx")
"""
import re
import shutil
import subprocess
from pathlib import Path, PureWindowsPath

from .beamlatch import BEAMLATCH_IMAGE
from .checks import expect
from .probe import probe_lines
from .session import HarnessError, wait_until

# Wine's per-program DLL overrides: only the programs named here load the
# system folder's winmm.dll as it lies there, the double; every other program
# of the session keeps Wine's own.
APP_OVERRIDES = r"HKCU\Software\Wine\AppDefaults\{}\DllOverrides"


def install_winmm_double(session, build, images=(BEAMLATCH_IMAGE,)):
    """Puts the double in the session's prefix as the system folder's
    winmm.dll, and has Wine load it for the programs of IMAGES alone
    (beamlatch.exe; the benchmark adds its baseline)."""
    system_folder = session.prefix / "drive_c" / "windows" / "system32"
    shutil.copy(Path(build) / "e2e" / "probe" / "winmm-double.dll", system_folder / "winmm.dll")
    for image in images:
        session.run_wine("reg", "add", APP_OVERRIDES.format(image), "/v", "winmm", "/t", "REG_SZ", "/d", "native",
                         "/f")


class Call:
    """One line of the double's log: its time `t` (ms, the probe's clock), the
    `function`, its `args` as logged (strings), its `answer` and what came after
    it ("buttons=0x00000800")."""

    LINE = re.compile(r"t=(?P<t>[\d.]+) (?P<function>\w+)\((?P<args>.*?)\) = (?P<answer>\d+)(?P<rest>.*)")

    def __init__(self, match):
        self.t = float(match["t"])
        self.function = match["function"]
        self.args = [arg.strip() for arg in match["args"].split(",")] if match["args"] else []
        self.answer = int(match["answer"])
        self.rest = match["rest"].strip()

    def __repr__(self):
        return f"t={self.t} {self.function}({', '.join(self.args)}) = {self.answer} {self.rest}".rstrip()


class WinmmDouble:
    """The double of a scenario in a session where it is installed: its
    controllers, the programs that loaded it and the calls they made."""

    def __init__(self, scenario):
        self.scenario = scenario
        self._probe = scenario.probe
        windows_folder = PureWindowsPath(scenario.truths.WINMM_DOUBLE_FOLDER)
        self.folder = scenario.session.prefix / "drive_c" / Path(*windows_folder.parts[1:])
        self._probe.ask("controller", "reset")
        for log in self.folder.glob("*.log"):
            log.unlink()

    def controller(self, number):
        """The controller at joystick id NUMBER (0 to 15)."""
        return Controller(self, number)

    def log_calls(self, on):
        """Whether the double logs each call (as after every reset) or, off,
        only its loading: a file write per call is the double's cost, which
        the benchmark leaves out of what it measures."""
        answer = self._probe.call("controller", "log-calls", "on" if on else "off")
        expect(answer.ok, f"the double takes 'log-calls {'on' if on else 'off'}'", answer)

    def answer_unplugged_as_wine(self):
        """An id with no controller answers JOYERR_PARMS, as Wine 8 does, not Windows' JOYERR_UNPLUGGED."""
        self._probe.ask("controller", "unplugged-answer", self.scenario.truths.JOYERR_PARMS)

    # ------------------------------------------------------------ what the programs did

    def loaded_by(self):
        """{Windows pid: the program's path} of every process that has loaded the double."""
        programs = {}
        for log in self.folder.glob("*.log"):
            first = log.read_text(errors="replace").partition("\n")[0]
            pid = int(log.stem.rpartition("-")[2])
            programs[pid] = first.partition(" loaded by ")[2]
        return programs

    def calls(self, pid, function=None):
        """The calls the process PID made to the double, oldest first (none when
        it has not loaded it); only those of FUNCTION when given."""
        logs = list(self.folder.glob(f"*-{pid}.log"))
        lines = logs[0].read_text(errors="replace").splitlines() if logs else []
        calls = [Call(match) for match in map(Call.LINE.fullmatch, lines) if match]
        return [call for call in calls if function is None or call.function == function]

    def keep_logs(self):
        """The logs into the scenario's folder, beside its other evidence."""
        kept = self.scenario.folder / "winmm-double"
        kept.mkdir(exist_ok=True)
        for log in self.folder.glob("*.log"):
            shutil.copy(log, kept)

    # ------------------------------------------------------------ a program of ours with the double

    def start_probe(self, *command, within=20):
        """probe.exe COMMAND (one that loads winmm) in a process of its own,
        given the double as Beamlatch is (winmm overridden as native; the
        scenario's own probe keeps Wine's winmm). Returns (the process, its
        Windows pid) once it has loaded the double; finish_probe() collects
        its answer."""
        session = self.scenario.session
        overrides = session.env.get("WINEDLLOVERRIDES", "")
        before = set(self.loaded_by())
        process = session.start_program(self.scenario.build / "e2e" / "probe" / "probe.exe", command,
                                        env={"WINEDLLOVERRIDES": f"{overrides};winmm=n"}, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        started = self.scenario.track("probe with the double", process)

        def loaded():
            new = set(self.loaded_by()) - before
            return new or process.poll() is not None

        pids = wait_until(loaded, within, every=0.05)
        expect(pids and pids is not True, f"the probe with the double loads it within {within} s",
               lambda: f"exit code {process.poll()}" if pids is True else "it has not")
        started[2] = pids.pop()
        return process, started[2]

    def finish_probe(self, process, within=30):
        """The answer's `out` of a probe started by start_probe(), once it has ended."""
        try:
            output, _ = process.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the probe with the double did not end within {within} s") from None
        answer = probe_lines(output.decode(errors="replace"))[-1]
        expect(answer["code"] == 0, "the probe with the double answers", answer)
        return answer["out"]

    def ask_probe(self, *command):
        """The answer's `out` of probe.exe COMMAND run with the double, and the process's pid."""
        process, pid = self.start_probe(*command)
        return self.finish_probe(process), pid


class Controller:
    """A game controller of the double at one joystick id, as a player has
    it: plugged in or not, its buttons held or pressed for a time. What is set
    here is what the double's next call answers."""

    def __init__(self, double, joystick_id):
        self.double = double
        self.id = joystick_id
        self._probe = double.scenario.probe

    def _set(self, *words):
        answer = self._probe.call("controller", *words)
        expect(answer.ok, f"the double's controller {self.id} takes '{' '.join(map(str, words))}'", answer)
        return answer.out

    def plug(self, buttons=12, name=None):
        """Plugged in (again) with BUTTONS buttons, none down; when, on the probe's clock."""
        return self._set("plug", self.id, buttons, *([name] if name else []))["t"]

    def unplug(self):
        """Unplugged; when, on the probe's clock."""
        return self._set("unplug", self.id)["t"]

    def hold(self, button):
        """Button BUTTON (from 1) down until released."""
        self._set("hold", self.id, button)

    def release(self, button):
        self._set("release", self.id, button)

    def press(self, button, ms, after_ms=0):
        """Button BUTTON down for MS, from AFTER_MS on; (from, until) on the probe's clock."""
        out = self._set("press", self.id, button, ms, after_ms)
        return out["from"], out["until"]

    def calls(self, pid):
        """The calls of process PID about this controller."""
        return [call for call in self.double.calls(pid)
                if call.function.startswith("joy") and call.args[:1] == [str(self.id)]]

    def wait_for_call(self, pid, within=10):
        """Waits until process PID has asked the double about this controller; the first such call."""
        asked = wait_until(lambda: self.calls(pid), within, every=0.05)
        expect(asked, f"process {pid} asks the double about controller {self.id} within {within} s", "no such call")
        return asked[0]
