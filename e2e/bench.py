"""Measures beamlatch.exe against the bare-call baseline (bench/baseline.cpp),
each beside its own stand-in game under Wine on Xvfb, and writes a markdown
report to OUT/report.md (and prints it).

    python3 e2e/bench.py           the full run, into build/bench (about 7 minutes)
    python3 e2e/bench.py --smoke   a few presses and seconds per state, into
                                   build/bench-smoke; checks only that every
                                   figure was measured

`bash scripts/bench.sh` builds what it needs first and runs this.

Settings (environment): BENCH_STATE_SECONDS (30) per CPU state,
BENCH_PRESSES (60) for the latency, BENCH_SOAK_POLLS (3000) before the last
count of handles, BENCH_FIRST_SECONDS (60) before the first one.

The programs run at the same time, each in a Wine session of its own (Xvfb,
wineserver, prefix, stand-in): the same noise of a shared machine falls on all
of them, each wineserver serves one program only, and their single-instance
and game-window lookups cannot meet. Their phases are kept in step, so every
CPU window of one lies over the same window of the others. Beside
beamlatch.exe and the baseline runs the baseline with one small visible
window ("baseline + window"): what owning a window costs. Four more runs
are each in a session with the WINMM double (harness/controller.py), its
wheel plugged in and its call lines off (a file write per call is the
double's cost, not the job's): beamlatch.exe with the wheel's button as its
hotkey ("button, double") against the baseline with the same button
(`baseline.exe button ID BUTTON`, "baseline, button") and against that
baseline with its window ("baseline + window, button"), all pressed through
the double where the others press Backspace; and beamlatch.exe with
Backspace beside the double ("key, double"), which asks it nothing. The
double plays no sound, where Wine's winmm starts its audio threads: these
four are measured against one another. Seven Wine sessions at once, on a
machine of 8 cores: each idles but for its program's ticks (the busiest,
the dot's, about 1 s of the program's CPU and 1 s of its wineserver's in 30 s).
"""
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from datetime import datetime, timezone
from pathlib import Path

from harness import (Beamlatch, Mismatch, Standin, WineSession, WinmmDouble, expect, install_winmm_double,
                     scenario_session, wait_until)
from harness.beamlatch import BEAMLATCH_IMAGE
from harness.options_file import SAVED_PLACEMENT, write_hex
from harness.session import cpu_ms

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mingw-x86_64"

PROGRAMS = ["beamlatch", "baseline", "baseline_window", "beamlatch_key_double", "beamlatch_button",
            "baseline_button", "baseline_window_button"]
BEAMLATCH = ("beamlatch", "beamlatch_key_double", "beamlatch_button")  # the runs of beamlatch.exe
# In a session with the WINMM double; the button's runs press the wheel's button.
WITH_DOUBLE = ("beamlatch_key_double", "beamlatch_button", "baseline_button", "baseline_window_button")
BUTTON_RUNS = ("beamlatch_button", "baseline_button", "baseline_window_button")
WINDOW_RUNS = ("baseline_window", "baseline_window_button")  # the baseline with its one small window
TITLE = {"beamlatch": "beamlatch.exe", "baseline": "baseline", "baseline_window": "baseline + window",
         "beamlatch_key_double": "key, double", "beamlatch_button": "button, double",
         "baseline_button": "baseline, button", "baseline_window_button": "baseline + window, button"}
BASELINE_IMAGE = "baseline.exe"
STATES = ["no_game", "connected_off", "visual_on", "audible_on"]
HOTKEY = 0x08          # Backspace: Beamlatch's default hotkey, the baseline's only one
WHEEL, BUTTON = 1, 12  # the button hotkey's run: joystick 2, button 12
BUTTON_PRESS_MS = 60   # a press of the button, a little longer than a look's 40 ms floor
PRESS_GAP_MS = (300, 700)  # pauses between presses: random phases of the poll
CLOCK_TICK_MS = 1000 // os.sysconf("SC_CLK_TCK")
GRAIN_MS = 2 * CLOCK_TICK_MS


