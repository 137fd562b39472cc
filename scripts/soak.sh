#!/usr/bin/env bash
# A soak under Wine: beamlatch.exe connected to the stand-in for MINUTES, with
# presses, drops and gate closes; its handles, GDI objects and working set
# must not grow, and no key is left held. Not part of the test command.
#
#   scripts/soak.sh [MINUTES]       (default 10, at least 2; report in build/soak)
#
# The soak itself is e2e/soak.py, on the end-to-end scenarios' fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
bash scripts/build_windows.sh x86_64 >/dev/null
exec /usr/bin/python3 e2e/soak.py "$@"
