#!/usr/bin/env bash
# Runs a program on a display of its own: a fresh Xvfb (with a compositing
# manager, so transparent windows are really transparent) inside a private
# D-Bus session, with a fresh home folder. Nothing reaches the real home
# folder, another display or another session's bus; Xvfb and xcompmgr are
# ended by their process ids and the folder is removed. With
# VORN_WINDOW_MANAGER set (a program such as openbox) that window manager
# runs on the display too, for tests of what only a window manager does:
# moving, resizing and maximising a window.
#   with_display.sh <program> [arguments...]
set -euo pipefail

for tool in Xvfb xcompmgr dbus-run-session; do
  command -v "$tool" >/dev/null || {
    echo "with_display.sh: $tool is missing (bash scripts/setup.sh --tests)" >&2
    exit 2
  }
done

# Listing the tests shows nothing: no display is needed, and CTest gives the
# listing only a few seconds.
for argument in "$@"; do
  if [[ "$argument" == --gtest_list_tests ]]; then
    exec "$@"
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vorn-display-XXXXXX")
xvfb=""
compositor=""
manager=""
cleanup() {
  [[ -n "$manager" ]] && kill "$manager" 2>/dev/null || true
  [[ -n "$compositor" ]] && kill "$compositor" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  # WebKit's helper processes end a moment after the program; they may still
  # be writing their caches.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$home" 2>/dev/null && break
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# No accessibility bus: it would outlive the program.
export NO_AT_BRIDGE=1 GTK_A11Y=none
# GTK and WebKit keep caches for the life of the process; LeakSanitizer would
# report those, not vorn's own leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# An undefined-behaviour finding in the real window is rare and timing-bound;
# its stack is the only trace it leaves.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"

# Xvfb picks a free display number itself and writes it to descriptor 3.
# No auto-repeat (-r): a test's key press is a press and a release sent
# apart, and on a loaded machine the release can come after the repeat
# delay, which made one typed letter many.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -r 3>"$home/display" >"$home/xvfb.log" 2>&1 &
xvfb=$!
# Xvfb is slow to start on a loaded machine: wait for its number for as long
# as it runs (the test's hang limit bounds the wait), not for a fixed time.
number=""
while [[ -z "$number" ]] && kill -0 "$xvfb" 2>/dev/null; do
  sleep 0.05
  number=$(head -n1 "$home/display" 2>/dev/null || true)
done
[[ -n "$number" ]] || { echo "with_display.sh: Xvfb did not start" >&2; cat "$home/xvfb.log" >&2; exit 2; }
export DISPLAY=":$number"
xcompmgr >"$home/xcompmgr.log" 2>&1 &
compositor=$!
if [[ -n "${VORN_WINDOW_MANAGER:-}" ]]; then
  command -v "$VORN_WINDOW_MANAGER" >/dev/null || {
    echo "with_display.sh: $VORN_WINDOW_MANAGER is missing (bash scripts/setup.sh)" >&2
    exit 2
  }
  "$VORN_WINDOW_MANAGER" >"$home/window-manager.log" 2>&1 &
  manager=$!
  # It manages the screen once it names its check window on the root window.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    kill -0 "$manager" 2>/dev/null || {
      echo "with_display.sh: $VORN_WINDOW_MANAGER ended" >&2
      cat "$home/window-manager.log" >&2
      exit 2
    }
    sleep 0.05
  done
fi

status=0
dbus-run-session -- "$@" 2> >(grep --line-buffered -v "Failed to set fd limit" >&2) || status=$?
exit "$status"
