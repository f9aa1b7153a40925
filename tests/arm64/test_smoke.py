"""The arm64 package's program played under qemu-aarch64, with the arm64
libraries of the system it was built in, beside this build's program, each
in an X server of its own: the arm64 one shows the same first
frame, to the pixel; a held arrow key drives its mower; Esc ends it with
status 0.

Both run by the real clock, the arm64 one emulated on a machine that may be
busy: each check waits as long as it must, and holds a key until the game
has seen it, but asks for no less."""
import os
import shutil
import time
import unittest

import numpy as np

from mowertest.arm64 import ASSETS, NATIVE, PROGRAM, build_root, unpacked
from mowertest.facts import PLAYER, TILESET
from mowertest.game import GAME, MAGENTA, Xvfb, as_16_bit, asset_image, expected_picture
from mowertest.realgame import RealGame

START = (240, 160)
# The X server widens the game's 16-bit colours its own way: allow for it.
WIDENING = 4


class Game(RealGame):
    """One program in an X server of its own, its window focused."""

    def __init__(self, command, cwd):
        self.xvfb = Xvfb()
        try:
            super().__init__(self.xvfb.display, command=command, cwd=cwd, record=False, timeout=120)
        except BaseException:
            self.xvfb.close()
            raise

    def settled(self, timeout=60):
        """The picture once two shots in a row agree."""
        deadline = time.monotonic() + timeout
        shot = self.screenshot()
        while True:
            time.sleep(0.3)
            again = self.screenshot()
            if np.array_equal(shot, again) or time.monotonic() > deadline:
                return again
            shot = again

    def quit_with_escape(self, timeout=60):
        """Holds Esc until the program ends; its exit status."""
        self.xdotool("keydown", "Escape")
        try:
            return self.wait(timeout=timeout)
        finally:
            self.xdotool("keyup", "Escape", check=False)

    def close(self):
        super().close()
        self.xvfb.close()


def first_frame(game, picture, timeout=60):
    """The first shot within the widening of the expected picture (the last
    one, if none comes in time)."""
    deadline = time.monotonic() + timeout
    while True:
        shot = game.screenshot()
        if np.abs(shot.astype(int) - picture.astype(int)).max() <= WIDENING or time.monotonic() > deadline:
            return shot
        time.sleep(0.2)


def facing_right_at(shot, sprite):
    """The x of each place on the mower's start row where the shot shows the
    whole right-facing mower."""
    opaque = ~np.all(sprite == MAGENTA, axis=-1)
    colours = as_16_bit(sprite).astype(int)[opaque]
    y = START[1]
    return [x for x in range(0, 480 - 64 + 1)
            if np.abs(shot[y:y + 64, x:x + 64].astype(int)[opaque] - colours).max() <= WIDENING]


class Smoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.arm64 = unpacked("arm64")
        cls.root = build_root()
        player, tileset = asset_image(PLAYER), asset_image(TILESET)
        # The start: the whole lawn long but the 2 x 2 tiles under the
        # mower, which stands facing down at (240, 160).
        lawn = ["0"] * 150
        for column, row in ((7, 5), (8, 5), (7, 6), (8, 6)):
            lawn[row * 15 + column] = "1"
        cls.start = expected_picture({"lawn": "".join(lawn), "mower": [64, *START]}, tileset, player)
        cls.facing_right = player[0:64, 192:256]

    def start_game(self, command, assets):
        game = Game(command, assets)
        self.addCleanup(game.close)
        return game

    def test_the_arm64_program_plays_as_the_other_under_qemu(self):
        started = time.monotonic()
        native = self.start_game([GAME], os.environ["MOWER_ASSETS"])
        reference = first_frame(native, self.start)
        self.assertLessEqual(np.abs(reference.astype(int) - self.start.astype(int)).max(), WIDENING)
        self.assertEqual(native.quit_with_escape(), 0, native.said())

        launched = time.monotonic()
        arm64 = self.start_game([shutil.which("qemu-aarch64"), "-L", self.root, os.path.join(self.arm64, PROGRAM)],
                                os.path.join(self.arm64, ASSETS))
        shot = first_frame(arm64, reference)
        differ = int(np.any(shot != reference, axis=-1).sum())
        self.assertEqual(differ, 0, "%d pixels differ from the %s program's first frame" % (differ, NATIVE))
        print("the arm64 program's first frame %.1f s after its start" % (time.monotonic() - launched))

        # Right held a little at a time, until the mower has gone right
        # along its row (the game may be too busy to see a short hold).
        places = []
        deadline = time.monotonic() + 120
        while not places and time.monotonic() < deadline:
            arm64.xdotool("keydown", "Right")
            time.sleep(0.3)
            arm64.xdotool("keyup", "Right")
            places = [x for x in facing_right_at(arm64.settled(), self.facing_right) if x > START[0]]
        self.assertEqual(len(places), 1, "the mower did not drive right from %d" % START[0])
        print("the mower drove right to x = %d" % places[0])

        self.assertEqual(arm64.quit_with_escape(), 0, arm64.said())
        print("in %.1f s in all" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
