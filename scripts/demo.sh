#!/usr/bin/env bash
# The demo on a fresh Debian machine: installs what is missing, builds its programs,
# creates a SQLite database for the synchronizer under demo/, registers its
# ODBC data source and shows what the database holds. Each step is one small
# function; main lists them in order.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly DEMO_DIR=$PWD/demo
readonly DEMO_DSN=ostrel_demo
readonly DEMO_DATABASE=$DEMO_DIR/$DEMO_DSN.db
readonly CREATION_SCRIPT=$PWD/sql/create_sqlite.sql
readonly DEMO_STORE=$DEMO_DIR/erp_store.db
readonly DEMO_LOGS=$DEMO_DIR/log
readonly DEMO_BUS=demo_bus
readonly DEMO_COMPANY=100
# Table ids 1 to 18 of tstables: the service-suite tables.
readonly SUITE_TABLE_IDS=$(seq 1 18)
# The Qel export: tsparameters' web directory and master data directory,
# joined as stored, then the company number.
readonly DEMO_WEB_DIRECTORY=$DEMO_DIR/export
readonly DEMO_MASTER_DIRECTORY=/qel
readonly DEMO_EXPORT=$DEMO_WEB_DIRECTORY$DEMO_MASTER_DIRECTORY/$DEMO_COMPANY
# The run of all Qel tables.
readonly ALL_QEL_TABLES_ID=128
# The copies read the ERP's changes once they are this many seconds old
# (default 60): the simulated ERP commits each change run within a few
# seconds, so the demo waits a short margin instead of a minute.
export OSTREL_AUDIT_MARGIN_SECONDS=${OSTREL_AUDIT_MARGIN_SECONDS:-3}

step() {
  printf '\n== %s\n' "$*"
}

install_packages() {
  step "Installing the Debian packages"
  bash scripts/setup.sh
}

# Only the programs the demo runs; the tests and benchmarks are left out.
build_programs() {
  step "Building Fendrow, Ostrel, Calvent, Ordune and erpsim into build/"
  BUILD_DIR=$PWD/$(bash scripts/build.sh Fendrow Ostrel Calvent Ordune erpsim | tail -n 1)
  echo "Programs in $BUILD_DIR/bin"
}

# The demo database is made afresh on every run; it holds nothing but demo data.
# Ordune's command line: folder, user, password, database, script, DSN (empty:
# register_dsn does that, as a user DSN when not root) and engine.
create_database() {
  step "Creating the database $DEMO_DATABASE through Ordune"
  mkdir -p "$DEMO_DIR"
  rm -f "$DEMO_DATABASE" "$DEMO_DATABASE-wal" "$DEMO_DATABASE-shm" "$DEMO_DATABASE.guard"
  "$BUILD_DIR/bin/Ordune" "$DEMO_DIR,demo,,$DEMO_DSN,$CREATION_SCRIPT,,sqlite" | sed '/^$/d; s/^/  /'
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

# A simulated ERP company with a few hundred records per entity; the copy
# server's middleware finds it through ERP_BRIDGE_STORE.
create_erp_store() {
  step "Creating the simulated ERP store $DEMO_STORE"
  rm -f "$DEMO_STORE" "$DEMO_STORE-wal" "$DEMO_STORE-shm"
  "$BUILD_DIR/bin/erpsim" create "$DEMO_STORE" --bus-component "$DEMO_BUS" --company "$DEMO_COMPANY" --rows 300 --seed 1
  export ERP_BRIDGE_STORE=$DEMO_STORE
}

# One unattended Fendrow job per table: the ten job items and the eleventh
# that makes it unattended, joined by "{}".
copy_tables() {
  local method=$1 label=$2 id failed=0
  step "$label of the 18 service-suite tables through Fendrow (unattended)"
  mkdir -p "$DEMO_LOGS"
  for id in $SUITE_TABLE_IDS; do
    local job="DSN=$DEMO_DSN;{}{}$id{}$method{}$DEMO_LOGS{}$DEMO_BUS{}-1{}{}1{}0{}U"
    if ! "$BUILD_DIR/bin/Fendrow" "$job"; then
      echo "  table id $id: copy failed (see $DEMO_LOGS)"
      failed=1
    fi
  done
  echo "Copied table ids 1 to 18"
  return $failed
}

# What the console's login writes: the company and the export directories.
# The folders are made here; the copy server never creates them.
create_export_folders() {
  step "Creating the Qel export folder $DEMO_EXPORT"
  rm -rf "$DEMO_WEB_DIRECTORY"
  mkdir -p "$DEMO_EXPORT"
  sqlite3 -bail "$DEMO_DATABASE" "INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory, logdirectory) VALUES ($DEMO_COMPANY, '$DEMO_WEB_DIRECTORY', '$DEMO_MASTER_DIRECTORY', '$DEMO_LOGS');"
  echo "tsparameters: web directory $DEMO_WEB_DIRECTORY, master data directory $DEMO_MASTER_DIRECTORY"
}

# The console's configuration lib/demo.vux beside the programs, where
# "Ostrel /F demo" looks for it, with auto-login on; the (empty) password is
# kept too, since the console keeps auto-login only while Save Password is on
# (it stores the menu's "Auto Login" at exit, and that item is off without
# it); and erpbridge.ini,
# through which a console started without ERP_BRIDGE_STORE finds the store.
write_console_configuration() {
  local config=$BUILD_DIR/bin/lib/demo.vux
  step "Writing the console's configuration $config"
  mkdir -p "$BUILD_DIR/bin/lib"
  printf '%s\r\n' ldbp=1 "dsn=$DEMO_DSN" database= user=demo password= savepass=1 autologin=1 \
    "huxbuscomponent=$DEMO_BUS" "logdirectory=$DEMO_LOGS" "webdirectory=$DEMO_WEB_DIRECTORY" \
    "masterdatadirectory=$DEMO_MASTER_DIRECTORY" tablequeuetimer= timer= gridcols= paneratio= currenttable= screen= \
    >"$config"
  chmod 600 "$config"
  printf 'store=%s\n' "$DEMO_STORE" >"$BUILD_DIR/bin/erpbridge.ini"
  echo "  $BUILD_DIR/bin/Ostrel /F demo logs in at once, every start (it needs a display and a session bus)"
}

# One unattended job for table id 128: every Qel table, one export file.
copy_all_qel_tables() {
  local method=$1 label=$2
  step "$label of all Qel tables through Fendrow (table id $ALL_QEL_TABLES_ID, unattended)"
  mkdir -p "$DEMO_LOGS"
  if ! "$BUILD_DIR/bin/Fendrow" "DSN=$DEMO_DSN;{}{}$ALL_QEL_TABLES_ID{}$method{}$DEMO_LOGS{}$DEMO_BUS{}-1{}{}1{}0{}U"; then
    echo "  the run of all Qel tables failed (see $DEMO_LOGS)"
    return 1
  fi
  query_dsn "SELECT t.tableid, t.tablename, t.lutm AS last_update FROM tstables t WHERE t.appname = 'QEL' ORDER BY t.tableid"
}

# The export file the changed-only run wrote, and how many record elements
# of each status every table element holds.
show_export() {
  step "Qel export files in $DEMO_EXPORT"
  local file
  for file in "$DEMO_EXPORT"/*.xml; do
    [ -e "$file" ] || { echo "  (none)"; return 1; }
    echo "  $(basename "$file"): $(wc -c <"$file") bytes"
    head -c 300 "$file" | sed 's/^/    /'
    echo " ..."
    # One tag per line; table elements are lower case, records carry STATUS.
    tr '<' '\n' <"$file" | awk '
      /^[a-z][a-z]*[ >]/ { table = $1; sub(/>.*/, "", table); if (!(table in seen)) { seen[table] = 1; order[++n] = table } }
      /STATUS="[IMD]"/ { match($0, /STATUS="[IMD]"/); count[table, substr($0, RSTART + 8, 1)]++ }
      END {
        for (i = 1; i <= n; i++)
          printf "    %-24s %4d inserted (I)  %4d updated (M)  %4d deleted (D)\n", order[i],
            count[order[i], "I"], count[order[i], "M"], count[order[i], "D"]
      }'
  done
}

