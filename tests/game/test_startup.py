"""Start-up: the library comes up in the right order and the window opens."""
import unittest

from mowertest.facts import ENGINE, ENGINE_PLAY, PLAYER, SCREEN_H, SCREEN_W, TICKS_PER_SECOND, TILESET, TUNE

# The library's timer counts 1193181 units a second (its TIMERS_PER_SECOND):
# BPS_TO_TIMER(rate) is the units a tick.
TIMER_UNITS = 1193181 // TICKS_PER_SECOND
from mowertest.game import remove_run_files, run_game, script_text


class StartUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # 7 ticks fall due while the game sets up; Right is held in pass 1.
        cls.run_ = run_game("setup 7\npass 0 RIGHT\npass 0\n")

    @classmethod
    def tearDownClass(cls):
        remove_run_files(cls.run_)

    def test_exits_cleanly(self):
        self.assertEqual(self.run_.status, 0, self.run_.stderr)
        self.assertEqual(self.run_.messages, [])

    def test_set_up_calls_in_order_with_their_arguments(self):
        calls = [(c["fn"], c["args"]) for c in self.run_.calls()]
        expected = [
            # system autodetect, errno, atexit, the version of the headers built with
            ("allegro_init", [0, 1, 1, self.run_.calls("allegro_init")[0]["headers"]]),
            ("install_keyboard", []),
            ("install_timer", []),
            ("install_mouse", []),
            ("install_sound", [-1, -1, 0]),
            # (here, where a sound refused is asked for again without music)
            ("install_joystick", [-1]),
            ("install_int_ex", [TIMER_UNITS]),
            ("set_color_depth", [16]),
            ("set_gfx_mode", [2, SCREEN_W, SCREEN_H, 0, 0, [SCREEN_W, SCREEN_H, 16]]),   # windowed
            ("create_bitmap", [SCREEN_W, SCREEN_H, [16, 1]]),  # a 16-bit memory bitmap
            ("load_bitmap", [TILESET, 1]),   # with a cleared palette
            ("load_bitmap", [PLAYER, 1]),
            ("load_sample", [ENGINE]),
            ("load_midi", [TUNE]),
            ("play_sample", list(ENGINE_PLAY)),
        ]
        if self.run_.calls("install_sound")[0]["ret"] != 0:   # no sound card here
            expected.insert(5, ("install_sound", [-1, 0, 0]))
        setup = [(fn, args[:2] if fn == "load_bitmap" else args) for fn, args in calls[:len(expected)]]
        self.assertEqual(setup, expected)
        # Nothing else happens before the loop.
        self.assertTrue(all(c["pass"] == 0 for c in self.run_.calls()[:len(expected)]))
        self.assertEqual([c["pass"] for c in self.run_.calls()[len(expected):]], [])

    def test_ticks_due_during_set_up_run_before_the_first_frame(self):
        first = self.run_.frames[0]
        self.assertEqual(first["pass"], 1)
        self.assertEqual(first["mower"], [192, 247, 160])   # 7 ticks right, facing right

    def test_every_frame_copies_the_whole_back_buffer(self):
        for frame in self.run_.frames:
            self.assertEqual(frame["rect"], [0, 0, 0, 0, SCREEN_W, SCREEN_H])
            self.assertEqual(frame["src_is_buffer"], 1)
            self.assertEqual(frame["text_mode"], [-1])


class DisplaySwitch(unittest.TestCase):
    def test_f5_asks_for_full_screen_then_window(self):
        run = run_game(script_text([(1, ["F5"]), (63, []), (1, ["F5"])]))
        try:
            modes = [(c["args"][0], c["pass"]) for c in run.calls("set_gfx_mode")]
            # init, then full screen (GFX_AUTODETECT) in pass 1, window again in pass 3
            self.assertEqual(modes, [(2, 0), (0, 1), (2, 3)])
            for call in run.calls("set_gfx_mode"):
                self.assertEqual(call["args"][1:5], [SCREEN_W, SCREEN_H, 0, 0])
                self.assertEqual(call["args"][5][2], 16)   # the depth chosen at start holds
            self.assertEqual(run.status, 0)
        finally:
            remove_run_files(run)


if __name__ == "__main__":
    unittest.main()
