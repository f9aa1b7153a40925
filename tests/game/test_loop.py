"""The loop: every pass runs the ticks that fell due, then draws one frame."""
import unittest

from game import cleanup, run_game, script_text


def mower_x(frame):
    return frame["mower"][1]


class Passes(unittest.TestCase):
    def run_script(self, passes, **kw):
        run = run_game(script_text(passes, **kw))
        self.addCleanup(cleanup, run)
        return run

    def test_each_pass_runs_its_ticks_then_draws_exactly_one_frame(self):
        ticks = [3, 0, 5, 1, 0, 0, 90, 2]   # 90: about a second's hold-up caught up
        run = self.run_script([(n, ["RIGHT"]) for n in ticks])
        self.assertEqual(run.status, 0)
        frames = run.frames[:len(ticks)]
        self.assertEqual([f["pass"] for f in frames], list(range(1, len(ticks) + 1)))
        positions = [mower_x(f) for f in frames]
        expected, x = [], 240
        for n in ticks:
            x += n
            expected.append(x)
        self.assertEqual(positions, expected)

    def test_quit_lets_the_pass_finish_and_draw_its_frame(self):
        # Esc found in the first of 4 pending ticks: the other 3 still run.
        run = self.run_script([(2, []), (4, ["ESC", "RIGHT"]), (5, ["RIGHT"])])
        self.assertEqual(run.status, 0)
        self.assertEqual([f["pass"] for f in run.frames], [1, 2])
        self.assertEqual(mower_x(run.frames[-1]), 244)

    def test_f4_quits_too(self):
        run = self.run_script([(1, ["F4"]), (1, [])])
        self.assertEqual(run.status, 0)
        self.assertEqual(len(run.frames), 1)

    def test_f5_held_through_n_ticks_switches_n_times(self):
        run = self.run_script([(3, ["F5"]), (2, ["F5"]), (1, [])])
        modes = [c["args"][0] for c in run.calls("set_gfx_mode") if c["pass"] > 0 and c["args"][0] != -1]
        self.assertEqual(modes, [0, 2, 0, 2, 0])   # odd: left in full screen
        self.assertEqual([c["pass"] for c in run.calls("set_gfx_mode")][1:6], [1, 1, 1, 2, 2])
        self.assertEqual(len(run.frames), 4)

    def test_f5_and_esc_in_one_tick_switch_first_then_quit_after_the_frame(self):
        run = self.run_script([(1, ["F5", "ESC"])])
        self.assertEqual(run.status, 0)
        switch = [c for c in run.calls("set_gfx_mode") if c["pass"] == 1]
        self.assertEqual([c["args"][0] for c in switch], [0])
        self.assertEqual(len(run.frames), 1)
        self.assertLess(switch[0]["t"], run.frames[0]["t"])


if __name__ == "__main__":
    unittest.main()
