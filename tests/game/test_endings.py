"""However the game is ended from outside, it ends: promptly, with no crash.

The real game on its real clock, on an X server of its own (with and
without a window manager): its window destroyed, its X connection killed,
the X server itself killed, and the signals a terminal or a desktop sends.
Each is repeated, since the faults these catch showed only in some runs.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from game import ASSETS, GAME, HARNESS, PRELOAD_FIRST, Xvfb

REPEATS = 10
# The game is told to stop: it finishes its pass and ends as on Esc.
STOPS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}
# The display goes away under the game: it says so and ends with 1.
LOST_DISPLAY_SAYS = "mower: the display was lost"
PROMPT = 2.0   # seconds from the deed to the end of the process


class WindowManager:
    """openbox on a display, running once it has claimed the screen."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while "window id" not in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                capture_output=True, text=True).stdout:
            if time.monotonic() > deadline:
                raise AssertionError("openbox did not start")
            time.sleep(0.05)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Game:
    """The game on a display, started and drawing, the harness only recording."""

    def __init__(self, display):
        self.display = display
        self.folder = tempfile.mkdtemp(prefix="mower-end-")
        self.log = os.path.join(self.folder, "log.jsonl")
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "w+")
        env = dict(os.environ, DISPLAY=display, REPLAY_LOG=self.log, PATH="/nonexistent",
                   LD_PRELOAD=" ".join(p for p in (PRELOAD_FIRST, HARNESS) if p))
        self.process = subprocess.Popen([GAME], cwd=ASSETS, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.window = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^mower$").split()[0]
        deadline = time.monotonic() + 30
        while not self.drew():
            if time.monotonic() > deadline:
                raise AssertionError("the game drew no frame")
            time.sleep(0.02)

    def drew(self):
        with open(self.log) as log:
            return '"ev":"frame"' in log.read()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              check=True, capture_output=True, text=True, timeout=30).stdout

    def end_after(self, deed):
        """Does the deed; returns the game's status and how long it took to end."""
        start = time.monotonic()
        deed()
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the game hung")
        return status, time.monotonic() - start

    def said(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Endings(unittest.TestCase):
    def play(self, display):
        game = Game(display)
        self.addCleanup(game.close)
        return game

    def assert_lost_display(self, game, status, seconds):
        self.assertEqual(status, 1, game.said())
        self.assertLess(seconds, PROMPT)
        self.assertIn(LOST_DISPLAY_SAYS, game.said())

    def test_a_request_to_stop_ends_the_game_as_esc_does(self):
        server = Xvfb()
        self.addCleanup(server.close)
        for name, number in STOPS.items():
            for repeat in range(REPEATS):
                with self.subTest(signal=name, repeat=repeat):
                    game = self.play(server.display)
                    status, seconds = game.end_after(lambda: game.process.send_signal(number))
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
                        status, seconds = game.end_after(lambda: game.xdotool(deed, game.window))
                        self.assert_lost_display(game, status, seconds)

    def test_the_x_server_going_away_ends_the_game(self):
        for repeat in range(REPEATS):
            with self.subTest(repeat=repeat):
                server = Xvfb()
                self.addCleanup(server.close)
                game = self.play(server.display)
                status, seconds = game.end_after(server.process.kill)
                self.assert_lost_display(game, status, seconds)


if __name__ == "__main__":
    unittest.main()
