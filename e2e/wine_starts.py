"""How often a Windows program ends before it runs under Wine: the probe's
`truths` (a program of the build that answers and ends) started COUNT times in
each of SESSIONS Wine sessions at once, in turns as the harness starts every
Wine program (`WINE` in harness/session.py: no address randomisation) and with
a plain `wine`. A start fails when it ends without the probe's answer.

    python3 e2e/wine_starts.py [COUNT] [SESSIONS]     (default 10000 and 3; not part of the test command)

Prints the starts, the failures and their exit codes of each way, and the
sessions' logs are kept in build/wine-starts.
"""
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import private_session
from harness.session import WINE

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mingw-x86_64"
OUT = ROOT / "build" / "wine-starts"
WAYS = {"the harness's": WINE, "plain wine": ("wine",)}


def starts(number, count, tally):
    """COUNT starts of each way, in turns, in a session of its own; adds them to TALLY."""
    probe = BUILD / "e2e" / "probe" / "probe.exe"
    with private_session(f"starts-{number}", OUT / f"session-{number}") as session:
        for _ in range(count):
            for way, command in WAYS.items():
                done = subprocess.run([*command, str(probe), "truths"], env=session.env, capture_output=True,
                                      timeout=120, check=False)
                answered = done.returncode == 0 and done.stdout.startswith(b'{"code": 0')
                tally.add(way, None if answered else done.returncode)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.starts = {way: 0 for way in WAYS}
        self.failures = {way: [] for way in WAYS}

    def add(self, way, failure):
        with self.lock:
            self.starts[way] += 1
            if failure is not None:
                self.failures[way].append(failure)
                print(f"{way}: start {self.starts[way]} ended with {failure} before the program ran", flush=True)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not (BUILD / "e2e" / "probe" / "probe.exe").is_file():
        sys.exit(f"build {BUILD} first: bash scripts/build_windows.sh x86_64")
    tally, began = Tally(), time.monotonic()
    threads = [threading.Thread(target=starts, args=(number, count, tally)) for number in range(sessions)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f"{sessions} sessions, {time.monotonic() - began:.0f} s:")
    for way in WAYS:
        failed = tally.failures[way]
        codes = ", ".join(sorted({str(code) for code in failed})) or "none"
        print(f"  {way}: {len(failed)} of {tally.starts[way]} starts failed "
              f"({len(failed) / max(tally.starts[way], 1):.2e}), exit codes: {codes}")


if __name__ == "__main__":
    main()
