"""The lawn: 150 tiles in place, drawn masked from the tile image, counted afresh."""
import shutil
import unittest

import numpy as np

from mowertest.facts import PLAYER, TILESET
from mowertest.game import MAGENTA, GameTest, asset_image, expected_picture, workdir_with


class Lawn(GameTest):
    def test_before_any_tick_every_tile_is_long_grass_in_its_place(self):
        run = self.run_script([(0, [])], capture=[1])
        frame = run.frame(1)
        self.assertEqual(frame["tiles"], 150)
        self.assertFalse(frame["misplaced"])
        self.assertEqual(frame["lawn"], "0" * 150)
        picture = expected_picture(frame, asset_image(TILESET), asset_image(PLAYER))
        np.testing.assert_array_equal(run.image(1), picture)

    def test_mowed_tiles_show_the_second_frame(self):
        # Up 64: the mower moves before each mark, so row 6 is never mowed;
        # rows 3 to 5 are, and row 5 lies in view behind the mower.
        run = self.run_script([(64, ["UP"]), (0, [])], capture=[2])
        frame = run.frame(2)
        mowed = {(c, r) for c in range(15) for r in range(10) if frame["lawn"][r * 15 + c] == "1"}
        self.assertEqual(mowed, {(c, r) for c in (7, 8) for r in (3, 4, 5)})
        picture = expected_picture(frame, asset_image(TILESET), asset_image(PLAYER))
        np.testing.assert_array_equal(run.image(2), picture)

    def test_tiles_are_drawn_masked_and_only_from_the_top_left_64_by_32(self):
        # A tile image with holes of magenta, and a loud colour outside 64 x 32.
        tileset = np.zeros((48, 96, 3), np.uint8)
        tileset[:, :] = (250, 10, 10)
        ys, xs = np.mgrid[0:32, 0:64]
        tileset[0:32, 0:64, 0] = xs * 3
        tileset[0:32, 0:64, 1] = ys * 7
        tileset[0:32, 0:64, 2] = 90
        tileset[0:32, 0:64][(xs + ys) % 5 == 0] = MAGENTA
        workdir = workdir_with(tileset_bmp=tileset)
        self.addCleanup(shutil.rmtree, workdir)
        run = self.run_script([(0, []), (40, ["UP"])], workdir=workdir, capture=[1, 2])
        for number in (1, 2):
            image = run.image(number)
            picture = expected_picture(run.frame(number), tileset, asset_image(PLAYER))
            np.testing.assert_array_equal(image, picture)
            self.assertFalse(np.any(np.all(image == (255, 8, 8), axis=-1)))
        # Under a hole the cleared back buffer shows: black.
        self.assertTrue(np.all(run.image(1)[0, 0] == 0))

    def test_the_count_starts_from_zero_in_every_frame(self):
        # 6 tiles mowed (columns 7 to 9 of rows 5 and 6) and shown for 60
        # frames: a running total would reach 150 exactly, in the 25th.
        run = self.run_script([(32, ["RIGHT"])] + [(0, [])] * 60)
        self.assertEqual(run.frames[0]["lawn"].count("1"), 6)
        self.assertEqual(run.calls("stop_sample"), [])
        self.assertEqual(run.calls("play_midi"), [])
        self.assertTrue(all(f["tiles"] == 150 for f in run.frames))


if __name__ == "__main__":
    unittest.main()
