#!/usr/bin/env bash
# Starts gnome-keyring's Secret Service on the current session bus, with a
# login keyring created and unlocked with a throw-away password, waits until
# the unlocked keyring is the default collection, and prints the daemon's
# process id for the caller to end it by. Meant for a private session bus of
# a test (with_keyring.sh, with_private_bus.sh) whose HOME is a fresh folder.
#   start_secret_service.sh
set -euo pipefail

printf "vorn-test-keyring" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
daemon=$!
# Owning the name comes before the unlocked login keyring is the default
# collection; a test that wrote before then would find no collection. On a
# loaded machine either can take many seconds, so each gets a minute, and a
# daemon that is still not ready is a failure of its own, not a test's.
ready() {
  local _
  for _ in $(seq 1200); do
    "$@" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
owns_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"
}
has_default_collection() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default | grep -q "collection/"
}
if ! ready owns_name || ! ready has_default_collection; then
  echo "start_secret_service.sh: the Secret Service was not ready within a minute" >&2
  cat "$HOME/keyring.log" >&2 || true
  kill "$daemon" 2>/dev/null || true
  exit 1
fi
echo "$daemon"
