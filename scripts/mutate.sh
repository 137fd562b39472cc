#!/usr/bin/env bash
# Measures how strong the native behaviour tests are: writes one small fault
# at a time into the behaviour code (every .cpp in the folders of the sources
# CMakeLists.txt lists in BEAMLATCH_BEHAVIOUR_SOURCES, but platform/),
# rebuilds the tests and runs them, then runs the faults no test noticed
# under AddressSanitizer and UndefinedBehaviorSanitizer. Writes
# build/mutation/report.md and report.tsv and prints a summary.
#
#   scripts/mutate.sh                          every mutant (4 to 5 minutes on 8 cores, the first run about 7)
#   scripts/mutate.sh --list                   the mutants, without running them
#   scripts/mutate.sh --files lights/ settings/settings.cpp:85
#   scripts/mutate.sh --help                   the other options
#
# The work is scripts/mutate.py (Python's standard library only). It is not
# part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
exec /usr/bin/python3 scripts/mutate.py "$@"
