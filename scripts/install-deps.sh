#!/bin/sh
# The one list of what Quibo needs to build and test on Debian. Installs only
# what is missing, with sudo when not root.
set -eu
PACKAGES="build-essential cmake pkg-config googletest libgtest-dev libsdl2-dev libimgui-dev
libstb-dev libgtk-3-dev libx11-dev xvfb xauth xdotool x11-apps x11-utils imagemagick"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
