#!/usr/bin/env bash
# Starts InspIRCd with Anope services for vorn's integration tests, on ports of
# 127.0.0.1 chosen now: plain, TLS (certificates of a fresh test CA, client
# certificates requested), WebSocket and WebSocket over TLS, and the services
# link, and a TLS port that admits only clients sending the server password
# made now. Both run as the user irc (InspIRCd refuses root). SASL PLAIN and
# EXTERNAL go through Anope; NickServ registers accounts at once.
# Usage: start_inspircd.sh PEERS_DIR    (writes PEERS_DIR/inspircd.env)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_lib.sh"
dir=$1
mkdir -p "$dir"
stop_peer "$dir" inspircd

start_once() {
  local work plain tls ws wss link linkpass cloak operpass passtls serverpass insp_pid anope_pid
  work=$(make_work_dir "$dir" inspircd irc)
  mkdir -p "$work/insp" "$work/anope/conf" "$work/anope/data/backups" "$work/anope/logs"
  bash "$here/make_test_certs.sh" "$work/certs" || return 1
  cp "$work/certs/server.crt" "$work/certs/server.key" "$work/certs/ca.crt" "$work/insp/"
  plain=$(free_port) tls=$(free_port) ws=$(free_port) wss=$(free_port) link=$(free_port)
  passtls=$(free_port)
  linkpass=$(random_secret) serverpass=$(random_secret)
  cloak=$(openssl rand -hex 16)
  operpass=$(random_secret)
  write_inspircd_conf "$work/insp" "$plain" "$tls" "$ws" "$wss" "$link" "$linkpass" "$cloak" \
    "$operpass" "$passtls" "$serverpass"
  write_anope_conf "$work/anope" "$link" "$linkpass"
  chown -R irc:irc "$work"
  cd "$work"

  setsid setpriv --reuid=irc --regid=irc --init-groups /usr/sbin/inspircd \
    --config "$work/insp/inspircd.conf" --nofork </dev/null >"$work/insp/stdout.log" 2>&1 &
  insp_pid=$!
  record_pid "$dir/inspircd.pids" "$insp_pid" inspircd
  if ! wait_port "$plain" "$peer_start_guard" "$insp_pid" || ! still_running "$insp_pid" inspircd; then
    show_logs "$work/insp/stdout.log" "$work/insp/ircd.log"
    return 1
  fi
  setsid setpriv --reuid=irc --regid=irc --init-groups /usr/sbin/anope \
    --confdir="$work/anope/conf" --dbdir="$work/anope/data" --logdir="$work/anope/logs" \
    --modulesdir=/usr/lib/anope --localedir=/usr/share/anope/locale --nofork \
    </dev/null >"$work/anope/stdout.log" 2>&1 &
  anope_pid=$!
  record_pid "$dir/inspircd.pids" "$anope_pid" anope
  if ! wait_for_text "$work/anope/stdout.log" "services.vorn.test.*is done syncing" \
    "$peer_start_guard" "$anope_pid"; then
    show_logs "$work/anope/stdout.log" "$work/insp/stdout.log"
    return 1
  fi
  write_env "$dir" inspircd \
    "INSPIRCD_HOST=127.0.0.1" "INSPIRCD_PORT=$plain" "INSPIRCD_TLS_PORT=$tls" \
    "INSPIRCD_WS_PORT=$ws" "INSPIRCD_WSS_PORT=$wss" "INSPIRCD_SERVER_NAME=irc.vorn.test" \
    "INSPIRCD_CA=$work/certs/ca.crt" "INSPIRCD_CLIENT_CERT=$work/certs/client.crt" \
    "INSPIRCD_CLIENT_KEY=$work/certs/client.key" \
    "INSPIRCD_OPER_NAME=vornoper" "INSPIRCD_OPER_PASSWORD=$operpass" \
    "INSPIRCD_PASSWORD_TLS_PORT=$passtls" "INSPIRCD_SERVER_PASSWORD=$serverpass" \
    "INSPIRCD_PID=$insp_pid" "ANOPE_PID=$anope_pid" "INSPIRCD_LOG=$work/insp/ircd.log"
}

