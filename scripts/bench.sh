#!/usr/bin/env bash
# Build the release preset and run every benchmark, then print a table of
# each benchmark that has a goal: its ratio to the baseline measured in the
# same run, the goal, and whether it is met; for a transfer also its size
# and time per MB, which the growth rows (10, 100 and 1000 MB) compare.
#
#   scripts/bench.sh                   every benchmark
#   scripts/bench.sh SmallCall         only benchmarks whose name matches
#
# Times are noisy on a shared machine and no timing ever fails anything:
# this always exits 0. The raw figures stay in build/release/bench/*.json.
# Each memory row runs in its own process (see below).
#   QOR_JOBS             build jobs (default: nproc)
#   QOR_BENCH_MIN_TIME   seconds each benchmark runs at least (default 1)
#   QOR_BENCH_FULL       the transfers at full size, 100 MB pages and growth
#                        to 1000 MB (default 1; 0 for the small sizes a
#                        brief run uses)
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 0

jobs="${QOR_JOBS:-$(nproc)}"
min_time="${QOR_BENCH_MIN_TIME:-1}"
filter="${1:-.}"
export QOR_BENCH_FULL="${QOR_BENCH_FULL:-1}"
out="$ROOT/build/release/bench"

if ! { cmake --preset release >/dev/null && cmake --build --preset release --parallel "$jobs" >/dev/null; }; then
  echo "bench: the release build failed; no benchmark ran" >&2
  exit 0
fi
if ! command -v jq >/dev/null; then
  echo "bench: jq is needed for the table" >&2
fi

rm -rf "$out"
mkdir -p "$out"
# Runs the benchmarks of $1 whose names match the regular expression $2,
# their figures into the JSON file $3.
run_rows() {
  "$1" --benchmark_filter="$2" --benchmark_min_time="$min_time" \
    --benchmark_out="$3" --benchmark_out_format=json || echo "bench: $(basename "$1") exited with $?" >&2
}

# A memory row runs in a process of its own: once the allocator has raised
# its threshold for mapping large blocks, a thread's arena keeps a freed
# page-sized block resident (malloc_trim gives back only the main arena's
# top), and a later row would reuse it unseen and read too little growth.
for bench in "$ROOT"/build/release/bin/*_bench; do
  [ -x "$bench" ] || continue
  name="$(basename "$bench")"
  echo "---- $name"
  rows="$("$bench" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null)"
  others="$(grep -v Memory <<<"$rows" | paste -sd '|')"
  [ -n "$others" ] && run_rows "$bench" "^($others)\$" "$out/$name.json"
  n=0
  while read -r row; do
    [ -n "$row" ] || continue
    n=$((n + 1))
    run_rows "$bench" "^$row\$" "$out/$name.memory-$n.json"
  done < <(grep Memory <<<"$rows")
done

echo
echo "==== against their goals ($(nproc) cores)"
printf '%-50s %9s %14s %12s %12s %10s %8s  %s\n' benchmark ratio goal measured baseline size ms/MB verdict
for json in "$out"/*.json; do
  [ -s "$json" ] || continue
  jq -r '.benchmarks[] | select(.ratio != null) |
      [.name, .ratio, (.label // "" | sub("^goal "; "")),
       (if .growth_MB != null then "\(.growth_MB * 100 | round / 100)MB" else "\(.work_us * 100 | round / 100)us" end),
       (if .bound_MB != null then "\(.bound_MB * 100 | round / 100)MB" else "\(.baseline_us * 100 | round / 100)us" end),
       (if .MB != null then "\(.MB * 100 | round / 100)MB" else "-" end),
       (if .ms_per_MB != null then "\(.ms_per_MB * 1000 | round / 1000)" else "-" end),
       (if .vs_goal <= 1 then "met" else "not met" end)] | @tsv' "$json" 2>/dev/null |
    while IFS=$'\t' read -r name ratio goal work baseline size per_mb verdict; do
      printf '%-50s %9.3f %14s %12s %12s %10s %8s  %s\n' "$name" "$ratio" "$goal" "$work" "$baseline" "$size" "$per_mb" \
        "$verdict"
    done
done
exit 0
