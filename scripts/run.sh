#!/usr/bin/env bash
# Runs Beamlatch beside the stand-in game under Wine.
#
#   scripts/run.sh [OUTPUT_DIR]
#
# Installs what is missing, builds what is missing, then:
# - with a display ($DISPLAY reachable): starts Beamlatch for a person to try,
#   and the stand-in game when they press Enter in the terminal, so that
#   Beamlatch can be configured first (only possible while no game runs). The
#   game can be started again after it was closed; the session ends when
#   Beamlatch's window is closed.
# - without one: plays a short scripted session on a private Xvfb display and
#   writes screenshots and the stand-in's event log to OUTPUT_DIR
#   (default build/run-output), printing where they are.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/mingw-x86_64
OUT=${1:-$ROOT/build/run-output}

source "$ROOT/e2e/lib.sh"
build_windows_programs
set +e  # the helpers test and report their own failures

rm -rf "$OUT"
mkdir -p "$OUT"
SDIR=$OUT
SCENARIO=run
trap session_stop EXIT
trap 'exit 130' INT TERM

# One prefix for every run, so that only the first one waits for wineboot;
# Beamlatch keeps its options file in its own folder between runs.
PREFIX=$ROOT/build/wine-prefix
PLAY_DIR=$ROOT/build/run-beamlatch

# The stand-in game for a person at the display. Each start gets a fresh
# event log; the earlier ones are kept beside it, numbered.
GAME_RUNS=0
start_game() {
    local log=$OUT/game/standin.log
    GAME_RUNS=$((GAME_RUNS + 1))
    [ -f "$log" ] && mv "$log" "$OUT/game/standin.$((GAME_RUNS - 1)).log"
    start_standin
    cat <<EOF

The stand-in game ("Live for Speed") is running. Click its window, then press Beamlatch's hotkey
(Backspace unless you chose another) to latch its headlights; press it again to let them go.
Closing the game ends Beamlatch too, which saves its settings; closing Beamlatch's window ends both.
The game's event log: $OUT/standin.log
EOF
}

game_running() { [ -n "${UNIX_PID[standin]:-}" ] && alive "${UNIX_PID[standin]}"; }

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    start_wine "$PREFIX" "$OUT" || exit 1
    mkdir -p "$PLAY_DIR"
    ln -sfn "$PLAY_DIR" "$OUT/beamlatch"
    # Enter in this terminal starts the game; without a terminal it starts at once.
    terminal=0
    [ -t 0 ] && terminal=1
    while :; do
        start_beamlatch
        expect_indicator Waiting 15000
        echo
        echo "Beamlatch is running: the small window at the top left, waiting for the game. Close it to end."
        if [ $terminal = 1 ]; then
            echo "Double-click it now to choose its hotkey and reminder (only possible while no game runs),"
            echo "then press Enter here to start the stand-in game."
        else
            start_game
        fi
        while alive "${UNIX_PID[beamlatch]}"; do
            if [ $terminal = 0 ]; then
                sleep 0.5
            elif read -r -t 0.5 _; then
                if game_running; then echo "The game is already running."; else start_game; fi
            elif [ $? -le 128 ]; then
                terminal=0  # the input has ended: nobody can press Enter any more
                game_running || start_game
            fi
        done
        if game_running; then
            # Beamlatch's window was closed: the game goes with it.
            probe standin quit >/dev/null 2>&1
            expect_exit 0 5000 standin
            echo "Beamlatch has ended, and the game with it."
            break
        fi
        [ $GAME_RUNS -gt 0 ] && [ $terminal = 1 ] || { echo "Beamlatch has ended."; break; }
        echo
        echo "The game was closed, and Beamlatch ended with it, saving its settings."
        echo "Press Enter to start Beamlatch again (then Enter once more for the game), or q and Enter to finish."
        read -r answer || break
        [ "$answer" = q ] && break
    done
    echo "Beamlatch's folder with its options file: $PLAY_DIR. The game's event logs: $OUT/game"
    exit 0
fi

# ---------------------------------------------------------------- headless: a scripted session

# Beamlatch runs in $OUT/beamlatch, afresh, so the session starts from the defaults.
start_xvfb "$OUT" || exit 1
start_wine "$PREFIX" "$OUT" || exit 1

shot() {
    screenshot "$OUT/$1.png"
    echo "  $1.png: $2"
}

echo "Scripted session on $DISPLAY:"
start_beamlatch
expect_indicator Waiting 15000
shot 01-waiting "Beamlatch waits for the game"

start_standin
expect_indicator Found 5000
shot 02-found "the game is found"

# The welcome lines come two seconds after the game was found; the unlit bulb follows them.
expect_indicator LightsOff 10000
shot 03-welcome "after the welcome lines"

# crop_to_both SCREENSHOT PICTURE: the part of a screenshot that holds
# Beamlatch's status window and the game's client area, with a margin.
crop_to_both() {
    local rect l t r b margin=12
    rect=$(probe status "${WIN_PID[beamlatch]}" | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
    IFS=, read -r l t r b <<<"$rect"
    game_client_area
    l=$((l < CLIENT_X ? l : CLIENT_X)) t=$((t < CLIENT_Y ? t : CLIENT_Y))
    r=$((r > CLIENT_X + CLIENT_W ? r : CLIENT_X + CLIENT_W)) b=$((b > CLIENT_Y + CLIENT_H ? b : CLIENT_Y + CLIENT_H))
    l=$((l > margin ? l - margin : 0)) t=$((t > margin ? t - margin : 0))
    /usr/bin/convert "$1" -crop "$((r + margin - l))x$((b + margin - t))+$l+$t" +repage "$2"
}

# The hotkey, pressed by a user in the game window: the lit bulb, the game's
# headlights on and the reminder's dot in the game window.
click_game_window
xdotool key BackSpace
expect_indicator LightsOn 3000
expect_dot standard "$OUT/04-hotkey.png"
echo "  04-hotkey.png: after pressing the hotkey (Backspace) in the game: lights on, with the reminder's dot"
crop_to_both "$OUT/04-hotkey.png" "$OUT/beamlatch-at-work.png"
echo "  beamlatch-at-work.png: the lit bulb beside the game, cropped from 04-hotkey.png"
xdotool key BackSpace
expect_indicator LightsOff 3000
sleep 0.3
shot 05-hotkey-again "after pressing it again: lights off"

click_close_button
expect_exit 0 10000
sleep 0.5
shot 06-closed "Beamlatch closed with its close button; the game shows the stopped line"
probe standin quit >/dev/null
expect_exit 0 5000 standin

echo "Screenshots, the stand-in's event log (standin.log) and Beamlatch's folder with its options file are in $OUT"
