#!/usr/bin/env bash
# Runs a program against a real Secret Service of its own: a private D-Bus
# session with a fresh home folder and gnome-keyring's secrets component,
# whose login keyring is created and unlocked with a throw-away password.
# Nothing touches the real home folder or another session's keyring; the
# daemon is ended by its process id, the bus ends with the program, and the
# folder is removed.
#   with_keyring.sh <program> [arguments...]
set -euo pipefail

# Listing the tests needs no keyring, and CTest gives the listing only a few
# seconds (see with_display.sh).
for argument in "$@"; do
  if [[ "$argument" == --gtest_list_tests ]]; then
    exec "$@"
  fi
done

. "$(dirname "$0")/private_session_lib.sh"
enter_private_home with_keyring.sh

# The daemon is started before the program, so the bus never starts a second
# one on demand; it is ended by its process id.
inner='
  daemon=$(bash "$VORN_START_SECRET_SERVICE")
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  exit "$status"
'
# dbus-daemon complains that it may not raise its file limit; that is harmless.
dbus-run-session -- bash -c "$inner" with_keyring "$@" 2> >(grep --line-buffered -v "Failed to set fd limit" >&2)
