"""A standard MIDI file as the tests hear it, read with mido: its notes on
the clock, its tempo, its bars and its length, all from the file itself, so
a test holds for any tune the game accepts.
"""
import bisect

import mido


DEFAULT_TEMPO = 500000   # microseconds a beat, until the file sets one
DEFAULT_VOLUME = 100     # a channel's volume (controller 7) until it is set
DRUMS = 9                # channel 10, the General MIDI percussion


class Tune:
    """notes: (start s, end s, channel, key, weight) with weight from the
    velocity and the channel's volume; length: seconds to the file's last
    event, where a looping player starts again; programs and drum_keys:
    the instruments its notes are played on (a channel plays program 0
    until it is changed)."""

    def __init__(self, path):
        self.file = mido.MidiFile(path)
        self.ticks_per_beat = self.file.ticks_per_beat
        events = []   # (tick, track, message), all tracks on one time line
        for number, track in enumerate(self.file.tracks):
            tick = 0
            for message in track:
                tick += message.time
                events.append((tick, number, message))
        events.sort(key=lambda e: (e[0], e[1]))
        self.end_tick = max((tick for tick, _, _ in events), default=0)

        # The tempo map: from each tick on, so many microseconds a beat.
        self.tempo_ticks, self.tempos, self.tempo_starts = [0], [DEFAULT_TEMPO], [0.0]
        signature = (4, 4)
        signature_seen = False
        for tick, _, message in events:
            if message.type == "set_tempo":
                if tick == self.tempo_ticks[-1]:
                    self.tempos[-1] = message.tempo
                else:
                    self.tempo_starts.append(self.seconds(tick))
                    self.tempo_ticks.append(tick)
                    self.tempos.append(message.tempo)
            elif message.type == "time_signature" and not signature_seen:
                signature, signature_seen = (message.numerator, message.denominator), True
        self.beats_per_bar = signature[0] * 4 / signature[1]
        self.length = self.seconds(self.end_tick)

        volume, sounding, self.notes = {}, {}, []
        program, self.programs, self.drum_keys = {}, set(), set()
        for tick, _, message in events:
            if message.type == "program_change":
                program[message.channel] = message.program
            elif message.type == "note_on" and message.velocity > 0:
                if message.channel == DRUMS:
                    self.drum_keys.add(message.note)
                else:
                    self.programs.add(program.get(message.channel, 0))
        for tick, _, message in events:
            if message.type == "control_change" and message.control == 7:
                volume[message.channel] = message.value
            elif message.type == "note_on" and message.velocity > 0:
                sounding[message.channel, message.note] = tick, message.velocity
            elif message.type in ("note_on", "note_off") and (message.channel, message.note) in sounding:
                start, velocity = sounding.pop((message.channel, message.note))
                weight = velocity / 127 * volume.get(message.channel, DEFAULT_VOLUME) / 127
                self.notes.append((self.seconds(start), self.seconds(tick), message.channel,
                                   message.note, weight))

    def seconds(self, tick):
        """When a tick falls, by the tempo map."""
        at = bisect.bisect_right(self.tempo_ticks, tick) - 1
        return self.tempo_starts[at] + mido.tick2second(tick - self.tempo_ticks[at], self.ticks_per_beat,
                                                        self.tempos[at])

    @property
    def beats_per_minute(self):
        """The tempo the tune starts at."""
        return mido.tempo2bpm(self.tempos[0])

    def bar_seconds(self, bar):
        """When bar number `bar` (0 first) starts."""
        return self.seconds(round(bar * self.beats_per_bar * self.ticks_per_beat))

    def stretches(self, bars=8):
        """The tune cut into stretches of `bars` bars, as (start s, end s),
        together the whole tune; a last piece of less than a bar goes with
        the stretch before it."""
        edges = [0.0]
        n = bars
        while self.bar_seconds(n) < self.length:
            edges.append(self.bar_seconds(n))
            n += bars
        edges.append(self.length)
        if len(edges) > 2 and self.length - edges[-2] < self.bar_seconds(1):
            del edges[-2]
        return list(zip(edges, edges[1:]))

    def sounding(self, t):
        """Pitch-class energy (C = 0) of the notes sounding at t s into the
        tune, drums left out."""
        out = [0.0] * 12
        for start, end, channel, key, weight in self.notes:
            if channel != DRUMS and start <= t < end:
                out[key % 12] += weight ** 2
        return out