change_erp() {
  step "Changing the ERP: inserts, updates and deletes in every entity (service suite and Qel)"
  "$BUILD_DIR/bin/erpsim" change "$DEMO_STORE" --inserts 3 --updates 5 --deletes 2 --seed 2 | sed 's/^/  /'
  echo "  waiting $((OSTREL_AUDIT_MARGIN_SECONDS + 1)) s, the audit margin, so that the copies read the changes"
  sleep $((OSTREL_AUDIT_MARGIN_SECONDS + 1))
}

report_counts() {
  step "Rows per table (through DSN $DEMO_DSN)"
  local union="" table
  for table in tsmdm030 tsmdm100 tsmdm105 tsmdm130 tsmdm135 tsmdm140 tscfg220 tscfg200 tssoc200 tssoc205 \
    tssoc206 tssoc210 tsspc200 tsclm020 tsclm024 tcccp001 tccom130 tcccp030; do
    union+="${union:+ UNION ALL }SELECT '$table' AS table_name, COUNT(*) AS row_count, (SELECT lutm FROM tstables WHERE tablename = '$table') AS last_update FROM $table"
  done
  query_dsn "$union"
  step "Per-table logs ($DEMO_LOGS): full copy, then changed-only copy"
  for table in tsmdm030 tsmdm100 tsmdm105 tsmdm130 tsmdm135 tsmdm140 tscfg220 tscfg200 tssoc200 tssoc205 \
    tssoc206 tssoc210 tsspc200 tsclm020 tsclm024 tcccp001 tccom130 tcccp030; do
    # One block of count records per copy, each after its date line.
    awk -v table="$table" '
      /Date-Time/ { n++; next }
      { gsub(/"/, ""); split($0, w, " "); count[n, w[7]] = w[5] }
      END {
        printf "  %-9s full: %s inserted   changed-only: %s inserted, %d updated, %d deleted\n", table,
          count[1, "Inserted"], count[n, "Inserted"], count[n, "Updated"], count[n, "Deleted"]
      }' "$DEMO_LOGS/$table.log"
  done
}

main() {
  install_packages
  build_programs
  create_database
  register_dsn
  show_database
  create_erp_store
  rm -rf "$DEMO_LOGS"
  create_export_folders
  write_console_configuration
  copy_tables 1 "Full copy"
  copy_all_qel_tables 1 "Full copy"
  change_erp
  copy_tables 2 "Changed-only copy"
  copy_all_qel_tables 2 "Changed-only copy"
  report_counts
  show_export
  step "Done: DSN $DEMO_DSN points at $DEMO_DATABASE, the ERP store is $DEMO_STORE, the Qel export is in $DEMO_EXPORT"
}

main "$@"
