#!/usr/bin/env bash
# Installs Trelan into a program folder of your own: asks the installation
# question (answer on the terminal, or pipe "y"), then copies the program
# and adds a desktop entry for it (XDG_DATA_HOME/applications/trelan.desktop,
# by default under ~/.local/share), so that the desktop's menu starts it.
#   scripts/install.sh DIR        BUILD=folder overrides the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir="$(realpath -m -- "$1")"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
if [ ! -x "$build/tsetup-run" ] || [ ! -f "$build/libTSetup.so" ]; then
  cmake --build "$build" --target tsetup-run TSetup
fi
targets=()
known=$(cmake --build "$build" --target help 2>/dev/null || true)
for t in trelan trelan-cli trelan-data; do
  if [ ! -x "$build/$t" ] && { [ "$t" = trelan-cli ] || grep -qw -- "$t" <<<"$known"; }; then
    targets+=("$t")
  fi
done
[ ${#targets[@]} -eq 0 ] || cmake --build "$build" --target "${targets[@]}"

status=0
"$build/tsetup-run" install "$dir" || status=$?
[ $status -eq 0 ] || exit $status

# The desktop entry: Exec quotes the path (escaping what a quoted argument
# must escape), Path and Icon take it as a plain value.
if [ -x "$dir/trelan" ]; then
  value=${dir//\\/\\\\}
  quoted=${dir//\\/\\\\\\\\}
  quoted=${quoted//\"/\\\\\"}
  quoted=${quoted//\`/\\\\\`}
  quoted=${quoted//\$/\\\\\$}
  quoted=${quoted//%/%%}
  apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  mkdir -p "$apps"
  while IFS= read -r line; do
    case $line in
      Exec=*) printf 'Exec="%s/trelan"\n' "$quoted" ;;
      *) printf '%s\n' "${line//@FOLDER@/$value}" ;;
    esac
  done <"$root/ui/res/trelan.desktop.in" >"$apps/trelan.desktop.tmp"
  mv "$apps/trelan.desktop.tmp" "$apps/trelan.desktop"
  echo "install: desktop entry $apps/trelan.desktop"
fi
