#!/usr/bin/env bash
# Registers qemu-user with the kernel's binfmt_misc (from qemu-user-binfmt's
# entry), so that a foreign architecture's programs run as if native, also
# when a test starts them. Exits 0 when the entry is there afterwards.
#   scripts/register-qemu-binfmt.sh qemu-aarch64
set -u
name=${1:?qemu name, e.g. qemu-aarch64}
dir=/proc/sys/fs/binfmt_misc
[ -e "$dir/$name" ] && exit 0
[ "$(id -u)" -eq 0 ] || exit 1
[ -e "$dir/register" ] || mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || exit 1
conf=/usr/lib/binfmt.d/$name.conf
[ -f "$conf" ] || exit 1
grep -v '^#' "$conf" | head -n 1 >"$dir/register" 2>/dev/null || exit 1
[ -e "$dir/$name" ]
