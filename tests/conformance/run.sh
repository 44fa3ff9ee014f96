#!/usr/bin/env bash
# Starts zestrel-backend in a temp folder and runs the official client's conformance tests
# against it. Usage: run.sh <path to zestrel-backend>
set -euo pipefail
backend=$1
here=$(cd "$(dirname "$0")" && pwd)

# scripts/setup installs the pinned client into node_modules.
work=$(mktemp -d)
# Run as root, the server's PostgreSQL runs as `postgres`, which must pass through here to keep
# its cluster inside the data folder (and so go with it).
chmod o+x "$work"
log="$work/backend.log"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$backend" --data-dir "$work/data" --port 0 >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^anon key: ' "$log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$log" >&2
    exit 1
  fi
  sleep 0.2
done
export ZESTREL_URL=$(sed -n 's/^url: //p' "$log")
export ZESTREL_ANON_KEY=$(sed -n 's/^anon key: //p' "$log")
[ -n "$ZESTREL_ANON_KEY" ] || { cat "$log" >&2; exit 1; }

cd "$here"
node --test --test-concurrency=1 ./*.test.mjs
