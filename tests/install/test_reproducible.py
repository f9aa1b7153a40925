"""The same sources built again, later, in another folder at another depth,
with another time zone, locale, umask, home and number of jobs, give the
same source package and the same .deb, byte for byte. On a difference it
says which files inside differ."""
import filecmp
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from packages import BUILD_SCRIPT, artefacts, run

# What must be the same bytes (the .buildinfo and .changes record the
# build's own date and environment, so they are not).
SAME = ("dsc", "tarball", "deb")


def files_under(top):
    return {os.path.relpath(os.path.join(path, name), top)
            for path, _, names in os.walk(top) for name in names}


def unpacked_differences(first, second):
    """The files that differ between two .debs, and their listings' lines."""
    folder = tempfile.mkdtemp(prefix="mower-debdiff-")
    try:
        a, b = os.path.join(folder, "a"), os.path.join(folder, "b")
        run("dpkg-deb", "-R", first, a)
        run("dpkg-deb", "-R", second, b)
        names_a, names_b = files_under(a), files_under(b)
        report = [name + ": only in one" for name in sorted(names_a ^ names_b)]
        report += [name + ": differs" for name in sorted(names_a & names_b)
                   if not filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False)]
        listings = [set(run("dpkg-deb", "-c", deb).splitlines()) for deb in (first, second)]
        report += ["listing: " + line for line in sorted(listings[0] ^ listings[1])]
        return report or ["the same files and listings: the difference is in the archives' headers"
                          " or compression (diffoscope shows it)"]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Reproducible(unittest.TestCase):
    def test_a_second_build_elsewhere_gives_the_same_bytes(self):
        folder = tempfile.mkdtemp(prefix="mower-again-")
        self.addCleanup(shutil.rmtree, folder, True)
        out = os.path.join(folder, "somewhere", "else", "entirely")
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C.UTF-8", LANG="C.UTF-8", HOME=home,
                   DEB_BUILD_OPTIONS="parallel=1")
        started = time.monotonic()
        built = subprocess.run(["sh", BUILD_SCRIPT, out], env=env, capture_output=True, text=True,
                               timeout=800, preexec_fn=lambda: os.umask(0o002))
        self.assertEqual(built.returncode, 0, built.stderr)
        print("second build: %.0f s" % (time.monotonic() - started))

        first, second = artefacts(), artefacts(out)
        for kind in SAME:
            with self.subTest(artefact=os.path.basename(first[kind])):
                print("%s: %d bytes" % (os.path.basename(first[kind]), os.path.getsize(first[kind])))
                same = filecmp.cmp(first[kind], second[kind], shallow=False)
                detail = unpacked_differences(first[kind], second[kind]) if kind == "deb" and not same else []
                self.assertTrue(same, "\n".join(detail))


if __name__ == "__main__":
    unittest.main()
