#!/usr/bin/env bash
# Installs what vorn needs on a Debian 12 machine:
#   setup.sh           what building and running vorn needs;
#   setup.sh --tests   that, and the test frameworks and test peers (IRC
#                      servers, services, proxies, a browser, a display).
# Idempotent: when every package is already present it only checks and returns.
set -euo pipefail

with_tests=0
case "${1:-}" in
  "") ;;
  --tests) with_tests=1 ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

# The interface is built with Node.js 20.19 or later and its npm. Debian 12's
# own nodejs is 18 and comes without npm, so it is not installed from here:
# stop before anything is installed rather than deep inside npm.
node_version=$(node --version 2>/dev/null || true)
node_ok=0
if [[ $node_version =~ ^v([0-9]+)\.([0-9]+)\. ]] && command -v npm >/dev/null; then
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  if ((major > 20 || (major == 20 && minor >= 19))); then
    node_ok=1
  fi
fi
if ((node_ok == 0)); then
  found="no Node.js"
  if [[ -n $node_version ]]; then
    found="Node.js ${node_version#v}"
    command -v npm >/dev/null || found+=" without npm"
  fi
  echo "vorn needs Node.js 20.19 or later with npm to build its interface, and this machine has $found." >&2
  echo "Install a newer Node.js (Debian 12's own nodejs package is 18 and has no npm), then run this again." >&2
  exit 1
fi

build_packages=(
  build-essential cmake ninja-build pkgconf ccache mold
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libsqlite3-dev libicu-dev libbrotli-dev libsodium-dev
  libegl-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libsecret-1-dev
)
# The test peers that Debian runs as system services. The tests start their
# own instances on ports of their own and need none of them running.
peer_servers=(inspircd anope ngircd microsocks dante-server tinyproxy stunnel4)
test_packages=(
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  openssl sqlite3 brotli minisign m4 python3 python3-websockets
  "${peer_servers[@]}"
  gnome-keyring libsecret-tools dbus dbus-x11
  chromium
  xvfb xauth xcompmgr openbox x11-utils x11-apps x11-xserver-utils xdotool xclip imagemagick python3-dbusmock
  strace
)

packages=("${build_packages[@]}")
if ((with_tests)); then
  packages+=("${test_packages[@]}")
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

# The package lists may be stale on a machine set up long ago: refresh them
# once, before the first thing that fetches a package.
lists_fresh=0
refresh_lists() {
  if ((lists_fresh == 0)); then
    "${sudo_cmd[@]}" apt-get update -qq
    lists_fresh=1
  fi
}

# While the test packages are installed, a policy-rc.d that refuses every
# action (exit code 101) keeps their maintainer scripts from starting
# services. It is ours only when the machine had none; the machine's own is
# left as it is.
policy=/usr/sbin/policy-rc.d
policy_ours=0
remove_policy() {
  if ((policy_ours)); then
    "${sudo_cmd[@]}" rm -f "$policy"
  fi
}
trap remove_policy EXIT

# Servers installed by this run are not started at boot either. A server the
# machine already had keeps its state, running or not.
disable_new_servers() {
  local package path
  for package in "$@"; do
    while read -r path; do
      case "$path" in
        /lib/systemd/system/*@.service) ;;  # templates are never enabled
        /lib/systemd/system/*.service)
          "${sudo_cmd[@]}" deb-systemd-helper disable "${path##*/}" >/dev/null 2>&1 || true ;;
        /etc/init.d/*)
          "${sudo_cmd[@]}" update-rc.d "${path##*/}" disable >/dev/null 2>&1 || true ;;
      esac
    done < <(dpkg -L "$package" 2>/dev/null)
  done
}

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  refresh_lists
  if ((with_tests)) && [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    policy_ours=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  new_servers=()
  for p in "${peer_servers[@]}"; do
    [[ " ${missing[*]} " == *" $p "* ]] && new_servers+=("$p")
  done
  if ((${#new_servers[@]} > 0)); then
    disable_new_servers "${new_servers[@]}"
  fi
  remove_policy
  policy_ours=0
fi

if ((with_tests == 0)); then
  exit 0
fi

# ircd-irc2 conflicts with the other IRC servers as an installed package, so
# the tests run it unpacked from its package file, fetched here once.
peer_cache=/var/cache/vorn-peers
if ! compgen -G "$peer_cache/ircd-irc2_*.deb" >/dev/null; then
  "${sudo_cmd[@]}" mkdir -p "$peer_cache"
  refresh_lists
  # apt warns that root downloads unsandboxed into this folder; that is expected.
  (cd "$peer_cache" && "${sudo_cmd[@]}" apt-get download -q ircd-irc2 >/dev/null 2>&1) || {
    echo "Could not fetch the ircd-irc2 package for the tests" >&2
    exit 1
  }
fi
