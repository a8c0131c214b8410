# shellcheck shell=bash
# Wine settings for running the Windows build's tests headless.
# Source it (bash):  . scripts/wine-env.sh
#
#   qor_wine_fresh_prefix   new prefix: wineboot -i, null graphics driver,
#                           and a warmed-up persistent wineserver
#   qor_wine_start_server   start the prefix's wineserver unless it runs
#   qor_wine_ensure_prefix  create the prefix only when it is missing
#   qor_wine_teardown       stop the prefix's wineserver and wait for it
#
# The wineserver is always started by these functions, detached from the
# caller's stdout/stderr: a server that wine starts on demand inherits the
# pipes of whoever ran wine, and ctest then waits on the pipe for ever. For
# the same reason no Wine process keeps fd 9, the prefix lock.

QOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${QOR_WINEPREFIX:-$QOR_ROOT/build/wine-prefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Seconds an on-demand server (qor_wine_ensure_prefix) stays after its last
# client; qor_wine_fresh_prefix starts one that stays until teardown.
QOR_WINESERVER_LINGER="${QOR_WINESERVER_LINGER:-600}"

_qor_wine_lock="${WINEPREFIX}.lock"

# wineserver -p exits 2 when the prefix's server is already running. A new
# server is warmed up at once: the first Wine process of a server starts the
# system processes (services, device drivers), which keep its stdout and
# stderr open for as long as the server lives, so that first process must
# not write into anybody's pipe.
_qor_wineserver() {
  mkdir -p "$WINEPREFIX"
  local rc=0
  wineserver -p"${1:-}" </dev/null >/dev/null 2>&1 9>&- || rc=$?
  return "$rc"
}

qor_wine_start_server() {
  local rc=0
  _qor_wineserver "${1:-}" || rc=$?
  case "$rc" in
    0) wine reg query 'HKCU\Software\Wine\Drivers' </dev/null >/dev/null 2>&1 9>&- || true ;;
    2) ;;
    *) return 1 ;;
  esac
}

qor_wine_teardown() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
  wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
}

_qor_wine_create_prefix() {
  local linger="$1"
  qor_wine_teardown
  rm -rf "$WINEPREFIX"
  _qor_wineserver "$linger" || { echo "wine-env: wineserver did not start" >&2; return 1; }
  # 32-bit parts are absent (no wine32); wineboot notes that and goes on.
  wineboot -i </dev/null >/dev/null 2>&1 9>&- || { echo "wine-env: wineboot -i failed" >&2; return 1; }
  # Top-level windows without an X display.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 9>&- ||
    { echo "wine-env: cannot select the null graphics driver" >&2; return 1; }
  # A crashing program gets winedbg's backtrace on stderr and ends; with the
  # crash dialog (which nobody can close here) it would wait for ever.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 9>&- ||
    { echo "wine-env: cannot turn the crash dialog off" >&2; return 1; }
  # Wine's own WIA service answers E_NOTIMPL and, once started on demand,
  # wins over the testbed's device managers: it never starts in this prefix.
  wine reg add 'HKLM\System\CurrentControlSet\Services\stisvc' /v Start /t REG_DWORD /d 4 /f \
    </dev/null >/dev/null 2>&1 9>&- ||
    { echo "wine-env: cannot disable the system WIA service" >&2; return 1; }
  # Restart so that no process of the boot keeps the old driver, and so that
  # the registry is on disk.
  qor_wine_teardown
  qor_wine_start_server "$linger" || return 1
  wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics </dev/null >"$WINEPREFIX/.qor-check" 2>&1 9>&- || true
  grep -qi null "$WINEPREFIX/.qor-check" ||
    { echo "wine-env: null graphics driver not set" >&2; return 1; }
  touch "$WINEPREFIX/.qor-ready"
}

# A new prefix with a server that stays until qor_wine_teardown.
qor_wine_fresh_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    _qor_wine_create_prefix ""
  ) 9>"$_qor_wine_lock"
}

# Used by scripts/wine-run, perhaps from many tests at once: one of them
# builds the prefix, the others wait on the lock.
qor_wine_ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ -f "$WINEPREFIX/.qor-ready" ]; then
      qor_wine_start_server "$QOR_WINESERVER_LINGER"
    else
      _qor_wine_create_prefix "$QOR_WINESERVER_LINGER"
    fi
  ) 9>"$_qor_wine_lock"
}
