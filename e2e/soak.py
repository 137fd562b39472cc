"""A soak under Wine: the real beamlatch.exe connected to the stand-in game for
a long while, with a hotkey press every few seconds, the game dropping the key
and closing its input gate now and then, and the configuration dialog never
opened. Beamlatch's open handles, GDI objects and working set are read in the
half minute after the first one and in the last half minute: the handles and
GDI objects must be the same, the working set no larger (beyond a small
tolerance for the system's own paging). At the end Beamlatch is closed, and
every key-down the stand-in logged from it must be followed by its key-up.

    python3 e2e/soak.py [MINUTES]       (default 10, at least 2; not part of the test command)

`bash scripts/soak.sh` builds what it needs first and runs this. Writes the
run's folder, the stand-in's log and report.txt to build/soak.
"""
import shutil
import sys
import time
from datetime import datetime, timezone
from pathlib import Path

from harness import Beamlatch, Mismatch, Standin, connect, private_session, scenario_session, unpaired_keys

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mingw-x86_64"
OUT = ROOT / "build" / "soak"
PRESS_EVERY_S = 3
WORKING_SET_SLACK = 65536  # bytes the working set may grow by, for paging


class Readings:
    """Resource readings over a window of the run. Taken once a press; the
    least of each is compared: a poll or a reminder tick holds a process
    handle, a pen and a brush for a moment, and Wine's asynchronous sounds
    keep a thread and an event of their own for a while after a click, so any
    one reading may be one or two above the level that a leak would raise."""

    def __init__(self):
        self.values = {"handles": [], "gdi": [], "working_set": []}

    def add(self, resources):
        for name, values in self.values.items():
            values.append(resources[name])

    def least(self, name):
        return min(self.values[name])

    def summary(self):
        v = self.values
        return (f"handles {min(v['handles'])} ({max(v['handles'])}), GDI objects {min(v['gdi'])} ({max(v['gdi'])}), "
                f"working set {min(v['working_set'])} ({max(v['working_set'])}) bytes, {len(v['handles'])} readings")


def soak(minutes, scenario, report):
    beamlatch, standin, user = Beamlatch(scenario), Standin(scenario), scenario.user
    connect(beamlatch, standin)
    report(f"Soak of {minutes} minutes, {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC, "
           f"{scenario.session.run_tool('wine', '--version').strip()}")
    first, last = Readings(), Readings()
    start = time.monotonic()
    presses = drops = gates = 0
    while (elapsed := time.monotonic() - start) < minutes * 60:
        if 60 <= elapsed < 90:
            first.add(beamlatch.resources())
        if elapsed >= minutes * 60 - 30:
            last.add(beamlatch.resources())
        user.key("BackSpace")
        presses += 1
        # Now and then the game lets the key go on its own, or looks away for a second.
        if presses % 7 == 0:
            time.sleep(1)
            standin.command("drop")
            drops += 1
        if presses % 11 == 0:
            standin.command("gate", 1)
            user.key("BackSpace")  # held over until the gate opens
            presses += 1
            time.sleep(1)
            standin.command("gate", 0)
            gates += 1
        time.sleep(PRESS_EVERY_S)
    beamlatch.expect_running()
    report(f"after the first minute (least, and most): {first.summary()}")
    report(f"in the last half minute:                 {last.summary()}")

    beamlatch.close()
    beamlatch.expect_exit(0, within=10)
    downs, ups = standin.light_key_messages()
    report(f"hotkey presses {presses}, drops {drops}, gate closes {gates}; light key-downs {downs} and key-ups "
           f"{ups} sent to the game")
    unpaired = unpaired_keys(standin.log.key_messages())
    if unpaired:
        raise Mismatch("every key-down sent to the game followed by its key-up, and no key left held", unpaired)
    report("every key-down followed by its key-up: yes")
    size = beamlatch.options_file.stat().st_size
    if size != 56:
        raise Mismatch("a 56-byte options file at the end", f"{size} bytes")

    grown = [f"FAIL: {name} went from {first.least(name)} to {last.least(name)}"
             for name in ("handles", "gdi") if last.least(name) != first.least(name)]
    if last.least("working_set") > first.least("working_set") + WORKING_SET_SLACK:
        grown.append(f"FAIL: the working set grew from {first.least('working_set')} to "
                     f"{last.least('working_set')} bytes")
    for line in grown:
        report(line)
    if not grown:
        report("PASS: no growth in handles, GDI objects or working set")
    return not grown


def main():
    arguments = sys.argv[1:]
    if len(arguments) > 1 or (arguments and (not arguments[0].isdigit() or int(arguments[0]) < 2)):
        print(f"usage: {sys.argv[0]} [MINUTES, at least 2]", file=sys.stderr)
        return 2
    minutes = int(arguments[0]) if arguments else 10
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)

    def report(line):
        print(line)
        with open(OUT / "report.txt", "a") as file:
            file.write(line + "\n")

    print("Starting Xvfb, a wineserver and a fresh Wine prefix")
    with private_session("soak", OUT) as session, scenario_session(session, BUILD, OUT, own_session=False) as scenario:
        try:
            passed = soak(minutes, scenario, report)
        except Mismatch as failure:
            report(f"FAIL: {failure}")
            passed = False
    print(f"Report: {OUT / 'report.txt'}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
