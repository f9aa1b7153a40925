"""The thread sanitizer's build of the game on its real 90 Hz clock: the
library's timer thread and the game loop share speed_counter, and a few
seconds of play with it must bring no report of a data race."""
import os
import subprocess
import time
import unittest

from mowertest.game import ASSETS, GAME, display


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display()),
                          check=True, capture_output=True, text=True, timeout=30).stdout


class Threads(unittest.TestCase):
    def test_a_few_seconds_of_play_bring_no_race_report(self):
        env = dict(os.environ, DISPLAY=display(), PATH="/nonexistent",
                   TSAN_OPTIONS="halt_on_error=1:exitcode=66:report_signal_unsafe=0")
        game = subprocess.Popen([GAME], cwd=ASSETS, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            # A report stops the game at once, maybe before its window opens.
            deadline = time.time() + 30
            window = None
            while not window and game.poll() is None and time.time() < deadline:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^mower$"],
                                       env=dict(os.environ, DISPLAY=display()), capture_output=True, text=True)
                window = found.stdout.split()[0] if found.stdout.split() else None
                time.sleep(0.05)
            if window:
                xdotool("windowfocus", "--sync", window)
                xdotool("keydown", "Right")   # the loop's ticks run while the timer's come in
                time.sleep(3)
                xdotool("keyup", "Right")
                # Esc again until it lands: a busy X server may drop focus.
                deadline = time.time() + 30
                while game.poll() is None and time.time() < deadline:
                    for args in (["windowfocus", window], ["key", "Escape"]):   # the window may be gone
                        subprocess.run(["xdotool"] + args, env=dict(os.environ, DISPLAY=display()),
                                       capture_output=True, timeout=30)
                    time.sleep(0.5)
            stdout, stderr = game.communicate(timeout=30)
        finally:
            if game.poll() is None:
                game.kill()
                game.communicate()
        report = stderr.decode(errors="replace")
        self.assertNotIn("ThreadSanitizer", report)
        self.assertEqual(game.returncode, 0, report[-3000:])


if __name__ == "__main__":
    unittest.main()
