"""The .deb that cpack makes: its name and control fields, its files and
their modes, and the menu entry, metainfo, icons and copyright inside it."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import numpy as np

from game import read_bmp

DEB_DIR = os.environ["MOWER_DEB_DIR"]
VERSION = os.environ["MOWER_VERSION"]
APP_ID = os.environ["MOWER_APP_ID"]
ASSETS = os.environ["MOWER_ASSETS"]
SOURCE = os.environ["MOWER_SOURCE"]

ICON_SIZES = (16, 32, 48, 64, 128, 256)
ASSET_NAMES = ("tileset.bmp", "player.bmp", "mower.wav", "airborneRPGM2k3.mid")
# Every file of the package and its mode.
LAYOUT = {
    "usr/games/mower": 0o755,
    "usr/lib/games/mower/mower": 0o755,
    "usr/lib/games/mower/patches.dat": 0o644,
    "usr/share/applications/%s.desktop" % APP_ID: 0o644,
    "usr/share/metainfo/%s.metainfo.xml" % APP_ID: 0o644,
    "usr/share/doc/mower/copyright": 0o644,
}
LAYOUT.update({"usr/share/games/mower/" + name: 0o644 for name in ASSET_NAMES})
LAYOUT.update({"usr/share/icons/hicolor/%dx%d/apps/mower.png" % (s, s): 0o644 for s in ICON_SIZES})


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=60).stdout


def deb_path():
    arch = run("dpkg", "--print-architecture").strip()
    return os.path.join(DEB_DIR, "mower_%s_%s.deb" % (VERSION, arch))


def read_png(path):
    """RGBA pixels [y][x], decoded by ImageMagick rather than by our own code."""
    size = run("identify", "-format", "%w %h", path).split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True, timeout=60).stdout
    return np.frombuffer(raw, np.uint8).reshape(height, width, 4)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = deb_path()
        cls.root = tempfile.mkdtemp(prefix="mower-deb-")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def test_control_fields_and_the_allegro_runtime_it_links_against(self):
        field = lambda name: run("dpkg-deb", "-f", self.deb, name).strip()
        self.assertEqual(field("Package"), "mower")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Section"), "games")
        # The package that owns the Allegro library the program is linked with.
        linked = re.search(r"=> (\S*liballeg\S*)", run("ldd", os.environ["MOWER_BIN"])).group(1)
        owner = run("dpkg", "-S", os.path.realpath(linked)).split(":")[0]
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        self.assertIn(owner, depends)
        self.assertIn("libc6", depends)

    def test_files_modes_and_owners_follow_the_games_layout(self):
        files, dirs = {}, {}
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, _, _, _, name = line.split(None, 5)
            name = name[2:].rstrip("/")
            self.assertEqual(owner, "root/root", name)
            (dirs if mode[0] == "d" else files)[name] = mode
        self.assertEqual(sorted(files), sorted(LAYOUT))
        for name, mode in LAYOUT.items():
            self.assertEqual(files[name], stat.filemode(stat.S_IFREG | mode), name)
        self.assertEqual(set(dirs.values()), {"drwxr-xr-x"})

    def test_the_assets_and_patches_are_the_built_ones(self):
        for name in ASSET_NAMES:
            with self.subTest(name=name):
                with open(self.path("usr/share/games/mower/" + name), "rb") as f, \
                        open(os.path.join(ASSETS, name), "rb") as g:
                    self.assertEqual(f.read(), g.read())
        with open(self.path("usr/lib/games/mower/patches.dat"), "rb") as f, \
                open(os.environ["MOWER_PATCHES"], "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertIn("ELF 64-bit", run("file", "-b", self.path("usr/lib/games/mower/mower")))

    def test_menu_entry_and_metainfo_validate_and_agree(self):
        desktop = self.path("usr/share/applications/%s.desktop" % APP_ID)
        metainfo = self.path("usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        run("desktop-file-validate", desktop)
        run("appstreamcli", "validate", "--no-net", metainfo)
        with open(desktop) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Exec"], '"/usr/games/mower"')
        self.assertEqual(entry["Categories"], "Game;ArcadeGame;")
        self.assertEqual(entry["Icon"], "mower")
        with open(metainfo) as f:
            xml = f.read()
        self.assertIn("<id>%s</id>" % APP_ID, xml)
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID, xml)
        self.assertIn('<release version="%s"' % VERSION, xml)
        screenshot = re.search(r"<image>https://\S+/(docs/screenshot\.png)</image>", xml)
        self.assertTrue(os.path.exists(os.path.join(SOURCE, screenshot.group(1))))

    def test_icons_are_the_mower_scaled_by_nearest_neighbour(self):
        frame = read_bmp(os.path.join(ASSETS, "player.bmp"))[:, 0:64]
        clear = np.all(frame == (255, 0, 255), axis=-1)
        colours = {tuple(c) for c in frame[~clear]}
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = read_png(self.path("usr/share/icons/hicolor/%dx%d/apps/mower.png" % (size, size)))
                self.assertEqual(icon.shape, (size, size, 4))
                alpha = icon[..., 3]
                self.assertEqual(set(np.unique(alpha)), {0, 255})
                if size >= 64:
                    # Each sprite pixel becomes a whole block.
                    k = size // 64
                    big = np.repeat(np.repeat(frame, k, axis=0), k, axis=1)
                    opaque = ~np.repeat(np.repeat(clear, k, axis=0), k, axis=1)
                    np.testing.assert_array_equal(alpha == 255, opaque)
                    np.testing.assert_array_equal(icon[opaque][:, :3], big[opaque])
                else:
                    # Smaller: only the sprite's own colours, no blends, and
                    # about as much of it see-through.
                    self.assertLessEqual({tuple(c) for c in icon[alpha == 255][:, :3]}, colours)
                    self.assertAlmostEqual(np.mean(alpha == 0), np.mean(clear), delta=0.06)

    def test_the_copyright_file_covers_our_code_and_the_freepats_patches(self):
        with open(self.path("usr/share/doc/mower/copyright")) as f:
            paragraphs = [p for p in f.read().split("\n\n") if p.strip()]
        self.assertTrue(paragraphs[0].startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        files = {re.search(r"^Files: (.*)$", p, re.M).group(1): re.search(r"^License: (.*)$", p, re.M).group(1)
                 for p in paragraphs if p.startswith("Files:")}
        self.assertEqual(files["*"], "Expat")
        self.assertTrue(files["patches.dat"].startswith("GPL-2+"))
        # Every licence named has its text in a paragraph of its own.
        texts = {p.split("\n", 1)[0][len("License: "):] for p in paragraphs if p.startswith("License:")}
        self.assertEqual(set(files.values()), texts)


if __name__ == "__main__":
    unittest.main()
