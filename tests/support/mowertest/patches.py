"""The instruments the game's MIDI driver (Allegro's DIGMID) finds beside
the program: a packed set (patches.dat, read with Allegro's own `dat` tool)
or the index of a GUS patch set (default.cfg, naming the patch files), and
which of a tune's programs and drum keys they leave without a sound.

Also a tune of a player's own, made here with mido: parts on instruments
the victory tune does not play, from several General MIDI families, some
of them programs freepats has no patch for, each part alone for two bars,
then a few drum keys struck one at a time.
"""
import os
import re
import subprocess
import tempfile

import mido

from mowertest.midi import DRUMS, Tune
from mowertest.waits import seconds

PACK, INDEX = "patches.dat", "default.cfg"
PROGRAMS = 128


class PatchSet:
    """programs: program (from 0) -> patch name; drums: key -> patch name,
    as the set's own index lists them; held: the names of the patches the
    set really holds (objects of the pack, files that exist)."""

    def __init__(self, path):
        self.path = path
        if path.endswith(".dat"):
            self.index, self.held = read_pack(path)
        else:
            with open(path) as f:
                self.index = f.read()
            folder = os.path.dirname(path)
            self.held = None
        self.programs, self.drums = {}, {}
        drums = False
        for line in self.index.splitlines():
            words = line.split("#", 1)[0].split()
            if len(words) < 2:
                if words == ["end_multipatch"]:
                    drums = False
                continue
            if words[1] == "begin_multipatch":
                drums = True
            elif words[0].isdigit():
                number = int(words[0])
                if drums:
                    self.drums[number] = words[1]
                else:
                    self.programs[number - 1] = words[1]
        if self.held is None:
            names = set(self.programs.values()) | set(self.drums.values())
            self.held = {n for n in names if os.path.isfile(patch_file(folder, n))}

    def plays(self, name):
        return name in self.held

    def missing(self, tune):
        """What of a tune (mowertest.midi.Tune) this set leaves silent, as
        'program N' and 'drum key K', in that order."""
        out = ["program %d" % p for p in sorted(tune.programs)
               if not self.plays(self.programs.get(p, ""))]
        out += ["drum key %d" % k for k in sorted(tune.drum_keys) if not self.plays(self.drums.get(k, ""))]
        return out


def patch_file(folder, name):
    """Where DIGMID reads a patch of an index: relative names beside the
    index, and .pat added to a name without an extension."""
    path = os.path.join(folder, name)
    return path if os.path.splitext(path)[1] else path + ".pat"


def read_pack(path):
    """A patches.dat's index and the names of the patches it holds."""
    listing = subprocess.run(["dat", path, "-l"], capture_output=True, text=True, timeout=seconds(60),
                             check=True).stdout
    held = set(re.findall(r"^- PAT  - (\S+)", listing, re.M))
    with tempfile.TemporaryDirectory(prefix="mower-pack-") as folder:
        out = os.path.join(folder, INDEX)
        subprocess.run(["dat", path, "-x", "default_cfg", "-o", out], capture_output=True, timeout=seconds(60),
                       check=True)
        with open(out) as f:
            return f.read(), held


def beside(program):
    """The set DIGMID finds beside a program, as it looks: patches.dat first."""
    folder = os.path.dirname(os.path.abspath(program))
    for name in (PACK, INDEX):
        if os.path.exists(os.path.join(folder, name)):
            return PatchSet(os.path.join(folder, name))
    raise AssertionError("no %s or %s beside %s" % (PACK, INDEX, program))


# A player's own tune: (program, what it is) for each part, in the order
# they play. Freepats lacks 41, 52 and 87: the nearest of each family plays.
OWN_PARTS = [
    (0, "acoustic grand piano"),
    (24, "nylon guitar"),
    (41, "viola (violin plays)"),
    (48, "string ensemble"),
    (52, "choir aahs (voice oohs play)"),
    (56, "trumpet"),
    (73, "flute"),
    (87, "bass and lead (charang plays)"),
]
# Drum keys, struck one at a time: bass drum, hand clap, pedal hi-hat,
# castanets (freepats has none: claves play), cowbell, high bongo.
OWN_DRUMS = [35, 39, 44, 85, 56, 60]
OWN_BEATS_PER_PART = 8
OWN_DRUM_BEATS = 2            # between two strikes
OWN_TEMPO = 500000            # 120 a minute
TPB = 480
# Each part's eight notes: a tune of its own, from a start a part higher.
MELODY = [0, 4, 7, 12, 11, 7, 5, 2]


def own_tune(path):
    """Writes the tune, a format-1 file as common tools save them (a tempo
    track, a track a part), and returns it read as a Tune."""
    song = mido.MidiFile(type=1, ticks_per_beat=TPB)
    song.tracks.append(mido.MidiTrack([
        mido.MetaMessage("set_tempo", tempo=OWN_TEMPO, time=0),
        mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0)]))
    for n, (program, _) in enumerate(OWN_PARTS):
        channel = n if n < DRUMS else n + 1
        # Each track starts at once: the game takes no tune whose first
        # event waits more than a one-byte time (Allegro's scan for its
        # instruments misreads it).
        track = mido.MidiTrack([mido.Message("program_change", channel=channel, program=program, time=0)])
        start, wait = 60 + (n % 5), n * OWN_BEATS_PER_PART * TPB
        for step in MELODY:
            track.append(mido.Message("note_on", channel=channel, note=start + step, velocity=110, time=wait))
            track.append(mido.Message("note_off", channel=channel, note=start + step, velocity=0, time=TPB))
            wait = 0
        song.tracks.append(track)
    drums = mido.MidiTrack([mido.MetaMessage("track_name", name="drums", time=0)])
    wait = len(OWN_PARTS) * OWN_BEATS_PER_PART * TPB
    for key in OWN_DRUMS:
        drums.append(mido.Message("note_on", channel=DRUMS, note=key, velocity=120, time=wait))
        drums.append(mido.Message("note_off", channel=DRUMS, note=key, velocity=0, time=TPB // 4))
        wait = OWN_DRUM_BEATS * TPB - TPB // 4
    drums.append(mido.MetaMessage("end_of_track", time=wait))
    song.tracks.append(drums)
    song.save(path)
    return Tune(path)


def own_parts(tune):
    """(program, what it is, start s, end s) of each part of the own tune,
    its span read from the file."""
    spans = {}
    for start, end, channel, _, _ in tune.notes:
        if channel != DRUMS:
            first, last = spans.get(channel, (start, end))
            spans[channel] = (min(first, start), max(last, end))
    return [(program, name, first, last) for (program, name), (first, last) in zip(OWN_PARTS, sorted(spans.values()))]


def own_strikes(tune):
    """(key, when s) of each drum strike of the own tune, from the file."""
    return [(key, start) for start, _, channel, key, _ in tune.notes if channel == DRUMS]
