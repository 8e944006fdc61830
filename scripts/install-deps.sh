#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Quiet and quick when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 zlib1g-dev libminizip-dev libcurl4-openssl-dev
  # The FTP session loads libcurl when it first connects: the runtime
  # package is needed apart from the headers.
  libcurl4
  python3 python3-pyftpdlib vsftpd curl unzip
  # The download benchmark's peer unpacks with bsdtar (zlib's inflate).
  libarchive-tools
  # Encrypted FTP: the system's certificate store, and the tests' servers
  # with certificates made by openssl (pyftpdlib's TLS needs pyOpenSSL).
  ca-certificates openssl python3-openssl
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-dejavu-extra fonts-dejavu-core
  # The number tests build a decimal-comma locale from its sources.
  locales
  # The install test validates the desktop entry, the AppStream data and the
  # man pages.
  desktop-file-utils appstream man-db
  # scripts/window-check.sh: the program under a real X server with a
  # handheld's window manager, keys typed through the server, pictures of
  # the screen. The tests do not need them: they run offscreen.
  xvfb matchbox-window-manager xdotool x11-utils imagemagick
)

had_vsftpd=0
dpkg-query -W -f='${Status}' vsftpd 2>/dev/null | grep -q 'install ok installed' && had_vsftpd=1
bash "$(dirname "$0")/apt-install.sh" install-deps "${packages[@]}"
# vsftpd's package starts a system-wide server on port 21; the tests start their own.
if [ $had_vsftpd -eq 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if command -v systemctl >/dev/null 2>&1; then
    "${sudo[@]}" systemctl disable --now vsftpd >/dev/null 2>&1 || true
  fi
  "${sudo[@]}" service vsftpd stop >/dev/null 2>&1 || true
fi
