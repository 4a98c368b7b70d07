#!/usr/bin/env bash
# A new user's whole road through the real window, on a virtual X display: open the maker's website
# with an opener that stays, sign up, verify, log in, create entries, search, switch groups, copy, edit,
# delete, lose and regain the service, log out, log in again, sort by column headers and quit. It drives the program only with mouse clicks and key presses, and checks
# what a script can read: window captions, the clipboard, the service's database, its outbox and the
# settings file. A screenshot is kept for every step.
#
# Usage: user_walk.sh <corvane-keymira> <keymira-vault> <folder for the screenshots>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ "${1-}" != --on-display ]; then
  [ $# -eq 3 ] || { echo "usage: $0 <corvane-keymira> <keymira-vault> <screenshot folder>" >&2; exit 2; }
  for tool in xvfb-run xdotool xclip import convert sqlite3; do
    command -v "$tool" >/dev/null || { echo "e2e walk: $tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  xvfb_run_pid=
  finish() {
    # An interrupted walk may leave its children behind; each pid file names one still running.
    if [ -n "$xvfb_run_pid" ]; then
      kill "$xvfb_run_pid" 2>/dev/null
      for f in "$work"/*.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
      wait 2>/dev/null
    fi
    rm -rf "$work"
  }
  trap finish EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$3"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --on-display "$1" "$2" "$(cd "$3" && pwd)" "$work" &
  xvfb_run_pid=$!
  status=0
  wait "$xvfb_run_pid" || status=$?
  xvfb_run_pid=
  exit "$status"
fi

shift
exe=$1 vault_exe=$2 shots=$3 work=$4
xvfb_pid=$(tr -d " " 2>/dev/null <"/tmp/.X${DISPLAY#:}-lock" || true)
[ -n "$xvfb_pid" ] && echo "$xvfb_pid" >"$work/xvfb.pid"
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../support/lsan.supp}

step=0 step_name="start-up"
program_pid='' vault_pid='' main=''
# A fault that leaves the walk able to go on is reported at its end, so that the rest is still walked.
late_failures=()
late_fail() {
  echo "e2e walk: step $step ($step_name): $*" >&2
  late_failures+=("step $step ($step_name): $*")
}

fail() {
  echo "e2e walk failed at step $step ($step_name): $*" >&2
  import -window root "$shots/e2e-walk-failure.png" 2>/dev/null || true
  echo "screenshot of the failure: $shots/e2e-walk-failure.png" >&2
  echo "--- program output (last lines) ---" >&2
  tail -n 30 "$work/program.log" >&2 2>/dev/null || true
  echo "--- service output (last lines) ---" >&2
  tail -n 10 "$work/vault.log" >&2 2>/dev/null || true
  exit 1
}

stop_children() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$vault_pid" ] && kill "$vault_pid" 2>/dev/null
  wait 2>/dev/null
  rm -f "$work/program.pid" "$work/vault.pid"
  return 0
}
trap stop_children EXIT

begin_step() {
  step=$1 step_name=$2
  echo "step $step: $step_name"
}

end_step() {
  import -window root "$shots/e2e-walk-step$step.png" || fail "no screenshot"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_until <seconds> <what> <command...>: polls the command until it succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + seconds * 1000))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what (waited ${seconds} s)"
    [ -z "$program_pid" ] || kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting: $what"
    sleep 0.1
  done
}

# Windows are found by their exact caption.
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
message_box() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Corvane Keymira$' 2>/dev/null); do
    [ "$w" != "$main" ] && { echo "$w"; return 0; }
  done
  return 1
}
has_window() { [ -n "$(visible_window "$1")" ]; }
has_box() { message_box >/dev/null; }
no_window() { [ -z "$(visible_window "$1")" ]; }
box_gone() { ! has_box; }

wait_dialog() {  # <caption regex> <what>: echoes the dialog's window
  wait_until 15 "no window \"$2\" appeared" has_window "$1"
  visible_window "$1"
}
wait_box() {  # <what>: echoes the message box's window
  wait_until 15 "no message box ($1) appeared" has_box
  message_box
}
# answer_box <key> <what>: a message box must be showing; the key answers it and it must close.
answer_box() {
  wait_box "$2" >/dev/null
  xdotool key "$1"
  wait_until 10 "the message box ($2) did not close" box_gone
}
# A dialog must close on its own after an action, with no message box on the way.
dialog_closes() {  # <caption regex> <what>
  local deadline=$(($(now_ms) + 15000))
  while has_window "$1"; do
    has_box && fail "a message box appeared instead of $2"
    [ "$(now_ms)" -lt "$deadline" ] || fail "the dialog stayed open: $2"
    sleep 0.1
  done
}

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# fill <window> <x> <y> <text>: clicks into an edit, replaces its text by typing.
fill() {
  click "$1" "$2" "$3"
  xdotool key ctrl+a
  xdotool type --delay 8 -- "$4"
}

sql() { sqlite3 -batch -noheader "$work/vault.db" "$1"; }
sql_is() { [ "$(sql "$1")" = "$2" ]; }
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null || true; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
clipboard_matches() { [[ "$(clipboard)" =~ $1 ]]; }
# wait_clipboard <what> <clipboard_is|clipboard_matches> <text or pattern>
wait_clipboard() {
  local deadline=$(($(now_ms) + 5000))
  until "$2" "$3"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$1: the clipboard holds \"$(clipboard)\", expected \"$3\""
    sleep 0.1
  done
}

# The status bar's connection label: dark green for "Online", brown for "Offline" (window coordinates).
status_pixels() {  # <colour>: how many pixels of the label area have about that colour
  import -window "$main" png:- 2>/dev/null |
    convert png:- -crop 200x26+170+800 +repage -fuzz 8% -fill black +opaque "$1" -fill white -opaque "$1" \
      -format '%[fx:round(mean*w*h)]' info:
}
shows_online() { [ "$(status_pixels '#006400')" -gt 20 ] && [ "$(status_pixels '#A52A2A')" -lt 5 ]; }
shows_offline() { [ "$(status_pixels '#A52A2A')" -gt 20 ] && [ "$(status_pixels '#006400')" -lt 5 ]; }
# The vault panel's "Favourites" star, in its own yellow, stands where the login page shows nothing.
star_pixels() {
  import -window "$main" png:- 2>/dev/null |
    convert png:- -crop 40x40+55+25 +repage -fuzz 10% -fill black +opaque '#F2B705' -fill white -opaque '#F2B705' \
      -format '%[fx:round(mean*w*h)]' info:
}
shows_vault_panel() { [ "$(star_pixels)" -gt 100 ]; }
shows_login_page() { [ "$(star_pixels)" -lt 10 ]; }
# box_free <what> <command...>: the command holds, and a message box showing fails at once.
box_free() {
  local what=$1
  shift
  has_box && fail "a message box appeared: $what"
  "$@"
}

start_vault() {  # <host:port>
  "$vault_exe" --listen "$1" --db "$work/vault.db" --outbox "$work/outbox" >"$work/vault.out" 2>>"$work/vault.log" &
  vault_pid=$!
  echo "$vault_pid" >"$work/vault.pid"
  wait_until 10 "the service did not start on $1" grep -q '^listening on ' "$work/vault.out"
}

# Places in the main window (window coordinates, 1122 by 826 with the menu bar).
login_email=(670 210) login_pass=(670 250) b_new_acc=(671 431) b_verify_acc=(849 431)
sb_view=(411 68) sb_new=(517 68) sb_edit=(619 68) sb_del=(719 68) sb_copy_ln=(885 68) sb_copy_pw=(983 68)
sb_close=(1063 68) e_search=(250 71) grp_fav=(75 68) grp_personal=(75 147) grp_work=(75 227) grp_all=(75 308)
menu_system=(30 8) status_clock=(150 24 5 800) status_website=(560 812)
header_date=(210 130) header_title=(335 130)  # the grid's column headers EntryDate and Title
click_row() { click "$main" 300 $((130 + 24 * $1)); }  # the grid's row n (1 is the first entry)
# The entry dialog, from its layout.
pe_group=(150 99) pe_title=(208 123) pe_login=(208 147) pe_pass=(180 171) pe_wand=(289 171) pe_url=(268 195)
pe_note=(268 240) pe_fav=(120 289) pe_save=(152 336) pe_cancel=(240 336)

email=ada@example.com password='Engine#42'

# --- start: the service on a free port, the program beside its own settings file -------------------
# The desktop's opener is a stand-in that records the address and stays 10 s, like a browser that
# xdg-open runs in the foreground.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$@" >"$KM_WALK_OPENED"
sleep 10
echo ended >>"$KM_WALK_OPENED"
OPENER
chmod +x "$work/bin/xdg-open"
cp "$exe" "$work/corvane-keymira"
mkdir -p "$work/outbox"
: >"$work/vault.log"
start_vault 127.0.0.1:0
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/vault.out")
[ -n "$port" ] || fail "the service named no port: $(cat "$work/vault.out")"
printf '[Remote Server]\nServer IP=127.0.0.1\nServer port=%s\n\n' "$port" >"$work/corvanekm.cpf"
PATH="$work/bin:$PATH" KM_WALK_OPENED="$work/opened" "$work/corvane-keymira" >"$work/program.log" 2>&1 &
program_pid=$!
echo "$program_pid" >"$work/program.pid"
wait_until 30 "no main window \"Corvane Keymira\" appeared" has_window '^Corvane Keymira$'
main=$(visible_window '^Corvane Keymira$')
wait_until 15 "the status bar never showed \"Online\"" shows_online

# --- 1 ---------------------------------------------------------------------------------------------
begin_step 1 "open the maker's website, sign up, verify, log in"
# The status-bar clock ticks on while the opener stays: the window does not wait for it.
clock_shot() {
  import -window "$main" png:- 2>/dev/null |
    convert png:- -crop "${status_clock[0]}x${status_clock[1]}+${status_clock[2]}+${status_clock[3]}" +repage \
      -format '%#' info:
}
click "$main" "${status_website[@]}"
wait_until 5 "the opener did not get the website's address" grep -qx 'https://www.corvane.example' "$work/opened"
before=$(clock_shot)
wait_until 5 "the status-bar clock stood still while the opener ran" \
  eval '[ "$(clock_shot)" != "$before" ] && ! grep -q ended "$work/opened"'
click "$main" "${b_new_acc[@]}"
d=$(wait_dialog '^Create New Account$' "Create New Account")
fill "$d" 298 139 Ada
fill "$d" 298 166 Lovelace
fill "$d" 298 193 "$email"
fill "$d" 298 220 "$password"
fill "$d" 298 423 London
click "$d" 187 554  # Create New User
answer_box Return "the account is created"
wait_until 10 "the sign-up dialog did not close" no_window '^Create New Account'
sql_is "SELECT Verified FROM accounts WHERE LoginEmail = '$email'" 0 || fail "no unverified account in the service"
mail=$(grep -l "^To: $email\$" "$work"/outbox/*.txt 2>/dev/null | head -n1)
[ -n "$mail" ] || fail "no activation code in the outbox"
code=$(sed -n 's/^Code: //p' "$mail")

click "$main" "${b_verify_acc[@]}"
d=$(wait_dialog '^Corvane Keymira - Verify Account$' "Verify Account")
fill "$d" 194 37 "$email"
fill "$d" 194 73 "$password"
fill "$d" 194 109 "$code"
click "$d" 142 160  # Verify
answer_box Return "the account is active"
wait_until 10 "the verification dialog did not close" no_window '^Corvane Keymira - Verify Account'
sql_is "SELECT Verified FROM accounts WHERE LoginEmail = '$email'" 1 || fail "the account is not verified"

fill "$main" "${login_email[@]}" "$email"
fill "$main" "${login_pass[@]}" "$password"
xdotool key Return
wait_until 15 "the vault panel did not show after the login" box_free "the login refused" shows_vault_panel
grep -q "^Email=$email\$" "$work/corvanekm.cpf" || fail "the settings file did not get the login's e-mail"
end_step

# --- 2 ---------------------------------------------------------------------------------------------
begin_step 2 "create three entries in three groups, one a favourite, one with a suggested password"
new_entry() {  # <group> <title> <login> <password or "wand"> <url> <note> <favourite 0|1>
  click "$main" "${sb_new[@]}"
  local d
  d=$(wait_dialog '^Create New Password Entry$' "Create New Password Entry")
  if [ "$2" = Bank ]; then
    # Escape does nothing in the program's dialogs: the entry dialog stays open.
    fill "$d" "${pe_title[@]}" Draft
    xdotool key Escape
    sleep 0.5
    if ! has_window '^Create New Password Entry$'; then
      late_fail "Escape closed the entry dialog"
      click "$main" "${sb_new[@]}"
      d=$(wait_dialog '^Create New Password Entry$' "Create New Password Entry")
    fi
  fi
  fill "$d" "${pe_group[@]}" "$1"
  fill "$d" "${pe_title[@]}" "$2"
  fill "$d" "${pe_login[@]}" "$3"
  if [ "$4" = wand ]; then click "$d" "${pe_wand[@]}"; else fill "$d" "${pe_pass[@]}" "$4"; fi
  fill "$d" "${pe_url[@]}" "$5"
  fill "$d" "${pe_note[@]}" "$6"
  [ "$7" = 1 ] && click "$d" "${pe_fav[@]}"
  click "$d" "${pe_save[@]}"
  dialog_closes '^Create New Password Entry$' "saving \"$2\""
}
new_entry Personal Bank ada.l 'Tr0ub4dor&3' https://bank.example Savings 1
new_entry Work 'Build server' builder wand www.build.example 'Nightly builds' 0
new_entry All Blog ada 'Quill!2024' http://blog.example 'Notes on engines' 0
wait_until 5 "the service does not hold the three entries" \
  sql_is "SELECT group_concat(Title || ':' || GroupID || ':' || Favourite, ',') FROM entries ORDER BY ItemID" \
  'Bank:101:1,Build server:102:0,Blog:100:0'
grep -q '^Min password length=8$' "$work/corvanekm.cpf" || fail "the settings file lacks the suggestion length"
sleep 0.5  # the list reload after the last save
end_step

# --- 3 ---------------------------------------------------------------------------------------------
begin_step 3 "search, switch groups, copy, edit, delete"
copy_from_row() {  # <row> <copy button x y> <expected clipboard> <what>
  click_row "$1"
  click "$main" "$2" "$3"
  wait_clipboard "$5" clipboard_is "$4"
}
fill "$main" "${e_search[@]}" bu
copy_from_row 1 "${sb_copy_ln[@]}" builder "title search \"bu\", copy login"
click "$main" "${e_search[@]}"
xdotool key ctrl+a BackSpace
click "$main" "${grp_personal[@]}"
copy_from_row 1 "${sb_copy_pw[@]}" 'Tr0ub4dor&3' "group Personal, copy password"
click "$main" "${grp_work[@]}"
click_row 1
click "$main" "${sb_copy_pw[@]}"
wait_clipboard "group Work, copy the suggested password" clipboard_matches '^[A-Za-z0-9@#$*]{8}$'
click "$main" "${grp_fav[@]}"
copy_from_row 1 "${sb_copy_ln[@]}" ada.l "group Favourites, copy login"
click "$main" "${grp_all[@]}"

click_row 3
click "$main" "${sb_edit[@]}"
d=$(wait_dialog '^Edit Password Entry$' "Edit Password Entry")
fill "$d" "${pe_login[@]}" ada.writes
click "$d" "${pe_save[@]}"
dialog_closes '^Edit Password Entry$' "saving the edited entry"
wait_until 5 "the edit did not reach the service" \
  sql_is "SELECT LoginAccount FROM entries WHERE Title = 'Blog'" ada.writes

click_row 2
click "$main" "${sb_del[@]}"
answer_box y "the delete question"
wait_until 5 "the deleted entry is still in the service" \
  sql_is "SELECT group_concat(Title, ',') FROM entries ORDER BY ItemID" 'Bank,Blog'
sleep 0.5  # the list reload after the delete
end_step

# --- 4 ---------------------------------------------------------------------------------------------
begin_step 4 "the service stops: Offline, New refused, View still works"
kill "$vault_pid"
wait "$vault_pid" 2>/dev/null || true
vault_pid=
rm -f "$work/vault.pid"
# Entry dates that sort one way as text ("12 Dec 2024" before "3 Dec 2021") and the other way by time,
# against the order of the list; the window shows them after the next login.
sql "UPDATE entries SET EntryDate = '2024-12-12T09:30:00.000' WHERE Title = 'Bank';
     UPDATE entries SET EntryDate = '2021-12-03T18:00:00.000' WHERE Title = 'Blog';"
stopped=$(now_ms)
wait_until 12 "the status bar did not turn to \"Offline\"" shows_offline
offline_after=$(($(now_ms) - stopped))
[ "$offline_after" -le 7000 ] || fail "\"Offline\" came ${offline_after} ms after the service stopped"
echo "  \"Offline\" shown ${offline_after} ms after the service stopped"
click "$main" "${sb_new[@]}"
wait_box "the offline refusal of New" >/dev/null
has_window '^Create New Password Entry' && fail "New opened its dialog while offline"
answer_box Return "the offline refusal of New"
no_window '^Create New Password Entry' || fail "New opened its dialog while offline"
click_row 1
click "$main" "${sb_view[@]}"
d=$(wait_dialog '^Viewing Password Entry$' "Viewing Password Entry")
sleep 0.3
import -window root "$shots/e2e-walk-step$step.png" || fail "no screenshot"
click "$d" "${pe_cancel[@]}"  # reads "Close" in view mode
dialog_closes '^Viewing Password Entry$' "closing the view"

# --- 5 ---------------------------------------------------------------------------------------------
begin_step 5 "the service is back: log out, log in again, quit"
start_vault "127.0.0.1:$port"
wait_until 12 "the status bar did not turn to \"Online\" again" shows_online
click "$main" "${menu_system[@]}"
sleep 0.3
xdotool key Down Return  # System > Logout
wait_until 10 "the login page did not come back after System > Logout" box_free "the logout" shows_login_page
# The login page offers the last e-mail: only the password is typed.
fill "$main" "${login_pass[@]}" "$password"
xdotool key Return
wait_until 15 "the vault panel did not show after the second login" box_free "the second login refused" \
  shows_vault_panel
copy_from_row 2 "${sb_copy_pw[@]}" 'Quill!2024' "after the second login, copy password"
end_step

# --- 6 ---------------------------------------------------------------------------------------------
begin_step 6 "sort by a column header: again reverses, another column sorts ascending, dates by time"
# Which entry each row holds shows through Copy Login: Bank's login is ada.l, Blog's ada.writes.
rows_are() {  # <what> <login of row 1> <login of row 2>
  local row
  for row in 1 2; do
    printf 'none' | xclip -selection clipboard  # so that only this row's copy can match
    copy_from_row "$row" "${sb_copy_ln[@]}" "$(eval echo "\${$((row + 1))}")" "$1, row $row"
  done
}
click "$main" "${header_title[@]}"
rows_are "Title clicked once" ada.l ada.writes
sleep 0.6  # two clicks, not a double click
click "$main" "${header_title[@]}"
rows_are "Title clicked again" ada.writes ada.l
click "$main" "${header_date[@]}"
rows_are "EntryDate clicked once: Blog of 2021 first" ada.writes ada.l
sleep 0.6
click "$main" "${header_date[@]}"
rows_are "EntryDate clicked again: Bank of 2024 first" ada.l ada.writes
end_step

# The opener of step 1 has ended by now and left no zombie behind.
wait_until 15 "the website's opener did not end" grep -q ended "$work/opened"
sleep 0.2
[ -z "$(ps -o stat= --ppid "$program_pid" | grep Z)" ] || fail "the ended opener is left a zombie"

click "$main" "${sb_close[@]}"
answer_box n "the exit question, answered No"
sleep 0.3
kill -0 "$program_pid" 2>/dev/null || fail "the program ended although the exit question was answered No"
click "$main" "${menu_system[@]}"
sleep 0.3
xdotool key Up Return  # System > Close
answer_box y "the exit question, answered Yes"
deadline=$(($(now_ms) + 20000))
while kill -0 "$program_pid" 2>/dev/null; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "the program did not end after the exit question"
  sleep 0.1
done
status=0
wait "$program_pid" || status=$?
program_pid=
rm -f "$work/program.pid"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
! grep -E 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$work/program.log" >&2 ||
  fail "the program's sanitizers reported faults"
if [ ${#late_failures[@]} -gt 0 ]; then
  printf 'e2e walk failed: %s\n' "${late_failures[@]}" >&2
  exit 1
fi
echo "the walk is complete; screenshots: $shots/e2e-walk-step{1..6}.png"
