#!/usr/bin/env bash
# The run command: builds the program and the stand-in vault service, starts the service on loopback
# with its data in ${XDG_DATA_HOME:-~/.local/share}/corvane-keymira, and the program with a settings file
# that points at it. The service stops when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
build=${KM_RUN_BUILD_DIR:-$root/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_TESTS=OFF -DKM_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "Built: $(cd "$build" && ls corvane-keymira keymira-vault 2>/dev/null | tr '\n' ' ')"

host=127.0.0.1
port=${KM_RUN_PORT:-45050}
data=${XDG_DATA_HOME:-$HOME/.local/share}/corvane-keymira
mkdir -p "$data/outbox"

# The program keeps its settings beside its executable; point a new one at the local service.
settings="$build/corvanekm.cpf"
if ! grep -qiF '[Remote Server]' "$settings" 2>/dev/null; then
  printf '[Remote Server]\nServer IP=%s\nServer port=%s\n\n' "$host" "$port" >>"$settings"
fi

"$build/keymira-vault" --listen "$host:$port" --db "$data/vault.db" --outbox "$data/outbox" &
vault_pid=$!
trap 'kill "$vault_pid" 2>/dev/null || true; wait "$vault_pid" 2>/dev/null || true' EXIT
sleep 0.3
if ! kill -0 "$vault_pid" 2>/dev/null; then
  echo "The vault service did not start (is port $port in use? KM_RUN_PORT picks another)." >&2
  exit 1
fi
echo "Vault service on $host:$port; sign-up and reset codes land in $data/outbox"

"$build/corvane-keymira"
