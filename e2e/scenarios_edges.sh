# The edges of a run: presses from before the game, a held hotkey, a press
# before the welcome, a game that hangs at the close or quits during the
# welcome, and an options file another program holds at start.

# count_f3_lines: sets F3_LINES to the lines the stand-in has shown.
count_f3_lines() { F3_LINES=$(f3_times | grep -c . || true); }

# wait_for_f3_lines N TIMEOUT_MS: until the stand-in has shown N lines.
wait_for_f3_lines() {
    local want=$1 timeout=$2 n=0
    count_f3_lines
    until [ "$F3_LINES" -ge "$want" ]; do
        [ $((n * 50)) -ge "$timeout" ] && fail "the stand-in shows $want in-game lines within $timeout ms" "$F3_LINES"
        sleep 0.05; n=$((n + 1)); count_f3_lines
    done
}

scenario stale_press_before_game 90 "the press that chose the hotkey in the dialog does not switch the lights when the game appears"
scenario_stale_press_before_game() {
    start_beamlatch
    expect_indicator Waiting 10000
    choose_hotkey F6
    [ "$HOTKEY_NAME" = F6 ] || fail "the dialog shows F6 as the hotkey" "$HOTKEY_NAME"
    start_standin
    expect_indicator LightsOff 10000
    wait_for_f3_lines 3 5000
    sleep 0.5
    [ "$(sent_keys down 0x4C)" = 0 ] || fail "no key-down reaches the game that nobody asked for" "$(sent_key_lines)"
    expect_game_holds 0x4C 0
    expect_only_indicator LightsOff
    # The next F6 is the user's, and counts.
    click_game_window; xdotool key F6
    expect_indicator LightsOn 2000
    expect_game_holds 0x4C 1
}

scenario press_before_welcome 60 "lights switched on before the welcome stay on, and the welcome ends on the lit bulb"
scenario_press_before_welcome() {
    start_beamlatch
    expect_indicator Waiting 10000
    start_standin_watched
    # At once, by SendInput: the two seconds before the welcome leave no time
    # for finding the game window and clicking it first.
    probe press 0x08 1 0 0 >/dev/null || fail "the probe presses Backspace" "it could not"
    wait_for_f3_lines 3 5000
    local first
    first=$(grep -E ' key down vk=0x4C .* sent$| f3 line ' "$SDIR/standin.log" | head -n1)
    [[ "$first" == *" key down vk=0x4C "* ]] || fail "the key went down before the welcome's first line" "$first"
    sleep 0.6  # the last line's pause, and a poll after it
    expect_only_indicator LightsOn
    expect_game_holds 0x4C 1
    [ "$(sent_keys up 0x4C)" = 0 ] || fail "the key stays held through the welcome" "$(sent_key_lines)"
    click_game_window; press_hotkey
    expect_indicator LightsOff 2000
    expect_game_holds 0x4C 0
}

scenario hung_game_at_close 90 "a key-up the hung game could not take reaches it when it wakes, after Beamlatch has ended"
scenario_hung_game_at_close() {
    connected_to_standin
    press_hotkey
    expect_indicator LightsOn 2000
    expect_game_holds 0x4C 1
    standin_command hang 20000
    # Past 5 s without a message the system counts the game hung.
    sleep 6
    # Under Wine the X keyboard is read by the thread of the focused window,
    # here the hung game's: the press goes in through SendInput instead.
    probe press 0x08 1 0 0 >/dev/null || fail "the probe presses Backspace" "it could not"
    expect_indicator LightsOff 3000
    expect_game_holds 0x4C 1
    click_close_button
    expect_exit 0 12000
    grep -q ' awake$' "$SDIR/standin.log" && fail "Beamlatch ends while the stand-in is still hung" "it woke first"
    local n=0
    until grep -q ' awake$' "$SDIR/standin.log"; do
        [ $n -ge 300 ] && fail "the stand-in wakes" "still hung after 30 s"
        sleep 0.1; n=$((n + 1))
    done
    sleep 0.5  # what waited in its queue is handled
    expect_game_holds 0x4C 0
}

scenario options_file_held_at_start 60 "an options file another program holds at start is left byte for byte as it was"
scenario_options_file_held_at_start() {
    local hotkey_f5="01 00 3F C0 74 00 00 00" file=$SDIR/beamlatch/Beamlatch.opt before
    mkdir -p "$SDIR/beamlatch"
    hex_to_file "$hotkey_f5 $SAVED_PLACEMENT 01 00 00 00" "$file"   # F5, Audible
    before=$(hex_bytes "$file")
    (cd "$SDIR/beamlatch" && exec wine "$PROBE_EXE" hold-file Beamlatch.opt 5000) >"$SDIR/hold.out" 2>>"$SDIR/probe.err" &
    local holder=$! n=0
    remember_pid "$holder"
    until grep -q '^held' "$SDIR/hold.out"; do
        [ $n -ge 100 ] && fail "another program holds the options file" "$(cat "$SDIR/hold.out")"
        sleep 0.1; n=$((n + 1))
    done
    start_beamlatch
    expect_indicator Waiting 10000
    wait "$holder" || fail "the other program lets go of the file" "$(cat "$SDIR/hold.out")"
    click_close_button
    expect_exit 0 5000
    [ "$(hex_bytes "$file")" = "$before" ] || fail "the options file as it was: $before" "$(hex_bytes "$file")"
}

scenario game_quits_during_welcome 60 "a game that quits right after the welcome's first line costs one box at most, and Beamlatch ends"
scenario_game_quits_during_welcome() {
    start_standin
    start_beamlatch
    expect_indicator Found 10000
    wait_for_f3_lines 1 5000
    standin_command quit
    local boxes=0 n=0
    while kill -0 "${UNIX_PID[beamlatch]}" 2>/dev/null; do
        [ $n -ge 150 ] && fail "Beamlatch ends once the game has gone" "still running after 15 s, $boxes boxes"
        if probe box Error >/dev/null; then
            boxes=$((boxes + 1))
            click_box_button Error OK
            sleep 0.3
        fi
        sleep 0.1; n=$((n + 1))
    done
    note "$boxes error box(es) after the game quit"
    [ "$boxes" -le 1 ] || fail "one error box at most" "$boxes"
    expect_exit 0 1000
}

scenario hotkey_held_two_seconds 60 "the hotkey held down while the keyboard repeats it is one press: one key-down, the lit bulb"
scenario_hotkey_held_two_seconds() {
    connected_to_standin
    xdotool keydown BackSpace
    sleep 2
    xdotool keyup BackSpace
    sleep 0.5
    local repeats
    repeats=$(grep -c ' key down vk=0x08 .* queued$' "$SDIR/standin.log" || true)
    note "the stand-in saw $repeats key-downs of Backspace from the keyboard"
    [ "$repeats" -ge 3 ] || fail "the keyboard repeats the held key" "$repeats key-downs"
    [ "$(sent_keys down 0x4C)/$(sent_keys up 0x4C)" = 1/0 ] ||
        fail "one key-down of L and no key-up" "$(sent_key_lines)"
    expect_only_indicator LightsOn
    expect_game_holds 0x4C 1
}
