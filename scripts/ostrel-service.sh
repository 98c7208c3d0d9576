#!/usr/bin/env bash
# Runs the console on a virtual display with a session bus of its own, for a
# machine without a desktop session (a service); the arguments are Ostrel's,
# e.g. `scripts/ostrel-service.sh /F plant` with a configuration that logs in
# by itself (autologin=1, savepass=1). OSTREL_BIN names the programs' folder
# (default: build/bin beside this script's folder), OSTREL_DISPLAY the display
# number (default: the first free one).
#
# A SIGTERM, SIGINT or SIGHUP of this script (a service stop, a shutdown) goes
# to the console, which ends as a close does, its configuration saved; only
# then end the bus and the display. A stop sent to the script's process group
# (Ctrl+C in a terminal) does the same: the console answers one stop once. A
# service manager must signal this script alone (systemd: KillMode=mixed), not
# every process of the service at once: a console whose display goes first
# ends without saving.
set -uo pipefail

bin=${OSTREL_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}

# Xvfb names its display once it takes connections: the number OSTREL_DISPLAY
# gives, else the first free one. In a session of its own, as the bus is
# (dbus-daemon --fork leaves ours): a stop sent to this script's whole process
# group (Ctrl+C in a terminal, a service manager's kill) must not end the
# display before the console has saved.
coproc XVFB { exec setsid Xvfb ${OSTREL_DISPLAY:+":$OSTREL_DISPLAY"} -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
xvfb=$XVFB_PID
read -r display <&"${XVFB[0]}" || { echo "ostrel-service: Xvfb did not start" >&2; exit 1; }
bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || {
  kill "$xvfb"
  echo "ostrel-service: no session bus" >&2
  exit 1
}
address=$(sed -n 1p <<<"$bus")
buspid=$(sed -n 2p <<<"$bus")
export DISPLAY=:$display DBUS_SESSION_BUS_ADDRESS=$address

"$bin/Ostrel" "$@" &
ostrel=$!
stopped=
for signal in TERM INT HUP; do
  trap "stopped=$signal; kill -$signal $ostrel 2>/dev/null" "$signal"
done
# A trapped signal ends a wait early: wait again until the console has ended.
status=0
while kill -0 "$ostrel" 2>/dev/null; do
  wait "$ostrel"
  status=$?
done
kill "$buspid" "$xvfb" 2>/dev/null
# A console ended by the stop it was sent has ended as asked.
[ -n "$stopped" ] && [ "$status" -gt 128 ] && status=0
exit "$status"
