#!/usr/bin/env bash
# Installs what running the program under a real X server with a handheld's
# window manager needs (scripts/window-check.sh): Xvfb, matchbox-window-manager
# (a title bar and the full-screen dialogs of a handheld), xdotool (keys sent
# as an operator would) and xwd (a picture of the screen). The tests do not
# need any of it: they run offscreen.
set -euo pipefail

packages=(xvfb matchbox-window-manager xdotool x11-apps x11-utils imagemagick)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-window-check-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-window-check-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
