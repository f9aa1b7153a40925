"""The .deb that the Debian build makes: its name and control fields, its
files and their modes, and the menu entry, metainfo, icons, manual page,
changelog and copyright inside it."""
import gzip
import os
import re
import shutil
import stat
import subprocess
import unittest

import numpy as np

from mowertest.facts import ASSET_NAMES, FLASH_NAMES, PLAYER
from mowertest.game import read_bmp, read_png
from mowertest.packages import SOURCE, VERSION, artefacts, desktop_entry, run, unpack_deb
from mowertest.waits import seconds

APP_ID = os.environ["MOWER_APP_ID"]
ASSETS = os.environ["MOWER_ASSETS"]
RELEASE_DATE = os.environ["MOWER_RELEASE_DATE"]
HOMEPAGE = os.environ["MOWER_HOMEPAGE"]

ICON_SIZES = (16, 32, 48, 64, 128, 256)
# Every file of the package and its mode.
LAYOUT = {
    "usr/games/mower": 0o755,
    "usr/lib/games/mower/mower": 0o755,
    "usr/lib/games/mower/default.cfg": 0o644,
    "usr/share/applications/%s.desktop" % APP_ID: 0o644,
    "usr/share/metainfo/%s.metainfo.xml" % APP_ID: 0o644,
    "usr/share/doc/mower/copyright": 0o644,
    "usr/share/doc/mower/changelog.gz": 0o644,
    "usr/share/man/man6/mower.6.gz": 0o644,
}
LAYOUT.update({"usr/share/games/mower/" + name: 0o644 for name in ASSET_NAMES})
LAYOUT.update({"usr/share/icons/hicolor/%dx%d/apps/mower.png" % (s, s): 0o644 for s in ICON_SIZES})


