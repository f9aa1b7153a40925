"""However the game is ended from outside, it ends: promptly, with no crash.

The real game on its real clock, on an X server of its own (with and
without a window manager): its window destroyed, its X connection killed,
the X server itself killed, and the signals a terminal or a desktop sends.
Each is repeated, since the faults these catch showed only in some runs.
"""
import signal
import time
import unittest

from mowertest.facts import LOST_DISPLAY
from mowertest.game import Xvfb
from mowertest.realgame import RealGame, WindowManager

REPEATS = 10
# The game is told to stop: it finishes its pass and ends as on Esc.
STOPS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}
PROMPT = 2.0   # seconds from the deed to the end of the process


def end_after(game, deed):
    """Does the deed; returns the game's status and how long it took to end."""
    start = time.monotonic()
    deed()
    return game.wait(timeout=10), time.monotonic() - start


def ignored_signals(pid):
    """The signals a running process ignores, from /proc."""
    with open("/proc/%d/status" % pid) as f:
        mask = int(next(line for line in f if line.startswith("SigIgn:")).split()[1], 16)
    return {number for number in range(1, 65) if mask >> (number - 1) & 1}


class Endings(unittest.TestCase):
    def play(self, display):
        game = RealGame(display, focus=False)
        self.addCleanup(game.close)
        return game

    def assert_lost_display(self, game, status, seconds):
        self.assertEqual(status, 1, game.said())
        self.assertLess(seconds, PROMPT)
        self.assertIn(LOST_DISPLAY, game.said())

    def test_sigpipe_is_ignored_so_a_gone_x_server_is_reported_not_fatal(self):
        # Which write meets the closed socket first, the game's or the
        # library's input thread's, is luck: the ignore is seen directly.
        server = Xvfb()
        self.addCleanup(server.close)
        game = self.play(server.display)
        self.assertIn(signal.SIGPIPE, ignored_signals(game.process.pid))

    def test_a_request_to_stop_ends_the_game_as_esc_does(self):
        server = Xvfb()
        self.addCleanup(server.close)
        for name, number in STOPS.items():
            for repeat in range(REPEATS):
                with self.subTest(signal=name, repeat=repeat):
                    game = self.play(server.display)
                    status, seconds = end_after(game, lambda: game.process.send_signal(number))
                    self.assertEqual(status, 0, game.said())
                    self.assertLess(seconds, PROMPT)

    def test_the_window_destroyed_or_its_connection_killed_ends_the_game(self):
        for managed in (False, True):
            server = Xvfb()
            self.addCleanup(server.close)
            if managed:
                self.addCleanup(WindowManager(server.display).close)
            for deed in ("windowclose", "windowkill"):
                for repeat in range(REPEATS):
                    with self.subTest(window_manager=managed, deed=deed, repeat=repeat):
                        game = self.play(server.display)
                        status, seconds = end_after(game, lambda: game.xdotool(deed, game.window))
                        self.assert_lost_display(game, status, seconds)

    def test_the_x_server_going_away_ends_the_game(self):
        for repeat in range(REPEATS):
            with self.subTest(repeat=repeat):
                server = Xvfb()
                self.addCleanup(server.close)
                game = self.play(server.display)
                status, seconds = end_after(game, server.process.kill)
                self.assert_lost_display(game, status, seconds)


if __name__ == "__main__":
    unittest.main()