class Settings:
    def __init__(self, smoke):
        env = os.environ.get
        self.mode = "smoke" if smoke else "full"
        self.state_seconds = int(env("BENCH_STATE_SECONDS", 2 if smoke else 30))
        self.presses = int(env("BENCH_PRESSES", 6 if smoke else 60))
        self.soak_polls = int(env("BENCH_SOAK_POLLS", 100 if smoke else 3000))
        self.first_seconds = int(env("BENCH_FIRST_SECONDS", 0 if smoke else 60))
        self.settle_seconds = 2 if smoke else 45
        self.start_seconds = 1 if smoke else 3
        self.counts = 1 if smoke else 5
        self.out = ROOT / "build" / ("bench-smoke" if smoke else "bench")
        self.command = "bash scripts/bench.sh" + (" --smoke" if smoke else "")


class Run:
    """One program's run in its own Wine session, in step with the others."""

    def __init__(self, who, settings, sessions, barrier):
        self.who = who
        self.settings = settings
        self.barrier = barrier
        self.results = {}
        self.latencies = []
        self.presses_done = 0
        self.switched_at = -math.inf  # when the last press_for saw the lights follow
        self.session = WineSession(sessions / who)
        self.scenario = None
        self.program = None  # Beamlatch, or (Popen, Windows pid) of the baseline
        self.program_start = None
        self.double = None  # the WINMM double of the runs beside it
        self.wheel = None  # its wheel, for the button's runs

    # ------------------------------------------------------------ the phases

    def measure(self):
        with scenario_session(self.session, BUILD, self.settings.out / self.who) as scenario:
            expect(self.session.server_pid, "a wineserver of this session's own", "none")
            self.scenario = scenario
            self.standin = Standin(scenario)
            if self.who in WITH_DOUBLE:
                install_winmm_double(self.session, BUILD,
                                     images=(BEAMLATCH_IMAGE if self.who in BEAMLATCH else BASELINE_IMAGE,))
                self.double = WinmmDouble(scenario)
                self.double.log_calls(False)
                wheel = self.double.controller(WHEEL)
                wheel.plug(buttons=12)
                self.wheel = wheel if self.who in BUTTON_RUNS else None
            self.phases()

    def phases(self):
        s = self.settings
        self.settle()
        # The session with nothing of ours running; the stand-in, idle, adds nothing to it.
        self.cpu_window("background")

        self.start_measured()
        self.program_start = time.monotonic()
        if self.who in BEAMLATCH:
            self.program.expect_indicator("Waiting", within=30)
        time.sleep(s.start_seconds)  # past the start-up of a Wine process
        self.record("cpu.startup.program", cpu_ms(self.unix_pid))
        self.record("cpu.startup.seconds", self.seconds_since(self.program_start))
        self.cpu_window("no_game", measured=True)

        self.standin.start()
        self.wait_connected()
        self.cpu_window("connected_off", measured=True)
        self.press_for("on")
        time.sleep(0.5)
        self.cpu_window("visual_on", measured=True)
        self.press_for("off")

        # Counted once every path has run once: the first dot and key messages
        # set up what Wine keeps for the rest of the run.
        time.sleep(max(0.0, self.program_start + s.first_seconds - time.monotonic()))
        self.snapshot("first_minute")
        self.record("res.first_minute.seconds", self.seconds_since(self.program_start))

        self.measure_latency()
        self.soak()
        self.lights_off()
        self.snapshot("soak")
        self.stop_measured()

        self.start_measured(audible=True)
        time.sleep(s.start_seconds)  # past the start-up of a Wine process
        self.wait_connected()
        self.press_for("on")
        time.sleep(0.5)
        self.cpu_window("audible_on", measured=True)
        self.snapshot("audible")
        self.press_for("off")
        self.stop_measured()
        self.standin.quit()

    # ------------------------------------------------------------ the program

    def start_measured(self, audible=False):
        baseline = BUILD / "bench" / "baseline.exe"
        if self.who in BEAMLATCH:
            beamlatch = Beamlatch(self.scenario)
            if self.wheel and not audible:
                button = self.scenario.probe.ask("button-hotkey", WHEEL, BUTTON)
                write_hex(beamlatch.options_file, button["bytes"], SAVED_PLACEMENT, "00", "00 00 00")
            if audible:
                options = beamlatch.options_file
                expect(options.exists() and options.stat().st_size == 56,
                       "the first run saved a 56-byte options file", "none")
                data = bytearray(options.read_bytes())
                data[self.scenario.truths.REMINDER_MODE_OFFSET] = self.scenario.truths.REMINDER_MODE_AUDIBLE
                options.write_bytes(bytes(data))
            self.program = beamlatch.start()
        else:
            # The baseline's own switches: a small visible window, the wheel's button as
            # the hotkey, and the tone in place of the dot.
            args = (["window"] if self.who in WINDOW_RUNS else []) + \
                (["button", str(WHEEL), str(BUTTON)] if self.wheel else []) + (["audible"] if audible else [])
            folder = self.scenario.folder / self.who
            folder.mkdir(parents=True, exist_ok=True)
            self.program = self.scenario.start_program(self.who, baseline, args, cwd=folder)
        if self.double:
            loaded = wait_until(lambda: self.windows_pid in self.double.loaded_by(), 10, every=0.1)
            expect(loaded, f"the {self.who} program loads the WINMM double", self.double.loaded_by())

    @property
    def unix_pid(self):
        return self.program.process.pid if self.who in BEAMLATCH else self.program[0].pid

    @property
    def windows_pid(self):
        return self.program.pid if self.who in BEAMLATCH else self.program[1]

    def wait_connected(self):
        """For Beamlatch past the welcome; the baseline has nothing to show and is connected from its next poll."""
        if self.who in BEAMLATCH:
            self.program.expect_indicator("LightsOff", within=30)
        else:
            time.sleep(1)

    def stop_measured(self):
        if self.double:
            # The double's log of the program: its loading alone, every call unlogged.
            self.record("double.call_lines", len(self.double.calls(self.windows_pid)))
        if self.who in BEAMLATCH:
            self.program.close()
            self.program.expect_exit(0, within=10)
        else:
            process, windows_pid = self.program
            expect(self.scenario.probe.call("terminate", windows_pid, wait_ms=5000).ok,
                   f"the {self.who} program can be ended", "it could not")
            process.wait(timeout=10)

    # ------------------------------------------------------------ measuring

    def record(self, key, value):
        self.results[key] = value

    @staticmethod
    def seconds_since(start):
        return round(time.monotonic() - start, 1)

    def in_step(self, phase):
        """Waits until the other programs' runs have come this far too."""
        try:
            self.barrier.wait(timeout=300)
        except threading.BrokenBarrierError:
            raise Mismatch(f"every run reaches '{phase}' within 5 minutes", "another run failed or fell behind") \
                from None

    def cpu_window(self, state, measured=False):
        """CPU time of the program, the wineserver and Xvfb over the state's
        seconds, nothing else of ours running meanwhile."""
        self.in_step(f"cpu_{state}")
        start = time.monotonic()
        pids = {"wineserver": self.session.server_pid, "xvfb": self.session.xvfb_pid}
        if measured:
            pids["program"] = self.unix_pid
        before = {name: cpu_ms(pid) for name, pid in pids.items()}
        time.sleep(self.settings.state_seconds)
        after = {name: cpu_ms(pid) for name, pid in pids.items()}
        self.record(f"cpu.{state}.seconds", self.seconds_since(start))
        for name in pids:
            self.record(f"cpu.{state}.{name}", after[name] - before[name])

    def settle(self):
        """A new session is busy for a while: the desktop process starts with
        the first window anyone asks for (so the probe asks for them now, not
        the program later), and Wine's services keep the wineserver going
        after the prefix is made. Waits until it has been quiet for 10 s in a
        row (one clock tick a second on average, none busier than two), at
        most the settle time."""
        start = time.monotonic()
        self.scenario.probe.ask("windows")
        quiet = total = 0
        while quiet < 10 and time.monotonic() < start + self.settings.settle_seconds:
            before = cpu_ms(self.session.server_pid)
            time.sleep(1)
            used = cpu_ms(self.session.server_pid) - before
            if used <= 2 * CLOCK_TICK_MS and total + used <= (quiet + 1) * CLOCK_TICK_MS:
                quiet, total = quiet + 1, total + used
            else:
                quiet = total = 0
        self.record("settle.seconds", self.seconds_since(start))

    def press_hotkey(self):
        """One press of the hotkey: Backspace by SendInput, or the wheel's button through the double;
        when it went down (the probe's clock, for the button alone)."""
        if self.wheel:
            return self.wheel.press(BUTTON, BUTTON_PRESS_MS)[0]
        self.scenario.user.press_by_send_input(HOTKEY)
        return None

    def press_for(self, state):
        """One hotkey press; the game's headlights follow. A press right after
        the last switch is none: the poll that switched may have seen the key
        still down, and then its release and a new press before the next poll
        look like a held key; a button's press still under way when the next
        begins holds it down throughout. So it waits two polls and a button's
        press from the last switch."""
        poll_ms = self.scenario.truths.POLL_INTERVAL_MS
        time.sleep(max(0.0, self.switched_at + (2 * poll_ms + BUTTON_PRESS_MS) / 1000 - time.monotonic()))
        start = self.standin.log.line_count()
        self.press_hotkey()
        self.standin.wait_for_log(f" lights {state}", after=start, within=5)
        self.switched_at = time.monotonic()
        self.presses_done += 1

    def lights_off(self):
        events = [e.text for e in self.standin.log.events() if e.text in ("lights on", "lights off")]
        if events and events[-1] == "lights on":
            self.press_for("off")

    def snapshot(self, name):
        """Handles, GDI objects and working set of the program once it has
        been left alone for 2 s: the least of a few counts a second apart,
        since Wine's sound playing starts and ends threads of its own around
        the clicks (each with a handle or two)."""
        time.sleep(2)
        readings = []
        for _ in range(self.settings.counts):
            readings.append(self.resources())
            time.sleep(1)
        self.record(f"res.{name}.handles", min(r["handles"] for r in readings))
        self.record(f"res.{name}.gdi", min(r["gdi"] for r in readings))
        self.record(f"res.{name}.peak_working_set", readings[-1]["peak_working_set"])

    def resources(self):
        return self.scenario.resources(self.windows_pid)

    def measure_latency(self):
        """The hotkey presses at random phases of the poll, and the key messages the game logged after them."""
        s = self.settings
        self.in_step("latency")
        start = self.standin.log.line_count()
        if self.wheel:
            sent = []
            for _ in range(s.presses):
                time.sleep(random.uniform(*PRESS_GAP_MS) / 1000)
                sent.append({"t": self.press_hotkey(), "took": 0})
        else:
            sent = self.scenario.probe.ask("press", HOTKEY, s.presses, *PRESS_GAP_MS,
                                           wait_ms=s.presses * PRESS_GAP_MS[1])
        (self.scenario.folder / "presses.txt").write_text("".join(f"t={p['t']} took={p['took']}\n" for p in sent))
        self.presses_done += s.presses
        presses = [p["t"] for p in sent]
        time.sleep(0.5)
        messages = [m.event.time for m in self.standin.log.key_messages(after=start) if m.vk == self.standin.light_key]
        # Each press with the first key message after it and before the next press.
        for i, pressed in enumerate(presses):
            following = [t for t in messages if t > pressed]
            next_press = presses[i + 1] if i + 1 < len(presses) else math.inf
            self.latencies.append(round(following[0] - pressed, 1) if following and following[0] < next_press
                                  else None)
        (self.scenario.folder / "latencies.txt").write_text(
            "".join(f"{'missed' if v is None else v}\n" for v in self.latencies))
        self.lights_off()

    def soak(self):
        """Presses and the game dropping the key until the soak's polls have
        passed since the program started (and 3 s more, for ticks merged
        while busy); at least one round however short the run."""
        s = self.settings
        until = self.program_start + s.soak_polls * self.scenario.truths.POLL_INTERVAL_MS / 1000 + 3
        drops = 0
        rounds = []
        while drops == 0 or time.monotonic() < until:
            self.press_for("on")
            time.sleep(0.3)
            start = self.standin.log.line_count()
            self.standin.command("drop")
            self.standin.wait_for_log(" lights off", after=start, within=5)
            drops += 1
            time.sleep(0.3)
            self.press_for("on")
            self.press_for("off")
            rounds.append(self.resources())
        self.record("soak.handles", spread(r["handles"] for r in rounds))
        self.record("soak.gdi", spread(r["gdi"] for r in rounds))
        self.record("soak.drops", drops)
        self.record("soak.presses", self.presses_done)
        self.record("soak.seconds", self.seconds_since(self.program_start))


