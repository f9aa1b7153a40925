#!/bin/sh
# Installs the Debian packages a build needs and builds the game into build/.
#   scripts/setup.sh play      what playing needs, and the game alone
#   scripts/setup.sh quick     what the quick tier of the tests needs
#                              (./test.sh quick), and every target
#   scripts/setup.sh test      what every test needs, and every target
#   scripts/setup.sh release [-a ARCH]...
#                              what making the Debian packages needs, and
#                              nothing more: the build dependencies of
#                              debian/control (with DEB_BUILD_OPTIONS=nocheck
#                              not those of the package's tests, marked
#                              <!nocheck>), git, which copies the tracked
#                              files, and for another ARCH mmdebstrap, which
#                              makes the system it is cross built in (no build/)
#   scripts/setup.sh lintian   lintian and Python, which judge the packages
#                              (scripts/release.sh)
# The build dependencies are read from debian/control by apt-get build-dep,
# for quick and test too.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-play}
[ $# -eq 0 ] || shift

usage() { echo "usage: $0 [play|quick|test|release [-a ARCH]...|lintian]" >&2; exit 2; }
# Building and playing: the compiler, Allegro, freepats' instruments, and
# xmessage, which shows the library's messages.
packages="build-essential cmake pkgconf liballegro4-dev freepats x11-utils"
# The quick tier, beyond the package's own tests: pictures, sounds and
# tunes as common programs write them, valgrind, which watches the library
# read them, and clang with its libFuzzer for the fuzzing targets.
quick="python3-pil python3-mido imagemagick sox valgrind clang libclang-rt-dev"
# The Debian packages are checked with lintian; hardening-check is in
# devscripts. The arm64 package is built in a Debian system of its own that
# mmdebstrap makes, and its program is played under qemu-user.
packaging="lintian mmdebstrap"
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
# wrestool and icotool (icoutils) read the Windows program's icon out of it.
windows="$(cat "$top/windows/packages") icoutils"
build_deps=yes profiles=""
case $mode in
    play) build_deps=no ;;
    quick) packages="$packages $quick" ;;
    test) packages="$packages $quick $packaging devscripts xauth xdotool openbox desktop-file-utils appstream file man-db qemu-user $desktops $windows wine wine64 libasound2-dev" ;;
    release)
        packages=git
        while [ $# -gt 0 ]; do
            [ "$1" = -a ] && [ $# -ge 2 ] || usage
            packages="git mmdebstrap"
            shift 2
        done
        case " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " in
            *" nocheck "*) profiles="-P nocheck" ;;
        esac ;;
    lintian) packages="lintian python3" build_deps=no ;;
    *) usage ;;
esac
[ $# -eq 0 ] || usage

# (as_root: apt-get as root, or through sudo)
. "$top/scripts/debian-system.sh"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
unmet=no
if [ $build_deps = yes ]; then
    (cd "$top" && dpkg-checkbuilddeps $profiles) > /dev/null 2>&1 || unmet=yes
fi
if [ -n "$missing" ] || [ $unmet = yes ]; then
    # Other apt-gets may be running on the same machine: wait for their lock.
    apt="env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300"
    as_root scripts/setup.sh $apt update
    if [ $unmet = yes ]; then
        echo "Installing the build dependencies of debian/control${profiles:+ ($profiles)}"
        as_root scripts/setup.sh $apt build-dep -y --no-install-recommends $profiles "$top"
    fi
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        as_root scripts/setup.sh $apt install -y --no-install-recommends $missing
    fi
fi

case $mode in release | lintian) exit 0 ;; esac
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$mode" = play ]; then
    # The program and the tune's instruments beside it: none of the tests'
    # tools (the harness, the sanitizer-linked fuzzing target, ...).
    cmake --build "$top/build" -j"$(nproc)" --target mower patches
else
    cmake --build "$top/build" -j"$(nproc)"
fi
