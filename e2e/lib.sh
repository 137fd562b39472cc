# Helpers for the end-to-end scenarios: the Wine session (Xvfb, a private
# prefix and its wineserver) and the actions and checks scenarios are written
# in. Sourced by e2e/run.sh and scripts/run.sh; needs BUILD set to a MinGW
# x86_64 build folder.
#
# Every process is started here and stopped by its own id; nothing is ever
# killed by name, since other people on the machine run Wine too.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

BEAMLATCH_EXE=$BUILD/beamlatch.exe
STANDIN_EXE=$BUILD/standin/standin.exe
PROBE_EXE=$BUILD/e2e/probe/probe.exe

# Beamlatch's status window controls, by the name the scenarios use; filled
# with the rest of the truths (load_truths) once the session runs.
declare -A INDICATOR=()

SESSION_PIDS=()  # Xvfb, wineserver: stopped last

log() { printf '%s\n' "$*" >&2; }

# A measurement worth reporting, shown in the run's output.
note() { printf '  note: %s\n' "$*" | tee -a "$SDIR/notes.txt"; }

# Installs what is missing and builds the x86_64 Windows programs into
# $BUILD, configuring it on first use: for the scripts that run them outside
# the test command.
build_windows_programs() {
    local root
    root=$(cd "$E2E_DIR/.." && pwd)
    "$root/scripts/install_deps.sh"
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$BUILD"
}

# ---------------------------------------------------------------- the session

# Starts Xvfb on a free display, a wineserver for a fresh prefix under $1,
# and initialises the prefix once.
session_start() {
    start_xvfb "$1" && start_wine "$1/prefix" "$1"
}

