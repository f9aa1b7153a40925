# What every Debian system the project makes with mmdebstrap shares, for
# scripts/on-debian.sh and packaging/cross-root.sh (sourced: sh functions).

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
