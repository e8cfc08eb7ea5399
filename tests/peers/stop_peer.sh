#!/usr/bin/env bash
# Stops a test peer started by one of the start_*.sh scripts: ends its
# processes by their recorded PIDs (waiting for each), removes its work folder
# and its env file, and restores any system file it replaced.
# Usage: stop_peer.sh PEERS_DIR NAME
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1 name=$2
stop_peer "$dir" "$name"
if [[ $name == ircd_irc2 ]]; then
  bash "$here/start_ircd_irc2.sh" --restore-config
fi
