# Shared part of the scripts that run a program on a private D-Bus session
# (with_keyring.sh, with_private_bus.sh): the tools they need, a fresh home
# folder removed at exit, an environment that reaches no display and no other
# session bus, and VORN_START_SECRET_SERVICE, the script that starts the
# Secret Service on the private bus and prints the daemon's process id.

# A browser's crash handler outlives the browser and may still write its
# folder while it is removed: a second pass takes what it wrote, and a folder
# left behind is said, never taken for the program's failure.
remove_private_home() {
  rm -rf "$home" 2>/dev/null || rm -rf "$home" || echo "the private home $home was left behind" >&2
}

# enter_private_home <caller name>; sets `home`.
enter_private_home() {
  local tool
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || {
      echo "$1: $tool is missing (bash scripts/setup.sh --tests)" >&2
      exit 2
    }
  done
  home=$(mktemp -d "${TMPDIR:-/tmp}/vorn-session-XXXXXX")
  trap remove_private_home EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
  # No display: nothing may start a second bus or a password prompt on one.
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export VORN_START_SECRET_SERVICE
  VORN_START_SECRET_SERVICE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/start_secret_service.sh"
}
