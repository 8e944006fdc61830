#!/usr/bin/env bash
# make bench: runs every benchmark of the build folder; each prints its
# ratios against the peer it measured in the same run.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
shopt -s nullglob
status=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  # REPETITIONS=N repeats each benchmark and reports the aggregates.
  if [ -n "${REPETITIONS:-}" ]; then
    "$b" --benchmark_repetitions="$REPETITIONS" --benchmark_report_aggregates_only=true || status=1
  else
    "$b" || status=1
  fi
done
exit $status
