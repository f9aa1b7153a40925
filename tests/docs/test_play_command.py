"""The README's ways to start the game from source, as a player types
them: ./play.sh installs what is missing (nothing, after the test
command's set-up), builds the game (up to date here) and starts it where
its four files are; on any other Linux, the README's own cmake commands,
typed in the top folder, do the same. Either way the window shows, and Esc
ends the game with status 0."""
import os
import re
import time
import unittest

from mowertest.facts import SOURCE
from mowertest.game import Xvfb
from mowertest.realgame import RealGame


def other_linux_commands():
    """The commands the README gives for a Linux other than Debian."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        block = re.search(r"\*\*From source, on any other Linux\*\*[^\n]*\n(?:[^\n]+\n)*\n((?: {6}\S[^\n]*\n)+)",
                          f.read())
    return [line.strip() for line in block.group(1).splitlines()]


class PlayCommand(unittest.TestCase):
    def play(self, command):
        server = Xvfb()
        self.addCleanup(server.close)
        # (set-up's apt-get, cmake and make need the usual PATH)
        game = RealGame(server.display, command=command, cwd=SOURCE, env={"PATH": os.environ["PATH"]},
                        record=False, timeout=120)
        self.addCleanup(game.close)
        game.xdotool("keydown", "Escape")
        time.sleep(0.15)    # held across ticks: the game reads the keys once a tick
        game.xdotool("keyup", "Escape")
        self.assertEqual(game.wait(timeout=30), 0, game.said())

    def test_play_sh_starts_the_game_with_its_files(self):
        self.play([os.path.join(SOURCE, "play.sh")])

    def test_the_commands_for_any_other_linux_start_it_too(self):
        commands = other_linux_commands()
        self.assertEqual(len(commands), 3, commands)
        self.play(["sh", "-ec", "\n".join(commands)])


if __name__ == "__main__":
    unittest.main()
