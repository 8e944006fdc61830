#!/bin/sh
# The library must export exactly the installer's four entry points, as plain
# C names in the text section, and nothing else.
set -eu
lib="$1"
expected="Install_Exit
Install_Init
Uninstall_Exit
Uninstall_Init"
symbols=$(nm -D --defined-only "$lib")
for name in $expected; do
  if ! printf '%s\n' "$symbols" | grep -qx "[0-9a-f]* T $name"; then
    echo "missing export: $name" >&2
    printf '%s\n' "$symbols" >&2
    exit 1
  fi
done
actual=$(printf '%s\n' "$symbols" | awk 'NF == 3 && $2 != "A" { print $3 }' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports differ; expected only the four entry points, got:" >&2
  printf '%s\n' "$actual" >&2
  exit 1
fi
