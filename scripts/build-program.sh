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
# The libraries are loaded by name at run time, so they are no link dependencies of the program.
available=$(cmake --build "$build_dir" --target help)
wanted=()
for target in qingyou wininet skin_engine qy_flash_edition; do
  if grep -Eq "^(\.\.\. )?${target}(:| |$)" <<<"$available"; then
    wanted+=("$target")
  fi
done
if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " == *" qingyou "* ]]; then
  cmake --build "$build_dir" -j"$(nproc)" --target "${wanted[@]}"
else
  cmake --build "$build_dir" -j"$(nproc)"
fi
