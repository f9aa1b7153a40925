#!/bin/sh
# Removes what building and testing keep on this machine: the build folders
# (build/, build-asan/, build-tsan/ and the rest of build-*/ beside this
# script's folder) and the Debian system the arm64 package is cross built in
# (/var/cache/mower/, about 1.1 GB; removing it needs root, through sudo for
# a user). The Debian packages setup.sh installed stay: apt-get removes them.
#   scripts/clean.sh
# The next ./play.sh or ./test.sh builds again, and the next arm64 build
# makes its system again (about a minute).
set -eu
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/debian-system.sh"

for dir in "$top/build" "$top"/build-*; do
    [ -d "$dir" ] || continue
    echo "removing $dir"
    rm -rf "$dir"
done
cache=/var/cache/mower
if [ -e "$cache" ]; then
    echo "removing $cache"
    # The lock: no arm64 build or test is using the system while it goes.
    as_root scripts/clean.sh sh -euc '
        for lock in "$1"/*.lock; do
            [ -e "$lock" ] || continue
            flock "$lock" rm -rf "${lock%.lock}"
        done
        rm -rf "$1"' sh "$cache"
fi
