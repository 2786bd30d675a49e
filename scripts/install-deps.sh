#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the program need; with --test, also everything
# the test command needs, the Windows builds and Wine included, so that no test step fetches anything (the
# Windows tests run in a network namespace of their own), and where the kernel runs no 32-bit code the image of
# the machine that runs the i686 suite (scripts/vm/image.sh). Installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what is missing is installed, as root or through sudo: with everything in place it asks for nothing.
source scripts/apt-install.sh

packages=(
  # build
  cmake g++ make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libegl-dev
  # the menu icons and the Debian package
  librsvg2-bin dpkg-dev file
  # the demo game's Flash edition, compiled from its Haxe source
  haxe
  # run: opening addresses, CJK glyphs, the bundled local server, a display when there is none
  xdg-utils fonts-noto-cjk python3 xvfb xauth xdotool imagemagick
  # the web page's sandbox
  bubblewrap xdg-dbus-proxy
  # TLS for an https update server, through GIO; GnuTLS's headers to read the server's key size
  glib-networking libgnutls28-dev
)
# The Flash player the game view injects comes from the npm registry, pinned in its lock file; Debian's npm
# fetches it, unless an npm is already there (a Node.js of another source brings its own and conflicts with it).
command -v npm >/dev/null || packages+=(npm)
windows=()
case "${1:-}" in
  "") ;;
  --test)
    packages+=(libgtest-dev googletest attr curl x11-utils locales openssl)
    # the suites' own tools: file attributes, private namespaces, the network inside them
    packages+=(e2fsprogs util-linux mount iproute2)
    # checking the menu entry, its manual page, its metadata and the package
    packages+=(desktop-file-utils appstream man-db lintian devscripts binutils)
    # reading the window as a screen reader does
    packages+=(at-spi2-core python3-pyatspi dbus-daemon)
    # a Wayland session without a screen: a headless compositor, its IPC client and its screenshots
    packages+=(sway grim)
    # playing the demo game in WebKit from Python
    packages+=(python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1)
    # the fuzz targets: clang with its libFuzzer and sanitizer runtimes
    packages+=(clang libclang-rt-14-dev)
    # checking the bundled pages' scripts against the Windows web control's engine (ES5)
    packages+=(eslint)
    # the Windows programs: both cross toolchains, the icon, and 64- and 32-bit Wine with its fonts
    windows=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
             icoutils wine64 wine32:i386 fonts-wine
             # the 32-bit test machine, for a kernel that runs no 32-bit code: QEMU and the image's bootstrapper
             qemu-system-x86 qemu-utils mmdebstrap)
    ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

qy_apt_install --with-recommends "${packages[@]}"
if [ ${#windows[@]} -gt 0 ]; then
  # 32-bit Wine comes from the i386 architecture; the install reads its package lists first.
  if [ -n "$(qy_apt_missing "${windows[@]}")" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
  fi
  # Without their recommendations, as the Windows tests have always run: Wine's alone are hundreds of MiB.
  qy_apt_install "${windows[@]}"
  # Where this kernel refuses 32-bit code, the i686 suite runs in a machine of our own: its image is made now, while
  # there is a network (once; about 25 minutes, see the README).
  if [ "${QY_I686_IN_VM:-0}" = 1 ] || ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    bash scripts/vm/image.sh
  fi
fi

# The player exactly as its lock file pins it (version and integrity hash), without running any of its scripts.
qy_npm_ci() {
  local folder=platform/linux/flash_player
  # Already there as pinned: nothing to fetch.
  node -e 'const [a, b] = process.argv.slice(1).map(f => require(f).packages["node_modules/@ruffle-rs/ruffle"]);
           process.exit(a && b && a.integrity === b.integrity ? 0 : 1)' \
    "$PWD/$folder/package-lock.json" "$PWD/$folder/node_modules/.package-lock.json" 2>/dev/null && return 0
  qy_retry "npm ci" npm ci --prefix "$folder" --ignore-scripts --no-audit --no-fund --loglevel=error && return 0
  echo "could not fetch the Flash player (npm ci in platform/linux/flash_player)" >&2
  return 1
}
if [ -n "${QY_IN_NAMESPACE:-}" ]; then
  [ -f platform/linux/flash_player/node_modules/@ruffle-rs/ruffle/package.json ] ||
    { echo "the Flash player is missing; fetch it first with: bash scripts/install-deps.sh" >&2; exit 1; }
else
  qy_npm_ci
fi
