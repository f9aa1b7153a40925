"""windows/build.sh builds only from the sources windows/SHA256SUMS pins:
Allegro's tarball and our patches, each refused when it differs, and a
patch the list does not name refused too. Usage: test_pinned_sources.py"""
import os
import shutil
import subprocess
import tempfile
import unittest

from mowertest.waits import seconds

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TARBALL = "allegro4.4_4.4.3.1.orig.tar.gz"


class PinnedSources(unittest.TestCase):
    def build(self, change):
        """windows/build.sh from a copy of windows/ with one change made, the
        tarball from an archive that has the wrong one; returns its status
        and what it said."""
        top = tempfile.mkdtemp(prefix="mower-pinned-")
        self.addCleanup(shutil.rmtree, top, True)
        shutil.copytree(os.path.join(ROOT, "windows"), os.path.join(top, "windows"))
        build = os.path.join(top, "build")
        change(top)
        # An archive of its own, whose tarball is not Allegro's.
        pool = os.path.join(top, "mirror", "pool", "main", "a", "allegro4.4")
        os.makedirs(pool)
        with open(os.path.join(pool, TARBALL), "wb") as f:
            f.write(b"not Allegro")
        result = subprocess.run(
            ["bash", os.path.join(top, "windows", "build.sh"), build], capture_output=True,
            text=True, timeout=seconds(120), env=dict(os.environ, SOURCE_DATE_EPOCH="0",
                                             MOWER_DEBIAN_MIRROR="file://%s/mirror" % top))
        return result.returncode, result.stdout + result.stderr

    def test_sources_that_differ_from_the_pins_are_refused(self):
        def nothing_but_the_archives_tarball(top):
            pass

        def changed_patch(top):
            with open(os.path.join(top, "windows", "patches", "0001-64-bit-pointers.patch"), "a") as f:
                f.write("\n")

        def unlisted_patch(top):
            with open(os.path.join(top, "windows", "patches", "0009-more.patch"), "w") as f:
                f.write("--- a/x\n+++ b/x\n")

        cases = [
            (nothing_but_the_archives_tarball, "is not the one windows/SHA256SUMS names"),
            (changed_patch, "a patch in windows/patches/ is not the one windows/SHA256SUMS names"),
            (unlisted_patch, "must list every patch in windows/patches/"),
        ]
        for change, says in cases:
            with self.subTest(change=change.__name__):
                status, said = self.build(change)
                self.assertNotEqual(status, 0, said)
                self.assertIn(says, said)
                self.assertNotIn("building Allegro", said)


if __name__ == "__main__":
    unittest.main()
