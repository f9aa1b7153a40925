#!/bin/sh
# Runs a command in a fresh Debian system of any release, as on a new
# machine: a minbase system made with mmdebstrap, with git and
# ca-certificates added and, in /root/mower, a clone of this repository.
#   scripts/on-debian.sh [OPTIONS] RELEASE COMMAND [ARG...]
#     RELEASE       bookworm, trixie, sid, ... (or host: this machine's own)
#     --commit REV  the commit the clone is of (default HEAD)
#     --no-clone    no clone: COMMAND runs in /root
#     --bind DIR    this machine's folder DIR, at the same path inside
#     --keep        keep the system afterwards (its folder is printed)
# for example
#   scripts/on-debian.sh trixie ./test.sh
# It ends with COMMAND's status. The system has its own processes (all of
# them end when COMMAND does), no standard input and a clean environment;
# its mounts are its own, and it is removed afterwards. Needs root: a user
# with sudo runs it through sudo, and what the command makes in a folder
# bound in is then the user's.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/debian-system.sh"
root_keeps=TMPDIR again_as_root scripts/on-debian.sh "$0" "$@"
usage() { echo "usage: $0 [--commit REV] [--no-clone] [--bind DIR]... [--keep] RELEASE COMMAND [ARG...]" >&2; exit 2; }
die() { printf 'scripts/on-debian.sh: %s\n' "$*" >&2; exit 1; }

commit=HEAD clone=yes keep=no binds=""
while [ $# -gt 0 ]; do
    case $1 in
        --commit) [ $# -ge 2 ] || usage; commit=$2; shift 2 ;;
        --no-clone) clone=no; shift ;;
        --bind) [ $# -ge 2 ] || usage
                [ -d "$2" ] || die "no folder $2 to bind"
                binds="$binds$(cd "$2" && pwd)
"; shift 2 ;;
        --keep) keep=yes; shift ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || usage
release=$1
shift
[ "$release" != host ] || release=$(debian_release)
command -v mmdebstrap > /dev/null || die "needs mmdebstrap (apt-get install mmdebstrap)"
if [ -n "${SUDO_UID:-}" ]; then
    # The user's own clone, read by root: git lets root read a repository
    # of another user's only when told to (a user with sudo is trusted).
    export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*'
fi
if [ $clone = yes ]; then
    rev=$(git -C "$top" rev-parse --verify "$commit^{commit}") || die "no commit $commit"
fi

root=$(mktemp -d "${TMPDIR:-/var/tmp}/mower-$release.XXXXXX")
cleanup() {
    printf '%s' "$binds" | while IFS= read -r bind; do give_back "$root.apt.conf" "$bind"; done
    if [ $keep = yes ]; then
        echo "the $release system is kept in $root" >&2
    else
        rm -rf "$root" "$root.apt.conf" "$root.log" "$root.lock"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

debian_apt_config > "$root.apt.conf"
echo "making a fresh $release system in $root" >&2
start=$(date +%s)
if ! mmdebstrap --mode=root --variant=minbase --include=git,ca-certificates \
        --aptopt="$root.apt.conf" "$release" "$root" > "$root.log" 2>&1; then
    tail -n 20 "$root.log" >&2
    die "mmdebstrap could not make the $release system"
fi
echo "made it in $(($(date +%s) - start)) s" >&2

dir=/root
if [ $clone = yes ]; then
    dir=/root/mower
    git clone --quiet --no-checkout "$top" "$root$dir"
    git -C "$root$dir" checkout --quiet --detach "$rev"
    echo "cloned $rev into $dir" >&2
fi

# The system's own process and mount namespaces: its mounts go, and every
# process left inside is killed, when COMMAND ends. Its lock is held while
# it runs (by flock, which outlives this script if it is killed), and
# scripts/clean.sh leaves the system alone meanwhile.
status=0
flock -n -o "$root.lock" unshare --mount --propagation private --pid --fork sh -euc '
    root=$1 dir=$2 binds=$3
    shift 3
    # A mount point of its own as its root, as a machine has: unshare and
    # mmdebstrap inside change the propagation of their root.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/run"
    printf "%s" "$binds" | while IFS= read -r bind; do
        mkdir -p "$root$bind"
        mount --bind "$bind" "$root$bind"
    done
    exec chroot "$root" env -i HOME=/root \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
' sh "$root" "$dir" "$binds" "$@" < /dev/null || status=$?
exit $status
