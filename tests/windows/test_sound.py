"""mower.exe's sound under Wine, as a player hears it: the program from the
zip, its sound captured through a clocked ALSA sink (clocked_sink.c), the
whole lawn mowed with held keys, the mower's place checked on screen after
each stretch. Then: the engine plays from the start to the win and is
mower.wav, it stops when the victory screen shows, the tune follows and
plays the MIDI file's notes, and loops. Then with a tune of a player's own
in place of the victory tune (mowertest.patches): its instruments are in
the zip's patches.dat, each part is heard and each drum strike sounds.
Without patches.dat beside the program the same game is played again: the
same engine, and a silent win."""
import os
import subprocess
import time
import unittest

import numpy as np

from mowertest.facts import (ARROWS, EVEN_RGB, FULL_MOW, MOWER_START, MOWER_START_FRAME, ODD_RGB, SCREEN_H, SCREEN_W,
                             SOURCE, TICKS_PER_SECOND, TILE_H, TILE_W, TUNE)
from mowertest.folders import KEEP_FILES, new_folder, remove_folder
from mowertest.game import to_565
from mowertest.midi import Tune
from mowertest.patches import PACK, PatchSet, own_parts, own_strikes, own_tune
from mowertest.sound import STRIKE_WINDOW, best_fit, chroma, dbfs, engine_wav, strike_heard, strike_levels
from mowertest.waits import seconds, wait_for
from mowertest.wine import BUILD, Display, Wine, find_mower, log, unpack_game

W, H = SCREEN_W, SCREEN_H
RATE = 44100                 # the sink's rate
BLOCK = 441                  # 10 ms
# The tune as its file has it; the victory is played for one lap of it and
# the start of the next.
tune = Tune(os.path.join(SOURCE, "assets", TUNE))
LOOP_BARS = 2
TUNE_SECONDS = tune.length + tune.bar_seconds(LOOP_BARS) + 1
# Wine's sound path (DirectSound, its mixer, the ALSA buffer) holds this
# much at most between a call and the sink; a busy machine adds to it.
LATENCY = 0.5
TUNE_START = 0.3             # the engine's end to the tune's first note, at most
# The tune's MIDI player keeps its own time: a stretch may sit this far off
# the file's time, counted from the first note heard.
LAG = 0.15


