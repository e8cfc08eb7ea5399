#!/usr/bin/env bash
# `cmake --install` of a build tree into a fresh prefix, as a user installs
# vorn: the program, its icon in the desktop's icon theme, and the menu entry
# that starts the installed program by its full path and names that icon.
# Usage: install_layout_check.sh <build tree>
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vorn-test-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
expect() {
  local what=$1
  shift
  if ! "$@"; then
    echo "not as expected: $what" >&2
    failures=$((failures + 1))
  fi
}

expect "the program" test -x "$prefix/bin/vorn"
for icon in 32x32/apps/app.vorn.desktop.png 128x128/apps/app.vorn.desktop.png \
  256x256/apps/app.vorn.desktop.png scalable/apps/app.vorn.desktop.svg; do
  expect "the icon $icon" test -s "$prefix/share/icons/hicolor/$icon"
done
entry=$prefix/share/applications/app.vorn.desktop.desktop
expect "the menu entry" test -s "$entry"
if [[ -s $entry ]]; then
  expect "a desktop entry" grep -qx '\[Desktop Entry\]' "$entry"
  expect "the type" grep -qx 'Type=Application' "$entry"
  expect "the name" grep -qx 'Name=vorn' "$entry"
  expect "the installed program" grep -qx "Exec=$prefix/bin/vorn" "$entry"
  expect "the themed icon" grep -qx 'Icon=app.vorn.desktop' "$entry"
fi
exit $((failures > 0))
