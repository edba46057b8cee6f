#!/usr/bin/env bash
# scripts/mutants.sh [COUNT [FIRST]] [MUTANT...]
# The explorer's own proof: each mutant in tests/explore/mutants/*.patch is a
# small plausible fault of the program. For each, this applies it to a copy of
# the working tree (never to the tree itself), builds the explorer there, runs
# it on COUNT seeds (default 2000) from FIRST (default: a random first, so that
# the seeds are ones the explorer was never tuned on), and prints the first
# seed that caught the mutant (a seed the tree itself passes), or "survived".
# A mutant that hangs the explorer (no answer within $VRX_MUTANT_TIMEOUT s,
# default 900) counts as caught; a seed that spins fails by itself.
# Ends non-zero when a mutant survived. ./test.sh does not run it.
#   scripts/mutants.sh                      every mutant, 2000 seeds from a random first
#   scripts/mutants.sh 500 1000001 stall-limit-120s
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=2000; first=$(( (RANDOM << 15 | RANDOM) % 90000000 + 10000000 ))
if [[ ${1:-} =~ ^[0-9]+$ ]]; then count=$1; shift; fi
if [[ ${1:-} =~ ^[0-9]+$ ]]; then first=$1; shift; fi
wanted=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/vrx-mutants.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
# The working tree as it is (committed or not), without build folders.
(cd "$here" && git ls-files -co --exclude-standard -z | grep -zv '^build' | xargs -0 tar cf - 2>/dev/null) | tar xf - -C "$src"
build=$src/build  # beside the sources as in a checkout, so that ccache finds what the checkout compiled
launcher=()
if command -v ccache >/dev/null 2>&1; then
  cache=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$cache;CCACHE_BASEDIR=$src;CCACHE_NOHASHDIR=true;ccache")
fi
cmake -S "$src" -B "$build" -G Ninja "${launcher[@]}" >/dev/null
jobs=${VRX_BUILD_JOBS:-$(nproc)}
limit=${VRX_MUTANT_TIMEOUT:-900}
# The explorer of the tree as it is: a seed counts against a mutant only where
# the tree itself passes it.
cmake --build "$build" --target explore_seeds --parallel "$jobs" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 2; }
cp "$build/tests/explore/explore_seeds" "$work/base_explore"
echo "seeds $first to $((first + count - 1))"
printf '%-36s %s\n' "mutant" "first seed that caught it"
survived=0
for patch in "$here"/tests/explore/mutants/*.patch; do
  name=$(basename "$patch" .patch)
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $name " ]]; then continue; fi
  (cd "$src" && patch -p1 -s --no-backup-if-mismatch < "$patch")
  if ! cmake --build "$build" --target explore_seeds --parallel "$jobs" >"$work/build.log" 2>&1; then
    printf '%-36s %s\n' "$name" "did not build"; tail -20 "$work/build.log"; survived=1
  else
    from=$first; result=survived
    while [ "$from" -lt $((first + count)) ]; do
      set +e
      out=$(timeout "$limit" "$build/tests/explore/explore_seeds" $((first + count - from)) "$from" --quiet --first-failure 2>&1)
      rc=$?
      set -e
      seed=$(printf '%s\n' "$out" | sed -n 's/^FAIL seed \([0-9]*\).*/\1/p' | head -1)
      if [ -z "$seed" ]; then
        [ $rc -eq 124 ] && result="hung the explorer past $limit s (from seed $from)"
        break
      fi
      if "$work/base_explore" 1 "$seed" --quiet >/dev/null 2>&1; then
        what=$(printf '%s\n' "$out" | sed -n 's/^  FAULT: //p' | head -1 | cut -c1-100)
        result="$seed  ($what)"
        break
      fi
      from=$((seed + 1))  # the tree fails it too: no proof of the mutant
    done
    printf '%-36s %s\n' "$name" "$result"
    [ "$result" = survived ] && survived=1
  fi
  (cd "$src" && patch -p1 -R -s --no-backup-if-mismatch < "$patch")
done
exit $survived
