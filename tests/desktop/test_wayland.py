"""The game on Wayland desktops, through Xwayland, keys through the compositor.

In a window it plays everywhere. Full screen is a window of the library's
that no window manager handles, and the library takes the keyboard with an
X grab: sway lets it, GNOME only with its two settings for Xwayland's grabs.
With GNOME's defaults no key reaches the game once it is full screen (unless
another X program's window is there to take the keyboard), and it is ended
from the terminal it was started from, as the README says.

Run with the names of the classes to run (GnomeDefault GnomeWithGrabs ...).
Timing is the machine's: the checks allow for a busy one.
"""
import os
import re
import subprocess
import time
import unittest

import numpy as np

from desktop import Gnome, Sway, as_16_bit, asset_image

# Xwayland widens the game's 16-bit colours its own way: allow for it.
COLOUR_SLACK = 4
# A second of a held arrow is 90 ticks, one pixel each; a busy machine or a
# slow desktop gets a key to the game late, or lets go of it late.
HELD = 1.0
MOVED = (45, 135)
PROMPT = 2.0   # seconds for the game to end once told to
SOURCE = os.environ.get("MOWER_SOURCE", "")
# GNOME's settings that let Xwayland's programs grab the keyboard.
GRAB_SETTINGS = {"xwayland-allow-grabs": "true", "xwayland-grab-access-rules": "['*']"}


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.start_desktop()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start(self, from_terminal=False):
        game = self.session.start_game(from_terminal)
        self.addCleanup(game.close)
        return game

    def assert_shows_what_it_drew(self, game):
        time.sleep(0.3)
        shot = game.screenshot().astype(int)
        difference = np.abs(shot - game.expected_picture().astype(int))
        self.assertLessEqual(difference.max(), COLOUR_SLACK, "the screen is not what the game drew")
        # and what it drew is the lawn: long grass in the corner no test mows
        grass = as_16_bit(asset_image("tileset.bmp")[0:32, 0:32]).astype(int)
        self.assertLessEqual(np.abs(shot[0:32, 0:32] - grass).max(), COLOUR_SLACK,
                             "the lawn does not show")

    def assert_steers(self, game, key, sign):
        before = game.mower()[1]
        self.session.hold(key, HELD)
        time.sleep(0.3)
        moved = sign * (game.mower()[1] - before)
        self.assertTrue(MOVED[0] <= moved <= MOVED[1],
                        "%s held for %.1f s moved the mower %d pixels" % (key, HELD, moved))
        self.assert_shows_what_it_drew(game)

    def assert_ends_on_esc_with_0(self, game):
        self.session.hold("Escape", 0.15)
        self.assertEqual(game.wait(PROMPT), 0)


class PlaysInTheWindow:
    def test_in_the_window_the_lawn_shows_an_arrow_steers_and_esc_ends_with_0(self):
        game = self.start()
        self.assertFalse(game.full_screen())
        self.assert_shows_what_it_drew(game)
        self.assert_steers(game, "Right", +1)
        self.assert_ends_on_esc_with_0(game)


class KeepsTheKeysInFullScreen:
    def test_f5_there_and_back_keeps_the_keys_and_esc_ends_full_screen_with_0(self):
        game = self.start()
        game.switch()
        self.assertTrue(game.full_screen(), "F5 did not make the game full screen")
        self.assert_shows_what_it_drew(game)
        self.assert_steers(game, "Left", -1)
        game.switch()
        self.assertFalse(game.full_screen(), "F5 in full screen did not give the window back")
        self.assert_steers(game, "Right", +1)
        game.switch()
        self.assertTrue(game.full_screen())
        self.assert_ends_on_esc_with_0(game)


class TheDocumentsGiveTheSettings(unittest.TestCase):
    """The README and the manual page tell a player the settings shown to
    work here, word for word as gsettings takes them."""

    def test_the_readme_and_the_manual_page_give_both_grab_settings(self):
        for name in ("README.md", "packaging/mower.6.in"):
            with open(os.path.join(SOURCE, name)) as f:
                text = f.read().replace("\\(aq", "'").replace("\\-", "-")
            for setting, value in GRAB_SETTINGS.items():
                with self.subTest(document=name, setting=setting):
                    self.assertRegex(text, r"gsettings set %s %s \"?%s\"?\n" % (
                        re.escape(Gnome.SCHEMA), setting, re.escape(value)))


class GnomeDefault(DesktopTest, PlaysInTheWindow):
    """GNOME as it comes: Xwayland's grabs get no keyboard. The keys go
    back to the terminal the game was started from, under the full screen."""

    @classmethod
    def start_desktop(cls):
        return Gnome()

    def test_full_screen_gets_no_key_and_ctrl_c_or_alt_f4_in_its_terminal_ends_it_with_0(self):
        # Ctrl-C stops it; Alt+F4 closes the terminal, which tells it to stop.
        for chord in (("Control_L", "c"), ("Alt_L", "F4")):
            with self.subTest(keys="+".join(chord)):
                game = self.start(from_terminal=True)
                game.switch()
                self.assertTrue(game.full_screen())
                self.assert_shows_what_it_drew(game)
                before = game.mower()
                self.session.hold("Right", HELD)
                self.session.hold("Escape", 0.15)
                self.assertIsNone(game.wait(PROMPT), "Esc reached the full-screen game")
                self.assertEqual(game.mower(), before, "an arrow reached the full-screen game")
                self.session.chord(*chord)
                self.assertEqual(game.wait(PROMPT), 0)


class GnomeWithGrabs(DesktopTest, KeepsTheKeysInFullScreen):
    """GNOME with the two settings that let Xwayland's programs grab."""

    @classmethod
    def start_desktop(cls):
        return Gnome(GRAB_SETTINGS)


class GnomeWithAnotherXProgram(DesktopTest, KeepsTheKeysInFullScreen):
    """GNOME as it comes, another X program's window open: once the game's
    window goes, GNOME gives that one the keyboard, through Xwayland, and
    the library's grab takes the keys from it."""

    @classmethod
    def start_desktop(cls):
        session = Gnome()
        try:
            session.spawn(["xev", "-event", "keyboard"], stdout=subprocess.DEVNULL)
        except BaseException:
            session.close()
            raise
        return session


class SwayDesktop(DesktopTest, PlaysInTheWindow, KeepsTheKeysInFullScreen):
    @classmethod
    def start_desktop(cls):
        return Sway()


if __name__ == "__main__":
    unittest.main()
