"""Long runs: a million ticks end exactly where the rules say, and the tick
count passing the largest 32-bit value keeps the victory screen flashing.
The harness delivers the ticks without waiting, so months of play take
seconds (2^31 ticks about 30 s here)."""
import unittest

from mowertest.facts import FULL_MOW, FULL_MOW_TICKS, MOWER_START, TILE_H, TILE_W, TILES_X, TILES_Y
from mowertest.game import EVEN_FILL, ODD_FILL, remove_run_files, run_game, script_text

STEP = {"UP": (0, -1), "DOWN": (0, 1), "LEFT": (-1, 0), "RIGHT": (1, 0)}


def int32(value):
    return (value + 2 ** 31) % 2 ** 32 - 2 ** 31


def lawn_after(passes):
    """The mower's corner and the lawn (as the harness records it) after
    the passes from the start, tick by tick: move, then mark the 2 x 2 tiles
    at the corner."""
    x, y = MOWER_START
    mowed = set()
    for ticks, keys in passes:
        dx, dy = STEP[keys[0]] if keys else (0, 0)
        for _ in range(ticks):
            x, y = int32(x + dx), int32(y + dy)
            column, row = int(x / TILE_W), int(y / TILE_H)   # toward zero, as in C
            for c in (column, column + 1):
                for r in (row, row + 1):
                    if 0 <= c < TILES_X and 0 <= r < TILES_Y:
                        mowed.add((c, r))
    lawn = "".join("1" if (c, r) in mowed else "0" for r in range(TILES_Y) for c in range(TILES_X))
    return x, y, lawn


class LongRuns(unittest.TestCase):
    def test_a_million_ticks(self):
        drive = [(250000, ["UP"]), (250000, ["LEFT"]), (250000, ["DOWN"]), (250000, ["RIGHT"])]
        x, y, lawn = lawn_after(drive)
        passes = drive + [(0, [])] + [(n, [key]) for n, key in FULL_MOW] + [(1, []), (1, [])]
        won = len(drive) + 1 + len(FULL_MOW)
        run = run_game(script_text(passes, capture=[won + 1, won + 2]), timeout=120)
        self.addCleanup(remove_run_files, run)
        self.assertEqual(run.status, 0, run.stderr[-3000:])
        after = run.frame(len(drive))
        self.assertEqual(after["mower"][1:], [x, y])
        self.assertEqual(after["lawn"], lawn)
        # back from far off the lawn, the serpentine still wins
        self.assertEqual(len(run.calls("play_midi")), 1)
        total = 10 ** 6 + FULL_MOW_TICKS
        for n in (1, 2):
            self.assertEqual(tuple(run.image(won + n)[0, 0]), EVEN_FILL if (total + n) % 2 == 0 else ODD_FILL)

    def test_the_tick_count_wraps_and_the_flashing_goes_on(self):
        # Win, then run the count up to 2^31 - 4 in one pass.
        to_edge = 2 ** 31 - 4 - FULL_MOW_TICKS
        passes = [(n, [key]) for n, key in FULL_MOW] + [(to_edge, [])] + [(1, [])] * 6
        first = len(FULL_MOW) + 2
        run = run_game(script_text(passes, capture=range(first, first + 6)), timeout=600)
        self.addCleanup(remove_run_files, run)
        self.assertEqual(run.status, 0, run.stderr[-3000:])
        # ticks after each pass: 2^31 - 3, 2^31 - 2, 2^31 - 1, then -2^31, -2^31 + 1, -2^31 + 2
        colours = [tuple(run.image(first + n)[0, 0]) for n in range(6)]
        self.assertEqual(colours, [ODD_FILL, EVEN_FILL] * 3)


if __name__ == "__main__":
    unittest.main()
