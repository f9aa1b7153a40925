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
from mowertest.facts import ARROWS, MOWER_H, MOWER_START, MOWER_W, PLAYER, SCREEN_W, TILESET
from mowertest.game import GAME, MAGENTA, Xvfb, as_16_bit, asset_image, expected_picture, settled, start_frame
from mowertest.realgame import RealGame, hold
from mowertest.waits import WaitTimedOut, wait_for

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


def first_frame(game, picture, what, timeout=60):
    """The first shot within the widening of the expected picture."""
    def off(shot):
        return int(np.abs(shot.astype(int) - picture.astype(int)).max())
    shots = []

    def near(shot):
        shots.append(off(shot))
        return shots[-1] <= WIDENING
    try:
        return wait_for(what, game.screenshot, done=near, timeout=timeout, step=0.2)
    except WaitTimedOut as late:
        raise WaitTimedOut("%s: the last shot was %s off in a colour" % (late, shots[-1])) from None


def facing_right_at(shot, sprite):
    """The x of each place on the mower's start row where the shot shows the
    whole right-facing mower."""
    opaque = ~np.all(sprite == MAGENTA, axis=-1)
    colours = as_16_bit(sprite).astype(int)[opaque]
    y = MOWER_START[1]
    return [x for x in range(0, SCREEN_W - MOWER_W + 1)
            if np.abs(shot[y:y + MOWER_H, x:x + MOWER_W].astype(int)[opaque] - colours).max() <= WIDENING]


class Smoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.arm64 = unpacked("arm64")
        cls.root = build_root()
        player, tileset = asset_image(PLAYER), asset_image(TILESET)
        cls.start = expected_picture(start_frame(), tileset, player)
        right = ARROWS["RIGHT"].frame
        cls.facing_right = player[0:MOWER_H, right * MOWER_W:(right + 1) * MOWER_W]

    def start_game(self, command, assets):
        game = Game(command, assets)
        self.addCleanup(game.close)
        return game

    def test_the_arm64_program_plays_as_the_other_under_qemu(self):
        started = time.monotonic()
        native = self.start_game([GAME], os.environ["MOWER_ASSETS"])
        reference = first_frame(native, self.start, "this build's first frame, as the assets make it")
        self.assertEqual(native.quit_with_escape(), 0, native.said())

        launched = time.monotonic()
        arm64 = self.start_game([shutil.which("qemu-aarch64"), "-L", self.root, os.path.join(self.arm64, PROGRAM)],
                                os.path.join(self.arm64, ASSETS))
        shot = first_frame(arm64, reference, "the arm64 program's first frame")
        differ = int(np.any(shot != reference, axis=-1).sum())
        self.assertEqual(differ, 0, "%d pixels differ from the %s program's first frame" % (differ, NATIVE))
        print("the arm64 program's first frame %.1f s after its start" % (time.monotonic() - launched))

        # Right held a little at a time, until the mower has gone right
        # along its row (the game may be too busy to see a short hold).
        def drove_right():
            hold(lambda: arm64.xdotool("keydown", "Right"), lambda: arm64.xdotool("keyup", "Right"), 0.3)
            still = settled(arm64.screenshot, 60, pause=0.3)
            return [x for x in facing_right_at(still, self.facing_right) if x > MOWER_START[0]]
        places = wait_for("the mower drives right from %d" % MOWER_START[0], drove_right, done=len, timeout=120)
        self.assertEqual(len(places), 1, "the mower facing right in more than one place: %s" % places)
        print("the mower drove right to x = %d" % places[0])

        self.assertEqual(arm64.quit_with_escape(), 0, arm64.said())
        print("in %.1f s in all" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
