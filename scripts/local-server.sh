# shellcheck shell=bash
# Sourced: qy_local_server PORT READY_FILE [ARGUMENT...] starts the bundled local server on 127.0.0.1:PORT and waits until it
# listens (it writes READY_FILE then); its pid is qy_server_pid. qy_end_local_server stops it.
qy_local_server() {
  local port=$1 ready=$2
  shift 2
  rm -f "$ready"
  python3 "$(dirname "${BASH_SOURCE[0]}")/../server/local_server.py" --port "$port" --ready-file "$ready" "$@" &
  qy_server_pid=$!
  for _ in $(seq 100); do
    [ -f "$ready" ] && return 0
    kill -0 "$qy_server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the local server did not start (is port $port taken?)" >&2
  qy_end_local_server
  return 1
}

qy_end_local_server() {
  [ -n "${qy_server_pid:-}" ] || return 0
  kill -TERM "$qy_server_pid" 2>/dev/null && wait "$qy_server_pid" 2>/dev/null
  qy_server_pid=""
  return 0
}
