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
}

write_template() {
  local name=$1 database=$2 template=$3
  cat > "$template" <<INI
[$name]
Description=Service-data synchronizer database ($name)
Driver=SQLite3
Database=$database
Timeout=10000
INI
}

register() {
  local name=$1 template=$2 scope
  if [ "$(id -u)" -eq 0 ]; then scope=-l; else scope=-h; fi
  odbcinst -u -s "$scope" -n "$name" >/dev/null 2>&1 || true
  odbcinst -i -s "$scope" -f "$template" >/dev/null
  if [ "$scope" = -l ]; then
    echo "System DSN '$name' registered in $(odbcinst -j | sed -n 's/^SYSTEM DATA SOURCES: *//p')"
  else
    echo "User DSN '$name' registered in $(odbcinst -j | sed -n 's/^USER DATA SOURCES: *//p')"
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
