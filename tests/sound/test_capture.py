"""The real sound: the engine loops from set-up to the win, stops in the
frame that finds the lawn mowed, and the tune plays from its start and loops.
Also: with no patches.dat the engine still plays and the tune is not heard."""
import os
import shutil
import sys
import unittest

import numpy as np

from capture import BLOCK, game_without_patches, run_with_sound, script
from mixer import lap_frames, played
from mowertest.facts import ENGINE_MEANT, ENGINE_PLAY, TUNE
from mowertest.game import ASSETS, GAME
from mowertest.midi import Tune
from mowertest.patches import beside
from mowertest.sound import band_levels, best_fit, chroma, dbfs, engine_wav

# The tune as its file has it: its length, bars and stretches.
tune = Tune(os.path.join(ASSETS, TUNE))
LOOP_BARS = 2           # of the second lap, heard to show the tune starts over
# Two laps of the engine before the mow, as long as its file.
ENGINE_SECONDS = 2 * len(engine_wav()[0]) / engine_wav()[1]
# One lap of the tune and the start of the next.
TUNE_SECONDS = tune.length + tune.bar_seconds(LOOP_BARS) + 1
SLACK = 0.002           # between a call and the harness noting its time
TUNE_START = 0.1        # play_midi to the first note, at most (MIDI timer and mixing)
# A stretch of the tune may sit this far off the file's time: the library's
# MIDI player keeps its own time, which drifts from the wall clock by up to
# about 90 ms over a lap.
LAG = 0.15
# The engine's level, each channel against what the library's mixer makes of
# the file at the volume and pan meant: half the volume is 6 dB down.
LEVEL_SLACK = 1.0       # dB
BALANCE_SLACK = 0.5     # dB between the channels: pan 125 to 132
PITCH_SLACK = 0.01      # of the pitch: a semitone is 6 %
PITCH_WINDOW = 0.5      # s of the engine looked for again a lap later
REPEATED = 0.99         # how alike it is then: the same frames are 1


def engine_meant(rate):
    """One lap of the engine as the game is meant to play it, stereo
    (-1..1), reckoned from the file's frames by the library's mixing rules
    at the card's rate: what a capture of it is held to."""
    engine, file_rate = engine_wav()
    frames = np.round(engine * 32768).astype(np.int64)
    lap = lap_frames(len(frames), file_rate, ENGINE_MEANT["pitch"], rate)
    return played(frames, file_rate, rate, count=lap, **ENGINE_MEANT) / 32768.0


def repeats_after(x, start, shortest, longest, window):
    """The lag from `shortest` to `longest` at which x[start:start+window]
    comes again most alike, and how alike (1: the same)."""
    now = x[start:start + window]
    later = x[start + shortest:start + longest + window]
    size = 1 << int(np.ceil(np.log2(len(later) + window)))
    dots = np.fft.irfft(np.fft.rfft(later, size) * np.conj(np.fft.rfft(now, size)), size)
    power = np.concatenate([[0], np.cumsum(later ** 2)])
    norms = np.sqrt((power[window:] - power[:-window]) * np.dot(now, now)) + 1e-12
    alike = dots[:len(norms)] / norms
    best = int(np.argmax(alike))
    return shortest + best, float(alike[best])


def as_played():
    return "the game plays it at volume %d, pan %d, pitch %d, loop %d (src/main.cpp)" % ENGINE_PLAY


def engine_span(test, sound):
    """Where the engine lies in the capture: its first sample, the sample after
    its last, and its loop length. The engine is found by its loop: from the
    second lap on, each block repeats the block one loop length earlier."""
    engine, rate = engine_wav()
    loop = len(engine) * sound.rate // rate
    x = sound.samples
    start = int(np.flatnonzero(x)[0])
    for block in sound.block_start:
        if block >= start + loop:
            now, before = x[block:block + BLOCK], x[block - loop:block - loop + BLOCK]
            if np.sum((now - before) ** 2) > 0.01 * np.sum(before ** 2):
                return start, int(block), loop
    test.fail("the engine never stopped")


