#!/usr/bin/env bash
# bash tools/screenshot/screenshot.sh PROGRAM TITLE PICTURE: runs PROGRAM on the current display (a private Xvfb, with
# no window manager), waits for its window titled TITLE, lets the page load, saves the window's picture to PICTURE and
# asks the window to close. Exits with the program's exit code.
set -euo pipefail
program=$1
title=$2
picture=$3
window_wait_seconds=60
page_settle_seconds=6
# A Flash game shows the player's splash (this blue) while the player starts, for up to this long on a busy machine.
flash_splash_colour="#37528C"
flash_start_seconds=60
here=$(cd "$(dirname "$0")" && pwd)

log() { echo "screenshot: $*" >&2; }

"$program" &
program_pid=$!
# shellcheck disable=SC2317  # invoked by the EXIT trap
stop_program() { [ -z "$program_pid" ] || kill -TERM "$program_pid" 2>/dev/null || true; }
trap stop_program EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$program_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

window="" waited=0
while [ -z "$window" ]; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    log "the program ended before its window was shown"
    break
  fi
  if [ "$waited" -ge $((window_wait_seconds * 10)) ]; then
    import -window root "$picture" || true
    log "no window titled \"$title\" after ${window_wait_seconds}s; screen saved to $picture"
    kill -TERM "$program_pid" 2>/dev/null || true
    break
  fi
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
  sleep 0.1
  waited=$((waited + 1))
done

if [ -n "$window" ]; then
  log "window $window shown; letting the page load for ${page_settle_seconds}s"
  # No window manager hands out the focus here; without it the window is drawn as inactive.
  xdotool mousemove --window "$window" 470 300 windowfocus "$window" 2>/dev/null || true
  sleep "$page_settle_seconds"
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
  for _ in $(seq "$flash_start_seconds"); do
    pixel=$(import -window root -crop "1x1+$((X + 100))+$((Y + 100))" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' || true)
    [ "$pixel" = "$flash_splash_colour" ] || break
    sleep 1
  done
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$picture"
  log "picture saved to $(realpath "$picture")"
  python3 "$here/close_window.py" "$window" || true
  if ! wait_for_exit 10; then
    log "the program did not close its window; destroying it"
    xdotool windowclose "$window" 2>/dev/null || true
    wait_for_exit 5 || kill -TERM "$program_pid" 2>/dev/null || true
  fi
fi

status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
