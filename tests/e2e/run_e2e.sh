#!/usr/bin/env bash
# Runs one end-to-end test file with node's test runner inside a wrapper that
# gives it a private session (with_keyring.sh or with_display.sh).
#   run_e2e.sh <wrapper> <test file> [test name pattern]
# Exits 77 (skipped) when the interface's packages are not installed or the
# interface was not built, so the program embeds only its stand-in page.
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
# No time limit of node's own: CTest's hang limit is the test's one bound.
exec bash "$wrapper" node --test --test-reporter=spec "${pattern[@]}" "$file"
