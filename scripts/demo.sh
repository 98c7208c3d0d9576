#!/usr/bin/env bash
# The demo on a fresh Debian machine: installs what is missing, builds,
# creates a SQLite database for the synchronizer under demo/, registers its
# ODBC data source and shows what the database holds. Each step is one small
# function; main lists them in order.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly DEMO_DIR=$PWD/demo
readonly DEMO_DSN=ostrel_demo
readonly DEMO_DATABASE=$DEMO_DIR/$DEMO_DSN.db
readonly CREATION_SCRIPT=$PWD/sql/create_sqlite.sql

step() {
  printf '\n== %s\n' "$*"
}

install_packages() {
  step "Installing the Debian packages"
  bash scripts/setup.sh
}

build_programs() {
  step "Building into build/"
  BUILD_DIR=$PWD/$(bash scripts/build.sh | tail -n 1)
  echo "Programs in $BUILD_DIR/bin"
}

# The demo database is made afresh on every run; it holds nothing but demo data.
create_database() {
  step "Creating the database $DEMO_DATABASE"
  mkdir -p "$DEMO_DIR"
  rm -f "$DEMO_DATABASE" "$DEMO_DATABASE-wal" "$DEMO_DATABASE-shm"
  sqlite3 -bail "$DEMO_DATABASE" < "$CREATION_SCRIPT"
  echo "Created from $CREATION_SCRIPT"
}

register_dsn() {
  step "Registering the ODBC data source $DEMO_DSN"
  bash scripts/register-dsn.sh "$DEMO_DSN" "$DEMO_DATABASE"
}

# Through the DSN, so that this also shows the data source works; the rows
# come back "|"-separated and are lined up here.
query_dsn() {
  isql -b -v -c -d'|' "$DEMO_DSN" <<<"$1" | awk -F'|' '
    { rows[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
    END {
      for (r = 1; r <= NR; r++) {
        n = split(rows[r], field, "|")
        line = ""
        for (i = 1; i <= n; i++) line = line sprintf("%-" width[i] + 2 "s", field[i])
        sub(/ +$/, "", line)
        print "  " line
      }
    }'
}

show_database() {
  step "Tables of the database (through DSN $DEMO_DSN)"
  query_dsn "SELECT name AS table_name FROM sqlite_master WHERE type = 'table' ORDER BY name"
  step "Synchronized tables and their tree nodes"
  query_dsn "SELECT t.tableid, t.tablename, t.appname, n.nodename, p.nodename AS tree_group, t.filterflag FROM tstables t JOIN tstreenodes n ON n.nodekey = t.nodekey LEFT JOIN tstreenodes p ON p.nodekey = n.parentnode ORDER BY t.tableid"
}

main() {
  install_packages
  build_programs
  create_database
  register_dsn
  show_database
  step "Done: DSN $DEMO_DSN points at $DEMO_DATABASE"
}

main "$@"
