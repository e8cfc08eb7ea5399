#!/usr/bin/env bash
# Kills one server of the soak run (SIGKILL, as a crash would) and starts it
# again on its port with its configuration. With `kill` or `start` it does
# only that half, so a caller can look at its clients while the server is down.
# Usage: restart_soak_peer.sh PEERS_DIR inspircd|ngircd [kill|start]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
source "$here/soak_peer_lib.sh"
dir=$1 program=$2 step=${3:-both}
case $program in
  inspircd) key=SOAK_INSPIRCD_PORT ;;
  ngircd) key=SOAK_NGIRCD_PORT ;;
  *)
    echo "unknown soak server $program" >&2
    exit 2
    ;;
esac
port=$(sed -n "s/^$key=//p" "$dir/soak.env")
work=$(sed -n 's/^SOAK_WORK=//p' "$dir/soak.env")
[[ -n $port && $work == /tmp/vorn-peer-soak.* ]] || {
  echo "no soak servers are running in $dir" >&2
  exit 1
}
case $step in
  kill) kill_soak_server "$dir" "$program" ;;
  start) start_soak_server "$dir" "$work" "$program" "$port" ;;
  both)
    kill_soak_server "$dir" "$program"
    start_soak_server "$dir" "$work" "$program" "$port"
    ;;
  *)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
