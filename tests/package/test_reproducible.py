"""The same sources built again, later, in another folder at another depth,
with another time zone, locale, umask, home and number of jobs, and without
the package's tests (nocheck), give the same source package and the same
.deb, byte for byte; and so does the source package rebuilt as Debian's own
builders do, by a plain dpkg-buildpackage, with the time from its changelog.
The build runs the package's tests (the replays among them), and with
nocheck it does not. On a difference it says which files inside differ."""
import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from mowertest.packages import BUILD_SCRIPT, DEB_DIR, artefacts, run
from mowertest.waits import seconds

BUILD = os.environ["MOWER_BUILD"]

# What must be the same bytes (the .buildinfo and .changes record the
# build's own date and environment, so they are not).
SAME = ("dsc", "tarball", "deb", "dbgsym")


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


def tests_run(output):
    """The tests a build's output shows ctest running, by name, with their verdicts."""
    return dict(re.findall(r"(?m)^ *\d+/\d+ Test +#\d+: (\S+) \.+\** *(\w+)", output))


def log_of(folder):
    with open(os.path.join(folder, "debian-build.log")) as f:
        return f.read()


def package_tests():
    """The tests the package's build runs: those ctest labels dh_auto_test."""
    listed = run("ctest", "-N", "-L", "^dh_auto_test$", cwd=BUILD)
    return set(re.findall(r"(?m)^ *Test +#\d+: (\S+)$", listed))


class Reproducible(unittest.TestCase):
    def same_debian_files(self, first, second, kinds=SAME):
        for kind in kinds:
            with self.subTest(artefact=os.path.basename(first[kind])):
                print("%s: %d bytes" % (os.path.basename(first[kind]), os.path.getsize(first[kind])))
                same = filecmp.cmp(first[kind], second[kind], shallow=False)
                detail = unpacked_differences(first[kind], second[kind]) if kind in ("deb", "dbgsym") and not same else []
                self.assertTrue(same, "\n".join(detail))

    def test_the_build_runs_the_package_tests(self):
        """package.build's build, as debian-build.sh builds by default."""
        wanted = package_tests()
        self.assertTrue(any(name.startswith("game.") for name in wanted), wanted)
        self.assertEqual(tests_run(log_of(DEB_DIR)), {name: "Passed" for name in wanted})

    def test_a_second_build_elsewhere_without_the_tests_gives_the_same_bytes(self):
        folder = tempfile.mkdtemp(prefix="mower-again-")
        self.addCleanup(shutil.rmtree, folder, True)
        out = os.path.join(folder, "somewhere", "else", "entirely")
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C.UTF-8", LANG="C.UTF-8", HOME=home,
                   DEB_BUILD_OPTIONS="parallel=1 nocheck")
        started = time.monotonic()
        built = subprocess.run(["sh", BUILD_SCRIPT, out], env=env, capture_output=True, text=True,
                               timeout=seconds(800), preexec_fn=lambda: os.umask(0o002))
        self.assertEqual(built.returncode, 0, built.stderr)
        print("second build: %.0f s" % (time.monotonic() - started))
        self.assertEqual(tests_run(log_of(out)), {}, "tests ran with nocheck")
        self.assertIn("-DBUILD_TESTING=OFF", log_of(out), "the tests' tools were built with nocheck")
        self.same_debian_files(artefacts(), artefacts(out))

    def test_a_plain_dpkg_buildpackage_of_the_dsc_gives_the_same_deb(self):
        """As Debian's builders rebuild it: the source package unpacked, and
        dpkg-buildpackage with no SOURCE_DATE_EPOCH of ours (it takes the
        changelog's date) and the build options a builder gives, tests
        included."""
        folder = tempfile.mkdtemp(prefix="mower-rebuild-")
        self.addCleanup(shutil.rmtree, folder, True)
        tree = os.path.join(folder, "mower")
        run("dpkg-source", "-x", artefacts()["dsc"], tree)
        env = dict(os.environ, DEB_BUILD_OPTIONS="parallel=%d" % len(os.sched_getaffinity(0)))
        env.pop("SOURCE_DATE_EPOCH", None)
        started = time.monotonic()
        built = subprocess.run(["dpkg-buildpackage", "-us", "-uc"], cwd=tree, env=env, capture_output=True,
                               text=True, timeout=seconds(800))
        self.assertEqual(built.returncode, 0, built.stdout[-5000:] + built.stderr[-5000:])
        print("plain dpkg-buildpackage: %.0f s" % (time.monotonic() - started))
        self.assertEqual(tests_run(built.stdout), {name: "Passed" for name in package_tests()})
        self.same_debian_files(artefacts(), artefacts(folder), ("deb",))


if __name__ == "__main__":
    unittest.main()
