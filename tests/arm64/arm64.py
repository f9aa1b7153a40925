"""The two packages the arm64 tests compare, this machine's and the arm64
one, and the Debian system the arm64 one was built in, whose arm64 libraries
qemu loads the arm64 program with."""
import atexit
import fcntl
import os
import shutil
import subprocess
import tempfile

VERSION = os.environ["MOWER_VERSION"]
SOURCE = os.environ["MOWER_SOURCE"]
PROGRAM = "usr/lib/games/mower/mower"
ASSETS = "usr/share/games/mower"


def run(*args, timeout=120, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout, **kw).stdout


NATIVE = run("dpkg", "--print-architecture").strip()


def package(arch, kind="deb"):
    folder = os.environ["MOWER_DEB_DIR"] if arch == NATIVE else os.environ["MOWER_ARM64_DIR"]
    return os.path.join(folder, "mower_%s_%s.%s" % (VERSION, arch, kind))


def unpacked(arch):
    """The package's files in a folder of their own, removed at exit."""
    folder = tempfile.mkdtemp(prefix="mower-%s-" % arch)
    atexit.register(shutil.rmtree, folder, True)
    run("dpkg-deb", "-x", package(arch), folder)
    return folder


def build_root():
    """The arm64 build system's folder, held with a shared lock until this
    process ends, so that no build makes it anew meanwhile."""
    root = run("sh", os.path.join(SOURCE, "packaging", "cross-root.sh"), "arm64", timeout=1200).strip()
    lock = open(root + ".lock")     # root's, but anyone may read it
    atexit.register(lock.close)
    fcntl.flock(lock, fcntl.LOCK_SH)
    return root
