#!/usr/bin/env bash
# Runs a command on an X display of its own, with data and cache folders of its own, so that a
# window test neither sees nor moves the pointer of any other window, nor touches the user's files.
set -u
# shellcheck source=scripts/private-display.sh
source "$(dirname "$0")/../../scripts/private-display.sh"
work=$(mktemp -d)
# shellcheck disable=SC2317  # invoked by the EXIT trap
cleanup() {
  qy_end_private_display
  rm -rf "$work"
}
trap cleanup EXIT
qy_private_display "$work/xvfb.log" || exit 1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export NO_AT_BRIDGE=1
"$@"
exit $?
