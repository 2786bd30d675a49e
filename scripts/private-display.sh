# shellcheck shell=bash
# Sourced: the one way the scripts and tests start an X display of their own.
# qy_private_display [LOG] [NUMBER]: starts Xvfb on a free display (or on :NUMBER), waits until it takes
# connections (Xvfb writes the number to -displayfd only then) and exports DISPLAY; its pid is qy_xvfb_pid.
# qy_end_private_display stops it. Each start of the program opens several connections, hence -maxclients.
qy_private_display() {
  local log=${1:-/dev/null} ready
  ready=$(mktemp)
  Xvfb ${2:+":$2"} -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -maxclients 2048 3>"$ready" >"$log" 2>&1 &
  qy_xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$ready" ] && break
    kill -0 "$qy_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$ready" ]; then
    echo "Xvfb did not start${2:+ on :$2}" >&2
    [ "$log" = /dev/null ] || cat "$log" >&2
    rm -f "$ready"
    qy_end_private_display
    return 1
  fi
  DISPLAY=":$(cat "$ready")"
  export DISPLAY
  rm -f "$ready"
}

qy_end_private_display() {
  [ -n "${qy_xvfb_pid:-}" ] || return 0
  kill "$qy_xvfb_pid" 2>/dev/null && wait "$qy_xvfb_pid" 2>/dev/null
  qy_xvfb_pid=""
  return 0
}
