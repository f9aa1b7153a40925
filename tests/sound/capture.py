"""The game's real sound, captured on a machine with no sound card.

A throw-away HOME gives the game an ALSA default device that writes what it
plays into a WAV file (the ALSA "file" plugin over "null"); Allegro's own
config there keeps the device in step with the wall clock, one 441-frame
block (10 ms) each time the library's sound thread comes round. The
soundtrace preload notes when each block was handed over, so every sample of
the capture can be put on the same clock as the harness's record.
"""
import os
import shutil
import tempfile
import wave

import numpy as np

from game import ASSETS, GAME, HARNESS, PRELOAD_FIRST, cleanup, run_game

SOUNDTRACE = os.environ.get("MOWER_SOUNDTRACE", "")
BLOCK = 441           # frames the library mixes at a time, as set below
FRAME_HZ = 50         # passes a second in a paced replay

CAPTURE_ASOUNDRC = """pcm.!default {
    type plug
    slave {
        pcm { type file slave.pcm "null" file "%s" format "wav" }
        format S16_LE
        rate 44100
        channels 2
    }
}
"""
# A default device that cannot be opened: there is no card 9.
NO_DEVICE_ASOUNDRC = "pcm.!default { type hw card 9 }\n"
# Without it the null device takes blocks as fast as they come, about 2.3
# times real time.
ALLEGRORC = "[sound]\nalsa_fragsize = %d\n" % BLOCK


class SoundRun:
    """One run of the game with its capture: `samples` (mono, -1..1),
    `stereo`, `rate`, the harness's `run`, and the block times."""

    def __init__(self, run, wav_path, trace_path):
        self.run = run
        self.stereo, self.rate = (read_wav(wav_path) if os.path.exists(wav_path) else (np.zeros((0, 2)), 0))
        self.samples = self.stereo.mean(axis=1)
        trace = np.loadtxt(trace_path, ndmin=2) if os.path.exists(trace_path) else np.zeros((0, 2))
        self.block_written = trace[:, 0]
        self.block_start = np.concatenate([[0], np.cumsum(trace[:, 1])[:-1]]).astype(int)
        self.frames_written = int(trace[:, 1].sum())

    def block_of(self, index):
        return int(np.searchsorted(self.block_start, index, side="right")) - 1

    def block_mixed(self, b):
        """When the library mixed block b. It mixes each block right after
        handing over the one before, so a block was mixed when the block
        before it was written; the first one while the device was opened."""
        return self.block_written[b - 1] if b > 0 else -np.inf

    def mixed_at(self, index):
        b = self.block_of(index)
        return self.block_mixed(b) + (index - self.block_start[b]) / self.rate

    def index_mixed_at(self, t):
        """The capture sample that was being mixed at wall time t."""
        mixed = self.block_written[:-1]
        return int(np.interp(t, mixed, self.block_start[1:]))

    def call(self, fn):
        calls = self.run.calls(fn)
        assert len(calls) == 1, (fn, calls)
        return calls[0]


def sound_home(asoundrc):
    home = tempfile.mkdtemp(prefix="mower-sound-")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc.replace("%s", os.path.join(home, "capture.wav")))
    with open(os.path.join(home, ".allegrorc"), "w") as f:
        f.write(ALLEGRORC)
    return home


def run_with_sound(script, asoundrc=CAPTURE_ASOUNDRC, paced=True, game=None, fail=(), timeout=180):
    """Runs the game with a throw-away HOME whose ALSA default is `asoundrc`.
    Paced: the passes follow the wall clock at FRAME_HZ, so the script's
    length is the run's length while the sound plays in real time."""
    home = sound_home(asoundrc)
    env = {
        "HOME": home,
        "LD_PRELOAD": " ".join(p for p in (PRELOAD_FIRST, HARNESS, SOUNDTRACE) if p),
        "SOUNDTRACE_LOG": os.path.join(home, "trace.txt"),
    }
    if paced:
        env["SOUNDTRACE_FRAME_HZ"] = str(FRAME_HZ)
    run = run_game(script, env=env, real_vsync=paced, game=game, fail=fail, timeout=timeout)
    result = SoundRun(run, os.path.join(home, "capture.wav"), os.path.join(home, "trace.txt"))
    cleanup(run)
    if "MOWER_KEEP_TEST_FILES" not in os.environ:
        shutil.rmtree(home, ignore_errors=True)
    return result


def game_without_patches():
    """A folder holding only a copy of the game, so DIGMID finds no patches.dat."""
    folder = tempfile.mkdtemp(prefix="mower-nopatches-")
    shutil.copy(GAME, folder)
    return folder, os.path.join(folder, os.path.basename(GAME))


