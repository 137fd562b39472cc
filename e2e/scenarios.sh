# The end-to-end scenarios. Each is a function scenario_NAME, registered
# with `scenario NAME LIMIT_SECONDS "what it shows"`, in the order they run.
# The helpers are in e2e/lib.sh; a scenario fails through `fail`, and passes
# when its function returns.

# ------------------------------------------------------------------ the stand-in itself

scenario standin_memory 60 "the stand-in's memory sits at the game's addresses, seen from another process"
scenario_standin_memory() {
    start_standin --light-key 0x48 --gate 2 --view 3
    local address want got h_entry=$((KEY_STATE_TABLE_ADDRESS + 0x48))
    for address_want in "$VERSION_TEXT_ADDRESS:$SUPPORTED_VERSION_BYTES" "$LIGHT_KEY_BINDING_ADDRESS:48" \
        "$INPUT_GATE_ADDRESS:02" "$VIEW_MODE_ADDRESS:03" "$h_entry:00"; do
        address=${address_want%%:*}; want=${address_want#*:}
        got=$(probe read "$address" $(wc -w <<<"$want")) || got="(unreadable)"
        [ "$got" = "$want" ] || fail "byte(s) at $address read $want" "$got"
    done

    # A real key held in the game window shows in the key state table.
    click_game_window
    xdotool keydown h
    got=$(probe read "$h_entry" 1)
    xdotool keyup h
    [ "$got" = "01" ] || fail "the entry of H reads 01 while H is held" "$got"
    [ "$(probe read "$h_entry" 1)" = "00" ] || fail "the entry of H reads 00 once H is released" "$(probe read "$h_entry" 1)"

    # F3 down then up shows the slot's zero-terminated text.
    probe write "$MESSAGE_SLOT_ADDRESS" 5E 33 42 65 61 6D 00 41 || fail "the message slot can be written" "the write failed"
    probe send-key down 0x72 && probe send-key up 0x72
    grep -q 'f3 line "^3Beam" bytes=5E 33 42 65 61 6D$' "$SDIR/standin.log" ||
        fail "the stand-in logs the F3 line \"^3Beam\" with its bytes" "no such line"

    standin_command refuse-access on
    probe read "$VERSION_TEXT_ADDRESS" "$VERSION_TEXT_SIZE" >/dev/null && fail "no other process can open the stand-in after refuse-access" "a read succeeded"
    standin_command refuse-access off
    standin_command quit
    expect_exit 0 5000 standin
}

# ------------------------------------------------------------------ start-up and waiting

scenario no_game 100 "no game: Beamlatch waits, with no handle growth over 300 polls"
scenario_no_game() {
    start_beamlatch
    expect_indicator Waiting 10000
    expect_only_indicator Waiting
    # Past the start-up sounds and the first caption flash (51 polls), whose
    # threads and handles Wine makes once.
    sleep 6
    count_handles
    local base=$HANDLES base_process=$PROCESS_HANDLES series=$HANDLES i
    for i in 1 2 3 4 5 6; do  # 6 x 5 s: 300 polls of 100 ms
        sleep 5
        count_handles
        series+=" $HANDLES"
    done
    note "handles over 300 polls: $series; handles to processes: $base_process -> $PROCESS_HANDLES"
    [ "$HANDLES" -le "$base" ] || fail "no handle growth over 300 polls" "handle counts every 5 s: $series"
    [ "$PROCESS_HANDLES" -le "$base_process" ] || fail "no process handles kept" "$base_process -> $PROCESS_HANDLES"
    expect_running
    expect_only_indicator Waiting
}

scenario game_started_later 60 "a game started later is found within one poll"
scenario_game_started_later() {
    start_beamlatch
    expect_indicator Waiting 10000
    start_standin_watched
    local latency
    latency=$(ms_between "$(standin_time 'creating window')" "$FOUND_AT")
    note "found ${latency} ms after the game window was created"
    # One poll is 100 ms; the rest allows for Wine's timer and our watcher.
    [ "$latency" -le 200 ] || fail "Found within one poll (100 ms, 200 ms with slack) of the game window" "$latency ms"
    expect_only_indicator Found
    [ -z "$(sent_key_lines)" ] || fail "nothing sent to the game before the welcome" "$(sent_key_lines)"
}

scenario second_copy 60 "a second copy shows the Error box and ends with -1; the first closes with 0"
scenario_second_copy() {
    start_beamlatch first
    expect_indicator Waiting 10000 first
    start_beamlatch second
    local box
    box=$(probe wait-box Error 10000) || fail "the second copy shows a box titled \"Error\"" "no such box"
    [[ "$box" == *" pid=${WIN_PID[second]} "* ]] ||
        fail "the Error box belongs to the second copy (pid ${WIN_PID[second]})" "$box"
    [[ "$box" == *' text="You are already running Beamlatch."'* ]] ||
        fail "the box reads \"You are already running Beamlatch.\"" "$box"
    expect_running second
    click_box_button Error OK
    expect_exit 255 5000 second
    expect_running first
    expect_only_indicator Waiting first
    press_alt_f4_on first
    expect_exit 0 5000 first
}

# ------------------------------------------------------------------ a game that is not the supported one

# The game is running but must not count: Beamlatch stays waiting and keeps
# no handle of it. Then the stand-in becomes the supported game ($@ after
# "--" is the command that does it), and the next poll finds it: proof that
# Beamlatch polled all along.
unsupported_game() {
    local options=() fix=()
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift; fix=("$@")
    start_beamlatch
    expect_indicator Waiting 10000
    count_handles
    local base=$HANDLES base_process=$PROCESS_HANDLES
    start_standin "${options[@]}"
    sleep 5  # 50 polls
    expect_only_indicator Waiting
    count_handles
    note "handles before the game: $base ($base_process to processes); after 50 polls: $HANDLES ($PROCESS_HANDLES)"
    [ "$PROCESS_HANDLES" -le "$base_process" ] ||
        fail "Beamlatch holds no handle of the game's process" "handles to processes: $base_process -> $PROCESS_HANDLES"
    [ "$HANDLES" -le "$base" ] || fail "no handle growth while the game is refused" "$base -> $HANDLES"
    standin_command "${fix[@]}"
    expect_indicator Found 1000
}

scenario other_version 60 "another version of the game: Beamlatch stays waiting and leaks no handle"
scenario_other_version() { unsupported_game --version "0.3H2 " -- version "0.3H3 "; }

scenario version_without_blank 60 "a version text \"0.3H3\" and a zero byte is another version"
scenario_version_without_blank() { unsupported_game --version "0.3H3" -- version "0.3H3 "; }

scenario game_refuses_access 60 "a game process that cannot be opened counts as no game"
scenario_game_refuses_access() { unsupported_game --refuse-access on -- refuse-access off; }

# ------------------------------------------------------------------ the game going away

# The game quits once Beamlatch shows indicator $1: Beamlatch saves, ends
# with 0 on the next poll and sends the game nothing on the way. The game
# comes after the placement is read, so that it can quit while Found well
# before the welcome lines are due two seconds later.
game_quits() {
    local state=$1
    start_beamlatch
    expect_indicator Waiting 10000
    read_placement
    start_standin
    expect_indicator "$state" 10000
    local sent_before
    sent_before=$(sent_key_lines | wc -l)
    standin_command quit
    expect_exit 0 5000 standin
    expect_exit 0 3000
    [ "$(sent_key_lines | wc -l)" = "$sent_before" ] || fail "nothing sent to the game once it quits" "$(sent_key_lines)"
    ! grep -q 'f3 line .*stopped' "$SDIR/standin.log" || fail "no stopped line when the game quits" "$(grep 'f3 line' "$SDIR/standin.log")"
    expect_options_file beamlatch "$DEFAULT_HOTKEY" "$PLACEMENT" 00 "00 00 00"
}

scenario game_quits_while_found 60 "the game quits before the welcome: exit 0, saved, nothing sent"
scenario_game_quits_while_found() {
    game_quits Found
    [ -z "$(sent_key_lines)" ] || fail "nothing sent to the game before the welcome" "$(sent_key_lines)"
}

scenario game_quits_when_connected 60 "the game quits after the welcome: exit 0, saved, nothing sent"
scenario_game_quits_when_connected() { game_quits LightsOff; }

# ------------------------------------------------------------------ closing and the options file

scenario close_with_no_game 60 "closing with no game ends with 0 and saves the defaults and the placement"
scenario_close_with_no_game() {
    start_beamlatch
    expect_indicator Waiting 10000
    read_placement
    click_close_button
    expect_exit 0 5000
    expect_options_file beamlatch "$DEFAULT_HOTKEY" "$PLACEMENT" 00 "00 00 00"
}

# A saved options file: F8 as hotkey, the window at 200,150 (38 x 57).
SAVED_HOTKEY="01 00 42 C0 77 00 00 00"
SAVED_PLACEMENT="2C 00 00 00 00 00 00 00 01 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF C8 00 00 00 96 00 00 00 EE 00 00 00 CF 00 00 00"
# write_saved_options MODE RESERVED3: that file, in Beamlatch's folder.
write_saved_options() {
    mkdir -p "$SDIR/beamlatch"
    hex_to_file "$SAVED_HOTKEY $SAVED_PLACEMENT $1 $2" "$SDIR/beamlatch/Beamlatch.opt"
}

scenario saved_settings_kept 60 "a saved placement is applied at start, and the file survives a run byte for byte"
scenario_saved_settings_kept() {
    # None as reminder, and reserved bytes that nothing assigns.
    write_saved_options 02 "AB CD EF"
    start_beamlatch
    expect_indicator Waiting 10000
    status_window
    local rect
    rect=$(probe status "${WIN_PID[beamlatch]}" | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
    [ "$rect" = "200,150,238,207" ] || fail "the status window opens at its saved place 200,150,238,207" "$rect"
    read_placement
    [ "$PLACEMENT" = "$SAVED_PLACEMENT" ] ||
        fail "the window's placement is the saved one: $SAVED_PLACEMENT" "$PLACEMENT"
    click_close_button
    expect_exit 0 5000
    expect_options_file beamlatch "$SAVED_HOTKEY" "$SAVED_PLACEMENT" 02 "AB CD EF"
}

scenario read_only_options_file 60 "a read-only options file is read, kept unchanged on close, and the user is told"
scenario_read_only_options_file() {
    write_saved_options 01 "00 00 00"
    chmod a-w "$SDIR/beamlatch/Beamlatch.opt"
    local before
    before=$(hex_bytes "$SDIR/beamlatch/Beamlatch.opt")
    start_beamlatch
    expect_indicator Waiting 10000
    click_close_button
    local box
    box=$(probe wait-box Error 10000) || fail "closing shows a box titled \"Error\"" "no such box"
    [[ "$box" == *' text="Unable to save settings."'* ]] || fail "the box reads \"Unable to save settings.\"" "$box"
    click_box_button Error OK
    expect_exit 0 5000
    [ "$(hex_bytes "$SDIR/beamlatch/Beamlatch.opt")" = "$before" ] ||
        fail "the read-only file is unchanged: $before" "$(hex_bytes "$SDIR/beamlatch/Beamlatch.opt")"
    [ "$(stat -c %A "$SDIR/beamlatch/Beamlatch.opt")" = "-r--r--r--" ] ||
        fail "the file keeps its read-only mode" "$(stat -c %A "$SDIR/beamlatch/Beamlatch.opt")"
    [ ! -e "$SDIR/beamlatch/Beamlatch.opt.tmp" ] || fail "no temporary file is left" "Beamlatch.opt.tmp exists"
}

# ------------------------------------------------------------------ the configuration dialog

scenario configure_hotkey_and_mode 60 "hotkey and reminder chosen in the configuration dialog reach the file on close"
scenario_configure_hotkey_and_mode() {
    start_beamlatch
    expect_indicator Waiting 10000
    open_config_dialog
    local dialog=$DIALOG
    probe status "${WIN_PID[beamlatch]}" | grep -q ' visible=0 ' ||
        fail "the status window hides while the dialog is open" "$(probe status "${WIN_PID[beamlatch]}")"
    expect_control "$dialog" "$CONFIG_VISUAL" checked=1  # the default
    control_line "$dialog" "$CONFIG_HOTKEY_NAME"        # the key's name, as the platform spells it
    grep -qi 'text="backspace"' <<<"$CONTROL" || fail "the hotkey shows as Backspace" "$CONTROL"

    click_control "$dialog" "$CONFIG_AUDIBLE"
    expect_control "$dialog" "$CONFIG_AUDIBLE" checked=1
    expect_control "$dialog" "$CONFIG_VISUAL" checked=0
    click_control "$dialog" "$CONFIG_SET_HOTKEY"
    expect_control "$dialog" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    expect_control "$dialog" "$CONFIG_OK" enabled=0
    # The key is taken on its release: held, the dialog still waits.
    xdotool keydown F8
    sleep 0.3
    expect_control "$dialog" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    xdotool keyup F8
    expect_control_within 2000 "$dialog" "$CONFIG_HOTKEY_NAME" 'text="F8"'  # the released F8 becomes the hotkey
    expect_control "$dialog" "$CONFIG_OK" enabled=1
    click_control "$dialog" "$CONFIG_OK"

    expect_indicator Waiting 5000
    probe box "Beamlatch configuration" >/dev/null && fail "OK closes the dialog" "it is still open"
    read_placement
    click_close_button
    expect_exit 0 5000
    expect_options_file beamlatch "01 00 42 C0 77 00 00 00" "$PLACEMENT" 01 "00 00 00"
}
