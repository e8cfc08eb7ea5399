#!/usr/bin/env bash
# Runs one end-to-end test file with node's test runner inside a wrapper that
# gives it a private session (with_keyring.sh or with_display.sh).
#   run_e2e.sh <wrapper> <test file> [test name pattern]
# Exits 77 (skipped) when the interface's packages are not installed or the
# interface was not built, so the program embeds only its stand-in page.
# Fails when no test ran: node's runner skips the tests a pattern does not
# match and passes, so a renamed test would leave its entry passing on nothing.
set -euo pipefail
wrapper=$1 file=$2
pattern=()
if [[ $# -ge 3 ]]; then
  pattern=(--test-name-pattern "$3")
fi
web="${VORN_SOURCE_DIR:?}/web"
if [[ ! -d "$web/node_modules/playwright-core" || ! -f "$web/dist/index.html" ]]; then
  echo "skipped: run npm ci and npm run build in web/ first" >&2
  exit 77
fi
# Chromium would start an accessibility bus that outlives the test.
export NO_AT_BRIDGE=1
# When CTest's limit (VORN_TEST_LIMIT) began to run: the harness ends every
# wait before it, so that a hung test says where it hung.
VORN_TEST_STARTED=$(date +%s%3N)
export VORN_TEST_STARTED
# The runner's own account, beside the one shown, tells how many tests ran.
folder=$(mktemp -d /tmp/vorn-test-tap.XXXXXX)
trap 'rm -rf "$folder"' EXIT
tap=$folder/tap
# No time limit of node's own: CTest's hang limit is the test's one bound.
status=0
bash "$wrapper" node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" "${pattern[@]}" "$file" || status=$?
if [[ $status -ne 0 ]]; then
  exit "$status"
fi
ran=$(awk '/^# (pass|fail|cancelled) [0-9]+$/ { n += $3 } END { print n + 0 }' "$tap")
if [[ $ran -eq 0 ]]; then
  echo "no test of $file ran${3:+: none has a name matching $3}" >&2
  exit 1
fi
