# Which DLLs Beamlatch loads: users run it from wherever they saved it, often
# a downloads folder, where a DLL of a system name may lie beside it.

# Planted beside beamlatch.exe: winmm.dll, which it needs for its sounds, and
# the audio drivers that Wine's winmm loads by name when a sound first plays
# (on Windows these are wdmaud.drv and its kin). Overridden as native first,
# Wine looks for each in the program's folder before the system folder, as
# Windows does for a DLL that is not one of its known DLLs.
PLANTED_DLLS=(winmm.dll winepulse.drv winealsa.drv wineoss.drv)

scenario planted_dlls 60 "DLLs planted beside beamlatch.exe are never loaded; the clicks reach the system's PlaySoundA"
scenario_planted_dlls() {
    local app=$SDIR/downloads planted=$BUILD/e2e/probe/planted.dll name
    local overrides="$WINEDLLOVERRIDES;winmm,winepulse.drv,winealsa.drv,wineoss.drv=n,b"
    [ -f "$planted" ] || fail "the planted DLL is built" "no $planted"
    mkdir -p "$app"
    cp "$BEAMLATCH_EXE" "$PROBE_EXE" "$app/"
    for name in "${PLANTED_DLLS[@]}"; do cp "$planted" "$app/$name"; done

    # The plants work: a program in that folder that asks for one by name gets it.
    local got
    for name in "${PLANTED_DLLS[@]}"; do
        got=$(WINEDLLOVERRIDES=$overrides wine "$app/probe.exe" load-library "$name" 2>>"$SDIR/probe.err")
        [ -f "$app/planted-$name.loaded" ] ||
            fail "a program that loads $name by name from its folder gets the planted one" "it got ${got:-nothing}"
        rm -f "$app/planted-$name.loaded"
    done

    # Wine's own winmm traces each PlaySound it is asked for, with the sound's resource id.
    WINEDLLOVERRIDES=$overrides WINEDEBUG=-all,trace+winmm BEAMLATCH_EXE=$app/beamlatch.exe start_beamlatch
    expect_indicator Waiting 10000
    expect_no_planted_dll_loaded "$app"
    local n=0 want
    for want in 69 6B; do  # the start-up clicks, waves 105 and 107, asynchronous from the resources
        until grep -qiE "PlaySound.*pszSound='?0*$want'? .*fdwSound=0*40005" "$SDIR/beamlatch.out"; do
            [ $n -ge 50 ] && fail "the system's PlaySound is asked for wave 0x$want" \
                "$(grep -i 'playsound' "$SDIR/beamlatch.out" | head -n 5)"
            sleep 0.1; n=$((n + 1))
        done
    done
    # Past the sounds' own thread opening the audio device.
    sleep 1
    expect_no_planted_dll_loaded "$app"

    # No module at all comes from the program's folder but the program itself.
    local modules line others=""
    modules=$(probe modules "${WIN_PID[beamlatch]}") || fail "the modules of Beamlatch can be listed" "the probe failed"
    printf '%s\n' "$modules" >"$SDIR/modules.txt"
    while IFS= read -r line; do
        line=${line%$'\r'}
        [[ "${line,,}" == 'c:\windows\system32\'* ]] && continue
        [[ "${line,,}" == *'\downloads\beamlatch.exe' ]] && continue
        others+=" $line"
    done <<<"$modules"
    [ -z "$others" ] || fail "every DLL Beamlatch holds comes from the system folder" "also:$others"
    note "modules of Beamlatch: $(wc -l <<<"$modules"), all from the system folder; no planted DLL loaded"

    click_close_button
    expect_exit 0 5000
    expect_no_planted_dll_loaded "$app"
}

# A planted DLL leaves planted-NAME.loaded beside itself, naming the program that loaded it.
expect_no_planted_dll_loaded() {
    local marker
    for marker in "$1"/planted-*.loaded; do
        [ -e "$marker" ] || continue
        fail "no planted DLL is ever loaded" "$(basename "$marker" .loaded | sed 's/^planted-//') was loaded by $(cat "$marker")"
    done
}
