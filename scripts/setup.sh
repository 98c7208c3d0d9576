#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libpugixml-dev libxml2-utils strace
  dbus libglib2.0-bin acl
  libgtest-dev libgmock-dev libbenchmark-dev
  lld
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian registers psqlODBC with CommLog=1, and the driver then writes a log
# file into /tmp for every connection whatever a DSN says; each copy job
# connects anew, so the files would pile up.
drivers=$(odbcinst -j | sed -n 's/^DRIVERS\.*: *//p')
if [ -n "$drivers" ] && [ -f "$drivers" ] && grep -q '^CommLog=1' "$drivers"; then
  "${sudo_cmd[@]}" sed -i 's/^CommLog=1$/CommLog=0/' "$drivers"
fi
