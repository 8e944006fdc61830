#!/usr/bin/env bash
# Installs what `make package` needs: Debian's packaging tools, and for a
# cross build (ARCH other than this machine's) the cross toolchain, the
# target's libraries (multiarch) and qemu-user to run its tests.
#   scripts/install-package-deps.sh [ARCH]
set -euo pipefail
host=$(dpkg --print-architecture)
arch=${1:-$host}
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

packages=(dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream)
if [ "$arch" != "$host" ]; then
  case $arch in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) echo "install-package-deps: no cross build set up for $arch" >&2; exit 2 ;;
  esac
  packages+=("crossbuild-essential-$arch" qemu-user "pkgconf:$arch" qemu-user-binfmt
    "qt6-base-dev:$arch" "qt6-svg-dev:$arch" "libgl-dev:$arch" "zlib1g-dev:$arch" "libminizip-dev:$arch"
    "libcurl4-openssl-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch" "libcurl4:$arch"
    # The window tests draw with the program's fonts.
    "libqt6svg6:$arch")
  : "$triplet"
fi

missing=()
for p in "${packages[@]}"; do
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
  echo "install-package-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
lock=(-o DPkg::Lock::Timeout=600)
if [ "$arch" != "$host" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  "${sudo[@]}" dpkg --add-architecture "$arch"
fi
echo "install-package-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
