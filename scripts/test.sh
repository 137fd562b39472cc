#!/usr/bin/env bash
# Builds everything and runs every test: every shell file in the repository
# through shellcheck and every Python file through pyflakes, the mutation
# command's own tests (not the command itself), the behaviour
# tests natively (plain and under AddressSanitizer/UndefinedBehaviorSanitizer),
# the options-file fuzzer for 30 s, the Windows builds for x86_64 and i686, the
# release packages built twice and compared, a short run of the benchmark, and
# the end-to-end scenarios under Wine on Xvfb (pytest, one Wine session per
# worker).
#
# After the packages, the stages run side by side as soon as what they need is
# built: the lint, the Wine prefix the scenarios' sessions copy, the native
# builds and the fuzzer beside the Windows builds; the scenarios once the
# x86_64 build is there; the package check and the benchmark once both Windows
# builds are. Each stage writes its output to
# build/test-logs/STAGE.log, a line is printed as each one ends, and the end of
# the log of each that failed. Last come the scenarios' output, the wall time
# of each stage, and pytest's summary line. Fails when any stage fails.

# The stages are functions that `launch` calls through "$@".
# shellcheck disable=SC2317
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
workers=$((cores < 8 ? cores : 8))
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# The package check copies the source tree while the scenarios and the
# benchmark run: no Python may write its byte code into it meanwhile.
export PYTHONDONTWRITEBYTECODE=1
# The one Wine prefix that every session of the scenarios and the benchmark
# copies (e2e/harness/session.py), made anew for each run of the command.
export BEAMLATCH_E2E_PREFIX_TEMPLATE=$PWD/build/e2e-prefix

logs=build/test-logs
rm -rf "$logs" "$BEAMLATCH_E2E_PREFIX_TEMPLATE"
mkdir -p "$logs"

started=$(date +%s.%N)
since_start() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# ---------------------------------------------------------------- the stages

