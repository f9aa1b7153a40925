"""No sound device: the game plays silently and is otherwise the same game."""
import unittest

import numpy as np

from capture import CAPTURE_ASOUNDRC, NO_DEVICE_ASOUNDRC, run_with_sound
from mowertest.facts import FULL_MOW
from mowertest.game import script_text
from mowertest.sound import dbfs

# The whole mow, then half a second won: every sound call of the game is made.
SCRIPT = script_text([(n, [key]) for n, key in FULL_MOW] + [(1, [])] * 25)
FRAME_FIELDS = ("pass", "due", "keys", "lawn", "mower", "tiles", "text_mode")


def frames(sound):
    return [tuple(str(f[k]) for k in FRAME_FIELDS) for f in sound.run.frames]


def calls(sound):
    """The game's calls without their times, install_sound left out."""
    return [(c["fn"], c["pass"], c["args"], c["ret"]) for c in sound.run.calls() if c["fn"] != "install_sound"]


def sound_requests(sound):
    """What each install_sound asked for (digital, MIDI) and what it returned."""
    return [(c["args"][:2], c["ret"]) for c in sound.run.calls("install_sound")]


AUTODETECT, MIDI_NONE = -1, 0


class Silent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.heard = run_with_sound(SCRIPT)

    def test_the_run_with_a_device_is_heard(self):
        self.assertEqual(self.heard.run.status, 0)
        self.assertEqual(sound_requests(self.heard), [([AUTODETECT, AUTODETECT], 0)])
        self.assertGreater(self.heard.frames_written, 0)
        self.assertTrue(self.heard.samples.any())

    def test_without_a_device_the_same_game_plays_silently(self):
        # (case, ALSA's default device, failures, what the second request
        # for sound, without music, returns)
        cases = [
            ("unusable default device", NO_DEVICE_ASOUNDRC, (), 0),   # no sound at all is set up
            ("install_sound fails", CAPTURE_ASOUNDRC, ("install_sound",), -1),
        ]
        for name, asoundrc, fail, again in cases:
            with self.subTest(name):
                silent = run_with_sound(SCRIPT, asoundrc=asoundrc, fail=fail)
                self.assertEqual(silent.run.status, 0, silent.run.stderr)
                self.assertEqual(silent.run.messages, [])
                self.assertEqual(sound_requests(silent), [([AUTODETECT, AUTODETECT], -1),
                                                          ([AUTODETECT, MIDI_NONE], again)])
                # Nothing reached ALSA, nothing was captured.
                self.assertEqual(silent.frames_written, 0)
                self.assertEqual(len(silent.samples), 0)
                self.assertEqual(frames(silent), frames(self.heard))
                self.assertEqual(calls(silent), calls(self.heard))

    def test_sound_that_will_not_start_with_music_starts_without_it(self):
        # A MIDI driver that is found but fails to start takes the digital
        # sound down with it; the game asks again without MIDI.
        engine_only = run_with_sound(SCRIPT, fail=("install_sound@1",))
        self.assertEqual(engine_only.run.status, 0, engine_only.run.stderr)
        self.assertEqual(sound_requests(engine_only), [([AUTODETECT, AUTODETECT], -1),
                                                       ([AUTODETECT, MIDI_NONE], 0)])
        self.assertEqual(frames(engine_only), frames(self.heard))
        self.assertEqual(calls(engine_only), calls(self.heard))
        # The engine is heard as in the run with music; after the win, no tune.
        won = engine_only.index_mixed_at(engine_only.call("stop_sample")["t"])
        for run in (engine_only, self.heard):
            self.assertGreater(dbfs(run.samples[:won]), -30)
        self.assertAlmostEqual(dbfs(engine_only.samples[:won]), dbfs(self.heard.samples[:won]), delta=1.0)
        after = won + engine_only.rate // 5
        self.assertLess(np.abs(engine_only.samples[after:]).max(initial=0), 1e-3)
        self.assertGreater(dbfs(self.heard.samples[after:]), -40)


if __name__ == "__main__":
    unittest.main()
