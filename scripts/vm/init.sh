#!/bin/bash
# PID 1 of the 32-bit test machine (scripts/in-32bit-vm.sh): mounts the host's shares at their own paths, runs the job
# the host left on its job share, writes down the exit status and powers the machine off. Its progress goes to the
# console, which the host keeps as the machine's log.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb
# The prefix baked into the image: made once, on the machine's own disk (a prefix on a share is many times slower).
export QY_BAKED_WINE_PREFIX=/var/lib/qingyou-vm/wine-prefix-win32
say() { echo "qingyou-vm: $*" >/dev/console; }
power_off() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
}

mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mountpoint -q /run || mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
hostname qingyou-vm
ip link set lo up
modprobe -a 9pnet_virtio 9p

# The job share: the command, its shares, and what comes back (its output and status). No cache: the host reads
# the output while the command writes it.
job=/run/qingyou-job
mkdir -p "$job"
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none job "$job"; then
  say "no job share"
  power_off
fi
# Each line of shares: TAG OPTIONS PATH, the mount options the host chose.
while read -r tag options path; do
  mkdir -p "$path"
  mount -t 9p -o "trans=virtio,version=9p2000.L,$options" "$tag" "$path" || say "could not mount $path"
done <"$job/shares"

say "running the command"
start=$(date +%s)
bash "$job/command" </dev/null >"$job/stdout" 2>"$job/stderr"
status=$?
say "the command ended with $status after $(($(date +%s) - start)) s"
echo "$status" >"$job/status.part" && mv "$job/status.part" "$job/status"
umount -a -t 9p 2>/dev/null
power_off
