#!/usr/bin/env bash
# Boots Debian's own kernel under qemu (software emulation) with a busybox
# initramfs that loads the CAN modules, makes a virtual CAN interface vcan0 and
# runs, in that one boot, the SocketCAN tests (with the simulator and can-utils)
# and the receive benchmark.
#   run_vm.sh <work-dir> <test program> <devsim> [<benchmark program>]
# The kernel package (the one linux-image-amd64 depends on) is fetched with
# apt-get download into <work-dir>/cache once and unpacked there with dpkg-deb; it
# is never installed. qemu, busybox-static, can-utils and iproute2 come from
# scripts/deps.sh. Programs go in with the shared libraries ldd lists.
# Exit status: the tests' (0 passed); 77 (skipped) only where qemu cannot run.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 <work-dir> <test program> <devsim> [<benchmark program>]" >&2; exit 2; }
work=$1; tests=$2; devsim=$3; bench=${4:-}
out=${VRX_TEST_OUTPUT:-$work}
mkdir -p "$work/cache" "$out"
log="$out/socketcan_vm.log"

skip() { echo "SKIPPED: $* - the SocketCAN tests on a real kernel did not run."; exit 77; }
fail() { echo "socketcan_vm: $*" >&2; exit 1; }

qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || skip "qemu-system-x86_64 is not installed (scripts/deps.sh installs it)"
"$qemu" -version >/dev/null 2>&1 || skip "qemu-system-x86_64 does not start on this machine"
for tool in busybox candump cansend ip dpkg-deb apt-get ldd xz gzip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

# ---- the kernel package, fetched once
cache="$work/cache"
pkg_of() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
pkg=$(pkg_of)
if [ -z "$pkg" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  pkg=$(pkg_of)
fi
deb=""
if [ -n "$pkg" ]; then
  deb=$(ls "$cache/${pkg}_"*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    echo "Fetching $pkg into $cache"
    sandbox=(); [ "$(id -u)" = 0 ] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$cache" && apt-get "${sandbox[@]}" download -qq "$pkg") || echo "apt-get download $pkg failed"
    deb=$(ls "$cache/${pkg}_"*.deb 2>/dev/null | head -n 1 || true)
    if [ -n "$deb" ]; then  # a newer kernel replaces the one fetched before
      for old in "$cache"/linux-image-*; do
        case "$old" in "$deb" | "${deb%.deb}") ;; *) rm -rf "$old" ;; esac
      done
    fi
  fi
