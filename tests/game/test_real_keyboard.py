"""The real game with its real 90 Hz clock, driven through the X keyboard.

Timing here is the machine's, so the checks allow for a busy machine.
"""
import re
import time
import unittest

import numpy as np

from mowertest.facts import PLAYER, TILESET
from mowertest.game import EVEN_FILL, ODD_FILL, Xvfb, asset_image, display, expected_picture, f5_taken_again
from mowertest.realgame import CLICK_HELD, FULL_SCREEN, WINDOW, RealGame, WindowManager, full_screen, hold, on_display
from mowertest.waits import WaitTimedOut, wait_for


class KeyboardGame(RealGame):
    """The game on the tests' display (or another), its window focused, the
    harness only recording; driven with held keys."""

    def __init__(self, stall=None, on=None):
        super().__init__(on or display(), env={"REPLAY_STALL": stall} if stall else None)

    def frames_after(self, count, timeout=20):
        """Waits until `count` more frames have been drawn."""
        wanted = len(self.frames()) + count
        self.until(lambda: len(self.frames()) >= wanted, timeout, "the game drew no %d frames" % count)

    def mower(self):
        return self.frames()[-1]["mower"]

    def hold(self, key, seconds):
        hold(lambda: self.xdotool("keydown", key), lambda: self.xdotool("keyup", key), seconds)

    def drive(self, key, axis, target, timeout=20):
        """Holds a key until the mower's x (axis 1) or y (axis 2) passes target."""
        start = self.mower()[axis]

        def passed():
            position = self.mower()
            return position is None or (position[axis] - target) * (start - target) <= 0
        self.xdotool("keydown", key)
        try:
            wait_for("the mower at %d" % target, passed, timeout=timeout, step=0.005)
        finally:
            self.xdotool("keyup", key)

    def click(self):
        # held across ticks: the game reads the buttons once a tick
        hold(lambda: self.xdotool("mousedown", "1"), lambda: self.xdotool("mouseup", "1"), CLICK_HELD)

    def xwininfo(self, *args):
        return on_display(self.display, "xwininfo", *args)

    def switches(self):
        """The display modes asked for since the start (0 full screen, 2 a window)."""
        return [e["args"][0] for e in self.events() if e.get("fn") == "set_gfx_mode" and e["pass"] > 0]

    def timed_screenshot(self):
        taken = time.monotonic()
        return self.screenshot(), taken

    def quit_with(self, key):
        pressed = time.monotonic()
        self.hold(key, 0.15)
        status = self.wait(timeout=10)
        return status, time.monotonic() - pressed