def manual(page):
    """The page as man shows it, each paragraph on one line (none hyphenated)."""
    return run("man", "-E", "UTF-8", "-l", page, env=dict(os.environ, MANWIDTH="1000"))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = artefacts()["deb"]
        cls.root = unpack_deb(cls.deb)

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
        self.assertEqual(field("Homepage"), HOMEPAGE)
        # The package that owns the Allegro library the program is linked with.
        linked = re.search(r"=> (\S*liballeg\S*)", run("ldd", self.path("usr/lib/games/mower/mower"))).group(1)
        owner = run("dpkg", "-S", os.path.realpath(linked)).split(":")[0]
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        self.assertIn(owner, depends)
        self.assertIn("libc6", depends)
        # The tune's instruments are freepats' own files, read where the
        # freepats package puts them: a dependency, with none of its data
        # in this package (so nothing of it built in either).
        self.assertIn("freepats", depends)
        self.assertEqual(field("Built-Using"), "")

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

    def test_the_assets_and_the_patch_index_are_the_built_ones(self):
        for name in ASSET_NAMES:
            with self.subTest(name=name):
                with open(self.path("usr/share/games/mower/" + name), "rb") as f, \
                        open(os.path.join(ASSETS, name), "rb") as g:
                    self.assertEqual(f.read(), g.read())
        with open(self.path("usr/lib/games/mower/default.cfg"), "rb") as f, \
                open(os.environ["MOWER_PATCH_SET"], "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertIn("ELF 64-bit", run("file", "-b", self.path("usr/lib/games/mower/mower")))

    def test_menu_entry_and_metainfo_validate_and_agree(self):
        desktop = self.path("usr/share/applications/%s.desktop" % APP_ID)
        metainfo = self.path("usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        run("desktop-file-validate", desktop)
        run("appstreamcli", "validate", "--no-net", metainfo)
        entry = desktop_entry(desktop)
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
        frame = read_bmp(os.path.join(ASSETS, PLAYER))[:, 0:64]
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

    def test_the_copyright_file_covers_our_code_and_names_the_freepats_licence(self):
        with open(self.path("usr/share/doc/mower/copyright")) as f:
            paragraphs = [p for p in f.read().split("\n\n") if p.strip()]
        header = paragraphs[0]
        self.assertTrue(header.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        files = {re.search(r"^Files: (.*)$", p, re.M).group(1): re.search(r"^License: (.*)$", p, re.M).group(1)
                 for p in paragraphs if p.startswith("Files:")}
        self.assertEqual(files, {"*": "Expat"})
        whole = re.search(r"^License: (.*)$", header, re.M).group(1).split(" and ")
        self.assertEqual(whole, ["Expat"])
        # The metainfo says the same, in SPDX's name for it.
        with open(self.path("usr/share/metainfo/%s.metainfo.xml" % APP_ID)) as f:
            self.assertEqual(re.search(r"<project_license>(.*)</project_license>", f.read()).group(1), "MIT")
        # None of freepats' data is in the package; the header says whose
        # the instruments are, and where their licence is.
        comment = " ".join(re.search(r"^Comment:(.*(?:\n .*)*)", header, re.M).group(1).split())
        for words in ("default.cfg", "freepats", "GPL-2+", "/usr/share/doc/freepats/copyright"):
            self.assertIn(words, comment)
        # Every licence named has its text in a paragraph of its own.
        texts = {p.split("\n", 1)[0][len("License: "):] for p in paragraphs if p.startswith("License:")}
        self.assertEqual(set(files.values()) | set(whole), texts)
        for p in paragraphs:
            if p.startswith("License:"):
                self.assertGreater(len(p.splitlines()), 5, p.splitlines()[0])

    def test_the_version_and_release_date_agree_in_changelog_manual_and_metainfo(self):
        with gzip.open(self.path("usr/share/doc/mower/changelog.gz"), "rt") as f:
            changelog = f.read()
        top = re.match(r"mower \((\S+)\) \S+; urgency=\S+\n", changelog)
        self.assertEqual(top.group(1), VERSION)
        signed = re.search(r"^ -- .+>  (.+)$", changelog, re.M).group(1)
        self.assertEqual(run("date", "-u", "-d", signed, "+%Y-%m-%d").strip(), RELEASE_DATE)
        with gzip.open(self.path("usr/share/man/man6/mower.6.gz"), "rt") as f:
            title = next(line for line in f if line.startswith(".TH "))
        self.assertEqual(title.split('"')[1:4:2], [RELEASE_DATE, "mower " + VERSION])
        with open(self.path("usr/share/metainfo/%s.metainfo.xml" % APP_ID)) as f:
            releases = re.findall(r'<release version="([^"]+)" date="([^"]+)"', f.read())
        self.assertEqual(releases[0], (VERSION, RELEASE_DATE))

    def test_every_text_a_player_reads_warns_of_the_flashing_victory_screen(self):
        texts = {}
        # (and the Windows zip's own text)
        for name in ("README.md", "windows/README.txt"):
            with open(os.path.join(SOURCE, name)) as f:
                texts[name] = f.read()
        texts["package description"] = run("dpkg-deb", "-f", self.deb, "Description")
        with open(self.path("usr/share/metainfo/%s.metainfo.xml" % APP_ID)) as f:
            texts["metainfo"] = f.read()
        texts["manual page"] = manual(self.path("usr/share/man/man6/mower.6.gz"))
        for where, text in texts.items():
            with self.subTest(where=where):
                words = " ".join(text.split())
                self.assertRegex(words, r"(?i)photosensitiv")
                # the game's two colours, as the documents name them (docs.facts)
                self.assertRegex(words, r"(?i)flash\w* .*%s and %s" % FLASH_NAMES)
                self.assertRegex(words, r"(?i)seizures")


class ManualPage(unittest.TestCase):
    """The manual page the package installs, as man and groff read it."""

    @classmethod
    def setUpClass(cls):
        cls.root = unpack_deb()
        cls.page = os.path.join(cls.root, "usr/share/man/man6/mower.6.gz")
        with gzip.open(cls.page, "rt") as f:
            cls.source = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_it_renders_without_a_warning(self):
        # man's own warnings, then groff's with every warning turned on.
        shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", self.page], capture_output=True,
                               text=True, timeout=seconds(60), env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertIn("EXIT STATUS", shown.stdout)
        checked = subprocess.run(["groff", "-ww", "-z", "-man"], input=self.source, capture_output=True,
                                 text=True, timeout=seconds(60))
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))
        # The line the whatis database takes from it.
        self.assertEqual(run("lexgrog", self.page).split(": ", 1)[1].strip(),
                         '"mower - drive a lawn mower over every tile of the lawn"')

    def test_its_sections_and_keys(self):
        sections = re.findall(r"^\.SH (.+)$", self.source, re.M)
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "WARNING", "CONTROLS", "FILES",
                                    "EXIT STATUS", "LICENCE"])
        text = manual(self.page)
        for key in ("W, A, S, D", "arrow keys", "F5", "Esc or F4"):
            self.assertIn(key, text)
        for name in ASSET_NAMES + ("default.cfg",):
            self.assertIn(name, text)

    def test_the_paths_it_names_are_the_packages(self):
        paths = set(re.findall(r"^\.I (/\S+?)\.?$", self.source, re.M))
        paths |= set(re.findall(r"^\.IR (/\S+?) \.$", self.source, re.M))
        self.assertEqual(paths, {"/usr/games/mower", "/usr/lib/games/mower/mower",
                                 "/usr/lib/games/mower/default.cfg", "/usr/share/games/mower/",
                                 "/usr/share/doc/mower/copyright"})
        for path in paths:
            self.assertTrue(os.path.exists(os.path.join(self.root, path.lstrip("/"))), path)


if __name__ == "__main__":
    unittest.main()