def read_wav(path):
    """A 16-bit PCM WAV as an array [frame][channel] in -1..1, and its rate."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2")
        return data.reshape(-1, w.getnchannels()) / 32768.0, w.getframerate()


def engine_wav():
    samples, rate = read_wav(os.path.join(ASSETS, "mower.wav"))
    return samples.mean(axis=1), rate


def dbfs(samples):
    return 20 * np.log10(np.sqrt(np.mean(np.square(samples))) + 1e-12)


def band_levels(samples, rate, low=60.0, high=8000.0):
    """Power in third-octave bands from low to high, in dB relative to the
    loudest band, averaged over windows of about 0.2 s."""
    size = 2 ** int(round(np.log2(rate / 5)))
    windows = np.lib.stride_tricks.sliding_window_view(samples, size)[::size // 2]
    power = np.mean(np.abs(np.fft.rfft(windows * np.hanning(size), axis=1)) ** 2, axis=0)
    freqs = np.fft.rfftfreq(size, 1 / rate)
    edges = low * 2 ** (np.arange(0, 3 * np.log2(high / low) + 1) / 3)
    bands = np.array([power[(freqs >= a) & (freqs < b)].sum() for a, b in zip(edges, edges[1:])])
    return 10 * np.log10(bands / bands.max() + 1e-20)


# The tune: notes from the MIDI file itself.

def read_midi(path):
    """Notes of a standard MIDI file as (start s, end s, channel, key, weight),
    weight from velocity and channel volume, and the file's length in seconds."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"MThd", path
    tracks, ppq = int.from_bytes(data[10:12], "big"), int.from_bytes(data[12:14], "big")
    at, events, tempo, end = 14, [], None, 0
    for _ in range(tracks):
        size = int.from_bytes(data[at + 4:at + 8], "big")
        track, at = data[at + 8:at + 8 + size], at + 8 + size
        i = tick = status = 0
        while i < len(track):
            delta = 0
            while True:
                byte, i = track[i], i + 1
                delta = delta << 7 | byte & 0x7F
                if byte < 0x80:
                    break
            tick += delta
            if track[i] & 0x80:
                status, i = track[i], i + 1
            if status == 0xFF:
                kind, length = track[i], track[i + 1]
                if kind == 0x51:
                    assert tempo is None or tick == 0, "one tempo for the whole tune"
                    tempo = int.from_bytes(track[i + 2:i + 2 + length], "big")
                i += 2 + length
            elif status in (0xF0, 0xF7):
                i += 1 + track[i]
            else:
                size_args = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, status, track[i:i + size_args]))
                i += size_args
        end = max(end, tick)
    seconds = (tempo or 500000) / 1e6 / ppq
    volume, sounding, notes = {}, {}, []
    for tick, status, args in sorted(events, key=lambda e: e[0]):
        channel, kind = status & 0x0F, status & 0xF0
        if kind == 0xB0 and args[0] == 7:
            volume[channel] = args[1]
        elif kind == 0x90 and args[1] > 0:
            sounding[channel, args[0]] = tick, args[1]
        elif kind in (0x80, 0x90) and (channel, args[0]) in sounding:
            start, velocity = sounding.pop((channel, args[0]))
            weight = velocity / 127 * volume.get(channel, 100) / 127
            notes.append((start * seconds, tick * seconds, channel, args[0], weight))
    return notes, end * seconds


DRUMS = 9
CHROMA_WINDOW = 4096


def chroma(samples, rate, index):
    """Energy by pitch class (C = 0) of the window centred on `index`."""
    start = max(int(index) - CHROMA_WINDOW // 2, 0)
    window = samples[start:start + CHROMA_WINDOW]
    if len(window) < CHROMA_WINDOW:
        return np.zeros(12)
    power = np.abs(np.fft.rfft(window * np.hanning(CHROMA_WINDOW))) ** 2
    freqs = np.fft.rfftfreq(CHROMA_WINDOW, 1 / rate)
    keep = (freqs > 80) & (freqs < 2500)
    pitch_class = np.round(12 * np.log2(freqs[keep] / 440) + 69).astype(int) % 12
    return np.bincount(pitch_class, power[keep], 12)


def expected_chroma(notes, t):
    """Pitch classes sounding at t seconds into the tune, drums left out."""
    out = np.zeros(12)
    for start, end, channel, key, weight in notes:
        if channel != DRUMS and start <= t < end:
            out[key % 12] += weight ** 2
    return out


def similarity(a, b):
    a, b = a - a.mean(), b - b.mean()
    norm = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / norm) if norm > 0 else 0.0
