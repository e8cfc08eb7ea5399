#!/usr/bin/env bash
# Starts the proxies of vorn's integration tests on ports of 127.0.0.1 chosen
# now, each with credentials made now:
#   microsocks   SOCKS5 without authentication, and a second one that requires
#                a username and password;
#   dante        SOCKS5 without authentication that refuses ("not allowed")
#                every destination except 127.0.0.1, and 127.0.0.1 on one
#                reserved port, for refusal cases;
#   tinyproxy    HTTP CONNECT with Basic authorization (407 without it) that
#                answers 403 for any host but 127.0.0.1 and localhost, and a
#                second one without authorization.
# Proxies that need no root run as the user irc. No proxy here forwards to
# anything but 127.0.0.1: microsocks has no destination rules, so tests point
# it at loopback only.
# Usage: start_proxies.sh PEERS_DIR    (writes PEERS_DIR/proxies.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" proxies
pids="$dir/proxies.pids"

start_daemon() {  # program-name log command...
  local name=$1 log=$2 pid
  shift 2
  setsid "$@" </dev/null >"$log" 2>&1 &
  pid=$!
  record_pid "$pids" "$pid" "$name"
  echo "$pid"
}

write_dante_conf() {
  local work=$1 port=$2 blocked=$3
  cat >"$work/danted.conf" <<EOF
logoutput: $work/danted.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = $blocked }
socks pass { from: 127.0.0.0/8 to: 127.0.0.1/32 command: connect }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }
EOF
}

write_tinyproxy_conf() {  # work name port [user password]
  local work=$1 name=$2 port=$3
  cat >"$work/$name.conf" <<EOF
User irc
Group irc
Listen 127.0.0.1
Port $port
Timeout 60
LogFile "$work/$name.log"
LogLevel Info
PidFile "$work/$name.pid"
MaxClients 50
Allow 127.0.0.1
Filter "$work/tinyproxy.filter"
FilterDefaultDeny Yes
FilterExtended Yes
EOF
  if (($# == 5)); then
    echo "BasicAuth $4 $5" >>"$work/$name.conf"
  fi
}

start_once() {
  local work socks socks_auth dante dante_blocked http http_auth user password http_user
  local http_password pid all=()
  work=$(make_work_dir "$dir" proxies irc)
  cd "$work"
  socks=$(free_port) socks_auth=$(free_port) dante=$(free_port) dante_blocked=$(free_port)
  http=$(free_port) http_auth=$(free_port)
  user=vornproxy password=$(random_secret)
  http_user=vornhttp http_password=$(random_secret)
  printf '%s\n' '^127\.0\.0\.1$' '^localhost$' >"$work/tinyproxy.filter"
  write_dante_conf "$work" "$dante" "$dante_blocked"
  write_tinyproxy_conf "$work" tinyproxy "$http"
  write_tinyproxy_conf "$work" tinyproxy_auth "$http_auth" "$http_user" "$http_password"
  chown -R irc:irc "$work"

  all+=("$(start_daemon microsocks "$work/microsocks.log" \
    setpriv --reuid=irc --regid=irc --init-groups microsocks -i 127.0.0.1 -p "$socks")")
  all+=("$(start_daemon microsocks "$work/microsocks_auth.log" \
    setpriv --reuid=irc --regid=irc --init-groups microsocks -i 127.0.0.1 -p "$socks_auth" \
    -u "$user" -P "$password")")
  all+=("$(start_daemon danted "$work/danted.stdout" /usr/sbin/danted -f "$work/danted.conf" \
    -p "$work/danted.pid" -N 1)")
  all+=("$(start_daemon tinyproxy "$work/tinyproxy.stdout" tinyproxy -d -c "$work/tinyproxy.conf")")
  all+=("$(start_daemon tinyproxy "$work/tinyproxy_auth.stdout" \
    tinyproxy -d -c "$work/tinyproxy_auth.conf")")
  local port i=0
  for port in "$socks" "$socks_auth" "$dante" "$http" "$http_auth"; do
    pid=${all[i]}
    i=$((i + 1))
    if ! wait_port "$port" "$peer_start_guard" "$pid"; then
      show_logs "$work"/*.log "$work"/*.stdout
      return 1
    fi
  done
  write_env "$dir" proxies \
    "MICROSOCKS_PORT=$socks" "MICROSOCKS_AUTH_PORT=$socks_auth" \
    "MICROSOCKS_USER=$user" "MICROSOCKS_PASSWORD=$password" \
    "DANTE_PORT=$dante" "DANTE_BLOCKED_PORT=$dante_blocked" \
    "TINYPROXY_PORT=$http" "TINYPROXY_AUTH_PORT=$http_auth" \
    "TINYPROXY_USER=$http_user" "TINYPROXY_PASSWORD=$http_password" \
    "PROXIES_HOST=127.0.0.1"
}

for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "proxies start attempt $attempt failed" >&2
  stop_peer "$dir" proxies
done
exit 1
