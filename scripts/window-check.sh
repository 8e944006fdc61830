#!/usr/bin/env bash
# The first start under a real X server with a handheld's window manager:
#
#   scripts/window-check.sh [BUILD] [WxH] [DPI]      (240x320 and 96 by default)
#
# Xvfb at the size and dpi, matchbox-window-manager with its title bars
# (the frames and the dialog placement of a handheld), and the program on a
# fresh folder (the demo's Trelan.cfg and tables, no Local.cfg), so that
# the operator dialog and then the FTP dialog come first. The script types
# as an operator would, through the X server: a code left at 0, an empty
# name, an emptied port; each time a message box must come, and go again
# with Enter, and the dialog under it must go on taking keys; then the
# menu of the right soft key and its Internet popup. Screenshots of every
# step go to BUILD/window-check/. Exit status 0 when every box came
# and went. Needs Xvfb, matchbox-window-manager, xdotool and ImageMagick's
# import (scripts/install-deps.sh installs them).
set -euo pipefail

build=${1:-build}
size=${2:-240x320}
dpi=${3:-96}
cd "$(dirname "$0")/.."

for tool in Xvfb matchbox-window-manager xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "window-check: $tool is missing (bash scripts/install-deps.sh)" >&2
    exit 1
  }
done
for program in "$build/trelan" "$build/trelan-data"; do
  [ -x "$program" ] || {
    echo "window-check: $program is missing (make build)" >&2
    exit 1
  }
done

out="$build/window-check"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 "${size}x24" -dpi "$dpi" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
matchbox-window-manager -use_titlebar yes >"$work/wm.log" 2>&1 &
pids+=($!)
sleep 1

"$build/trelan-data" demo "$work/office" >/dev/null
mkdir -p "$work/device"
cp "$work/office/Trelan.cfg" "$work/office/KupacPc.dat" "$work/office/RobaPc.dat" "$work/device/"
cp "$build/trelan" "$work/device/trelan"
(cd "$work/device" && QT_QPA_PLATFORM=xcb exec ./trelan >"$work/trelan.log" 2>&1) &
app=$!
pids+=($app)

failures=0
windows() {
  local w
  for w in $(xdotool search --pid "$app" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && echo "$w"
  done | wc -l
}
# Waits until `want` windows of the program are shown (the main window, a
# dialog, a box over it).
expect() {
  local want=$1 what=$2
  for _ in $(seq 100); do
    [ "$(windows)" -eq "$want" ] && return 0
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  echo "window-check: $what: $(windows) windows shown, expected $want" >&2
  failures=$((failures + 1))
  return 1
}
step=0
shot() {
  step=$((step + 1))
  import -window root "$out/$size-${dpi}dpi-$(printf %02d $step)-$1.png"
}
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.3; }

expect 2 "the operator dialog over the main window" && shot operator
keys Return
expect 3 "the box for the code 0" && shot operator-code-box
keys Return
expect 2 "the operator dialog after its box" && shot operator-after-box
type_text 7
keys Return
expect 3 "the box for the empty name" && shot operator-name-box
keys Return
expect 2 "the operator dialog after its second box" || true
type_text "Ana"
keys Tab
type_text 1
shot operator-filled
keys Return
expect 2 "the FTP dialog over the main window" && shot ftp
keys Tab Tab Tab ctrl+a BackSpace Return
expect 3 "the box for the emptied port" && shot ftp-port-box
keys Return
expect 2 "the FTP dialog after its box" || true
keys Escape
expect 1 "the form after the first-start dialogs" && shot form
# The menu of the right soft key, and its Internet popup: pictures only.
keys F2
shot menu
keys Down Down Down Right
shot menu-internet
keys Escape Escape
keys ctrl+q
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  echo "window-check: the program did not end with Ctrl+Q" >&2
  failures=$((failures + 1))
fi

echo "window-check: $size at $dpi dpi, $step screenshots in $out, $failures failure(s)"
[ "$failures" -eq 0 ]
