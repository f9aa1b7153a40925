#!/bin/sh
# Installs the Debian packages a build needs and builds the game into build/.
#   scripts/setup.sh play      what playing needs, and the game alone
#   scripts/setup.sh test      that, what the tests need, and every target
#   scripts/setup.sh release   what making the packages needs (no build/)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-play}

packages="build-essential cmake pkgconf liballegro4-dev freepats x11-utils"
# The Debian packages are made with debhelper and checked with lintian;
# hardening-check is in devscripts. The arm64 package is built in a Debian
# system of its own that mmdebstrap makes, and its program is played under
# qemu-user.
packaging="debhelper lintian mmdebstrap"
# The game is played on Wayland desktops too: GNOME's compositor (its keys
# through D-Bus) and sway (keys from wtype), each with Xwayland, sway as a
# user of its own whose account only nss_wrapper knows and who lets the
# game's user in (xhost); weston's terminal is where the game is started
# from, as a player would; weston is a desktop of its own too, as is KDE's
# compositor (kwin-wayland), each inside an X server.
desktops="mutter xwayland dbus-daemon python3-dbus weston sway wtype libnss-wrapper x11-xserver-utils kwin-wayland"
# The Windows program is built with what windows/packages lists, and tested
# under Wine, which plays its sound through an ALSA plugin a test builds;
# for its full screen the test offers Wine a display mode of the game's size
# with xrandr (x11-xserver-utils).
windows="$(cat "$top/windows/packages") wine wine64 libasound2-dev x11-xserver-utils"
case $mode in
    play) ;;
    test) packages="$packages $packaging clang libclang-rt-dev devscripts xvfb xauth xdotool openbox imagemagick python3 python3-numpy sox python3-pil python3-mido valgrind dpkg-dev desktop-file-utils appstream file man-db qemu-user $desktops $windows" ;;  # clang, libclang-rt-dev: the fuzzing targets (clang and its libFuzzer)
    release) packages="$packages $packaging git python3" ;;
    *) echo "usage: $0 [play|test|release]" >&2; exit 2 ;;
esac

# (as_root: apt-get as root, or through sudo)
. "$top/scripts/debian-system.sh"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    # Other apt-gets may be running on the same machine: wait for their lock.
    as_root scripts/setup.sh apt-get -o DPkg::Lock::Timeout=300 update
    as_root scripts/setup.sh env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        install -y --no-install-recommends $missing
fi

[ "$mode" = release ] && exit 0
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$mode" = play ]; then
    # The program and the tune's instruments beside it: none of the tests'
    # tools (the harness, the sanitizer-linked fuzzing target, ...).
    cmake --build "$top/build" -j"$(nproc)" --target mower patches
else
    cmake --build "$top/build" -j"$(nproc)"
fi
