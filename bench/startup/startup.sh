#!/usr/bin/env bash
# Start-up figures of the real program on a virtual X display (xcb), each the median of several runs:
#   start-up     from the process's start to its main window being mapped on the X server (the moment
#                is taken from the server's own MapNotify event, read as it arrives);
#   memory       peak resident memory (VmHWM) on the login page, once the service shows online;
#   list load    from the Enter that logs in to the grid showing its final state, for a user with
#                <entries> entries: the grid's pixels are polled (about every 0.07 s) until the program
#                is idle, and the load ends at the first poll from which the grid looks as it does
#                then, so after the filter has run and the grid has painted what it keeps showing;
#   memory       peak resident memory once that load is over and the program is idle again, and
#                what stays resident then.
# The service is the stand-in keymira-vault, seeded once per list size through its own database.
#
# Usage: bench/startup/startup.sh [runs (5)] [entries, comma-separated (10000,100000)]
# Builds a RelWithDebInfo build without sanitizers in $KM_STARTUP_BUILD_DIR (default build-release).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
entries=${2:-10000,100000}

if [ "${KM_STARTUP_ON_DISPLAY-}" != 1 ]; then
  [[ "$runs" =~ ^[1-9][0-9]*$ && "$entries" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "usage: $0 [runs] [entries]" >&2; exit 2; }
  for tool in xvfb-run xdotool xev stdbuf import convert; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing (bash scripts/deps.sh)" >&2; exit 1; }
  done
  build=${KM_STARTUP_BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_SANITIZE=OFF -DKM_TESTS=OFF \
    -DKM_BENCH=ON >/dev/null
  # Generated layouts are picked up by the second pass.
  for _ in 1 2; do cmake --build "$build" --target corvane-keymira keymira-vault km_seed_vault >/dev/null; done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  KM_STARTUP_ON_DISPLAY=1 KM_STARTUP_BUILD=$build KM_STARTUP_WORK=$work \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$runs" "$entries"
  exit $?
fi

build=$KM_STARTUP_BUILD work=$KM_STARTUP_WORK
export QT_QPA_PLATFORM=xcb
email=bench@example.com password='Bench#2024'
program_pid='' vault_pid='' listener_pid=''
stop() {
  for pid in "$program_pid" "$listener_pid" "$vault_pid"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  return 0
}
trap stop EXIT
fail() {
  echo "startup.sh: $*" >&2
  exit 1
}
now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

vm_hwm_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$program_pid/status"; }
vm_rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$program_pid/stat"; }
# Pixels darker than mid-grey in a part of the main window (window coordinates); raw grey bytes keep a
# poll to a few hundredths of a second.
dark_pixels() {  # <window> <geometry WxH+X+Y>
  import -window "$1" -crop "$2" -depth 8 gray:- 2>/dev/null | LC_ALL=C tr -d '\200-\377' | wc -c
}
green_pixels() {  # the status bar's "Online" in dark green
  import -window "$1" png:- 2>/dev/null |
    convert png:- -crop 200x26+170+800 +repage -fuzz 8% -fill black +opaque '#006400' -fill white \
      -opaque '#006400' -format '%[fx:round(mean*w*h)]' info:
}
poll() {  # <seconds> <what> <command...>
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(now) + seconds * 1000000))
  until "$@"; do
    [ "$(now)" -lt "$deadline" ] || fail "$what (waited $seconds s)"
    sleep 0.05
  done
}

