#!/usr/bin/env bash
# Sets up a Debian 12 machine with what building and running vorn needs (no
# test peers), builds the interface and the optimised desktop program, and
# runs vorn with its profile in the default data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
# The program embeds the interface's build output, so it is built first.
(cd web && npm ci --no-audit --no-fund --loglevel=error && npm run build)
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/vorn-ccache}"
cmake --preset release >/dev/null
cmake --build build/release --target vorn -j "$(nproc)"
exec build/release/app/vorn "$@"
