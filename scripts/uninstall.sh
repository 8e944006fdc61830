#!/usr/bin/env bash
# Removes Trelan from a folder that scripts/install.sh filled: asks whether
# to delete the program's data files too, then removes the program, and the
# desktop entry when it starts the program of that folder.
#   scripts/uninstall.sh DIR      BUILD=folder overrides the build folder.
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
status=0
"$build/tsetup-run" uninstall "$dir" || status=$?
[ $status -eq 0 ] || exit $status

entry="${XDG_DATA_HOME:-$HOME/.local/share}/applications/trelan.desktop"
if [ -f "$entry" ] && grep -qxF "Path=${dir//\\/\\\\}" "$entry"; then
  rm -f "$entry"
fi
