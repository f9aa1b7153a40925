"""The mower: steering, mowing the 2 x 2 tiles at its corner, and the win."""
import unittest

import numpy as np

from mowertest.facts import FULL_MOW, FULL_MOW_TICKS, PLAYER, TILES_X, TILES_Y, TILESET
from mowertest.game import (GameTest, asset_image, expected_picture, lawn_grid, remove_run_files, run_game,
                            script_text)


MOWN = "1" * (TILES_X * TILES_Y)     # the record's lawn, all of it mowed


def mowed_set(frame):
    grid = lawn_grid(frame)
    return {(c, r) for c in range(TILES_X) for r in range(TILES_Y) if grid[c][r]}


class Mower(GameTest):
    def test_start_position_facing_and_first_marks(self):
        run = self.run_script([(0, []), (1, [])], capture=[1])
        self.assertEqual(run.frame(1)["mower"], [64, 240, 160])   # facing down: source x 64
        self.assertEqual(mowed_set(run.frame(1)), set())
        # The image also covers column 9; only the 2 x 2 at its corner is mowed.
        self.assertEqual(mowed_set(run.frame(2)), {(7, 5), (7, 6), (8, 5), (8, 6)})
        self.assertEqual(run.frame(2)["mower"], [64, 240, 160])
        picture = expected_picture(run.frame(1), asset_image(TILESET), asset_image(PLAYER))
        np.testing.assert_array_equal(run.image(1), picture)

    def test_steering_table(self):
        # keys held for 10 ticks -> (dx, dy, facing)
        cases = [
            (["W"], 0, -10, 0), (["UP"], 0, -10, 0),
            (["S"], 0, 10, 1), (["DOWN"], 0, 10, 1),
            (["A"], -10, 0, 2), (["LEFT"], -10, 0, 2),
            (["D"], 10, 0, 3), (["RIGHT"], 10, 0, 3),
            (["W", "S"], 0, -10, 0), (["A", "D"], -10, 0, 2),
            (["W", "D"], 0, -10, 0), (["S", "A"], 0, 10, 1),
            (["A", "UP"], 0, -10, 0), (["DOWN", "RIGHT"], 0, 10, 1),
            (["LEFT", "D"], -10, 0, 2),
        ]
        passes = []
        for keys, _, _, _ in cases:
            passes += [(10, keys), (5, [])]   # then released: stays, keeps its facing
        run = self.run_script(passes)
        x, y = 240, 160
        for i, (keys, dx, dy, facing) in enumerate(cases):
            x, y = x + dx, y + dy
            moved, rested = run.frame(2 * i + 1), run.frame(2 * i + 2)
            self.assertEqual(moved["mower"], [64 * facing, x, y], keys)
            self.assertEqual(rested["mower"], [64 * facing, x, y], keys)

    def test_three_pending_ticks_with_right_held(self):
        run = self.run_script([(1, []), (3, ["RIGHT"]), (0, [])])
        self.assertEqual([f["mower"] for f in run.frames[:3]],
                         [[64, 240, 160], [192, 243, 160], [192, 243, 160]])
        self.assertEqual(len(run.frames), 4)   # three passes, then the quit pass

    def test_every_tick_marks_not_just_the_last_of_a_pass(self):
        # From off the lawn (x = -70, rows 3 and 4) 140 ticks right in one pass:
        # the ticks on the way mow columns 0 and 1, the last one columns 2 and 3.
        run = self.run_script([(160 + 64, ["UP"]), (310, ["LEFT"]), (64 + 96, ["DOWN"]), (140, ["RIGHT"])])
        before, after = mowed_set(run.frame(3)), mowed_set(run.frame(4))
        self.assertEqual(run.frame(4)["mower"], [192, 70, 96])
        self.assertEqual(after - before, {(c, r) for c in range(4) for r in (3, 4)})

    def marks_at(self, staging, last_key):
        """Drives off the lawn, then to a spot, then one tick onto it; returns
        the tiles that last tick mowed and the frames on the way."""
        run = self.run_script(staging + [(0, []), (1, [last_key])])
        frames = run.frames
        return mowed_set(frames[len(staging) + 1]) - mowed_set(frames[len(staging)]), run

    def test_columns_marked_near_the_left_and_right_edges(self):
        # Above the lawn at y = -64 nothing is marked; one tick down (y = -63,
        # row -1 by truncation) marks row 0 in the columns at x.
        cases = [  # x -> columns of row 0
            (-1, {0, 1}), (-31, {0, 1}), (-32, {0}), (-63, {0}), (-64, set()), (-500, set()),
            (416, {13, 14}), (447, {13, 14}), (448, {14}), (479, {14}), (480, set()), (900, set()),
        ]
        for x, columns in cases:
            with self.subTest(x=x):
                key = "LEFT" if x < 240 else "RIGHT"
                staging = [(224, ["UP"]), (abs(x - 240), [key])]
                new, run = self.marks_at(staging, "DOWN")
                self.assertEqual(run.frames[-2]["mower"], [64, x, -63])
                self.assertEqual(new, {(c, 0) for c in columns})
                # Driving along above the lawn mowed nothing.
                self.assertEqual(mowed_set(run.frame(2)), mowed_set(run.frame(1)))

    def test_rows_marked_near_the_top_and_bottom_edges(self):
        # Left of the lawn at x = -64 nothing is marked; one tick right
        # (x = -63, column -1 by truncation) marks column 0 in the rows at y.
        cases = [  # y -> rows of column 0
            (-1, {0, 1}), (-32, {0}), (-63, {0}), (-64, set()),
            (256, {8, 9}), (287, {8, 9}), (288, {9}), (319, {9}), (320, set()), (700, set()),
        ]
        for y, rows in cases:
            with self.subTest(y=y):
                key = "UP" if y < 160 else "DOWN"
                staging = [(304, ["LEFT"]), (abs(y - 160), [key])]
                new, run = self.marks_at(staging, "RIGHT")
                self.assertEqual(run.frames[-2]["mower"], [192, -63, y])
                self.assertEqual(new, {(0, r) for r in rows})

    def test_driven_off_the_left_edge_and_back(self):
        run = self.run_script([(240, ["A"]), (64, ["A"]), (500, ["A"]), (500, ["D"]), (400, ["D"])], capture=[3])
        xs = [f["mower"][1] for f in run.frames[:5]]
        self.assertEqual(xs, [0, -64, -564, -64, 336])
        # Off the lawn nothing changes; back on it the mower mows again.
        self.assertEqual(mowed_set(run.frame(2)), mowed_set(run.frame(4)))
        self.assertEqual(mowed_set(run.frame(5)), {(c, r) for c in range(0, 12) for r in (5, 6)})
        # Wholly off the screen: nothing of it is drawn.
        picture = expected_picture(run.frame(3), asset_image(TILESET), asset_image(PLAYER))
        np.testing.assert_array_equal(run.image(3), picture)