def spread(values):
    values = list(values)
    return f"{min(values)}–{max(values)}"


# ---------------------------------------------------------------- the report


def latency_stats(latencies):
    """(answered, median, 95th percentile, maximum) of the answered presses."""
    answered = sorted(v for v in latencies if v is not None)
    if not answered:
        return 0, "–", "–", "–"
    p95 = statistics.quantiles(answered, n=20, method="inclusive")[-1] if len(answered) > 1 else answered[0]
    return len(answered), f"{statistics.median(answered):.1f}", f"{p95:.1f}", f"{answered[-1]:.1f}"


def ratio(a, b):
    try:
        return f"{float(a) / float(b):.2f}" if float(b) != 0 else "–"
    except (TypeError, ValueError):
        return "–"


def verdict(holds):
    return "met" if holds else "**missed**"


def cpu_target(a, b):
    """A within 1.2 × B, or within the grain of the tick count."""
    return verdict(a <= 1.2 * b or a - b <= GRAIN_MS)


def objdump_imports(exe):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True, text=True).stdout
    return ", ".join(re.findall(r"^\s*DLL Name: (\S+)", out, re.MULTILINE))


def report(settings, runs, run_seconds):
    """The markdown report: the run, then a table for each figure."""
    results = {who: run.results for who, run in runs.items()}
    truths = runs["beamlatch"].scenario.truths
    parts = [run_header(settings, run_seconds), latency_table(settings, runs), cpu_tables(settings, results, truths),
             resource_table(settings, results), working_set_table(results), executables_table()]
    return "\n\n".join("\n".join(part) for part in parts) + "\n"


