#!/usr/bin/env bash
# A soak under Wine: the real beamlatch.exe connected to the stand-in game for
# a long while, with a hotkey press every few seconds, the game dropping the
# key and closing its input gate now and then, and the configuration dialog
# never opened. Beamlatch's open handles, GDI objects and working set are read
# in the half minute after the first one and in the last half minute: the handles and GDI objects must be the same, the working set
# no larger (beyond a small tolerance for the system's own paging). At the end Beamlatch is closed, and every key-down the
# stand-in logged from it must be followed by its key-up.
#
#   bash scripts/soak.sh [MINUTES]       (default 10; not part of the test command)
#
# Writes the run's folder, the stand-in's log and report.txt to build/soak.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/mingw-x86_64
MINUTES=${1:-10}
OUT=$ROOT/build/soak
PRESS_EVERY=3           # seconds between hotkey presses
WORKING_SET_SLACK=65536 # bytes the working set may grow by, for paging

case $MINUTES in '' | *[!0-9]* | 0 | 1) echo "usage: $0 [MINUTES, at least 2]" >&2; exit 2 ;; esac

source "$ROOT/e2e/lib.sh"
build_windows_programs
set +e  # the helpers test and report their own failures

rm -rf "$OUT"
mkdir -p "$OUT"
SDIR=$OUT
SCENARIO=soak
SESSION_ROOT=$(mktemp -d /tmp/beamlatch-soak.XXXXXX)
cleanup() {
    stop_scenario_processes "$OUT"
    session_stop
    cp "$SESSION_ROOT"/*.log "$OUT"/ 2>/dev/null
    rm -rf "$SESSION_ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

report() { echo "$*" | tee -a "$OUT/report.txt"; }

# Readings are taken once a press, over the half minute after the first
# minute and over the last half minute, and the least of each window is compared:
# a poll or a reminder tick holds a process handle, a pen and a brush for a
# moment, and Wine's asynchronous sounds keep a thread and an event of their
# own for a while after a click, so any one reading may be one or two above
# the level that a leak would raise.
sample() {
    local h=${1}_HANDLES g=${1}_GDI w=${1}_WS out
    out=$(probe resources "${WIN_PID[beamlatch]}")
    printf -v "$h" '%s %s' "${!h:-}" "$(sed -n 's/.*handles=\([0-9]*\).*/\1/p' <<<"$out")"
    printf -v "$g" '%s %s' "${!g:-}" "$(sed -n 's/.* gdi=\([0-9]*\).*/\1/p' <<<"$out")"
    printf -v "$w" '%s %s' "${!w:-}" "$(sed -n 's/.* working_set=\([0-9]*\).*/\1/p' <<<"$out")"
}
least() { tr ' ' '\n' | grep . | sort -n | head -n1; }
most() { tr ' ' '\n' | grep . | sort -n | tail -n1; }
# summary NAME: "least (most)" of each reading, for the report.
summary() {
    local h=${1}_HANDLES g=${1}_GDI w=${1}_WS
    echo "handles $(least <<<"${!h}") ($(most <<<"${!h}")), GDI objects $(least <<<"${!g}") ($(most <<<"${!g}")), working set $(least <<<"${!w}") ($(most <<<"${!w}")) bytes, $(wc -w <<<"${!h}") readings"
}

echo "Starting Xvfb, a wineserver and a fresh Wine prefix in $SESSION_ROOT"
session_start "$SESSION_ROOT" || exit 1
start_standin
start_beamlatch
expect_indicator LightsOff 15000
click_game_window

report "Soak of $MINUTES minutes, $(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version)"
start=$(date +%s)
presses=0 drops=0 gates=0
while :; do
    elapsed=$(($(date +%s) - start))
    [ "$elapsed" -ge $((MINUTES * 60)) ] && break
    if [ "$elapsed" -ge 60 ] && [ "$elapsed" -lt 90 ]; then sample FIRST; fi
    if [ "$elapsed" -ge $((MINUTES * 60 - 30)) ]; then sample LAST; fi
    xdotool key BackSpace
    presses=$((presses + 1))
    # Now and then the game lets the key go on its own, or looks away for a second.
    if [ $((presses % 7)) = 0 ]; then
        sleep 1
        standin_command drop
        drops=$((drops + 1))
    fi
    if [ $((presses % 11)) = 0 ]; then
        standin_command gate 1
        xdotool key BackSpace  # held over until the gate opens
        presses=$((presses + 1))
        sleep 1
        standin_command gate 0
        gates=$((gates + 1))
    fi
    sleep "$PRESS_EVERY"
done
expect_running
report "after the first minute (least, and most): $(summary FIRST)"
report "in the last half minute:                 $(summary LAST)"

probe close "${WIN_PID[beamlatch]}" || fail "the status window takes WM_CLOSE" "no status window"
expect_exit 0 10000
downs=$(sent_key_lines | grep -c ' key down vk=0x4C ')
ups=$(sent_key_lines | grep -c ' key up vk=0x4C ')
report "hotkey presses $presses, drops $drops, gate closes $gates; light key-downs $downs and key-ups $ups sent to the game"
expect_keys_paired
report "every key-down followed by its key-up: yes"
[ "$(stat -c %s "$OUT/beamlatch/Beamlatch.opt")" = 56 ] || fail "a 56-byte options file at the end" "$(stat -c %s "$OUT/beamlatch/Beamlatch.opt") bytes"

status=0
for what in HANDLES GDI; do
    first=FIRST_$what last=LAST_$what
    [ "$(least <<<"${!last}")" = "$(least <<<"${!first}")" ] ||
        { report "FAIL: $what went from $(least <<<"${!first}") to $(least <<<"${!last}")"; status=1; }
done
[ "$(least <<<"$LAST_WS")" -le $(($(least <<<"$FIRST_WS") + WORKING_SET_SLACK)) ] ||
    { report "FAIL: the working set grew from $(least <<<"$FIRST_WS") to $(least <<<"$LAST_WS") bytes"; status=1; }
[ $status = 0 ] && report "PASS: no growth in handles, GDI objects or working set"
echo "Report: $OUT/report.txt"
exit $status
