# What every Debian system the project makes with mmdebstrap shares, for
# scripts/on-debian.sh and packaging/cross-root.sh, and how the scripts that
# need root get it (setup.sh and clean.sh too). Sourced: sh functions.

# This machine's Debian release: its codename, or sid on unstable, whose
# os-release names testing's codename.
debian_release() {
    case $(cat /etc/debian_version 2>/dev/null) in
        */sid) echo sid ;;
        *) (. /etc/os-release && echo "$VERSION_CODENAME") ;;
    esac
}

# The apt configuration a new system gets (mmdebstrap --aptopt=FILE keeps it
# in the system): this machine's own view of how old a Release file may be,
# since a snapshot mirror's are past their Valid-Until; and no terminal for
# apt to draw its progress on.
debian_apt_config() {
    echo 'Dpkg::Use-Pty "0";'
    for name in Acquire::Check-Valid-Until Acquire::Check-Date \
                Acquire::Max-ValidTime Acquire::Min-ValidTime; do
        apt-config dump "$name" | grep "^$name " || true
    done
}

# What needs root (apt-get, mmdebstrap, chroot, mounts) runs as root: as it
# is when this is root, else through sudo, so that the two commands work for
# root and for a user with sudo alike. One message says so when there is no
# sudo, or sudo wants a password and there is no terminal to ask it on.
#   can_become_root WHO     WHO: the script that needs root, for the message
can_become_root() {
    [ "$(id -u)" -ne 0 ] || return 0
    if ! command -v sudo > /dev/null 2>&1; then
        printf '%s: needs root, and there is no sudo here: run it as root, or install sudo and let %s use it\n' \
            "$1" "$(id -un)" >&2
        return 1
    fi
    sudo -n true 2> /dev/null && return 0
    # sudo asks for the password on the terminal, not on standard input.
    if ! (: < /dev/tty) 2> /dev/null; then
        printf '%s: needs root: %s may not use sudo without a password, and there is no terminal to ask for one: run it as root, or give %s sudo\n' \
            "$1" "$(id -un)" "$(id -un)" >&2
        return 1
    fi
}

# as_root WHO COMMAND [ARG...]: COMMAND as root.
as_root() {
    who=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        can_become_root "$who" || return 1
        sudo "$@"
    fi
}

# again_as_root WHO SCRIPT [ARG...]: when this is not root, runs the sh
# script SCRIPT again as root through sudo, and ends with its status; keeps
# the variables named in $root_keeps, which sudo's clean environment would
# drop. As root it returns at once. What the script makes as root in a
# folder of the user's it gives back to the user: see give_back.
again_as_root() {
    [ "$(id -u)" -ne 0 ] || return 0
    can_become_root "$1" || exit 1
    shift
    set -- sh "$@"
    for name in ${root_keeps:-}; do
        eval "value=\${$name-}"
        [ -z "$value" ] || set -- "$name=$value" "$@"
    done
    exec sudo env "$@"
}

# give_back STAMP DIR...: what root made or changed in DIR... since STAMP
# was written goes to the user who ran sudo (when root ran it, nothing
# changes): the user's own folders stay the user's to read and remove.
give_back() {
    stamp=$1
    shift
    [ "${SUDO_UID:-0}" -ne 0 ] && [ -e "$stamp" ] || return 0
    for dir in "$@"; do
        find "$dir" -xdev -user 0 -cnewer "$stamp" -exec chown -h "$SUDO_UID:$SUDO_GID" {} + ||
            echo "could not give $dir's new files back to user $SUDO_UID" >&2
    done
}

# take_lock FD FILE WHAT [SECONDS]: an exclusive flock on FD, open on FILE,
# which WHAT holds while it runs; waits for it at most SECONDS (30 minutes
# unless given), saying so, and fails after that.
take_lock() {
    flock -n "$1" && return 0
    printf 'waiting for %s to finish (it holds %s), at most %s s\n' "$3" "$2" "${4:-1800}" >&2
    flock -w "${4:-1800}" "$1" && return 0
    printf '%s still holds %s after %s s\n' "$3" "$2" "${4:-1800}" >&2
    return 1
}
