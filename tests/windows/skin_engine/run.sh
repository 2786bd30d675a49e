#!/usr/bin/env bash
# Builds the Windows skin engine and its test (x86_64) alone and runs the test under 64-bit Wine, with a prefix of
# its own under the build folder and a private Xvfb; then checks the image of the i686 engine, the release one, which
# this machine cannot run.  Usage: bash tests/windows/skin_engine/run.sh [DISPLAY] [gtest options]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-winskin
display=${1:-75}
shift || true
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake -S "$root/tests/windows/skin_engine" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j2 >/dev/null

export WINEPREFIX=$build/wineprefix WINELOADER=$wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=:$display
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap '"$wineserver" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
    # Unmanaged windows: with no window manager, hiding a managed one waits 2 s for the manager to answer.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$wineserver" -w  # the set-up's server ends first, so that the next one can stay
fi
"$wineserver" -p
"$wine" "$build/skin_engine_win32_test.exe" "$@"

release=$root/build-winskin-i686
cmake -S "$root/tests/windows/skin_engine" -B "$release" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" >/dev/null
cmake --build "$release" -j2 --target skin_engine >/dev/null
for image in "$build/SkinH_EL.dll:x86_64" "$release/libraries/skin_engine/win32/SkinH_EL.dll:i686"; do
    bash "$root/tests/windows/skin_engine/check_image.sh" "${image%:*}" "${image##*:}-w64-mingw32-objdump"
done
