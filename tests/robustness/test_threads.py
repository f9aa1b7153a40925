"""The thread sanitizer's build of the game on its real 90 Hz clock: the
library's timer thread and the game loop share speed_counter, and a few
seconds of play with it must bring no report of a data race."""
import os
import subprocess
import time
import unittest

from mowertest.game import ASSETS, GAME, display
from mowertest.waits import seconds, wait_for


def xdotool(*args, check=True):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display()),
                          check=check, capture_output=True, text=True, timeout=seconds(30)).stdout


class Threads(unittest.TestCase):
    def test_a_few_seconds_of_play_bring_no_race_report(self):
        env = dict(os.environ, DISPLAY=display(), PATH="/nonexistent",
                   TSAN_OPTIONS="halt_on_error=1:exitcode=66:report_signal_unsafe=0")
        game = subprocess.Popen([GAME], cwd=ASSETS, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

        def window_or_end():
            """The game's window, or None once the game has ended: a report
            stops it at once, maybe before its window opens."""
            if game.poll() is not None:
                return [None]
            found = xdotool("search", "--onlyvisible", "--name", "^mower$", check=False).split()
            return found[:1]

        def ended_on_esc():
            # Esc again until it lands: a busy X server may drop focus (and
            # the window may be gone already).
            xdotool("windowfocus", window, check=False)
            xdotool("key", "Escape", check=False)
            return game.poll() is not None

        try:
            (window,) = wait_for("the game's window, or its end", window_or_end, done=len, timeout=30)
            if window:
                xdotool("windowfocus", "--sync", window)
                xdotool("keydown", "Right")   # the loop's ticks run while the timer's come in
                time.sleep(3)                 # (the point: three seconds of the key held)
                xdotool("keyup", "Right")
                wait_for("the game's end on Esc", ended_on_esc, timeout=30, step=0.5)
            stdout, stderr = game.communicate(timeout=seconds(30))
        finally:
            if game.poll() is None:
                game.kill()
                game.communicate(timeout=seconds(10))
        report = stderr.decode(errors="replace")
        self.assertNotIn("ThreadSanitizer", report)
        self.assertEqual(game.returncode, 0, report[-3000:])


if __name__ == "__main__":
    unittest.main()
