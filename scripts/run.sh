#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds vorn and runs what exists of it today.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/vorn-ccache}"
cmake --preset debug >/dev/null
cmake --build build/debug -j "$(nproc)"

if [[ -x build/debug/app/vorn ]]; then
  exec build/debug/app/vorn "$@"
fi
cat <<'MSG'
vorn's desktop program is not built yet. What exists today are the core
libraries (IRC text handling, the asynchronous runtime, the profile store) and
their tests, all built above; run scripts/test.sh to exercise them.
MSG
