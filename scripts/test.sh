#!/usr/bin/env bash
# Builds everything and runs every test: the scripts through shellcheck and
# pyflakes and the mutation command's own tests (not the command itself), the
# behaviour tests natively (plain and under AddressSanitizer/
# UndefinedBehaviorSanitizer), the options-file fuzzer for 30 s, the Windows
# builds for x86_64 and i686, the release packages built twice and compared,
# a short run of the benchmark, and the end-to-end scenarios under Wine on
# Xvfb (pytest, one Wine session per worker). Prints the wall time of each
# stage, and ends with pytest's summary line.

# The stages are functions that `stage` calls through "$@".
# shellcheck disable=SC2317
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
workers=$((jobs < 8 ? jobs : 8))
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

stages=()
started=$(date +%s.%N)
# stage NAME COMMAND...: runs one stage and notes its wall time.
stage() {
    local name=$1 start status=0
    shift
    printf '\n=== %s\n' "$name"
    start=$(date +%s.%N)
    "$@" || status=$?
    stages+=("$(awk -v a="$start" -v b="$(date +%s.%N)" -v n="$name" 'BEGIN { printf "%6.1f s  %s", b - a, n }')")
    return "$status"
}
print_times() {
    printf '\nWall time per stage:\n'
    printf '  %s\n' "${stages[@]}"
    awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "  %6.1f s  in all\n", b - a }'
}
trap print_times EXIT

lint_scripts() {
    shellcheck scripts/*.sh .ci/run
    /usr/bin/python3 -m pyflakes e2e/*.py e2e/harness/*.py scripts/*.py
    # The mutation command's own tests (where it finds mutants); the command itself is not run here.
    /usr/bin/python3 -m pytest -q -p no:cacheprovider scripts/mutate_test.py
}

behaviour_tests() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# pytest's own last line, its summary, is repeated as the command's last.
scenarios() {
    /usr/bin/python3 -m pytest e2e -n "$workers" --reruns 1 --build build/mingw-x86_64 2>&1 | tee build/e2e.log
    return "${PIPESTATUS[0]}"
}

stage "Packages" bash scripts/install_deps.sh
stage "Scripts through shellcheck and pyflakes, the mutation command's own tests" lint_scripts
stage "Behaviour tests" behaviour_tests build/native
stage "Behaviour tests under AddressSanitizer and UndefinedBehaviorSanitizer" \
    behaviour_tests build/sanitize -DBEAMLATCH_SANITIZE=ON
stage "Options-file loader under libFuzzer, 30 s" bash scripts/fuzz.sh 30
stage "Windows builds, x86_64 and i686" bash scripts/build_windows.sh x86_64 i686
stage "Release packages: reproducible, and holding the executables built above" bash scripts/check_package.sh
stage "Benchmark smoke: beamlatch.exe and the baseline side by side, every figure measured" \
    bash scripts/bench.sh --smoke >/dev/null
status=0
stage "End-to-end scenarios under Wine" scenarios || status=$?
trap - EXIT
print_times
tail -n 1 build/e2e.log
exit "$status"
