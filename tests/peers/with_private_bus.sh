#!/usr/bin/env bash
# Runs a program on a private D-Bus session that starts no service on demand,
# so nothing answers for the Secret Service until the program starts it
# itself: VORN_START_SECRET_SERVICE names the script that does, and prints the
# daemon's process id. A fresh home folder keeps the real keyring out of
# reach; the folder is removed at the end, the bus ends with the program.
#   with_private_bus.sh <program> [arguments...]
set -euo pipefail

. "$(dirname "$0")/private_session_lib.sh"
enter_private_home with_private_bus.sh

# A session bus without any service folder: no activation at all.
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$home/bus.conf" -- "$@" 2> >(grep --line-buffered -v "Failed to set fd limit" >&2)
