#!/usr/bin/env bash
# Runs a simulated remote scanning session: the testbed engine loads the real
# driver library and drives it. Extra arguments go to the session tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -f build/native/build.ninja ]; then
  cmake --preset native >/dev/null
fi
cmake --build build/native --target qorwia-session >/dev/null
exec build/native/bin/qorwia-session "$@"
