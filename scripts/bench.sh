#!/usr/bin/env bash
# Measures beamlatch.exe against the bare-call baseline (bench/baseline.cpp),
# each beside its own stand-in game under Wine, and writes build/bench/report.md.
#
#   scripts/bench.sh           the full run (about 7 minutes)
#   scripts/bench.sh --smoke   a few presses and seconds per state, into
#                              build/bench-smoke; checks only that every figure
#                              was measured
#
# The measuring is e2e/bench.py, on the end-to-end scenarios' fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
bash scripts/build_windows.sh x86_64 i686 >/dev/null
exec /usr/bin/python3 e2e/bench.py "$@"
