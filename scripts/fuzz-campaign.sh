#!/usr/bin/env bash
# A long fuzzing campaign, by hand only (CI keeps its short smoke run in
# test-all.sh): each target runs for a number of executions with several
# workers, in the fuzz preset (ASan + UBSan), then a summary is printed.
#
#   scripts/fuzz-campaign.sh                       every target, 10 000 000 executions each
#   scripts/fuzz-campaign.sh -n 200000 -w 4 fuzz_params fuzz_protocol
#
#   -n COUNT    executions per target, shared out among its workers
#   -w WORKERS  parallel workers per target (default 8); targets run one
#               after another
#   -k          keep the scratch corpus of an earlier campaign (default: start
#               again from the kept seeds)
#   -B          do not build first
#
# Each target works in build/fuzz/campaign/<target>: corpus/ (seeded from
# tests/corpus/<target>, which is only read; the workers share it and pick
# up each other's inputs), artifacts/ (crash-, leak-, timeout-, oom- and
# slow-unit- files) and one log per worker. A worker stops at its share of
# the count or at its first finding. The exit status is 1 when a crash, a
# leak, a timeout or an out-of-memory was found (slow units are only
# listed), else 0.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 2

count=10000000
workers=8
keep=0
build=1
while getopts "n:w:kBh" opt; do
  case "$opt" in
    n) count="$OPTARG" ;;
    w) workers="$OPTARG" ;;
    k) keep=1 ;;
    B) build=0 ;;
    *) sed -n '2,/^set -uo/{/^set -uo/!p}' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
case "$count$workers" in
  *[!0-9]*) echo "fuzz-campaign: -n and -w take whole numbers" >&2; exit 2 ;;
esac
if [ "$count" -lt 1 ] || [ "$workers" -lt 1 ]; then
  echo "fuzz-campaign: -n and -w must be at least 1" >&2
  exit 2
fi

if [ "$build" -eq 1 ]; then
  echo "==== building the fuzz preset"
  if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --parallel "${QOR_JOBS:-8}" >/dev/null; }; then
    echo "fuzz-campaign: the fuzz build failed" >&2
    exit 2
  fi
fi

bin="$ROOT/build/fuzz/bin"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  while IFS= read -r f; do targets+=("$(basename "$f")"); done < <(
    find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-campaign: no fuzz_* executables in $bin" >&2
  exit 2
fi

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# An input of the handlers' target may take seconds and its own bound for
# one call is a minute; libFuzzer's must lie above it.
time_limit() {
  case "$1" in
    fuzz_handlers) echo 90 ;;
    *) echo 25 ;;
  esac
}

summary=()
found=0
for name in "${targets[@]}"; do
  exe="$bin/$name"
  if [ ! -x "$exe" ]; then
    echo "fuzz-campaign: no target $name in $bin" >&2
    exit 2
  fi
  work="$ROOT/build/fuzz/campaign/$name"
  [ "$keep" -eq 1 ] || rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  rm -f "$work"/worker-*.log
  seeds=()
  [ -d "$ROOT/tests/corpus/$name" ] && seeds+=("$ROOT/tests/corpus/$name")

  echo "==== $name: $count executions, $workers workers, in $work"
  start=$(date +%s.%N)
  pids=()
  for ((i = 0; i < workers; i++)); do
    # The count shared out; the first workers take what does not divide.
    share=$((count / workers + (i < count % workers ? 1 : 0)))
    [ "$share" -gt 0 ] || continue
    (
      cd "$work" || exit 2
      exec "$exe" -runs="$share" -seed=$((i + 1)) -timeout="$(time_limit "$name")" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}"
    ) >"$work/worker-$i.log" 2>&1 </dev/null &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  seconds=$(echo "$(date +%s.%N) - $start" | bc)

  runs=0
  for log in "$work"/worker-*.log; do
    n="$(grep -E '^stat::number_of_executed_units:' "$log" | tail -n 1 | awk '{print $2}')"
    # A worker that stopped at a finding prints no final statistics.
    [ -n "$n" ] || n="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')"
    runs=$((runs + ${n:-0}))
  done
  rate=$(echo "scale=0; $runs / $seconds" | bc)
  kinds=""
  problems=0
  for kind in crash leak timeout oom slow-unit; do
    n=$(find "$work/artifacts" -type f -name "$kind-*" | wc -l)
    kinds="$kinds $n $kind"
    [ "$kind" = slow-unit ] || problems=$((problems + n))
  done
  line="$(printf '%-16s %11d executions %8.0f s %7d /s  found:%s' "$name" "$runs" "$seconds" "$rate" "$kinds")"
  [ "$failed" -eq 0 ] || line="$line; $failed worker(s) stopped early (logs in $work)"
  summary+=("$line")
  while IFS= read -r a; do summary+=("    $a"); done < <(find "$work/artifacts" -type f | sort)
  [ "$problems" -eq 0 ] && [ "$failed" -eq 0 ] || found=1
done

echo
echo "==== fuzz campaign"
for line in "${summary[@]}"; do echo "$line"; done
exit "$found"