def run_header(s, run_seconds):
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", str(ROOT), "diff", "--quiet", "HEAD"], capture_output=True).returncode != 0
    cpu_model = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                      if line.startswith("model name")), "?")
    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return [
        "# Beamlatch benchmark: beamlatch.exe against the bare-call baseline",
        "",
        f"- Date: {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC; commit {commit}"
        + (" (with local changes)" if dirty else ""),
        f"- Machine: {os.cpu_count()} cores ({cpu_model}), shared with other work; {wine_version}",
        f"- Command: `{s.command}` ({s.mode} run: {s.state_seconds} s per CPU state, {s.presses} presses, "
        f"{s.soak_polls} polls; {run_seconds} s after the builds)",
        "- The programs ran at the same time, each beside its own stand-in game in a Wine session of its own "
        "(Xvfb, wineserver, prefix), phase by phase in step. \"baseline + window\" is the baseline with one small "
        "visible window of its own (`baseline.exe window`): what owning a window costs, apart from what a program "
        "does. \"button, double\", \"baseline, button\" and \"baseline + window, button\" are beamlatch.exe "
        f"and the baseline without and with its window (`baseline.exe button {WHEEL} {BUTTON}`) with the wheel's "
        f"button {BUTTON} of joystick {WHEEL + 1} as the hotkey, each in a session whose WINMM double has that "
        f"wheel plugged in, pressed for {BUTTON_PRESS_MS} ms through the double where the others press "
        "Backspace; \"key, double\" is beamlatch.exe with Backspace in such a session. The double plays no sound "
        "(Wine's winmm runs audio threads beside the clicks), and its call lines were off (a file write per call "
        "is the double's cost): these four are measured against one another. "
        f"{len(PROGRAMS)} Wine sessions at once.",
    ]