def stretches():
    """The mow, stretch by stretch: facts.FULL_MOW's keys, each held until
    the mower stands in the tile where that path's stretch ends. Under Wine
    a held key is not a count of ticks (the real clock, xdotool's latency,
    now and then a lost release), so the mower is driven toward each end and
    found on screen there. It marks the 2 x 2 tiles at its top-left corner:
    anywhere in the end's tile mows what the path mows. A stretch aims at
    the tile's middle and is done anywhere inside it: (key, (low, high,
    aim)), the key by the library's name."""
    pos, out = list(MOWER_START), []
    for ticks, key in FULL_MOW:
        _, axis, sign = ARROWS[key]
        pos[axis] += sign * ticks
        tile = (TILE_W, TILE_H)[axis]
        low = pos[axis] - pos[axis] % tile
        out.append((key, (low, low + tile - 1, low + tile // 2)))
    return out


MOW = stretches()
# Each arrow key's opposite.
BACK = {key: other for key in ARROWS for other in ARROWS
        if ARROWS[other][1:] == (ARROWS[key].axis, -ARROWS[key].sign)}
FILLS = to_565(EVEN_RGB), to_565(ODD_RGB)


def is_victory(view):
    """The victory screen: the lawn gone under its flashing fill."""
    return np.mean(np.all(view == FILLS[0], axis=-1) | np.all(view == FILLS[1], axis=-1)) > 0.8


class Game:
    """mower.exe running under Wine on a display of its own, its sound going
    to the clocked sink; the times of what was seen, on the sink's clock."""

    def __init__(self, display, folder, sink):
        self.display = display
        self.home = new_folder("mower-sound-")
        self.raw, self.log = os.path.join(self.home, "sound.raw"), os.path.join(self.home, "sound.log")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm_type.clocked { lib "%s" }\n' % sink)
            f.write('pcm.!default { type clocked file "%s" log "%s" }\n' % (self.raw, self.log))
        # ALSA reads the .asoundrc of HOME; Wine keeps to WINEPREFIX.
        self.wine = Wine(display, env={"HOME": self.home})
        self.proc = self.wine.start(["mower.exe"], cwd=folder, limit=300)
        self.pos, self.shown, self.won = MOWER_START, None, None

    def view(self):
        """The game's picture in 5-6-5 colours, and when the shot began and ended."""
        t0 = time.monotonic()
        screen = to_565(self.display.screenshot())
        t1 = time.monotonic()
        return screen[self.oy:self.oy + H, self.ox:self.ox + W], t0, t1

    def open(self):
        t0 = time.monotonic()
        windows = wait_for("a %d x %d window called mower opens" % (W, H), lambda: [
            w for w in self.display.visible_windows("mower") if w[3:] == (W, H)], done=len, timeout=60)
        _, self.ox, self.oy, _, _ = windows[0]
        self.display.pointer_to(self.ox + W // 2, self.oy + H // 2)
        wait_for("the first frame shows the mower at its start",
                 lambda: find_mower(self.view()[0], MOWER_START_FRAME, MOWER_START, 0) == MOWER_START, timeout=30)
        self.shown = time.monotonic()
        log("first frame %.1f s after start" % (self.shown - t0))

    def drive(self, n, key, window):
        """Drives along stretch n until the mower stands inside its window."""
        low, high, aim = window
        _, axis, sign = ARROWS[key]
        for _ in range(12):
            here = self.pos[axis]
            if low <= here <= high:
                return
            way = key if (aim - here) * sign > 0 else BACK[key]
            distance = abs(aim - here)
            # Long stretches stop short of the aim and creep up on it.
            self.display.hold_arrow(way.capitalize(), distance / TICKS_PER_SECOND * (0.85 if distance > 40 else 1.0),
                                    lambda: self.view()[0])
            frame = ARROWS[way].frame
            self.pos = wait_for("stretch %d: the mower facing %s, on its line through %s" % (n, way, self.pos),
                                lambda: find_mower(self.view()[0], frame, self.pos, axis),
                                done=lambda place: place is not None, timeout=5)
        raise AssertionError("stretch %d: %s does not bring the mower to %d..%d (at %s)"
                             % (n, key, low, high, self.pos))

    def last_stretch(self, key):
        """Holds the key of the last stretch until the victory screen shows;
        when the last shot without it began and the first with it ended."""
        key = key.capitalize()
        shots = []   # when each shot began and ended

        def victory_shown():
            view, t0, t1 = self.view()
            shots.append((t0, t1))
            return bool(is_victory(view))
        self.display.run("xdotool", "keydown", key, check=True)
        try:
            wait_for("the victory screen on the last sweep", victory_shown, timeout=15, step=0)
        finally:
            self.display.run("xdotool", "keyup", key, check=True)
        if len(shots) < 2:
            raise AssertionError("the victory screen showed before the last sweep")
        return (shots[-2][0], shots[-1][1])

    def mow(self):
        for n, (key, window) in enumerate(MOW[:-1]):
            self.drive(n, key, window)
        self.won = self.last_stretch(MOW[-1][0])

    def quit(self):
        self.display.hold_key("Escape", 0.2)
        try:
            return self.proc.wait(seconds(30))
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        self.wine.stop(self.proc)

    def sound(self):
        """The capture (mono, -1..1), when its first sample sounded, and the
        stretches of silence the sink put in when Wine fell behind."""
        data = np.fromfile(self.raw, "<i2").reshape(-1, 2) / 32768.0 if os.path.exists(self.raw) else np.zeros((0, 2))
        origin, gaps = None, []
        for line in open(self.log) if os.path.exists(self.log) else []:
            word = line.split()
            if word[0] == "start":
                origin = float(word[1])
            elif word[0] == "gap":
                gaps.append((int(word[2]), int(word[3])))
        if KEEP_FILES:
            log("sound kept in", self.home)
        remove_folder(self.home)
        return data.mean(axis=1), origin, gaps


class Run:
    """A run's sound: `x` as it sounded, frame by frame on the sink's clock
    (with the silence the sink put in where Wine fell behind), and `y`, the
    stream Wine sent, those stretches taken out; `status`, the program's
    at Esc."""

    def __init__(self, samples, origin, gaps, game, status):
        self.x, self.origin, self.gaps = samples, origin, sorted(gaps)
        self.shown, self.won, self.status = game.shown, game.won, status
        keep = np.ones(len(samples), bool)
        for at, n in self.gaps:
            keep[at:at + n] = False
        self.y = samples[keep]
        self.kept = np.flatnonzero(keep)

    def time_of(self, i):
        """When sample i of `y` sounded."""
        at = self.kept[i] if i < len(self.kept) else len(self.x)
        return self.origin + at / RATE

    def gaps_between(self, i, j):
        """Silence the sink put in between samples i and j of `y`, in s."""
        a, b = self.time_of(i), self.time_of(j)
        return sum(n for at, n in self.gaps if a <= self.origin + at / RATE < b) / RATE


def play(sink, folder, won_seconds):
    """Mows the whole lawn, stays `won_seconds` on the victory screen, quits."""
    with Display() as display:
        game = Game(display, folder, sink)
        try:
            game.open()
            game.mow()
            # The victory screen's time is the point: its sound is captured meanwhile.
            time.sleep(max(0.0, game.won[1] + won_seconds - time.monotonic()))
            status = game.quit()
        finally:
            game.stop()
    samples, origin, gaps = game.sound()
    return Run(samples, origin, gaps, game, status)


ENGINE, ENGINE_RATE = engine_wav()
LOOP = len(ENGINE) * RATE // ENGINE_RATE
SAME = 1e-3                  # samples this close are the same (16-bit steps are 3e-5)
GLITCH = 0.1                 # the longest stretch off its step allowed, s
PIECE = 64                   # a differing stretch is looked at in pieces at least this long
DRY = 0.02                   # the share of the engine's time the sound may run dry


def dbfs_blocks(y):
    n = len(y) // BLOCK
    return [dbfs(b) for b in y[:n * BLOCK].reshape(n, BLOCK)]


class Engine:
    """Where the engine lies in a stream: its first sample, the sample after
    its last, one clean lap of it, and the stretches where a lap differs.

    The engine is the 2 s loop: from its second lap on, each 10 ms repeats
    the one a loop earlier and is not silent. Under Wine a lap may differ
    for a few milliseconds where Wine's sound stalled (its server saving the
    registry, a busy machine): the library's mixer was not refilled in time
    and a piece of its ring played again, or a period went out twice. Such
    a stretch is short, is the engine a little off its step, and the engine
    is back in step after it; anything else (a gap, a restart, another
    sound) is not one."""

    def __init__(self, y):
        self.y = y
        nonzero = np.flatnonzero(y)
        self.start = int(nonzero[0]) if len(nonzero) else None
        if self.start is None or len(y) - self.start < 3 * LOOP:
            self.end = None
            return
        last = None
        for at in range(self.start + LOOP, len(y) - BLOCK + 1, BLOCK):
            now, before = y[at:at + BLOCK], y[at - LOOP:at - LOOP + BLOCK]
            if np.max(np.abs(now - before)) < SAME and dbfs(now) > -45:
                last = at
        if last is None:
            self.end = None
            return
        laps = (last - self.start) // LOOP
        # Stalls are rare: sample by sample, most laps hold the engine as played.
        self.lap = np.median(y[self.start:self.start + laps * LOOP].reshape(laps, LOOP), axis=0)
        phase = self.expected(np.arange(last, len(y)))
        off = np.flatnonzero(np.abs(y[last:] - phase) > SAME)
        self.end = last + int(off[0]) if len(off) else len(y)
        self.stretches = self.differing(self.start, self.end)

    def expected(self, index):
        return self.lap[(index - self.start) % LOOP]

    def differing(self, a, b):
        """The stretches [i, j) of [a, b) where the stream is not the lap,
        pieces less than a block apart taken as one."""
        off = np.flatnonzero(np.abs(self.y[a:b] - self.expected(np.arange(a, b))) > SAME) + a
        if len(off) == 0:
            return []
        cut = np.flatnonzero(np.diff(off) > BLOCK)
        return [(int(off[i]), int(off[j]) + 1) for i, j in zip(np.r_[0, cut + 1], np.r_[cut, len(off) - 1])]

    def off_step(self, i, j):
        """How far behind or ahead of its step (in samples, by piece) the
        engine was heard in the stretch [i, j), or None if a piece of it
        is not the engine at all."""
        found = set()
        cuts = np.linspace(i, j, max(1, (j - i) // PIECE) + 1).astype(int)
        for a, b in zip(cuts, cuts[1:]):
            piece = self.y[a:b]
            lap = np.r_[self.lap, self.lap[:len(piece) - 1]]     # the loop, round the end
            # Squared distance from the piece to the lap at each phase.
            energy = np.cumsum(np.r_[0, lap ** 2])
            distance = energy[len(piece):] - energy[:-len(piece)] \
                - 2 * np.correlate(lap, piece, "valid") + np.dot(piece, piece)
            phase = int(np.argmin(distance))
            if np.max(np.abs(lap[phase:phase + len(piece)] - piece)) >= SAME:
                return None
            off = (phase - (a - self.start)) % LOOP
            found.add(off - LOOP if off > LOOP // 2 else off)
        return found


def as_played(samples, rate):
    """The engine at the sink's rate, band-limited as a good resampler makes it."""
    n = len(samples) * RATE // rate
    return np.fft.irfft(np.fft.rfft(samples), n) * (n / len(samples))


def heard_from(run, t0):
    """The pitch classes heard t s after wall time t0 as they sounded (the
    tune keeps the wall clock's time), each 10 ms worked out once."""
    cache = {}

    def heard(t):
        index = int((t0 + t - run.origin) * RATE) // BLOCK * BLOCK
        if index not in cache:
            cache[index] = chroma(run.x, RATE, index)
        return cache[index]
    return heard


def build_sink():
    out = os.path.join(BUILD, "clocked-sink")
    os.makedirs(out, exist_ok=True)
    lib = os.path.join(out, "libasound_module_pcm_clocked.so")
    # Without PIC alsa-lib's headers leave out the plugin's versioned entry.
    subprocess.run(["gcc", "-shared", "-fPIC", "-DPIC", "-O2", "-Wall", "-Wextra", "-Werror",
                    "-o", lib, os.path.join(SOURCE, "tests", "windows", "clocked_sink.c"), "-lasound"],
                   check=True, timeout=seconds(120))
    return lib


class Sound(unittest.TestCase):
    """Each test plays the whole game once from a fresh copy of the zip."""

    @classmethod
    def setUpClass(cls):
        cls.sink = build_sink()

    def setUp(self):
        self.game = unpack_game(self.addCleanup)

    def played(self, label, won_seconds):
        """The game played through, its sound captured: the Run."""
        began = time.monotonic()
        run = play(self.sink, self.game, won_seconds)
        log("%s: %.0f s" % (label, time.monotonic() - began))
        self.assertEqual(run.status, 0, "%s: Esc ends the program with status 0" % label)
        self.assertIsNotNone(run.origin, "%s: the game's sound never reached the sink" % label)
        return run

    def test_with_patches_the_engine_then_the_victory_tune(self):
        run = self.played("with patches.dat", TUNE_SECONDS)
        engine = self.check_engine(run, "with patches.dat")
        self.check_tune(run, engine)

    def test_a_tune_of_a_players_own_plays_on_the_zips_instruments(self):
        # Its instruments are looked for in the zip's patches.dat before its
        # notes are compared.
        own = own_tune(os.path.join(self.game, TUNE))
        missing = PatchSet(os.path.join(self.game, PACK)).missing(own)
        self.assertFalse(missing, "the zip's patches.dat has no instrument for " + ", ".join(missing))
        run = self.played("own tune", own.length + 1)
        engine = self.check_engine(run, "own tune")
        self.check_own_tune(run, engine, own)

    def test_without_patches_the_same_engine_and_a_silent_win(self):
        os.remove(os.path.join(self.game, "patches.dat"))
        run = self.played("without patches.dat", 3)
        engine = self.check_engine(run, "without patches.dat")
        won = run.time_of(len(run.y)) - run.time_of(engine.end)
        self.assertGreater(won, 2, "the victory screen is heard for %.1f s" % won)
        self.assertFalse(np.any(run.y[engine.end:]), "without patches.dat the victory is not silent")

    def check_engine(self, run, label):
        """The engine from its start to the win; returns it."""
        engine = Engine(run.y)
        self.assertIsNotNone(engine.end, "%s: the engine is not heard lap after lap" % label)
        start, end, y = engine.start, engine.end, run.y
        # Where Wine fell behind the sink's clock a listener heard silence: a
        # busy machine's doing, not the game's, but not to go unnoticed.
        with self.subTest("the sound never runs dry", label=label):
            dry = run.gaps_between(start, end)
            self.assertLess(dry, DRY * (run.time_of(end) - run.time_of(start)),
                            "the sound ran dry for %.0f ms while the engine played (Wine behind the clock)"
                            % (1000 * dry))
        with self.subTest("a lap is mower.wav", label=label):
            r = np.corrcoef(engine.lap, as_played(ENGINE, ENGINE_RATE))[0, 1]
            self.assertGreater(r, 0.99, "a lap of the engine against mower.wav's waveform: correlation %.4f" % r)
        with self.subTest("the engine plays through the mow", label=label):
            self.assertGreaterEqual((end - start) / LOOP, 10, "laps of the engine")
        slips = []
        for i, j in engine.stretches:
            with self.subTest("the engine stays in step", label=label, at="%.2f s" % ((i - start) / RATE)):
                back = engine.off_step(i, j)
                self.assertIsNotNone(back, "%.0f ms differ from its lap, not the engine as it goes"
                                     % (1000 * (j - i) / RATE))
                offs = "/".join("%+.0f" % (1000 * b / RATE) for b in sorted(back))
                self.assertLessEqual((j - i) / RATE, GLITCH, "%.0f ms differ from its lap, the engine %s ms off "
                                     "its step (a stall)" % (1000 * (j - i) / RATE, offs))
            slips.append((j - i) / RATE)
        with self.subTest("off its step seldom", label=label):
            self.assertLess(sum(slips), 0.02 * (end - start) / RATE, "off its step for %.0f ms in all, in %d place(s)"
                            % (1000 * sum(slips), len(slips)))
        with self.subTest("steady and never silent", label=label):
            half = [dbfs(y[i:i + RATE // 2]) for i in range(start, end - RATE // 2, RATE // 2)]
            self.assertLess(max(half) - min(half), 1.0, "half-second loudness varies by more than 1 dB")
            quietest = min(dbfs_blocks(y[start:end]))
            self.assertGreater(quietest, -45, "a silent 10 ms (quietest %.1f dBFS)" % quietest)
        log("%s: engine %.1f dBFS RMS; first heard %.0f ms after the first frame was seen"
            % (label, dbfs(y[start:end]), 1000 * (run.time_of(start) - run.shown)))
        # The victory screen showed between two shots; the engine's last
        # sample sounded after the frame that stopped it, within Wine's latency.
        with self.subTest("the engine stops as the victory screen shows", label=label):
            seen_before, seen = run.won
            stop = run.time_of(end)
            self.assertTrue(seen_before - 0.05 <= stop <= seen + LATENCY,
                            "the engine's last sample %.0f..%.0f ms after the won frame"
                            % (1000 * (stop - seen), 1000 * (stop - seen_before)))
        return engine

    def first_note(self, run, engine):
        """The first sample of the tune in `y`."""
        loud = np.flatnonzero(np.abs(run.y[engine.end:]) > 1e-3)
        self.assertTrue(len(loud), "no tune is heard after the win")
        return engine.end + int(loud[0])

    def check_tune(self, run, engine):
        y, end = run.y, engine.end
        length = tune.length
        with self.subTest("no engine under the tune"):
            # What the engine would have gone on playing is not under the tune.
            rest = y[end:]
            more = engine.expected(np.arange(end, len(y)))
            share = np.dot(rest, more) / np.dot(more, more)
            self.assertLess(abs(share), 0.05, "the engine is heard under the tune (share %.3f)" % share)

        first = self.first_note(run, engine)
        gap = run.time_of(first) - run.time_of(end)
        with self.subTest("the tune follows the engine"):
            self.assertLessEqual(gap, TUNE_START, "the tune's first note %.0f ms after the engine's end"
                                 % (1000 * gap))
        with self.subTest("the tune plays a lap and into the next"):
            heard_for = run.time_of(len(y)) - run.time_of(first)
            self.assertGreater(heard_for, length + tune.bar_seconds(LOOP_BARS), "the tune is heard for %.1f s"
                               % heard_for)
        lap = y[first:first + int(length * RATE)]
        log("tune %.1f dBFS RMS, peak %.1f dBFS; first note %.0f ms after the engine's end, "
            "%.0f..%.0f ms after the won frame"
            % (dbfs(lap), 20 * np.log10(np.abs(lap).max()), 1000 * gap,
               1000 * (run.time_of(first) - run.won[1]), 1000 * (run.time_of(first) - run.won[0])))

        heard = heard_from(run, run.time_of(first))

        def fit(begin, stop, lap=0, transpose=0):
            """The best shift (s) of the capture against the file's notes from
            `begin` to `stop` s into the tune, and the similarity there."""
            return best_fit(heard, tune, begin, stop, lap, transpose)

        for begin, stop in tune.stretches():
            with self.subTest("the tune follows the file", stretch="%.1f to %.1f s" % (begin, stop)):
                lag, score = fit(begin, stop)
                self.assertTrue(score > 0.5 and abs(lag) <= LAG, "%.0f ms off, similarity %.2f"
                                % (1000 * lag, score))
                off = max(fit(begin, stop, transpose=shift)[1] for shift in (-1, 1))
                self.assertLess(off, score - 0.3, "a semitone off fits nearly as well (%.2f)" % off)
        with self.subTest("the tune starts over"):
            lag, score = fit(0, tune.bar_seconds(LOOP_BARS), lap=1)
            self.assertTrue(score > 0.5 and abs(lag) <= LAG, "%.0f ms off, similarity %.2f" % (1000 * lag, score))

    def check_own_tune(self, run, engine, own):
        """Each part of a player's own tune heard, each drum strike sounding."""
        t0 = run.time_of(self.first_note(run, engine))
        heard = heard_from(run, t0)
        for program, part, begin, stop in own_parts(own):
            with self.subTest("each part is heard", program=program, part=part):
                lag, score = best_fit(heard, own, begin, stop)
                off = max(best_fit(heard, own, begin, stop, transpose=shift)[1] for shift in (-1, 1))
                self.assertTrue(score > 0.5 and abs(lag) <= LAG and off < score - 0.3,
                                "%.0f ms off, similarity %.2f (a semitone off %.2f)" % (1000 * lag, score, off))
        for key, at in own_strikes(own):
            with self.subTest("each drum strike sounds", key=key, at=at):
                start, end = (int((t0 + at + d - run.origin) * RATE) for d in (-LAG, STRIKE_WINDOW))
                loudest, before = strike_levels(run.x, RATE, start, end)
                self.assertTrue(strike_heard(loudest, before), "%.1f dBFS, %.1f dBFS before" % (loudest, before))


if __name__ == "__main__":
    unittest.main()
