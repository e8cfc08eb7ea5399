#!/usr/bin/env bash
# Sets up a Debian 12 machine with what building and running vorn needs (no
# test peers), builds the interface and the optimised desktop program, and
# runs vorn with its profile in the default data folder.
#
# The console shows one line per stage; each stage's own output goes to a log
# in build/run-logs/, printed only when the stage fails. A second run with
# nothing changed skips the interface's install and build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
logs=$root/build/run-logs
stamps=$root/build/run-stamps
mkdir -p "$logs" "$stamps"

stage() {
  echo "== $*" >&2
}

# Runs a stage's command with its output in its log; on failure shows the end
# of the log and stops.
quietly() {
  local log=$logs/$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "== failed; the whole output is in $log" >&2
    exit 1
  fi
}

# One digest of the listed files' names and contents.
digest_of() {
  sort -z | xargs -0 -r sha256sum | sha256sum | cut -d' ' -f1
}

# Whether the stamp holds exactly this digest.
stamp_matches() {
  [[ -f $stamps/$1 && $(cat "$stamps/$1") == "$2" ]]
}

stage "packages: checking"
bash scripts/setup.sh

# npm ci replaces node_modules from the lock file. The installed tree is
# current when the lock file and npm's record of what it installed
# (node_modules/.package-lock.json) are both as they were after the last
# install here; a changed lock, a removed tree or a package added by hand
# installs again.
install_digest() {
  printf '%s\0' web/package-lock.json web/node_modules/.package-lock.json | digest_of
}
if [[ -f web/node_modules/.package-lock.json ]] && stamp_matches web-install "$(install_digest)"; then
  stage "interface packages: up to date"
else
  stage "interface packages: installing (npm ci)"
  rm -f "$stamps/web-install" "$stamps/web-build"
  quietly npm-ci.log bash -c 'cd web && npm ci --no-audit --no-fund --loglevel=error'
  install_digest >"$stamps/web-install"
fi

# The program embeds the interface's build output, so it is built first. The
# build is current when nothing it is built from (the sources, the page, the
# configuration, the installed packages) and nothing in web/dist changed since
# the last build here.
build_digest() {
  find web -path web/node_modules -prune -o -path web/dist -prune -o -type f -print0 |
    digest_of
  install_digest
  find web/dist -type f -print0 2>/dev/null | digest_of
}
if [[ -f web/dist/index.html ]] && stamp_matches web-build "$(build_digest | sha256sum)"; then
  stage "interface: up to date"
else
  stage "interface: building (web/dist)"
  rm -f "$stamps/web-build"
  quietly web-build.log bash -c 'cd web && npm run build'
  build_digest | sha256sum >"$stamps/web-build"
fi

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/vorn-ccache}"
stage "program: configuring and building (build/release)"
quietly cmake-configure.log cmake --preset release
quietly cmake-build.log cmake --build build/release --target vorn -j "$(nproc)"
stage "starting vorn"
exec build/release/app/vorn "$@"
