# The Windows session ending while Beamlatch runs: the game's light key is
# released and the settings are saved before the process is ended.

scenario session_end 60 "the session ends with the lights on: the key released, the settings saved, no stopped line"
scenario_session_end() {
    # Beamlatch before the game: Wine ends the processes in the order they
    # started, so Beamlatch's turn comes while the game still runs.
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

    timeout 60 wine wineboot --end-session >"$SDIR/wineboot.out" 2>&1 ||
        fail "wineboot ends the session" "$(tail -n 3 "$SDIR/wineboot.out")"
    expect_exit 0 10000
    expect_options_file beamlatch "$DEFAULT_HOTKEY" "$PLACEMENT" 00 "00 00 00"
    local after
    after=$(tail -n +"$((lines_before + 1))" "$SDIR/standin.log" | grep -E ' key (down|up) .* sent$')
    [[ "$after" == *" key up vk=0x4C lparam=0x00000000 sent" && $(grep -c . <<<"$after") = 1 ]] ||
        fail "the key-up of L and nothing else (no F3 for a stopped line) reaches the game as the session ends" \
            "${after:-nothing}"
    expect_keys_paired
}
