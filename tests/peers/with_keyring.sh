#!/usr/bin/env bash
# Runs a program against a real Secret Service of its own: a private D-Bus
# session with a fresh home folder and gnome-keyring's secrets component,
# whose login keyring is created and unlocked with a throw-away password.
# Nothing touches the real home folder or another session's keyring; the
# daemon is ended by its process id, the bus ends with the program, and the
# folder is removed.
#   with_keyring.sh <program> [arguments...]
set -euo pipefail

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || {
    echo "with_keyring.sh: $tool is missing (bash scripts/setup.sh)" >&2
    exit 2
  }
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vorn-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
# No display: nothing may start a second bus or a password prompt on one.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The daemon is started before the program, so the bus never starts a second
# one on demand; it is ended by its process id.
export VORN_START_SECRET_SERVICE
VORN_START_SECRET_SERVICE="$(cd "$(dirname "$0")" && pwd)/start_secret_service.sh"
inner='
  daemon=$(bash "$VORN_START_SECRET_SERVICE")
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  exit "$status"
'
# dbus-daemon complains that it may not raise its file limit; that is harmless.
dbus-run-session -- bash -c "$inner" with_keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
