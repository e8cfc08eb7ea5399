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
# collection; a test that wrote before then would find no collection.
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; then
    break
  fi
  sleep 0.05
done
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
      grep -q "collection/"; then
    break
  fi
  sleep 0.05
done
echo "$daemon"
