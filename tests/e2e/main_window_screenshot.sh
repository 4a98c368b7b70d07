#!/usr/bin/env bash
# Starts a copy of the program on a virtual X display with a settings file of its own (the service is not
# needed: the program starts offline), waits for its window, takes a screenshot, and checks the caption.
# Usage: main_window_screenshot.sh <corvane-keymira executable> <screenshot.png>
set -euo pipefail
exe=$1
shot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/corvane-keymira"
# Port 9 on loopback: nothing listens there, so every probe fails at once.
printf '[Remote Server]\nServer IP=127.0.0.1\nServer port=9\n\n' >"$work/corvanekm.cpf"

cat >"$work/on-display.sh" <<'INNER'
set -euo pipefail
work=$1
shot=$2
QT_QPA_PLATFORM=xcb "$work/corvane-keymira" >"$work/program.log" 2>&1 &
pid=$!
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop EXIT
if ! wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Corvane Keymira$' | head -n1) || [ -z "$wid" ]; then
  echo "no window with the caption \"Corvane Keymira\" appeared" >&2
  cat "$work/program.log" >&2
  exit 1
fi
sleep 1.5  # the first paint and the first probe of the connection monitor
import -window root "$shot"
name=$(xdotool getwindowname "$wid")
[ "$name" = "Corvane Keymira" ] || { echo "caption is \"$name\"" >&2; exit 1; }
kill -0 "$pid" || { echo "the program ended on its own" >&2; exit 1; }
echo "window $wid \"$name\"; screenshot: $shot"
INNER

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/on-display.sh" "$work" "$shot"
[ -s "$shot" ] || { echo "no screenshot written" >&2; exit 1; }
