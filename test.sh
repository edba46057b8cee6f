#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
#   ./test.sh                 normal build in build/
#   ./test.sh --sanitize      address and undefined-behaviour sanitizers, in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
dir=build; extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; extra=(-DVRX_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
fi
bash scripts/build.sh "$dir" "${extra[@]}"
export QT_QPA_PLATFORM=offscreen
export VRX_TEST_OUTPUT="$PWD/$dir/test-output"
mkdir -p "$VRX_TEST_OUTPUT"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300
# The screen tests twice more, each with another font set (DejaVu alone; then Noto and
# the URW faces, common on desktops, without DejaVu): what a window shows must not
# depend on the fonts the machine happens to have. The layouts are the same with or
# without the sanitizers, so the sanitizer run checks them with the installed fonts only.
font_sets=(dejavu-only noto-urw)
[ "$dir" = build ] || font_sets=()
for fonts in "${font_sets[@]}"; do
  FONTCONFIG_FILE="$PWD/tests/fonts/$fonts.conf" \
    ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 -L screen
done
