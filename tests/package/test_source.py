"""The Debian source package: it holds the files git tracks and nothing
else (no build folder of the checkout it was made from), with the modes git
records and no time after the last commit; it unpacks with dpkg-source; and
a developer's build folders stay out of it even when dpkg-source runs in
the checkout itself."""
import os
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest

from mowertest.packages import SOURCE, VERSION, artefacts, run, source_date_epoch, tracked_files
from mowertest.waits import seconds

TOP = "mower-%s/" % VERSION
# dpkg-source leaves these out of every source package by default.
LEFT_OUT = {".gitignore"}


def tarball_members(path, contents=False):
    """Its members by name; with contents, each file's bytes too."""
    with tarfile.open(path) as tar:
        members = {m.name: m for m in tar.getmembers()}
        if contents:
            return members, {name: tar.extractfile(m).read() for name, m in members.items() if m.isfile()}
        return members


class SourcePackage(unittest.TestCase):
    def test_the_tarball_holds_the_tracked_files_with_their_modes(self):
        members, contents = tarball_members(artefacts()["tarball"], contents=True)
        files = {name[len(TOP):]: m for name, m in members.items() if m.isfile()}
        tracked = {name: mode for name, mode in tracked_files().items() if name not in LEFT_OUT}
        self.assertEqual(sorted(files), sorted(tracked))
        epoch = source_date_epoch()
        for name, member in files.items():
            with self.subTest(name=name):
                self.assertEqual(stat.S_IMODE(member.mode), tracked[name])
                with open(os.path.join(SOURCE, name), "rb") as f:
                    self.assertEqual(contents[TOP + name], f.read())
        for name, member in members.items():
            with self.subTest(name=name):
                self.assertTrue(name.startswith(TOP) or name == TOP.rstrip("/"), name)
                self.assertEqual((member.uid, member.gid), (0, 0))
                self.assertLessEqual(member.mtime, epoch)
                if member.isdir():
                    self.assertEqual(stat.S_IMODE(member.mode), 0o755)

    def test_dpkg_source_unpacks_it_with_its_checksums(self):
        folder = tempfile.mkdtemp(prefix="mower-unpack-")
        self.addCleanup(shutil.rmtree, folder, True)
        run("dpkg-source", "--require-strong-checksums", "-x", artefacts()["dsc"],
            os.path.join(folder, "mower"))
        for name in ("debian/rules", "CMakeLists.txt", "src/main.cpp"):
            with open(os.path.join(SOURCE, name), "rb") as f, open(os.path.join(folder, "mower", name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)


class BuildFoldersLeftOut(unittest.TestCase):
    def test_dpkg_source_in_a_checkout_with_build_folders_leaves_them_out(self):
        # The tracked files, and beside them what a developer's builds leave.
        folder = tempfile.mkdtemp(prefix="mower-checkout-")
        self.addCleanup(shutil.rmtree, folder, True)
        tree = os.path.join(folder, "mower-" + VERSION)
        for name in tracked_files():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(tree, name))
        strays = ["build/CMakeCache.txt", "build-asan/mower", "build-windows/mower-windows.zip",
                  "dist/SHA256SUMS"]
        for name in strays:
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as f:
                f.write("left by a build\n")
        subprocess.run(["dpkg-source", "-b", tree], cwd=folder, check=True, capture_output=True, timeout=seconds(120))
        members = tarball_members(os.path.join(folder, "mower_%s.tar.xz" % VERSION))
        self.assertIn(TOP + "CMakeLists.txt", members)
        for name in strays:
            top_folder = TOP + name.split("/")[0]
            self.assertNotIn(top_folder, members)
            self.assertNotIn(TOP + name, members)


if __name__ == "__main__":
    unittest.main()