def latency_rows(s, runs, measured, against, others):
    """Presses answered, median, 95th percentile and maximum: MEASURED against
    AGAINST, with the target, then the OTHERS' figures."""
    (n_a, *a), (n_b, *b) = latency_stats(runs[measured].latencies), latency_stats(runs[against].latencies)
    rest = [latency_stats(runs[who].latencies) for who in others]
    targets = ["", f"≤ 60: {verdict(n_a and float(a[0]) <= 60)}", "",
               f"≤ 130: {verdict(n_a and float(a[2]) <= 130)}"]
    rows = [f"| presses answered | {n_a} of {s.presses} | {n_b} of {s.presses} | | all | "
            + " | ".join(f"{r[0]} of {s.presses}" for r in rest) + " |"]
    for i, name in enumerate(("median", "95th percentile", "maximum")):
        rows.append(f"| {name} | {a[i]} | {b[i]} | {ratio(a[i], b[i])} | {targets[i + 1]} | "
                    + " | ".join(str(r[i + 1]) for r in rest) + " |")
    return rows


def latency_table(s, runs):
    poll_ms = runs["beamlatch"].scenario.truths.POLL_INTERVAL_MS
    look_ms = runs["beamlatch"].scenario.truths.BUTTON_LOOK_INTERVAL_MS
    return [
        "## Hotkey → game key message",
        "",
        f"A `SendInput` of Backspace after a random pause of {PRESS_GAP_MS[0]} to {PRESS_GAP_MS[1]} ms (so at "
        f"random phases of the {poll_ms} ms poll), against the stand-in's log time of the light key's `WM_KEYDOWN` or "
        "`WM_KEYUP`; both on the system's monotonic counter. Milliseconds; the 95th percentile interpolated "
        "between the answered presses.",
        "",
        "| | beamlatch.exe | baseline | ratio | target | baseline + window |",
        "|---|---|---|---|---|---|",
        *latency_rows(s, runs, "beamlatch", "baseline", ["baseline_window"]),
        "",
        f"With the wheel's button: its press of {BUTTON_PRESS_MS} ms through the double after such a pause, from the "
        f"time the double holds it down; a look every {look_ms} ms sees it, the next poll takes it.",
        "",
        "| | button, double | baseline, button | ratio | target | baseline + window, button | "
        "beamlatch.exe with the key |",
        "|---|---|---|---|---|---|---|",
        *latency_rows(s, runs, "beamlatch_button", "baseline_button", ["baseline_window_button", "beamlatch"]),
    ]


