#!/usr/bin/env bash
# Makes a throw-away certificate authority and the certificates the test peers
# and the tests use, in the folder given as the only argument: ca.crt/ca.key,
# server.crt/server.key (localhost and 127.0.0.1, signed by the CA) and
# client.crt/client.key (a client certificate signed by the CA). EC P-256
# keeps it fast. Existing files are kept, so concurrent fixtures may share one
# folder once it is complete (marked by the file "done").
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
exec 9>lock
flock 9
[[ -f done ]] && exit 0

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.crt -days 30 -subj "/CN=vorn test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

sign() {  # name subject extensions
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "$2"
  printf '%b' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -out "$1.crt" \
    -days 30 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
sign server "/CN=localhost" \
  "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
sign client "/CN=vorn-client" "extendedKeyUsage=clientAuth\nbasicConstraints=CA:FALSE\n"
chmod 644 ./*.crt ./*.key
touch done
