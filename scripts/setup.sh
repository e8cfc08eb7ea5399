#!/usr/bin/env bash
# Installs what vorn's build and tests need on a Debian 12 machine.
# Idempotent: when every package is already present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf ccache mold clang libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev openssl libsqlite3-dev sqlite3 libicu-dev
  libbrotli-dev brotli libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-websockets nodejs
  inspircd anope ngircd microsocks dante-server tinyproxy stunnel4 m4
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  xvfb xauth xcompmgr openbox x11-utils x11-apps x11-xserver-utils xdotool imagemagick python3-dbusmock minisign
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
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

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  refresh_lists
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
