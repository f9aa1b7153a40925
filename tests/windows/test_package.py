"""The zip a Windows player gets: mower.exe is a 64-bit GUI program that
imports only Windows' own DLLs, with the game's icon and its version
information built in, and the zip holds it with patches.dat, the assets
and the documents, byte for byte, in a fixed order with fixed modes and
times, so that the same commit gives the same zip."""
import datetime
import glob
import os
import re
import subprocess
import tempfile
import unittest
import zipfile

from mowertest.facts import ASSET_NAMES, SOURCE
from mowertest.game import icon_mismatch, read_png
from mowertest.packages import VERSION, desktop_entry
from mowertest.wine import BUILD
from mowertest.waits import seconds

# DLLs every Windows has: the system's, DirectX's and the C runtime's.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "ole32.dll",
               "dinput.dll", "dinput8.dll", "ddraw.dll", "dsound.dll", "winmm.dll",
               "msvcrt.dll", "advapi32.dll", "shell32.dll"}
EXE = os.path.join(BUILD, "game", "mower.exe")
# The sizes Windows shows a program's icon at: the title bar's and the
# taskbar's, Alt-Tab's, and Explorer's large and extra large icons.
WINDOWS_ICON_SIZES = [16, 32, 48, 256]
# Allegro's window loads the icon group of this name (resource names are
# kept in capitals).
ALLEGRO_ICON = "ALLEGRO_ICON"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(os.path.join(BUILD, "mower-windows.zip")) as z:
            cls.entries = z.infolist()
            cls.files = {i.filename: z.read(i) for i in cls.entries if not i.is_dir()}
        # What a Windows player reads, by its name in the zip.
        cls.docs = {"README.txt": "windows/README.txt", "LICENSE": "LICENSE"}
        cls.order = (["mower/", "mower/mower.exe", "mower/patches.dat"]
                     + ["mower/" + a for a in ASSET_NAMES + tuple(cls.docs)] + ["mower/LICENSE-patches.txt"])

    def test_the_zip_holds_the_files_in_order_byte_for_byte(self):
        self.assertEqual([i.filename for i in self.entries], self.order)
        # DIGMID's instruments are made by the same rule as the Linux build's.
        sources = [(a, os.path.join(SOURCE, "assets", a)) for a in ASSET_NAMES] \
            + [(d, os.path.join(SOURCE, path)) for d, path in self.docs.items()] \
            + [("mower.exe", EXE), ("patches.dat", os.environ["MOWER_LINUX_PATCHES"])]
        for name, path in sources:
            with self.subTest(name=name):
                self.assertTrue(self.files.get("mower/" + name) == read(path),
                                "%s in the zip is not %s" % (name, path))
        notice = self.files.get("mower/LICENSE-patches.txt", b"").decode()
        for words in ("As a special exception, if you create a composition", "GNU GENERAL PUBLIC LICENSE",
                      "Version 2, June 1991"):
            self.assertIn(words, notice, "LICENSE-patches.txt gives the freepats exception and the GPL version 2")

    def test_nothing_of_the_machine_or_the_moment_of_the_build(self):
        # Each entry has the last commit's time in UTC (zip keeps even
        # seconds and rounds odd ones up), and a mode of its kind.
        commit = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, timeout=seconds(60)).stdout.strip()
        if commit:
            when = datetime.datetime.fromtimestamp(int(commit) + int(commit) % 2, datetime.timezone.utc)
            self.assertEqual({datetime.datetime(*i.date_time) for i in self.entries},
                             {when.replace(tzinfo=None)}, "every entry has the last commit's time")
        modes = {i.filename: oct((i.external_attr >> 16) & 0o7777) for i in self.entries}
        self.assertEqual(modes, {n: oct(0o755 if n in ("mower/", "mower/mower.exe") else 0o644) for n in self.order},
                         "modes 755 for the folder and the program, 644 for the rest")
        self.assertEqual([i.filename for i in self.entries if i.extra], [],
                         "entries with extra fields (owner ids, extra time stamps)")
        exe = self.files.get("mower/mower.exe", b"")
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0", "mower.exe has a PE header")
        self.assertEqual(exe[pe + 8:pe + 12].hex(), "00000000", "its header has no link time")

    def test_a_64_bit_gui_program_that_imports_only_system_dlls(self):
        info = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE],
                              capture_output=True, text=True, check=True, timeout=seconds(60)).stdout
        self.assertIn("file format pei-x86-64", info, "mower.exe is a 64-bit Windows program")
        subsystem = re.search(r"^Subsystem\s+(\w+)", info, re.M)
        self.assertIsNotNone(subsystem, "objdump shows no PE subsystem")
        self.assertEqual(int(subsystem.group(1), 16), 2, "its PE subsystem is 2, a GUI program")
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", info)}
        self.assertTrue(dlls, "objdump shows no imported DLL")
        self.assertEqual(dlls - SYSTEM_DLLS, set(), "it imports only system DLLs (imports %s)" % sorted(dlls))


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True, timeout=seconds(60)).stdout


