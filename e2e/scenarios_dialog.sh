# The configuration dialog with the keyboard alone, and options files whose
# placement would keep the status window out of reach.

# ------------------------------------------------------------------ the configuration dialog by keyboard

scenario dialog_enter_on_set_hotkey 60 "Tab to \"Set hotkey\" and Enter: the dialog waits for the next key, F6"
scenario_dialog_enter_on_set_hotkey() {
    start_beamlatch
    expect_indicator Waiting 10000
    open_config_dialog
    expect_control "$DIALOG" "$CONFIG_OK" focus=1       # OK, the first tab stop
    xdotool key Tab Tab
    expect_control_within 2000 "$DIALOG" "$CONFIG_SET_HOTKEY" focus=1
    xdotool key Return
    expect_control_within 2000 "$DIALOG" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    # Enter's release has come and gone: the dialog still waits.
    sleep 0.5
    expect_control "$DIALOG" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    expect_control "$DIALOG" "$CONFIG_OK" enabled=0
    xdotool key F6
    expect_control_within 2000 "$DIALOG" "$CONFIG_HOTKEY_NAME" 'text="F6"'
    expect_control "$DIALOG" "$CONFIG_OK" enabled=1
    # The focus stays on the dialog, where Enter is OK.
    xdotool key Return
    expect_indicator Waiting 5000
    probe box "Beamlatch configuration" >/dev/null && fail "Enter confirms the dialog" "it is still open"
    read_placement
    click_close_button
    expect_exit 0 5000
    expect_options_file beamlatch "01 00 40 C0 75 00 00 00" "$PLACEMENT" 00 "00 00 00"
}

scenario dialog_escape_while_capturing 60 "Escape while \"Set hotkey\" waits ends the wait, not the dialog; OK keeps the other change"
scenario_dialog_escape_while_capturing() {
    start_beamlatch
    expect_indicator Waiting 10000
    open_config_dialog
    control_line "$DIALOG" "$CONFIG_HOTKEY_NAME"
    local name
    name=$(sed -n 's/.* \(text="[^"]*"\) .*/\1/p' <<<"$CONTROL")  # as the platform spells it
    click_control "$DIALOG" "$CONFIG_AUDIBLE"
    expect_control "$DIALOG" "$CONFIG_AUDIBLE" checked=1
    click_control "$DIALOG" "$CONFIG_SET_HOTKEY"
    expect_control_within 2000 "$DIALOG" "$CONFIG_HOTKEY_NAME" 'text="PRESS A KEY"'
    xdotool key Escape
    sleep 0.5
    probe box "Beamlatch configuration" >/dev/null || fail "the dialog stays open after Escape" "it has closed"
    expect_control_within 2000 "$DIALOG" "$CONFIG_HOTKEY_NAME" "$name"
    local controls id
    controls=$(probe controls "$DIALOG")
    for id in "$CONFIG_OK" "$CONFIG_CANCEL" "$CONFIG_SET_HOTKEY" "$CONFIG_AUDIBLE" "$CONFIG_VISUAL" "$CONFIG_NONE" \
        "$CONFIG_HOTKEY_LABEL" "$CONFIG_REMINDER_LABEL"; do
        grep -q "^id=$id .* enabled=1 " <<<"$controls" || fail "control $id is enabled again" "$controls"
    done
    expect_control "$DIALOG" "$CONFIG_HOTKEY_NAME" "$name"
    expect_control "$DIALOG" "$CONFIG_AUDIBLE" checked=1
    click_control "$DIALOG" "$CONFIG_OK"
    expect_indicator Waiting 5000
    read_placement
    click_close_button
    expect_exit 0 5000
    expect_options_file beamlatch "$DEFAULT_HOTKEY" "$PLACEMENT" 01 "00 00 00"
}

# ------------------------------------------------------------------ placements that cannot show the window

# The placement of a fresh options file: the window at 3,3, 38 by 57 pixels.
DEFAULT_RECT="3,3,41,60"

scenario placement_out_of_reach 120 "an inverted, a huge or a hidden placement in the file: the window opens at the default place, and stays so"
scenario_placement_out_of_reach() {
    local placements=(
        # name, show command, normal rectangle
        "inverted 01 2C 01 00 00 C8 00 00 00 C8 00 00 00 01 01 00 00"   # 300,200 to 200,257
        "huge 01 00 00 00 00 00 00 00 00 A0 86 01 00 A0 86 01 00"       # 0,0 to 100000,100000
        "hidden 00 C8 00 00 00 96 00 00 00 EE 00 00 00 CF 00 00 00"     # SW_HIDE at 200,150
    )
    local line name show rect saved run status
    for line in "${placements[@]}"; do
        read -r name show rect <<<"$line"
        mkdir -p "$SDIR/$name"
        # F8, None, and reserved bytes: the rest of the record, which is kept.
        hex_to_file "$SAVED_HOTKEY 2C 00 00 00 00 00 00 00 $show 00 00 00 $(printf 'FF %.0s' {1..16})$rect 02 AB CD EF" \
            "$SDIR/$name/Beamlatch.opt"
        for run in first next; do
            start_beamlatch "$name"
            expect_indicator Waiting 10000 "$name"
            status=$(probe status "${WIN_PID[$name]}")
            [[ "$status" == *" visible=1 rect=$DEFAULT_RECT "* ]] ||
                fail "$name, $run run: the status window shows at $DEFAULT_RECT" "$status"
            read_placement "$name"
            click_close_button "$name"
            expect_exit 0 5000 "$name"
            [ $run = first ] && saved=$PLACEMENT
            [ "$PLACEMENT" = "$saved" ] || fail "$name: the next run opens the same way: $saved" "$PLACEMENT"
            expect_options_file "$name" "$SAVED_HOTKEY" "$saved" 02 "AB CD EF"
        done
    done
}
