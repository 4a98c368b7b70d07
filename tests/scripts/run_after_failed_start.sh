#!/usr/bin/env bash
# scripts/run.sh after a start that failed on a busy port: the next run, on another port, must point
# the program's settings at the port the service really listens on, keeping the rest of the file.
# Usage: run_after_failed_start.sh KEYMIRA_VAULT_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
vault_exe=$(realpath "$1")
tmp=$(mktemp -d)
busy_pid=
trap '[ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A build folder with the real service and a stand-in program that records its settings and whether
# the service answers at the port they name.
build=$tmp/build
mkdir -p "$build"
ln -s "$vault_exe" "$build/keymira-vault"
cat >"$build/corvane-keymira" <<'STUB'
#!/usr/bin/env bash
here=$(dirname "$0")
cp "$here/corvanekm.cpf" "$here/seen.cpf"
port=$(sed -n 's/^Server port=//p' "$here/corvanekm.cpf")
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo reached >"$here/reached"; fi
STUB
chmod +x "$build/corvane-keymira"

# Another service holds a port.
: >"$tmp/busy.log"
"$vault_exe" --listen 127.0.0.1:0 --db "$tmp/busy.db" --outbox "$tmp/busy-outbox" >"$tmp/busy.log" 2>&1 &
busy_pid=$!
for _ in $(seq 100); do
  busy_port=$(sed -n "s/^listening on .*://p" "$tmp/busy.log")
  [ -n "$busy_port" ] && break
  sleep 0.1
done
[ -n "$busy_port" ] || fail "the busy service did not start"

run() {
  KM_RUN_BUILD=0 KM_RUN_BUILD_DIR="$build" XDG_DATA_HOME="$tmp/data" KM_RUN_PORT=$1 bash "$root/scripts/run.sh"
}

# Each case: the settings before the runs; the first run fails on the busy port, the second picks a free one.
cases=(
  ""
  $'[Remote Server]\nServer IP=10.9.9.9\nServer port=1\n\n[Grid]\nwidth=5\n'
  $'[Grid]\r\nwidth=5\r\n[remote server]\r\nserver port = 2\r\n'
)
for settings in "${cases[@]}"; do
  rm -f "$build/corvanekm.cpf" "$build/seen.cpf" "$build/reached"
  [ -z "$settings" ] || printf '%s' "$settings" >"$build/corvanekm.cpf"
  if run "$busy_port" >"$tmp/out" 2>&1; then fail "a start on a busy port succeeded"; fi
  grep -q "did not start" "$tmp/out" || fail "no message for the failed start: $(cat "$tmp/out")"
  # The service's own reason, from its log.
  grep -q "cannot listen on" "$tmp/out" || fail "the failed start gives no reason: $(cat "$tmp/out")"
  [ ! -e "$build/seen.cpf" ] || fail "the program ran without a service"

  run 0 >"$tmp/out" 2>&1 || fail "the second run failed: $(cat "$tmp/out")"
  [ -e "$build/reached" ] || fail "the program's settings name no listening service: $(cat "$build/seen.cpf")"
  port=$(sed -n 's/^Server port=//p' "$build/seen.cpf")
  [ "$port" != "$busy_port" ] || fail "the settings kept the busy port"
  grep -q "Vault service on 127.0.0.1:$port;" "$tmp/out" || fail "the run names another port: $(cat "$tmp/out")"
  [ "$(grep -c '^Server IP=127.0.0.1$' "$build/seen.cpf")" = 1 ] || fail "host: $(cat "$build/seen.cpf")"
  [ "$(grep -ci '^server port' "$build/seen.cpf")" = 1 ] || fail "port twice: $(cat "$build/seen.cpf")"
  # The data folder is its owner's alone, and the log holds the service's standard error too.
  [ "$(stat -c %a "$tmp/data/corvane-keymira")" = 700 ] || fail "the data folder is open to others"
  grep -q " database .*, outbox " "$tmp/data/corvane-keymira/vault.log" ||
    fail "the log lacks the service's standard error: $(cat "$tmp/data/corvane-keymira/vault.log")"
  if [[ $settings == *width=5* ]]; then
    grep -q '^width=5' "$build/seen.cpf" || fail "the rest of the settings was lost"
  fi
done
echo "run.sh follows the service's port"
