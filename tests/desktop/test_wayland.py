"""The game on Wayland desktops, through Xwayland, keys through the compositor.

In a window it plays everywhere. Full screen is a window of the library's
that no window manager handles, and the library takes the keyboard with an
X grab: sway and KWin 6 let it, GNOME only with its two settings for
Xwayland's grabs. With GNOME's defaults, on weston and on KWin 5 no key
reaches the game once it is full screen (on GNOME unless another X
program's window is there to take the keyboard): a click gives the window
back, where the keys reach it again, and on GNOME Ctrl-C in the terminal it
was started from ends it, as the README says. A click in full screen gives
the window back on every desktop here.

A desktop's version that is known to go wrong now and then (KNOWN_FAULTS)
is given the README's way round it; where that does not help either, the
check is skipped, naming the desktop, its version and what it did. Any
other version fails there. A run with a skip ends with SKIPPED, which ctest
shows as a skip, after the list of what was skipped and why.

Run with the names of the classes to run (GnomeDefault GnomeWithGrabs ...).
Timing is the machine's: the checks allow for a busy one.
"""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

import numpy as np

from mowertest.desktop import Gnome, KWin, Sway, Weston
from mowertest.facts import TILESET
from mowertest.game import as_16_bit, asset_image
from mowertest.waits import WaitTimedOut, wait_for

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
# The status of a run that skipped a check and failed none (tests/desktop.cmake).
SKIPPED = 77

