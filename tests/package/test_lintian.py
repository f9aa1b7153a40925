"""lintian, Debian's own package checker, on what the Debian build made:
the .deb, the .dsc and the .changes, with every check (--pedantic -I) and
the experimental ones (-E: shown, never failing). No tag may show unless
overridden, and each override in debian/ says why on the line above it.

The package follows unstable's policy and debhelper. The lintian of an
older release (12, 13) does not know them yet and says so in three ways,
listed in OLDER_LINTIAN: each is let through only where that lintian's own
data shows it is older than what the package follows."""
import glob
import json
import os
import re
import subprocess
import unittest

from mowertest.packages import SOURCE, artefacts
from mowertest.waits import seconds

LINTIAN_DATA = "/usr/share/lintian"


def control():
    with open(os.path.join(SOURCE, "debian", "control")) as f:
        return f.read()


def version(text):
    return tuple(int(part) for part in text.split(".")[:3])


def newest_policy_known():
    with open(os.path.join(LINTIAN_DATA, "data", "debian-policy", "releases.json")) as f:
        return max(version(release["version"]) for release in json.load(f)["releases"])


def recommended_debhelper_level():
    with open(os.path.join(LINTIAN_DATA, "data", "debhelper", "compat-level")) as f:
        return int(re.search(r"(?m)^recommended=(\d+)$", f.read()).group(1))


def knows_tag(name):
    return os.path.exists(os.path.join(LINTIAN_DATA, "tags", name[0], name + ".tag"))


def package_standards_version():
    return version(re.search(r"(?m)^Standards-Version: (.*)$", control()).group(1))


def package_debhelper_level():
    return int(re.search(r"debhelper-compat \(= (\d+)\)", control()).group(1))


# Tags of unstable's lintian (2.143) that 12's and 13's do not have yet:
# dpkg 1.22.13 made the values of the fields they are about the default.
NEWER_TAGS = ("redundant-priority-optional-field", "redundant-rules-requires-root-no-field")

# What an older lintian says of a package made to a newer standard, and
# when it may say it: tag -> (reason, check given the first word of the
# tag's note).
OLDER_LINTIAN = {
    "newer-standards-version": (
        "the policy releases it knows end before the package's Standards-Version",
        lambda note: package_standards_version() > newest_policy_known()),
    "alien-tag": (
        "an override the newer lintian needs names a tag this one does not have yet",
        lambda tag: tag in NEWER_TAGS and not knows_tag(tag)),
    "unused-override": (
        "it recommends no newer debhelper level than the package's, so the newer lintian's "
        "override for the old level is not used",
        lambda tag: tag == "package-uses-old-debhelper-compat-version"
        and recommended_debhelper_level() <= package_debhelper_level()),
}

def source_overrides():
    """The tags debian/source/lintian-overrides names."""
    with open(os.path.join(SOURCE, "debian", "source", "lintian-overrides")) as f:
        return [line.split()[0] for line in f if line.strip() and not line.startswith("#")]


TAG = re.compile(r"([EWIPX]): (\S+(?: \S+)?): (\S+) ?(\S*)")


class Lintian(unittest.TestCase):
    def test_no_tag_but_the_overridden_or_an_older_lintians(self):
        files = artefacts()
        result = subprocess.run(
            ["lintian", "--pedantic", "-I", "-E", "--show-overrides",
             files["changes"], files["dsc"], files["deb"]],
            capture_output=True, text=True, timeout=seconds(240))
        print(result.stdout + result.stderr, end="")
        # "O:" lines are the overridden tags, "N:" the reasons beside them.
        tags = [TAG.match(line) for line in result.stdout.splitlines() if re.match(r"[EWIP]: ", line)]
        self.assertNotIn(None, tags, "a tag line lintian wrote another way")
        for tag in tags:
            with self.subTest(tag=tag.group(0)):
                self.assertIn(tag.group(3), OLDER_LINTIAN, "neither overridden nor an older lintian's")
                reason, applies = OLDER_LINTIAN[tag.group(3)]
                self.assertTrue(applies(tag.group(4)), "not an older lintian's: " + reason)
        errors = any(tag.group(1) == "E" for tag in tags)
        # 2: lintian found an error (let through above); 1 or more: it failed.
        self.assertEqual(result.returncode, 2 if errors else 0, result.stderr)
        self.assertNotRegex(result.stderr, r"(?m)^(warning|error|internal error)")
        # lintian read every override: it used it ("O:"), or, if older,
        # said it has no such tag or that the tag did not show.
        read = set(re.findall(r"(?m)^O: mower source: (\S+)", result.stdout))
        read |= {tag.group(4) for tag in tags if tag.group(3) in ("alien-tag", "unused-override")}
        self.assertEqual(read, set(source_overrides()), "the overrides lintian read")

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