class RealKeyboard(unittest.TestCase):
    def start(self, **kw):
        game = KeyboardGame(**kw)
        self.addCleanup(game.close)
        return game

    def test_the_window_shows_the_lawn_and_quits_on_esc_or_f4(self):
        for key in ("Escape", "F4"):
            with self.subTest(key=key):
                game = self.start()
                # Drawn since its window has the focus: the picture stays the
                # same from frame to frame while no key is held.
                game.frames_after(5)
                shot, _ = game.timed_screenshot()
                frame = game.frames()[-1]
                picture = expected_picture(frame, asset_image(TILESET), asset_image(PLAYER))
                # The X server widens the 16-bit colours its own way: allow for it.
                difference = np.abs(shot.astype(int) - picture.astype(int))
                self.assertLessEqual(difference.max(), 4)
                status, took = game.quit_with(key)
                self.assertEqual(status, 0)
                self.assertLess(took, 2.0)

    def test_holding_right_for_a_second_moves_about_90_pixels(self):
        game = self.start()
        game.hold("Right", 1.0)
        # Until the mower has stood still for 20 frames: the release was seen.
        game.until(lambda: len({f["mower"][1] for f in game.frames()[-20:]}) == 1, 20,
                   "the mower did not stop")
        frames = [f for f in game.frames() if f["mower"]]
        x = [f["mower"][1] for f in frames]
        self.assertAlmostEqual(x[-1] - 240, 90, delta=12)
        # While it moves the mower keeps to 90 pixels a second.
        moving = [f for f, a, b in zip(frames[1:], x, x[1:]) if b > a]
        speed = (moving[-1]["mower"][1] - moving[0]["mower"][1]) / (moving[-1]["t"] - moving[0]["t"])
        self.assertAlmostEqual(speed, 90, delta=9)
        self.assertEqual(game.quit_with("Escape")[0], 0)

    def test_a_hold_up_is_caught_up_before_the_next_frame(self):
        game = self.start(stall="60:1000")
        game.xdotool("keydown", "Right")
        try:
            game.until(lambda: len(game.frames()) >= 62, 60, "the game drew no 62 frames")
        finally:
            game.xdotool("keyup", "Right")
        frames = {f["pass"]: f for f in game.frames()}
        self.assertTrue(frames[59]["mower"][1] > 240, "Right was not held yet")
        jump = frames[60]["mower"][1] - frames[59]["mower"][1]
        self.assertAlmostEqual(jump, 90, delta=8)
        self.assertEqual(game.quit_with("Escape")[0], 0)

    def test_each_press_of_f5_switches_the_display_once(self):
        game = self.start()

        def switches():
            return [e for e in game.events() if e.get("fn") == "set_gfx_mode" and e["pass"] > 0]

        # 20 presses of 10 ms to 1 s. A press that begins and ends between
        # two ticks is not seen (and on a busy machine the library's input
        # thread can take a while to pass it on), so the shortest may switch
        # nothing; none switches twice.
        for held in [0.01, 0.02, 0.03, 0.05, 0.08] + [0.1 + 0.9 * n / 14 for n in range(15)]:
            with self.subTest(held=held):
                before = len(switches())
                game.hold("F5", held)
                # Let go for longer than the game waits before F5 switches
                # again: 20 frames, and a frame begun that long after the
                # release, and a little more for the key to get to the game.
                drawn = len(game.frames())
                again = f5_taken_again(time.monotonic(), 0.3)
                wait_for("the game to take F5 again", lambda: len(game.frames()) >= drawn + 20
                         and game.frames()[-1]["t0"] > again, timeout=20, step=0.02)
                made = switches()[before:]
                self.assertLessEqual(len(made), 1)
                if held >= 0.1:
                    self.assertEqual(len(made), 1)
        modes = [e["args"][0] for e in switches()]
        self.assertEqual(modes, [FULL_SCREEN, WINDOW] * (len(modes) // 2) + [FULL_SCREEN] * (len(modes) % 2))
        self.assertEqual(game.quit_with("Escape")[0], 0)

    def test_a_click_in_full_screen_gives_the_window_back_with_the_keys(self):
        # On an X server of its own, with no window manager and with one.
        for manager in (None, WindowManager):
            with self.subTest(window_manager=manager and "openbox"):
                server = Xvfb()
                self.addCleanup(server.close)
                if manager:
                    self.addCleanup(manager(server.display).close)
                game = self.start(on=server.display)
                drawing = re.search(r"1 child:\s*(0x[0-9a-f]+)",
                                    game.xwininfo("-tree", "-id", game.window)).group(1)
                root = game.xwininfo("-root")
                screen = [int(re.search(r"%s: (\d+)" % n, root).group(1)) for n in ("Width", "Height")]

                def switched_to(mode, how):
                    before = len(game.switches())
                    how()
                    wait_for("the switch of display", lambda: len(game.switches()) > before, timeout=20)
                    self.assertEqual(game.switches()[before:], [mode])
                    game.frames_after(20)
                    self.assertEqual(full_screen(game.xwininfo, drawing, screen), mode == FULL_SCREEN)

                switched_to(FULL_SCREEN, lambda: game.hold("F5", 0.15))
                switched_to(WINDOW, game.click)
                # A click in the window does nothing.
                before = len(game.switches())
                game.click()
                game.frames_after(45)
                self.assertEqual(len(game.switches()), before, "a click in the window switched")
                # The keys reach the window again.
                before = game.mower()[1]
                game.hold("Right", 0.5)
                game.until(lambda: game.mower()[1] > before, 20, "Right did not steer")
                self.assertEqual(game.quit_with("Escape")[0], 0)

    def test_a_full_mow_by_keyboard_brings_the_victory_screen(self):
        game = self.start()
        # Stripes two tiles high, driven to the middle of each tile pair.
        game.drive("Up", 2, 16)
        game.drive("Left", 1, -16)
        for stripe in range(5):
            game.drive("Right" if stripe % 2 == 0 else "Left", 1, 432 if stripe % 2 == 0 else -16)
            if stripe < 4:
                game.drive("Down", 2, 80 + 64 * stripe)
        try:
            wait_for("the tune", lambda: [e for e in game.events() if e.get("fn") == "play_midi"], done=len, timeout=5)
        except WaitTimedOut:
            pass   # told of below, with what was called instead
        calls = [e["fn"] for e in game.events() if e.get("fn") in ("stop_sample", "play_midi")]
        self.assertEqual(calls, ["stop_sample", "play_midi"])

        # A second for the roll to come up, and one between the shots: the
        # time passing is the point, the roll is measured over it.
        time.sleep(1.0)
        first, t1 = game.timed_screenshot()
        time.sleep(1.0)
        second, t2 = game.timed_screenshot()
        fills = {EVEN_FILL, ODD_FILL}
        for shot in (first, second):
            colours = {tuple(c) for c in np.unique(shot.reshape(-1, 3), axis=0)}
            self.assertEqual(colours - {(0, 0, 0)} - fills, set())
            self.assertTrue(colours & fills)
        # The roll moved up 0.8 px a frame between the two shots.
        drawn = len([f for f in game.frames() if t1 <= f["t"] <= t2])
        black1 = np.all(first == 0, axis=-1)
        black2 = np.all(second == 0, axis=-1)
        shifts = range(0, 200)
        best = max(shifts, key=lambda s: np.sum(black1[s:] & black2[:320 - s]))
        self.assertGreater(drawn, 20)
        self.assertAlmostEqual(best, 0.8 * drawn, delta=0.1 * 0.8 * drawn + 3)
        self.assertEqual(game.quit_with("Escape")[0], 0)


if __name__ == "__main__":
    unittest.main()
