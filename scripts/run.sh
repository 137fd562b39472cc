#!/usr/bin/env bash
# Runs Beamlatch beside the stand-in game under Wine.
#
#   scripts/run.sh [OUTPUT_DIR]
#
# Installs what is missing, builds what is missing, then:
# - with a display ($DISPLAY reachable): starts Beamlatch and the stand-in
#   game for a person to try; it ends when Beamlatch's window is closed.
# - without one: plays a short scripted session on a private Xvfb display and
#   writes screenshots and the stand-in's event log to OUTPUT_DIR
#   (default build/run-output), printing where they are.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/mingw-x86_64
OUT=${1:-$ROOT/build/run-output}

"$ROOT/scripts/install_deps.sh"

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD"

source "$ROOT/e2e/lib.sh"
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

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    start_wine "$PREFIX" "$OUT" || exit 1
    mkdir -p "$PLAY_DIR"
    ln -sfn "$PLAY_DIR" "$OUT/beamlatch"
    start_beamlatch
    expect_indicator Waiting 15000
    start_standin
    cat <<EOF

Beamlatch (the small window at the top left) and the stand-in game ("Live for Speed") are running.
- Click the game window, then press Backspace (Beamlatch's default hotkey) to latch its headlights.
- Double-click Beamlatch's window while no game runs to configure it.
- Close Beamlatch's window to end; the game window closes with it.
The game's event log: $OUT/standin.log
EOF
    while alive "${UNIX_PID[beamlatch]}"; do sleep 0.5; done
    probe standin quit >/dev/null 2>&1
    echo "Beamlatch has ended. Event log: $OUT/standin.log"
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

# The hotkey, pressed by a user in the game window.
click_game_window
xdotool key BackSpace
sleep 1
shot 04-hotkey "after pressing the hotkey (Backspace) in the game"
xdotool key BackSpace
sleep 1
shot 05-hotkey-again "after pressing it again"

click_close_button
expect_exit 0 10000
sleep 0.5
shot 06-closed "Beamlatch closed with its close button; the game shows the stopped line"
probe standin quit >/dev/null
expect_exit 0 5000 standin

echo "Screenshots, the stand-in's event log (standin.log) and Beamlatch's folder with its options file are in $OUT"
