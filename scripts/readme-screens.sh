#!/usr/bin/env bash
# Renders the README's pictures again: the order form, the order header,
# the goods search and the orders list over the demo data, at 240 x 320,
# into docs/screens/.   scripts/readme-screens.sh [BUILD]
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
cmake --build "$build" --target trelan-screens trelan-data >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p docs/screens
for pair in form:form order-header:order-header goods-search-demo:goods-search orders-list-demo:orders-list; do
  screen=${pair%%:*}
  QT_QPA_PLATFORM=offscreen "$build/trelan-screens" --out "$out" --only "$screen" >/dev/null
  cp "$out/$screen-240x320.png" "docs/screens/${pair#*:}.png"
done
ls -l docs/screens
