#!/usr/bin/env bash
# Builds everything and runs every test: the behaviour tests natively (plain
# and under AddressSanitizer/UndefinedBehaviorSanitizer), the options-file
# fuzzer for 30 s, the Windows builds for x86_64 and i686, the release
# packages built twice and compared, a short run of the benchmark, and the
# end-to-end scenarios under Wine on Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh

jobs=$(nproc)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

step() { printf '\n=== %s\n' "$*"; }

step "Behaviour tests"
cmake -S . -B build/native "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native -j "$jobs"
ctest --test-dir build/native --output-on-failure -j "$jobs"

step "Behaviour tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DBEAMLATCH_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

step "Options-file loader under libFuzzer, 30 s"
bash scripts/fuzz.sh 30

for arch in x86_64 i686; do
  step "Windows build, $arch"
  cmake -S . -B "build/mingw-$arch" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "build/mingw-$arch" -j "$jobs"
done

step "Release packages: reproducible, and holding the executables built above"
bash scripts/check_package.sh

step "Benchmark smoke: beamlatch.exe and the baseline side by side, every figure measured"
bash scripts/bench.sh --smoke >/dev/null

step "End-to-end scenarios under Wine"
bash e2e/run.sh build/mingw-x86_64
