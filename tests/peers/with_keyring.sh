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

# The daemon runs in the foreground under this script, so its id is known;
# the program starts only once it owns the Secret Service's name, so the bus
# never starts a second daemon on demand.
inner='
  printf "vorn-test-keyring" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
  daemon=$!
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; then
      break
    fi
    sleep 0.05
  done
  # Owning the name comes before the unlocked login keyring is the default
  # collection; a test that wrote before then would find no collection.
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
        grep -q "collection/"; then
      break
    fi
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"
'
# dbus-daemon complains that it may not raise its file limit; that is harmless.
dbus-run-session -- bash -c "$inner" with_keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
