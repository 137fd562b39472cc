#!/usr/bin/env bash
# Runs the end-to-end scenarios: the real beamlatch.exe beside the stand-in
# game, under Wine (64-bit) on a private Xvfb display.
#
#   e2e/run.sh BUILD_DIR [SCENARIO...]
#
# BUILD_DIR is a MinGW x86_64 build (beamlatch.exe, standin/standin.exe,
# e2e/probe/probe.exe). With SCENARIO names only those run. Each scenario's
# folder, logs and screenshots are kept in BUILD_DIR/e2e-results. Exits 0 only
# when every scenario passed; the last line is "N passed, M failed".
set -u

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR [SCENARIO...]" >&2
    exit 2
fi
BUILD=$(cd "$1" && pwd)
shift

source "$(dirname "$0")/lib.sh"

SCENARIOS=()
declare -A LIMIT DESCRIPTION
scenario() { SCENARIOS+=("$1"); LIMIT[$1]=$2; DESCRIPTION[$1]=$3; }
# scenarios.sh first, then one file per feature (scenarios_NAME.sh), in name order.
for file in "$E2E_DIR"/scenarios.sh "$E2E_DIR"/scenarios_*.sh; do
    [ -f "$file" ] && source "$file"
done

selected=("$@")
[ ${#selected[@]} -eq 0 ] && selected=("${SCENARIOS[@]}")
for name in "${selected[@]}"; do
    [ -n "${LIMIT[$name]:-}" ] || { echo "unknown scenario: $name" >&2; echo "0 passed, 1 failed"; exit 1; }
done

for exe in "$BEAMLATCH_EXE" "$STANDIN_EXE" "$PROBE_EXE"; do
    if [ ! -f "$exe" ]; then
        echo "missing $exe: build BUILD_DIR first" >&2
        echo "0 passed, ${#selected[@]} failed"
        exit 1
    fi
done

RESULTS=$BUILD/e2e-results
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
SESSION_ROOT=$(mktemp -d /tmp/beamlatch-e2e.XXXXXX)
cleanup() {
    session_stop
    rm -rf "$SESSION_ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

suite_start=$(now)
echo "Starting Xvfb, a wineserver and a fresh Wine prefix in $SESSION_ROOT"
if ! session_start "$SESSION_ROOT"; then
    echo "FAIL: the Wine session could not be started (logs in $SESSION_ROOT)" >&2
    cp -r "$SESSION_ROOT"/*.log "$RESULTS"/ 2>/dev/null
    echo "0 passed, ${#selected[@]} failed"
    exit 1
fi
echo "Session ready in $(elapsed "$suite_start") s (DISPLAY=$DISPLAY)"

# Stops what a scenario left running and waits until no copy of Beamlatch
# is left, so that the next one starts alone.
end_scenario() {
    local sdir=$1 n=0
    stop_scenario_processes "$sdir"
    while SDIR=$sdir probe pids beamlatch.exe >/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}

passed=0
failed=0
timings=()
# run_scenario NAME SDIR: runs one scenario in SDIR under its watchdog; sets STATUS.
run_scenario() {
    local name=$1 sdir=$2 runner watchdog
    mkdir -p "$sdir"
    (
        SCENARIO=$name
        SDIR=$sdir
        "scenario_$name"
    ) &
    runner=$!
    # The watchdog ends a scenario that outlives its limit.
    (
        n=0
        while kill -0 $runner 2>/dev/null; do
            if [ $n -ge $((LIMIT[$name] * 10)) ]; then
                kill -TERM $runner 2>/dev/null
                exit 0
            fi
            sleep 0.1; n=$((n + 1))
        done
    ) &
    watchdog=$!
    wait $runner
    STATUS=$?
    wait $watchdog 2>/dev/null
    if [ $STATUS -eq 143 ]; then
        (SCENARIO=$name SDIR=$sdir fail "the scenario finishes within ${LIMIT[$name]} s" "it was stopped at its limit")
    fi
    end_scenario "$sdir"
}

# A scenario that fails runs once more from the start, in a folder of its own:
# Wine on a busy shared machine now and then loses a probe's start or a
# message's timing. A pass on the second run is reported as such, by name,
# so a real fault (which fails both runs) still fails the suite.
retried=()
for name in "${selected[@]}"; do
    sdir=$RESULTS/$name
    n=1
    while [ -e "$sdir" ]; do n=$((n + 1)); sdir=$RESULTS/$name.$n; done  # a scenario named twice
    echo "--- $name: ${DESCRIPTION[$name]}"
    start=$(now)
    run_scenario "$name" "$sdir"
    if [ $STATUS -ne 0 ]; then
        echo "    $name failed; running it once more (the first run's folder is $sdir)"
        run_scenario "$name" "$sdir.again"
        [ $STATUS -eq 0 ] && retried+=("$name")
    fi
    took=$(elapsed "$start")
    timings+=("$name ${took}s")
    if [ $STATUS -eq 0 ]; then
        passed=$((passed + 1))
        echo "PASS $name (${took} s)"
    else
        failed=$((failed + 1))
        echo "FAIL $name (${took} s)"
    fi
done

echo "Times: ${timings[*]}; total $(elapsed "$suite_start") s"
[ ${#retried[@]} -gt 0 ] && echo "Passed only on a second run (look at the first run's failure): ${retried[*]}"
echo "Results in $RESULTS"
echo "$passed passed, $failed failed"
exit $((failed > 0 ? 1 : 0))
