#!/bin/sh
# Removes what building and testing keep on this machine, and what killed
# or failed runs leave behind:
#   - the build folders (build/, build-asan/, build-tsan/ and the rest of
#     build-*/ beside this script's folder);
#   - the Debian system the arm64 package is cross built in
#     (/var/cache/mower/, about 1.1 GB);
#   - the fresh Debian systems of scripts/on-debian.sh (mower-RELEASE.*
#     in /var/tmp, about 7 GB each) that a killed run left;
#   - the folders tests, builds and releases make for a run (mower-* in
#     /tmp and /var/tmp, and in TMPDIR if set): a game run that timed out,
#     a release's work folder, a build that failed.
# A system still in use holds its lock and is left alone; run it when no
# build or test of the game is running. Removing what root made needs root
# (through sudo for a user). The Debian packages setup.sh installed stay:
# apt-get removes them.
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

# (a pattern that matches nothing stays as it is, and is skipped)
set -- /var/cache/mower/* /tmp/mower-* /var/tmp/mower-*
[ -z "${TMPDIR:-}" ] || set -- "$@" "$TMPDIR"/mower-*
found=no
for path in "$@"; do
    [ -e "$path" ] && found=yes
done
[ $found = yes ] || [ -e /var/cache/mower ] || exit 0
as_root scripts/clean.sh sh -eu -c '
    for path in "$@"; do
        [ -e "$path" ] || continue
        # What a system, its log and its settings share: the lock its
        # users hold (a fresh system, the arm64 build system).
        base=${path%.lock}
        base=${base%.apt.conf}
        base=${base%.log}
        base=${base%.new}
        base=${base%.stamp.*}
        if [ ! -e "$base.lock" ]; then
            echo "removing $path"
            rm -rf --one-file-system "$path"
        elif flock -n "$base.lock" rm -rf --one-file-system "$path"; then
            echo "removed $path"
        else
            echo "leaving $path: a run is using it ($base.lock)"
        fi
    done
    rmdir /var/cache/mower 2> /dev/null || true' sh "$@"
