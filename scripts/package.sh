#!/usr/bin/env bash
# Builds the release beamlatch.exe for x86_64 and i686 and packs each, with
# the players' README.txt, into a zip; writes SHA256SUMS beside them.
#
#   scripts/package.sh [OUTPUT_DIR]              (default: dist)
#   scripts/package.sh OUTPUT_DIR --use-builds   packs build/mingw-ARCH/beamlatch.exe as
#                                                built already (the test command's builds)
#
# The same commit gives the same bytes wherever and whenever it is packed:
# the executables carry no time stamp or build path, and the zip entries
# have a fixed order, fixed permissions and one fixed time: SOURCE_DATE_EPOCH
# when it is set, else the time of the last commit, else 2000-01-01.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$ROOT/dist}
USE_BUILDS=0
[ "${2:-}" = --use-builds ] && USE_BUILDS=1
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

bash "$ROOT/scripts/install_deps.sh"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=946684800
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

rm -f "$OUT"/beamlatch-*.zip "$OUT/SHA256SUMS"
zips=()
for arch in x86_64 i686; do
    if [ $USE_BUILDS = 1 ]; then
        build=$ROOT/build/mingw-$arch
        [ -f "$build/beamlatch.exe" ] || { echo "package: no $build/beamlatch.exe to pack" >&2; exit 1; }
    else
        # A build folder of its own, from scratch, so nothing cached from other builds reaches the package.
        build=$ROOT/build/package-$arch
        rm -rf "$build"
        cmake -S "$ROOT" -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
              -DCMAKE_BUILD_TYPE=Release -DBEAMLATCH_STANDIN=OFF >/dev/null
        cmake --build "$build" --target beamlatch
    fi
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

    rm -rf "${stage:?}/$arch"
    mkdir "$stage/$arch"
    cp "$build/beamlatch.exe" "$stage/$arch/beamlatch.exe"
    # Windows line endings, whatever the checkout has.
    sed 's/\r$//; s/$/\r/' "$ROOT/docs/player-readme.txt" >"$stage/$arch/README.txt"
    chmod 0644 "$stage/$arch/beamlatch.exe" "$stage/$arch/README.txt"
    touch -d "@$SOURCE_DATE_EPOCH" "$stage/$arch/beamlatch.exe" "$stage/$arch/README.txt"

    zip_name=beamlatch-$version-$arch.zip
    # zip stores local time: UTC makes it the same everywhere. -X leaves out
    # the owner and the extra time fields, -D directory entries.
    (cd "$stage/$arch" && TZ=UTC zip -q -X -D -9 "$OUT/$zip_name" beamlatch.exe README.txt)
    zips+=("$zip_name")
done

(cd "$OUT" && sha256sum "${zips[@]}" >SHA256SUMS)
echo "Packages in $OUT:"
(cd "$OUT" && ls -l "${zips[@]}" SHA256SUMS)
