"""mower.exe under Wine: the first frame matches the assets pixel for pixel,
each held arrow key drives the mower its way, a mouse button pressed in the
window leaves the window, F5 makes it full screen and a mouse button there
gives the window back, the keys still drive it, and Esc ends it with
status 0. Played twice: on a display with a mode of the game's size, and
on one without (where the full screen shows nothing and takes no key)."""
import os
import subprocess
import time
import unittest

import numpy as np

from mowertest.facts import (ARROWS, MOWER_START, PLAYER, SCREEN_H, SCREEN_W, SOURCE, TICKS_PER_SECOND, TILE_H,
                             TILE_W, TILESET)
from mowertest.game import expected_picture, read_bmp, start_frame, to_565
from mowertest.waits import WaitTimedOut, seconds, wait_for
from mowertest.wine import Display, Wine, find_mower, game_view, log, picture_565, unpack_game

W, H = SCREEN_W, SCREEN_H
# The X screen's own size, which the window shows in; a full screen sets
# the screen to the game's size.
DESKTOP = (800, 600)
# A press long enough for the game to see the button in some tick (see
# Display.hold_button), as short as a quick click.
PRESS = 0.2
# How long a switch of the display may take on a busy machine.
SWITCH = 30
# The presses in full screen a player gives before giving up, each given
# half a switch's time to bring the window back.
FULL_SCREEN_PRESSES = 3
PRESS_ANSWERED = SWITCH / 2
# The display modes the X screen offers besides its own, and whether the
# full screen then shows the game. A full screen asks for a mode of the
# game's size: where there is one it is a real full screen, and only the
# game's own handling of the button gives the window back. Where there is
# none the library settles on a window over the whole screen, which under
# Wine stays black and gets no key, not even F5 or Esc; there the press
# gives the window back even with the game's handling of it taken out
# (Wine's and the library's doing), and the game must play on from there.
DISPLAYS = [([(W, H)], True), ([], False)]


def first_frame():
    """What the game shows before any key, in 5-6-5 colours; masked pixels
    leave the back buffer's black."""
    assets = os.path.join(SOURCE, "assets")
    return to_565(expected_picture(start_frame(), read_bmp(os.path.join(assets, TILESET)),
                                   read_bmp(os.path.join(assets, PLAYER))))


def display_mode(display):
    """The game's display as the X server has it: ("full screen", (0, 0))
    while a window of the game's covers the whole screen, whatever size the
    screen is set to; ("window", (x, y)) while the screen is its own size
    and the game's window lies within it; None in between (a switch under
    way)."""
    size = display.size_now()
    for _, x, y, w, h in display.visible_windows("mower"):
        if (x, y, w, h) == (0, 0) + size:
            return ("full screen", (0, 0))
        if (w, h) == (W, H) and size == DESKTOP and 0 <= x <= DESKTOP[0] - W and 0 <= y <= DESKTOP[1] - H:
            return ("window", (x, y))
    return None


def is_a_place(found):
    return found is not None


def shows_mower(display, mode, pos, frame, drawn=True):
    """The game's display is `mode` and (if `drawn`) shows the mower, facing
    `frame`, where it stood: its origin then, else None."""
    now = display_mode(display)
    if now is None or now[0] != mode:
        return None
    if not drawn:
        return now[1]
    view = game_view(display, now[1])
    return now[1] if view is not None and find_mower(view, frame, pos, 0, reach=0) else None


