#!/usr/bin/env bash
# Set up and run all tests.
#
#   scripts/test-all.sh                 every stage: native asan tsan mingw fuzz
#   scripts/test-all.sh native asan     only these stages, in this order
#
# Each stage configures and builds its preset (build/<stage>) and runs it:
#   native, asan   the whole suite (asan: ASan + UBSan, leaks detected);
#                  native then runs two short sessions of the session tool
#                  (WIA 1 file; WIA 2 stream of two feeder pages)
#   tsan           the tests labelled concurrency, under ThreadSanitizer
#   mingw          the whole suite built for 64-bit Windows, under Wine,
#                  then one session of the Windows tool (WIA 1 banded)
#   fuzz           every build/fuzz/bin/fuzz_* for QOR_FUZZ_SECONDS each
#   release        the optimised build (-O3, its warnings differ), the whole
#                  suite on it, and one short run of every benchmark, to keep
#                  them working; no timing is judged
# The first failure stops the run with a non-zero exit status.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

all_stages=(native asan tsan mingw fuzz release)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  case " ${all_stages[*]} " in
    *" $s "*) ;;
    *) echo "test-all: unknown stage '$s' (stages: ${all_stages[*]})" >&2; exit 2 ;;
  esac
done

jobs="${QOR_JOBS:-$(nproc)}"
fuzz_seconds="${QOR_FUZZ_SECONDS:-20}"
logs="$ROOT/build/logs"
mkdir -p "$logs"
[ -n "${HOME:-}" ] || export CCACHE_DIR="$ROOT/build/ccache"

timings=()
ctest_summaries=()
run_start=$SECONDS

now() { echo "$SECONDS"; }

print_timings() {
  echo
  echo "==== stage times ===="
  local t
  for t in "${timings[@]}"; do echo "$t"; done
  echo "all stages: $((SECONDS - run_start)) s"
}

fail() {
  echo
  echo "test-all: FAILED in $*" >&2
  print_timings
  exit 1
}

# A step whose output goes to a log, shown only when it fails.
quiet_step() {
  local name="$1" log="$2"
  shift 2
  if ! "$@" >"$log" 2>&1 </dev/null; then
    tail -n 150 "$log"
    fail "$name (log: $log)"
  fi
}

configure_and_build() {
  local s="$1"
  local t0
  t0=$(now)
  echo "---- $s: configure"
  quiet_step "$s configure" "$logs/$s-configure.log" cmake --preset "$s"
  t_configure=$(($(now) - t0))
  t0=$(now)
  echo "---- $s: build ($jobs jobs)"
  quiet_step "$s build" "$logs/$s-build.log" cmake --build --preset "$s" --parallel "$jobs"
  t_build=$(($(now) - t0))
}

run_ctest() {
  local s="$1"
  echo "---- $s: ctest"
  if ! ctest --preset "$s" --parallel "$jobs" </dev/null 2>&1 | tee "$logs/$s-ctest.log"; then
    fail "$s tests"
  fi
  # The closing lines, repeated at the end of the run.
  ctest_summaries+=("---- $s")
  local line
  while IFS= read -r line; do
    ctest_summaries+=("$line")
  done < <(grep -E '^[0-9]+% tests passed|^Total Test time' "$logs/$s-ctest.log")
}

# One short session of the tool as a person runs it, its images written to
# build/<stage>/scans (relative, so that Wine finds it too); a session that
# fails fails the stage. Its summary is shown.
run_session() {
  local s="$1" name="$2"
  shift 2
  local log="$logs/$s-session-$name.log"
  echo "---- $s: session $name"
  if ! "$@" --quiet --out "build/$s/scans" >"$log" 2>&1 </dev/null; then
    cat "$log"
    fail "$s session $name (log: $log)"
  fi
  cat "$log"
}

record() {
  local s="$1" t_test="$2" total="$3"
  timings+=("$(printf '%-7s configure %4d s   build %4d s   test %4d s   total %4d s' \
    "$s" "$t_configure" "$t_build" "$t_test" "$total")")
}

wine_up=0
wine_prefix_pid=""
wine_down() {
  if [ -n "$wine_prefix_pid" ]; then
    wait "$wine_prefix_pid" 2>/dev/null || true
    wine_prefix_pid=""
  fi
  if [ "$wine_up" -eq 1 ]; then
    qor_wine_teardown
    wine_up=0
  fi
}
trap wine_down EXIT

stage_native_like() {
  local s="$1"
  local t0 t1
  t0=$(now)
  configure_and_build "$s"
  t1=$(now)
  run_ctest "$s"
  if [ "$s" = native ]; then
    rm -rf "build/$s/scans"
    run_session "$s" wia1-file build/native/bin/qorwia-session --api wia1 --transfer file
    run_session "$s" wia2-stream build/native/bin/qorwia-session --api wia2 --transfer stream \
      --devices feeder:2 --pages 2
  fi
  record "$s" $(($(now) - t1)) $(($(now) - t0))
}

