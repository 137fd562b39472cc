#!/usr/bin/env bash
# Builds the options-file fuzzer (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for SECONDS (30 by
# default) from the committed corpus tests/fuzz/corpus. New inputs go to
# build/fuzz/corpus; an input that breaks a property is kept as
# build/fuzz/crash-* and the run fails.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# The build yields the CPU to whatever runs beside it (the test command runs
# the end-to-end scenarios beside it); the fuzzing does not, so that it gets
# all of its time.
nice -n 10 cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBEAMLATCH_FUZZ=ON >/dev/null
nice -n 10 cmake --build build/fuzz -j "$(nproc)"

mkdir -p build/fuzz/corpus
log=build/fuzz/fuzz.log
# Inputs up to 128 bytes: three of set-up and files well past 56 bytes.
if build/fuzz/tests/fuzz/options_file_fuzzer -max_total_time="$seconds" -max_len=128 -print_final_stats=1 \
       -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    corpus=$(find build/fuzz/corpus tests/fuzz/corpus -type f | wc -l)
    echo "options-file fuzzer: $runs inputs in $seconds s, no property broken (corpus $corpus inputs; log $log)"
else
    grep -v -E '^#[0-9]+' "$log" | tail -n 40
    echo "options-file fuzzer: a property broke; the input is in build/fuzz/crash-* (log $log)" >&2
    exit 1
fi
