#!/usr/bin/env bash
# Builds the program, starts the bundled local server on 127.0.0.1:8713 and runs the program
# against it. Without a display it runs under a private Xvfb, saves a screenshot of the window
# to build/screenshot.png and closes the program again. Exits with the program's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QINGYOU_BUILD_DIR:-build}
program="$build_dir/bin/qingyou"
window_title="霜岭群英录青柚修改器v3.6最新版"

log() { echo "run.sh: $*" >&2; }

source scripts/local-server.sh
source scripts/private-display.sh
# shellcheck disable=SC2317  # invoked by the EXIT trap
cleanup() {
  qy_end_local_server
  qy_end_private_display
  rm -f "$build_dir/local_server.ready"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash scripts/build-program.sh "$build_dir"
[ -x "$program" ] || { log "$program was not built"; exit 1; }
# With the demo game's Flash edition, built beside the program.
qy_local_server 8713 "$build_dir/local_server.ready" --www "$build_dir/www"
log "local server on http://127.0.0.1:8713/"

status=0
if [ -n "${DISPLAY:-}" ]; then
  "$program" || status=$?
else
  qy_private_display /dev/null
  log "no display: running under Xvfb on $DISPLAY"
  bash tools/screenshot/screenshot.sh "$program" "$window_title" "$build_dir/screenshot.png" || status=$?
fi
log "the program ended with exit code $status"
exit "$status"
