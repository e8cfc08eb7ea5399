#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the interface and the desktop program,
# and runs vorn with its profile in the default data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
# The program embeds the interface's build output, so it is built first.
(cd web && npm ci --no-audit --no-fund --loglevel=error && npm run build)
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/vorn-ccache}"
cmake --preset debug >/dev/null
cmake --build build/debug --target vorn -j "$(nproc)"
exec build/debug/app/vorn "$@"
