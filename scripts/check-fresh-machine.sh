#!/usr/bin/env bash
# bash scripts/check-fresh-machine.sh [--run-only] [REF | REPOSITORY [REF]]: the README's two commands on a fresh
# Debian 12, as a newcomer meets them. As root: a minbase root with git, ca-certificates and sudo and nothing else
# (bootstrapped once into /var/cache/qingyou-fresh-root, a fresh copy each run) clones REF (main) of this
# repository, or of REPOSITORY, and runs there, chrooted in a mount namespace of its own with /proc, /sys and /dev:
#   bash scripts/install-deps.sh && bash scripts/run.sh     must end 0 and leave build/screenshot.png
#   bash scripts/test.sh                                    must end 0
# Each command runs twice over: first its install step alone on the machine's network (the downloads), then the
# whole command in a network namespace with loopback only, so that port 8713 and the X displays are its own; the
# install step there must find everything in place. Prints each time. Not part of CI: it takes an hour or more.
set -euo pipefail

run_only=0
if [ "${1:-}" = "--run-only" ]; then
  run_only=1
  shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ] && [ -d "$1" ]; then
  origin=$(cd "$1" && cd "$(git rev-parse --git-common-dir)" && pwd)
  ref=${2:-main}
else
  origin=$(cd "$here" && cd "$(git rev-parse --git-common-dir)" && pwd)
  ref=${1:-main}
fi
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-machine: run as root (it bootstraps and enters a chroot)" >&2; exit 2; }
for tool in mmdebstrap unshare ip; do
  command -v "$tool" >/dev/null || { echo "check-fresh-machine: needs $tool (apt-get install mmdebstrap)" >&2; exit 2; }
done

log() { echo "check-fresh-machine: $*" >&2; }

# ---- The fresh root: bootstrapped once, unpacked anew each run -------------------------------------------------
cache=${QY_FRESH_CACHE:-/var/cache/qingyou-fresh-root}
tarball=$cache/bookworm-minbase-git-ca-sudo.tar
mkdir -p "$cache"
if [ ! -s "$tarball" ]; then
  log "bootstrapping Debian 12 (minbase, git, ca-certificates, sudo) into $tarball"
  rm -rf --one-file-system "$tarball.part"
  mmdebstrap --variant=minbase --include=git,ca-certificates,sudo --format=tar bookworm "$tarball.part" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"
  mv "$tarball.part" "$tarball"
fi

work=$(mktemp -d "${QY_FRESH_WORK:-/var/tmp}/qingyou-fresh.XXXXXX")
root=$work/root
# The mounts live in the namespace alone, so that removing the root touches nothing of the machine's.
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir "$root"
tar --numeric-owner -xpf "$tarball" -C "$root"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# Node's extra trust anchors of this machine (an intercepting proxy's, say) go along with its network settings: apt's
# downloads are plain HTTP, the npm registry's are not, and npm trusts its own list and this variable alone.
extra_ca=""
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp -L "$NODE_EXTRA_CA_CERTS" "$root/etc/machine-extra-ca.crt"
  extra_ca=NODE_EXTRA_CA_CERTS=/etc/machine-extra-ca.crt
fi
mkdir -p "$root/mnt/origin"

# in_root NETWORK LOG COMMAND: COMMAND in the clone, chrooted in a mount namespace of its own; NETWORK is
# "machine" (downloads) or "loopback" (a network namespace with loopback alone). Output goes to LOG and the screen.
in_root() {
  local network=$1 output=$2 command=$3 unshare=(unshare -m --propagation private)
  [ "$network" = machine ] || unshare+=(-n)
  "${unshare[@]}" bash -c '
    set -e
    root=$1 origin=$2 network=$3 command=$4
    [ "$network" = machine ] || ip link set lo up
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    mount --bind "$origin" "$root/mnt/origin"
    mount -o remount,bind,ro "$root/mnt/origin"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 ${5:+"$5"} \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/qingyou && $command"' in_root "$root" "$origin" "$network" "$command" "$extra_ca" 2>&1 |
    tee "$output"
  return "${PIPESTATUS[0]}"
}

# timed NAME NETWORK COMMAND: runs it in the root, prints and keeps its time in seconds as NAME.
declare -A seconds
timed() {
  local name=$1 network=$2 command=$3 start status=0
  start=$(date +%s)
  log "$name: $command"
  in_root "$network" "$work/$name.log" "$command" || status=$?
  seconds[$name]=$(($(date +%s) - start))
  log "$name: ended $status after ${seconds[$name]} s"
  return "$status"
}

log "cloning $ref of $origin in the fresh root"
unshare -m --propagation private bash -c '
  mount --bind "$2" "$1/mnt/origin" && mount -o remount,bind,ro "$1/mnt/origin"
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c "
    git -c safe.directory=\"*\" clone -q --no-hardlinks /mnt/origin /root/qingyou && cd /root/qingyou &&
    git -c advice.detachedHead=false checkout -q \"\$0\" && git log -1 --format=\"at %h %s\"" "$3"' \
  clone "$root" "$origin" "$ref"

failed=()
# ---- The run command --------------------------------------------------------------------------------------------
if timed run-downloads machine "bash scripts/install-deps.sh" &&
   timed run loopback "bash scripts/install-deps.sh && bash scripts/run.sh"; then
  screenshot=$root/root/qingyou/build/screenshot.png
  if [ -s "$screenshot" ] && [ "$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
    cp "$screenshot" "$cache/last-screenshot.png"
    log "run command: build/screenshot.png made (copied to $cache/last-screenshot.png)"
  else
    failed+=("the run command left no build/screenshot.png")
  fi
else
  failed+=("the run command failed (logs: $work/run-downloads.log, $work/run.log)")
fi

# ---- The test command -------------------------------------------------------------------------------------------
if [ "$run_only" -eq 0 ]; then
  if ! timed test-downloads machine "bash scripts/install-deps.sh --test" ||
     ! timed test loopback "bash scripts/test.sh"; then
    failed+=("the test command failed (logs: $work/test-downloads.log, $work/test.log)")
  fi
fi

echo "== fresh Debian 12 root, $ref of $origin"
for name in run-downloads run test-downloads test; do
  [ -n "${seconds[$name]:-}" ] && printf '%-15s %6d s\n' "$name" "${seconds[$name]}"
done
[ -n "${seconds[run]:-}" ] &&
  echo "run command:  $((${seconds[run-downloads]} + ${seconds[run]})) s in all (downloads included)"
[ -n "${seconds[test]:-}" ] &&
  echo "test command: $((${seconds[test-downloads]} + ${seconds[test]})) s in all (downloads included)"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  # The root stays for a look at what went wrong.
  trap - EXIT
  echo "the root is kept in $root"
  exit 1
fi
echo "both commands passed"
