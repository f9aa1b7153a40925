#!/bin/sh
# Makes the Debian source package and the binary .deb of this checkout:
#   packaging/debian-build.sh OUT_DIR
# leaves in OUT_DIR mower_VERSION.dsc and .tar.xz, mower_VERSION_ARCH.deb,
# .buildinfo and .changes, the debug symbols mower-dbgsym_VERSION_ARCH.deb
# (and the build's log, debian-build.log).
#   packaging/debian-build.sh -a ARCH OUT_DIR
# cross builds the .deb for another architecture (arm64: a Raspberry Pi's)
# with dpkg-buildpackage -a ARCH, in a Debian system of its own with the
# cross build dependencies (packaging/cross-root.sh; root, or sudo for a
# user), and leaves mower_VERSION_ARCH.deb, .buildinfo and .changes and the
# debug symbols (and debian-build-ARCH.log).
#
# The native build runs the package's own tests as it builds (debian/rules:
# dh_auto_test, the scripted replays among them), unless DEB_BUILD_OPTIONS
# has nocheck; a cross build never does (the nocheck build profile).
#
# dpkg-buildpackage builds inside the source tree, so it runs on a copy of
# the files git tracks, never on the checkout: no build folder or other
# untracked file gets into the source package. The copy has the modes git
# records and the time of the last commit; the build's time
# (SOURCE_DATE_EPOCH, unless set already) is the date of the changelog's
# last entry, as dpkg-buildpackage and Debian's own builders take it. So the
# same commit makes the same bytes in any folder, at any time, from any
# clone, and the .dsc rebuilt with a plain dpkg-buildpackage the same .deb.
set -eu
usage() { echo "usage: $0 [-a ARCH] OUT_DIR" >&2; exit 2; }
native=$(dpkg --print-architecture)
arch=$native
if [ "${1:-}" = -a ]; then
    [ $# -ge 2 ] || usage
    arch=$2
    shift 2
fi
[ $# -eq 1 ] || usage
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
umask 022

version=$(sed -n 's/^project(mower VERSION \([^ )]*\).*/\1/p' "$top/CMakeLists.txt")
logged=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "$version" != "$logged" ]; then
    echo "$0: CMakeLists.txt says version $version but debian/changelog $logged:" \
         "add a changelog entry (dch -v $version)" >&2
    exit 1
fi
: "${SOURCE_DATE_EPOCH:=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)}"
export SOURCE_DATE_EPOCH
committed=$(git -C "$top" log -1 --format=%ct)

tree=$out/mower-$version
rm -rf "$tree" "$out/mower_${version}_$arch".* "$out/mower-dbgsym_${version}_$arch".*
# The copy goes when the build ends, however it ends (its log stays).
trap 'rm -rf "$tree"' EXIT
[ "$arch" != "$native" ] || rm -f "$out/mower_$version".*
mkdir "$tree"
git -C "$top" ls-files -z > "$tree.files"
tar -C "$top" --null -T "$tree.files" -cf "$tree.tar" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --mtime="@$committed"
tar -C "$tree" -xf "$tree.tar"
rm "$tree.files" "$tree.tar"

# As many jobs as this process may use cores, unless the caller says.
case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) ;;
    *) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
if [ "$arch" != "$native" ]; then
    case " $DEB_BUILD_OPTIONS " in
        *" nocheck "*) ;;
        *) DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS nocheck" ;;
    esac
fi
export DEB_BUILD_OPTIONS
if [ "$arch" = "$native" ]; then
    log=$out/debian-build.log
    build() { (cd "$tree" && dpkg-buildpackage -us -uc); }
else
    # The cross build dependencies are put in first, from debian/control
    # (the tests' <!nocheck> ones not), after finishing what a stopped build
    # may have left half done; on a failure the package lists may be old:
    # once more after an update.
    log=$out/debian-build-$arch.log
    build() {
        "$top/packaging/cross-root.sh" "$arch" "$out" sh -euc '
            version=$1 arch=$2
            export DEBIAN_FRONTEND=noninteractive
            cd "mower-$version"
            dpkg --configure -a
            deps() { apt-get -o DPkg::Lock::Timeout=300 -q -y \
                         --no-install-recommends build-dep -a "$arch" -P cross,nocheck .; }
            deps || { apt-get -o DPkg::Lock::Timeout=300 -q update && deps; }
            apt-get clean
            dpkg-buildpackage -a "$arch" --build-profiles=cross,nocheck -B -us -uc' sh "$version" "$arch"
    }
fi
if ! build > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$0: dpkg-buildpackage failed; its whole output is in $log" >&2
    exit 1
fi
