#!/usr/bin/env bash
# The zestrel-backend that one CTest run shares between its tests (fixture "suite_backend"),
# instead of a server and PostgreSQL cluster per test program.
# usage: suite_backend.sh start STATE_DIR BACKEND_EXE | stop STATE_DIR
# STATE_DIR receives settings.ini (what TestBackend reads), the server's log and its pid.
set -euo pipefail
action=$1
state=$2

stop() {
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  rm -f "$state/pid" "$state/settings.ini"
  # SIGTERM: the server stops its PostgreSQL on the way out.
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  [ -f "$state/data_dir" ] && rm -rf "$(cat "$state/data_dir")"
  rm -f "$state/data_dir"
}

case "$action" in
start)
  backend=$3
  mkdir -p "$state"
  stop # a server left over from an interrupted run
  data=$(mktemp -d /tmp/zestrel-suite-backend.XXXXXX)
  echo "$data" >"$state/data_dir"
  # Detached, with no pipe of the test runner held open.
  setsid "$backend" --data-dir "$data/data" --port 0 --write-settings "$state/settings.ini.new" \
    </dev/null >"$state/log" 2>&1 &
  echo $! >"$state/pid"
  for _ in $(seq 1 1800); do
    if grep -q '^zestrel-backend ready' "$state/log"; then
      mv "$state/settings.ini.new" "$state/settings.ini"
      exit 0
    fi
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "$state/log" >&2
  stop
  exit 1
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start STATE_DIR BACKEND_EXE | stop STATE_DIR" >&2
  exit 2
  ;;
esac
