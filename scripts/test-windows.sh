#!/usr/bin/env bash
# bash scripts/test-windows.sh [ctest arguments...]: builds both Windows programs with their tests and runs them
# under Wine, each with a Wine prefix of its own: the i686 release under 32-bit Wine first, then the x86_64 build under
# 64-bit Wine; then checks the release's files with objdump. Where this machine's kernel runs no 32-bit x86 code (or
# with QY_I686_IN_VM=1), the i686 suite runs in the 32-bit test machine of scripts/in-32bit-vm.sh instead: it is never
# skipped, and fails when neither can run it. A private Xvfb and (as root) network and mount namespaces of its own
# for the local server's port 8713. ARCHES="i686" runs one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."

# wine_suite ARCH [ctest arguments...]: the built suite of ARCH under Wine on this machine, with its own wine server
# and a display set; the 32-bit test machine's prefix is baked into its image.
wine_suite() {
  local arch=$1 build=build-windows-$1 prefix status=0
  shift
  qy_wine_arch "$arch"
  prefix=$PWD/$build/wine-prefix
  [ "$arch" != i686 ] || prefix=${QY_BAKED_WINE_PREFIX:-$prefix}
  qy_wine_prefix "$prefix"
  # One persistent wine server: each test process starts in well under a second instead of about one.
  "$wineserver" -p
  # Wine's own services start with the first program and keep its output open: let them start with none,
  # or CTest would wait for the end of every test's output until its time-out.
  "$wine" wineboot </dev/null >/dev/null 2>&1
  echo "test-windows: the $arch build under $("$wine" --version) ($WINEARCH)"
  ctest --test-dir "$build" --output-on-failure "$@" || status=$?
  "$wineserver" -k 2>/dev/null || true
  return "$status"
}

# Inside the 32-bit test machine: the i686 suite alone, built by the host.
if [ "${1:-}" = --in-vm ]; then
  shift
  source scripts/wine-prefix.sh
  qy_wine_display "" build-windows-i686/xvfb-vm.log
  wine_suite i686 "$@"
  exit
fi

# Everything the Windows tests call, installed before the namespaces below, where nothing can be fetched.
[ -n "${QY_IN_NAMESPACE:-}" ] || bash scripts/install-deps.sh --test

# Inside network and mount namespaces of our own: port 8713 is ours alone, and the mounts the fault tests
# make over run directories (seen by the wine server too) stay private.
if [ -z "${QY_IN_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec env QY_IN_NAMESPACE=1 unshare -n -m bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

source scripts/apt-install.sh
source scripts/wine-prefix.sh
# Inside the namespaces only a check: it says what is missing.
qy_apt_install wine64 fonts-wine xvfb x11-utils python3 locales
qy_wine_code_page

mkdir -p build-windows-i686
qy_wine_display "" build-windows-i686/xvfb.log

# One architecture's build and suite: here, or for i686 in the 32-bit test machine where this kernel cannot run it.
run_suite() {
  local arch=$1 in_vm=0
  shift
  qy_wine_arch "$arch"
  # A kernel built with IA-32 emulation off (dmesg: "IA-32 emulation off", "32-bit emulation disabled") runs no i386
  # ELF, 32-bit Wine included: a machine of our own with Debian's kernel does, some ten times slower.
  if [ "$arch" = i686 ] && { [ "${QY_I686_IN_VM:-0}" = 1 ] || ! "$wine" --version >/dev/null 2>&1; }; then
    in_vm=1
  fi
  # Debian's Python, which the 32-bit test machine has at the same path, runs the tests CTest records; their time-outs
  # grow as the waits inside them do there (QY_WAIT_FACTOR).
  bash scripts/build-windows.sh "$arch" -DQINGYOU_TESTS=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DQINGYOU_TEST_TIME_FACTOR="$([ "$in_vm" = 1 ] && echo "${QY_WAIT_FACTOR:-10}" || echo 1)"
  if [ "$in_vm" = 1 ]; then
    echo "test-windows: this machine runs no 32-bit x86 code: the i686 suite runs in the 32-bit test machine"
    local status=0 folder
    # The tests of the build's own files (CTest label no_wine) need its tools (objdump): they run here, from their
    # own folders, as the platform suite's folder would ask its test program for its cases, under Wine.
    for folder in libraries/skin_engine/win32 windows/download; do
      ctest --test-dir "build-windows-i686/tests/$folder" --output-on-failure -L no_wine "$@" || status=$?
    done
    QY_VM_TIMEOUT=${QY_VM_TIMEOUT:-2700} bash scripts/in-32bit-vm.sh \
      bash scripts/test-windows.sh --in-vm -LE no_wine "$@" || status=$?
    return "$status"
  fi
  wine_suite "$arch" "$@"
}

failed=()
for arch in ${ARCHES:-i686 x86_64}; do
  run_suite "$arch" "$@" || failed+=("$arch")
done

# The i686 release: a PE32 for i386 that imports system DLLs only, never wininet.dll.
bash scripts/check-windows-release.sh
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test-windows: the Windows tests failed for ${failed[*]}" >&2
  exit 1
fi
