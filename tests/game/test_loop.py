"""The loop: every pass runs the ticks that fell due, then draws one frame."""
import unittest

from mowertest.facts import FULL_MOW
from mowertest.game import GameTest


def mower_x(frame):
    return frame["mower"][1]


class Passes(GameTest):
    def test_each_pass_runs_its_ticks_then_draws_exactly_one_frame(self):
        ticks = [3, 0, 5, 1, 0, 0, 90, 2]   # 90: about a second's hold-up caught up
        run = self.run_script([(n, ["RIGHT"]) for n in ticks])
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
        self.assertEqual([f["pass"] for f in run.frames], [1, 2])
        self.assertEqual(mower_x(run.frames[-1]), 244)

    def test_f4_quits_too(self):
        run = self.run_script([(1, ["F4"]), (1, [])])
        self.assertEqual(len(run.frames), 1)

    def test_f5_switches_once_a_press_however_long_it_is_held(self):
        # (passes, the passes whose ticks switch the display). After a switch
        # F5 must be let go for 63 ticks (0.7 s) before it switches again.
        cases = [
            ([(1, ["F5"]), (1, [])], [1]),
            ([(5, ["F5"]), (1, [])], [1]),                               # held through 5 ticks
            ([(3, ["F5"]), (2, ["F5"]), (4, ["F5"]), (1, [])], [1]),     # and through 3 passes
            ([(1, ["F5"]), (63, []), (1, ["F5"]), (1, [])], [1, 3]),     # let go, pressed again
            ([(1, ["F5"]), (62, []), (1, ["F5"]), (63, []), (1, ["F5"])], [1, 5]),  # too soon
            # A press too soon starts the wait again, as a press that switches does.
            ([(1, ["F5"]), (62, []), (1, ["F5"]), (1, []), (1, ["F5"]), (1, [])], [1]),
            ([(2, ["F5"]), (0, []), (70, ["F5"]), (1, [])], [1]),        # let go between ticks: not seen
            ([(1, []), (2, ["F5", "RIGHT"]), (70, ["RIGHT"]), (3, ["F5"])], [2, 4]),
        ]
        for passes, switching in cases:
            with self.subTest(passes=passes):
                run = self.run_script(passes)
                switches = [c for c in run.calls("set_gfx_mode") if c["pass"] > 0]
                self.assertEqual([c["pass"] for c in switches], switching)
                # Requests alternate: full screen first, then a window again.
                self.assertEqual([c["args"][0] for c in switches], [0, 2][:len(switching)])
                self.assertEqual(len(run.frames), len(passes) + 1)

    def test_in_full_screen_a_press_of_a_mouse_button_gives_the_window_back(self):
        # (passes, the display switches as (pass, mode asked for), failures):
        # 0 is full screen, 2 a window.
        won = [(n, [key]) for n, key in FULL_MOW]
        cases = [
            ([(1, ["F5"]), (1, ["MOUSE_LEFT"]), (1, [])], [(1, 0), (2, 2)], []),
            ([(1, ["MOUSE_LEFT"]), (1, []), (1, ["MOUSE_RIGHT"])], [], []),     # in the window: nothing
            # held through ticks and passes: once, and again only once let go
            ([(1, ["F5"]), (5, ["MOUSE_LEFT"]), (3, ["MOUSE_LEFT"]), (63, []), (1, ["F5"]),
              (2, ["MOUSE_LEFT"]), (1, []), (1, ["MOUSE_RIGHT"])], [(1, 0), (2, 2), (5, 0), (6, 2)], []),
            # held from the window into full screen: it counts once let go
            ([(1, ["MOUSE_LEFT"]), (1, ["F5", "MOUSE_LEFT"]), (3, ["MOUSE_LEFT"]), (1, []),
              (1, ["MOUSE_MIDDLE"])], [(2, 0), (5, 2)], []),
            # with F5 in the same tick: one switch, to the window
            ([(1, ["F5"]), (63, []), (1, ["F5", "MOUSE_LEFT"]), (1, [])], [(1, 0), (3, 2)], []),
            ([(1, ["F5", "MOUSE_LEFT"]), (2, ["MOUSE_LEFT"])], [(1, 0)], []),
            # refused: full screen again, and the game knows it is there
            ([(1, ["F5"]), (1, ["MOUSE_LEFT"]), (1, []), (1, ["MOUSE_LEFT"])],
             [(1, 0), (2, 2), (2, 0), (4, 2)], ["set_gfx_mode@3"]),
            (won + [(1, ["F5"]), (1, ["MOUSE_LEFT"]), (1, [])],
             [(len(won) + 1, 0), (len(won) + 2, 2)], []),
        ]
        for passes, switching, fail in cases:
            with self.subTest(passes=passes[-4:], fail=fail):
                run = self.run_script(passes, fail=fail)
                switches = [(c["pass"], c["args"][0]) for c in run.calls("set_gfx_mode") if c["pass"] > 0]
                self.assertEqual(switches, switching)
                self.assertEqual(len(run.frames), len(passes) + 1)
        self.assertIsNone(run.frames[-1]["mower"], "the last case's clicks were not in the won state")

    def test_f5_and_esc_in_one_tick_switch_in_that_tick_and_quit_after_the_frame(self):
        run = self.run_script([(1, ["F5", "ESC"])])
        switch = [c for c in run.calls("set_gfx_mode") if c["pass"] == 1]
        self.assertEqual([c["args"][0] for c in switch], [0])
        self.assertEqual(len(run.frames), 1)
        self.assertLess(run.position(switch[0]), run.position(run.frames[0]))

if __name__ == "__main__":
    unittest.main()
