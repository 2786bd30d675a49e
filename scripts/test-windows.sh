#!/usr/bin/env bash
# bash scripts/test-windows.sh [ctest arguments...]: builds the x86_64 Windows program with its tests and runs
# them under 64-bit Wine, with a Wine prefix in the build folder, a private Xvfb and (as root) a network
# namespace of its own for the local server's port 8713. The i686 release is checked by objdump alone:
# this machine cannot run 32-bit x86 code.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything the Windows tests call, installed before the namespaces below, where nothing can be fetched.
[ -n "${QY_IN_NAMESPACE:-}" ] || bash scripts/install-deps.sh --test

# Inside network and mount namespaces of our own: port 8713 is ours alone, and the mounts the fault tests
# make over run directories (seen by the wine server too) stay private.
if [ -z "${QY_IN_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec env QY_IN_NAMESPACE=1 unshare -n -m bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

source scripts/apt-install.sh
source scripts/wine-prefix.sh
# Inside the namespaces only a check: it says what is missing.
qy_apt_install wine64 fonts-wine xvfb x11-utils python3 locales
qy_wine_code_page

bash scripts/build-windows.sh x86_64 -DQINGYOU_TESTS=ON
build=build-windows-x86_64

qy_wine_prefix "$PWD/$build/wine-prefix"

display=84
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
qy_wine_display "$display" "$build/xvfb.log"
# One persistent wine server: each test process starts in well under a second instead of about one.
"$wineserver" -p
# Wine's own services start with the first program and keep its output open: let them start with none,
# or CTest would wait for the end of every test's output until its time-out.
"$wine" wineboot </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure "$@"

# The i686 release: a PE32 for i386 that imports system DLLs only, never wininet.dll.
bash scripts/check-windows-release.sh
