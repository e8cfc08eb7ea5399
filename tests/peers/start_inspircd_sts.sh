#!/usr/bin/env bash
# Starts a second InspIRCd, without services, that announces a strict
# transport security policy (the ircv3_sts module) on ports of 127.0.0.1
# chosen now: a plain port and a TLS port whose certificate (of a fresh test
# CA) names localhost. The policy names localhost, so the server sends the
# policy's duration only to TLS clients that asked for that name. It is kept
# apart from the main InspIRCd because every plain registration there would
# be told to upgrade.
# Usage: start_inspircd_sts.sh PEERS_DIR    (writes PEERS_DIR/inspircd_sts.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" inspircd_sts

start_once() {
  local work plain tls pid
  work=$(make_work_dir "$dir" inspircd_sts irc)
  mkdir -p "$work/insp"
  bash "$here/make_test_certs.sh" "$work/certs" || return 1
  cp "$work/certs/server.crt" "$work/certs/server.key" "$work/certs/ca.crt" "$work/insp/"
  plain=$(free_port) tls=$(free_port)
  write_conf "$work/insp" "$plain" "$tls"
  chown -R irc:irc "$work"
  cd "$work"
  setsid setpriv --reuid=irc --regid=irc --init-groups /usr/sbin/inspircd \
    --config "$work/insp/inspircd.conf" --nofork </dev/null >"$work/insp/stdout.log" 2>&1 &
  pid=$!
  record_pid "$dir/inspircd_sts.pids" "$pid" inspircd
  if ! wait_port "$plain" "$peer_start_guard" "$pid" ||
    ! wait_port "$tls" "$peer_start_guard" "$pid" || ! still_running "$pid" inspircd; then
    show_logs "$work/insp/stdout.log" "$work/insp/ircd.log"
    return 1
  fi
  write_env "$dir" inspircd_sts \
    "INSPIRCD_STS_PORT=$plain" "INSPIRCD_STS_TLS_PORT=$tls" \
    "INSPIRCD_STS_CA=$work/certs/ca.crt" "INSPIRCD_STS_PID=$pid"
}

write_conf() {
  local d=$1 plain=$2 tls=$3
  cat >"$d/inspircd.conf" <<EOF
<define name="bindip" value="127.0.0.1">
<server name="sts.vorn.test" description="vorn STS test server" network="VornSts">
<admin name="test" nick="test" email="test@localhost">
<pid file="$d/inspircd.pid">
<options allowmismatched="yes" defaultmodes="nt">
<performance softlimit="64" timeskipwarn="0" clonesonconnect="no">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="$d/ircd.log">
<files motd="$d/motd.txt">
<connect name="main" allow="*" timeout="20" pingfreq="120" threshold="100" commandrate="100000" fakelag="no" localmax="100" globalmax="100" useident="no" limit="100" resolvehostnames="no">
<bind address="&bindip;" port="$plain" type="clients">
<bind address="&bindip;" port="$tls" type="clients" sslprofile="Clients">
<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" certfile="$d/server.crt" keyfile="$d/server.key" cafile="$d/ca.crt" dhfile="" hash="sha256" requestclientcert="no" mindhbits="2048" priority="NORMAL" strictpriority="no">
<module name="cap">
<module name="ircv3">
<module name="ircv3_servertime">
<module name="ircv3_sts">
<sts host="localhost" port="$tls" duration="5m" preload="no">
EOF
  echo "vorn STS test server" >"$d/motd.txt"
}

for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "InspIRCd (STS) start attempt $attempt failed" >&2
  stop_peer "$dir" inspircd_sts
done
exit 1
