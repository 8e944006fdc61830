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
  # Encrypted FTP: the system's certificate store, and the tests' servers
  # with certificates made by openssl (pyftpdlib's TLS needs pyOpenSSL).
  ca-certificates openssl python3-openssl
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-dejavu-extra fonts-dejavu-core
  # The number tests build a decimal-comma locale from its sources.
  locales
  # The install test validates the desktop entry, the AppStream data and the
  # man pages.
  desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second build) may hold the lock.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# vsftpd's package starts a system-wide server on port 21; the tests start their own.
if command -v systemctl >/dev/null 2>&1; then
  "${sudo[@]}" systemctl disable --now vsftpd >/dev/null 2>&1 || true
fi
"${sudo[@]}" service vsftpd stop >/dev/null 2>&1 || true
