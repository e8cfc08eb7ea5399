#!/usr/bin/env bash
# Runs one node bench of the program inside a wrapper that gives it a
# private session (with_keyring.sh or with_display.sh), as CTest does at
# smoke size.
#   run_bench.sh <wrapper> <bench file>
# Exits 77 (skipped) when the interface's packages are not installed or the
# interface was not built, so the program embeds only its stand-in page.
set -euo pipefail
wrapper=$1 file=$2
web="${VORN_SOURCE_DIR:?}/web"
if [[ ! -d "$web/node_modules/playwright-core" || ! -f "$web/dist/index.html" ]]; then
  echo "skipped: run npm ci and npm run build in web/ first" >&2
  exit 77
fi
# Chromium would start an accessibility bus that outlives the bench.
export NO_AT_BRIDGE=1
exec bash "$wrapper" node "$file"