# start_xvfb LOG_DIR: a virtual display of our own; exports DISPLAY.
start_xvfb() {
    local root=$1 displayfile=$1/display waited=0 xvfb_pid
    mkdir -p "$root"
    rm -f "$displayfile"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displayfile" 2>"$root/xvfb.log" &
    xvfb_pid=$!
    SESSION_PIDS+=($xvfb_pid)
    until [ -s "$displayfile" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null || { log "Xvfb failed to start: $(cat "$root/xvfb.log")"; return 1; }
        [ $waited -ge 100 ] && { log "Xvfb gave no display within 10 s"; return 1; }
        sleep 0.1; waited=$((waited + 1))
    done
    export DISPLAY=:$(head -n1 "$displayfile")
}

# start_wine PREFIX LOG_DIR: our own wineserver for PREFIX, and the prefix
# initialised (created when new). Exports the WINE* variables.
start_wine() {
    local prefix=$1 root=$2 server_pid
    mkdir -p "$prefix" "$root"
    export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
    # No Gecko or Mono installer prompts; they would hang a headless run.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINELOADER WINESERVER

    # In the foreground, so that the pid we hold is the server's own. It ends
    # at once when a server for this prefix runs already; then that one serves.
    wineserver -f -p >"$root/wineserver.log" 2>&1 &
    server_pid=$!
    sleep 0.2
    if kill -0 "$server_pid" 2>/dev/null; then SESSION_PIDS+=($server_pid); fi
    if ! timeout 300 wine wineboot --init >"$root/wineboot.log" 2>&1; then
        log "wineboot failed: $(tail -5 "$root/wineboot.log")"
        return 1
    fi
    load_truths
}

# load_truths: the game's addresses, the controls' ids and the dot's colour,
# as Beamlatch's own headers give them, through the probe that is built from
# them (probe truths): globals such as KEY_STATE_TABLE_ADDRESS, CONFIG_SET_HOTKEY.
load_truths() {
    local out name value
    out=$(probe truths) || { log "the probe gave no truths"; return 1; }
    while IFS='=' read -r name value; do
        [[ $name =~ ^[A-Z][A-Z_]*$ ]] || { log "the probe gave a bad truth: $name=$value"; return 1; }
        declare -g "$name=$value"
    done <<<"$out"
    INDICATOR=([LightsOn]=$INDICATOR_LIGHTS_ON [LightsOff]=$INDICATOR_LIGHTS_OFF [Waiting]=$INDICATOR_WAITING
               [Found]=$INDICATOR_FOUND)
}

# Stops what session_start started, and any process still running in our
# prefix (Wine's own services), each by its pid.
session_stop() {
    local i pid
    for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
        stop_pid "${SESSION_PIDS[$i]}"
    done
    SESSION_PIDS=()
    [ -n "${WINEPREFIX:-}" ] || return 0
    for pid in $(prefix_pids); do stop_pid "$pid"; done
}

# Pids of processes whose environment names our prefix.
prefix_pids() {
    local env pid
    for env in /proc/[0-9]*/environ; do
        pid=${env#/proc/}; pid=${pid%/environ}
        [ "$pid" = $$ ] && continue
        if tr '\0' '\n' 2>/dev/null <"$env" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            # Only Wine processes: a shell of ours has the variable too.
            case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
                */wine*|*/wine64*|*/wineserver*|*/wine-preloader*|*/wine64-preloader*) echo "$pid" ;;
            esac
        fi
    done
}

# Whether a pid runs; a zombie does not (orphans may never be reaped here).
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    [ "$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# TERM, a grace of 3 s, then KILL.
stop_pid() {
    local pid=$1 n=0
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    while alive "$pid" && [ $n -lt 30 ]; do sleep 0.1; n=$((n + 1)); done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------- tools

probe() { wine "$PROBE_EXE" "$@" 2>>"${SDIR:-/tmp}/probe.err"; }

# Monotonic milliseconds as the stand-in logs them, from its log line
# matching $1 (the first such line).
standin_time() {
    grep -m1 -- "$1" "$SDIR/standin.log" | sed -n 's/.* t=\([0-9.]*\) .*/\1/p'
}

screenshot() {
    local file=$1
    /usr/bin/import -display "$DISPLAY" -window root "$file" 2>/dev/null
}

# pixel_at FILE X Y: the colour of one pixel of a screenshot, as #RRGGBB.
pixel_at() {
    /usr/bin/convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1
}

# ---------------------------------------------------------------- scenario actions
#
# A scenario runs in its own subshell with SDIR (its folder) and SCENARIO
# (its name) set. Processes it starts are listed in $SDIR/pids, so that the
# runner can stop what a failing scenario leaves behind.

declare -A UNIX_PID WIN_PID

# remember_pid UNIX_PID [WINDOWS_PID]
remember_pid() { echo "$*" >>"$SDIR/pids"; }

# Ends what a scenario started: through Windows first, since a Wine process
# killed by a signal can leave its windows behind for a while and stall the
# next program that looks at them; by signal only after that.
stop_scenario_processes() {
    local dir=$1 unix win
    [ -f "$dir/pids" ] || return 0
    # Newest first: a pair with the Windows pid follows the bare Unix pid.
    tac "$dir/pids" | while read -r unix win; do
        if [ -n "$win" ] && alive "$unix"; then SDIR=$dir probe terminate "$win" >/dev/null; fi
        stop_pid "$unix"
    done
}

# start_beamlatch [NAME]: runs beamlatch.exe with $SDIR/NAME as its current
# folder (NAME defaults to "beamlatch") and learns its Windows process id.
start_beamlatch() { start_program "${1:-beamlatch}" "$BEAMLATCH_EXE"; }

# start_program NAME EXE [ARG...]: runs a Windows program with $SDIR/NAME as
# its current folder; UNIX_PID[NAME] and WIN_PID[NAME] are then its ids.
start_program() {
    local name=$1 exe=$2
    shift 2
    local dir=$SDIR/$name image
    image=$(basename "$exe")
    mkdir -p "$dir"
    local before
    before=$(probe pids "$image")
    (cd "$dir" && exec wine "$exe" "$@") >"$SDIR/$name.out" 2>&1 &
    UNIX_PID[$name]=$!
    remember_pid "${UNIX_PID[$name]}"
    local n=0 pid=""
    while [ -z "$pid" ]; do
        [ $n -ge 100 ] && fail "$name starts and shows up as a process within 10 s" "no new $image process"
        pid=$(probe pids "$image" | grep -vxF -f <(printf '%s\n' $before) | head -n1)
        [ -z "$pid" ] && sleep 0.1
        n=$((n + 1))
    done
    WIN_PID[$name]=$pid
    remember_pid "${UNIX_PID[$name]}" "$pid"
}

# start_standin [OPTION...]: runs the stand-in game with its log at
# $SDIR/standin.log and waits until its window exists.
start_standin() {
    mkdir -p "$SDIR/game"
    (cd "$SDIR/game" && exec wine "$STANDIN_EXE" --log 'standin.log' "$@") >"$SDIR/standin.out" 2>&1 &
    UNIX_PID[standin]=$!
    remember_pid "${UNIX_PID[standin]}"
    ln -sf game/standin.log "$SDIR/standin.log"
    local n=0
    until grep -q '^.* window hwnd=' "$SDIR/standin.log" 2>/dev/null; do
        kill -0 "${UNIX_PID[standin]}" 2>/dev/null || fail "the stand-in starts" "it ended early"
        [ $n -ge 150 ] && fail "the stand-in shows its window within 15 s" "no window"
        sleep 0.1; n=$((n + 1))
    done
    WIN_PID[standin]=$(sed -n 's/.* start pid=\([0-9]*\).*/\1/p' "$SDIR/standin.log" | head -n1)
    remember_pid "${UNIX_PID[standin]}" "${WIN_PID[standin]}"
}

# start_standin_watched [OPTION...]: starts the stand-in beside a waiting
# Beamlatch, with a probe watching from before the game exists, so that it
# sees Found the moment it shows; FOUND_AT is that moment (monotonic ms).
start_standin_watched() {
    probe wait-indicator "${WIN_PID[beamlatch]}" "${INDICATOR[Found]}" 20000 >"$SDIR/found.txt" &
    local watcher=$!
    sleep 1  # the probe is up and watching
    start_standin "$@"
    wait $watcher || fail "Found shows once the game runs" "status: $(cat "$SDIR/found.txt")"
    FOUND_AT=$(sed -n 's/^t=\([0-9.]*\) .*/\1/p' "$SDIR/found.txt")
}

# ms_between A B: B - A in whole milliseconds, of two monotonic times.
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", b - a }'; }

standin_command() {
    probe standin "$@" || fail "the stand-in takes the command '$*'" "it refused it"
}

# expect_indicator NAME TIMEOUT_MS [BEAMLATCH]: waits until the status window
# shows indicator NAME; SHOWN_AT is then the time it was seen (monotonic ms).
# Helpers that can fail set variables instead of printing: a failure inside
# $(...) would end only the command substitution.
expect_indicator() {
    local name=$1 timeout=$2 who=${3:-beamlatch} out
    out=$(probe wait-indicator "${WIN_PID[$who]}" "${INDICATOR[$name]}" "$timeout") ||
        fail "the status window of $who shows $name within $timeout ms" "status: ${out:-no status window}"
    SHOWN_AT=$(sed -n 's/^t=\([0-9.]*\) .*/\1/p' <<<"$out")
}

# expect_only_indicator NAME [BEAMLATCH]: NAME is the one visible indicator.
expect_only_indicator() {
    local name=$1 who=${2:-beamlatch} out id want
    out=$(probe status "${WIN_PID[$who]}") || fail "$who has a status window" "none found"
    for id in "${INDICATOR[@]}"; do
        want=0; [ "$id" = "${INDICATOR[$name]}" ] && want=1
        [[ " $out" == *" $id=$want"* ]] || fail "$who shows $name and no other indicator" "status: $out"
    done
}

# expect_running [BEAMLATCH]
expect_running() {
    local who=${1:-beamlatch}
    kill -0 "${UNIX_PID[$who]}" 2>/dev/null || fail "$who is still running" "it has ended"
}

# expect_exit CODE TIMEOUT_MS [NAME]: NAME ends with CODE (as Wine reports
# it: -1 becomes 255) within the time.
expect_exit() {
    local code=$1 timeout=$2 who=${3:-beamlatch} n=0 got
    while kill -0 "${UNIX_PID[$who]}" 2>/dev/null; do
        [ $((n * 100)) -ge "$timeout" ] && fail "$who ends with exit code $code within $timeout ms" "it is still running"
        sleep 0.1; n=$((n + 1))
    done
    wait "${UNIX_PID[$who]}"; got=$?
    [ "$got" = "$code" ] || fail "$who ends with exit code $code" "exit code $got"
}

# count_handles [BEAMLATCH]: sets HANDLES (all handles the process holds)
# and PROCESS_HANDLES (those to processes), each the least of three readings:
# a poll holds the game's process handle for a moment inside its tick, and a
# reading may fall in that moment, while a handle kept for good shows in all.
count_handles() {
    local who=${1:-beamlatch} out total process i
    HANDLES= PROCESS_HANDLES=
    for i in 1 2 3; do
        out=$(probe handles "${WIN_PID[$who]}") || fail "the handles of $who can be counted" "the probe failed"
        total=$(sed -n 's/^total=\([0-9]*\).*/\1/p' <<<"$out")
        process=$(sed -n 's/.* process=\([0-9]*\).*/\1/p' <<<"$out")
        if [ -z "$HANDLES" ] || [ "$total" -lt "$HANDLES" ]; then HANDLES=$total; fi
        if [ -z "$PROCESS_HANDLES" ] || [ "$process" -lt "$PROCESS_HANDLES" ]; then PROCESS_HANDLES=$process; fi
        if [ $i -lt 3 ]; then sleep 0.03; fi
    done
}

# game_window: sets GAME_HWND to the stand-in's window, as its log names it.
game_window() {
    GAME_HWND=$(sed -n 's/.* window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p' "$SDIR/standin.log" | head -n1)
    [ -n "$GAME_HWND" ] || fail "the stand-in logged its window" "no window line"
}

# game_client_area: sets CLIENT_X, CLIENT_Y (its top left on screen),
# CLIENT_W and CLIENT_H to the stand-in window's client area.
game_client_area() {
    local out
    game_window
    out=$(probe client "$GAME_HWND") || fail "the game window has a client area" "none"
    read -r CLIENT_X CLIENT_Y CLIENT_W CLIENT_H <<<"$out"
}

# reminder_dot_centre standard|compact: sets DOT_X and DOT_Y to the screen
# point at the centre of the box where the visual reminder goes in the game's
# client area, as Beamlatch computes it (probe dot). DOT_COLOUR, its fill, is
# one of the truths.
reminder_dot_centre() {
    local out x y width height
    game_client_area
    out=$(probe dot "$CLIENT_W" "$CLIENT_H" "$1") || fail "the probe computes the $1 dot" "it could not"
    read -r x y width height <<<"$out"
    DOT_X=$((CLIENT_X + x + width / 2)) DOT_Y=$((CLIENT_Y + y + height / 2))
}

# expect_dot LAYOUT FILE: a screenshot, kept in FILE, shows the reminder's
# fill colour at the centre of LAYOUT's box. Tries for 2 s: the game may
# paint over the dot just then, and the next reminder tick paints it again.
expect_dot() {
    local layout=$1 shot=$2 n=0
    reminder_dot_centre "$layout"
    until screenshot "$shot" && PIXEL=$(pixel_at "$shot" "$DOT_X" "$DOT_Y") && [ "$PIXEL" = "$DOT_COLOUR" ]; do
        [ $n -ge 20 ] && fail "the $layout dot's fill $DOT_COLOUR at $DOT_X,$DOT_Y (client area ${CLIENT_W}x$CLIENT_H at $CLIENT_X,$CLIENT_Y)" "$PIXEL"
        sleep 0.1; n=$((n + 1))
    done
}

# A user's click into the game window, which gives it the keyboard.
click_game_window() {
    game_window
    point_of "$GAME_HWND" client
    click_at "$X" "$Y"
}

# status_window [BEAMLATCH]: sets STATUS_HWND.
status_window() {
    local who=${1:-beamlatch} out
    out=$(probe status "${WIN_PID[$who]}") || fail "$who has a status window" "none found"
    STATUS_HWND=$(sed -n 's/^hwnd=\([^ ]*\) .*/\1/p' <<<"$out")
}

# point_of HWND PART: sets X and Y to the middle of a window's part, by its
# WM_NCHITTEST code: caption, close (the caption's close button) or client.
point_of() {
    local hwnd=$1 part=$2 code out
    case $part in caption) code=2 ;; close) code=20 ;; client) code=1 ;; esac
    out=$(probe hit "$hwnd" "$code") || fail "window $hwnd has a $part part to click" "none found"
    read -r X Y <<<"$out"
}