def server_caused(v, state):
    """The wineserver's work a program caused in a state: the wineserver's CPU
    then, less the rate of the same session before the program started."""
    return int(v[f"cpu.{state}.wineserver"] - v["cpu.background.wineserver"] * v[f"cpu.{state}.seconds"]
               / v["cpu.background.seconds"])


def cpu_figure(r, who, state, figure):
    return server_caused(r[who], state) if figure == "wineserver" else r[who][f"cpu.{state}.{figure}"]


def cpu_table(r, figure):
    """A row a state: the figure of beamlatch.exe, the baseline and the baseline + window."""
    rows = ["| State | beamlatch.exe | baseline | ratio | target | baseline + window | "
            "beamlatch.exe / baseline + window |", "|---|---|---|---|---|---|---|"]
    for state in STATES:
        a, b, w = (cpu_figure(r, who, state, figure) for who in ("beamlatch", "baseline", "baseline_window"))
        rows.append(f"| {state.replace('_', ' ')} | {a} | {b} | {ratio(a, b)} | {cpu_target(a, b)} | {w} | "
                    f"{ratio(a, w)} |")
    return rows


def button_cpu_table(r, figure):
    """A row a state: beamlatch.exe with the button against the baseline with the button, all beside the
    WINMM double; then the baseline with its window and the button, and beamlatch.exe with the key."""
    rows = ["| State | button, double | baseline, button | ratio | target | baseline + window, button | "
            "button / baseline + window | key, double | button / key |", "|---|---|---|---|---|---|---|---|---|"]
    for state in STATES:
        j, b, w, k = (cpu_figure(r, who, state, figure) for who in ("beamlatch_button", "baseline_button",
                                                                    "baseline_window_button",
                                                                    "beamlatch_key_double"))
        rows.append(f"| {state.replace('_', ' ')} | {j} | {b} | {ratio(j, b)} | {cpu_target(j, b)} | {w} | "
                    f"{ratio(j, w)} | {k} | {ratio(j, k)} |")
    return rows


