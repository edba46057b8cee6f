#!/usr/bin/env bash
# scripts/explore.sh [COUNT [FIRST]]
# Runs the seeded fault explorer over seeds FIRST .. FIRST+COUNT-1 (default: 100
# seeds from 1): each seed a whole program on a simulated CANUSB adapter line
# with that seed's faults, on virtual time. Builds only the explorer (in
# $VRX_BUILD_DIR, default build/), prints each failing seed with what went
# wrong and the command that replays it, and exits non-zero naming them.
#   scripts/explore.sh 1 42            replays seed 42 alone
#   VRX_EXPLORE_NONFATAL=1 scripts/explore.sh 500
#                                      no pulls nor hangs for good in the schedules
#   scripts/explore.sh 1000 1 --quiet  prints the failing seeds only
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${VRX_BUILD_DIR:-$here/build}
count=${1:-100}
first=${2:-1}
shift $(( $# > 2 ? 2 : $# ))
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    cache=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
    launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$cache;CCACHE_BASEDIR=$here;CCACHE_NOHASHDIR=true;ccache")
  fi
  cmake -S "$here" -B "$dir" -G Ninja "${launcher[@]}" >/dev/null
fi
cmake --build "$dir" --target explore_seeds --parallel "${VRX_BUILD_JOBS:-$(nproc)}" >/dev/null
exec "$dir/tests/explore/explore_seeds" "$count" "$first" "$@"
