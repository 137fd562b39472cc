#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine,
# and nothing when it is all there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev zip unzip
  clang libclang-rt-dev llvm
  mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64
  wine wine64 xvfb xdotool x11-utils imagemagick
  # Debian's own Python (/usr/bin/python3), which these packages serve: the
  # end-to-end scenarios, the benchmark and the soak (psutil: their process control).
  python3 python3-pytest python3-pytest-timeout python3-pytest-xdist python3-pytest-rerunfailures
  python3-psutil
  python3-pyflakes shellcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
