#!/usr/bin/env bash
# Installs Trelan into a program folder of your own: asks the installation
# question (answer on the terminal, or pipe "y"), then copies the program.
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
if [ ! -x "$build/trelan-cli" ]; then
  targets=(trelan-cli)
  if cmake --build "$build" --target help 2>/dev/null | grep -qw trelan-data; then
    targets+=(trelan-data)
  fi
  cmake --build "$build" --target "${targets[@]}"
fi
exec "$build/tsetup-run" install "$dir"
