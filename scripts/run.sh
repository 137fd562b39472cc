#!/usr/bin/env bash
# Runs Beamlatch beside the stand-in game under Wine.
#
#   scripts/run.sh [OUTPUT_DIR]
#
# With a display ($DISPLAY reachable): Beamlatch for a person to try, and the
# stand-in game once they press Enter in the terminal. Without one: a short
# scripted session on a private Xvfb display, whose screenshots and the
# stand-in's event log go to OUTPUT_DIR (default build/run-output). It writes
# only its own names there (the pictures, standin.log and the folder
# beamlatch-run) and leaves everything else in OUTPUT_DIR alone.
#
# Runs may go on at once (see e2e/play.py). Exit codes: 0 done, 1 failed,
# 2 a name of the run's is in the way, 3 another run holds the output folder
# (or, at a display, Beamlatch's), 130 Ctrl+C, which closes Beamlatch as a
# player would and stops the rest.
#
# The session itself is e2e/play.py, on the end-to-end scenarios' fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."

# The set-up takes turns: two builds in one folder at once would each write
# what the other reads.
mkdir -p build
{
    flock 9
    bash scripts/install_deps.sh
    bash scripts/build_windows.sh x86_64 >/dev/null
} 9>build/run-setup.lock
exec /usr/bin/python3 e2e/play.py "$@"
