# Helpers of start_soak_peers.sh and restart_soak_peer.sh: the InspIRCd
# configuration, and starting and killing either server. Each server's PIDs go
# to PEERS_DIR/soak.pids, one line per start, so stop_peer.sh ends whichever
# one runs last.

write_soak_inspircd_conf() {
  local work=$1 port=$2
  mkdir -p "$work/insp"
  cat >"$work/insp/inspircd.conf" <<CONF
<server name="soak.vorn.test" description="vorn soak server" network="VornSoak">
<admin name="test" nick="test" email="test@localhost">
<pid file="$work/insp/inspircd.pid">
<options allowmismatched="yes" defaultmodes="nt">
<performance softlimit="256" timeskipwarn="0" clonesonconnect="no">
# Written through at once: a test that fails reads what it says of its peers.
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="$work/insp/ircd.log" flush="1">
<files motd="$work/insp/motd.txt">
<connect name="main" allow="*" timeout="20" pingfreq="120" threshold="1000" commandrate="100000" fakelag="no" localmax="200" globalmax="200" useident="no" limit="500" resolvehostnames="no">
<bind address="127.0.0.1" port="$port" type="clients">
<module name="cap">
<module name="ircv3">
<module name="ircv3_servertime">
<module name="ircv3_echomessage">
CONF
  echo "vorn soak server" >"$work/insp/motd.txt"
}

# start_soak_server PEERS_DIR WORK PROGRAM PORT: starts the server and waits
# until it listens.
start_soak_server() {
  local dir=$1 work=$2 program=$3 port=$4 pid log
  cd "$work"
  if [[ $program == inspircd ]]; then
    log=$work/insp/stdout.log
    setsid setpriv --reuid=irc --regid=irc --init-groups /usr/sbin/inspircd \
      --config "$work/insp/inspircd.conf" --nofork </dev/null >>"$log" 2>&1 &
  else
    log=$work/ngircd.log
    setsid /usr/sbin/ngircd --nodaemon --config "$work/ngircd.conf" </dev/null >>"$log" 2>&1 &
  fi
  pid=$!
  record_pid "$dir/soak.pids" "$pid" "$program"
  if ! wait_port "$port" "$peer_start_guard" "$pid" || ! still_running "$pid" "$program"; then
    show_logs "$log"
    return 1
  fi
}

# kill_soak_server PEERS_DIR PROGRAM: SIGKILL to every recorded run of the
# program that is still alive, and waits until each is gone.
kill_soak_server() {
  local dir=$1 program=$2 pid name n
  [[ -f $dir/soak.pids ]] || return 0
  while read -r pid name; do
    [[ $name == "$program" ]] || continue
    runs_program "$pid" "$program" || continue
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    for ((n = 0; n < 500; n++)); do
      runs_program "$pid" "$program" || break
      sleep 0.02
    done
  done <"$dir/soak.pids"
}
