#!/usr/bin/env bash
# The run command: builds the program and the stand-in vault service, starts the service on loopback
# with its data in ~/.local/share/corvane-keymira, and the program with a settings file that points at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
build=${KM_RUN_BUILD_DIR:-$root/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_TESTS=OFF -DKM_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "Built: $(cd "$build" && ls corvane-keymira keymira-vault 2>/dev/null | tr '\n' ' ')"
