#!/bin/sh
# Makes a release of the last commit in dist/:
#   mower_VERSION.dsc, mower_VERSION.tar.xz     the Debian source package
#   mower_VERSION_ARCH.deb (.buildinfo, .changes) the Debian package
#   mower-VERSION-windows.zip                    the Windows program
#   SHA256SUMS
# and with -a ARCH the Debian package for ARCH too, cross built (as root, or through sudo):
#   scripts/release.sh -a arm64      adds mower_VERSION_arm64.deb (.buildinfo,
#                                    .changes), for Raspberry Pi-class machines
# VERSION is the project version in CMakeLists.txt. Everything is built
# twice, from two clones in two folders, one after the other; a byte of
# difference between the two, or a tag from lintian that the test command
# would not let through, and no release is made.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
say() { printf '== %s\n' "$*"; }
die() { printf 'scripts/release.sh: %s\n' "$*" >&2; exit 1; }

others=""
while [ $# -gt 0 ]; do
    case $1 in
        -a) [ $# -ge 2 ] || die "-a needs an architecture"
            [ "$2" != "$(dpkg --print-architecture)" ] || die "$2 is this machine's: its package is made anyway"
            others="$others $2"; shift 2 ;;
        *) echo "usage: $0 [-a ARCH]..." >&2; exit 2 ;;
    esac
done

if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
    die "tracked files have changes not committed: a release is made of a commit"
fi
# What the packages' builds need, and what judges them (the Windows build
# installs its own).
arch_options=""
for other in $others; do
    arch_options="$arch_options -a $other"
done
"$top/scripts/setup.sh" release $arch_options
"$top/scripts/setup.sh" lintian

commit=$(git -C "$top" rev-parse HEAD)
version=$(sed -n 's/^project(mower VERSION \([^ )]*\).*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/mower-release.XXXXXX")
start=$(date +%s)
say "mower $version from $commit, in $work"
# The work folder goes when the release is made; after a failure it stays,
# to look into (scripts/clean.sh removes it).
trap 'status=$?; [ $status -eq 0 ] || printf "scripts/release.sh: the builds are kept in %s\n" "$work" >&2' EXIT

# One build from a fresh clone into $1 (a folder of its own).
build() {
    clone=$1/mower
    git clone -q --no-hardlinks "$top" "$clone"
    git -C "$clone" checkout -q --detach "$commit"
    "$clone/packaging/debian-build.sh" "$1/debian"
    for other in $others; do
        "$clone/packaging/debian-build.sh" -a "$other" "$1/debian"
    done
    "$clone/windows/build.sh" "$1/windows" > "$1/windows.log" 2>&1 \
        || { tail -n 30 "$1/windows.log" >&2; die "windows/build.sh failed: see $1/windows.log"; }
}
say "first build"
build "$work/one"
# The second elsewhere, deeper, with another time zone, locale and umask.
say "second build"
second=$work/two/at/another/depth
mkdir -p "$second"
(umask 002; export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8; build "$second")

# What the two builds must agree on, to the byte: the packages, and their
# debug symbols.
debian="mower_$version.dsc mower_$version.tar.xz"
for a in $arch $others; do
    debian="$debian mower_${version}_$a.deb mower-dbgsym_${version}_$a.deb"
done
differ=""
for name in $debian; do
    cmp -s "$work/one/debian/$name" "$second/debian/$name" || differ="$differ $name"
done
cmp -s "$work/one/windows/mower-windows.zip" "$second/windows/mower-windows.zip" \
    || differ="$differ mower-windows.zip"
if [ -n "$differ" ]; then
    die "the two builds differ in:$differ (compare them with diffoscope: $work/one and $second)"
fi
say "both builds give the same bytes"

say "lintian"
# As the test command judges it (tests/package/test_lintian.py): no tag but
# those overridden with a reason, and those the lintian of an older release
# gives a package made to a newer standard, where its own data shows it
# older. The other architectures' packages, made from the same source, get
# no source tags: no tag at all may show on them.
if ! MOWER_DEB_DIR="$work/one/debian" MOWER_VERSION="$version" MOWER_SOURCE="$top" \
        PYTHONPATH="$top/tests/support" python3 "$top/tests/package/test_lintian.py" \
        > "$work/lintian-check.txt" 2>&1; then
    cat "$work/lintian-check.txt"
    # (the check names each tag it does not let through as a subtest)
    tags=$(sed -n "s/^FAIL: .*(tag='\(.*\)').*/\1/p" "$work/lintian-check.txt")
    [ -n "$tags" ] || die "the lintian check failed (its output is above)"
    die "lintian has tags that are not overridden (debian/*lintian-overrides, with a reason):
$tags"
fi
if [ -n "$others" ]; then
    checked=""
    for a in $others; do
        checked="$checked $work/one/debian/mower_${version}_$a.changes $work/one/debian/mower_${version}_$a.deb"
    done
    status=0
    lintian --pedantic -I --show-overrides $checked > "$work/lintian.txt" 2>&1 || status=$?
    cat "$work/lintian.txt"
    if [ "$status" -ne 0 ] || grep -q '^[EWIPX]: ' "$work/lintian.txt"; then
        die "lintian has tags on the$others packages that are not overridden:
$(grep '^[EWIPX]: ' "$work/lintian.txt")"
    fi
fi

rm -rf "$top/dist"
mkdir "$top/dist"
for name in $debian; do
    cp "$work/one/debian/$name" "$top/dist/"
done
for a in $arch $others; do
    cp "$work/one/debian/mower_${version}_$a.buildinfo" "$work/one/debian/mower_${version}_$a.changes" "$top/dist/"
done
cp "$work/one/windows/mower-windows.zip" "$top/dist/mower-$version-windows.zip"
cd "$top/dist"
sha256sum -- * > SHA256SUMS
rm -rf "$work"
say "dist/ in $(( $(date +%s) - start )) s:"
ls -l "$top/dist"
