#!/usr/bin/env bash
# The layer map of design.md, checked on the sources: ui -> service -> common -> platform; in
# platform, wire uses rtl, datasnap uses wire and rtl, forms uses rtl; only km_forms and km_ui include
# Qt Widgets/Gui headers; vault shares only wire and rtl with the client. And every connect() in
# src/ui wraps its handler in the dispatch guard, so no exception crosses Qt's event loop.
# Prints each offence as file:line and fails when there is one.
# Usage: layer_check.sh <source root> [Qt include dirs...]
set -uo pipefail
root=${1:?source root}
shift
cd "$root" || exit 2

# Folder -> the include prefixes it may use ("ui_" is a window's generated header).
declare -A allowed=(
  [src/platform/rtl]="platform/rtl/"
  [src/platform/wire]="platform/wire/ platform/rtl/"
  [src/platform/datasnap]="platform/datasnap/ platform/wire/ platform/rtl/"
  [src/platform/forms]="platform/forms/ platform/rtl/"
  [src/common]="common/ platform/rtl/"
  [src/service]="service/ common/ platform/rtl/ platform/datasnap/ platform/wire/"
  [src/ui]="ui/ ui_ service/ common/ platform/rtl/ platform/datasnap/ platform/wire/ platform/forms/"
  [vault]="vault/ platform/wire/ platform/rtl/"
  # Tests of the platform stay in the platform; the stand-in service may serve them.
  [tests/rtl]="platform/rtl/ support/"
  [tests/datasnap]="platform/datasnap/ platform/wire/ platform/rtl/ vault/ support/"
  [tests/forms]="platform/forms/ platform/rtl/ support/"
)
# Folders whose code may include Qt Widgets/Gui headers (the forms tests drive real widgets).
gui_ok=" src/platform/forms src/ui tests/forms "

# Qt Widgets/Gui header names, from the installed Qt (only those two modules' folders).
declare -A gui_header=()
for d in "$@"; do
  case "$d" in
    */QtWidgets | */QtGui)
      for h in "$d"/Q*; do
        [ -f "$h" ] && gui_header[$(basename "$h")]=1
      done
      ;;
  esac
done
if [ $# -gt 0 ] && [ ${#gui_header[@]} -eq 0 ]; then
  echo "layer_check: no Qt Widgets/Gui headers found in: $*" >&2
  exit 2
fi

fails=0
offence() {
  echo "$1: $2"
  fails=$((fails + 1))
}

for dir in "${!allowed[@]}"; do
  [ -d "$dir" ] || continue
  read -r -a prefixes <<<"${allowed[$dir]}"
  while IFS=: read -r file line text; do
    inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$text")
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\" ]]; then
      ok=0
      # A header of the folder's own, beside the file.
      [[ $inc != */* && -f $dir/$inc ]] && ok=1
      for p in "${prefixes[@]}"; do
        [[ $inc == "$p"* ]] && ok=1 && break
      done
      ((ok)) || offence "$file:$line" "includes \"$inc\", against the layer map for $dir/"
    else
      base=${inc##*/}
      if [[ -n ${gui_header[$base]:-} || $inc == QtWidgets/* || $inc == QtGui/* ]] &&
        [[ $gui_ok != *" $dir "* ]]; then
        offence "$file:$line" "includes <$inc>, a Qt Widgets/Gui header outside km_forms and km_ui"
      fi
    fi
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include' "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
done

# connect() calls in src/ui whose handler is not wrapped by guarded(). Exceptions: file and a text
# of the statement, with the reason.
connect_exceptions=()
while IFS=$'\t' read -r where stmt; do
  skip=0
  for e in "${connect_exceptions[@]}"; do
    [[ ${where%%:*} == *"${e%%|*}" && $stmt == *"${e#*|}"* ]] && skip=1 && break
  done
  ((skip)) || offence "$where" "connect() without the dispatch guard: $stmt"
done < <(for f in src/ui/*.cpp src/ui/*.h; do
  [ -f "$f" ] || continue
  # One statement per connect( call, from its line to the ';' that closes it; comments dropped.
  awk -v file="$f" '
    { sub(/\/\/.*/, "") }
    !in_call && match($0, /(^|[^A-Za-z0-9_])connect[[:space:]]*\(/) {
      in_call = 1; start = FNR; stmt = ""; depth = 0
      $0 = substr($0, RSTART)
    }
    in_call {
      stmt = stmt " " $0
      n = split($0, ch, "")
      for (i = 1; i <= n; i++) {
        if (ch[i] == "(") depth++
        else if (ch[i] == ")") depth--
        else if (ch[i] == ";" && depth == 0) { done = 1; break }
      }
      if (done || depth < 0) {
        gsub(/[[:space:]]+/, " ", stmt)
        if (stmt !~ /guarded[[:space:]]*\(/) printf "%s:%d\t%s\n", file, start, stmt
        in_call = 0; done = 0
      }
    }' "$f"
done)

if ((fails)); then
  echo "layer_check: $fails offence(s)"
  exit 1
fi
echo "layer_check: no offence"
