#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the program need; with --test,
# also those the test suite needs. Installs only what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

packages=(
  # build
  cmake g++ make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  # the menu icons and the Debian package
  librsvg2-bin dpkg-dev file
  # run: opening addresses, CJK glyphs, the bundled local server, a display when there is none
  xdg-utils fonts-noto-cjk python3 xvfb xauth xdotool imagemagick
  # the web page's sandbox
  bubblewrap xdg-dbus-proxy
  # TLS for an https update server, through GIO
  glib-networking
)
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev googletest attr curl x11-utils locales openssl)
  # checking the menu entry, its metadata and the package
  packages+=(desktop-file-utils appstream lintian devscripts binutils)
  # reading the window as a screen reader does
  packages+=(at-spi2-core python3-pyatspi dbus-daemon)
  # a Wayland session without a screen: a headless compositor, its IPC client and its screenshots
  packages+=(sway grim)
  # the fuzz targets: clang with its libFuzzer and sanitizer runtimes
  packages+=(clang libclang-rt-14-dev)
  # checking the bundled pages' scripts against the Windows web control's engine (ES5)
  packages+=(eslint)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
