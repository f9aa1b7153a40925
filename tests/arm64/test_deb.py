"""The arm64 package against this machine's: the same control fields but
its architecture, size and dependencies, the same files with the same modes
and bytes but the program, and that an aarch64 program, hardened alike,
whose dependencies name the arm64 packages of the libraries it loads; and
lintian's verdict on it."""
import os
import re
import subprocess
import unittest

from mowertest.arm64 import NATIVE, PROGRAM, SOURCE, build_root, package, run, unpacked
from mowertest.waits import seconds

# What a package for another architecture may say otherwise.
ITS_OWN = {"Architecture", "Installed-Size", "Depends"}


def control(deb):
    fields, name = {}, None
    for line in run("dpkg-deb", "-f", deb).splitlines():
        if line.startswith(" "):
            fields[name] += "\n" + line
        else:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def listing(deb):
    """Each member's mode and owner, by name."""
    members = {}
    for line in run("dpkg-deb", "-c", deb).splitlines():
        mode, owner, _, _, _, name = line.split(None, 5)
        members[name] = (mode, owner)
    return members


class Arm64Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.native = unpacked(NATIVE)
        cls.arm64 = unpacked("arm64")

    def test_control_fields_are_the_other_packages_but_its_own(self):
        native, arm64 = control(package(NATIVE)), control(package("arm64"))
        self.assertEqual(arm64["Architecture"], "arm64")
        self.assertEqual({k: v for k, v in arm64.items() if k not in ITS_OWN},
                         {k: v for k, v in native.items() if k not in ITS_OWN})
        self.assertEqual(set(arm64), set(native))

    def test_the_same_files_modes_and_bytes_but_the_program(self):
        native, arm64 = listing(package(NATIVE)), listing(package("arm64"))
        self.assertEqual(arm64, native)
        files = [name[2:] for name, (mode, _) in native.items() if mode.startswith("-")]
        self.assertIn(PROGRAM, files)
        for name in files:
            with open(os.path.join(self.native, name), "rb") as f, open(os.path.join(self.arm64, name), "rb") as g:
                same = f.read() == g.read()
            with self.subTest(name=name):
                # default.cfg too: indexed under qemu, the same text.
                self.assertEqual(same, name != PROGRAM)

    def test_an_aarch64_program_hardened_as_the_other(self):
        program = os.path.join(self.arm64, PROGRAM)
        header = run("readelf", "-h", program)
        self.assertRegex(header, r"Class:\s+ELF64")
        self.assertRegex(header, r"Machine:\s+AArch64")
        self.assertRegex(header, r"Type:\s+DYN")
        self.assertIn("[Requesting program interpreter: /lib/ld-linux-aarch64.so.1]",
                      run("readelf", "-l", program))
        # (Stack clash protection is only reported, and control flow
        # protection not asked for, as in the other package's test.)
        checked = subprocess.run(["hardening-check", "--nocfprotection", program], capture_output=True,
                                 text=True, timeout=seconds(60))
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("Fortify Source functions: yes", checked.stdout)

    def test_its_dependencies_are_the_arm64_packages_of_the_libraries_it_loads(self):
        root = build_root()
        admin = "--admindir=" + os.path.join(root, "var/lib/dpkg")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run("readelf", "-d", os.path.join(self.arm64, PROGRAM)))
        self.assertIn("liballeg.so.4.4", needed)
        depends = {d.split()[0]: d for d in control(package("arm64"))["Depends"].split(", ")}
        for library in needed:
            with self.subTest(library=library):
                owners = run("dpkg-query", admin, "-S", "*/aarch64-linux-gnu/" + library).splitlines()
                packages = {line.split(": ", 1)[0] for line in owners}
                self.assertEqual(len(packages), 1, owners)
                name, arch = packages.pop().split(":")
                self.assertEqual(arch, "arm64")
                self.assertIn(name, depends)
        # And the arm64 system satisfies them, versions and all (dpkg's own
        # check, reading them as dependencies of an arm64 build).
        checked = subprocess.run(["dpkg-checkbuilddeps", admin, "-a", "arm64", "-d", ", ".join(depends.values()),
                                  os.path.join(SOURCE, "debian", "control")], capture_output=True, text=True,
                                 timeout=seconds(60))
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_lintian_has_no_tag_but_the_overridden(self):
        result = subprocess.run(["lintian", "--pedantic", "-I", "--show-overrides", package("arm64", "changes"),
                                 package("arm64")], capture_output=True, text=True, timeout=seconds(240))
        print(result.stdout + result.stderr, end="")
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotRegex(result.stderr, r"(?m)^(warning|error|internal error)")


if __name__ == "__main__":
    unittest.main()
