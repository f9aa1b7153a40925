"""The tune as the sound tests read it (mowertest.midi) holds for any tune
the game accepts: long meta and sysex events (lengths of more than one
byte), tempo changes, other time signatures. Small tunes made here with
mido, timed by hand."""
import os
import shutil
import tempfile
import unittest

import mido

from mowertest.midi import Tune

TPB = 480


def tune_file(folder, name, track_events, signature=(4, 4), before_notes=()):
    """A format-1 tune: a first track with the signature and the given
    (ticks after the one before, message) list, then one note track that
    starts with the messages before_notes."""
    tune = mido.MidiFile(type=1, ticks_per_beat=TPB)
    first = mido.MidiTrack([mido.MetaMessage("time_signature", numerator=signature[0],
                                             denominator=signature[1], time=0)])
    first += [message.copy(time=ticks) for ticks, message in track_events]
    notes = mido.MidiTrack(message.copy(time=0) for message in before_notes)
    for beat in range(8):   # eight beats of notes, C to C
        notes.append(mido.Message("note_on", note=60 + beat, velocity=100, time=0))
        notes.append(mido.Message("note_off", note=60 + beat, velocity=0, time=TPB))
    tune.tracks += [first, notes]
    path = os.path.join(folder, name)
    tune.save(path)
    return Tune(path)


class TuneReading(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mower-tune-")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_long_meta_and_sysex_events_do_not_shift_the_notes(self):
        plain = tune_file(self.folder, "plain.mid", [(0, mido.MetaMessage("set_tempo", tempo=500000))])
        long_events = tune_file(self.folder, "long.mid", [(0, mido.MetaMessage("set_tempo", tempo=500000))],
                                before_notes=[
                                    mido.MetaMessage("text", text="x" * 300),   # a length of two bytes
                                    mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01]),
                                    mido.Message("sysex", data=[0x11] * 200)])
        self.assertEqual(long_events.notes, plain.notes)
        self.assertEqual(long_events.length, plain.length)
        self.assertAlmostEqual(plain.length, 4.0)   # 8 beats at 120 a minute

    def test_a_tempo_change_is_followed(self):
        # 120 a minute for 4 beats (2 s), then 60 for the other 4 (4 s).
        tune = tune_file(self.folder, "tempo.mid", [(0, mido.MetaMessage("set_tempo", tempo=500000)),
                                                    (4 * TPB, mido.MetaMessage("set_tempo", tempo=1000000))])
        self.assertAlmostEqual(tune.length, 6.0)
        starts = [start for start, _, _, _, _ in tune.notes]
        self.assertEqual([round(s, 6) for s in starts], [0, 0.5, 1, 1.5, 2, 3, 4, 5])
        self.assertAlmostEqual(tune.bar_seconds(1), 2.0)
        self.assertAlmostEqual(tune.beats_per_minute, 120)

    def test_stretches_are_bars_of_the_time_signature_and_cover_the_tune(self):
        # 3/4 at 120 a minute: a bar is 1.5 s, the 8 beats 4 s.
        tune = tune_file(self.folder, "waltz.mid", [(0, mido.MetaMessage("set_tempo", tempo=500000))], (3, 4))
        self.assertAlmostEqual(tune.bar_seconds(1), 1.5)
        # the last piece, 1 s, is shorter than a bar: it goes with the stretch before
        self.assertEqual(tune.stretches(bars=1), [(0.0, 1.5), (1.5, 4.0)])
        common = tune_file(self.folder, "common.mid", [(0, mido.MetaMessage("set_tempo", tempo=500000))])
        self.assertEqual(common.stretches(bars=1), [(0.0, 2.0), (2.0, 4.0)])


if __name__ == "__main__":
    unittest.main()
