# The Windows session ending while Beamlatch runs: the game's light key is
# released and the settings are saved before the process is ended.

scenario session_end 60 "the session ends with the lights on: the key released, the settings saved, no stopped line"
scenario_session_end() {
    start_beamlatch
    expect_indicator Waiting 10000
    start_standin_watched
    expect_indicator LightsOff 5000
    click_game_window
    xdotool key BackSpace
    expect_indicator LightsOn 2000
    read_placement
    local lines_before
    lines_before=$(wc -l <"$SDIR/standin.log")

    # The messages a log-off sends, to Beamlatch alone: `wineboot --end-session`
    # does the same but may end the game first when the machine is busy, and
    # then no key-up could reach it.
    probe end-session "${WIN_PID[beamlatch]}" >"$SDIR/end-session.out" ||
        fail "Beamlatch lets the session end" "$(cat "$SDIR/end-session.out")"
    expect_exit 0 10000
    expect_options_file beamlatch "$DEFAULT_HOTKEY" "$PLACEMENT" 00 "00 00 00"
    local after
    after=$(tail -n +"$((lines_before + 1))" "$SDIR/standin.log" | grep -E ' key (down|up) .* sent$')
    [[ "$after" == *" key up vk=0x4C lparam=0x00000000 sent" && $(grep -c . <<<"$after") = 1 ]] ||
        fail "the key-up of L and nothing else (no F3 for a stopped line) reaches the game as the session ends" \
            "${after:-nothing}"
    expect_keys_paired
}
