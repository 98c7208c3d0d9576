#!/usr/bin/env bash
# Sourced by the test runner: starts two PostgreSQL servers on loopback in a
# temporary folder and writes the ODBC DSNs the tests use into a private
# ODBCSYSINI, so nothing on the machine's own ODBC set-up changes.
#   sync_sqlite          SQLite3 driver (tests pass Database=<their own file>)
#   sync_pg              PostgreSQL Unicode driver on the test server
#   sync_pg_stoppable    the same on a second server, which the cases of a
#                        server that no longer answers stop (SIGSTOP), so that
#                        the other tests never wait for it
# Exports SYNC_TEST_SQLITE_DSN, SYNC_TEST_PG_DSN, SYNC_TEST_PG_STOPPABLE_DSN,
# SYNC_TEST_PG_USER, SYNC_TEST_PG_PASSWORD, SYNC_TEST_PG_PORT,
# SYNC_TEST_PG_STOPPABLE_PORT and SYNC_TEST_ROOT.

SYNC_TEST_ROOT=$(mktemp -d /tmp/sync-test.XXXXXX)
chmod 755 "$SYNC_TEST_ROOT"
export SYNC_TEST_ROOT

pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
SYNC_TEST_PG_PORT=${SYNC_TEST_PG_PORT:-$((20000 + RANDOM % 20000))}
SYNC_TEST_PG_STOPPABLE_PORT=${SYNC_TEST_PG_STOPPABLE_PORT:-$((SYNC_TEST_PG_PORT + 1))}
SYNC_TEST_PG_USER=sync_test
# A throw-away password for throw-away servers that listen on loopback only.
SYNC_TEST_PG_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
export SYNC_TEST_PG_PORT SYNC_TEST_PG_STOPPABLE_PORT SYNC_TEST_PG_USER SYNC_TEST_PG_PASSWORD

as_pg_owner() {
  # initdb and pg_ctl refuse to run as root.
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# sync_test_start_postgres <folder> <port>
sync_test_start_postgres() {
  local dir=$1 port=$2
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  printf '%s\n' "$SYNC_TEST_PG_PASSWORD" > "$dir.pgpass"
  chmod 644 "$dir.pgpass"
  as_pg_owner "$pg_bin/initdb" -D "$dir/data" -U "$SYNC_TEST_PG_USER" --pwfile="$dir.pgpass" \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir.initdb.log" 2>&1
  rm -f "$dir.pgpass"
  as_pg_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c max_connections=200 -c max_prepared_transactions=10 -c fsync=off" \
    start >/dev/null
}
sync_test_start_postgres "$SYNC_TEST_ROOT/pg" "$SYNC_TEST_PG_PORT" &
first_server=$!
sync_test_start_postgres "$SYNC_TEST_ROOT/pg_stoppable" "$SYNC_TEST_PG_STOPPABLE_PORT"
wait "$first_server"
sync_test_stop_postgres() {
  local dir
  for dir in "$SYNC_TEST_ROOT/pg" "$SYNC_TEST_ROOT/pg_stoppable"; do
    # A case that failed may have left the server stopped: it must go on to end.
    [ -f "$dir/data/postmaster.pid" ] && kill -CONT "$(head -n 1 "$dir/data/postmaster.pid")" 2>/dev/null
    as_pg_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  done
}

export ODBCSYSINI="$SYNC_TEST_ROOT/odbc"
export ODBCINI="$ODBCSYSINI/odbc.ini"
mkdir -p "$ODBCSYSINI"
# DontDLClose keeps each driver loaded until exit, so the leak checker can
# still name the driver's own allocations (and the suppressions match them).
# Debian registers psqlODBC with CommLog=1, which leaves a log file in /tmp
# per connection: the driver entries here switch it off.
sed -e 's/^\(\[.*\]\)$/\1\nDontDLClose=1/' -e 's/^CommLog=.*/CommLog=0/' /etc/odbcinst.ini > "$ODBCSYSINI/odbcinst.ini"
cat > "$ODBCINI" <<INI
[sync_sqlite]
Driver=SQLite3
Database=$SYNC_TEST_ROOT/default.db
Timeout=60000

[sync_pg]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$SYNC_TEST_PG_PORT
Database=postgres
CommLog=0
Debug=0

[sync_pg_stoppable]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$SYNC_TEST_PG_STOPPABLE_PORT
Database=postgres
CommLog=0
Debug=0
INI
export SYNC_TEST_SQLITE_DSN=sync_sqlite
export SYNC_TEST_PG_DSN=sync_pg
export SYNC_TEST_PG_STOPPABLE_DSN=sync_pg_stoppable
# The tests change the ERP and copy at once, their changes committed before
# each copy; the audit margin's own tests set theirs.
export OSTREL_AUDIT_MARGIN_SECONDS=0
