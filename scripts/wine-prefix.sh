# shellcheck shell=bash
# Sourced: Wine for the Windows tests and tools. qy_wine_arch ARCH picks the Wine that runs that build: i686 (the
# release) under 32-bit Wine in a win32 prefix, x86_64 under 64-bit Wine; x86_64 when the script is sourced. It sets
# wine and wineserver and exports WINELOADER and WINESERVER (the plain commands may pick the other ones), WINEARCH and
# WINEDEBUG; qy_wine_prefix FOLDER makes the prefix there once and exports WINEPREFIX; qy_wine_code_page makes the
# locale that gives Wine the ANSI code page 936.
qy_wine_arch() {
  case "$1" in
    i686) wine=/usr/lib/wine/wine wineserver=/usr/lib/wine/wineserver32 WINEARCH=win32 ;;
    x86_64) wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64 WINEARCH=win64 ;;
    *) echo "wine-prefix: no Wine for $1" >&2; return 2 ;;
  esac
  export WINELOADER=$wine WINESERVER=$wineserver WINEARCH
}
qy_wine_arch x86_64
export WINEDEBUG="${WINEDEBUG:--all}"

# The steps that make a prefix in an empty WINEPREFIX, their output added to LOG; fails at the first that does.
qy_wine_make_prefix() {
  local log=$1
  # No Mono or Gecko: their installers would ask, and nothing here needs them.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >>"$log" 2>&1 || return 1
  "$wineserver" -w
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" || return 1
  # Without Wine's fonts the caption's close glyph is missing.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
  # A crash ends the process instead of opening a dialog; without a window manager Wine draws the frames.
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1 || return 1
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >>"$log" 2>&1 || return 1
  # Unmanaged windows: with no window manager, hiding a managed one waits 2 s for an answer.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$log" 2>&1 || return 1
  # The set-up's server ends first, so that the next one can stay.
  "$wineserver" -w
}

qy_wine_prefix() {
  export WINEPREFIX="$1"
  [ ! -e "$WINEPREFIX/.qy-ready" ] || return 0
  local log="${WINEPREFIX%/}.log" attempt
  for attempt in 1 2; do
    # A server still running for this folder (a failed attempt's, or an earlier folder's that stood here) would
    # go on writing into it while it is removed, and would answer for the new one: it ends first.
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    : >"$log"
    if WINEDEBUG=fixme-all qy_wine_make_prefix "$log"; then
      touch "$WINEPREFIX/.qy-ready"
      return 0
    fi
    echo "wine-prefix: making $WINEPREFIX failed (attempt $attempt); the end of $log:" >&2
    tail -n 20 "$log" >&2
  done
  return 1
}

qy_wine_code_page() {
  locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

# shellcheck source=scripts/private-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-display.sh"

# qy_wine_display [NUMBER] [LOG]: a private Xvfb as DISPLAY (on :NUMBER when given, else a free one); the Xvfb and
# the wine server end with the script.
qy_wine_display() {
  trap '"$wineserver" -k 2>/dev/null || true; qy_end_private_display' EXIT
  qy_private_display "${2:-/dev/null}" "${1:-}"
}

# qy_wine_session PREFIX DISPLAY: the prefix and a private display for tools that need no web control.
qy_wine_session() {
  export WINEDLLOVERRIDES="mscoree,mshtml="
  qy_wine_display "$2"
  qy_wine_prefix "$1"
}
