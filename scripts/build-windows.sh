#!/usr/bin/env bash
# bash scripts/build-windows.sh ARCH [cmake options...]: the Windows program for ARCH (i686, the release,
# or x86_64, the one the tests run under Wine) in build-windows-ARCH/, at build-windows-ARCH/bin/qingyou.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
case "$arch" in
  i686 | x86_64) shift ;;
  *) echo "usage: $0 i686|x86_64 [cmake options...]" >&2; exit 2 ;;
esac

# What the cross build needs, installed once.
source scripts/apt-install.sh
qy_apt_install cmake make "g++-mingw-w64-${arch//_/-}-posix" "binutils-mingw-w64-${arch//_/-}" librsvg2-bin icoutils g++

build="build-windows-${arch}"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-${arch}.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQINGYOU_BENCH=OFF "$@"
cmake --build "$build" -j"${JOBS:-$(nproc)}"
echo "$build/bin/qingyou.exe"
