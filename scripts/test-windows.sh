#!/usr/bin/env bash
# bash scripts/test-windows.sh [ctest arguments...]: builds the x86_64 Windows program with its tests and runs
# them under 64-bit Wine, with a Wine prefix in the build folder, a private Xvfb and (as root) a network
# namespace of its own for the local server's port 8713. The i686 release is checked by objdump alone:
# this machine cannot run 32-bit x86 code.
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside network and mount namespaces of our own: port 8713 is ours alone, and the mounts the fault tests
# make over run directories (seen by the wine server too) stay private.
if [ -z "${QY_IN_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec env QY_IN_NAMESPACE=1 unshare -n -m bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

packages=(wine64 fonts-wine xvfb x11-utils python3 locales)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"; }
fi
# Wine takes its ANSI code page (936) from this locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

bash scripts/build-windows.sh x86_64 -DQINGYOU_TESTS=ON
build=build-windows-x86_64

export WINEPREFIX="$PWD/$build/wine-prefix"
export WINELOADER=/usr/lib/wine/wine64
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -e "$WINEPREFIX/.qy-ready" ]; then
  rm -rf "$WINEPREFIX"
  # No Mono or Gecko: their installers would ask, and nothing here needs them.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i
  "$wineserver" -w
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # A crash ends the process instead of opening a dialog; without a window manager Wine draws the frames.
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null
  # Unmanaged windows: with no window manager, hiding a managed one waits 2 s for an answer.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  "$wineserver" -w
  touch "$WINEPREFIX/.qy-ready"
fi

display=84
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp -maxclients 2048 >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":${display}"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# One persistent wine server: each test process starts in well under a second instead of about one.
"$wineserver" -p
# Wine's own services start with the first program and keep its output open: let them start with none,
# or CTest would wait for the end of every test's output until its time-out.
"$wine" wineboot </dev/null >/dev/null 2>&1
trap '"$wineserver" -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT

ctest --test-dir "$build" --output-on-failure "$@"

# The i686 release: a PE32 for i386 that imports system DLLs only, never wininet.dll.
bash scripts/check-windows-release.sh
