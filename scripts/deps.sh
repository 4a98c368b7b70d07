#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing.
# xdg-utils brings xdg-open, which the program calls to open web links and the user guide.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libsqlite3-dev libsodium-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  xvfb xauth xdotool xclip imagemagick fonts-dejavu-core procps sqlite3
  xdg-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
