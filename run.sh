#!/usr/bin/env bash
# Installs what is missing, builds and starts VRX_Monitor.
#   ./run.sh              the program, adapter devices from VRX_CANUSB_TTY / VRX_CAN_IF
#   ./run.sh --simulate   first starts the device simulator on a pseudo-terminal and
#                         points the CANUSB adapter at it (VRX_DEVSIM_ARGS: more of
#                         its options, e.g. the serial line's faults)
#   further arguments are passed to the program (e.g. /ZEVADA: factory mode, where
#                         the DC/DC converter's page opens at start)
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# Only what runs here: the program and the device simulator, not the tests.
VRX_BUILD_TARGETS="VRX_Monitor devsim" bash scripts/build.sh build -DVRX_BENCH=OFF
simulate=0; args=()
for a in "$@"; do
  if [ "$a" = "--simulate" ]; then simulate=1; else args+=("$a"); fi
done
if [ $simulate = 1 ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  firmware="$PWD/build/simulated-KRM-firmware.hex"
  # The bus is one table (tools/devsim/SimulatedBus.cpp); --firmware goes with its power box.
  # VRX_DEVSIM_ARGS: more options for the simulator, such as the serial line's
  # faults ("--reply-delay 1000 --noise run-into 50"; devsim --help lists them).
  # shellcheck disable=SC2086
  ./build/tools/devsim/devsim --pty --simulated-bus --firmware "$firmware" ${VRX_DEVSIM_ARGS:-} >"$fifo" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; rm -f "$fifo"' EXIT
  exec 3<"$fifo"
  read -r pty <&3
  echo "Device simulator on $pty"
  echo "Firmware file for the simulated power box (Firmware > Open Firmware File, then Load): $firmware"
  export VRX_CANUSB_TTY=$pty
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the program under a virtual X display (xvfb-run)."
  xvfb-run -a ./build/app/VRX_Monitor "${args[@]}"
else
  ./build/app/VRX_Monitor "${args[@]}"
fi
