"""The victory screen: its two fills by the tick count, the credits creeping up."""
import unittest

import numpy as np

from mowertest.facts import CREDIT_LINES, FULL_MOW, SCREEN_H, TILES_X, TILES_Y
from mowertest.game import EVEN_FILL, ODD_FILL, remove_run_files, run_game, script_text

BLACK = (0, 0, 0)

# won frame -> (line, its top edge y): the roll moves 0.8 px a frame in float steps
ROLL_CASES = [
    (1, 0, 319), (1, 112, 1439),
    (398, 0, 1), (399, 0, 0), (400, 0, 0), (401, 0, 0), (402, 0, -1), (411, 0, -8),
    (595, 42, 263),
    (1400, 112, 320), (1401, 112, 319), (1809, 112, -7), (1810, 112, -7), (1811, 112, -8),
    # A position kept as a double would put these a pixel higher.
    (5, 0, 316), (480, 23, 166), (920, 65, 234), (1205, 64, -3),
]
# Frames where a line lies wholly on the screen, to take its look from.
REFERENCE = {0: 300, 23: 480, 42: 800, 64: 1000, 65: 920, 112: 1700}
# After the roll, won passes with these ticks, for the flashing: a pass of
# two ticks keeps the colour, as one of no tick does.
FLASH_TICKS = [0, 1, 0, 1, 1, 0, 2, 1, 2, 0]


class Victory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        won_frames = 1811 + len(FLASH_TICKS)
        cls.won_pass = len(FULL_MOW)   # the pass whose frame makes the won transition
        frames = {n for n, _, _ in ROLL_CASES} | set(REFERENCE.values())
        frames |= set(range(1812, won_frames + 1))
        passes = [(n, [key]) for n, key in FULL_MOW]
        passes += [(0, [])] * 1811 + [(n, []) for n in FLASH_TICKS]
        cls.ticks_at_win = sum(n for n, _ in FULL_MOW)
        cls.run_ = run_game(script_text(passes, capture=[cls.won_pass + n for n in frames]))
        assert cls.run_.status == 0, cls.run_.stderr

    @classmethod
    def tearDownClass(cls):
        remove_run_files(cls.run_)

    def won(self, n):
        return self.run_.frame(self.won_pass + n)

    def image(self, n):
        return self.run_.image(self.won_pass + n)

    def line_y(self, n, line):
        texts = self.won(n)["texts"]
        self.assertEqual(len(texts), len(CREDIT_LINES))   # every line is drawn, none culled
        return texts[line][0]

    def look(self, line):
        """The black pixels of a line, 8 rows, taken where it is wholly in view."""
        n = REFERENCE[line]
        y = self.line_y(n, line)
        self.assertTrue(0 <= y <= 312)
        return np.all(self.image(n)[y:y + 8] == BLACK, axis=-1)

    def test_the_first_won_frame_follows_the_transition(self):
        self.assertEqual(self.run_.frame(self.won_pass)["lawn"], "1" * (TILES_X * TILES_Y))
        self.assertEqual(self.won(1)["tiles"], 0)
        self.assertEqual(self.won(1)["text_mode"], [-1])

    def test_the_roll_table(self):
        for n, line, y in ROLL_CASES:
            with self.subTest(frame=n, line=line):
                self.assertEqual(self.line_y(n, line), y)
                # The pixels agree: the rows from y show that line's glyphs at y,
                # and the row above is empty. (The next line may lie 9 rows on:
                # truncation toward zero meets a scroll just below zero.)
                black = np.all(self.image(n) == BLACK, axis=-1)
                expected = np.zeros_like(black)
                top, bottom = max(y, 0), min(y + 8, SCREEN_H)
                if top < bottom:
                    expected[top:bottom] = self.look(line)[top - y:bottom - y]
                band = slice(max(y - 1, 0), max(min(y + 8, SCREEN_H), 0))
                np.testing.assert_array_equal(black[band], expected[band])

    def test_after_the_last_line_has_gone_only_the_fill_remains(self):
        for n in range(1811, 1811 + len(FLASH_TICKS)):
            colours = np.unique(self.image(n).reshape(-1, 3), axis=0)
            self.assertEqual(len(colours), 1, n)

    def test_the_fill_flashes_with_the_tick_count(self):
        ticks = self.ticks_at_win
        previous = None
        for i, n in enumerate(range(1812, 1812 + len(FLASH_TICKS))):
            ticks += FLASH_TICKS[i]
            colour = tuple(self.image(n)[0, 0])
            self.assertEqual(colour, EVEN_FILL if ticks % 2 == 0 else ODD_FILL, n)
            if previous is not None:
                self.assertEqual(colour == previous, FLASH_TICKS[i] % 2 == 0)
            previous = colour
        # While the roll runs, everything but the text is the fill.
        image = self.image(300)
        self.assertTrue(np.all(np.all(image == EVEN_FILL, axis=-1) | np.all(image == BLACK, axis=-1)))

    def test_empty_lines_leave_gaps(self):
        n = REFERENCE[0]
        y1, y5 = self.line_y(n, 1), self.line_y(n, 5)
        self.assertEqual(y5 - y1, 40)
        black = np.all(self.image(n) == BLACK, axis=-1)
        self.assertFalse(black[y1 + 8:y5].any())
        self.assertTrue(black[y5:y5 + 8].any())

    def test_lines_are_centred(self):
        n = REFERENCE[0]
        black = np.all(self.image(n) == BLACK, axis=-1)
        for line in (0, 1, 5, 6, 12, 17, 23):
            y = self.line_y(n, line)
            columns = np.nonzero(black[y:y + 8].any(axis=0))[0]
            self.assertGreater(len(columns), 0, line)
            centre = (columns[0] + columns[-1]) / 2
            self.assertLessEqual(abs(centre - 239.5), 1.5, line)

    def test_every_credit_line_is_drawn_in_its_order(self):
        lines = [text for _, text in self.won(1)["texts"]]
        self.assertEqual(lines, list(CREDIT_LINES))
        # 10 pixels a line, from the roll's place down.
        ys = [y for y, _ in self.won(1)["texts"]]
        self.assertEqual(ys, [ys[0] + 10 * i for i in range(len(ys))])


if __name__ == "__main__":
    unittest.main()
