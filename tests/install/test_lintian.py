"""lintian, Debian's own package checker, on what the Debian build made:
the .deb, the .dsc and the .changes, with every check (--pedantic -I). No
error or warning may show; an info or pedantic tag only when overridden,
and each override in debian/ says why on the comment line above it."""
import glob
import os
import re
import subprocess
import unittest

from packages import SOURCE, artefacts


class Lintian(unittest.TestCase):
    def test_no_tag_but_the_overridden(self):
        files = artefacts()
        result = subprocess.run(
            ["lintian", "--pedantic", "-I", "--show-overrides", files["changes"], files["dsc"], files["deb"]],
            capture_output=True, text=True, timeout=240)
        print(result.stdout + result.stderr, end="")
        # "O:" lines are the overridden tags, "N:" the reasons beside them.
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotRegex(result.stderr, r"(?m)^(warning|error|internal error)")

    def test_every_override_gives_its_reason(self):
        found = glob.glob(os.path.join(SOURCE, "debian", "*lintian-overrides")) + \
            glob.glob(os.path.join(SOURCE, "debian", "source", "lintian-overrides"))
        for path in found:
            with open(path) as f:
                lines = [line.rstrip("\n") for line in f if line.strip()]
            for number, line in enumerate(lines):
                if not line.startswith("#"):
                    with self.subTest(override=line):
                        self.assertGreater(number, 0)
                        reason = lines[number - 1]
                        self.assertTrue(reason.startswith("# ") and len(reason) > 20, reason)
                        self.assertTrue(number == 1 or not lines[number - 2].startswith("#"),
                                        "one line of reason")


if __name__ == "__main__":
    unittest.main()
