#!/usr/bin/env bash
# The Windows window in all 58 skins under 64-bit Wine, and a contact sheet of them.
# usage: tools/gallery/windows/make_gallery.sh [DISPLAY] [SHEET]   (defaults: 77, build-winskin-gallery/skins-windows.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-winskin-gallery
display=${1:-77}
sheet=${2:-$build/skins-windows.png}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake -S "$root/tools/gallery/windows" -B "$build" \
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
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$wineserver" -w
fi

pictures=$build/pictures
rm -rf "$pictures"
mkdir -p "$pictures"
"$wine" "$build/skin_gallery_win32.exe" "Z:$root/skin/skins" "Z:$pictures"
montage "$pictures"/*.bmp -tile 8x -geometry 280x200+4+4 -background '#d0d0d0' "$sheet"
echo "$sheet"
