#!/usr/bin/env bash
# Measures beamlatch.exe against the bare-call baseline (bench/baseline.cpp),
# each beside its own stand-in game under Wine on Xvfb, and writes a markdown
# report to OUT/report.md (and prints it).
#
#   scripts/bench.sh           the full run, into build/bench (about 8 minutes)
#   scripts/bench.sh --smoke   a few presses and seconds per state, into
#                              build/bench-smoke; checks only that every
#                              figure was measured
#
# Settings (environment): BENCH_STATE_SECONDS (30) per CPU state,
# BENCH_PRESSES (60) for the latency, BENCH_SOAK_POLLS (3000) before the
# last count of handles, BENCH_FIRST_SECONDS (60) before the first one.
#
# The programs run at the same time, each in a Wine session of its own
# (Xvfb, wineserver, prefix, stand-in): the same noise of a shared machine
# falls on all of them, each wineserver serves one program only, and their
# single-instance and game-window lookups cannot meet. Their phases are kept
# in step, so every CPU window of one lies over the same window of the
# others. Beside beamlatch.exe and the baseline runs the baseline with one
# small visible window ("baseline + window"): what owning a window costs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MODE=full
[ "${1:-}" = --smoke ] && MODE=smoke
if [ $MODE = smoke ]; then
    STATE_SECONDS=${BENCH_STATE_SECONDS:-3}
    PRESSES=${BENCH_PRESSES:-6}
    SOAK_POLLS=${BENCH_SOAK_POLLS:-100}
    FIRST_SECONDS=${BENCH_FIRST_SECONDS:-0}
    SETTLE_SECONDS=5
    START_SECONDS=1
    COUNTS=1
    OUT=$ROOT/build/bench-smoke
else
    STATE_SECONDS=${BENCH_STATE_SECONDS:-30}
    PRESSES=${BENCH_PRESSES:-60}
    SOAK_POLLS=${BENCH_SOAK_POLLS:-3000}
    FIRST_SECONDS=${BENCH_FIRST_SECONDS:-60}
    SETTLE_SECONDS=45
    START_SECONDS=3
    COUNTS=5
    OUT=$ROOT/build/bench
fi
COMMAND="bash scripts/bench.sh${1:+ $1}"
PROGRAMS=(beamlatch baseline baseline_window)
declare -A TITLE=([beamlatch]=beamlatch.exe [baseline]=baseline [baseline_window]="baseline + window")
STATES=(no_game connected_off visual_on audible_on)
HOTKEY=0x08          # Backspace: Beamlatch's default hotkey, the baseline's only one
LIGHT_KEY=0x4C       # the stand-in's default light key
PRESS_GAP_MS="300 700"  # pauses between presses: random phases of the 100 ms poll
POLL_MS=100

"$ROOT/scripts/install_deps.sh"

step() { printf '=== %s\n' "$*" >&2; }

# ---------------------------------------------------------------- builds

build() {
    local arch=$1 dir=$ROOT/build/mingw-$1
    step "Release build, $arch"
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
            -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$dir" -j 4 >/dev/null
}
build x86_64
build i686

BUILD=$ROOT/build/mingw-x86_64
BASELINE_EXE=$BUILD/bench/baseline.exe
source "$ROOT/e2e/lib.sh"

rm -rf "$OUT"
mkdir -p "$OUT"
SESSIONS=$(mktemp -d /tmp/beamlatch-bench.XXXXXX)
SYNC=$SESSIONS/sync
mkdir -p "$SYNC"
CLOCK_TICK_MS=$((1000 / $(getconf CLK_TCK)))

# ---------------------------------------------------------------- one program's run

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
still_before() { awk -v t="$1" -v n="$(now)" 'BEGIN { exit !(n < t) }'; }

record() { echo "$1=$2" >>"$SDIR/results"; }

# barrier NAME: waits until the other programs' runs have come this far too.
barrier() {
    local other n=0
    touch "$SYNC/$WHO.$1"
    for other in "${PROGRAMS[@]}"; do
        until [ -e "$SYNC/$other.$1" ]; do
            [ -e "$SYNC/$other.failed" ] && fail "the $other run reaches '$1'" "it failed"
            [ $n -ge 3000 ] && fail "the $other run reaches '$1' within 5 minutes" "it did not"
            sleep 0.1; n=$((n + 1))
        done
    done
}