def cpu_tables(s, r, truths):
    beam = r["beamlatch"]
    return [
        "## CPU",
        "",
        f"CPU time (user + system, from `/proc`, counted in clock ticks of {CLOCK_TICK_MS} ms) over "
        f"{s.state_seconds} s in each state, in ms. Target: beamlatch.exe ≤ 1.2 × the baseline, or within the "
        f"grain of it ({GRAIN_MS} ms, two ticks).",
        "",
        "### The program",
        "",
        *cpu_table(r, "program"),
        "",
        f"Start-up, from the start to {beam['cpu.startup.seconds']} s after it (not a target): beamlatch.exe "
        f"{beam['cpu.startup.program']} ms, baseline {r['baseline']['cpu.startup.program']} ms, baseline + window "
        f"{r['baseline_window']['cpu.startup.program']} ms; button, double "
        f"{r['beamlatch_button']['cpu.startup.program']} ms, baseline, button "
        f"{r['baseline_button']['cpu.startup.program']} ms, baseline + window, button "
        f"{r['baseline_window_button']['cpu.startup.program']} ms, key, double "
        f"{r['beamlatch_key_double']['cpu.startup.program']} ms.",
        "",
        "### The wineserver work it causes",
        "",
        "The session's wineserver in the state, less its rate once the new session had gone quiet, before the "
        "program started (" + ", ".join(str(r[who]["cpu.background.wineserver"]) for who in PROGRAMS) +
        f" ms per {s.state_seconds} s in the sessions of " + ", ".join(TITLE[who] for who in PROGRAMS) + "). "
        "A small or negative figure is within the wineserver's own noise.",
        "",
        *cpu_table(r, "wineserver"),
        "",
        "### The X server (not a target)",
        "",
        "Xvfb of the session: painting the dot, and whatever else reaches the display.",
        "",
        *cpu_table(r, "xvfb"),
        "",
        "### A wheel's button as the hotkey",
        "",
        "beamlatch.exe with the wheel's button as its hotkey against the baseline with the same button, each in "
        "a session with the WINMM double and the wheel plugged in. Connected, both look at the wheel every "
        f"{truths.BUTTON_LOOK_INTERVAL_MS} ms on a multimedia timer, off their own thread (one `joyGetPosEx`, "
        "which the double answers from a mapped file, its call lines off); waiting, neither does. Target: beamlatch.exe ≤ 1.2 × the baseline, or within the "
        "grain. Beside them the baseline with its window and the button, which tells what owning a window costs "
        "beside the looks, and beamlatch.exe with Backspace beside the double, which asks "
        "it nothing: what the button's looks add to Beamlatch's own cost. The program:",
        "",
        *button_cpu_table(r, "program"),
        "",
        "The wineserver work it causes:",
        "",
        *button_cpu_table(r, "wineserver"),
    ]


