#!/usr/bin/env bash
# Makes a fresh test CA with server and client certificates for the tests
# that serve TLS themselves (the scripted server), as the "certs" fixture.
# Usage: start_certs.sh PEERS_DIR    (writes PEERS_DIR/certs.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" certs
work=$(make_work_dir "$dir" certs)
bash "$here/make_test_certs.sh" "$work"
write_env "$dir" certs "CERTS_CA=$work/ca.crt" \
  "CERTS_SERVER_CERT=$work/server.crt" "CERTS_SERVER_KEY=$work/server.key" \
  "CERTS_CLIENT_CERT=$work/client.crt" "CERTS_CLIENT_KEY=$work/client.key"
