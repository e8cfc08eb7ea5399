#!/usr/bin/env bash
# Runs one node bench of the program inside a wrapper that gives it a
# private session (with_keyring.sh or with_display.sh), as CTest does at
# smoke size.
#   run_bench.sh <wrapper> <bench file> [bench argument...]
# Exits 77 (skipped) when the interface's packages are not installed or the
# interface was not built, so the program embeds only its stand-in page.
#
# Every process of the bench carries a mark in its environment, one that
# leaves its process tree too (a terminal's server detaches itself into a
# session of its own, where the test's end never reaches it). Once the bench
# and its wrapper have ended, a marked process still running after a grace
# for helpers that end a moment after their program is one the bench failed
# to stop: it is killed and the run fails, naming it.
set -euo pipefail
wrapper=$1 file=$2
shift 2
web="${VORN_SOURCE_DIR:?}/web"
if [[ ! -d "$web/node_modules/playwright-core" || ! -f "$web/dist/index.html" ]]; then
  echo "skipped: run npm ci and npm run build in web/ first" >&2
  exit 77
fi
# Chromium would start an accessibility bus that outlives the bench.
export NO_AT_BRIDGE=1
# When CTest's limit (VORN_TEST_LIMIT) began to run: the harness ends every
# wait before it, so that a hung bench says where it hung.
VORN_TEST_STARTED=$(date +%s%3N)
export VORN_TEST_STARTED
mark="VORN_BENCH_RUN=$$.$(date +%s%N)"
status=0
env "$mark" bash "$wrapper" node "$file" "$@" || status=$?

# The processes whose environment holds the mark; this shell's own tools
# never carry it.
marked() {
  { grep -lzxF -- "$mark" /proc/[0-9]*/environ 2>/dev/null || true; } | cut -d/ -f3
}
grace=150
left=$(marked)
while [[ -n "$left" ]] && ((grace-- > 0)); do
  sleep 0.1
  left=$(marked)
done
if [[ -n "$left" ]]; then
  echo "run_bench.sh: the bench left these running; they are killed:" >&2
  for pid in $left; do
    ps -o pid=,args= -p "$pid" >&2 || true
  done
  kill -KILL $left 2>/dev/null || true
  status=1
fi
exit "$status"
