#!/usr/bin/env bash
# Redraws the icons and resynthesises the waves from generate_resources.cpp
# (into resources/icons and resources/waves), then renders the icons at 8x
# into docs/icons for readers without Windows (needs ImageMagick).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${CXX:-g++}" -std=c++17 -O2 -Wall -Wextra -o "$work/generate_resources" "$here/generate_resources.cpp"
"$work/generate_resources" "$root/resources"

# A checkerboard of one tile per icon pixel, so transparent pixels show as such.
convert -size 16x16 xc:'#ffffff' -fill '#d4d4d4' -draw 'rectangle 0,0 7,7' -draw 'rectangle 8,8 15,15' "$work/tile.png"
mkdir -p "$root/docs/icons"
for ico in "$root"/resources/icons/*.ico; do
  name=$(basename "$ico" .ico)
  count=$(identify "$ico" | wc -l)
  for ((i = 0; i < count; i++)); do
    size=$(identify -format '%w' "${ico}[$i]")
    convert -size $((size * 8))x$((size * 8)) tile:"$work/tile.png" \
      \( "${ico}[$i]" -filter point -resize 800% \) -composite \
      -strip -define png:exclude-chunks=date,time "$root/docs/icons/$name-$size.png"
  done
done
echo "Wrote resources/icons, resources/waves and docs/icons"