# CPU time (user + system) of a Linux process in ms, counted in clock ticks;
# threads that have ended are included.
cpu_ms() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || fail "process $1 runs while its CPU time is read" "it has ended"
    awk -v tick="$CLOCK_TICK_MS" '{ printf "%d\n", ($12 + $13) * tick }' <<<"${stat##*) }"
}

# cpu_window STATE [PROGRAM_PID]: CPU time of the program, the wineserver
# and Xvfb over STATE_SECONDS, nothing else of ours running meanwhile.
cpu_window() {
    local state=$1 pid=${2:-} start p0=0 s0 x0 p1=0 s1 x1
    barrier "cpu_$state"
    start=$(now)
    [ -n "$pid" ] && p0=$(cpu_ms "$pid")
    s0=$(cpu_ms "$SERVER_PID") x0=$(cpu_ms "$XVFB_PID")
    sleep "$STATE_SECONDS"
    [ -n "$pid" ] && p1=$(cpu_ms "$pid")
    s1=$(cpu_ms "$SERVER_PID") x1=$(cpu_ms "$XVFB_PID")
    record "cpu.$state.seconds" "$(seconds_since "$start")"
    [ -n "$pid" ] && record "cpu.$state.program" $((p1 - p0))
    record "cpu.$state.wineserver" $((s1 - s0))
    record "cpu.$state.xvfb" $((x1 - x0))
}

# A new session is busy for a while: the desktop process starts with the
# first window anyone asks for (so the probe asks for them now, not the
# program later), and Wine's services keep the wineserver going after the
# prefix is made. Waits until it has been quiet for 10 s in a row (one
# clock tick a second on average, none busier than two), at most
# SETTLE_SECONDS.
settle() {
    local start quiet=0 total=0 before after used
    start=$(now)
    probe windows >/dev/null
    while [ $quiet -lt 10 ] && still_before "$(awk -v s="$start" -v m="$SETTLE_SECONDS" 'BEGIN { printf "%.1f", s + m }')"; do
        before=$(cpu_ms "$SERVER_PID")
        sleep 1
        after=$(cpu_ms "$SERVER_PID")
        used=$((after - before))
        if [ $used -le $((2 * CLOCK_TICK_MS)) ] && [ $((total + used)) -le $(((quiet + 1) * CLOCK_TICK_MS)) ]; then
            quiet=$((quiet + 1)) total=$((total + used))
        else
            quiet=0 total=0
        fi
    done
    record settle.seconds "$(seconds_since "$start")"
}

log_lines() { wc -l <"$SDIR/standin.log"; }

# wait_lights on|off FROM_LINE: the stand-in logs its headlights going so
# after line FROM_LINE of its log.
wait_lights() {
    local n=0
    until tail -n +"$(($2 + 1))" "$SDIR/standin.log" | grep -q " lights $1\$"; do
        [ $n -ge 50 ] && fail "the game's headlights go $1 within 5 s" "$(tail -n 3 "$SDIR/standin.log")"
        sleep 0.1; n=$((n + 1))
    done
}

lights_now() { grep -oE ' lights (on|off)$' "$SDIR/standin.log" | tail -n1 | sed 's/ lights //'; }

# press_for on|off: one hotkey press; the game's headlights follow.
press_for() {
    local from
    from=$(log_lines)
    probe press $HOTKEY 1 0 0 >/dev/null || fail "a hotkey press goes out" "SendInput failed"
    wait_lights "$1" "$from"
    PRESSES_DONE=$((PRESSES_DONE + 1))
}

lights_off() { if [ "$(lights_now)" = on ]; then press_for off; fi; }

# counts: sets HANDLES, GDI, WORKING_SET and PEAK_WORKING_SET of the program now.
counts() {
    local out
    out=$(probe resources "${WIN_PID[$WHO]}") || fail "the resources of $WHO can be read" "the probe failed"
    read -r HANDLES GDI WORKING_SET PEAK_WORKING_SET < <(sed 's/[a-z_]*=//g' <<<"$out")
}

# snapshot NAME: handles, GDI objects and working set of the program once it
# has been left alone for 2 s: the least of COUNTS counts a second apart,
# since Wine's sound playing starts and ends threads of its own around the
# clicks (each with a handle or two).
snapshot() {
    local i handles=999999 gdi=999999
    sleep 2
    for ((i = 0; i < COUNTS; i++)); do
        counts
        [ "$HANDLES" -lt $handles ] && handles=$HANDLES
        [ "$GDI" -lt $gdi ] && gdi=$GDI
        sleep 1
    done
    record "res.$1.handles" $handles
    record "res.$1.gdi" $gdi
    record "res.$1.peak_working_set" "$PEAK_WORKING_SET"
}

