#!/bin/sh
# The Debian system the package is cross built in, for another architecture:
#   packaging/cross-root.sh ARCH                  makes it, prints its folder
#   packaging/cross-root.sh ARCH DIR COMMAND...   runs COMMAND inside it, in
#                                                 DIR, which it sees as /build
# It is this machine's Debian release (sid on unstable) for this machine's
# architecture, with ARCH added and the cross compilers
# (crossbuild-essential-ARCH), and apt configured as this machine's is for
# how old a Release file may be; a build puts the package's own build
# dependencies into it with apt-get build-dep. It is made once a machine,
# beside apt's cache (about a minute and a gigabyte), and again only when what
# it is made of changes.
#
# A system of its own, not this machine's: liballegro4-dev is not Multi-Arch:
# same, so the ARCH one would replace this machine's, and this machine's apt
# keeps its one architecture.
#
# Needs root (chroot, mounts): a user with sudo runs it through sudo, and
# what the command makes in DIR is then the user's. A command inside holds
# the system to itself; a reader from outside (qemu's -L) takes a shared
# flock of FOLDER.lock, which anyone may open.
set -eu
die() { printf 'packaging/cross-root.sh: %s\n' "$*" >&2; exit 1; }
[ $# -eq 1 ] || [ $# -ge 3 ] || { echo "usage: $0 ARCH [DIR COMMAND...]" >&2; exit 2; }
. "$(dirname "$0")/../scripts/debian-system.sh"
# (the build's own settings, which the command gets: see below)
root_keeps="LC_ALL TZ DEB_BUILD_OPTIONS SOURCE_DATE_EPOCH" again_as_root packaging/cross-root.sh "$0" "$@"
arch=$1
command -v mmdebstrap > /dev/null || die "needs mmdebstrap (scripts/setup.sh release -a $arch installs it)"

native=$(dpkg --print-architecture)
[ "$arch" != "$native" ] || die "$arch is this machine's own architecture"
release=$(debian_release)
root=/var/cache/mower/$release-$arch
# What the system is made of; a change to it makes a new one.
recipe="mmdebstrap --mode=root --variant=buildd --architectures=$native,$arch
 --include=crossbuild-essential-$arch --skip=cleanup/apt/lists $release"
apt_config=$(debian_apt_config)

mkdir -p "$(dirname "$root")"
exec 9> "$root.lock"
chmod 644 "$root.lock"
take_lock 9 "$root.lock" "another build or test using the $arch build system" \
    || die "the $arch build system stays busy"
if [ "$(cat "$root/.recipe" 2>/dev/null)" != "$recipe
$apt_config" ]; then
    printf 'making the %s build system in %s\n' "$arch" "$root" >&2
    rm -rf "$root" "$root.new"
    printf '%s\n' "$apt_config" > "$root.apt.conf"
    $recipe --aptopt="$root.apt.conf" "$root.new" > "$root.log" 2>&1 \
        || { tail -n 20 "$root.log" >&2; die "mmdebstrap failed: see $root.log"; }
    mkdir "$root.new/build"
    printf '%s\n%s\n' "$recipe" "$apt_config" > "$root.new/.recipe"
    mv "$root.new" "$root"
fi
if [ $# -eq 1 ]; then
    echo "$root"
    exit 0
fi

dir=$(cd "$2" && pwd)
shift 2
# The command's environment: a clean one, with the build's own settings.
for name in LC_ALL TZ DEB_BUILD_OPTIONS SOURCE_DATE_EPOCH; do
    eval "value=\${$name-}"
    [ -z "$value" ] || set -- "$name=$value" "$@"
done
stamp=$(mktemp "$root.stamp.XXXXXX")
trap 'rm -f "$stamp"' EXIT
# Its mounts live in a mount namespace of their own: they go when it ends.
status=0
unshare --mount --propagation private sh -euc '
    root=$1 dir=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --bind "$dir" "$root/build"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        sh -c "cd /build && exec env \"\$@\"" sh "$@"
' sh "$root" "$dir" "$@" || status=$?
give_back "$stamp" "$dir"
exit $status
