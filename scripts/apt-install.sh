#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, as root or
# through sudo; quiet and quick when every one is there already.
#   scripts/apt-install.sh NAME PACKAGE...
# NAME begins its messages. A package of another architecture ("pkg:arm64")
# adds that architecture to dpkg first.
set -euo pipefail
name=$1
shift

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "$name: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
for p in "${missing[@]}"; do
  case $p in
    *:*) arch=${p#*:}
         if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
           "${sudo[@]}" dpkg --add-architecture "$arch"
         fi ;;
  esac
done
echo "$name: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second build) may hold the lock.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
