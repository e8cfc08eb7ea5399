#!/usr/bin/env bash
# Starts ircd-irc2 for vorn's integration tests: an old server that ignores
# CAP before registration, welcomes first and answers 421 to CAP afterwards.
#
# Two quirks shape this script. The server reads its configuration only from
# /etc/ircd/ircd.conf, so the script writes that file under a lock shared by
# every build tree on the machine, starts the server and puts the previous
# file back as soon as the server listens (it reads the file once, at start).
# And Debian's ircd-irc2 package conflicts with the other IRC servers the tests
# use, so when it is not installed the script takes the program from the
# package file, fetched once with apt-get into PEERS_DIR/cache, and unpacks it
# into the peer's work folder.
# Usage: start_ircd_irc2.sh PEERS_DIR    (writes PEERS_DIR/ircd_irc2.env)
#        start_ircd_irc2.sh --restore-config
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"

conf=/etc/ircd/ircd.conf
backup=/etc/ircd/ircd.conf.vorn-test-backup
created=/etc/ircd/.vorn-test-created
lock=/tmp/vorn-ircd-irc2.lock

# Puts /etc/ircd back as it was before a start (call with the lock held).
restore_config() {
  if [[ -f $backup ]]; then
    mv -f "$backup" "$conf"
  elif [[ -f $created ]]; then
    rm -f "$conf" /etc/ircd/ircd.m4 "$created"
    rmdir /etc/ircd 2>/dev/null || true
  fi
}

shared_lock_file "$lock"
if [[ ${1:-} == --restore-config ]]; then
  exec 9<"$lock"
  flock -w 30 9
  restore_config
  exit 0
fi

dir=$1
mkdir -p "$dir"
stop_peer "$dir" ircd_irc2

# Prints the path of an ircd-irc2 program that the user irc can run.
find_program() {
  local work=$1 deb
  if dpkg-query -W -f='${Status}' ircd-irc2 2>/dev/null | grep -q 'install ok installed'; then
    echo /usr/sbin/ircd /etc/ircd/ircd.m4
    return 0
  fi
  mkdir -p "$dir/cache"
  # scripts/setup.sh --tests fetches the package ahead of the tests; the fallback
  # below only serves a machine set up before that step existed.
  deb=$(find /var/cache/vorn-peers "$dir/cache" -maxdepth 1 -name 'ircd-irc2_*.deb' 2>/dev/null | head -n 1)
  if [[ -z $deb ]]; then
    (cd "$dir/cache" && timeout 120 apt-get download -q ircd-irc2 >/dev/null 2>&1) || {
      echo "ircd-irc2 is not installed and its package could not be fetched" >&2
      return 1
    }
    deb=$(find "$dir/cache" -maxdepth 1 -name 'ircd-irc2_*.deb' | head -n 1)
  fi
  dpkg-deb -x "$deb" "$work/pkg" || return 1
  chmod -R a+rX "$work/pkg"
  echo "$work/pkg/usr/sbin/ircd" "$work/pkg/etc/ircd/ircd.m4"
}

write_config() {
  local port=$1
  if [[ ! -f $backup && ! -f $created ]]; then
    if [[ -f $conf ]]; then
      cp -p "$conf" "$backup"
    else
      mkdir -p /etc/ircd
      touch "$created"
    fi
  fi
  # The server passes its file through m4 with these macros first.
  if [[ ! -f /etc/ircd/ircd.m4 ]]; then
    install -m 644 "$m4_macros" /etc/ircd/ircd.m4
  fi
  cat >"$conf" <<EOF
M%irc2.vorn.test%%vorn test server%%000V
A%vorn test server%vorn integration tests%test@localhost%%VornTest
Y%1%90%%100%512000%5.5%100.100
I%127.0.0.1/32%%%0%1
P%127.0.0.1%%%$port%
EOF
  chmod 644 "$conf"
}

start_once() {
  local work found program port pid
  work=$(make_work_dir "$dir" ircd_irc2)
  found=$(find_program "$work") || return 1
  read -r program m4_macros <<<"$found"
  cd "$work"
  port=$(free_port)
  install -d -o irc -g irc /run/ircd
  (
    flock -w 60 9 || { echo "could not lock $lock" >&2; exit 1; }
    write_config "$port"
    setsid setpriv --reuid=irc --regid=irc --init-groups "$program" -t -s -q -p standalone -T \
      </dev/null >"$work/stdout.log" 2>&1 &
    echo $! >"$work/pid"
    status=0
    wait_port "$port" "$peer_start_guard" "$(cat "$work/pid")" || status=1
    restore_config
    exit $status
  ) 9<"$lock" || { [[ -f $work/pid ]] && record_pid "$dir/ircd_irc2.pids" "$(cat "$work/pid")" ircd; show_logs "$work/stdout.log"; return 1; }
  pid=$(cat "$work/pid")
  record_pid "$dir/ircd_irc2.pids" "$pid" ircd
  still_running "$pid" ircd-irc2 || { show_logs "$work/stdout.log"; return 1; }
  write_env "$dir" ircd_irc2 "IRCD_IRC2_HOST=127.0.0.1" "IRCD_IRC2_PORT=$port" \
    "IRCD_IRC2_SERVER_NAME=irc2.vorn.test" "IRCD_IRC2_PID=$pid"
}

for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "ircd-irc2 start attempt $attempt failed" >&2
  stop_peer "$dir" ircd_irc2
done
exit 1
