#!/usr/bin/env bash
# bash scripts/package-windows.sh [cmake options...]: the Windows download, build-windows-i686/qingyou-3.6-windows-x86.zip:
# the i686 release (qingyou.exe) and its read-me in Chinese (packaging/windows/README.txt), the same bytes from the
# same commit. The options go on to the build (-DUPDATE_SERVER_HOST=… for a release). Prints the zip and its SHA-256.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows-i686
bash scripts/build-windows.sh i686 "$@" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
download="$build/qingyou-${version}-windows-x86.zip"
[ -f "$download" ] || { echo "package-windows: $download was not made" >&2; exit 1; }
sha256sum "$download"