# start_measured [audible]: the program of this run, in its visual or audible mode.
start_measured() {
    case $WHO in
    baseline) start_program baseline "$BASELINE_EXE" "$@" ;;
    baseline_window) start_program baseline_window "$BASELINE_EXE" window "$@" ;;
    beamlatch)
        if [ "${1:-}" = audible ]; then
            local file=$SDIR/beamlatch/Beamlatch.opt
            [ "$(stat -c %s "$file" 2>/dev/null)" = 56 ] || fail "the first run saved a 56-byte options file" "none"
            printf '\x01' | dd of="$file" bs=1 seek=52 conv=notrunc status=none  # reminderMode: Audible
        fi
        start_beamlatch
        ;;
    esac
}

# Connected beside the game: for Beamlatch past the welcome; the baseline
# has nothing to show and is connected from its next poll.
wait_connected() {
    if [ "$WHO" = beamlatch ]; then expect_indicator LightsOff 30000; else sleep 1; fi
}

stop_measured() {
    if [ "$WHO" = beamlatch ]; then
        probe close "${WIN_PID[beamlatch]}" || fail "Beamlatch's status window takes WM_CLOSE" "none"
        expect_exit 0 10000
    else
        probe terminate "${WIN_PID[$WHO]}" || fail "the $WHO program can be ended" "it could not"
        wait "${UNIX_PID[$WHO]}" 2>/dev/null || true
    fi
}

# The hotkey presses at random phases of the poll, and the key messages the
# game logged after them.
measure_latency() {
    local from
    barrier latency
    from=$(log_lines)
    # shellcheck disable=SC2086
    probe press $HOTKEY "$PRESSES" $PRESS_GAP_MS >"$SDIR/presses.txt" ||
        fail "$PRESSES hotkey presses go out" "SendInput failed"
    PRESSES_DONE=$((PRESSES_DONE + PRESSES))
    sleep 0.5
    tail -n +"$((from + 1))" "$SDIR/standin.log" | grep -E " key (down|up) vk=$LIGHT_KEY .* sent\$" |
        sed -n 's/.* t=\([0-9.]*\) .*/\1/p' >"$SDIR/key-messages.txt"
    # Each press with the first key message after it and before the next press.
    awk 'NR == FNR { sub(/^t=/, "", $1); press[++n] = $1; next }
         { message[++m] = $1 }
         END {
             j = 1
             for (i = 1; i <= n; ++i) {
                 while (j <= m && message[j] <= press[i]) ++j
                 if (j <= m && (i == n || message[j] < press[i + 1])) printf "%.1f\n", message[j] - press[i]
                 else print "missed"
             }
         }' "$SDIR/presses.txt" "$SDIR/key-messages.txt" >"$SDIR/latencies.txt"
    lights_off
}

# Presses and the game dropping the key until SOAK_POLLS polls have passed
# since the program started (and 3 s more, for ticks merged while busy);
# at least one round however short the run.
soak() {
    local until_s drops=0 from
    until_s=$(awk -v t="$PROGRAM_START" -v p="$SOAK_POLLS" -v ms=$POLL_MS 'BEGIN { printf "%.1f", t + p * ms / 1000 + 3 }')
    while [ $drops = 0 ] || still_before "$until_s"; do
        press_for on
        sleep 0.3
        from=$(log_lines)
        standin_command drop
        wait_lights off "$from"
        drops=$((drops + 1))
        sleep 0.3
        press_for on
        press_for off
        counts
        echo "$HANDLES $GDI" >>"$SDIR/soak-counts.txt"
    done
    record soak.handles "$(sort -n "$SDIR/soak-counts.txt" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "–" hi }')"
    record soak.gdi "$(cut -d' ' -f2 "$SDIR/soak-counts.txt" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "–" hi }')"
    record soak.drops $drops
    record soak.presses "$PRESSES_DONE"
    record soak.seconds "$(seconds_since "$PROGRAM_START")"
}