is_online() { [ "$(green_pixels "$main")" -gt 20 ]; }
# The grid's first entry row, below its header, is white until the list arrives.
grid_shows_rows() { [ "$(dark_pixels "$main" 600x18+160+145)" -gt 40 ]; }
grid_picture() { import -window "$main" -crop 600x400+160+125 -depth 8 gray:- 2>/dev/null | md5sum | cut -c1-32; }
# Polls the grid's picture until the program has been idle for half a second (no more than a tick
# of processor time: the clock ticks twice a second); prints when the picture it then shows first
# appeared, in microseconds.
final_picture_since() {
  local samples=$work/samples before after since
  : >"$samples"
  before=$(cpu_ticks) since=$(now)
  while :; do
    echo "$(now) $(grid_picture)" >>"$samples"
    [ $(($(now) - since)) -ge 500000 ] || continue
    after=$(cpu_ticks)
    [ $((after - before)) -le 1 ] && break
    before=$after since=$(now)
  done
  awk '{ if ($2 != last) { first = $1; last = $2 } } END { print first }' "$samples"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # <entries>
  local count=$1
  "$build/bench/startup/km_seed_vault" "$work/vault-$count.db" "$work/outbox" "$email" "$password" "$count" \
    >"$work/seed.log" 2>&1 || fail "seeding failed: $(cat "$work/seed.log")"
  "$build/keymira-vault" --listen 127.0.0.1:0 --db "$work/vault-$count.db" --outbox "$work/outbox" >"$work/vault.out" \
    2>"$work/vault.log" &
  vault_pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/vault.out" && break; sleep 0.05; done
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/vault.out")
  [ -n "$port" ] || fail "the service did not start"
  cp "$build/corvane-keymira" "$work/corvane-keymira"

  for figure in startup_ms login_kib load_ms loaded_kib idle_kib; do : >"$work/$figure"; done
  for run in $(seq "$runs"); do
    printf '[Remote Server]\nServer IP=127.0.0.1\nServer port=%s\n\n[User Details]\nEmail=%s\n\n' "$port" "$email" \
      >"$work/corvanekm.cpf"
    # Listen for the map before the program exists.
    coproc XEV { exec stdbuf -oL xev -root -event substructure; }
    listener_pid=$XEV_PID
    sleep 0.3
    started=$(now)
    "$work/corvane-keymira" >"$work/program.log" 2>&1 &
    program_pid=$!
    mapped=''
    while IFS= read -r -t 30 line <&"${XEV[0]}"; do
      if [[ "$line" == MapNotify* ]]; then
        mapped=$(now)
        break
      fi
    done
    [ -n "$mapped" ] || fail "run $run: no window was mapped"
    kill "$listener_pid" 2>/dev/null
    wait "$listener_pid" 2>/dev/null || true
    listener_pid=''
    echo $(((mapped - started) / 1000)) >>"$work/startup_ms"

    main=$(xdotool search --onlyvisible --name '^Corvane Keymira$' | head -n1)
    poll 15 "run $run: the status bar never showed \"Online\"" is_online
    vm_hwm_kib >>"$work/login_kib"

    # The e-mail is pre-filled from the settings; the password box is below it.
    xdotool mousemove --window "$main" 670 250 click 1
    xdotool type --delay 5 -- "$password"
    pressed=$(now)
    xdotool key Return
    poll 120 "run $run: the grid never showed a row" grid_shows_rows
    shown=$(final_picture_since)
    echo $(((shown - pressed) / 1000)) >>"$work/load_ms"
    vm_hwm_kib >>"$work/loaded_kib"
    vm_rss_kib >>"$work/idle_kib"
    import -window root "$work/run$run.png"

    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=''
    printf 'run %d: start-up %d ms, login page %d KiB, list load %d ms, loaded %d KiB\n' "$run" \
      "$(tail -n1 "$work/startup_ms")" "$(tail -n1 "$work/login_kib")" "$(tail -n1 "$work/load_ms")" \
      "$(tail -n1 "$work/loaded_kib")"
  done

  cp "$work/run$runs.png" "$build/startup-loaded-$count.png"
  echo
  echo "medians of $runs runs, $count entries:"
  printf '  start-up to main window mapped   %6d ms\n' "$(median <"$work/startup_ms")"
  printf '  peak memory, login page          %6.1f MiB\n' "$(median <"$work/login_kib" | awk '{ print $1 / 1024 }')"
  printf '  login to final grid drawn        %6d ms\n' "$(median <"$work/load_ms")"
  printf '  peak memory, list loaded         %6.1f MiB\n' "$(median <"$work/loaded_kib" | awk '{ print $1 / 1024 }')"
  printf '  resident once idle after it      %6.1f MiB\n' "$(median <"$work/idle_kib" | awk '{ print $1 / 1024 }')"
  echo "  (screenshot of the last run: $build/startup-loaded-$count.png)"
  kill "$vault_pid" 2>/dev/null
  wait "$vault_pid" 2>/dev/null || true
  vault_pid=''
}

for count in ${entries//,/ }; do measure "$count"; done
