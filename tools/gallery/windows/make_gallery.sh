#!/usr/bin/env bash
# Pictures of the Windows program's main window in all 58 skins under 64-bit Wine, and a contact sheet of them.
# usage: tools/gallery/windows/make_gallery.sh [DISPLAY] [SHEET]
#   (defaults: 77, build-windows-x86_64/gallery/skins-windows.png)
# Builds skin_gallery_win32 in the x86_64 Windows build, shows the real window on a private Xvfb, attaches each skin
# through the program's own ApplySkin and saves build-windows-x86_64/gallery/pictures/NN-Name.png from the screen,
# frame and caption included. The web control draws nothing under Wine (Wine's HTML engine is not among Debian's
# packages): the game area above the tabs stays blank in every picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build-windows-x86_64
display=${1:-77}
sheet=${2:-$build/gallery/skins-windows.png}
source "$root/scripts/apt-install.sh"
source "$root/scripts/wine-prefix.sh"
qy_apt_install wine64 fonts-wine xvfb x11-utils imagemagick locales
qy_wine_code_page

bash "$root/scripts/build-windows.sh" x86_64 >/dev/null
cmake --build "$build" -j2 --target skin_gallery_win32 >/dev/null

# Not qy_wine_session: the web control needs Wine's HTML library, which that leaves out. A prefix apart from the
# tests' one, whose server this script's end stops.
qy_wine_display "$display"
qy_wine_prefix "$build/gallery/wine-prefix"

pictures=$build/gallery/pictures
rm -rf "$pictures"
mkdir -p "$pictures" "$(dirname "$sheet")"
# The engine is written beside the gallery once and never refreshed: start from the one just built.
rm -f "$build/gallery/SkinH_EL.dll"
# The program's texts need the ANSI code page 936, which Wine takes from this locale (the X tools must not have it).
coproc gallery { LC_ALL=zh_CN.UTF-8 "$wine" "$build/gallery/skin_gallery_win32.exe"; }
# Copies of its ends, which stay when bash drops the coprocess's own at its end.
gallery_pid=$gallery_PID
exec {from_gallery}<&"${gallery[0]}" {to_gallery}>&"${gallery[1]}"
# Each skin shown: its name and where its window stands; the picture comes from the X screen, then the next skin.
while IFS=$' \t\r' read -r name x y width height <&"$from_gallery"; do
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$pictures/$name.png"
  echo >&"$to_gallery"
done
wait "$gallery_pid"
montage "$pictures"/*.png -tile 8x -geometry 280x200+4+4 -background '#d0d0d0' "$sheet"
echo "$sheet"