class Game(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = unpack_game(cls.addClassCleanup)

    def until(self, what, poll, done, timeout):
        """wait_for, saying how long it took."""
        began = time.monotonic()
        value = wait_for(what, poll, done=done, timeout=timeout)
        log("%s: in %.1f s" % (what, time.monotonic() - began))
        return value

    def steer(self, display, origin, pos, key):
        """Holds an arrow key and checks that the mower, shown at `origin` on
        the screen, drove its way along its line; returns where it stands."""
        frame, axis, sign = ARROWS[key.upper()]
        started = time.monotonic()
        display.hold_arrow(key, 0.3, display.screenshot)
        held = time.monotonic() - started

        def found():
            view = game_view(display, origin)
            return None if view is None else find_mower(view, frame, pos, axis, reach=200)
        now = self.until("after holding %s the mower faces that way (frame %d), on the same line" % (key, frame),
                         found, is_a_place, 5)
        moved = (now[axis] - pos[axis]) * sign
        # 1 px a tick; the game sees the key for about as long as it was
        # held, give or take a busy machine.
        limit = int(TICKS_PER_SECOND * (held + 1.0))
        self.assertTrue(1 <= moved <= limit, "holding %s for %.2f s moves the mower %d px that way (1..%d)"
                        % (key, held, moved, limit))
        self.assertEqual(now[1 - axis], pos[1 - axis], "holding %s moves the other coordinate" % key)
        return now

    def test_played_on_displays_with_and_without_a_mode_of_its_size(self):
        for modes, shown in DISPLAYS:
            with self.subTest(modes=modes):
                self.play(modes, shown)

    def play(self, modes, shown):
        """One game on a display offering `modes` besides its own size; `shown`:
        whether its full screen shows the game."""
        with Display("%dx%dx24" % DESKTOP, modes=modes) as display, \
                Wine(display).running(["mower.exe"], cwd=self.game, limit=180) as proc:
            windows = self.until("a %d x %d window called mower opens" % (W, H), lambda: [
                w for w in display.visible_windows("mower") if w[3:] == (W, H)], len, 60)
            _, ox, oy, _, _ = windows[0]
            display.pointer_to(ox + W // 2, oy + H // 2)
            self.check_first_frame(display, (ox, oy))

            pos = MOWER_START
            for key in ("Right", "Down", "Left", "Up"):
                pos = self.steer(display, (ox, oy), pos, key)

            # In the window a mouse button does nothing: the game goes on
            # in the same window. The mower driven after the press shows
            # the game has run the ticks that saw the button.
            display.hold_button(PRESS)
            pos = self.steer(display, (ox, oy), pos, "Down")
            frame = ARROWS["DOWN"].frame
            self.assertEqual(display_mode(display), ("window", (ox, oy)),
                             "a mouse button pressed in the window changes it")

            display.hold_key("F5", PRESS)
            if shown:
                self.until("F5 makes it full screen, the mower where it was",
                           lambda: shows_mower(display, "full screen", pos, frame), is_a_place, SWITCH)
            else:
                # What Wine makes of a full screen with no mode of its
                # size is Wine's, and differs from version to version
                # (Wine 8: a black window over the screen; the Wine of
                # Debian unstable was not seen to leave the window in
                # 30 s): time for it to leave the window, if it does,
                # and the game must come back from either.
                try:
                    wait_for("F5 leaving the window",
                             lambda: display_mode(display) != ("window", (ox, oy)), timeout=10)
                except WaitTimedOut:
                    pass
            # The pointer onto the full screen, where the buttons are seen.
            display.pointer_to(W // 2, H // 2)
            back = self.click_back(display, pos, frame)
            display.pointer_to(back[0] + W // 2, back[1] + H // 2)
            for key in ("Right", "Up"):
                pos = self.steer(display, back, pos, key)

            display.hold_key("Escape", PRESS)
            try:
                status = proc.wait(seconds(30))
            except subprocess.TimeoutExpired:
                status = None
            self.assertEqual(status, 0, "Esc ends the program with status 0")

    def click_back(self, display, pos, frame):
        """Presses the button in full screen until the game gives the window
        back, the mower where it was, as a player clicks again when a click
        did nothing: on two busy cores Wine now and then lets the first
        press after the switch go by (1 run of about 20). Where it stands."""
        what = "in full screen a mouse button gives the window back, the mower where it was"
        for press in range(1, FULL_SCREEN_PRESSES + 1):
            display.hold_button(PRESS)
            try:
                return self.until(what, lambda: shows_mower(display, "window", pos, frame), is_a_place,
                                  PRESS_ANSWERED)
            except WaitTimedOut:
                log("press %d of %d in full screen: no window in %g s" % (press, FULL_SCREEN_PRESSES,
                                                                          seconds(PRESS_ANSWERED)))
        self.fail("%s: not after %d presses" % (what, FULL_SCREEN_PRESSES))

    def check_first_frame(self, display, origin):
        want = first_frame()
        wrong = None

        def matches():
            # The window may show before its first frame is drawn: look again a while.
            nonlocal wrong
            view = game_view(display, origin)
            if view is None:
                return False
            wrong = np.argwhere(np.any(view != want, axis=-1))
            return len(wrong) == 0
        try:
            matched = wait_for("the first frame", matches, timeout=30)
        except WaitTimedOut:
            matched = False
        if not matched:
            self.fail("the lawn and the mower do not match the assets pixel for pixel: %d pixels differ, "
                      "first at (x, y) %s" % (len(wrong), tuple(wrong[0][::-1]) if wrong is not None and len(wrong)
                                              else None))
        tiles, masked = picture_565(TILESET)
        corner = game_view(display, origin)[:TILE_H, :TILE_W]
        opaque = ~masked[:TILE_H, :TILE_W]
        np.testing.assert_array_equal(corner[opaque], tiles[:TILE_H, :TILE_W][opaque],
                                      "the tile at (0, 0) is not frame 0 of " + TILESET)


if __name__ == "__main__":
    unittest.main()