write_inspircd_conf() {
  local d=$1 plain=$2 tls=$3 ws=$4 wss=$5 link=$6 linkpass=$7 cloak=$8 operpass=$9
  local passtls=${10} serverpass=${11}
  # Every client of every test comes from 127.0.0.1, so a limit per address
  # is the class's own limit: a case holding fifty peers beside its
  # neighbours' would otherwise meet "No more connections allowed from your
  # host". Registration ends on the server's once-a-second tick, so a peer
  # waits up to a second for its welcome however quiet the machine.
  # The server stops reading a client's commands while more than softsendq
  # bytes wait to be sent to it, and takes them up again only when that client
  # sends more: a peer that floods a channel of flooding peers, then waits for
  # the answer to its PING, would sit until the server's next PING, two
  # minutes on. So only the hard limit bounds what waits for a client.
  local limits='maxchans="50" timeout="20" pingfreq="120" hardsendq="1M" softsendq="1M" recvq="8192" threshold="100" commandrate="100000" fakelag="no" localmax="500" globalmax="500" useident="no" limit="500" modes="+x" resolvehostnames="no"'
  cat >"$d/inspircd.conf" <<EOF
<define name="bindip" value="127.0.0.1">
<server name="irc.vorn.test" description="vorn test server" network="VornTest">
<admin name="test" nick="test" email="test@localhost">
<pid file="$d/inspircd.pid">
<options allowmismatched="yes" defaultmodes="not" hostintopic="yes" pingwarning="15" splitwhois="no">
<performance softlimit="256" timeskipwarn="0" clonesonconnect="no">
<security announceinvites="dynamic" hideserver="" hidesplits="no" hideulines="no" userstats="Pu">
<limits maxnick="30" maxchan="64" maxmodes="20" maxident="11" maxhost="64" maxquit="255" maxtopic="307" maxkick="255" maxreal="128" maxgecos="128" maxaway="200" maxline="512">
# Written through at once: a test that fails reads what it says of its peers.
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="$d/ircd.log" flush="1">
<files motd="$d/motd.txt">
# Classes are tried in order: on the password port a client without the
# password passes over the first class and is refused by the second.
<connect name="password" allow="*" port="$passtls" password="$serverpass" hash="plaintext" $limits>
<connect name="nopassword" deny="*" port="$passtls">
<connect name="main" allow="*" $limits>
<bind address="&bindip;" port="$plain" type="clients">
<bind address="&bindip;" port="$tls" type="clients" sslprofile="Clients">
<bind address="&bindip;" port="$ws" type="clients" hook="websocket">
<bind address="&bindip;" port="$wss" type="clients" hook="websocket" sslprofile="Clients">
<bind address="&bindip;" port="$link" type="servers">
<bind address="&bindip;" port="$passtls" type="clients" sslprofile="Clients">
<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" certfile="$d/server.crt" keyfile="$d/server.key" cafile="$d/ca.crt" dhfile="" hash="sha256" requestclientcert="yes" mindhbits="2048" priority="NORMAL" strictpriority="no">
<module name="sslinfo">
<sslinfo operonly="no">
<module name="sha1">
<module name="websocket">
<websocket defaultmode="text">
<wsorigin allow="*">
<module name="cap">
<module name="ircv3">
<module name="ircv3_accounttag">
<module name="ircv3_batch">
<module name="ircv3_capnotify">
<module name="ircv3_chghost">
<module name="ircv3_ctctags">
<module name="ircv3_echomessage">
<module name="ircv3_invitenotify">
<module name="ircv3_labeledresponse">
<module name="ircv3_msgid">
<module name="ircv3_servertime">
<module name="namesx">
<module name="uhnames">
<module name="setname">
<module name="monitor">
<module name="chghost">
<module name="chgident">
<module name="svshold">
<module name="cloaking">
<cloak mode="half" key="$cloak" prefix="vorn-">
<module name="spanningtree">
<module name="services_account">
<module name="sasl">
<sasl target="services.vorn.test" requiressl="no">
<module name="hidechans">
<link name="services.vorn.test" ipaddr="127.0.0.1" port="$link" allowmask="127.0.0.0/8" timeout="60" sendpass="$linkpass" recvpass="$linkpass">
<uline server="services.vorn.test" silent="yes">
<module name="alias">
<alias text="NICKSERV" replace="PRIVMSG NickServ :\$2-" requires="NickServ" uline="yes">
<module name="samode">
<class name="Kill" commands="KILL SAMODE" usermodes="*" chanmodes="*">
<type name="Killer" classes="Kill">
<oper name="vornoper" password="$operpass" host="*@127.0.0.1" type="Killer">
EOF
  echo "vorn test server" >"$d/motd.txt"
}

write_anope_conf() {
  local d=$1 link=$2 linkpass=$3
  cp /etc/anope/*.conf /etc/anope/services.motd "$d/conf/"
  sed -i \
    -e 's|value = "services.example.com"|value = "services.vorn.test"|' \
    -e 's|name = "services.example.com"|name = "services.vorn.test"|' \
    -e "s|port = 7000|port = $link|" \
    -e "s|password = \"mypassword\"|password = \"$linkpass\"|" \
    -e "s|pid = \"/var/run/anope/anope.pid\"|pid = \"$d/data/anope.pid\"|" \
    -e "s|motd = \"/etc/anope/services.motd\"|motd = \"$d/conf/services.motd\"|" \
    -e 's|casemap = "ascii"|casemap = "rfc1459"|' \
    -e 's|usemail = yes|usemail = no|' \
    "$d/conf/services.conf"
  sed -i -e 's|forceemail = yes|forceemail = no|' -e 's|regdelay = 30s|regdelay = 0s|' \
    "$d/conf/nickserv.conf"
  # The client asks for REGAIN, which this version of the services calls RECOVER.
  echo 'command { service = "NickServ"; name = "REGAIN"; command = "nickserv/recover"; }' \
    >>"$d/conf/nickserv.conf"
  # Every test client comes from 127.0.0.1; the default limit of three
  # sessions per host would have services kill clients of parallel tests.
  sed -i -e 's|defaultsessionlimit = 3|defaultsessionlimit = 0|' "$d/conf/operserv.conf"
}

# A port picked free may be taken by someone else before InspIRCd binds it:
# try a few times with fresh ports.
for attempt in 1 2 3; do
  if start_once; then
    exit 0
  fi
  echo "InspIRCd start attempt $attempt failed" >&2
  stop_peer "$dir" inspircd
done
exit 1
