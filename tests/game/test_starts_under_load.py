"""The game starts every time, started again and again on a busy machine.

An X server that resets when its last client leaves (a bare X server,
xvfb-run's) closes every connection it has taken and not yet answered. A
program that looks at new windows every 0.1 s, as a panel or a window
manager does, is now and then that last client, leaving just as the game
connects: the library's start then failed without a word, in 2 to 5 of
100 starts on two busy cores. Here the game is started STARTS times in a
row on such a server, on two busy cores, each start found by its window
and ended with Esc, the next at once: every one must open its window and
end with status 0.
"""
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from mowertest.busy import TwoBusyCores
from mowertest.game import Xvfb
from mowertest.realgame import RealGame, WINDOW_NAME
from mowertest.waits import seconds, wait_for

STARTS = 200
LOOK_EVERY = 0.1   # seconds between a panel's looks at the windows


class Panel:
    """A client that looks for the game's window every LOOK_EVERY s, each
    look a connection of its own, until closed."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.look)
        self.thread.start()

    def look(self):
        while not self.stopping.wait(LOOK_EVERY):
            subprocess.run(["xdotool", "search", "--name", WINDOW_NAME], env=self.env,
                           capture_output=True, timeout=seconds(30))

    def close(self):
        self.stopping.set()
        self.thread.join()


def ended_on_esc(game):
    """Esc until the game has ended: a busy X server may let the first one
    fall before the game reads its keys."""
    game.xdotool("windowfocus", game.window, check=False)
    game.xdotool("key", "Escape", check=False)
    return game.process.poll() is not None


class StartsUnderLoad(unittest.TestCase):
    def test_every_start_opens_the_window_on_a_server_that_resets(self):
        # A player's HOME whose sound plays to ALSA's null device.
        home = tempfile.mkdtemp(prefix="mower-home-")
        self.addCleanup(shutil.rmtree, home)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        with TwoBusyCores():
            server = Xvfb(resets=True)
            self.addCleanup(server.close)
            panel = Panel(server.display)
            self.addCleanup(panel.close)
            for start in range(1, STARTS + 1):
                try:
                    with RealGame(server.display, record=False, env={"HOME": home}) as game:
                        wait_for("the game's end on Esc", lambda: ended_on_esc(game), timeout=30, step=0.1)
                        status = game.process.returncode
                        said = game.said()
                except AssertionError as failed:
                    self.fail("start %d of %d: %s" % (start, STARTS, failed))
                self.assertEqual(status, 0, "start %d of %d ended with %d, saying:\n%s"
                                 % (start, STARTS, status, said))


if __name__ == "__main__":
    unittest.main()
