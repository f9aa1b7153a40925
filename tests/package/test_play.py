"""The .deb as a player installs it, in a fresh Debian system of this
machine's release (this machine's own packages are never touched): apt-get
takes its dependencies from Debian, the installed game is played there with
the package's own test of it, and removing and purging it leaves the
system's files and dpkg's state as they were (inside_play.py does that)."""
import os
import re
import subprocess
import time
import unittest

from mowertest.packages import SOURCE, artefacts
from mowertest.waits import seconds

ON_DEBIAN = os.path.join(SOURCE, "scripts", "on-debian.sh")
TESTS = os.path.join(SOURCE, "debian", "tests")
HERE = os.path.dirname(os.path.abspath(__file__))

# The tools the installed game's test needs come first, before the
# "before" the purged system is compared with.
INSIDE = r'''
deb=$1 inside=$2 test=$3
shift 3
export DEBIAN_FRONTEND=noninteractive
apt-get -q update > /dev/null
apt-get -q install -y --no-install-recommends "$@" > /dev/null
exec python3 "$inside" "$deb" "$test"
'''


def test_tools():
    """What the installed game's test depends on, but the package itself."""
    with open(os.path.join(TESTS, "control")) as f:
        stanza = next(s for s in f.read().split("\n\n") if re.search(r"(?m)^Tests: installed-game$", s))
    depends = re.search(r"(?ms)^Depends: (.*?)(?=^\S|\Z)", stanza).group(1)
    return [name.strip() for name in depends.split(",") if name.strip() != "@"]


class InstalledInAFreshSystem(unittest.TestCase):
    def test_installed_played_and_purged_leaving_nothing(self):
        deb = artefacts()["deb"]
        start = time.monotonic()
        result = subprocess.run(
            [ON_DEBIAN, "--no-clone", "--bind", os.path.dirname(deb), "--bind", HERE, "--bind", TESTS,
             "host", "sh", "-euc", INSIDE, "sh", deb, os.path.join(HERE, "inside_play.py"),
             os.path.join(TESTS, "installed-game"), "python3", *test_tools()],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=seconds(1500))
        print(result.stdout[-20000:] + result.stderr[-20000:])
        print("the whole test, the fresh system's making included: %.0f s" % (time.monotonic() - start))
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"(?m)^OK$")


if __name__ == "__main__":
    unittest.main()