class Win(GameTest):
    @classmethod
    def setUpClass(cls):
        # One tick a pass, so the frame of each tick is known; F5 and Esc after the win.
        passes = [(1, [key]) for n, key in FULL_MOW for _ in range(n)]
        passes += [(0, []), (3, ["RIGHT"]), (1, ["F5"]), (63, []), (1, ["F5"])]
        cls.won_pass = FULL_MOW_TICKS
        cls.passes = len(passes)
        cls.run_ = run_game(script_text(passes, capture=[cls.won_pass - 1, cls.won_pass, cls.won_pass + 1]))

    @classmethod
    def tearDownClass(cls):
        remove_run_files(cls.run_)

    def test_the_win_falls_in_the_frame_of_the_last_mark(self):
        run = self.run_
        self.assertEqual(run.status, 0)
        before, won = run.frame(self.won_pass - 1), run.frame(self.won_pass)
        self.assertEqual(before["lawn"].count("1"), 148)
        self.assertEqual(won["lawn"], MOWN)
        self.assertEqual(won["mower"], [192, 416, 256])
        self.assertEqual([c["pass"] for c in run.calls("stop_sample")], [self.won_pass])
        self.assertEqual([(c["pass"], c["args"]) for c in run.calls("play_midi")], [(self.won_pass, [1, 1])])
        stop, play = run.calls("stop_sample")[0], run.calls("play_midi")[0]
        self.assertLess(run.position(stop), run.position(play))

    def test_the_won_frame_shows_the_mowed_lawn_with_the_mower(self):
        frame = self.run_.frame(self.won_pass)
        picture = expected_picture(frame, asset_image(TILESET), asset_image(PLAYER))
        np.testing.assert_array_equal(self.run_.image(self.won_pass), picture)

    def test_after_the_win_neither_lawn_nor_mower_is_drawn(self):
        for frame in self.run_.frames[self.won_pass:]:
            self.assertEqual(frame["tiles"], 0)
            self.assertIsNone(frame["mower"])

    def test_ticks_go_on_in_the_won_state(self):
        switches = [(c["pass"], c["args"][0]) for c in self.run_.calls("set_gfx_mode") if c["pass"] > self.won_pass]
        self.assertEqual([mode for _, mode in switches if mode != -1], [0, 2])
        # Esc still quits: the game ends with the harness's first Esc pass.
        self.assertEqual(self.run_.status, 0)
        self.assertEqual(len(self.run_.frames), self.passes + 1)
        self.assertEqual(self.run_.frames[-1]["keys"], ["ESC"])

    def test_a_win_in_the_pass_that_quits(self):
        passes = [(n, [key]) for n, key in FULL_MOW[:-1]] + [(FULL_MOW[-1][0], ["RIGHT", "ESC"])]
        run = self.run_script(passes)
        last = len(FULL_MOW)
        self.assertEqual(len(run.frames), last)
        self.assertEqual(run.frames[-1]["lawn"], MOWN)
        self.assertEqual([c["pass"] for c in run.calls("stop_sample")], [last])
        self.assertEqual([c["pass"] for c in run.calls("play_midi")], [last])


if __name__ == "__main__":
    unittest.main()
