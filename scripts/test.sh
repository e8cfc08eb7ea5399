#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test of vorn:
#   1. Debug with AddressSanitizer + UndefinedBehaviorSanitizer: every test
#      (unit, integration, every benchmark of tests/bench at smoke size);
#   2. ThreadSanitizer: the tests labelled "concurrency";
#   3. clang + libFuzzer: each fuzzer replays its corpus, then fuzzes briefly;
#   4. the web interface: a clean install from its lockfile, the type check,
#      its unit tests, its benchmarks once at smoke size and the production
#      build;
#   5. Release: the program that scripts/run.sh runs is only built, so it
#      cannot rot unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh --tests

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/vorn-ccache}"
jobs=$(nproc)

# Most tests of the debug build wait on a server, a page or a timer, so it
# runs twice as many at once as there are processors; the sanitized threads
# and the fuzzers keep their processors busy and run one per processor.
run_preset() {
  local preset=$1 target=$2 test_jobs=$3
  shift 3
  echo "== $preset: configure and build ($(date +%T))" >&2
  # Called after `||`, where `set -e` is off: without these returns a failed
  # build would go on to run the tests of whatever an earlier build left.
  cmake --preset "$preset" >/dev/null || return 1
  if ! cmake --build "build/$preset" --target "$target" -j "$jobs"; then
    echo "== $preset: the build failed; its tests do not run" >&2
    return 1
  fi
  echo "== $preset: test ($(date +%T))" >&2
  (cd "build/$preset" && ctest -j "$test_jobs" --output-on-failure "$@")
}

# A full disk shows up as a compiler or linker error deep in the build log;
# say so first. A cold run writes about 12 GB of build trees and compiler cache.
free_gb=$(df -Pk "$root" | awk 'NR == 2 { print int($4 / 1048576) }')
if [ "$free_gb" -lt 12 ]; then
  echo "== warning: only ${free_gb} GB free beside $root; a cold run needs about 12 GB" >&2
fi

# The three configurations share one summary line at the end, so a reader
# (or CI) sees a single verdict for the whole run.
status=0
echo "== layers: no file includes a folder above its own, no interface import runs in a circle" >&2
python3 scripts/check_layers.py || status=1
python3 scripts/check_web_layers.py || status=1
echo "== web: install, type check, unit tests, benchmarks at smoke size and build ($(date +%T))" >&2
(cd web && npm ci --no-audit --no-fund --loglevel=error && npm run --silent check &&
  npm test && npm run bench:smoke && npm run build) || status=1
# TSan does not model the fence Asio uses when it frees a strand; the one
# suppression covers exactly that.
TSAN_OPTIONS="suppressions=$root/core/runtime/tsan.supp ${TSAN_OPTIONS:-}" \
  run_preset tsan concurrency_tests "$jobs" -L concurrency --no-tests=ignore || status=1
run_preset fuzz all "$jobs" -L fuzz || status=1
run_preset debug all $((jobs * 2)) || status=1
echo "== release: configure and build the program ($(date +%T))" >&2
(cmake --preset release >/dev/null && cmake --build build/release --target vorn -j "$jobs") ||
  status=1
echo "== done ($(date +%T))" >&2
exit $status
