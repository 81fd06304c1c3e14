#!/usr/bin/env bash
# Prepares this Debian 12 machine for the Windows build: the i386
# architecture (32-bit Wine), deb-src entries (the dependencies build from
# Debian's sources), the packages of tools/windows/deb-packages.txt and the
# zh_CN.UTF-8 locale. Each step is skipped when already done; changing
# anything needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
readonly SOURCES_FILE=/etc/apt/sources.list.d/ossbridge-deb-src.sources
readonly LOCALE=zh_CN.UTF-8

packages() { grep -Ev '^\s*(#|$)' "$here/deb-packages.txt"; }

missing_packages() {
  local p
  for p in $(packages); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

has_i386() { [ "$(dpkg --print-architecture)" = i386 ] || dpkg --print-foreign-architectures | grep -qx i386; }

has_deb_src() {
  grep -rqsE '^\s*(Types:.*\bdeb-src\b|deb-src\s)' /etc/apt/sources.list /etc/apt/sources.list.d/
}

has_locale() { locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; }

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-windows: $1 needs root; run './run setup-windows' as root" >&2
    exit 1
  fi
}

update=0
if ! has_i386; then
  need_root "adding the i386 architecture"
  dpkg --add-architecture i386
  update=1
fi
if ! has_deb_src; then
  need_root "adding deb-src entries"
  cat > "$SOURCES_FILE" <<'SRC'
# Added by ossbridge's tools/windows/setup.sh: the Windows build compiles
# OpenSSL, JsonCpp and Boost from Debian's sources.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  update=1
fi
# Source indexes are needed too, also when the entries were there before.
if ! apt-cache showsrc openssl >/dev/null 2>&1 || [ -z "$(apt-cache showsrc openssl 2>/dev/null)" ]; then
  update=1
fi
missing=$(missing_packages)
if [ -n "$missing" ]; then
  need_root "installing $(echo $missing)"
  update=1
fi
if [ "$update" = 1 ]; then
  need_root "apt-get update"
  apt-get -o DPkg::Lock::Timeout=900 update
fi
missing=$(missing_packages)
if [ -n "$missing" ]; then
  echo "setup-windows: installing $(echo $missing | wc -w) packages"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing
fi
if ! has_locale; then
  need_root "generating the $LOCALE locale"
  sed -i -E "s/^#\s*($LOCALE UTF-8)/\1/" /etc/locale.gen
  grep -qx "$LOCALE UTF-8" /etc/locale.gen || echo "$LOCALE UTF-8" >> /etc/locale.gen
  locale-gen
fi
echo "setup-windows: toolchain, Wine, deb-src entries and the $LOCALE locale present"
