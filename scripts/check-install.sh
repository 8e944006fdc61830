#!/usr/bin/env bash
# Installs a build into a scratch root as a package would (prefix /usr) and
# checks what it installs: exactly the expected files, a desktop entry and
# AppStream data that their validators accept, man pages that man can read.
#   scripts/check-install.sh BUILD
set -euo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/trelan-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/trelan
usr/bin/trelan-cli
usr/bin/trelan-data
usr/share/applications/example.trelan.Trelan.desktop
usr/share/doc/trelan/README.md
usr/share/doc/trelan/docs/screens/form.png
usr/share/doc/trelan/docs/screens/goods-search.png
usr/share/doc/trelan/docs/screens/order-header.png
usr/share/doc/trelan/docs/screens/orders-list.png
usr/share/icons/hicolor/scalable/apps/trelan.svg
usr/share/man/man1/trelan-cli.1
usr/share/man/man1/trelan-data.1
usr/share/man/man1/trelan.1
usr/share/metainfo/example.trelan.Trelan.metainfo.xml"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "check-install: the installed files differ from the expected list:" >&2
  diff <(LC_ALL=C sort <<<"$expected") <(printf '%s\n' "$actual") >&2 || true
  exit 1
fi
for p in trelan trelan-cli trelan-data; do
  [ -x "$root/usr/bin/$p" ] || { echo "check-install: $p is not executable" >&2; exit 1; }
done
# The desktop entry's icon and program are the installed ones.
grep -qx 'Exec=trelan' "$root/usr/share/applications/example.trelan.Trelan.desktop"
grep -qx 'Icon=trelan' "$root/usr/share/applications/example.trelan.Trelan.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/example.trelan.Trelan.desktop"
else
  echo "check-install: desktop-file-validate is missing (Debian package desktop-file-utils); not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/example.trelan.Trelan.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$root/usr/share/metainfo/example.trelan.Trelan.metainfo.xml"
else
  echo "check-install: appstreamcli is missing (Debian package appstream); not validated"
fi
if command -v man >/dev/null; then
  for m in "$root"/usr/share/man/man1/*.1; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$m" 2>&1 >/dev/null) || true
    if [ -n "$out" ]; then
      echo "check-install: $(basename "$m"): $out" >&2
      exit 1
    fi
  done
fi
echo "check-install: $(wc -l <<<"$actual") files, as expected"
