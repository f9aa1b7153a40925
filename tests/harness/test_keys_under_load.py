"""The harness's scripted keys hold for exactly the passes the script says,
however the library's own threads are scheduled.

Each display switch makes a new window, and the library's input thread
answers its focus change by letting go of every key, whenever that thread
gets the CPU. On two busy cores that used to come after the script had set
the keys of the following ticks, and the game lost an F5 or an arrow. Here
the same script runs 20 times, two games at a time held to two cores: every
run must give the same records, and the ones the script asks for."""
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from mowertest.busy import two_cores
from mowertest.game import remove_run_files, run_game, script_text

RUNS = 20
GAMES_AT_ONCE = 2
# F5 pressed again and again with RIGHT held across the switches (F5 held
# through one tick, then through three and from one pass into the next),
# then F5 alone, LEFT, and nothing: the mower must stop at once. Between
# presses F5 is let go for as long as the game waits before switching again.
LET_GO = 63
PASSES = [(1, ["RIGHT"])] * 3 + [
    (1, ["F5", "RIGHT"]), (LET_GO, ["RIGHT"]), (1, ["F5", "RIGHT"]), (LET_GO, ["RIGHT"]),
    (3, ["F5", "RIGHT"]), (1, ["F5", "RIGHT"]), (LET_GO, ["RIGHT"]),
    (1, ["F5"]), (LET_GO, []), (1, ["F5"]), (LET_GO, []), (1, ["F5", "LEFT"]), (4, ["LEFT"]), (3, []),
]


def expected():
    """F5 switches in the first tick of each press; RIGHT and LEFT move a
    pixel a tick."""
    x, fullscreen, f5_was_down, xs, modes = 240, False, False, [], []
    for number, (ticks, keys) in enumerate(PASSES, start=1):
        for _ in range(ticks):
            if "F5" in keys and not f5_was_down:
                fullscreen = not fullscreen
                modes.append((number, 0 if fullscreen else 2))
            f5_was_down = "F5" in keys
            x += ("RIGHT" in keys) - ("LEFT" in keys)
        xs.append(x)
    return xs, modes


def record(run):
    """What a run showed, without its times."""
    modes = [(c["pass"], c["args"][0]) for c in run.calls("set_gfx_mode") if c["pass"] > 0]
    return run.status, run.frames_without_times(), modes


def one_run(_):
    run = run_game(script_text(PASSES))
    try:
        return record(run), (run.stdout + run.stderr)[-2000:]
    finally:
        remove_run_files(run)


class KeysUnderLoad(unittest.TestCase):
    def test_scripted_keys_hold_across_display_switches_on_two_busy_cores(self):
        os.sched_setaffinity(0, two_cores())   # the games started from here inherit it
        with ThreadPoolExecutor(GAMES_AT_ONCE) as pool:
            runs = list(pool.map(one_run, range(RUNS)))
        records = [r for r, _ in runs]
        xs, modes = expected()
        status, frames, switches = records[0]
        self.assertEqual(status, 0, runs[0][1])
        self.assertEqual([f["mower"][1] for f in frames[:len(PASSES)]], xs)
        self.assertEqual(switches, modes)
        self.assertEqual([f["keys"] for f in frames[:len(PASSES)]], [keys for _, keys in PASSES])
        for number, later in enumerate(records[1:], start=2):
            with self.subTest(run=number):
                self.assertEqual(later[0], 0, runs[number - 1][1])
                self.assertEqual(later[2], modes)   # the switches, the clearest to read
                self.assertEqual(later, records[0])


if __name__ == "__main__":
    unittest.main()
