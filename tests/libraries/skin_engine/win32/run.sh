#!/usr/bin/env bash
# Builds the Windows skin engine and its test (x86_64) alone and runs the test under 64-bit Wine, with a prefix of
# its own under the build folder and a private Xvfb; then checks the image of the i686 engine, the release one, whose
# test scripts/test-windows.sh runs under 32-bit Wine.  Usage: bash tests/libraries/skin_engine/win32/run.sh [DISPLAY] [gtest options]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$root/build-winskin
display=${1:-75}
shift || true
source "$root/scripts/wine-prefix.sh"

cmake -S "$root/tests/libraries/skin_engine/win32" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j2 >/dev/null

qy_wine_session "$build/wineprefix" "$display"
"$wineserver" -p
"$wine" "$build/skin_engine_win32_test.exe" "$@"

release=$root/build-winskin-i686
cmake -S "$root/tests/libraries/skin_engine/win32" -B "$release" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" >/dev/null
cmake --build "$release" -j2 --target skin_engine >/dev/null
for image in "$build/SkinH_EL.dll:x86_64" "$release/libraries/skin_engine/win32/SkinH_EL.dll:i686"; do
    bash "$root/tests/libraries/skin_engine/win32/check_image.sh" "${image%:*}" "${image##*:}-w64-mingw32-objdump"
done
