#!/usr/bin/env bash
# Runs a program on a private D-Bus session that starts no service on demand,
# so nothing answers for the Secret Service until the program starts it
# itself: VORN_START_SECRET_SERVICE names the script that does, and prints the
# daemon's process id. A fresh home folder keeps the real keyring out of
# reach; the folder is removed at the end, the bus ends with the program.
#   with_private_bus.sh <program> [arguments...]
set -euo pipefail

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || {
    echo "with_private_bus.sh: $tool is missing (bash scripts/setup.sh)" >&2
    exit 2
  }
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bus-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export VORN_START_SECRET_SERVICE
VORN_START_SECRET_SERVICE="$(cd "$(dirname "$0")" && pwd)/start_secret_service.sh"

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
dbus-run-session --config-file="$home/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)