lint() {
    local shell_files=() file first
    # Every tracked shell script, by its name or by its first line.
    while IFS= read -r -d '' file; do
        first=
        [[ $file == *.sh ]] || IFS= read -r first <"$file" || true
        if [[ $file == *.sh || $first =~ ^#!.*[/\ ](ba|da)?sh(\ |$) ]]; then
            shell_files+=("$file")
        fi
    done < <(git ls-files -z)
    echo "shellcheck: ${shell_files[*]}"
    shellcheck "${shell_files[@]}"
    local python_files=()
    mapfile -t python_files < <(git ls-files '*.py')
    echo "pyflakes: ${python_files[*]}"
    /usr/bin/python3 -m pyflakes "${python_files[@]}"
    # The mutation command's own tests (where it finds mutants); the command itself is not run here.
    /usr/bin/python3 -m pytest -q -p no:cacheprovider scripts/mutate_test.py
}

behaviour_tests() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
    cmake --build "$dir" -j "$cores"
    ctest --test-dir "$dir" --output-on-failure -j "$cores"
}

scenarios() {
    /usr/bin/python3 -m pytest e2e -n "$workers" --reruns 1 --build build/mingw-x86_64
}

# The prefix the sessions copy, made while the Windows build runs rather than
# by the first scenario's session (which would make it if it were missing).
wine_prefix() {
    /usr/bin/python3 - <<'EOF'
import sys
sys.path.insert(0, "e2e")
from harness import private_session
with private_session("prefix", "build/test-logs/e2e-prefix"):
    pass
EOF
}

# ---------------------------------------------------------------- running them

# running: the process id of each stage still running -> the stage's slug.
declare -A title log running status_of began ended
order=()

# launch NICENESS SLUG TITLE COMMAND...: starts a stage in the background, its
# output in build/test-logs/SLUG.log. Niceness 0 for the x86_64 build, which
# the scenarios wait for, for the scenarios, whose waits for events have limits
# of a second or less, for the Wine prefix they copy and for the fuzzer's 30 s;
# 5 for the benchmark, whose waits allow 5 s and more (its three Wine sessions
# start while the scenarios run), and for the i686 build, which the benchmark
# and the package check wait for; 10 for the package check's builds and the
# fuzzer's (scripts/fuzz.sh lowers it itself), which the fuzzing waits for; 15
# for the behaviour tests' builds and runs, most of the command's CPU time,
# which nothing waits for: they take what the rest leaves, and end last, on
# every core. Alone on 8 cores the scenarios' waits set how long the command
# takes; two at once keep every core busy to the end, and then the CPU time
# they need does, whatever the order. The order only keeps what waits rather
# than computes (the 30 s of fuzzing, a scenario) from being left for last.
launch() {
    local niceness=$1 slug=$2
    title[$slug]=$3
    log[$slug]=$logs/$slug.log
    shift 3
    began[$slug]=$(since_start)
    order+=("$slug")
    (
        [ "$niceness" -eq 0 ] || renice -n "$niceness" -p "$BASHPID" >/dev/null || true
        "$@"
    ) >"${log[$slug]}" 2>&1 </dev/null &
    running[$!]=$slug
    printf '[%6s s] started  %s\n' "${began[$slug]}" "${title[$slug]}"
}

# Not run, because a stage it needs failed.
skip() {
    title[$1]=$2
    order+=("$1")
    status_of[$1]="not run"
    printf '[%6s s] not run  %s: %s\n' "$(since_start)" "$2" "$3"
}

# Waits for the next stage to end and prints how it went: the end of its log
# when it failed. Sets `finished` to its slug.
finished=
wait_for_one() {
    local pid status=0
    wait -n -p pid "${!running[@]}" || status=$?
    finished=${running[$pid]}
    unset "running[$pid]"
    ended[$finished]=$(since_start)
    local wall
    wall=$(awk -v a="${began[$finished]}" -v b="${ended[$finished]}" 'BEGIN { printf "%.1f", b - a }')
    if [ "$status" -eq 0 ]; then
        status_of[$finished]=passed
        printf '[%6s s] passed   %s, in %s s\n' "${ended[$finished]}" "${title[$finished]}" "$wall"
    else
        status_of[$finished]=FAILED
        failures+=("${title[$finished]}")
        printf '[%6s s] FAILED   %s, in %s s (exit %s); log %s\n' \
            "${ended[$finished]}" "${title[$finished]}" "$wall" "$status" "${log[$finished]}"
        # The scenarios' output is printed whole at the end.
        if [ "$finished" != scenarios ]; then
            printf -- '----- the end of %s\n' "${log[$finished]}"
            tail -n 60 "${log[$finished]}"
            printf -- '-----\n'
        fi
    fi
}

print_times() {
    local slug
    printf '\nWall time per stage (seconds from the start of the command):\n'
    printf '  %7s %7s %7s\n' from to wall
    for slug in "${order[@]}"; do
        if [ -n "${ended[$slug]:-}" ]; then
            awk -v a="${began[$slug]}" -v b="${ended[$slug]}" -v s="${status_of[$slug]}" -v t="${title[$slug]}" \
                'BEGIN { printf "  %7.1f %7.1f %7.1f  %-7s %s\n", a, b, b - a, s, t }'
        else
            printf '  %7s %7s %7s  %-7s %s\n' - - - "${status_of[$slug]:-running}" "${title[$slug]}"
        fi
    done
    printf '  %23s  in all\n' "$(since_start)"
}
# On an early exit (an interrupt), the times so far.
trap print_times EXIT

failures=()

# Everything after needs the packages: alone, first.
launch 0 packages "Packages" bash scripts/install_deps.sh
wait_for_one
if [ "${status_of[packages]}" != passed ]; then
    exit 1
fi

echo "Every stage's output is in $logs; pytest runs $workers workers"
launch 0 windows-x86_64 "Windows build, x86_64" bash scripts/build_windows.sh x86_64
launch 0 lint "Every shell file through shellcheck, every Python file through pyflakes" lint
launch 0 wine-prefix "Wine prefix for the scenarios and the benchmark" wine_prefix
launch 15 native "Behaviour tests" behaviour_tests build/native
launch 15 sanitize "Behaviour tests under AddressSanitizer and UndefinedBehaviorSanitizer" \
    behaviour_tests build/sanitize -DBEAMLATCH_SANITIZE=ON
# The fuzzer's build yields the CPU by itself; its 30 s of fuzzing does not.
launch 0 fuzz "Options-file loader under libFuzzer, 30 s" bash scripts/fuzz.sh 30

package_title="Release packages: reproducible, and holding the executables built above"
bench_title="Benchmark smoke: beamlatch.exe and the baseline side by side, every figure measured"
while [ ${#running[@]} -gt 0 ]; do
    wait_for_one
    case $finished in
        windows-x86_64)
            if [ "${status_of[$finished]}" = passed ]; then
                launch 0 scenarios "End-to-end scenarios under Wine" scenarios
            else
                skip scenarios "End-to-end scenarios under Wine" "needs the x86_64 build"
            fi
            # Only now: beside the x86_64 build it would slow that one down.
            launch 5 windows-i686 "Windows build, i686" bash scripts/build_windows.sh i686
            ;;
        windows-i686)
            if [ "${status_of[$finished]}" = passed ] && [ "${status_of[windows-x86_64]}" = passed ]; then
                launch 10 package "$package_title" bash scripts/check_package.sh
                launch 5 bench "$bench_title" bash scripts/bench.sh --smoke
            else
                skip package "$package_title" "needs both Windows builds"
                skip bench "$bench_title" "needs both Windows builds"
            fi
            ;;
    esac
done

trap - EXIT
if [ -f "${log[scenarios]:-}" ]; then
    printf '\n=== %s (%s)\n' "${title[scenarios]}" "${log[scenarios]}"
    cat "${log[scenarios]}"
fi
print_times
status=0
if [ ${#failures[@]} -gt 0 ]; then
    printf 'Failed: %s\n' "${failures[@]}"
    status=1
fi
# pytest's own last line, its summary, is the command's last.
if [ -f "${log[scenarios]:-}" ]; then
    tail -n 1 "${log[scenarios]}"
fi
exit "$status"
