"""The frame rate the documents reckon the victory screen's flashing from:
on Linux the library draws at most 70 frames a second whatever the display
(its vsync waits for a retrace count its own timer keeps), here on an X
server with no refresh at all. Measured on the real clock, so with a floor
a busy machine keeps to."""
import time
import unittest

from mowertest.facts import LINUX_FRAMES_PER_SECOND
from mowertest.game import Xvfb
from mowertest.realgame import RealGame

MEASURED_SECONDS = 3
BUSY_FLOOR = 35     # frames a second a busy two-core machine still draws


class FrameRate(unittest.TestCase):
    def test_the_library_draws_at_most_its_own_70_frames_a_second(self):
        server = Xvfb()
        self.addCleanup(server.close)
        game = RealGame(server.display)
        self.addCleanup(game.close)
        time.sleep(MEASURED_SECONDS)   # the window measured over, not a wait for a condition
        frames = game.frames()[1:]     # (the first pass runs the ticks of the set-up)
        seconds = frames[-1]["t"] - frames[0]["t"]
        rate = (len(frames) - 1) / seconds
        self.assertLessEqual(rate, LINUX_FRAMES_PER_SECOND * 1.02,
                             "frames come faster than the library's retrace")
        self.assertGreaterEqual(rate, BUSY_FLOOR)
        print("%.1f frames a second; the library's retrace %.1f" % (rate, LINUX_FRAMES_PER_SECOND))


if __name__ == "__main__":
    unittest.main()
