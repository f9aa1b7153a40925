"""What a capture of the game's sound is measured with, on Linux and under
Wine alike: loudness, the spectrum, and the pitch classes heard beside
those a tune's notes sound (mowertest.midi); and the throw-away HOME that
gives the game an ALSA device of the test's choosing.
"""
import os
import tempfile
import wave

import numpy as np

from mowertest.facts import ENGINE
from mowertest.game import ASSETS

CHROMA_WINDOW = 4096
# A sound device on a machine with no sound card: ALSA's null device plays
# whatever it is given, at any rate.
NULL_DEVICE_ASOUNDRC = "pcm.!default { type null }\n"


def sound_home(asoundrc):
    """A throw-away HOME whose ALSA default device is `asoundrc` (a %s in it
    is the path of capture.wav there). The caller removes it."""
    home = tempfile.mkdtemp(prefix="mower-sound-")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc.replace("%s", os.path.join(home, "capture.wav")))
    return home


def read_wav(path):
    """A 16-bit PCM WAV as an array [frame][channel] in -1..1, and its rate."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2")
        return data.reshape(-1, w.getnchannels()) / 32768.0, w.getframerate()


def engine_wav(assets=None):
    """The engine sound the game loops, mono, and its rate."""
    samples, rate = read_wav(os.path.join(assets or ASSETS, ENGINE))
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


def similarity(a, b):
    a, b = np.asarray(a) - np.mean(a), np.asarray(b) - np.mean(b)
    norm = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / norm) if norm > 0 else 0.0


def best_fit(heard, tune, begin, end, lap=0, transpose=0, lags=np.arange(-0.3, 0.3001, 0.01)):
    """How well what was heard follows the tune's notes from `begin` to `end`
    s into it: the best shift (s) and the similarity there. heard(t): the
    pitch classes heard t s after the tune's start (lap 0)."""
    times = np.arange(begin + 0.05, end, 0.05)
    wanted = [np.roll(tune.sounding(t), transpose) for t in times]
    best = (None, -1.0)
    for lag in lags:
        score = np.mean([similarity(heard(lap * tune.length + t + lag), w) for t, w in zip(times, wanted)])
        if score > best[1]:
            best = (lag, score)
    return best


# A drum strike is heard if the loudest 10 ms (441 frames at 44.1 kHz) from
# a little before it to STRIKE_WINDOW s after is this loud, and so much
# louder than the 10 ms before.
STRIKE_WINDOW = 0.25
STRIKE_DBFS = -45
STRIKE_RISE = 10


def strike_levels(samples, rate, start, end):
    """The loudest 10 ms of samples[start:end], and the 10 ms before start, in dBFS."""
    block = rate // 100
    during = samples[start:end]
    blocks = len(during) // block
    loudest = max(dbfs(b) for b in during[:blocks * block].reshape(blocks, block))
    return loudest, dbfs(samples[max(start - block, 0):start])


def strike_heard(loudest, before):
    return loudest > STRIKE_DBFS and loudest > before + STRIKE_RISE
