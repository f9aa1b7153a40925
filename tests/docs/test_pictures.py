"""The README's pictures are what the game draws: docs/victory.png is the
victory screen's 200th frame, pixel for pixel (the roll's first line at
mid-screen). A change to the victory screen fails here until the picture
is made again (MOWER_KEEP_TEST_FILES keeps the frame the game drew)."""
import os
import unittest

import numpy as np
from PIL import Image

from mowertest.facts import FULL_MOW, SOURCE
from mowertest.game import remove_run_files, run_game, script_text

VICTORY = os.path.join(SOURCE, "docs", "victory.png")
VICTORY_FRAME = 200


class Pictures(unittest.TestCase):
    def test_the_victory_picture_is_the_game_s(self):
        won = len(FULL_MOW)   # the pass whose frame makes the won transition
        passes = [(n, [key]) for n, key in FULL_MOW] + [(0, [])] * VICTORY_FRAME
        run = run_game(script_text(passes, capture=[won + VICTORY_FRAME]))
        self.addCleanup(remove_run_files, run)
        self.assertEqual(run.status, 0, run.stderr)
        drawn = run.image(won + VICTORY_FRAME)
        shown = np.asarray(Image.open(VICTORY).convert("RGB"))
        differ = int(np.any(drawn != shown, axis=-1).sum())
        self.assertEqual(differ, 0, "%d pixels of %s differ from the frame the game draws (%s)"
                         % (differ, VICTORY, run.frame(won + VICTORY_FRAME)["capture"]))


if __name__ == "__main__":
    unittest.main()
