"""The programs are hardened as Debian's dpkg-buildflags hardens a package
(hardening=+all), in the package and in the ordinary build alike: position
independent, stack protector, fortified libc calls, read-only relocations
and immediate binding, as Debian's hardening-check finds them in the
binaries, whichever release's hardening-check looks. (Stack clash
protection it only reports.)"""
import os
import shutil
import subprocess
import tempfile
import unittest

from mowertest.packages import ARCH, artefacts, run
from mowertest.waits import seconds

# What no program of this architecture can have, so hardening-check's say
# on it is not the game's:
# - control flow integrity, x86's marking for indirect branch tracking and
#   shadow stacks: Debian 13's dpkg-buildflags asks for -fcf-protection, but
#   the linker marks a program only when every object in it is marked, and
#   glibc's start files are not;
# - branch protection (BTI and PAC) is arm64's, but Debian 13's
#   hardening-check looks for it on every architecture (12's not at all).
NOT_THIS_ARCH = ["--nocfprotection"]
usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True, timeout=seconds(60)).stdout
if ARCH != "arm64" and "--nobranchprotection" in usage:
    NOT_THIS_ARCH.append("--nobranchprotection")


def hardening_check(path, *skip):
    result = subprocess.run(["hardening-check", *NOT_THIS_ARCH, *skip, path], capture_output=True,
                            text=True, timeout=seconds(60))
    return result.returncode, result.stdout


class Hardening(unittest.TestCase):
    def test_the_game_in_the_package_and_in_the_build(self):
        root = tempfile.mkdtemp(prefix="mower-hardening-")
        self.addCleanup(shutil.rmtree, root, True)
        run("dpkg-deb", "-x", artefacts()["deb"], root)
        for path in (os.path.join(root, "usr/lib/games/mower/mower"), os.environ["MOWER_BIN"]):
            with self.subTest(program=path):
                status, report = hardening_check(path)
                self.assertEqual(status, 0, report)
                self.assertIn("Fortify Source functions: yes", report)

    def test_the_tools_of_the_build(self):
        # Their only fortifiable calls are the C++ library's memcpy, memmove
        # and memset into buffers whose size the compiler cannot see, which
        # fortification leaves as they are: hardening-check calls that
        # unprotected, so it has no say on fortification here.
        for path in os.environ["MOWER_TOOLS"].split(":"):
            with self.subTest(program=os.path.basename(path)):
                status, report = hardening_check(path, "--nofortify")
                self.assertEqual(status, 0, report)


if __name__ == "__main__":
    unittest.main()
