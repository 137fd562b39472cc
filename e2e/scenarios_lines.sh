# The lines Beamlatch shows in the game: the welcome two seconds after it
# finds the game, the stopped line when it closes, and the game's own slot
# content back in place after each. The stand-in logs every content of its
# message slot that it sees ("slot" with all 64 bytes) and each line F3 shows.

# The game's own slot content: a text, its zero, and leftovers after it.
OWN_SLOT="5E 37 53 65 65 20 79 6F 75 20 61 74 20 74 68 65 20 74 72 61 63 6B 00
 B7 B8 B9 BA BB BC BD BE BF C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB
 DC DD DE DF"
OWN_SLOT=$(tr -s ' \n' ' ' <<<"$OWN_SLOT" | sed 's/^ //; s/ $//')

STARTED_LINE='^3Beam^2latch ^3started'
SUPPORTED_LINE='^1Supports LFS S1 ^30.3H3 ^1only'
HOTKEY_LINE_START='^3Toggle lights using: ^2'
STOPPED_LINE='^3Beam^1latch ^3stopped'

# slot_block TEXT: the 64 bytes written for a line, in the log's hex.
slot_block() {
    local hex n
    hex=$(hex_bytes <(printf '%s' "$1"))
    n=$(wc -w <<<"$hex")
    while [ "$n" -lt 64 ]; do hex+=" 00"; n=$((n + 1)); done
    echo "$hex"
}

# What the stand-in logged of its slot and of F3, in order, without times.
slot_story() {
    sed -n -e 's/^[^ ]* t=[0-9.]* \(slot .*\)$/\1/p' \
        -e 's/^[^ ]* t=[0-9.]* f3 line \(".*"\) bytes=.*$/f3 \1/p' "$SDIR/standin.log"
}

# line_story TEXT...: what each line leaves in that log, the slot put back after it.
line_story() {
    local text
    for text in "$@"; do
        echo "slot $(slot_block "$text")"
        echo "f3 \"$text\""
        echo "slot $OWN_SLOT"
    done
}

# expect_slot_story TEXT...: the stand-in's slot held its own content, then
# each line and its own content again, in order and with nothing else.
expect_slot_story() {
    local want got
    want=$(echo "slot $OWN_SLOT"; line_story "$@")
    got=$(slot_story)
    [ "$got" = "$want" ] || fail "the slot shows these lines, its own content back after each:
$want" "$got"
}

# f3_times: the stand-in's times of the F3 lines, one per line.
f3_times() { sed -n 's/^[^ ]* t=\([0-9.]*\) f3 line .*/\1/p' "$SDIR/standin.log"; }

scenario welcome_and_farewell 60 "the welcome lines come 2 s after the game is found and the stopped line on close, the slot put back after each"
scenario_welcome_and_farewell() {
    start_beamlatch
    expect_indicator Waiting 10000
    start_standin_watched
    # Well before the welcome, due two seconds after Found.
    probe write "$MESSAGE_SLOT_ADDRESS" $OWN_SLOT || fail "the stand-in's slot can be given its own content" "the write failed"
    expect_indicator LightsOff 10000

    # The default hotkey, Backspace, as the system names it.
    local name hotkey_line
    name=$(probe key-name 0xC00E0001)
    [ -n "$name" ] || fail "the system has a name for Backspace" "none"
    hotkey_line="$HOTKEY_LINE_START$name"
    expect_slot_story "$STARTED_LINE" "$SUPPORTED_LINE" "$hotkey_line"
    local sent
    sent=$(grep -c ' key \(down\|up\) vk=0x72 lparam=0x00000000 sent$' "$SDIR/standin.log")
    [ "$sent" = 6 ] || fail "F3 down and up, sent by Beamlatch, for each of the three lines" "$sent F3 messages"

    local times delay gap1 gap2
    mapfile -t times < <(f3_times)
    delay=$(ms_between "$FOUND_AT" "${times[0]}")
    gap1=$(ms_between "${times[0]}" "${times[1]}")
    gap2=$(ms_between "${times[1]}" "${times[2]}")
    note "first line ${delay} ms after Found; lines ${gap1} and ${gap2} ms apart; hotkey named \"$name\""
    [ "$delay" -ge 1900 ] && [ "$delay" -le 2600 ] ||
        fail "the first line two seconds after the game was found (2000 ms, 1900-2600 with slack)" "$delay ms"
    [ "$gap1" -ge 490 ] && [ "$gap2" -ge 490 ] || fail "each line is held for 500 ms" "lines $gap1 and $gap2 ms apart"

    click_close_button
    expect_exit 0 5000
    expect_slot_story "$STARTED_LINE" "$SUPPORTED_LINE" "$hotkey_line" "$STOPPED_LINE"
    expect_running standin
}

scenario welcome_names_the_chosen_hotkey 60 "the hotkey line names the key chosen in the configuration dialog, as the system does"
scenario_welcome_names_the_chosen_hotkey() {
    start_beamlatch
    expect_indicator Waiting 10000
    choose_hotkey F8
    local name=$HOTKEY_NAME

    start_standin
    expect_indicator LightsOff 10000
    local hotkey_line
    hotkey_line=$(slot_story | sed -n 's/^f3 "\(.*\)"$/\1/p' | sed -n 3p)
    note "the dialog names the hotkey \"$name\""
    [ "$hotkey_line" = "$HOTKEY_LINE_START$name" ] ||
        fail "the third line is \"$HOTKEY_LINE_START$name\"" "\"$hotkey_line\""
}
