"""mower.exe's sound under Wine, as a player hears it: the program from the
zip, its sound captured through a clocked ALSA sink (clocked_sink.c), the
whole lawn mowed with held keys, the mower's place checked on screen after
each stretch. Then: the engine plays from the start to the win and is
mower.wav, it stops when the victory screen shows, the tune follows and
plays the MIDI file's notes, and loops. Then with a tune of a player's own
in place of the victory tune (mowertest.patches): its instruments are in
the zip's patches.dat, each part is heard and each drum strike sounds.
Without patches.dat beside the program the same game is played again: the
same engine, and a silent win.
Usage: test_sound.py BUILD_DIR PREFIX"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import winehelp as wh
from mowertest.facts import EVEN_RGB, ODD_RGB, PLAYER, TUNE
from mowertest.midi import Tune
from mowertest.patches import PACK, PatchSet, own_parts, own_strikes, own_tune
from mowertest.sound import STRIKE_WINDOW, best_fit, chroma, dbfs, engine_wav, strike_heard, strike_levels

build, prefix = sys.argv[1], sys.argv[2]
W, H, SPRITE, START = 480, 320, 64, (240, 160)
RATE = 44100                 # the sink's rate
BLOCK = 441                  # 10 ms
TICK_HZ = 90                 # the mower drives 1 px a tick
# The tune as its file has it; the victory is played for one lap of it and
# the start of the next.
tune = Tune(os.path.join(wh.ROOT, "assets", TUNE))
LOOP_BARS = 2
TUNE_SECONDS = tune.length + tune.bar_seconds(LOOP_BARS) + 1
# Wine's sound path (DirectSound, its mixer, the ALSA buffer) holds this
# much at most between a call and the sink; a busy machine adds to it.
LATENCY = 0.5
TUNE_START = 0.3             # the engine's end to the tune's first note, at most
# The tune's MIDI player keeps its own time: a stretch may sit this far off
# the file's time, counted from the first note heard.
LAG = 0.15

# Arrow key: axis it drives, sign, the mower's frame facing that way.
KEYS = {"Up": (1, -1, 0), "Down": (1, 1, 1), "Left": (0, -1, 2), "Right": (0, 1, 3)}
BACK = {"Up": "Down", "Down": "Up", "Left": "Right", "Right": "Left"}
# The mow, stretch by stretch: the mower marks the 2 x 2 tiles at its
# top-left corner, so a sweep with y in 64r..64r+31 mows rows 2r and 2r+1,
# x at most 31 reaches column 0 and x from 416 column 14. Each stretch aims
# at the middle of its window and ends anywhere inside it.
LEFT_END, RIGHT_END = (0, 31, 12), (416, 447, 430)


def row_pair(r):
    return (64 * r, 64 * r + 31, 64 * r + 14)


MOW = [("Up", row_pair(0)), ("Left", LEFT_END), ("Right", RIGHT_END)]
for r in range(1, 5):
    MOW += [("Down", row_pair(r)), ("Left" if r % 2 else "Right", LEFT_END if r % 2 else RIGHT_END)]


def codes(rgb):
    """Pixels as the 16-bit colour codes the game draws with (see to565)."""
    rgb = rgb.astype(np.int32)
    return (rgb[..., 0] >> 3) << 11 | (rgb[..., 1] >> 2) << 5 | rgb[..., 2] >> 3


def picture_codes(path):
    w, h, rgb = wh.read_picture(path)
    return codes(np.frombuffer(rgb, np.uint8).reshape(h, w, 3))


MASK = codes(np.array([255, 0, 255]))
FILLS = codes(np.array(EVEN_RGB)), codes(np.array(ODD_RGB))
mower = picture_codes(os.path.join(wh.ROOT, "assets", PLAYER))
FRAMES = [mower[:SPRITE, f * SPRITE:(f + 1) * SPRITE] for f in range(4)]


def find_mower(view, frame, near, axis):
    """Where the mower facing `frame` sits on the line through `near` along
    `axis`, partly off the lawn too; None if it is not on that line."""
    sprite = FRAMES[frame]
    opaque = sprite != MASK
    for p in range(-SPRITE + 1, (W, H)[axis]):
        x, y = (p, near[1]) if axis == 0 else (near[0], p)
        x0, x1, y0, y1 = max(x, 0), min(x + SPRITE, W), max(y, 0), min(y + SPRITE, H)
        if (x1 - x0) * 3 < SPRITE or (y1 - y0) * 3 < SPRITE:
            continue
        seen, want = view[y0:y1, x0:x1], sprite[y0 - y:y1 - y, x0 - x:x1 - x]
        mask = opaque[y0 - y:y1 - y, x0 - x:x1 - x]
        if np.array_equal(seen[mask], want[mask]):
            return (x, y)
    return None


def is_victory(view):
    """The victory screen: the lawn gone under its flashing fill."""
    return np.mean((view == FILLS[0]) | (view == FILLS[1])) > 0.8


class Game:
    """mower.exe running under Wine on a display of its own, its sound going
    to the clocked sink; the times of what was seen, on the sink's clock."""

    def __init__(self, display, folder, sink):
        self.display = display
        self.home = tempfile.mkdtemp(prefix="mower-sound-")
        self.raw, self.log = os.path.join(self.home, "sound.raw"), os.path.join(self.home, "sound.log")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm_type.clocked { lib "%s" }\n' % sink)
            f.write('pcm.!default { type clocked file "%s" log "%s" }\n' % (self.raw, self.log))
        self.wine = wh.Wine(prefix, display)
        # ALSA reads the .asoundrc of HOME; Wine keeps to WINEPREFIX.
        self.wine.env["HOME"] = self.home
        self.proc = self.wine.start(["mower.exe"], cwd=folder, limit=300)
        self.pos, self.shown = START, None

    def view(self):
        """The game's 480 x 320 as colour codes, and when the shot began and ended."""
        t0 = time.monotonic()
        w, h, rgb = self.display.screenshot()
        t1 = time.monotonic()
        screen = codes(np.frombuffer(rgb, np.uint8).reshape(h, w, 3))
        return screen[self.oy:self.oy + H, self.ox:self.ox + W], t0, t1

    def open(self, checks):
        t0 = time.monotonic()
        windows = wh.wait_for(lambda: [w for w in self.display.visible_windows("mower") if w[3:] == (W, H)], 60)
        if not checks.check(bool(windows), "a 480 x 320 window called mower opens"):
            return False
        _, self.ox, self.oy, _, _ = windows[0]
        self.display.pointer_to(self.ox + W // 2, self.oy + H // 2)
        first = wh.wait_for(lambda: find_mower(self.view()[0], 1, START, 0) == START, 30)
        self.shown = time.monotonic()
        wh.log("first frame %.1f s after start" % (self.shown - t0))
        return checks.check(first, "the first frame shows the mower at its start")

    def settled(self):
        before = self.view()[0]
        for _ in range(8):
            time.sleep(0.15)
            after = self.view()[0]
            if np.array_equal(before, after):
                return True
            before = after
        return False

    def hold(self, key, seconds):
        self.display.hold_key(key, seconds)
        # Wine now and then loses a key's release and the mower drives on:
        # until the picture stands still, let go of the key again.
        for _ in range(5):
            if self.settled():
                return
            self.display.hold_key(key, 0.05)

    def locate(self, key):
        axis, _, frame = KEYS[key]
        return wh.wait_for(lambda: find_mower(self.view()[0], frame, self.pos, axis), 5)

    def drive(self, key, window):
        """Drives along one stretch until the mower stands inside the window."""
        low, high, aim = window
        axis, sign, _ = KEYS[key]
        for _ in range(12):
            here = self.pos[axis]
            if low <= here <= high:
                return True
            way = key if (aim - here) * sign > 0 else BACK[key]
            distance = abs(aim - here)
            # Long stretches stop short of the aim and creep up on it.
            self.hold(way, distance / TICK_HZ * (0.85 if distance > 40 else 1.0))
            found = self.locate(way)
            if found is None:
                return False
            self.pos = found
        return False

    def last_stretch(self, key):
        """Holds the key of the last stretch until the victory screen shows;
        returns when the last shot without it began and the first with it
        ended, or None."""
        self.display.run("xdotool", "keydown", key, check=True)
        try:
            before = None
            end = time.monotonic() + 15
            while time.monotonic() < end:
                view, t0, t1 = self.view()
                if is_victory(view):
                    return (before, t1)
                before = t0
        finally:
            self.display.run("xdotool", "keyup", key, check=True)
        return None

    def mow(self, checks):
        for n, (key, window) in enumerate(MOW):
            if n == len(MOW) - 1:
                self.won = self.last_stretch(key)
                return checks.check(self.won is not None and self.won[0] is not None,
                                    "the last sweep brings up the victory screen")
            if not checks.check(self.drive(key, window),
                                "stretch %d: %s brings the mower to %d..%d (at %s)"
                                % (n, key, window[0], window[1], self.pos)):
                return False
        return False

    def quit(self, checks):
        self.display.hold_key("Escape", 0.2)
        try:
            status = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        checks.check(status == 0, "Esc ends the program with status 0 (got %s)" % status)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.wine.stop_all()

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
        if "MOWER_KEEP_TEST_FILES" in os.environ:
            wh.log("sound kept in", self.home)
        else:
            shutil.rmtree(self.home, ignore_errors=True)
        return data.mean(axis=1), origin, gaps


def play(sink, folder, checks, won_seconds):
    """Mows the whole lawn, stays `won_seconds` on the victory screen, quits."""
    with wh.Display() as display:
        game = Game(display, folder, sink)
        try:
            if game.open(checks) and game.mow(checks):
                time.sleep(max(0.0, game.won[1] + won_seconds - time.monotonic()))
                game.quit(checks)
        finally:
            game.stop()
    samples, origin, gaps = game.sound()
    return Run(samples, origin, gaps, game)


class Run:
    """A run's sound: `x` as it sounded, frame by frame on the sink's clock
    (with the silence the sink put in where Wine fell behind), and `y`, the
    stream Wine sent, those stretches taken out."""

    def __init__(self, samples, origin, gaps, game):
        self.x, self.origin, self.gaps = samples, origin, sorted(gaps)
        self.shown, self.won = game.shown, getattr(game, "won", None)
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


def check_engine(checks, run, label):
    """The engine from its start to the win; returns it, or None."""
    engine = Engine(run.y)
    if not checks.check(engine.end is not None, "%s: the engine is heard, lap after lap" % label):
        return None
    start, end, y = engine.start, engine.end, run.y
    # Where Wine fell behind the sink's clock a listener heard silence: a
    # busy machine's doing, not the game's, but not to go unnoticed.
    dry = run.gaps_between(start, end)
    checks.check(dry < DRY * (run.time_of(end) - run.time_of(start)),
                 "%s: the sound ran dry for %.0f ms while the engine played (Wine behind the clock)"
                 % (label, 1000 * dry))
    r = np.corrcoef(engine.lap, as_played(ENGINE, ENGINE_RATE))[0, 1]
    checks.check(r > 0.99, "%s: a lap of the engine is mower.wav's waveform (correlation %.4f)" % (label, r))
    laps = (end - start) / LOOP
    checks.check(laps >= 10, "%s: the engine plays through the mow, %.1f laps" % (label, laps))
    slips = []
    for i, j in engine.stretches:
        back = engine.off_step(i, j)
        fine = back is not None and (j - i) / RATE <= GLITCH
        checks.check(fine, "%s: the engine stays in step; at %.2f s %.0f ms differ from its lap%s"
                     % (label, (i - start) / RATE, 1000 * (j - i) / RATE,
                        ", the engine %s ms off its step (a stall)"
                        % "/".join("%+.0f" % (1000 * b / RATE) for b in sorted(back))
                        if fine else ", not the engine as it goes"))
        slips.append((j - i) / RATE)
    checks.check(sum(slips) < 0.02 * (end - start) / RATE,
                 "%s: off its step for %.0f ms in all, in %d place(s)" % (label, 1000 * sum(slips), len(slips)))
    half = [dbfs(y[i:i + RATE // 2]) for i in range(start, end - RATE // 2, RATE // 2)]
    checks.check(max(half) - min(half) < 1.0, "%s: half-second loudness within 1 dB (%.2f dB)"
                 % (label, max(half) - min(half)))
    quietest = min(dbfs_blocks(y[start:end]))
    checks.check(quietest > -45, "%s: no silent 10 ms (quietest %.1f dBFS)" % (label, quietest))
    wh.log("%s: engine %.1f dBFS RMS; first heard %.0f ms after the first frame was seen"
           % (label, dbfs(y[start:end]), 1000 * (run.time_of(start) - run.shown)))
    # The victory screen showed between two shots; the engine's last sample
    # sounded after the frame that stopped it, within Wine's latency.
    seen_before, seen = run.won
    stop = run.time_of(end)
    checks.check(seen_before - 0.05 <= stop <= seen + LATENCY,
                 "%s: the engine stops as the victory screen shows: its last sample %.0f..%.0f ms "
                 "after the won frame" % (label, 1000 * (stop - seen), 1000 * (stop - seen_before)))
    return engine


def first_note(checks, run, engine):
    """The first sample of the tune in `y`, or None."""
    loud = np.flatnonzero(np.abs(run.y[engine.end:]) > 1e-3)
    if not checks.check(len(loud) > 0, "the tune is heard after the win"):
        return None
    return engine.end + int(loud[0])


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


def check_own_tune(checks, run, engine, own):
    """Each part of a player's own tune heard, each drum strike sounding."""
    first = first_note(checks, run, engine)
    if first is None:
        return
    t0 = run.time_of(first)
    heard = heard_from(run, t0)
    for program, part, begin, stop in own_parts(own):
        lag, score = best_fit(heard, own, begin, stop)
        off = max(best_fit(heard, own, begin, stop, transpose=shift)[1] for shift in (-1, 1))
        checks.check(score > 0.5 and abs(lag) <= LAG and off < score - 0.3,
                     "own tune: program %d, %s, is heard: %.0f ms off, similarity %.2f (a semitone off %.2f)"
                     % (program, part, 1000 * lag, score, off))
    for key, at in own_strikes(own):
        start, end = (int((t0 + at + d - run.origin) * RATE) for d in (-LAG, STRIKE_WINDOW))
        loudest, before = strike_levels(run.x, RATE, start, end)
        checks.check(strike_heard(loudest, before), "own tune: drum key %d sounds: %.1f dBFS, %.1f dBFS before"
                     % (key, loudest, before))


def check_tune(checks, run, engine):
    y, end = run.y, engine.end
    length = tune.length
    # What the engine would have gone on playing is not under the tune.
    rest = y[end:]
    more = engine.expected(np.arange(end, len(y)))
    share = np.dot(rest, more) / np.dot(more, more)
    checks.check(abs(share) < 0.05, "the engine is not heard under the tune (share %.3f)" % share)

    first = first_note(checks, run, engine)
    if first is None:
        return
    gap = run.time_of(first) - run.time_of(end)
    checks.check(gap <= TUNE_START, "the tune's first note %.0f ms after the engine's end (at most %.0f)"
                 % (1000 * gap, 1000 * TUNE_START))
    heard_for = run.time_of(len(y)) - run.time_of(first)
    checks.check(heard_for > length + tune.bar_seconds(LOOP_BARS),
                 "the tune is heard for a lap and into the next (%.1f s)" % heard_for)
    lap = y[first:first + int(length * RATE)]
    wh.log("tune %.1f dBFS RMS, peak %.1f dBFS; first note %.0f ms after the engine's end, "
           "%.0f..%.0f ms after the won frame"
           % (dbfs(lap), 20 * np.log10(np.abs(lap).max()), 1000 * gap,
              1000 * (run.time_of(first) - run.won[1]), 1000 * (run.time_of(first) - run.won[0])))

    heard = heard_from(run, run.time_of(first))

    def fit(begin, stop, lap=0, transpose=0):
        """The best shift (s) of the capture against the file's notes from
        `begin` to `stop` s into the tune, and the similarity there."""
        return best_fit(heard, tune, begin, stop, lap, transpose)

    for n, (begin, stop) in enumerate(tune.stretches()):
        lag, score = fit(begin, stop)
        checks.check(score > 0.5 and abs(lag) <= LAG,
                     "tune %.1f to %.1f s follows the file: %.0f ms off, similarity %.2f"
                     % (begin, stop, 1000 * lag, score))
        off = max(fit(begin, stop, transpose=shift)[1] for shift in (-1, 1))
        checks.check(off < score - 0.3, "tune %.1f to %.1f s: a semitone off fits far worse (%.2f)"
                     % (begin, stop, off))
    lag, score = fit(0, tune.bar_seconds(LOOP_BARS), lap=1)
    checks.check(score > 0.5 and abs(lag) <= LAG,
                 "the tune starts over: %.0f ms off, similarity %.2f" % (1000 * lag, score))


def build_sink():
    out = os.path.join(build, "clocked-sink")
    os.makedirs(out, exist_ok=True)
    lib = os.path.join(out, "libasound_module_pcm_clocked.so")
    # Without PIC alsa-lib's headers leave out the plugin's versioned entry.
    subprocess.run(["gcc", "-shared", "-fPIC", "-DPIC", "-O2", "-Wall", "-Wextra", "-Werror",
                    "-o", lib, os.path.join(wh.ROOT, "tests", "windows", "clocked_sink.c"), "-lasound"],
                   check=True)
    return lib


def heard(checks, run, label):
    return checks.check(run.won is not None and run.origin is not None,
                        "%s: the game was won and its sound reached the sink" % label)


checks = wh.Checks()
sink = build_sink()
game = wh.unpack_game(os.path.join(build, "mower-windows.zip"))
try:
    began = time.monotonic()
    run = play(sink, game, checks, TUNE_SECONDS)
    wh.log("with patches.dat: %.0f s" % (time.monotonic() - began))
    if heard(checks, run, "with patches.dat"):
        engine = check_engine(checks, run, "with patches.dat")
        if engine is not None:
            check_tune(checks, run, engine)

    # A tune of a player's own in the victory tune's place; its instruments
    # looked for in the zip's patches.dat before its notes are compared.
    victory = os.path.join(game, TUNE)
    kept = victory + ".kept"
    os.rename(victory, kept)
    own = own_tune(victory)
    missing = PatchSet(os.path.join(game, PACK)).missing(own)
    if checks.check(not missing, "the zip's patches.dat has an instrument for each program and drum key of "
                    "the own tune (%s)" % ("none for " + ", ".join(missing) if missing else "all there")):
        began = time.monotonic()
        run = play(sink, game, checks, own.length + 1)
        wh.log("own tune: %.0f s" % (time.monotonic() - began))
        if heard(checks, run, "own tune"):
            engine = check_engine(checks, run, "own tune")
            if engine is not None:
                check_own_tune(checks, run, engine, own)
    os.replace(kept, victory)

    began = time.monotonic()
    os.remove(os.path.join(game, "patches.dat"))
    run = play(sink, game, checks, 3)
    wh.log("without patches.dat: %.0f s" % (time.monotonic() - began))
    if heard(checks, run, "without patches.dat"):
        engine = check_engine(checks, run, "without patches.dat")
        if engine is not None:
            won = run.time_of(len(run.y)) - run.time_of(engine.end)
            checks.check(won > 2, "the victory screen is heard for %.1f s" % won)
            checks.check(not np.any(run.y[engine.end:]), "without patches.dat the victory is silent")
finally:
    wh.remove_tree(game)
checks.finish()
