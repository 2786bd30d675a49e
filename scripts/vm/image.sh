#!/usr/bin/env bash
# bash scripts/vm/image.sh [--path]: the disk image of the 32-bit test machine (scripts/in-32bit-vm.sh), made once
# from Debian 12 packages and kept in /var/cache/qingyou-vm/HASH (QY_VM_CACHE), HASH being that of its recipe (this
# script, the machine's init and the Wine prefix's scripts): a recipe changed is an image made anew, the old one
# removed. As root (through sudo otherwise), with the network. --path prints the folder and makes nothing.
# The steps: mmdebstrap a root with Debian's amd64 kernel (its IA-32 emulation on), 64- and 32-bit Wine and what the
# Windows suite calls; mke2fs -d turns it into an ext4 image without mounting anything; one boot of the image, its
# disk writable, bakes the win32 prefix in.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cache=${QY_VM_CACHE:-/var/cache/qingyou-vm}
recipe=(scripts/vm/image.sh scripts/vm/init.sh scripts/wine-prefix.sh scripts/private-display.sh)
hash=$(cd "$here" && cat "${recipe[@]}" | sha256sum | cut -c1-16)
folder=$cache/$hash
if [ "${1:-}" = --path ]; then
  echo "$folder"
  exit 0
fi
[ ! -e "$folder/ready" ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  exec sudo env QY_VM_CACHE="$cache" bash "$0" "$@"
fi
log() { echo "vm-image: $*" >&2; }

mkdir -p "$cache"
# One build at a time; a second one waits and finds the image made.
exec 9>"$cache/build.lock"
flock 9
[ ! -e "$folder/ready" ] || exit 0
started=$(date +%s)
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root

log "making the machine's root (Debian 12 amd64 and i386) in $root"
packages=(
  # the kernel, with its modules for the virtio disk and the 9p shares
  linux-image-amd64 initramfs-tools kmod udev
  # Wine for both architectures, its fonts, a display without a screen and the X tools the suite calls
  wine64 wine32:i386 fonts-wine xvfb xfonts-base xauth x11-utils
  # the suite's runner and its scripts' tools: CTest, Python, the code page's locale, mounts, the loopback
  cmake python3 locales mount util-linux iproute2 procps attr
)
mmdebstrap --variant=minbase --architectures=amd64,i386 --include="$(IFS=,; echo "${packages[*]}")" \
  --aptopt='APT::Install-Recommends "false"' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
  --dpkgopt='path-exclude=/usr/share/info/*' \
  --customize-hook='chroot "$1" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8' \
  --customize-hook='echo MODULES=list >"$1/etc/initramfs-tools/conf.d/qingyou-vm"' \
  --customize-hook='printf "virtio_pci\nvirtio_blk\next4\n" >>"$1/etc/initramfs-tools/modules"' \
  --customize-hook='chroot "$1" update-initramfs -u -k all' \
  bookworm "$root" \
  "deb http://deb.debian.org/debian bookworm main" \
  "deb http://deb.debian.org/debian bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main"

# The machine's own pieces: its init, its name (Wine looks it up), and the prefix's scripts for the bake.
install -m 0755 "$here/scripts/vm/init.sh" "$root/usr/local/sbin/qingyou-vm-init"
echo qingyou-vm >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 qingyou-vm\n::1 localhost\n' >"$root/etc/hosts"
mkdir -p "$root/usr/local/lib/qingyou-vm" "$root/var/lib/qingyou-vm"
cp "$here/scripts/wine-prefix.sh" "$here/scripts/private-display.sh" "$root/usr/local/lib/qingyou-vm/"
mkdir -p "$work/image"
cp -L "$root/vmlinuz" "$work/image/vmlinuz"
cp -L "$root/initrd.img" "$work/image/initrd.img"

# Room for the prefix and for what a run writes on top of the root (into its own overlay, see in-32bit-vm.sh).
size_mib=$(( $(du -sm "$root" | cut -f1) + 2048 ))
log "making the ext4 image ($size_mib MiB, sparse)"
mke2fs -q -t ext4 -L qingyou-vm -d "$root" "$work/image/disk.img" "${size_mib}M"
rm -rf --one-file-system "$root"

log "baking the win32 prefix into the image (one boot, its disk writable)"
QY_VM_IMAGE_DIR=$work/image QY_VM_WRITABLE=1 QY_VM_TIMEOUT=${QY_VM_BAKE_TIMEOUT:-1800} \
  bash "$here/scripts/in-32bit-vm.sh" bash -c '
    set -e
    source /usr/local/lib/qingyou-vm/wine-prefix.sh
    qy_wine_arch i686
    qy_wine_display "" /tmp/xvfb.log
    qy_wine_prefix "$QY_BAKED_WINE_PREFIX"
    "$wine" wineboot </dev/null >/dev/null 2>&1
    "$wineserver" -w
    echo "baked: $("$wine" --version), $(du -sh "$QY_BAKED_WINE_PREFIX" | cut -f1)"'

touch "$work/image/ready"
# Old recipes' images go: only the current one is used.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "build.*" ! -name "$hash" -exec rm -rf --one-file-system {} +
mv "$work/image" "$folder"
log "made $folder in $(($(date +%s) - started)) s: $(du -sh "$folder" | cut -f1) on disk"