# What a desktop does wrong now and then, from the version it was seen in
# on: (desktop, fault) -> (version, what was measured).
KNOWN_FAULTS = {
    # sway 1.10 now and then gives the window back, after F5 or a click,
    # with X's keyboard focus gone (to no window), while it names the
    # game's window active: no key reaches any X program then, and neither
    # a click in the window nor a change of workspace brings it back. The
    # game sets no focus, so this is sway's.
    ("sway", "x focus"): ((1, 10), "3 to 4 runs of 10 on sway 1.10"),
    # weston 14 now and then gives the window a click in full screen
    # brought back no key, nor after a click in the window: against none
    # of 10 runs on weston 10.
    ("weston", "keys after a click"): ((14,), "3 runs of 10, then 2 of 20, on weston 14"),
}


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.start_desktop()
        print("%s: %s" % (cls.__name__, cls.session.release), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start(self, from_terminal=False):
        game = self.session.start_game(from_terminal)
        self.addCleanup(game.close)
        return game

    def assert_shows_what_it_drew(self, game):
        """The screen shows the game's last frame, which is the lawn: once
        the desktop has drawn it, within a few seconds."""
        grass = as_16_bit(asset_image(TILESET)[0:32, 0:32]).astype(int)
        found = {}

        def shows_it():
            shot = game.screenshot().astype(int)
            found["frame"] = np.abs(shot - game.expected_picture().astype(int)).max()
            # long grass in the corner no test mows
            found["lawn"] = np.abs(shot[0:32, 0:32] - grass).max()
            return found["frame"] <= COLOUR_SLACK and found["lawn"] <= COLOUR_SLACK
        try:
            wait_for("the screen showing what the game drew", shows_it, timeout=5, step=0.2)
        except WaitTimedOut:
            self.fail("the screen is not what the game drew (off by %d), or not the lawn (%d)"
                      % (found["frame"], found["lawn"]))

    def hold_and_let_go(self, game, key):
        """Holds a key for HELD seconds, and waits until the mower has stood
        still for 20 frames: the release has got to the game, if the press has."""
        self.session.hold(key, HELD)
        wait_for("the mower to stand still", lambda: len({f["mower"][1] for f in game.frames()[-20:]}) == 1)

    def assert_steers(self, game, key, sign):
        before = game.mower()[1]
        self.hold_and_let_go(game, key)
        self.assert_moved(game, key, sign, before)

    def assert_moved(self, game, key, sign, before):
        """The key held once has moved the mower from x `before` as far as
        a held key should, and the screen shows it."""
        moved = sign * (game.mower()[1] - before)
        self.assertTrue(MOVED[0] <= moved <= MOVED[1],
                        "%s held for %.1f s moved the mower %d pixels on %s (%s)"
                        % (key, HELD, moved, self.session.release, game.focus_report()))
        self.assert_shows_what_it_drew(game)

    def full_screen_gets_no_key(self):
        """The desktop gives the library's full screen no key (its grab
        gets no keyboard)."""
        return False

    def known_fault(self, game, fault, found, remedied):
        """A check has found `found`, which the desktop may be known to do
        now and then (KNOWN_FAULTS). On a version known for it, the README's
        way round it is tried: a click in the game's window, as in any
        window, and remedied() tells whether that helped. If not, the game is
        ended from outside as the README says then, and the check skipped,
        saying why. On any other version the check fails."""
        session = self.session
        seen = KNOWN_FAULTS.get((session.name, fault))
        if seen is None or session.version < seen[0]:
            self.fail("%s: %s (%s)" % (session.release, found, game.focus_report()))
        print("%s: %s: a click in the window, as the README says" % (session.release, found), file=sys.stderr)
        session.click_in(game)
        if remedied():
            print("%s: the click in the window gave the game the keys" % session.release, file=sys.stderr)
            return
        report = game.focus_report()
        self.assert_ends_from_outside_with_0(game)
        self.skipTest("%s: %s, and a click in the window did not help (known: %s; %s)"
                      % (session.release, found, seen[1], report))

    def check_the_x_focus(self, game):
        """X's keyboard focus came back to the game's window with the
        window, on a desktop known to lose it now and then."""
        if (self.session.name, "x focus") not in KNOWN_FAULTS or game.has_the_x_focus():
            return
        self.assertFalse(game.full_screen())
        self.assert_shows_what_it_drew(game)

        def back():
            try:
                wait_for("X's keyboard focus in the game's window", game.has_the_x_focus, timeout=5)
            except WaitTimedOut:
                return False
            return True
        self.known_fault(game, "x focus", "X's keyboard focus went from the game's window", back)

    def assert_ends_from_outside_with_0(self, game):
        """Told to stop from outside (pkill -INT mower), the game ends with 0."""
        game.process.send_signal(signal.SIGINT)
        self.assertEqual(game.wait(PROMPT), 0, "the game told to stop from outside")

    def assert_ends_on_esc_with_0(self, game):
        self.session.hold("Escape", 0.15)
        try:
            status = game.wait(PROMPT)
        except WaitTimedOut:
            drawn = len(game.frames())
            time.sleep(1.0)   # the second the frames are counted in
            self.fail("Esc did not end the game (%s, %d frames drawn in the second after)" % (
                "full screen" if game.full_screen() else "in the window", len(game.frames()) - drawn))
        self.assertEqual(status, 0)

    def assert_switches(self, game, by, to_full_screen):
        try:
            game.switch(by)
        except AssertionError as failure:
            raise AssertionError("%s (%s)" % (failure, game.focus_report())) from None
        self.assertEqual(game.full_screen(), to_full_screen, "%s did not make the game %s" % (
            by, "full screen" if to_full_screen else "a window again"))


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
        self.assert_switches(game, "F5", True)
        self.assert_shows_what_it_drew(game)
        self.assert_steers(game, "Left", -1)
        self.assert_switches(game, "F5", False)
        self.check_the_x_focus(game)
        self.assert_steers(game, "Right", +1)
        self.assert_switches(game, "F5", True)
        self.assert_ends_on_esc_with_0(game)


class GivesTheWindowBackOnAClick:
    """A click in full screen gives the window back, and F5 there makes it
    full screen again, where Esc ends it."""

    def test_a_click_in_full_screen_gives_the_window_back_and_f5_full_screen_again(self):
        game = self.start()
        self.assert_switches(game, "F5", True)
        self.assert_switches(game, "click", False)
        self.check_the_x_focus(game)
        self.assert_switches(game, "F5", True)
        self.assert_ends_on_esc_with_0(game)


class GivesTheWindowBackWithTheKeysOnAClick:
    """Full screen gets no key here: an arrow, F5 and Esc miss it. A click
    there gives the window back, where the keys reach the game. (Where the
    desktop's version gives full screen the keys, they are checked there
    instead: an arrow steers, F5 gives the window back and F5 full screen
    again, and at the end Esc ends it there.)"""

    from_terminal = False

    def test_a_click_in_full_screen_gives_the_window_back_with_the_keys(self):
        game = self.start(self.from_terminal)
        self.assert_switches(game, "F5", True)
        self.assert_shows_what_it_drew(game)
        if self.full_screen_gets_no_key():
            before, switches = game.mower(), game.switches()
            self.hold_and_let_go(game, "Right")
            self.session.hold("F5", 0.15)
            self.session.hold("Escape", 0.15)
            with self.assertRaises(WaitTimedOut, msg="Esc reached the full-screen game on %s" % self.session.release):
                game.wait(PROMPT)
            self.assertEqual(game.mower(), before, "an arrow reached the full-screen game on %s"
                             % self.session.release)
            self.assertEqual(game.switches(), switches, "F5 reached the full-screen game on %s"
                             % self.session.release)
        else:
            self.assert_steers(game, "Left", -1)
            self.assert_switches(game, "F5", False)
            self.check_the_x_focus(game)
            self.assert_switches(game, "F5", True)
        self.assert_switches(game, "click", False)
        before = game.mower()[1]
        self.hold_and_let_go(game, "Right")
        if game.mower()[1] == before:
            def steers():
                self.hold_and_let_go(game, "Right")
                return game.mower()[1] != before
            self.known_fault(game, "keys after a click", "no key reached the window a click gave back", steers)
        self.assert_moved(game, "Right", +1, before)
        if not self.full_screen_gets_no_key():
            self.assert_switches(game, "F5", True)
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


class GnomeDefault(DesktopTest, PlaysInTheWindow, GivesTheWindowBackWithTheKeysOnAClick):
    """GNOME as it comes: Xwayland's grabs get no keyboard. The keys go
    back to the terminal the game was started from, under the full screen
    (so it is started from one, as a player starts it)."""

    from_terminal = True

    @classmethod
    def start_desktop(cls):
        return Gnome()

    def full_screen_gets_no_key(self):
        return True

    def test_in_full_screen_ctrl_c_or_alt_f4_in_its_terminal_ends_it_with_0(self):
        # Ctrl-C stops it; Alt+F4 closes the terminal, which tells it to stop.
        for chord in (("Control_L", "c"), ("Alt_L", "F4")):
            with self.subTest(keys="+".join(chord)):
                game = self.start(from_terminal=True)
                self.assert_switches(game, "F5", True)
                self.session.chord(*chord)
                self.assertEqual(game.wait(PROMPT), 0)


class GnomeWithGrabs(DesktopTest, KeepsTheKeysInFullScreen, GivesTheWindowBackOnAClick):
    """GNOME with the two settings that let Xwayland's programs grab."""

    @classmethod
    def start_desktop(cls):
        return Gnome(GRAB_SETTINGS)


class GnomeWithAnotherXProgram(DesktopTest, KeepsTheKeysInFullScreen, GivesTheWindowBackOnAClick):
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


class WestonDesktop(DesktopTest, PlaysInTheWindow, GivesTheWindowBackWithTheKeysOnAClick):
    """weston inside an X server: it lets no Xwayland grab have the keyboard."""

    @classmethod
    def start_desktop(cls):
        return Weston()

    def full_screen_gets_no_key(self):
        return True


class KWinDesktop(DesktopTest, PlaysInTheWindow, GivesTheWindowBackWithTheKeysOnAClick):
    """KWin inside an X server. KWin 5 (KDE Plasma 5, as in Debian 12)
    gives full screen no key; KWin 6 (Plasma 6, Debian 13) lets the
    library's grab have the keyboard, as sway does."""

    @classmethod
    def start_desktop(cls):
        return KWin()

    def full_screen_gets_no_key(self):
        return self.session.version < (6,)


class SwayDesktop(DesktopTest, PlaysInTheWindow, KeepsTheKeysInFullScreen,
                  GivesTheWindowBackOnAClick):
    """sway lets the library's grab have the keyboard."""

    @classmethod
    def start_desktop(cls):
        return Sway()


if __name__ == "__main__":
    # Each check on a line of its own, and what was skipped, and why, at the end.
    result = unittest.main(verbosity=2, exit=False).result
    for test, reason in result.skipped:
        print("skipped: %s: %s" % (test.id().split(".", 1)[1], reason), file=sys.stderr)
    sys.exit(SKIPPED if result.wasSuccessful() and result.skipped else 0 if result.wasSuccessful() else 1)
