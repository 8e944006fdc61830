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
    arm64 | armhf) ;;
    *) echo "install-package-deps: no cross build set up for $arch" >&2; exit 2 ;;
  esac
  packages+=("crossbuild-essential-$arch" qemu-user "pkgconf:$arch" qemu-user-binfmt
    "qt6-base-dev:$arch" "qt6-svg-dev:$arch" "libgl-dev:$arch" "zlib1g-dev:$arch" "libminizip-dev:$arch"
    "libcurl4-openssl-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch" "libcurl4:$arch"
    # The window tests draw with the program's fonts.
    "libqt6svg6:$arch")
fi

bash scripts/apt-install.sh install-package-deps "${packages[@]}"