# move_pointer X Y: waits for the pointer to arrive. xdotool's --sync waits
# for a motion that never comes when the pointer stands there already.
move_pointer() {
    local here
    here=$(xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
    if [ "$here" = "$1 $2" ]; then xdotool mousemove "$1" "$2"; else xdotool mousemove --sync "$1" "$2"; fi
}

click_at() { move_pointer "$1" "$2"; xdotool click 1; }

# A user's click on the close button of the status window.
click_close_button() {
    status_window "${1:-beamlatch}"
    point_of "$STATUS_HWND" close
    click_at "$X" "$Y"
}

# A user's Alt+F4 on the status window, after a click on its caption makes
# it the active window.
press_alt_f4_on() {
    status_window "${1:-beamlatch}"
    point_of "$STATUS_HWND" caption
    click_at "$X" "$Y"
    xdotool key --clearmodifiers alt+F4
}

# A user's double-click in the status window.
double_click_status() {
    status_window "${1:-beamlatch}"
    point_of "$STATUS_HWND" client
    move_pointer "$X" "$Y"
    xdotool click --repeat 2 --delay 80 1
}

# click_control DIALOG_HWND ID: a user's click in the middle of a control.
click_control() {
    local dialog=$1 id=$2 line rect x1 y1 x2 y2
    line=$(probe controls "$dialog" | grep "^id=$id ") || fail "dialog $dialog has control $id" "none"
    rect=$(sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p' <<<"$line")
    IFS=, read -r x1 y1 x2 y2 <<<"$rect"
    click_at $(((x1 + x2) / 2)) $(((y1 + y2) / 2))
}

# control_line DIALOG_HWND ID: sets CONTROL to the probe's line for a control
# ("id=... text=... enabled=1 checked=0 ...").
control_line() {
    CONTROL=$(probe controls "$1" | grep "^id=$2 ") || fail "dialog $1 has control $2" "none"
}

# expect_control DIALOG_HWND ID FIELD=VALUE...: the control shows each.
expect_control() {
    local dialog=$1 id=$2 want
    shift 2
    control_line "$dialog" "$id"
    for want in "$@"; do
        [[ " $CONTROL " == *" $want "* ]] || fail "control $id shows $want" "$CONTROL"
    done
}

# expect_control_within TIMEOUT_MS DIALOG_HWND ID FIELD=VALUE...: waits until
# the control shows each.
expect_control_within() {
    local timeout=$1 n=0
    shift
    until expect_control_now "$@"; do
        [ $((n * 100)) -ge "$timeout" ] && expect_control "$@"  # fails with what it shows
        sleep 0.1; n=$((n + 1))
    done
}

# expect_control_now DIALOG_HWND ID FIELD=VALUE...: whether the control shows each now.
expect_control_now() {
    local line want
    line=$(probe controls "$1" | grep "^id=$2 ") || return 1
    shift 2
    for want in "$@"; do [[ " $line " == *" $want "* ]] || return 1; done
}

# A user's double-click on the waiting status window, which opens the
# configuration dialog; sets DIALOG to its hwnd.
open_config_dialog() {
    local box
    double_click_status "${1:-beamlatch}"
    box=$(probe wait-box "Beamlatch configuration" 5000) ||
        fail "a double-click opens \"Beamlatch configuration\"" "no such window"
    DIALOG=$(sed -n 's/.* hwnd=\([^ ]*\) .*/\1/p' <<<"$box")
}

# choose_hotkey KEY: in the configuration dialog, "Set hotkey", then KEY (an
# xdotool key name), then OK; HOTKEY_NAME is the name the dialog showed for it.
choose_hotkey() {
    local n=0
    open_config_dialog
    click_control "$DIALOG" "$CONFIG_SET_HOTKEY"
    expect_control "$DIALOG" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    xdotool key "$1"
    until control_line "$DIALOG" "$CONFIG_HOTKEY_NAME" && [[ "$CONTROL" != *'text="PRESS A KEY"'* ]]; do
        [ $n -ge 20 ] && fail "the pressed $1 becomes the hotkey" "$CONTROL"
        sleep 0.1; n=$((n + 1))
    done
    HOTKEY_NAME=$(sed -n 's/.* text="\([^"]*\)" .*/\1/p' <<<"$CONTROL")
    click_control "$DIALOG" "$CONFIG_OK"
    expect_indicator Waiting 5000
}

# ---------------------------------------------------------------- the options file

# read_placement [BEAMLATCH]: sets PLACEMENT to the status window's placement
# as Windows reports it, 44 bytes in hex: what a save now must write.
read_placement() {
    PLACEMENT=$(probe placement "${WIN_PID[${1:-beamlatch}]}") || fail "the status window's placement can be read" "none"
}

# hex_to_file "01 AB ..." FILE
hex_to_file() {
    local byte escaped=""
    for byte in $1; do escaped+="\\x$byte"; done
    printf "$escaped" >"$2"
}

hex_bytes() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | tr a-f A-F; }

# expect_options_file WHO HOTKEY8 PLACEMENT44 MODE RESERVED3: the options
# file in WHO's folder is 56 bytes holding exactly these (hex, spaced).
expect_options_file() {
    local file=$SDIR/$1/Beamlatch.opt want="$2 $3 $4 $5" got
    [ -f "$file" ] || fail "an options file $file" "none"
    got=$(hex_bytes "$file")
    [ "$(stat -c %s "$file")" = 56 ] || fail "a 56-byte options file" "$(stat -c %s "$file") bytes: $got"
    [ "$got" = "$want" ] || fail "the options file holds: $want" "$got"
}

# Default hotkey (Backspace) as the file holds it: key data, then virtual key.
DEFAULT_HOTKEY="01 00 0E C0 08 00 00 00"

# A user's click on the OK button of the box titled CAPTION.
click_box_button() {
    local caption=$1 button=$2 out rect x1 y1 x2 y2
    out=$(probe box "$caption") || fail "a box titled \"$caption\" is open" "none found"
    rect=$(sed -n "s/.* button=\"$button\"@\([-0-9,]*\).*/\1/p" <<<"$out")
    [ -n "$rect" ] || fail "the box titled \"$caption\" has a button \"$button\"" "box: $out"
    IFS=, read -r x1 y1 x2 y2 <<<"$rect"
    click_at $(((x1 + x2) / 2)) $(((y1 + y2) / 2))
}

# Lines in which the stand-in logged a key message sent by another process.
sent_key_lines() { grep -E ' key (down|up) .* sent$' "$SDIR/standin.log" || true; }

# expect_keys_paired: for every key code, the key messages sent to the game
# went down, up, down, up... and ended up: no key left held, none pressed twice.
expect_keys_paired() {
    local unpaired
    unpaired=$(sent_key_lines | sed -n 's/.* key \(down\|up\) vk=\(0x[0-9A-F]*\) .*/\2 \1/p' | awk '
        { want = held[$1] ? "up" : "down"
          if ($2 != want) { print $1 " went " $2 " after " (held[$1] ? "down" : "up") " (message " NR ")"; exit }
          held[$1] = !held[$1]; n[$1]++ }
        END { for (vk in held) if (held[vk]) print vk " left held after " n[vk] " messages" }')
    [ -z "$unpaired" ] || fail "every key-down sent to the game followed by its key-up, and no key left held" "$unpaired"
}

# ---------------------------------------------------------------- failing

# fail EXPECTED ACTUAL: reports the scenario's failure with what the
# stand-in logged and a screenshot, then ends the scenario.
fail() {
    local expected=$1 actual=$2 shot=$SDIR/failure.png
    screenshot "$shot"
    {
        echo "FAIL: $SCENARIO"
        echo "  expected: $expected"
        echo "  actual:   $actual"
        echo "  screenshot: $shot"
        local who
        for who in "${!WIN_PID[@]}"; do echo "  process $who: Windows pid ${WIN_PID[$who]}, Unix pid ${UNIX_PID[$who]:-?}"; done
        echo "  visible windows:"
        probe windows | grep ' visible=1 ' | sed 's/^/    /'
        local out
        for out in "$SDIR"/*.out; do
            [ -s "$out" ] || continue
            echo "  $(basename "$out"), last lines:"
            grep -v '^ALSA lib' "$out" | tail -n 5 | sed 's/^/    /'
        done
        if [ -s "$SDIR/standin.log" ]; then
            echo "  stand-in log ($SDIR/standin.log), last lines:"
            tail -n 15 "$SDIR/standin.log" | sed 's/^/    /'
        else
            echo "  stand-in log: none (no stand-in in this scenario, or it logged nothing)"
        fi
    } >&2
    exit 1
}