def resource_table(s, r):
    beam = r["beamlatch"]
    rows = [
        "## Handles and GDI objects",
        "",
        f"Counted with the lights off: after the first minute ({beam['res.first_minute.seconds']} s after the "
        f"start: connected, the lights switched on and off once), and after {s.soak_polls} polls "
        f"({beam['soak.seconds']} s after the start) of hotkey presses ({beam['soak.presses']} for beamlatch.exe) "
        f"and the game dropping the key ({beam['soak.drops']} times). Each count is the least of {s.counts}, a "
        "second apart, after 2 s without input; \"between\" is the range of single counts taken right after each "
        "round of presses and a drop. Handles from the system's handle list; GDI objects from Wine's GDI handle "
        "table (its `GetGuiResources` is a stub), stock objects left out.",
        "",
        f"| | beamlatch.exe, first minute | after {s.soak_polls} polls | target | between, right after each round | "
        f"baseline, first minute | after {s.soak_polls} polls | baseline + window, first minute | "
        f"after {s.soak_polls} polls | button, double, first minute | after {s.soak_polls} polls | target |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    button = r["beamlatch_button"]
    for key in ("handles", "gdi"):
        a1, a2 = beam[f"res.first_minute.{key}"], beam[f"res.soak.{key}"]
        j1, j2 = button[f"res.first_minute.{key}"], button[f"res.soak.{key}"]
        others = " | ".join(f"{r[who][f'res.first_minute.{key}']} | {r[who][f'res.soak.{key}']}"
                            for who in ("baseline", "baseline_window"))
        rows.append(f"| {key} | {a1} | {a2} | unchanged: {verdict(a1 == a2)} | {beam[f'soak.{key}']} | {others} | "
                    f"{j1} | {j2} | unchanged: {verdict(j1 == j2)} |")
    return rows


def working_set_table(r):
    rows = [
        "## Peak working set",
        "",
        "`PeakWorkingSetSize` in KiB (under Wine the process's resident peak, Wine's own libraries included), of "
        "the run in visual mode and of the one in audible mode.",
        "",
        "| | beamlatch.exe | baseline | ratio | " + " | ".join(TITLE[who] for who in PROGRAMS[2:]) + " |",
        "|---|---|---|---|" + "---|" * len(PROGRAMS[2:]),
    ]
    for run, title in (("soak", "visual run"), ("audible", "audible run")):
        a, b, *others = (r[who][f"res.{run}.peak_working_set"] // 1024 for who in PROGRAMS)
        rows.append(f"| {title} | {a} | {b} | {ratio(a, b)} | " + " | ".join(map(str, others)) + " |")
    return rows


def executables_table():
    rows = [
        "## Executables",
        "",
        "Release builds, stripped; link maps in `build/mingw-ARCH/beamlatch.map`. Target: beamlatch.exe ≤ 64 KB "
        "(65,536 bytes) for each, system DLLs only.",
        "",
        "| | x86_64 bytes | i686 bytes | imports (x86_64) | imports (i686) |",
        "|---|---|---|---|---|",
    ]
    for exe in ("beamlatch.exe", "bench/baseline.exe"):
        x, i = (ROOT / "build" / f"mingw-{arch}" / exe for arch in ("x86_64", "i686"))
        rows.append(f"| {Path(exe).name} | {x.stat().st_size} | {i.stat().st_size} | {objdump_imports(x)} | "
                    f"{objdump_imports(i)} |")
    sizes = [(ROOT / "build" / f"mingw-{arch}" / "beamlatch.exe").stat().st_size for arch in ("x86_64", "i686")]
    return rows + ["", f"Size target: {verdict(all(size <= 65536 for size in sizes))}."]


def missing_figures(runs):
    """Every figure the report is made of was measured: a number each, and presses answered."""
    missing = []
    for who, run in runs.items():
        keys = ["cpu.startup.program", "soak.presses", "soak.drops", "soak.seconds"]
        keys += [f"cpu.{state}.program" for state in STATES]
        keys += [f"cpu.{state}.{figure}" for state in STATES + ["background"]
                 for figure in ("seconds", "wineserver", "xvfb")]
        keys += [f"res.{phase}.{figure}" for phase in ("first_minute", "soak", "audible")
                 for figure in ("handles", "gdi", "peak_working_set")]
        missing += [f"{who}: {key}" for key in keys if not isinstance(run.results.get(key), (int, float))]
        if not any(v is not None for v in run.latencies):
            missing.append(f"{who}: latency (no press answered)")
        if who in WITH_DOUBLE and run.results.get("double.call_lines") != 0:
            missing.append(f"{who}: the double's call lines were not off ({run.results.get('double.call_lines')})")
    for exe in ("beamlatch.exe", "bench/baseline.exe"):
        for arch in ("x86_64", "i686"):
            if not objdump_imports(ROOT / "build" / f"mingw-{arch}" / exe):
                missing.append(f"{arch} {exe}: imports")
    return missing


def main():
    settings = Settings(smoke="--smoke" in sys.argv[1:])
    shutil.rmtree(settings.out, ignore_errors=True)
    settings.out.mkdir(parents=True)
    sessions = Path(tempfile.mkdtemp(prefix="beamlatch-bench."))
    print(f"=== Measuring {' '.join(PROGRAMS)} side by side ({settings.mode}: {settings.state_seconds} s per state, "
          f"{settings.presses} presses, {settings.soak_polls} polls)", file=sys.stderr)
    barrier = threading.Barrier(len(PROGRAMS))
    runs = {who: Run(who, settings, sessions, barrier) for who in PROGRAMS}
    failures = {}

    def run_one(run):
        try:
            run.measure()
        except BaseException:  # noqa: BLE001 - reported below, with the other runs stopped in step
            failures[run.who] = traceback.format_exc()
            barrier.abort()

    started = time.monotonic()
    threads = [threading.Thread(target=run_one, args=(run,), name=who) for who, run in runs.items()]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        shutil.rmtree(sessions, ignore_errors=True)
    for who, failure in failures.items():
        (settings.out / f"{who}.log").write_text(failure)
        print(f"The {who} run failed ({settings.out / who}):\n{failure}", file=sys.stderr)
    if failures:
        return 1

    text = report(settings, runs, round(time.monotonic() - started, 1))
    (settings.out / "report.md").write_text(text)
    print(text)
    missing = missing_figures(runs)
    if missing:
        print("Figures not measured:\n" + "\n".join(f"  {m}" for m in missing), file=sys.stderr)
        return 1
    print(f"Report: {settings.out / 'report.md'}; every figure measured", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