measure() {
    WHO=$1
    SDIR=$OUT/$WHO
    SCENARIO="bench $WHO"
    PRESSES_DONE=0
    mkdir -p "$SDIR"
    : >"$SDIR/results"
    trap 'status=$?; [ $status -ne 0 ] && touch "$SYNC/$WHO.failed"; stop_scenario_processes "$SDIR"; session_stop; exit $status' EXIT
    trap 'exit 143' TERM INT
    session_start "$SESSIONS/$WHO" || fail "the Wine session starts" "see $SESSIONS/$WHO"
    XVFB_PID=${SESSION_PIDS[0]}
    SERVER_PID=${SESSION_PIDS[1]:-}
    [[ "$(readlink "/proc/$SERVER_PID/exe" 2>/dev/null)" == *wineserver* ]] ||
        fail "a wineserver of this session's own" "none"
    settle
    # The session with nothing of ours running; the stand-in, idle, adds nothing to it.
    cpu_window background

    start_measured
    PROGRAM_START=$(now)
    [ "$WHO" = beamlatch ] && expect_indicator Waiting 30000
    sleep $START_SECONDS  # past the start-up of a Wine process
    record cpu.startup.program "$(cpu_ms "${UNIX_PID[$WHO]}")"
    record cpu.startup.seconds "$(seconds_since "$PROGRAM_START")"
    cpu_window no_game "${UNIX_PID[$WHO]}"

    start_standin
    wait_connected
    cpu_window connected_off "${UNIX_PID[$WHO]}"
    press_for on
    sleep 0.5
    cpu_window visual_on "${UNIX_PID[$WHO]}"
    press_for off

    # Counted once every path has run once: the first dot and key messages
    # set up what Wine keeps for the rest of the run.
    while still_before "$(awk -v t="$PROGRAM_START" -v f="$FIRST_SECONDS" 'BEGIN { printf "%.1f", t + f }')"; do sleep 0.5; done
    snapshot first_minute
    record res.first_minute.seconds "$(seconds_since "$PROGRAM_START")"

    measure_latency
    soak
    lights_off
    snapshot soak
    stop_measured

    start_measured audible
    sleep $START_SECONDS  # past the start-up of a Wine process
    wait_connected
    press_for on
    sleep 0.5
    cpu_window audible_on "${UNIX_PID[$WHO]}"
    snapshot audible
    press_for off
    stop_measured
    standin_command quit
}

# ---------------------------------------------------------------- the runs

step "Measuring ${PROGRAMS[*]} side by side ($MODE: ${STATE_SECONDS} s per state, $PRESSES presses, $SOAK_POLLS polls)"
run_pids=()
# An interrupted run: each program's run stops its own session on the way out.
cleanup() {
    local pid
    for pid in "${run_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${run_pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$SESSIONS"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(now)
for who in "${PROGRAMS[@]}"; do
    (set +e; measure "$who") >"$OUT/$who.log" 2>&1 &
    run_pids+=($!)
done
failed=0
for i in "${!PROGRAMS[@]}"; do
    if ! wait "${run_pids[$i]}"; then
        failed=1
        echo "The ${PROGRAMS[$i]} run failed; its log, $OUT/${PROGRAMS[$i]}.log, ends:" >&2
        tail -n 25 "$OUT/${PROGRAMS[$i]}.log" >&2
    fi
done
run_pids=()
[ $failed = 0 ] || exit 1
RUN_SECONDS=$(seconds_since "$started")

# ---------------------------------------------------------------- the report

value() { sed -n "s/^$2=//p" "$OUT/$1/results" | tail -n1; }

holds() { if awk "BEGIN { exit !($1) }"; then echo 1; else echo 0; fi; }
verdict() { if [ "$1" = 1 ]; then echo met; else echo "**missed**"; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "–"; else printf "%.2f", a / b }'; }

# latency_stats WHO: "answered median p95 max" of the latencies (nearest rank).
latency_stats() {
    grep -v missed "$OUT/$1/latencies.txt" | sort -n | awk '{ v[++n] = $1 }
        END {
            if (!n) { print "0 – – –"; exit }
            p95 = int(0.95 * n); if (p95 < 0.95 * n) ++p95
            printf "%d %.1f %.1f %.1f\n", n, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[p95], v[n]
        }'
}

# The wineserver's work a program caused in a state: the wineserver's CPU
# then, less the rate of the same session before the program started.
server_caused() {
    awk -v s="$(value "$1" "cpu.$2.wineserver")" -v d="$(value "$1" "cpu.$2.seconds")" \
        -v b="$(value "$1" cpu.background.wineserver)" -v bd="$(value "$1" cpu.background.seconds)" \
        'BEGIN { printf "%d", s - b * d / bd }'
}

GRAIN_MS=$((2 * CLOCK_TICK_MS))
# cpu_target A B: A within 1.2 × B, or within the grain of the tick count.
cpu_target() { verdict "$(holds "$1 <= 1.2 * $2 || $1 - $2 <= $GRAIN_MS")"; }

size_of() { stat -c %s "$1"; }
imports_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | paste -sd, | sed 's/,/, /g'; }

