#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine. Safe to
# run again: it asks apt only for packages that are not installed yet.
set -euo pipefail

packages=(
  # native builds, sanitizers, benchmarks
  cmake ninja-build ccache g++ clang llvm
  libclang-rt-14-dev          # clang's ASan/UBSan/TSan/LSan runtimes and libFuzzer
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Windows build: -posix compilers have std::thread; googletest's sources
  # are built for it
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # and its tests run under Wine (64-bit only; wine provides /usr/bin/wine)
  wine wine64
  util-linux                  # flock, for the shared Wine prefix
  jq                          # scripts/bench.sh reads the benchmarks' JSON
  # the session tool's command line (header-only)
  libcli11-dev
)

missing=()
for p in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)"
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
log="$(mktemp -t qor-install-deps.XXXXXX)"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=300)
if ! { "${sudo[@]}" apt-get update -q &&
       "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "${missing[@]}"; } \
       >"$log" 2>&1 </dev/null; then
  tail -n 40 "$log" >&2
  echo "install-deps: apt-get failed (full log: $log)" >&2
  exit 1
fi
rm -f "$log"
echo "install-deps: done"
