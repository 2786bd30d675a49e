#!/usr/bin/env bash
# bash scripts/build-program.sh [BUILD_DIR]: builds the program and the two libraries it loads by name in BUILD_DIR
# (default build), leaving the tests out unless the folder was configured with them before, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

# GoogleTest, which the tests need, comes only with install-deps.sh --test.
tests=()
[ -f "$build_dir/tests/CTestTestfile.cmake" ] || tests=(-DQINGYOU_TESTS=OFF)
cmake -S . -B "$build_dir" "${tests[@]}"
# The program's target brings the two libraries it loads by name and the Flash player's files; the demo game's
# Flash edition is for the local server.
cmake --build "$build_dir" -j"$(nproc)" --target qingyou qy_flash_edition
