"""The package's own tests (debian/tests), run by autopkgtest as Debian's CI
runs them: against the .deb and the source package this build made, in a
fresh Debian system of this machine's release, where autopkgtest installs
the package and every test's Depends from Debian. Each test must pass."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from mowertest.packages import SOURCE, artefacts
from mowertest.waits import seconds

ON_DEBIAN = os.path.join(SOURCE, "scripts", "on-debian.sh")
# The tests debian/tests/control declares, each of which must pass.
TESTS = ("installed-game", "manual")

INSIDE = r'''
deb=$1 dsc=$2 out=$3
export DEBIAN_FRONTEND=noninteractive
apt-get -q update
apt-get -q install -y --no-install-recommends autopkgtest dpkg-dev
status=0
autopkgtest --output-dir "$out/result" --summary-file "$out/summary" "$deb" "$dsc" -- null || status=$?
echo "autopkgtest ended with status $status"
exit $status
'''


class Autopkgtest(unittest.TestCase):
    def test_every_test_of_the_package_passes_on_this_release(self):
        files = artefacts()
        out = tempfile.mkdtemp(prefix="mower-autopkgtest-", dir="/var/tmp")
        self.addCleanup(shutil.rmtree, out, True)
        start = time.monotonic()
        result = subprocess.run(
            [ON_DEBIAN, "--no-clone", "--bind", os.path.dirname(files["deb"]), "--bind", out, "host",
             "sh", "-euc", INSIDE, "sh", files["deb"], files["dsc"], out],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=seconds(1500))
        print(result.stdout[-5000:] + result.stderr[-5000:])
        # autopkgtest's own log holds each test's output.
        log = os.path.join(out, "result", "log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                print(f.read()[-20000:])
        print("autopkgtest in a fresh system: %.0f s" % (time.monotonic() - start))
        with open(os.path.join(out, "summary")) as f:
            summary = dict(line.split(None, 1) for line in f.read().splitlines() if line.strip())
        print(summary)
        for test in TESTS:
            with self.subTest(test=test):
                self.assertEqual(summary.get(test, "").split()[:1], ["PASS"], summary.get(test))
        self.assertEqual(sorted(summary), sorted(TESTS), "a test not named here")
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
