"""The game's real sound, captured on a machine with no sound card.

A throw-away HOME gives the game an ALSA default device that writes what it
plays into a WAV file (the ALSA "file" plugin over "null"), with the
library's own settings, as a player has them. The soundtrace preload makes
that device keep a sound card's time (it plays its buffer at its rate, takes
a block only when one fits and plays silence when it runs dry) and notes when
each block was handed over, so every sample of the capture can be put on the
same clock as the harness's record. What a
capture is measured with is in mowertest.sound, shared with the Windows test.
"""
import os
import shutil
import tempfile

import numpy as np

from mowertest.facts import FULL_MOW
from mowertest.folders import remove_folder
from mowertest.game import GAME, HARNESS, PRELOAD_FIRST, remove_run_files, run_game, script_text
from mowertest.sound import chroma, read_wav, sound_home

SOUNDTRACE = os.environ.get("MOWER_SOUNDTRACE", "")
BLOCK = 441           # 10 ms at 44.1 kHz: the step the capture is looked at in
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


class SoundRun:
    """One run of the game with its capture: `samples` (mono, -1..1),
    `stereo`, `rate`, the harness's `run`, the block times, and `dry`: when
    the card ran dry and for how many frames it played silence."""

    def __init__(self, run, wav_path, trace_path):
        self.run = run
        self.stereo, self.rate = (read_wav(wav_path) if os.path.exists(wav_path) else (np.zeros((0, 2)), 0))
        self.samples = self.stereo.mean(axis=1)
        trace = np.loadtxt(trace_path, ndmin=2) if os.path.exists(trace_path) else np.zeros((0, 3))
        self.dry = [(t, int(n)) for t, n, game in trace if not game]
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


def run_with_sound(script, asoundrc=CAPTURE_ASOUNDRC, paced=True, game=None, fail=(), timeout=180,
                   workdir=None):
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
    run = run_game(script, env=env, real_vsync=paced, game=game, fail=fail, timeout=timeout, workdir=workdir)
    result = SoundRun(run, os.path.join(home, "capture.wav"), os.path.join(home, "trace.txt"))
    remove_run_files(run)
    remove_folder(home)
    return result


def game_without_patches():
    """A folder holding only a copy of the game, so DIGMID finds no patches.dat."""
    return game_beside()


def game_beside(*files):
    """A folder holding a copy of the game and of the files given, so that
    DIGMID finds those beside it (a patches.dat, a default.cfg) or nothing."""
    folder = tempfile.mkdtemp(prefix="mower-beside-")
    for path in (GAME,) + files:
        shutil.copy(path, folder)
    return folder, os.path.join(folder, os.path.basename(GAME))


def script(before, after):
    """Engine alone for `before` s, the whole mow in one go, then `after` s
    won; and the number of the pass that wins."""
    passes = [(0, [])] * int(before * FRAME_HZ) + [(n, [key]) for n, key in FULL_MOW]
    passes += [(1, [])] * int(after * FRAME_HZ)
    return script_text(passes), int(before * FRAME_HZ) + len(FULL_MOW)


def heard_after(sound, start):
    """Pitch classes heard t s after wall time `start`, as a function of t
    (10 ms steps, each worked out once)."""
    cache = {}

    def heard(t):
        index = sound.index_mixed_at(start + t) // BLOCK * BLOCK
        if index not in cache:
            cache[index] = chroma(sound.samples, sound.rate, index)
        return cache[index]
    return heard
