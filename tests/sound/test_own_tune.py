"""A tune of a player's own in place of the victory tune, in a game not
built for it: parts on instruments the victory tune does not play, from
several General MIDI families (three of them programs freepats lacks),
and drum keys it does not strike. Each part is heard, its notes in what
is captured, and each drum strike sounds: with the pack beside the program
(patches.dat, as in build/ and the Windows zip), and with the index of
freepats' own files (default.cfg, as the Debian package installs it).
Before the notes are compared, the instruments are looked for, and a test
fails naming those that have none."""
import os
import shutil
import sys
import tempfile
import unittest

from capture import game_beside, heard_after, run_with_sound, script
from mowertest.facts import TUNE
from mowertest.game import GAME, workdir_with
from mowertest.patches import INDEX, PatchSet, beside, own_parts, own_strikes, own_tune
from mowertest.sound import STRIKE_WINDOW, best_fit, strike_heard, strike_levels

SET = os.environ["MOWER_PATCH_SET"]
ENGINE_SECONDS = 1
LAG = 0.15              # the library's MIDI player keeps its own time (test_capture)


class OwnTune(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="mower-own-tune-")
        cls.tune = own_tune(os.path.join(folder, TUNE))
        with open(os.path.join(folder, TUNE), "rb") as f:
            cls.workdir = workdir_with(**{TUNE.replace(".", "_"): f.read()})
        shutil.rmtree(folder)
        index_folder = tempfile.mkdtemp(prefix="mower-index-")
        shutil.copy(SET, os.path.join(index_folder, INDEX))
        cls.index_game_folder, index_game = game_beside(os.path.join(index_folder, INDEX))
        shutil.rmtree(index_folder)
        # (name, the game, the set it finds beside itself)
        cls.ways = [("the pack", GAME, beside(GAME)),
                    ("the index of freepats' files", index_game, PatchSet(os.path.join(cls.index_game_folder, INDEX)))]
        cls.sounds = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.workdir, ignore_errors=True)
        shutil.rmtree(cls.index_game_folder, ignore_errors=True)

    def sound(self, name, game):
        if name not in self.sounds:
            text, _ = script(ENGINE_SECONDS, self.tune.length + 1)
            sound = run_with_sound(text, game=game, workdir=self.workdir,
                                   timeout=ENGINE_SECONDS + self.tune.length + 60)
            self.assertEqual(sound.run.status, 0, sound.run.stderr)
            self.sounds[name] = sound
        return self.sounds[name]

    def check_the_instruments_are_there(self, patch_set):
        missing = patch_set.missing(self.tune)
        self.assertEqual(missing, [], "no instrument in %s for %s" % (patch_set.path, ", ".join(missing)))

    def test_each_part_is_heard(self):
        for name, game, patch_set in self.ways:
            with self.subTest(way=name):
                self.check_the_instruments_are_there(patch_set)
                sound = self.sound(name, game)
                heard = heard_after(sound, sound.call("play_midi")["t"])
                for program, part, begin, end in own_parts(self.tune):
                    with self.subTest(program=program):
                        lag, score = best_fit(heard, self.tune, begin, end)
                        _, off = max((best_fit(heard, self.tune, begin, end, transpose=shift) for shift in (-1, 1)),
                                     key=lambda fit: fit[1])
                        report("%s: program %d, %s: %.0f ms late, similarity %.2f (a semitone off %.2f)"
                               % (name, program, part, 1000 * lag, score, off))
                        self.assertGreater(score, 0.5)
                        self.assertLessEqual(abs(lag), LAG)
                        self.assertLess(off, score - 0.3)

    def test_each_drum_strike_sounds(self):
        for name, game, patch_set in self.ways:
            with self.subTest(way=name):
                self.check_the_instruments_are_there(patch_set)
                sound = self.sound(name, game)
                play = sound.call("play_midi")["t"]
                for key, at in own_strikes(self.tune):
                    with self.subTest(key=key):
                        loudest, before = strike_levels(sound.samples, sound.rate,
                                                        sound.index_mixed_at(play + at - LAG),
                                                        sound.index_mixed_at(play + at + STRIKE_WINDOW))
                        report("%s: drum key %d: %.1f dBFS, %.1f dBFS before" % (name, key, loudest, before))
                        self.assertTrue(strike_heard(loudest, before), "drum key %d is not heard" % key)


def report(text):
    print("sound: " + text, file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
