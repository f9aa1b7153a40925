"""The .deb installed into this machine: the installed launcher starts the
game from anywhere, the lawn is drawn, Esc quits with status 0, a failing
game's status comes through the launcher, man finds the manual page, and
removing the package takes its files away again. The package is removed
even when a check fails (a mower package installed beforehand goes too)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy as np

from mowertest.game import Xvfb, expected_picture, read_bmp

DEB_DIR = os.environ["MOWER_DEB_DIR"]
VERSION = os.environ["MOWER_VERSION"]
LAUNCHER = "/usr/games/mower"
ASSETS = "/usr/share/games/mower"
SOURCE_ASSETS = os.environ["MOWER_ASSETS"]


def run(*args, timeout=120, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout, **kw).stdout


def remove():
    subprocess.run(["dpkg", "--purge", "mower"], capture_output=True, timeout=120)


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


class InstalledGame(unittest.TestCase):
    def setUp(self):
        arch = run("dpkg", "--print-architecture").strip()
        self.addCleanup(remove)
        run("dpkg", "-i", os.path.join(DEB_DIR, "mower_%s_%s.deb" % (VERSION, arch)))
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.folder = tempfile.mkdtemp(prefix="mower-installed-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.env = dict(os.environ, DISPLAY=self.xvfb.display)

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env, timeout=30)

    def test_the_installed_launcher_draws_the_lawn_and_esc_quits(self):
        # Started somewhere else: the launcher itself goes to the assets.
        game = subprocess.Popen([LAUNCHER], cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, game)
        window = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^mower$").split()[0]
        self.xdotool("windowfocus", "--sync", window)
        # The whole lawn long, but the 2 x 2 tiles under the mower, which
        # stands facing down at (240, 160).
        lawn = ["0"] * 150
        for column, row in ((7, 5), (8, 5), (7, 6), (8, 6)):
            lawn[row * 15 + column] = "1"
        picture = expected_picture({"lawn": "".join(lawn), "mower": [64, 240, 160]},
                                   read_bmp(os.path.join(SOURCE_ASSETS, "tileset.bmp")),
                                   read_bmp(os.path.join(SOURCE_ASSETS, "player.bmp")))
        # On a busy machine the first frame may come late: look a few times.
        shot_path = os.path.join(self.folder, "shot.bmp")
        deadline = time.monotonic() + 10
        while True:
            run("import", "-display", self.xvfb.display, "-window", "root", "-crop", "480x320+0+0",
                "-type", "TrueColor", "BMP3:" + shot_path)
            # The X server widens the 16-bit colours its own way: allow for it.
            difference = np.abs(read_bmp(shot_path).astype(int) - picture.astype(int)).max()
            if difference <= 4 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(difference, 4)

        self.xdotool("keydown", "Escape")
        time.sleep(0.15)
        self.xdotool("keyup", "Escape")
        self.assertEqual(game.wait(timeout=10), 0)

        # Without a display the game gives up with status 1: the launcher
        # hands that on too.
        alone = dict(self.env, PATH="/nonexistent")
        del alone["DISPLAY"]
        failed = subprocess.run([LAUNCHER], cwd=self.folder, env=alone, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
        self.assertEqual(failed.returncode, 1, failed.stdout)
        self.assertIn("cannot start the Allegro library", failed.stdout)

        # man finds the manual page the package brought.
        self.assertEqual(run("man", "-w", "mower").strip(), "/usr/share/man/man6/mower.6.gz")

        remove()
        self.assertFalse(os.path.exists(LAUNCHER))
        self.assertFalse(os.path.exists("/usr/share/man/man6/mower.6.gz"))
        self.assertFalse(os.path.exists(ASSETS))
        self.assertFalse(os.path.exists("/usr/lib/games/mower"))


if __name__ == "__main__":
    unittest.main()
