"""The README's first command, as a player types it: ./play.sh installs
what is missing (nothing, after the test command's set-up), builds the game
(up to date here) and starts it where its four files are; its window shows,
and Esc ends it with status 0."""
import os
import time
import unittest

from mowertest.facts import SOURCE
from mowertest.game import Xvfb
from mowertest.realgame import RealGame


class PlayCommand(unittest.TestCase):
    def test_play_sh_starts_the_game_with_its_files(self):
        server = Xvfb()
        self.addCleanup(server.close)
        # (set-up's apt-get, cmake and make need the usual PATH)
        game = RealGame(server.display, command=[os.path.join(SOURCE, "play.sh")], cwd="/",
                        env={"PATH": os.environ["PATH"]}, record=False, timeout=120)
        self.addCleanup(game.close)
        game.xdotool("keydown", "Escape")
        time.sleep(0.15)    # held across ticks: the game reads the keys once a tick
        game.xdotool("keyup", "Escape")
        self.assertEqual(game.wait(timeout=30), 0, game.said())


if __name__ == "__main__":
    unittest.main()
