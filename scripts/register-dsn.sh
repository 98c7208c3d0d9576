#!/usr/bin/env bash
# Registers an ODBC data source for a SQLite database file through the
# SQLite3 driver: a system DSN (odbc.ini of the ODBC system folder) when run
# as root, a user DSN (~/.odbc.ini) otherwise. An existing DSN of that name is
# replaced.
#   scripts/register-dsn.sh NAME DATABASE_FILE
set -euo pipefail

usage() {
  echo "usage: $0 NAME DATABASE_FILE" >&2
  exit 2
}

check_arguments() {
  [ $# -eq 2 ] || usage
  local name=$1
  if ! [[ "$name" =~ ^[A-Za-z0-9_.-]+$ ]]; then
    echo "$0: '$name' is not a usable DSN name (letters, digits, '_', '-' and '.')" >&2
    exit 2
  fi
  [ -n "$2" ] || usage
  if [[ "$2" == *$'\n'* ]]; then
    echo "$0: a database file name cannot hold a line break" >&2
    exit 2
  fi
}

write_template() {
  local name=$1 database=$2 template=$3
  cat > "$template" <<INI
[$name]
Description=Service-data synchronizer database ($name)
Driver=SQLite3
Database=$database
Timeout=60000
INI
}

# The odbc.ini that odbcinst writes for this scope.
data_source_file() {
  local label
  if [ "$1" = -l ]; then label=SYSTEM; else label=USER; fi
  odbcinst -j | sed -n "s/^$label DATA SOURCES\.*: *//p"
}

register() {
  local name=$1 template=$2 scope file
  if [ "$(id -u)" -eq 0 ]; then scope=-l; else scope=-h; fi
  file=$(data_source_file "$scope")
  # odbcinst refuses to add to a file that is not there yet.
  [ -z "$file" ] || [ -e "$file" ] || touch "$file"
  odbcinst -u -s "$scope" -n "$name" >/dev/null 2>&1 || true
  if ! odbcinst -i -s "$scope" -f "$template" >/dev/null; then
    echo "$0: odbcinst could not register the DSN '$name' in $file" >&2
    exit 1
  fi
  if [ "$scope" = -l ]; then
    echo "System DSN '$name' registered in $file"
  else
    echo "User DSN '$name' registered in $file"
  fi
}

main() {
  check_arguments "$@"
  local name=$1 database
  database=$(realpath -m -- "$2")
  template=$(mktemp)
  trap 'rm -f "$template"' EXIT
  write_template "$name" "$database" "$template"
  register "$name" "$template"
}

main "$@"