# cpu_table FIGURE: one row per state, the three programs side by side.
cpu_table() {
    local figure=$1 state a b w
    echo "| State | beamlatch.exe | baseline | ratio | target | baseline + window | beamlatch.exe / baseline + window |"
    echo "|---|---|---|---|---|---|---|"
    for state in "${STATES[@]}"; do
        if [ "$figure" = wineserver ]; then
            a=$(server_caused beamlatch "$state") b=$(server_caused baseline "$state")
            w=$(server_caused baseline_window "$state")
        else
            a=$(value beamlatch "cpu.$state.$figure") b=$(value baseline "cpu.$state.$figure")
            w=$(value baseline_window "cpu.$state.$figure")
        fi
        echo "| ${state//_/ } | $a | $b | $(ratio "$a" "$b") | $(cpu_target "$a" "$b") | $w | $(ratio "$a" "$w") |"
    done
}

{
    echo "# Beamlatch benchmark: beamlatch.exe against the bare-call baseline"
    echo
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')"
    echo "- Machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), shared with other work; $(wine --version 2>/dev/null)"
    echo "- Command: \`$COMMAND\` ($MODE run: $STATE_SECONDS s per CPU state, $PRESSES presses, $SOAK_POLLS polls; ${RUN_SECONDS} s after the builds)"
    echo "- The programs ran at the same time, each beside its own stand-in game in a Wine session of its own (Xvfb, wineserver, prefix), phase by phase in step. \"baseline + window\" is the baseline with one small visible window of its own (\`baseline.exe window\`): what owning a window costs, apart from what a program does."
    echo
    echo "## Hotkey → game key message"
    echo
    echo "A \`SendInput\` of Backspace after a random pause of ${PRESS_GAP_MS/ / to } ms (so at random phases of the 100 ms poll), against the stand-in's log time of the light key's \`WM_KEYDOWN\` or \`WM_KEYUP\`; both on the system's monotonic counter. Milliseconds."
    echo
    read -r n_a med_a p95_a max_a < <(latency_stats beamlatch)
    read -r n_b med_b p95_b max_b < <(latency_stats baseline)
    read -r n_w med_w p95_w max_w < <(latency_stats baseline_window)
    echo "| | beamlatch.exe | baseline | ratio | target | baseline + window |"
    echo "|---|---|---|---|---|---|"
    echo "| presses answered | $n_a of $PRESSES | $n_b of $PRESSES | | all | $n_w of $PRESSES |"
    echo "| median | $med_a | $med_b | $(ratio "$med_a" "$med_b") | ≤ 60: $(verdict "$(holds "$med_a <= 60")") | $med_w |"
    echo "| 95th percentile | $p95_a | $p95_b | $(ratio "$p95_a" "$p95_b") | | $p95_w |"
    echo "| maximum | $max_a | $max_b | $(ratio "$max_a" "$max_b") | ≤ 130: $(verdict "$(holds "$max_a <= 130")") | $max_w |"
    echo
    echo "## CPU"
    echo
    echo "CPU time (user + system, from \`/proc\`, counted in clock ticks of $CLOCK_TICK_MS ms) over $STATE_SECONDS s in each state, in ms. Target: beamlatch.exe ≤ 1.2 × the baseline, or within the grain of it ($GRAIN_MS ms, two ticks)."
    echo
    echo "### The program"
    echo
    cpu_table program
    echo
    echo "Start-up, from the start to $(value beamlatch cpu.startup.seconds) s after it (not a target): beamlatch.exe $(value beamlatch cpu.startup.program) ms, baseline $(value baseline cpu.startup.program) ms, baseline + window $(value baseline_window cpu.startup.program) ms."
    echo
    echo "### The wineserver work it causes"
    echo
    echo "The session's wineserver in the state, less its rate once the new session had gone quiet, before the program started ($(value beamlatch cpu.background.wineserver), $(value baseline cpu.background.wineserver) and $(value baseline_window cpu.background.wineserver) ms per $STATE_SECONDS s in the three sessions). A small or negative figure is within the wineserver's own noise."
    echo
    cpu_table wineserver
    echo
    echo "### The X server (not a target)"
    echo
    echo "Xvfb of the session: painting the dot, and whatever else reaches the display."
    echo
    cpu_table xvfb
    echo
    echo "## Handles and GDI objects"
    echo
    echo "Counted with the lights off: after the first minute ($(value beamlatch res.first_minute.seconds) s after the start: connected, the lights switched on and off once), and after $SOAK_POLLS polls ($(value beamlatch soak.seconds) s after the start) of hotkey presses ($(value beamlatch soak.presses) for beamlatch.exe) and the game dropping the key ($(value beamlatch soak.drops) times). Each count is the least of $COUNTS, a second apart, after 2 s without input; \"between\" is the range of single counts taken right after each round of presses and a drop. Handles from the system's handle list; GDI objects from Wine's GDI handle table (its \`GetGuiResources\` is a stub), stock objects left out."
    echo
    echo "| | beamlatch.exe, first minute | after $SOAK_POLLS polls | target | between, right after each round | baseline, first minute | after $SOAK_POLLS polls | baseline + window, first minute | after $SOAK_POLLS polls |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for key in handles gdi; do
        a1=$(value beamlatch "res.first_minute.$key") a2=$(value beamlatch "res.soak.$key")
        echo "| $key | $a1 | $a2 | unchanged: $(verdict "$(holds "$a1 == $a2")") | $(value beamlatch "soak.$key") | $(value baseline "res.first_minute.$key") | $(value baseline "res.soak.$key") | $(value baseline_window "res.first_minute.$key") | $(value baseline_window "res.soak.$key") |"
    done
    echo
    echo "## Peak working set"
    echo
    echo "\`PeakWorkingSetSize\` in KiB (under Wine the process's resident peak, Wine's own libraries included), of the run in visual mode and of the one in audible mode."
    echo
    echo "| | beamlatch.exe | baseline | ratio | baseline + window |"
    echo "|---|---|---|---|---|"
    for run in soak audible; do
        a=$(($(value beamlatch "res.$run.peak_working_set") / 1024)) b=$(($(value baseline "res.$run.peak_working_set") / 1024))
        w=$(($(value baseline_window "res.$run.peak_working_set") / 1024))
        echo "| $([ $run = soak ] && echo "visual run" || echo "audible run") | $a | $b | $(ratio "$a" "$b") | $w |"
    done
    echo
    echo "## Executables"
    echo
    echo "Release builds, stripped; link maps in \`build/mingw-ARCH/beamlatch.map\`. Target: beamlatch.exe ≤ 64 KB (65,536 bytes) for each, system DLLs only."
    echo
    echo "| | x86_64 bytes | i686 bytes | imports (x86_64) | imports (i686) |"
    echo "|---|---|---|---|---|"
    for exe in beamlatch.exe bench/baseline.exe; do
        x=$ROOT/build/mingw-x86_64/$exe i=$ROOT/build/mingw-i686/$exe
        echo "| $(basename "$exe") | $(size_of "$x") | $(size_of "$i") | $(imports_of "$x") | $(imports_of "$i") |"
    done
    x=$(size_of "$ROOT/build/mingw-x86_64/beamlatch.exe") i=$(size_of "$ROOT/build/mingw-i686/beamlatch.exe")
    echo
    echo "Size target: $(verdict "$(holds "$x <= 65536 && $i <= 65536")")."
} >"$OUT/report.md"

cat "$OUT/report.md"

# Every figure was measured (the verdicts are not checked here): each value
# the report is made of is a number, and every program answered presses.
missing=()
for who in "${PROGRAMS[@]}"; do
    keys=(cpu.startup.program soak.presses soak.drops soak.seconds)
    for state in "${STATES[@]}"; do keys+=("cpu.$state.program"); done
    for state in "${STATES[@]}" background; do keys+=("cpu.$state.seconds" "cpu.$state.wineserver" "cpu.$state.xvfb"); done
    for run in first_minute soak audible; do keys+=("res.$run.handles" "res.$run.gdi" "res.$run.peak_working_set"); done
    for key in "${keys[@]}"; do
        [[ "$(value "$who" "$key")" =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || missing+=("$who: $key")
    done
    grep -qv missed "$OUT/$who/latencies.txt" || missing+=("$who: latency (no press answered)")
done
for exe in beamlatch.exe bench/baseline.exe; do
    for arch in x86_64 i686; do
        [ -n "$(imports_of "$ROOT/build/mingw-$arch/$exe")" ] || missing+=("$arch $exe: imports")
    done
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Figures not measured:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "Report: $OUT/report.md; every figure measured" >&2
