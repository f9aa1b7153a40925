"""scripts/clean.sh, in a fresh system of this machine's release
(scripts/on-debian.sh): it removes what builds and killed runs leave, but a
system still in use, and nothing that is not the game's."""
import os
import subprocess
import tempfile
import unittest

from mowertest.waits import seconds

SOURCE = os.environ["MOWER_SOURCE"]
ON_DEBIAN = os.path.join(SOURCE, "scripts", "on-debian.sh")

# What builds and killed runs leave, made up inside a fresh system, one
# of them still in use; then scripts/clean.sh, and what is left of each.
LEFTOVERS = {
    "build": "gone", "build-asan": "gone",
    "/tmp/mower-test-x1y2z3": "gone", "/var/tmp/mower-release.a1b2c3": "gone",
    "/var/tmp/mower-trixie.k1l2m3": "gone", "/var/tmp/mower-trixie.k1l2m3.log": "gone",
    "/var/tmp/mower-trixie.k1l2m3.apt.conf": "gone", "/var/tmp/mower-trixie.k1l2m3.lock": "gone",
    "/var/cache/mower": "gone",
    "/var/tmp/mower-sid.n4o5p6": "left", "/var/tmp/mower-sid.n4o5p6.lock": "left",
    "/tmp/other-program": "left",
}
CLEAN_INSIDE = r'''
out=$1
shift
for path in "$@"; do
    case $path in *.log | *.conf | *.lock) touch "$path" ;; *) mkdir -p "$path/inside" ;; esac
done
mkdir -p /var/cache/mower/trixie-arm64/usr
touch /var/cache/mower/trixie-arm64.lock
# The sid system in use: a run holds its lock.
flock /var/tmp/mower-sid.n4o5p6.lock sh -c 'touch /run/held; exec sleep 600' &
i=0
until [ -e /run/held ] || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
scripts/clean.sh > $out/said 2>&1 || echo "status $?" >> $out/said
for path in "$@"; do
    [ -e "$path" ] && echo "$path left" >> $out/result || echo "$path gone" >> $out/result
done
'''


class Clean(unittest.TestCase):
    def test_what_killed_runs_leave_goes_and_a_system_in_use_stays(self):
        # (not a mower-* folder of its own, which the script would remove)
        out = tempfile.mkdtemp(prefix="clean-check-")
        self.addCleanup(subprocess.run, ["rm", "-rf", out], timeout=seconds(120))
        result = subprocess.run(
            [ON_DEBIAN, "--bind", out, "host", "sh", "-euc", CLEAN_INSIDE, "sh", out, *LEFTOVERS],
            capture_output=True, text=True, timeout=seconds(1800))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "said")) as f:
            said = f.read()
        self.assertNotIn("status", said, said)
        self.assertIn("leaving /var/tmp/mower-sid.n4o5p6: a run is using it", said)
        with open(os.path.join(out, "result")) as f:
            found = dict(line.rsplit(" ", 1) for line in f.read().splitlines())
        self.assertEqual(found, LEFTOVERS, said)


if __name__ == "__main__":
    unittest.main()
