"""The maintainers' fuzzing campaign, as docs/maintaining.md gives it, for a few seconds a
kind: the library fetched from Debian's source and built with the
sanitizers, libFuzzer's fork mode, the figures a kind, and no finding."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from mowertest.waits import seconds

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
TARGET_DIR = os.environ.get("MOWER_FUZZ_TARGETS", "")
SECONDS = 10
# Fetching and building the library, then the run.
DEADLINE = 900


def documented_command():
    with open(os.path.join(TOP, "docs", "maintaining.md")) as f:
        (line,) = re.findall(r"^    (python3 tests/robustness/coverage_fuzz\.py .*)$", f.read(), re.M)
    return shlex.split(line)


class FuzzCampaign(unittest.TestCase):
    def test_the_documented_campaign_runs_and_reports_each_kind(self):
        command = documented_command()
        self.assertEqual(command[2], "build/tests", "the campaign's targets are not where the build puts them")
        folder = tempfile.mkdtemp(prefix="mower-campaign-")
        self.addCleanup(shutil.rmtree, folder)
        args = command[3:]
        args[args.index("--seconds") + 1] = str(SECONDS)
        done = subprocess.run(["/usr/bin/python3", command[1], TARGET_DIR] + args
                              + ["--corpus", os.path.join(folder, "corpus"), "--keep", os.path.join(folder, "found")],
                              cwd=TOP, capture_output=True, text=True, timeout=seconds(DEADLINE))
        self.assertEqual(done.returncode, 0, done.stdout[-4000:] + done.stderr[-4000:])
        for kind in ("bmp", "wav", "mid"):
            self.assertRegex(done.stdout, r"(?m)^%s: \d+ inputs, \d+ a second, cov \d+, ft \d+ in \d+ s; no findings$"
                             % kind)


if __name__ == "__main__":
    unittest.main()
