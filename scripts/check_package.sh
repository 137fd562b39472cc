#!/usr/bin/env bash
# Checks that the release packages are reproducible and hold what they should:
# packs the executables build/mingw-ARCH holds (which the end-to-end scenarios
# run; scripts/test.sh builds them first), packs once more from scratch from a
# copy of the source in a scratch folder elsewhere (so every build path
# differs), and compares the two byte for byte. Then checks SHA256SUMS, the two
# entries of each zip and their Windows line endings, and the imports of each
# executable (cmake/check_imports.cmake; the 32-bit one: nothing that Windows
# 95 or NT 4.0 lacks).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
fail() { printf 'check_package: %s\n' "$*" >&2; exit 1; }

# The copy has no git history: both runs take the time of the same commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$commit_time
fi

here=$ROOT/build/package-check
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$here"

mkdir "$scratch/source"
tar -C "$ROOT" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$scratch/source" -xf -

bash "$ROOT/scripts/package.sh" "$here" --use-builds >"$scratch/here.log" 2>&1 ||
    { cat "$scratch/here.log"; fail "packing in $ROOT failed"; }
bash "$scratch/source/scripts/package.sh" "$scratch/dist" >"$scratch/copy.log" 2>&1 ||
    { cat "$scratch/copy.log"; fail "packing the copy in $scratch/source failed"; }

first=$(cd "$here" && ls)
second=$(cd "$scratch/dist" && ls)
[ "$first" = "$second" ] || fail "the two runs wrote different files: [$first] and [$second]"
differing=()
for f in $first; do
    cmp -s "$here/$f" "$scratch/dist/$f" && continue
    # Name the entry too, when a zip's content differs rather than its own fields.
    for entry in $(case $f in *.zip) unzip -Z1 "$here/$f" ;; esac); do
        cmp -s <(unzip -p "$here/$f" "$entry") <(unzip -p "$scratch/dist/$f" "$entry") || f+=" ($entry)"
    done
    differing+=("$f")
done
[ ${#differing[@]} -eq 0 ] ||
    fail "built in $ROOT and in $scratch/source, these differ: ${differing[*]}"

(cd "$here" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the zips"
for arch in x86_64 i686; do
    zip=$(cd "$here" && ls beamlatch-*-"$arch".zip)
    entries=$(unzip -Z1 "$here/$zip" | tr '\n' ' ')
    [ "$entries" = "beamlatch.exe README.txt " ] || fail "$zip holds [$entries], not beamlatch.exe and README.txt"
    unzip -p "$here/$zip" beamlatch.exe >"$scratch/beamlatch-$arch.exe"
    cmp -s "$scratch/beamlatch-$arch.exe" "$ROOT/build/mingw-$arch/beamlatch.exe" ||
        fail "beamlatch.exe in $zip is not build/mingw-$arch/beamlatch.exe"
    # Its imports, with this commit's check: a build folder can hold an
    # executable linked before the check last changed. The 32-bit one must
    # start on Windows 95 and NT 4.0.
    windows_95=OFF
    [ "$arch" = i686 ] && windows_95=ON
    cmake -DOBJDUMP="$arch-w64-mingw32-objdump" -DEXE="$scratch/beamlatch-$arch.exe" -DWINDOWS_95=$windows_95 \
          -P "$ROOT/cmake/check_imports.cmake" || fail "beamlatch.exe in $zip imports what it may not"
    bare=$(unzip -p "$here/$zip" README.txt | grep -c -v $'\r$' || true)
    [ "$bare" -eq 0 ] || fail "README.txt in $zip has $bare lines without a Windows line ending"
done
echo "Packages reproducible: ${first//$'\n'/ }"
