"""No sound device: the game plays silently and is otherwise the same game."""
import unittest

from capture import CAPTURE_ASOUNDRC, NO_DEVICE_ASOUNDRC, run_with_sound
from game import script_text
from test_mower import FULL_MOW

# The whole mow, then half a second won: every sound call of the game is made.
SCRIPT = script_text([(n, [key]) for n, key in FULL_MOW] + [(1, [])] * 25)
FRAME_FIELDS = ("pass", "due", "keys", "lawn", "mower", "tiles", "text_mode")


def frames(sound):
    return [tuple(str(f[k]) for k in FRAME_FIELDS) for f in sound.run.frames]


def calls(sound):
    """The game's calls without their times; install_sound without its result."""
    return [(c["fn"], c["pass"], c["args"], None if c["fn"] == "install_sound" else c["ret"])
            for c in sound.run.calls()]


class Silent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.heard = run_with_sound(SCRIPT)

    def test_the_run_with_a_device_is_heard(self):
        self.assertEqual(self.heard.run.status, 0)
        self.assertEqual(self.heard.call("install_sound")["ret"], 0)
        self.assertGreater(self.heard.frames_written, 0)
        self.assertTrue(self.heard.samples.any())

    def test_without_a_device_the_same_game_plays_silently(self):
        cases = [
            ("unusable default device", NO_DEVICE_ASOUNDRC, ()),
            ("install_sound fails", CAPTURE_ASOUNDRC, ("install_sound",)),
        ]
        for name, asoundrc, fail in cases:
            with self.subTest(name):
                silent = run_with_sound(SCRIPT, asoundrc=asoundrc, fail=fail)
                self.assertEqual(silent.run.status, 0, silent.run.stderr)
                self.assertEqual(silent.run.messages, [])
                self.assertEqual(silent.call("install_sound")["ret"], -1)
                # Nothing reached ALSA, nothing was captured.
                self.assertEqual(silent.frames_written, 0)
                self.assertEqual(len(silent.samples), 0)
                self.assertEqual(frames(silent), frames(self.heard))
                self.assertEqual(calls(silent), calls(self.heard))


if __name__ == "__main__":
    unittest.main()
