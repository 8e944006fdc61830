#!/usr/bin/env bash
# make bench-scale: the benchmarks whose cost grows with the data, at three
# sizes of goods / stored orders (SIZES="goods:orders ...", by default
# 10k/100, 100k/1,000 and 1M/10,000), each against its peer in the same
# run, with the spread of each ratio and the peak memory; then a summary.
# REPETITIONS (default 5) rounds of each Google Benchmark pair, their
# repetitions interleaved at random; the whole-process pairs take turns.
set -euo pipefail
build=${1:-build-release}
cd "$(dirname "$0")/.."
sizes=${SIZES:-"10000:100 100000:1000 1000000:10000"}
reps=${REPETITIONS:-5}
for b in dialogs_bench index_bench startup_bench sync_bench tables_bench; do
  [ -x "$build/$b" ] || { echo "bench-scale: $build/$b is not built" >&2; exit 1; }
done
status=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
gbench=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true)

# Runs one benchmark, shows all it prints and keeps its ratio and memory
# lines for the summary under the heading $1.
run() {
  local heading=$1
  shift
  echo "== $heading: $*"
  local out
  out=$(mktemp)
  "$@" 2>&1 | tee "$out" || status=1
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E '^(ratio|download\+apply|send one order|peak memory|cpu per start|  DurableLine)' | sed "s|^|$heading  |" \
    >>"$summary" || true
  rm -f "$out"
}

for size in $sizes; do
  goods=${size%%:*}
  orders=${size##*:}
  label="$goods goods / $orders orders"
  echo "load: $(uptime)" | tee -a "$summary"
  export TRELAN_BENCH_GOODS=$goods TRELAN_BENCH_ORDERS=$orders TRELAN_BENCH_ENTRIES=$goods
  run "$label" "$build/dialogs_bench" --benchmark_filter='^BM_Orders(Dialog|SQLite)$' "${gbench[@]}"
  run "$label" "$build/sync_bench"
  run "$label" "$build/startup_bench" "${gbench[@]}"
  run "$label" "$build/index_bench" --benchmark_filter='^Rebuild/text/(MIndex|SQLite|SQLiteCreateIndex)$' \
    "${gbench[@]}"
  unset TRELAN_BENCH_GOODS TRELAN_BENCH_ORDERS TRELAN_BENCH_ENTRIES
done
# A durable line costs the same at every size.
run "any size" "$build/tables_bench" --benchmark_filter='DurableLine' "${gbench[@]}"
echo "load: $(uptime)" | tee -a "$summary"

echo
echo "== summary (Trelan / peer; median, smallest-largest)"
cat "$summary"
exit $status
