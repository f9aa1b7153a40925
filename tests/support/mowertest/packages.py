"""Where the Debian build of this test run left its files, and small helpers
the package tests share. The places come from the install group's
environment (tests/package.cmake), read when a test asks for them."""
import os
import subprocess
import tempfile

from mowertest.waits import seconds

# Each name the environment variable it is read from.
_FROM_ENVIRONMENT = {"DEB_DIR": "MOWER_DEB_DIR", "VERSION": "MOWER_VERSION", "SOURCE": "MOWER_SOURCE"}


def __getattr__(name):
    if name in _FROM_ENVIRONMENT:
        return os.environ[_FROM_ENVIRONMENT[name]]
    if name == "BUILD_SCRIPT":
        return os.path.join(__getattr__("SOURCE"), "packaging", "debian-build.sh")
    if name == "ARCH":
        return run("dpkg", "--print-architecture").strip()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


def run(*args, timeout=120, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=seconds(timeout), **kw).stdout


def artefacts(folder=None):
    """The files one Debian build makes (in folder, by default this run's), by kind."""
    folder = folder or __getattr__("DEB_DIR")
    version, arch = __getattr__("VERSION"), __getattr__("ARCH")
    return {
        "dsc": os.path.join(folder, "mower_%s.dsc" % version),
        "tarball": os.path.join(folder, "mower_%s.tar.xz" % version),
        "deb": os.path.join(folder, "mower_%s_%s.deb" % (version, arch)),
        "dbgsym": os.path.join(folder, "mower-dbgsym_%s_%s.deb" % (version, arch)),
        "buildinfo": os.path.join(folder, "mower_%s_%s.buildinfo" % (version, arch)),
        "changes": os.path.join(folder, "mower_%s_%s.changes" % (version, arch)),
    }


def unpack_deb(deb=None):
    """A new folder holding the files of the .deb (this run's, by default);
    the caller removes it."""
    root = tempfile.mkdtemp(prefix="mower-deb-")
    run("dpkg-deb", "-x", deb or artefacts()["deb"], root)
    return root


def desktop_entry(path):
    """A menu entry's keys and their values."""
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def tracked_files():
    """The checkout's files that git tracks, with the mode git records."""
    files = {}
    for entry in run("git", "-C", __getattr__("SOURCE"), "ls-files", "-s", "-z").split("\0"):
        if entry:
            info, name = entry.split("\t", 1)
            files[name] = int(info.split()[0], 8) & 0o777
    return files


def source_date_epoch():
    return int(run("git", "-C", __getattr__("SOURCE"), "log", "-1", "--format=%ct"))