class Resources(unittest.TestCase):
    """What Windows shows of the program from its resources, read with
    icoutils and MinGW's resource compiler."""

    @classmethod
    def setUpClass(cls):
        cls.listed = run("wrestool", "-l", EXE)

    def test_its_one_icon_is_the_one_allegro_gives_its_window_and_the_games_own(self):
        groups = re.findall(r"--type=14 --name='?([^' ]+)'? ", self.listed)
        self.assertEqual(groups, [ALLEGRO_ICON], "mower.exe's icon groups")
        with tempfile.TemporaryDirectory() as folder:
            ico = os.path.join(folder, "mower.ico")
            run("wrestool", "-x", "--type=14", "--name=" + ALLEGRO_ICON, "-o", ico, EXE)
            run("icotool", "-x", "-o", folder, ico)
            images = {int(re.search(r"_(\d+)x\d+x32\.png$", path).group(1)): path
                      for path in glob.glob(os.path.join(folder, "*.png"))}
            self.assertEqual(sorted(images), WINDOWS_ICON_SIZES, "the icon's sizes (in 32-bit colour)")
            for size, path in images.items():
                with self.subTest(size=size):
                    want = read_png(os.path.join(os.environ["MOWER_LINUX_ICONS"], "%d.png" % size))
                    self.assertIsNone(icon_mismatch(read_png(path), want))

    def test_its_version_information_names_the_game_its_version_and_licence(self):
        self.assertEqual(len(re.findall(r"--type=16 ", self.listed)), 1, "mower.exe's version information")
        rc = run("x86_64-w64-mingw32-windres", "-i", EXE, "-O", "rc")
        self.assertEqual(re.findall(r"^ *FILEVERSION (.*)$", rc, re.M), [", ".join(VERSION.split(".") + ["0"])])
        values = dict(re.findall(r'^ *VALUE "(\w+)", "([^"]*)"$', rc, re.M))
        self.assertEqual(values.get("ProductVersion"), VERSION)
        self.assertEqual(values.get("FileVersion"), VERSION)
        # The name the menu entry gives the game.
        name = desktop_entry(os.path.join(SOURCE, "packaging", "mower.desktop.in"))["Name"]
        self.assertEqual(values.get("ProductName"), name)
        self.assertIn(name, values.get("FileDescription", ""))
        self.assertEqual(values.get("OriginalFilename"), "mower.exe")
        # The copyright and the licence's name, as LICENSE has them.
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            lines = [line.strip() for line in f if line.strip()]
        copyright_line = next(line for line in lines if line.startswith("Copyright "))
        for words in (lines[0], copyright_line):
            self.assertIn(words, values.get("LegalCopyright", ""))


if __name__ == "__main__":
    unittest.main()