stage_mingw() {
  local t0 t1
  t0=$(now)
  # shellcheck source=wine-env.sh
  . "$ROOT/scripts/wine-env.sh"
  # A fresh prefix takes a while to boot: do it while the build runs.
  echo "---- mingw: fresh Wine prefix in $WINEPREFIX"
  wine_up=1
  qor_wine_fresh_prefix >"$logs/mingw-wine-prefix.log" 2>&1 </dev/null &
  wine_prefix_pid=$!
  configure_and_build mingw
  local rc=0
  wait "$wine_prefix_pid" || rc=$?
  wine_prefix_pid=""
  if [ "$rc" -ne 0 ]; then
    cat "$logs/mingw-wine-prefix.log"
    fail "mingw Wine prefix"
  fi
  t1=$(now)
  run_ctest mingw
  rm -rf build/mingw/scans
  run_session mingw wia1-banded scripts/wine-run build/mingw/bin/qorwia-session.exe --api wia1 --transfer banded
  wine_down
  record mingw $(($(now) - t1)) $(($(now) - t0))
}

stage_fuzz() {
  local t0 t1
  t0=$(now)
  configure_and_build fuzz
  t1=$(now)
  local bin="$ROOT/build/fuzz/bin" work="$ROOT/build/fuzz/run"
  local fuzzers=()
  local f
  while IFS= read -r f; do fuzzers+=("$f"); done < <(
    find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
  if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "---- fuzz: WARNING: no fuzz_* executables in $bin"
  else
    echo "---- fuzz: ${#fuzzers[@]} targets, ${fuzz_seconds} s each, up to $jobs at once"
  fi
  rm -rf "$work"
  mkdir -p "$work"
  local pids=() names=()
  for f in "${fuzzers[@]}"; do
    local name corpus=() seed
    name="$(basename "$f")"
    # New inputs go to the scratch corpus (first directory); the checked-in
    # seeds are only read.
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    for seed in "$ROOT/tests/corpus/$name" "$ROOT/tests/corpus/${name#fuzz_}"; do
      if [ -d "$seed" ]; then corpus+=("$seed"); break; fi
    done
    (
      cd "$work/$name"
      export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
      export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
      exec timeout --kill-after=10 $((fuzz_seconds + 120)) "$f" \
        -max_total_time="$fuzz_seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" "${corpus[@]}"
    ) >"$work/$name.log" 2>&1 </dev/null &
    pids+=($!)
    names+=("$name")
    # Keep at most $jobs fuzzers running at once.
    if [ ${#pids[@]} -ge "$jobs" ]; then
      fuzz_wait "$work" "${pids[0]}" "${names[0]}"
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  while [ ${#pids[@]} -gt 0 ]; do
    fuzz_wait "$work" "${pids[0]}" "${names[0]}"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  done
  record fuzz $(($(now) - t1)) $(($(now) - t0))
}

fuzz_wait() {
  local work="$1" pid="$2" name="$3" rc=0
  wait "$pid" || rc=$?
  local runs
  runs="$(grep -E "^Done [0-9]+ runs in" "$work/$name.log" | tail -n 1 || true)"
  if [ "$rc" -ne 0 ]; then
    # The fuzzers still running belong to stage_fuzz (pids), after this one.
    kill "${pids[@]:1}" 2>/dev/null || true
    tail -n 80 "$work/$name.log"
    echo "fuzz: $name failed (exit $rc); log $work/$name.log, inputs in $work/$name/artifacts/"
    fail "fuzz $name"
  fi
  echo "fuzz: $name ok: ${runs:-no run count}"
}

stage_release() {
  local t0 t1 bench
  t0=$(now)
  configure_and_build release
  t1=$(now)
  # The optimiser sees what a debug build hides (indeterminate bytes, its
  # own warnings): the suite runs here too.
  run_ctest release
  for bench in "$ROOT"/build/release/bin/*_bench; do
    [ -x "$bench" ] || continue
    echo "---- release: $(basename "$bench")"
    quiet_step "benchmark $(basename "$bench")" "$logs/$(basename "$bench").log" \
      "$bench" --benchmark_min_time=0.01
    grep -E '^BM_' "$logs/$(basename "$bench").log" || true
  done
  record release $(($(now) - t1)) $(($(now) - t0))
}

echo "==== install dependencies"
t0=$SECONDS
bash "$ROOT/scripts/install-deps.sh" || fail "install-deps"
timings+=("$(printf '%-7s %4d s' deps $((SECONDS - t0)))")

for s in "${stages[@]}"; do
  echo
  echo "==== stage $s"
  case "$s" in
    native | asan | tsan) stage_native_like "$s" ;;
    mingw) stage_mingw ;;
    fuzz) stage_fuzz ;;
    release) stage_release ;;
  esac
done

print_timings
if [ ${#ctest_summaries[@]} -gt 0 ]; then
  echo
  echo "==== ctest summaries"
  for line in "${ctest_summaries[@]}"; do echo "$line"; done
fi
