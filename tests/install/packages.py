"""Where the Debian build of this test run left its files, and small helpers
the package tests share."""
import os
import subprocess

DEB_DIR = os.environ["MOWER_DEB_DIR"]
VERSION = os.environ["MOWER_VERSION"]
SOURCE = os.environ["MOWER_SOURCE"]
BUILD_SCRIPT = os.path.join(SOURCE, "packaging", "debian-build.sh")


def run(*args, timeout=120, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout, **kw).stdout


ARCH = run("dpkg", "--print-architecture").strip()


def artefacts(folder=DEB_DIR):
    """The files one Debian build makes, by kind."""
    return {
        "dsc": os.path.join(folder, "mower_%s.dsc" % VERSION),
        "tarball": os.path.join(folder, "mower_%s.tar.xz" % VERSION),
        "deb": os.path.join(folder, "mower_%s_%s.deb" % (VERSION, ARCH)),
        "buildinfo": os.path.join(folder, "mower_%s_%s.buildinfo" % (VERSION, ARCH)),
        "changes": os.path.join(folder, "mower_%s_%s.changes" % (VERSION, ARCH)),
    }


def tracked_files():
    """The checkout's files that git tracks, with the mode git records."""
    files = {}
    for entry in run("git", "-C", SOURCE, "ls-files", "-s", "-z").split("\0"):
        if entry:
            info, name = entry.split("\t", 1)
            files[name] = int(info.split()[0], 8) & 0o777
    return files


def source_date_epoch():
    return int(run("git", "-C", SOURCE, "log", "-1", "--format=%ct"))
