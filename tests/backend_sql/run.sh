#!/usr/bin/env bash
# Applies the backend prelude and the Supabase migrations to a throw-away PostgreSQL 15
# cluster, then runs every tests/backend_sql/*.sql against its own fresh copy of that database.
# Exits non-zero when setting up or any test file fails. BACKEND_SQL_VERBOSE=1 also prints
# the output of passing files.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
prelude=$root/backend/server/sql/prelude.sql
migrations=$root/backend/supabase/migrations

if [[ ! -x $bin/initdb ]]; then
    echo "backend_sql: PostgreSQL 15 not found in $bin (scripts/setup installs it)" >&2
    exit 1
fi

# Short path: the unix socket lives here, and socket paths are limited to ~100 bytes.
work=$(mktemp -d /tmp/zsql.XXXXXX)
as_pg=()
if [[ $(id -u) == 0 ]]; then
    # PostgreSQL refuses to run as root.
    chown postgres: "$work"
    as_pg=(runuser -u postgres --)
fi

cleanup() {
    if [[ -f $work/data/postmaster.pid ]]; then
        "${as_pg[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "backend_sql: $1" >&2
    [[ -f $2 ]] && sed 's/^/    /' "$2" >&2
    exit 1
}

"${as_pg[@]}" "$bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$work/initdb.log" 2>&1 || fail "initdb failed" "$work/initdb.log"
"${as_pg[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $work -c fsync=off -c full_page_writes=off" \
    start >/dev/null || fail "PostgreSQL did not start" "$work/server.log"

export PGHOST=$work PGUSER=postgres PGOPTIONS='-c client_min_messages=warning'
psql_in() { psql -X -q -v ON_ERROR_STOP=1 -d "$1" "${@:2}"; }

psql_in postgres -c 'create database zestrel_base' >/dev/null

run_prelude() {
    psql_in zestrel_base -1 -f "$prelude" >"$work/apply.log" 2>&1 ||
        fail "prelude ($1) failed" "$work/apply.log"
}

# The server runs the prelude on every start: before the migrations and again after them.
run_prelude "first run"
run_prelude "second run"
shopt -s nullglob
for file in "$migrations"/*.sql; do
    name=$(basename "$file" .sql)
    # Each file and its record in one transaction, as the server applies them.
    psql_in zestrel_base -1 -f "$file" \
        -c "insert into supabase_migrations.schema_migrations (version, name)
            values ('${name%%_*}', '$name')" >"$work/apply.log" 2>&1 ||
        fail "migration $name failed" "$work/apply.log"
done
run_prelude "after the migrations"

failed=()
passed=0
for test in "$here"/*.sql; do
    name=$(basename "$test" .sql)
    db="t_${name//[^a-zA-Z0-9_]/_}"
    psql_in postgres -c "create database \"$db\" template zestrel_base" >/dev/null
    if psql_in "$db" -f "$test" >"$work/$name.log" 2>&1; then
        passed=$((passed + 1))
        echo "PASS $name"
        [[ -n ${BACKEND_SQL_VERBOSE:-} ]] && sed 's/^/    /' "$work/$name.log"
    else
        failed+=("$name")
        echo "FAIL $name"
        sed 's/^/    /' "$work/$name.log"
    fi
done

echo "backend_sql: $passed passed, ${#failed[@]} failed"
[[ ${#failed[@]} == 0 ]]
