#!/usr/bin/env bash
# The Windows window in all 58 skins under 64-bit Wine, and a contact sheet of them.
# usage: tools/gallery/windows/make_gallery.sh [DISPLAY] [SHEET]   (defaults: 77, build-winskin-gallery/skins-windows.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-winskin-gallery
display=${1:-77}
sheet=${2:-$build/skins-windows.png}
source "$root/scripts/wine-prefix.sh"

cmake -S "$root/tools/gallery/windows" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j2 >/dev/null

qy_wine_session "$build/wineprefix" "$display"

pictures=$build/pictures
rm -rf "$pictures"
mkdir -p "$pictures"
"$wine" "$build/skin_gallery_win32.exe" "Z:$root/skin/skins" "Z:$pictures"
montage "$pictures"/*.bmp -tile 8x -geometry 280x200+4+4 -background '#d0d0d0' "$sheet"
echo "$sheet"
