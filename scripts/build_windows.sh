#!/usr/bin/env bash
# Builds the Release Windows programs for each ARCH (x86_64, i686) into
# build/mingw-ARCH, configuring the folder on first use.
#
#   scripts/build_windows.sh ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
for arch in "$@"; do
    if [ ! -f "build/mingw-$arch/CMakeCache.txt" ]; then
        cmake -S . -B "build/mingw-$arch" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
              -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "build/mingw-$arch" -j "$(nproc)"
done
