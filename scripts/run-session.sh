#!/usr/bin/env bash
# Runs a simulated remote scanning session: the testbed engine loads the real
# driver library and a scanning application's session runs over it. Builds
# what it needs first. Arguments go to the session tool (--help lists them);
#   scripts/run-session.sh --windows [args...]
# runs the Windows build instead (qorwia-session.exe with Dromel.dll) under
# Wine, building the MinGW preset and making the Wine prefix if needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

preset=native
if [ "${1:-}" = --windows ]; then
  preset=mingw
  shift
fi

if [ ! -f "build/$preset/build.ninja" ]; then
  # A fresh machine: what the build needs first (quick when all is there).
  scripts/install-deps.sh >&2
  echo "run-session: configuring the $preset build" >&2
  cmake --preset "$preset" >/dev/null
fi
echo "run-session: building qorwia-session ($preset)" >&2
if ! log=$(cmake --build "build/$preset" --target qorwia-session 2>&1); then
  echo "$log" >&2
  exit 1
fi

if [ "$preset" = mingw ]; then
  exec scripts/wine-run "build/$preset/bin/qorwia-session.exe" "$@"
fi
exec "build/$preset/bin/qorwia-session" "$@"