fi
# Offline: the package fetched last time.
[ -n "$deb" ] || deb=$(ls -t "$cache"/linux-image-*.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || fail "no kernel package: apt-get could not find or fetch the package linux-image-amd64 depends on"

kdir="$cache/$(basename "$deb" .deb)"
if [ ! -f "$kdir/.unpacked" ]; then
  rm -rf "$kdir"
  dpkg-deb -x "$deb" "$kdir"
  # Only the kernel and the CAN modules are kept.
  find "$kdir" -path '*/modules/*' -name '*.ko*' ! -path '*/net/can/*' -delete
  touch "$kdir/.unpacked"
fi
vmlinuz=$(ls "$kdir"/boot/vmlinuz-* | head -n 1)
kver=${vmlinuz##*/vmlinuz-}
moddir=$(find "$kdir" -type d -path "*/modules/$kver" | head -n 1)
[ -n "$moddir" ] || fail "no modules for $kver in $deb"

# An uncompressed kernel boots through its PVH entry and skips the slow
# decompression under emulation; the compressed one otherwise.
kernel=$vmlinuz
if grep -q '^CONFIG_PVH=y' "$kdir/boot/config-$kver" 2>/dev/null; then
  if [ ! -f "$kdir/vmlinux" ]; then
    off=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1 || true)
    if [ -n "$off" ]; then
      tail -c +$((off + 1)) "$vmlinuz" | xz -dc >"$kdir/vmlinux.tmp" 2>/dev/null || true  # trailing bytes: xz complains
      if [ "$(head -c 4 "$kdir/vmlinux.tmp" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
        mv "$kdir/vmlinux.tmp" "$kdir/vmlinux"
      fi
      rm -f "$kdir/vmlinux.tmp"
    fi
  fi
  [ -f "$kdir/vmlinux" ] && kernel="$kdir/vmlinux"
fi

# ---- the initramfs
root="$work/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,modules,vrx,usr/bin,usr/sbin}

# A program and the shared libraries it needs, at their own paths.
put() {  # <file> <path inside> [strip]
  if [ "${3:-}" = strip ] && command -v strip >/dev/null; then
    mkdir -p "$(dirname "$root$2")"
    strip --strip-debug -o "$root$2" "$1"
  else
    install -D -m 755 "$1" "$root$2"
  fi
  local lib
  for lib in $(ldd "$1" 2>/dev/null | grep -o '/[^ )]*' || true); do
    [ -e "$root$lib" ] || install -D -m 755 "$lib" "$root$lib"
  done
}
put "$(command -v busybox)" /bin/busybox
put "$(command -v candump)" /usr/bin/candump
put "$(command -v cansend)" /usr/bin/cansend
put "$(command -v ip)" /usr/sbin/ip
put "$tests" /vrx/socketcan_vm_tests strip
put "$devsim" /vrx/devsim strip
[ -n "$bench" ] && [ -x "$bench" ] && put "$bench" /vrx/socketcan_vm_bench strip
# Windows-1252 for iconv (device texts).
gconv=$(dirname "$(find /usr/lib /lib -name CP1252.so -path '*gconv*' 2>/dev/null | head -n 1)")
if [ -f "$gconv/CP1252.so" ]; then
  mkdir -p "$root$gconv"
  cp "$gconv/CP1252.so" "$root$gconv/"
  cp -r "$gconv"/gconv-modules* "$root$gconv/" 2>/dev/null || true
fi

for m in can can-raw can-dev vcan; do
  f=$(find "$moddir" -name "$m.ko" -o -name "$m.ko.xz" -o -name "$m.ko.zst" -o -name "$m.ko.gz" | head -n 1)
  [ -n "$f" ] || fail "module $m not found in $deb"
  case "$f" in
    *.xz) xz -dc "$f" >"$root/modules/$m.ko" ;;
    *.zst) zstd -qdc "$f" >"$root/modules/$m.ko" ;;
    *.gz) gzip -dc "$f" >"$root/modules/$m.ko" ;;
    *) cp "$f" "$root/modules/$m.ko" ;;
  esac
done

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/usr/sbin:/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
ok=1
for m in can can-raw can-dev vcan; do insmod /modules/$m.ko || { echo "insmod $m failed"; ok=0; }; done
ip link add dev vcan0 type vcan && ip link set dev vcan0 up || { echo "no vcan0"; ok=0; }
rc=1; brc=-
if [ $ok = 1 ]; then
  export VRX_CAN_IF=vcan0 VRX_DEVSIM=/vrx/devsim VRX_TEST_OUTPUT=/tmp HOME=/tmp
  cd /tmp
  echo; echo "VRX-VM-TESTS kernel $(uname -r), $(nproc) processor(s)"
  /vrx/socketcan_vm_tests --gtest_color=no; rc=$?
  if [ -x /vrx/socketcan_vm_bench ]; then
    echo "VRX-VM-BENCH"
    /vrx/socketcan_vm_bench --benchmark_color=false; brc=$?
  fi
fi
echo "VRX-VM-RESULT $rc $brc"
poweroff -f
EOF
chmod 755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initramfs.gz"

# ---- one boot
echo "Booting $(basename "$deb") under qemu (software emulation): log in $log"
start=$(date +%s)
set +e
timeout 1100 "$qemu" -m 1024 -smp 2 -nic none -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3" </dev/null 2>&1 | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1bc//g' >"$log"
status=${PIPESTATUS[0]}
set -e
echo "The machine ran $(( $(date +%s) - start )) s."

# The tests' summary, the upgrade's time and the benchmark's table.
awk 'index($0, "VRX-VM-TESTS") { on = 1 } on' "$log" |
  grep -a -E 'VRX-VM|^\[  (PASSED|FAILED) |^\[==========\]|whole upgrade|^BM_|^Benchmark|^Run on' || true
result=$(grep -a '^VRX-VM-RESULT' "$log" | tail -n 1 || true)
if [ -z "$result" ]; then
  tail -n 60 "$log"
  fail "the machine stopped before the tests ended (qemu status $status)"
fi
set -- $result
if [ "$2" != 0 ]; then
  # Each failing test's messages.
  awk '/^\[ RUN/ { block = $0; next } { block = block "\n" $0 } /^\[  FAILED  \].*ms\)$/ { print block }' "$log" | tail -n 300
  fail "tests failed inside the machine (see $log)"
fi
[ "$3" = 0 ] || [ "$3" = - ] || fail "the benchmark failed inside the machine (see $log)"
exit 0
