# The light switch and the reminder: real hotkey presses in the game window,
# the stand-in's key state and log, and screenshots of the dot.

# Beamlatch connected beside the stand-in (started with the options given),
# past the welcome, with the game window holding the keyboard.
connected_to_standin() {
    start_standin "$@"
    start_beamlatch
    expect_indicator LightsOff 10000
    click_game_window
}

# The user presses Beamlatch's hotkey (Backspace by default).
press_hotkey() { xdotool key BackSpace; }

# Sent key lines of one direction and code, e.g. sent_keys down 0x4C.
sent_keys() { sent_key_lines | grep -c " key $1 vk=$2 lparam=0x00000000 sent$"; }

# log_interval FROM TO: sets INTERVAL to the whole milliseconds between the
# first stand-in log lines matching FROM and TO.
log_interval() {
    local from to
    from=$(standin_time "$1") to=$(standin_time "$2")
    [ -n "$from" ] && [ -n "$to" ] || fail "the stand-in logged '$1' and then '$2'" "$(tail -n 5 "$SDIR/standin.log")"
    INTERVAL=$(awk -v a="$from" -v b="$to" 'BEGIN { printf "%d", b - a }')
}

# expect_game_holds CODE 0|1: the stand-in's key state entry of CODE.
expect_game_holds() {
    local got
    got=$(probe read $((KEY_STATE_TABLE_ADDRESS + $1)) 1)
    [ "$got" = "0$2" ] || fail "the game's key state entry of $1 reads 0$2" "$got"
}

scenario lights_latch 60 "the hotkey latches the game's light key and shows the lit bulb; a second press releases it"
scenario_lights_latch() {
    connected_to_standin
    press_hotkey
    expect_indicator LightsOn 2000
    expect_only_indicator LightsOn
    expect_game_holds 0x4C 1
    grep -q ' lights on$' "$SDIR/standin.log" || fail "the stand-in shows its headlights on" "no 'lights on' line"
    sleep 1  # polls meanwhile find the key held and leave it so
    expect_only_indicator LightsOn
    [ "$(sent_keys down 0x4C)/$(sent_keys up 0x4C)" = 1/0 ] ||
        fail "one key-down of L (0x4C) and no key-up while latched" "$(sent_key_lines)"

    press_hotkey
    expect_indicator LightsOff 2000
    expect_only_indicator LightsOff
    expect_game_holds 0x4C 0
    [ "$(sent_keys down 0x4C)/$(sent_keys up 0x4C)" = 1/1 ] ||
        fail "one key-down and one key-up of L in all" "$(sent_key_lines)"
    grep -q ' lights off$' "$SDIR/standin.log" || fail "the stand-in shows its headlights off" "no 'lights off' line"
}

scenario lights_follow_the_game 60 "the game dropping the key turns Beamlatch off within a poll or two"
scenario_lights_follow_the_game() {
    connected_to_standin --light-key 0xBA  # a code above 127 on the way
    press_hotkey
    expect_indicator LightsOn 2000
    expect_game_holds 0xBA 1
    local lines_before
    lines_before=$(wc -l <"$SDIR/standin.log")
    standin_command drop
    expect_indicator LightsOff 2000
    # Both times from the stand-in's log: the probe's own start-up under Wine
    # would blur a time taken from outside.
    log_interval ' dropped vk=0xBA$' ' key up vk=0xBA .* sent$'
    note "Beamlatch followed ${INTERVAL} ms after the game dropped the key"
    [ "$INTERVAL" -le 300 ] || fail "Beamlatch follows within two polls (200 ms, 300 ms with slack)" "$INTERVAL ms"
    # Nothing new was pressed: the game's release is followed by the one key-up
    # of switching off, which leaves the key released.
    local after
    after=$(tail -n +"$((lines_before + 1))" "$SDIR/standin.log" | grep -E ' key (down|up) .* sent$')
    [ "$(grep -c . <<<"$after")" = 1 ] && [[ "$after" == *" key up vk=0xBA lparam=0x00000000 sent" ]] ||
        fail "after the drop, one key-up of 0xBA and no key-down" "$after"
    expect_game_holds 0xBA 0
    sleep 0.5
    expect_only_indicator LightsOff
}

scenario lights_gate_holds_press 60 "a press made while the game's input gate is closed acts once it opens"
scenario_lights_gate_holds_press() {
    connected_to_standin
    standin_command gate 1
    press_hotkey
    sleep 0.6
    expect_only_indicator LightsOff
    [ "$(sent_keys down 0x4C)" = 0 ] || fail "nothing sent while the gate is closed" "$(sent_key_lines)"
    standin_command gate 0
    expect_indicator LightsOn 2000
    log_interval ' gate 0$' ' key down vk=0x4C .* sent$'
    note "the held press acted ${INTERVAL} ms after the gate opened"
    [ "$INTERVAL" -le 300 ] || fail "the press acts within two polls of the gate opening (300 ms with slack)" "$INTERVAL ms"
    expect_game_holds 0x4C 1
}

scenario lights_visual_reminder 60 "the visual reminder paints its dot where the layout puts it, standard and compact"
scenario_lights_visual_reminder() {
    connected_to_standin
    local layout shot=$SDIR/lights-off.png
    for layout in standard compact; do
        [ $layout = compact ] && standin_command view 3
        press_hotkey
        expect_indicator LightsOn 2000
        expect_dot $layout "$SDIR/dot-$layout.png"
        note "$layout dot: $PIXEL at $DOT_X,$DOT_Y in a ${CLIENT_W}x$CLIENT_H client area"
        press_hotkey
        expect_indicator LightsOff 2000
        # The game repaints its window as its lights go off, and nothing paints the dot again.
        sleep 0.3
        screenshot "$shot"
        [ "$(pixel_at "$shot" "$DOT_X" "$DOT_Y")" != "$DOT_COLOUR" ] ||
            fail "no dot at $DOT_X,$DOT_Y once the lights are off and the game has repainted" "the fill colour"
    done
}

scenario lights_on_at_close 60 "closing with the lights on releases the key before anything else reaches the game"
scenario_lights_on_at_close() {
    connected_to_standin
    press_hotkey
    expect_indicator LightsOn 2000
    local lines_before
    lines_before=$(wc -l <"$SDIR/standin.log")
    click_close_button
    expect_exit 0 5000
    expect_game_holds 0x4C 0
    # What reached the game after the click: key messages and F3 lines.
    local first
    first=$(tail -n +"$((lines_before + 1))" "$SDIR/standin.log" | grep -E ' key (down|up) .* sent$| f3 line ' | head -n1)
    [[ "$first" == *" key up vk=0x4C lparam=0x00000000 sent" ]] ||
        fail "the key-up of L is the first thing the game receives on close" "${first:-nothing}"
    local vk downs ups
    for vk in $(sent_key_lines | sed -n 's/.* key \(down\|up\) vk=\(0x[0-9A-F]*\) .*/\2/p' | sort -u); do
        downs=$(sent_keys down "$vk") ups=$(sent_keys up "$vk")
        [ "$downs" = "$ups" ] || fail "every key-down of $vk matched by a key-up" "$downs down, $ups up"
    done
}
