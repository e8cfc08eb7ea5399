#!/usr/bin/env bash
# Starts the servers of vorn's connection soak run: one InspIRCd (without
# services) and one ngircd, each on a plain port of 127.0.0.1 chosen now. The
# soak kills and restarts them over and over with restart_soak_peer.sh, which
# brings each back on the same port with the same configuration. They are the
# soak's own, so that no other test loses its server.
# Usage: start_soak_peers.sh PEERS_DIR    (writes PEERS_DIR/soak.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
source "$here/soak_peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" soak

start_once() {
  local work insp ngircd
  work=$(make_work_dir "$dir" soak irc)
  insp=$(free_port) ngircd=$(free_port)
  write_soak_inspircd_conf "$work" "$insp"
  write_ngircd_conf "$work/ngircd.conf" ngircd-soak.vorn.test "$ngircd" "$work"
  chown -R irc:irc "$work"
  start_soak_server "$dir" "$work" inspircd "$insp" || return 1
  start_soak_server "$dir" "$work" ngircd "$ngircd" || return 1
  write_env "$dir" soak "SOAK_INSPIRCD_PORT=$insp" "SOAK_NGIRCD_PORT=$ngircd" \
    "SOAK_WORK=$work" "SOAK_INSPIRCD_LOG=$work/insp/ircd.log"
}

for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "soak servers start attempt $attempt failed" >&2
  stop_peer "$dir" soak
done
exit 1
