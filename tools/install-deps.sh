#!/bin/sh
# Installs the Debian packages that building, running and testing need.
# Only missing packages are installed; nothing happens when all are there.
set -e
PKGS="qt6-base-dev qt6-base-dev-tools libarchive-dev cmake g++ ninja-build pkg-config \
libsqlite3-dev libpng-dev fonts-dejavu-core xvfb xdotool imagemagick python3 libxlsxwriter-dev libdeflate-dev \
qt6-translations-l10n groff-base dpkg-dev appstream desktop-file-utils systemd $KX_EXTRA_PACKAGES"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
