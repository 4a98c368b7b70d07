#!/usr/bin/env bash
# The run command: builds the program and the stand-in vault service, starts the service on loopback
# with its data in ${XDG_DATA_HOME:-~/.local/share}/corvane-keymira, and the program with a settings file
# that points at it. The service stops when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${KM_RUN_BUILD_DIR:-$root/build-release}
# KM_RUN_BUILD=0 runs what the build folder already holds (the script's own test does so).
if [ "${KM_RUN_BUILD:-1}" != 0 ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_TESTS=OFF -DKM_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
  echo "Built: $(cd "$build" && ls corvane-keymira keymira-vault 2>/dev/null | tr '\n' ' ')"
fi

host=127.0.0.1
port=${KM_RUN_PORT:-45050}
data=${XDG_DATA_HOME:-$HOME/.local/share}/corvane-keymira
# The vault's files are its owner's alone: the entry cipher has no key.
mkdir -p "$data"
chmod 700 "$data"

# The service says "listening on HOST:PORT" on its output once bound; its output and its log (its
# standard error) are kept in the data folder.
log="$data/vault.log"
# Emptied here, before the start: the service's own redirection happens only once it is forked, and
# until then the wait below could read the last run's "listening on" line, or find no file at all.
: >"$log"
chmod 600 "$log"
"$build/keymira-vault" --listen "$host:$port" --db "$data/vault.db" --outbox "$data/outbox" >"$log" 2>&1 &
vault_pid=$!
trap 'kill "$vault_pid" 2>/dev/null || true; wait "$vault_pid" 2>/dev/null || true' EXIT
listening=
for _ in $(seq 100); do
  listening=$(sed -n 's/^listening on //p' "$log" | head -n 1)
  if [ -n "$listening" ] || ! kill -0 "$vault_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$listening" ]; then
  echo "The vault service did not start (is port $port in use? KM_RUN_PORT picks another, 0 a free one)." >&2
  tail -n 5 "$log" >&2
  exit 1
fi
port=${listening##*:}
echo "Vault service on $host:$port; sign-up and reset codes land in $data/outbox"

# The program keeps its settings beside its executable: every run points them at the service as it
# listens now, keeping the rest of the file.
settings="$build/corvanekm.cpf"
touch "$settings"
awk -v host="$host" -v port="$port" '
  function point() { print "Server IP=" host; print "Server port=" port; done = 1 }
  { line = tolower($0); sub(/[ \t\r]+$/, "", line) }
  line ~ /^\[/ { inside = (line == "[remote server]"); print; if (inside && !done) point(); next }
  inside && line ~ /^server (ip|port)[ \t]*=/ { next }
  { print }
  END { if (!done) { print "[Remote Server]"; point(); print "" } }
' "$settings" >"$settings.new"
mv "$settings.new" "$settings"

"$build/corvane-keymira"
