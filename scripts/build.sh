#!/usr/bin/env bash
# scripts/build.sh <build-dir> [extra cmake arguments...]
# VRX_BUILD_TARGETS="a b": builds only those targets (and what they need), not every test.
# VRX_BUILD_JOBS=N: at most N compilers at once (default: one per core).
# Compiles through ccache when it is installed. The cache is the user's
# ($CCACHE_DIR, else ~/.cache/ccache); paths below the checkout are hashed relative to
# it, and the working folder is left out of the hash, so that a fresh clone in another
# folder reuses what an earlier build of the same sources left (the debug information
# of such an object names the folder it was first compiled in).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
launcher=()
if command -v ccache >/dev/null 2>&1; then
  cache=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$cache;CCACHE_BASEDIR=$here;CCACHE_NOHASHDIR=true;CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-16G};ccache")
else
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=")
fi
cmake -S "$here" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${VRX_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
jobs=${VRX_BUILD_JOBS:-$(nproc)}
case $jobs in
  ""|*[!0-9]*|0) echo "VRX_BUILD_JOBS must be a number of jobs (1 or more), not '$jobs'" >&2; exit 2 ;;
esac
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
