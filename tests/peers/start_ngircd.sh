#!/usr/bin/env bash
# Starts ngircd for vorn's integration tests: a plain server with almost no
# capabilities, on a plain and a TLS port of 127.0.0.1 chosen now (TLS with a
# fresh test CA). It starts as root and drops to the user irc itself.
# Usage: start_ngircd.sh PEERS_DIR    (writes PEERS_DIR/ngircd.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" ngircd

start_once() {
  local work plain tls pid
  work=$(make_work_dir "$dir" ngircd irc)
  bash "$here/make_test_certs.sh" "$work/certs" || return 1
  plain=$(free_port) tls=$(free_port)
  write_ngircd_conf "$work/ngircd.conf" ngircd.vorn.test "$plain" "$work"
  cat >>"$work/ngircd.conf" <<CONF
[SSL]
CertFile = $work/certs/server.crt
KeyFile = $work/certs/server.key
Ports = $tls
CONF
  chown -R irc:irc "$work"
  cd "$work"
  setsid /usr/sbin/ngircd --nodaemon --config "$work/ngircd.conf" \
    </dev/null >"$work/stdout.log" 2>&1 &
  pid=$!
  record_pid "$dir/ngircd.pids" "$pid" ngircd
  if ! wait_port "$plain" "$peer_start_guard" "$pid" ||
    ! wait_port "$tls" "$peer_start_guard" "$pid" || ! still_running "$pid" ngircd; then
    show_logs "$work/stdout.log"
    return 1
  fi
  write_env "$dir" ngircd "NGIRCD_HOST=127.0.0.1" "NGIRCD_PORT=$plain" "NGIRCD_TLS_PORT=$tls" \
    "NGIRCD_SERVER_NAME=ngircd.vorn.test" "NGIRCD_CA=$work/certs/ca.crt" "NGIRCD_PID=$pid"
}

for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "ngircd start attempt $attempt failed" >&2
  stop_peer "$dir" ngircd
done
exit 1