class EngineCase(unittest.TestCase):
    """Checks shared by the runs where the engine plays."""

    def report(self, text):
        print("sound: " + text, file=sys.stderr)

    def check_engine(self, sound, won_pass):
        start, end, loop = engine_span(self, sound)
        engine, rate = engine_wav()
        with self.subTest("sounds like the engine's file"):
            heard = band_levels(sound.samples[start:start + loop], sound.rate)
            made = band_levels(engine, rate)
            loud = made > -30
            np.testing.assert_array_less(np.abs(heard - made)[loud], 2.0)
        self.check_as_meant(sound, start, won_pass)
        with self.subTest("starts in the first mix after play_sample"):
            self.check_first_mix_after(sound, start, sound.call("play_sample")["t"])
        with self.subTest("stops in the first mix after the won frame began"):
            frame = sound.run.frame(won_pass)
            self.assertEqual(frame["lawn"], "1" * 150)
            self.assertNotEqual(sound.run.frame(won_pass - 1)["lawn"], "1" * 150)
            b = sound.block_of(end)
            self.assertEqual(sound.block_start[b], end)   # a whole block: the voice is gone at once
            self.assertGreaterEqual(sound.block_mixed(b), frame["t0"] - SLACK)
            self.assertLessEqual(sound.block_mixed(b - 1), frame["t"] + SLACK)
        return start, end, loop

    def check_as_meant(self, sound, start, won_pass):
        """The engine's first lap is as loud, in each channel, as the mixer
        makes the file at the volume and pan meant, and it is heard again a
        lap later, as long after as its file lasts at the pitch meant."""
        meant = engine_meant(sound.rate)
        lap = len(meant)
        heard = sound.stereo[start:start + lap]
        levels = [dbfs(heard[:, c]) for c in (0, 1)]
        levels_meant = [dbfs(meant[:, c]) for c in (0, 1)]
        self.report("engine left %.2f, right %.2f dBFS; at volume %d, pan %d the mixer makes %.2f, %.2f"
                    % (*levels, ENGINE_MEANT["volume"], ENGINE_MEANT["pan"], *levels_meant))
        if len(heard) == lap:
            off = np.abs(heard - meant) * 32768
            self.report("engine's first lap: %d of %d samples off the reckoning, by %d at most"
                        % (np.count_nonzero(off), off.size, off.max()))
        for channel, level, level_meant in zip(("left", "right"), levels, levels_meant):
            with self.subTest("as loud as the whole volume makes it", channel=channel):
                self.assertLess(abs(level - level_meant), LEVEL_SLACK, "%s: %.2f dBFS heard, %.2f meant; %s"
                                % (channel, level, level_meant, as_played()))
        with self.subTest("in the middle"):
            balance, balance_meant = levels[0] - levels[1], levels_meant[0] - levels_meant[1]
            self.assertLess(abs(balance - balance_meant), BALANCE_SLACK,
                            "left %.2f dB against the right, %.2f meant; %s" % (balance, balance_meant, as_played()))
        # Looked for from 4/5 to 5/4 of a lap on: a pitch a quarter off
        # either way is still found, within the engine's 2 laps.
        window = int(PITCH_WINDOW * sound.rate)
        longest = lap * 5 // 4
        self.assertLessEqual(start + longest + window, sound.index_mixed_at(sound.run.frame(won_pass)["t0"]),
                             "the engine played too short a time to hear it again")
        again, alike = repeats_after(sound.samples, start, lap * 4 // 5, longest, window)
        pitch = ENGINE_MEANT["pitch"] * lap / again
        self.report("engine heard again %d frames on (a lap: %d), alike %.3f: pitch %.0f"
                    % (again, lap, alike, pitch))
        with self.subTest("looping"):
            self.assertGreater(alike, REPEATED, "the engine is not heard again within a quarter of a lap of "
                               "its length (alike %.2f at most); %s" % (alike, as_played()))
        with self.subTest("at the pitch it was recorded at"):
            if alike > REPEATED:
                self.assertLess(abs(pitch / ENGINE_MEANT["pitch"] - 1), PITCH_SLACK,
                                "a lap lasts %d frames, %d meant: pitch %.0f; %s" % (again, lap, pitch, as_played()))
            else:
                self.fail("no lap heard, so no pitch")

    def check_first_mix_after(self, sound, index, t):
        """The block holding `index` was the first one mixed after time t."""
        b = sound.block_of(index)
        self.assertGreaterEqual(sound.block_mixed(b), t - SLACK)
        self.assertLessEqual(sound.block_mixed(b - 1), t + SLACK)


class Capture(EngineCase):
    @classmethod
    def setUpClass(cls):
        text, cls.won_pass = script(ENGINE_SECONDS, TUNE_SECONDS)
        cls.sound = run_with_sound(text, timeout=ENGINE_SECONDS + TUNE_SECONDS + 60)
        assert cls.sound.run.status == 0, cls.sound.run.stderr
        cls.chromas = {}

    def test_the_capture_is_every_block_the_game_played(self):
        self.assertEqual(len(self.sound.samples), self.sound.frames_written)
        # The game kept the card fed: it never ran dry, which a player hears
        # as the sound breaking up.
        self.assertEqual(self.sound.dry, [], "(when, frames of silence)")
        # Real time: the capture is as long as the game ran, and at most the
        # card's buffer (a tenth of a second) ahead.
        run_time = self.sound.block_written[-1] - self.sound.block_written[0]
        ahead = len(self.sound.samples) / self.sound.rate - run_time
        self.assertGreaterEqual(ahead, 0)
        self.assertLess(ahead, 0.2)

    def test_the_engine(self):
        start, end, loop = self.check_engine(self.sound, self.won_pass)
        x = self.sound.samples
        self.assertGreaterEqual(end - start, 2 * loop)
        # Lap after lap with no gap or restart: the sound repeats exactly.
        np.testing.assert_allclose(x[start + loop:end], x[start:end - loop], atol=1e-3)
        # Steady: half-second loudness all within 1 dB; no silent 10 ms.
        half = [dbfs(x[i:i + self.sound.rate // 2]) for i in range(start, end - self.sound.rate // 2, self.sound.rate // 2)]
        self.assertLess(max(half) - min(half), 1.0, half)
        tenth = [dbfs(x[i:i + BLOCK]) for i in range(start, end - BLOCK, BLOCK)]
        self.assertGreater(min(tenth), -45)
        self.report("engine %.1f dBFS RMS" % dbfs(x[start:end]))
        frame = self.sound.run.frame(self.won_pass)
        self.report("first silent mix: %.1f ms after stop_sample, %.1f ms after the won frame was shown"
                    % (1000 * (self.sound.mixed_at(end) - self.sound.call("stop_sample")["t"]),
                       1000 * (self.sound.mixed_at(end) - frame["t"])))

    def test_the_engine_is_not_heard_under_the_tune(self):
        _, end, loop = engine_span(self, self.sound)
        x = self.sound.samples[end:]
        # What the engine would have gone on playing.
        last_lap = self.sound.samples[end - loop:end]
        more = np.resize(last_lap, len(x))
        share = np.dot(x, more) / np.dot(more, more)
        self.assertLess(abs(share), 0.05)

    def tune_start(self):
        _, end, _ = engine_span(self, self.sound)
        return end + int(np.flatnonzero(np.abs(self.sound.samples[end:]) > 1e-3)[0])

    def test_the_tune_starts_at_once(self):
        first = self.tune_start()
        self.check_first_mix_after(self.sound, first, self.sound.mixed_at(first))
        play = self.sound.call("play_midi")
        self.assertEqual(play["pass"], self.won_pass)
        delay = self.sound.mixed_at(first) - play["t"]
        self.assertGreaterEqual(delay, -SLACK)
        self.assertLessEqual(delay, TUNE_START)
        self.report("first note mixed: %.1f ms after play_midi, %.1f ms after the won frame was shown"
                    % (1000 * delay, 1000 * (self.sound.mixed_at(first) - self.sound.run.frame(self.won_pass)["t"])))
        lap = self.sound.samples[first:first + int(tune.length * self.sound.rate)]
        self.report("tune %.1f dBFS RMS, peak %.1f dBFS" % (dbfs(lap), 20 * np.log10(np.abs(lap).max())))

    def heard_chroma(self, t):
        """Pitch classes heard at wall time t (10 ms steps)."""
        index = self.sound.index_mixed_at(t) // BLOCK * BLOCK
        if index not in self.chromas:
            self.chromas[index] = chroma(self.sound.samples, self.sound.rate, index)
        return self.chromas[index]

    def fit(self, begin, end, lap=0, transpose=0):
        """How well the capture follows the file's notes from `begin` to `end`
        s into the tune: the best shift (s) and the similarity there."""
        start = self.sound.call("play_midi")["t"]
        return best_fit(lambda t: self.heard_chroma(start + t), tune, begin, end, lap, transpose)

    def check_the_tunes_instruments_are_there(self):
        """Before its notes are compared with what was heard: every program
        and drum key the tune plays has a patch beside the game, or the
        test fails naming those that have none."""
        missing = beside(GAME).missing(tune)
        self.assertEqual(missing, [], "no instrument beside the game for " + ", ".join(missing))

    def test_the_tune_follows_the_file_from_its_start(self):
        self.check_the_tunes_instruments_are_there()
        for n, (begin, end) in enumerate(tune.stretches()):
            with self.subTest(stretch=n):
                lag, score = self.fit(begin, end)
                self.report("tune %.1f to %.1f s: %.0f ms late, similarity %.2f"
                            % (begin, end, 1000 * lag, score))
                self.assertGreater(score, 0.5)
                self.assertLessEqual(abs(lag), LAG)
                # The pitches: a semitone up or down fits far worse.
                for shift in (-1, 1):
                    _, off = self.fit(begin, end, transpose=shift)
                    self.assertLess(off, score - 0.3)

    def test_the_tune_loops(self):
        self.check_the_tunes_instruments_are_there()
        play = self.sound.call("play_midi")["t"]
        heard_until = self.sound.mixed_at(len(self.sound.samples) - 1) - play
        again = tune.bar_seconds(LOOP_BARS)
        self.assertGreater(heard_until, tune.length + again)
        lag, score = self.fit(0, again, lap=1)
        self.report("tune lap 2: %.0f ms late, similarity %.2f" % (1000 * lag, score))
        self.assertGreater(score, 0.5)
        self.assertLessEqual(abs(lag), LAG)


class NoPatches(EngineCase):
    """Without patches.dat beside the game the MIDI driver has no instruments:
    the engine is heard as ever, the tune not at all."""

    def test_engine_as_ever_and_no_tune(self):
        folder, game = game_without_patches()
        self.addCleanup(shutil.rmtree, folder)
        text, won_pass = script(ENGINE_SECONDS, 2)
        sound = run_with_sound(text, game=game)
        self.assertEqual(sound.run.status, 0, sound.run.stderr)
        self.assertEqual(sound.run.messages, [])
        _, end, _ = self.check_engine(sound, won_pass)
        self.assertGreater(len(sound.samples) - end, 1.5 * sound.rate)
        self.assertFalse(np.any(sound.samples[end:]))


if __name__ == "__main__":
    unittest.main()
