#!/usr/bin/env bash
# make package [ARCH=arm64]: the Debian package of the program, trelan-cli and
# trelan-data, built with debhelper from debian/ out of a copy of the source,
# into dist/: trelan_<version>_<arch>.deb (stripped) and
# trelan-dbgsym_<version>_<arch>.deb (the debug symbols). lintian checks the
# package; an error fails the build.
#
# With ARCH other than this machine's, the package is cross-built with
# Debian's cross toolchain against the target's multiarch libraries, and the
# core's test executables are built too and run under qemu-user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(dpkg --print-architecture)
arch=${1:-$host}
cd "$root"
bash scripts/install-package-deps.sh "$arch"

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
build_version=$version
if rev=$(git -C "$root" rev-parse --short=10 HEAD 2>/dev/null); then
  build_version="$version+git$rev"
fi
work="$root/build-package/$arch"
src="$work/trelan-$version"
rm -rf "$work"
mkdir -p "$src" "$root/dist"
echo "package: copying the source to $src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  # What the checkout holds, committed or not, without build folders.
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    grep -zv -e '^build' -e '^dist/' | (cd "$root" && xargs -0 cp --parents -t "$src")
else
  tar -C "$root" --exclude='./build*' --exclude=./dist -cf - . | tar -C "$src" -xf -
fi

log="$work/build.log"
echo "package: building trelan $version for $arch (log: $log)"
args=(-b -us -uc)
tests=OFF
if [ "$arch" != "$host" ]; then
  args+=(-a "$arch")
  tests=ON
fi
start=$(date +%s)
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" TRELAN_TESTS=$tests \
      TRELAN_BUILD_VERSION="$build_version" dpkg-buildpackage "${args[@]}") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package: the build failed; the whole log is $log" >&2
  exit 1
fi
echo "package: built in $(( $(date +%s) - start )) s"

debs=()
for f in "$work"/trelan_"$version"_"$arch".deb "$work"/trelan-dbgsym_"$version"_"$arch".deb; do
  [ -f "$f" ] || { [ "${f/dbgsym/}" != "$f" ] && [ -f "${f%.deb}.ddeb" ] && f=${f%.deb}.ddeb; }
  [ -f "$f" ] || { echo "package: $f was not made" >&2; exit 1; }
  cp "$f" "$root/dist/"
  debs+=("$root/dist/$(basename "$f")")
done
changes=$(ls "$work"/trelan_"$version"_"$arch".changes)

echo "package: lintian"
lintian_out="$work/lintian.txt"
status=0
lintian --fail-on error --info --display-info --suppress-tags-from-file "$root/debian/lintian-kept" \
  "$changes" >"$lintian_out" 2>&1 || status=$?
cat "$lintian_out"
[ $status -eq 0 ] || { echo "package: lintian found errors" >&2; exit 1; }

if [ "$arch" != "$host" ]; then
  case $arch in
    arm64) qemu=qemu-aarch64 ;;
    armhf) qemu=qemu-arm ;;
  esac
  obj=$(ls -d "$src"/obj-* | head -n 1)
  tests=(test_platform test_storage test_index test_data test_ftp test_sync test_cli)
  # The command-line tests start trelan-cli and trelan-data as programs of
  # their own: the kernel runs those under qemu only when qemu's binfmt_misc
  # entry is registered (qemu-user-binfmt). Without it they are left out.
  run=("$qemu" -L /)
  if bash scripts/register-qemu-binfmt.sh "$qemu"; then
    run=()
  else
    echo "package: qemu is not registered with binfmt_misc: test_cli is left out"
    tests=("${tests[@]/test_cli}")
  fi
  echo "package: the core's tests for $arch under $qemu ($obj)"
  failed=0
  start=$(date +%s)
  for t in ${tests[@]}; do
    [ -x "$obj/$t" ] || { echo "package: $t was not built" >&2; failed=1; continue; }
    out="$work/$t.log"
    if (cd "$obj" && "${run[@]}" "./$t" --gtest_brief=1 >"$out" 2>&1); then
      echo "  $t: $(grep -E '^\[  PASSED  \]' "$out" | tail -n 1)"
    else
      echo "  $t: FAILED (log: $out)"
      grep -E '^\[  FAILED  \]' "$out" | head -n 20 || true
      failed=1
    fi
  done
  echo "package: tests under $qemu took $(( $(date +%s) - start )) s"
  [ $failed -eq 0 ] || { echo "package: tests failed under $qemu" >&2; exit 1; }
fi
echo "package: ${debs[*]}"
