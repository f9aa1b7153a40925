"""Failures: what the game cannot go on without stops it with a clear message."""
import shutil
import unittest

from mowertest.facts import (ASSET_NAMES, ENGINE, ENGINE_PLAY, FAILURE_STATUS, LIBRARY_START_TRIES, NO_CLOCK,
                             NO_KEYBOARD, NO_TIMER, PLAYER, SCREEN_H, SCREEN_W, TICKS_PER_SECOND, TILESET, TUNE,
                             cannot_load, no_display, said)
from mowertest.game import GameTest, display, workdir_with


def fatal():
    """injected failure -> the message the game gives. Where the library
    gives no reason the game gives its own: for the library's start, the
    display (the test's) it could not reach. The harness refuses a display
    with words of its own, as the library does."""
    return [
        ("allegro_init", said("cannot start the Allegro library.", no_display(display()))),
        ("install_keyboard", said("cannot use the keyboard.", NO_KEYBOARD)),
        ("install_timer", said("cannot start the timer.", NO_TIMER)),
        # (the sound may have left words of its own by then: they are not the clock's)
        ("install_int_ex", said("cannot start the %d Hz game clock." % TICKS_PER_SECOND, NO_CLOCK)),
        ("set_gfx_mode@1", said("cannot open a %d x %d window at 16 bits per pixel." % (SCREEN_W, SCREEN_H),
                                "replay: display refused")),
        ("create_bitmap", said("not enough memory for the back buffer.")),
        ("load_bitmap:" + TILESET, cannot_load(TILESET)),
        ("load_bitmap:" + PLAYER, cannot_load(PLAYER)),
        ("load_sample", cannot_load(ENGINE)),
        ("load_midi", cannot_load(TUNE)),
    ]


class Failures(GameTest):
    def test_set_up_failures_stop_before_the_loop(self):
        for failure, text in fatal():
            with self.subTest(failure=failure):
                run = self.run_script([(1, [])], status=None, fail=[failure], timeout=30)
                self.check_refused(run, text)

    def test_a_refused_start_is_asked_for_again(self):
        # the library's start refused once, at every try but the last: the
        # game plays once one passes; and at every try: it gives up
        for refused, plays in ((1, True), (LIBRARY_START_TRIES - 1, True), (LIBRARY_START_TRIES, False)):
            with self.subTest(refused=refused):
                run = self.run_script([(1, [])], status=None,
                                      fail=["allegro_init@%d" % n for n in range(1, refused + 1)])
                starts = [c["ret"] for c in run.calls("allegro_init")]
                if plays:
                    self.assertEqual(starts, [-1] * refused + [0])
                    self.assertEqual((run.status, run.messages, len(run.frames)), (0, [], 2))
                else:
                    self.assertEqual(starts, [-1] * refused)
                    self.check_refused(run, said("cannot start the Allegro library.", no_display(display())))

    def test_a_display_it_cannot_reach_is_named(self):
        # DISPLAY as the player left it: not set, or naming no X server
        for name in ("", "nowhere"):
            with self.subTest(display=name):
                run = self.run_script([(1, [])], status=None, env={"DISPLAY": name})
                self.assertEqual([c["ret"] for c in run.calls("allegro_init")], [-1] * LIBRARY_START_TRIES)
                self.check_refused(run, said("cannot start the Allegro library.", no_display(name)))

    def test_missing_files(self):
        for name in ASSET_NAMES:
            with self.subTest(name=name):
                workdir = workdir_with(**{name.replace(".", "_"): None})
                self.addCleanup(shutil.rmtree, workdir)
                run = self.run_script([(1, [])], status=None, workdir=workdir, timeout=30)
                self.check_refused(run, cannot_load(name))

    def test_no_mouse_or_sound_is_no_reason_to_stop(self):
        for failure in ("install_mouse", "install_sound"):
            with self.subTest(failure=failure):
                run = self.run_script([(2, ["RIGHT"]), (0, [])], fail=[failure])
                self.assertEqual(run.messages, [])
                self.assertEqual([f["mower"][1] for f in run.frames], [242, 242, 242])

    def test_sound_refused_is_asked_for_again_without_music(self):
        # (failures, what the two requests returned); the engine starts either way
        for fail, results in [(["install_sound@1"], [-1, 0]), (["install_sound"], [-1, -1])]:
            with self.subTest(fail=fail):
                run = self.run_script([(1, [])], fail=fail)
                requests = [(c["args"], c["ret"]) for c in run.calls("install_sound")]
                self.assertEqual(requests, [([-1, -1, 0], results[0]), ([-1, 0, 0], results[1])])
                names = [c["fn"] for c in run.calls()]
                self.assertEqual(names[names.index("install_sound") + 2], "install_joystick")
                self.assertEqual([c["args"] for c in run.calls("play_sample")], [list(ENGINE_PLAY)])

    def test_a_refused_switch_falls_back_to_the_mode_before(self):
        run = self.run_script([(1, ["F5"]), (63, ["RIGHT"]), (1, ["F5"]), (0, [])], fail=["set_gfx_mode@2"])
        requests = [(c["pass"], c["args"][0], c["ret"]) for c in run.calls("set_gfx_mode") if c["args"][0] != -1]
        # full screen refused, window again; the game knows it is in a
        # window, so the next F5 asks for full screen
        self.assertEqual(requests, [(0, 2, 0), (1, 0, -1), (1, 2, 0), (3, 0, 0)])
        self.assertEqual(len(run.frames), 5)
        self.assertEqual(run.frames[1]["mower"][1], 303)

    def test_a_lost_display_stops_the_game(self):
        run = self.run_script([(1, []), (1, ["F5"]), (1, [])], status=FAILURE_STATUS,
                              fail=["set_gfx_mode@2", "set_gfx_mode@3"])
        self.assertEqual(len(run.messages), 1)
        self.assertIn("display was lost", run.messages[0])
        self.assertEqual([f["pass"] for f in run.frames], [1])   # nothing drawn after


if __name__ == "__main__":
    unittest.main()
