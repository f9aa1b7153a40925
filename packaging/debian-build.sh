#!/bin/sh
# Makes the Debian source package and the binary .deb of this checkout:
#   packaging/debian-build.sh OUT_DIR
# leaves in OUT_DIR mower_VERSION.dsc and .tar.xz, mower_VERSION_ARCH.deb,
# .buildinfo and .changes (and the build's log, debian-build.log).
#
# dpkg-buildpackage builds inside the source tree, so it runs on a copy of
# the files git tracks, never on the checkout: no build folder or other
# untracked file gets into the source package. The copy has the modes git
# records and the time of the last commit (SOURCE_DATE_EPOCH, unless set
# already), so the same commit makes the same bytes in any folder, at any
# time, from any clone.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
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
: "${SOURCE_DATE_EPOCH:=$(git -C "$top" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH

tree=$out/mower-$version
rm -rf "$tree" "$out"/mower_"$version"[._]*
mkdir "$tree"
git -C "$top" ls-files -z > "$tree.files"
tar -C "$top" --null -T "$tree.files" -cf "$tree.tar" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --mtime="@$SOURCE_DATE_EPOCH"
tar -C "$tree" -xf "$tree.tar"
rm "$tree.files" "$tree.tar"

# As many jobs as this process may use cores, unless the caller says.
case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) ;;
    *) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
export DEB_BUILD_OPTIONS
log=$out/debian-build.log
if ! (cd "$tree" && dpkg-buildpackage -us -uc) > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$0: dpkg-buildpackage failed; its whole output is in $log" >&2
    exit 1
fi
rm -rf "$tree"
