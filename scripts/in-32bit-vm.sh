#!/usr/bin/env bash
# bash scripts/in-32bit-vm.sh COMMAND...: runs COMMAND in a virtual machine whose kernel runs 32-bit x86 code (32-bit
# Wine included), for machines whose own kernel refuses it; its output comes back as it is written (stdout and
# stderr apart) and its exit status is this script's. The machine (QEMU's software emulation, no KVM needed) boots
# the image of scripts/vm/image.sh, which install-deps.sh --test makes. This source tree, and each folder of
# QY_VM_SHARES (colon-separated), is shared into it at the same path, writable; COMMAND starts in the current folder
# when it lies in a share, else in /. There is no network device: the machine's servers listen on its loopback.
# Each run writes to an overlay of its own over the image, removed at the end. QY_WAIT_FACTOR (10) is set in the
# machine for the tests' deadlines. A run that does not end within QY_VM_TIMEOUT seconds (1800) is stopped and fails (124)
# with the end of the machine's console log (125 when the machine ends without a status); QEMU never outlives the
# script. QY_VM_CPUS and QY_VM_MEMORY size it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND..." >&2
  exit 2
fi
log() { echo "in-32bit-vm: $*" >&2; }

# QY_VM_IMAGE_DIR and QY_VM_WRITABLE are the image build's own: its image in the making, its disk written to.
image=${QY_VM_IMAGE_DIR:-$(bash "$here/scripts/vm/image.sh" --path)}
if [ -z "${QY_VM_WRITABLE:-}" ] && [ ! -e "$image/ready" ]; then
  log "no machine image at $image; make it with: bash scripts/vm/image.sh (bash scripts/install-deps.sh --test does)"
  exit 2
fi
for tool in qemu-system-x86_64 qemu-img setpriv timeout; do
  command -v "$tool" >/dev/null || { log "needs $tool: bash scripts/install-deps.sh --test installs it"; exit 2; }
done

# The folders of runs killed outright (their overlays) go: a live run holds its folder's lock.
find "${TMPDIR:-/var/tmp}" -maxdepth 1 -name 'qingyou-vm.*' -type d -mmin +1 2>/dev/null | while read -r old; do
  flock -n "$old/lock" rm -rf "$old" 2>/dev/null || true
done
job=$(mktemp -d "${TMPDIR:-/var/tmp}/qingyou-vm.XXXXXX")
exec 8>"$job/lock"
flock 8
qemu_pid=""
finish() {
  # QEMU ends with the script, however it ends; its overlay goes with the job's folder.
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  rm -rf "$job"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The shares: this tree and the caller's, each at its own path.
shares=("$here")
IFS=: read -r -a extra <<<"${QY_VM_SHARES:-}"
for folder in "${extra[@]}"; do
  [ -n "$folder" ] && shares+=("$(cd "$folder" && pwd)")
done
directory=/
for folder in "${shares[@]}"; do
  case "$PWD/" in "$folder"/*) directory=$PWD ;; esac
done
# Passed through as the host's owners and modes; without root, files are written as the caller.
model=passthrough
[ "$(id -u)" -eq 0 ] || model=none
virtfs=(-virtfs "local,path=$job/share,mount_tag=job,security_model=$model,id=job")
mkdir "$job/share"
: >"$job/share/shares"
for i in "${!shares[@]}"; do
  virtfs+=(-virtfs "local,path=${shares[$i]},mount_tag=share$i,security_model=$model,id=share$i")
  # Through the guest's page cache: uncached, a large read comes back short, and Wine, which reads a program's
  # sections in one read each, runs zeros. Nothing changes the shares from outside while the machine runs.
  echo "share$i msize=262144,cache=loose ${shares[$i]}" >>"$job/share/shares"
done
{
  printf 'export QY_WAIT_FACTOR=%q\n' "${QY_WAIT_FACTOR:-10}"
  printf 'cd %q\n' "$directory"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$job/share/command"
: >"$job/share/stdout"
: >"$job/share/stderr"

if [ -n "${QY_VM_WRITABLE:-}" ]; then
  disk=(-drive "file=$image/disk.img,if=virtio,format=raw,cache=unsafe")
else
  # The image is only read; this run's writes go to its own overlay.
  qemu-img create -q -f qcow2 -F raw -b "$image/disk.img" "$job/overlay.qcow2"
  disk=(-drive "file=$job/overlay.qcow2,if=virtio,format=qcow2,cache=unsafe")
fi

timeout=${QY_VM_TIMEOUT:-1800}
started=$(date +%s)
# Software emulation: SMAP off, or QEMU 7.2 faults on a 32-bit iret from user mode. Should this script be killed,
# the kernel ends the time-out's process and then QEMU (each one's parent death signal).
setpriv --pdeathsig KILL -- timeout -k 10 "$timeout" setpriv --pdeathsig KILL -- \
  qemu-system-x86_64 -nodefaults -no-user-config -nographic -no-reboot \
  -accel tcg,thread=multi -cpu max,smap=off -smp "${QY_VM_CPUS:-$(nproc)}" -m "${QY_VM_MEMORY:-4G}" \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/usr/local/sbin/qingyou-vm-init panic=-1 quiet" \
  "${disk[@]}" "${virtfs[@]}" -device virtio-rng-pci -serial "file:$job/console.log" -monitor none \
  </dev/null >"$job/qemu.log" 2>&1 &
qemu_pid=$!
tail -n +1 -F --pid="$qemu_pid" "$job/share/stdout" 2>/dev/null &
tail -n +1 -F --pid="$qemu_pid" "$job/share/stderr" >&2 2>/dev/null &
ended=0
wait "$qemu_pid" || ended=$?
qemu_pid=""
wait
seconds=$(($(date +%s) - started))

if [ -s "$job/share/status" ]; then
  status=$(cat "$job/share/status")
  log "the command ended with $status; the machine ran $seconds s"
  exit "$status"
fi
failure=125
if [ "$ended" -eq 124 ] || [ "$ended" -eq 137 ]; then
  log "the machine did not end within $timeout s and was stopped; the end of its console log:"
  failure=124
else
  log "the machine ended ($ended) after $seconds s without the command's status; the end of its console log:"
fi
tail -n 60 "$job/console.log" >&2 || true
cat "$job/qemu.log" >&2 || true
exit "$failure"
