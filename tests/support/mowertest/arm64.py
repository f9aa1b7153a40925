"""The two packages the arm64 tests compare, this machine's and the arm64
one, and the Debian system the arm64 one was built in, whose arm64 libraries
qemu loads the arm64 program with. The places come from the arm64 group's
environment (tests/arm64.cmake), read when a test asks for them."""
import atexit
import fcntl
import os
import shutil
import tempfile

from mowertest.packages import run
from mowertest.waits import wait_for

PROGRAM = "usr/lib/games/mower/mower"
ASSETS = "usr/share/games/mower"


def __getattr__(name):
    if name == "SOURCE":
        return os.environ["MOWER_SOURCE"]
    if name == "NATIVE":
        return run("dpkg", "--print-architecture").strip()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


def package(arch, kind="deb"):
    native = arch == __getattr__("NATIVE")
    folder = os.environ["MOWER_DEB_DIR"] if native else os.environ["MOWER_ARM64_DIR"]
    return os.path.join(folder, "mower_%s_%s.%s" % (os.environ["MOWER_VERSION"], arch, kind))


def unpacked(arch):
    """The package's files in a folder of their own, removed at exit."""
    folder = tempfile.mkdtemp(prefix="mower-%s-" % arch)
    atexit.register(shutil.rmtree, folder, True)
    run("dpkg-deb", "-x", package(arch), folder)
    return folder


def build_root():
    """The arm64 build system's folder, held with a shared lock until this
    process ends, so that no build makes it anew meanwhile."""
    root = run("sh", os.path.join(__getattr__("SOURCE"), "packaging", "cross-root.sh"), "arm64",
               timeout=1200).strip()
    lock = open(root + ".lock")     # root's, but anyone may read it
    atexit.register(lock.close)

    def shared():
        try:
            fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    wait_for("the arm64 build system, which a build holds (%s.lock)" % root, shared, timeout=1800, step=1)
    return root
