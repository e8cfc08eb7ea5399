# Shared helpers of the start and stop scripts of vorn's test peers.
#
# Each peer NAME keeps three things under the peers folder of the build tree:
# NAME.pids (one "PID PROGRAM" line per process, written as each one starts,
# so the stop script can end a half-started peer too), NAME.env (the
# NAME_PORT=... facts the tests read, written last and atomically, so its
# presence means the peer is up) and NAME.work (the path of the peer's
# private work folder). Work folders live under /tmp because servers that run
# as the user irc must be able to read them wherever the build tree is.
# Every wait here is bounded.

peer_python=/usr/bin/python3

# How long a start waits for a peer to listen or say it is ready. A guard
# against a hung peer, not a speed check: on a loaded small machine a server
# can take many times its idle start-up time, and the wait ends early anyway
# when the server exits.
peer_start_guard=240

# Prints a TCP port on 127.0.0.1 that is free now and that no other start
# script on this machine was handed in the last two minutes: peers started in
# parallel (ctest -j, other build trees) would otherwise be handed the same
# port between its choice and the server binding it.
free_port() {
  "$peer_python" -c '
import fcntl, os, socket, time
# Shared by every user on the machine: made writable for all, and opened
# without O_CREAT once it exists, since /tmp refuses that on another user'"'"'s
# file (fs.protected_regular).
registry = "/tmp/vorn-peer-ports"
try:
    fd = os.open(registry, os.O_RDWR)
except FileNotFoundError:
    old = os.umask(0)
    try:
        fd = os.open(registry, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
    except FileExistsError:
        fd = os.open(registry, os.O_RDWR)
    finally:
        os.umask(old)
with os.fdopen(fd, "r+") as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    now = time.time()
    recent = {}
    try:
        for line in f:
            port, when = line.split()
            if now - float(when) < 120:
                recent[int(port)] = float(when)
    except ValueError:
        pass
    for _ in range(100):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        if port not in recent:
            break
    recent[port] = now
    f.seek(0)
    f.truncate()
    f.writelines(f"{p} {w}\n" for p, w in recent.items())
    print(port)
'
}

# Makes the machine-wide lock file $1 if it is missing, writable for every
# user, so a later run by another user can still take it. Open it for
# reading only (flock needs no more): opening another user's file in /tmp
# for writing with O_CREAT is refused (fs.protected_regular).
shared_lock_file() {
  local path=$1
  if [[ ! -e $path ]]; then
    (umask 0 && : >>"$path") 2>/dev/null || true
  fi
}

# Whether process $2 is the one listening on 127.0.0.1:$1 (true when $2 is
# empty or ss is missing): someone else may have bound a port we picked.
owns_port() {
  local port=$1 pid=$2
  [[ -z $pid ]] && return 0
  command -v ss >/dev/null || return 0
  if ! ss -ltnpH "sport = :$port" | grep -q "pid=$pid,"; then
    echo "127.0.0.1:$port is held by another process" >&2
    return 1
  fi
}

# Waits up to $2 seconds for 127.0.0.1:$1 to accept connections; gives up
# early when process $3 (if given) has exited.
wait_port() {
  local port=$1 limit=$2 pid=${3:-} i
  for ((i = 0; i < limit * 50; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      owns_port "$port" "$pid"
      return
    fi
    if [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null; then
      echo "process $pid exited before listening on $port" >&2
      return 1
    fi
    sleep 0.02
  done
  echo "nothing listens on 127.0.0.1:$port after ${limit}s" >&2
  return 1
}

# Waits up to $3 seconds for the file $1 to hold the text $2; gives up early
# when process $4 (if given) has exited.
wait_for_text() {
  local file=$1 text=$2 limit=$3 pid=${4:-} i
  for ((i = 0; i < limit * 50; i++)); do
    if grep -q -- "$text" "$file" 2>/dev/null; then
      return 0
    fi
    if [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null; then
      echo "process $pid exited before writing \"$text\" to $file" >&2
      return 1
    fi
    sleep 0.02
  done
  echo "no \"$text\" in $file after ${limit}s" >&2
  return 1
}

# Records a started process: record_pid NAME_FILE PID PROGRAM.
record_pid() {
  echo "$2 $3" >>"$1"
}

# Fails unless process $1 is still alive (used right after a start).
still_running() {
  if ! kill -0 "$1" 2>/dev/null; then
    echo "process $1 ($2) exited at start" >&2
    return 1
  fi
}

# Whether process $1 is alive and runs program $2 (guards against PID reuse).
runs_program() {
  local pid=$1 program=$2 cmdline
  [[ -r /proc/$pid/cmdline ]] || return 1
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ $cmdline == *"$program"* ]]
}

# Ends the processes listed in a pids file, last started first: SIGTERM, up
# to 10 s of grace each, then SIGKILL. Each was started as the leader of its
# own process group, so the signal goes to the group and reaches the workers
# a server forked too. Removes the file.
stop_pids() {
  local file=$1 lines pid program i
  [[ -f $file ]] || return 0
  mapfile -t lines <"$file"
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    read -r pid program <<<"${lines[i]}"
    runs_program "$pid" "$program" || continue
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    local n
    for ((n = 0; n < 500; n++)); do
      runs_program "$pid" "$program" || break
      sleep 0.02
    done
    if runs_program "$pid" "$program"; then
      echo "process $pid ($program) ignored SIGTERM; killing it" >&2
      kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
      sleep 0.1
    fi
  done
  rm -f "$file"
}

# Stops peer $2 of peers folder $1 and removes its files.
stop_peer() {
  local dir=$1 name=$2 work
  rm -f "$dir/$name.env"
  stop_pids "$dir/$name.pids"
  if [[ -f $dir/$name.work ]]; then
    work=$(cat "$dir/$name.work")
    if [[ $work == /tmp/vorn-peer-* ]]; then
      rm -rf "$work"
    fi
    rm -f "$dir/$name.work"
  fi
}

# Makes the private work folder of peer $2 in peers folder $1, owned by irc
# when $3 is "irc", and prints its path.
make_work_dir() {
  local dir=$1 name=$2 owner=${3:-} work
  work=$(mktemp -d "/tmp/vorn-peer-$name.XXXXXX")
  chmod 755 "$work"
  echo "$work" >"$dir/$name.work"
  if [[ $owner == irc ]]; then
    chown irc:irc "$work"
  fi
  echo "$work"
}

# Writes the env file of peer $2 in folder $1 from the remaining KEY=VALUE
# arguments, atomically.
write_env() {
  local dir=$1 name=$2
  shift 2
  printf '%s\n' "$@" >"$dir/$name.env.tmp"
  mv "$dir/$name.env.tmp" "$dir/$name.env"
}

# Prints a fresh random secret for a test peer (no built-in passwords).
random_secret() {
  openssl rand -hex 12
}

# Runs the rest of the arguments as the user irc.
as_irc() {
  setpriv --reuid=irc --regid=irc --init-groups "$@"
}

# Prints the last lines of the given logs to stderr (for a failed start).
show_logs() {
  local f
  for f in "$@"; do
    [[ -f $f ]] || continue
    echo "---- $f" >&2
    tail -n 30 "$f" >&2
  done
}

# Writes the configuration of an ngircd named $2 that listens on 127.0.0.1:$3
# and keeps its PID file in folder $4, to file $1; callers append sections.
write_ngircd_conf() {
  local file=$1 name=$2 port=$3 work=$4
  cat >"$file" <<CONF
[Global]
Name = $name
Info = vorn test server
Listen = 127.0.0.1
Ports = $port
MotdPhrase = vorn test server
PidFile = $work/ngircd.pid
ServerUID = irc
ServerGID = irc
[Limits]
ConnectRetry = 60
MaxConnections = 0
MaxConnectionsIP = 0
[Options]
DNS = no
Ident = no
PAM = no
CONF
}
