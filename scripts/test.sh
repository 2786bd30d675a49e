#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQINGYOU_TESTS=ON
cmake --build build -j"$(nproc)"

# A private display for the GUI tests, stopped on the way out.
source scripts/private-display.sh
trap qy_end_private_display EXIT
qy_private_display build/xvfb.log

ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"

# ---- Sanitizers: the in-process tests again, built with ASan and UBSan in build-asan ----------
bash scripts/test-sanitizers.sh

# ---- Windows: both programs cross-built and tested, i686 under 32-bit Wine and x86_64 under 64-bit Wine ----
if [ "${WINDOWS:-1}" = "1" ]; then
  bash scripts/test-windows.sh
fi

# ---- Fuzzing: every libFuzzer target for FUZZ_SECONDS (60) each, in CI or when FUZZ=1 ----------
if [ "${CI:-}" = "true" ] || [ "${FUZZ:-0}" = "1" ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
