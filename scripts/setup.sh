#!/bin/sh
# Installs the Debian packages a build needs and builds the game into build/.
#   scripts/setup.sh play   what playing needs
#   scripts/setup.sh test   that and what the tests need
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

packages="build-essential cmake pkg-config liballegro4-dev freepats x11-utils"
if [ "${1:-play}" = test ]; then
    packages="$packages xvfb xauth xdotool imagemagick python3 python3-numpy python3-pil python3-mido sox valgrind dpkg-dev desktop-file-utils appstream file"
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j"$(nproc)"
