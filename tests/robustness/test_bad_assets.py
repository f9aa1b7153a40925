"""Bad asset files: the game names the file and what is wrong with it and
stops with a non-zero status; it never crashes or hangs in the library's
loaders. (A missing file is in game/test_failures.py.)"""
import os
import random
import re
import shutil
import struct
import tempfile
import unittest

from mowertest.facts import ASSET_NAMES as NAMES, ENGINE, FAILURE_STATUS, FORMAT_PROBLEMS, NEWER_HEADER, PLAYER
from mowertest.facts import FULL_MOW, TILESET, TUNE, WHERE_FILES_ARE as WHERE, cannot_load
from mowertest.game import ASSETS, GAME, HARNESS, PRELOAD_FIRST, GameTest, script_text, workdir_with
from mowertest.sound import NULL_DEVICE_ASOUNDRC, sound_home

NEWER = NEWER_HEADER + ".\n"
HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def asset(name):
    with open(os.path.join(ASSETS, name), "rb") as f:
        return f.read()


def patched_bytes(contents, offset, fmt, value):
    data = bytearray(contents)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def patched(name, offset, fmt, value):
    return patched_bytes(asset(name), offset, fmt, value)


def bmp(width, height, bits, palette_colours, compression=0, pixels=None):
    row = (width * bits + 31) // 32 * 4
    offset = 54 + 4 * palette_colours
    pixels = bytes(row * abs(height)) if pixels is None else pixels
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 0, 0,
                          palette_colours, 0)
            + bytes(4 * palette_colours) + pixels)


def os2_bmp(width, height, bits, palette_bytes=None):
    """An OS/2 1.x BMP: a 12-byte info header, 3 bytes a palette colour."""
    palette = (3 << bits if bits <= 8 else 0) if palette_bytes is None else palette_bytes
    row = (width * bits + 31) // 32 * 4
    offset = 26 + palette
    return (b"BM" + struct.pack("<IHHI", offset + row * height, 0, 0, offset)
            + struct.pack("<IHHHH", 12, width, height, 1, bits) + bytes(palette + row * height))


EOP = b"\0\1"   # end of the picture


def rle(bits, stream):
    """A 64 x 32 run-length coded picture, 16 colours."""
    return bmp(64, 32, bits, 16, 1 if bits == 8 else 2, stream)


def midi(track, division=96):
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, division)
            + b"MTrk" + struct.pack(">I", len(track)) + track)


def riff(*parts):
    """A RIFF WAVE file of these parts, each (id, bytes), padded as RIFF has them."""
    body = b"".join(name + struct.pack("<I", len(data)) + data + bytes(len(data) & 1) for name, data in parts)
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def pcm(rate, channels=1, bits=8):
    """A WAV's format part: plain PCM."""
    block = channels * bits // 8
    return b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)


NOTE = b"\x00\xc0\x05\x00\x90\x40\x40\x60\x80\x40\x00"
END = b"\x00\xff\x2f\x00"
rng = random.Random(10)


def random_bytes(name):
    return bytes(rng.randrange(256) for _ in range(len(asset(name))))


def header_flips(name, header):
    """Six bytes of the header flipped, the first (the kind's mark) among them."""
    data = bytearray(asset(name))
    for at in [0] + rng.sample(range(1, header), 5):
        data[at] ^= 0xFF
    return bytes(data)


HEADER = {TILESET: 54, PLAYER: 54, ENGINE: 44, TUNE: 22}

# (file, bad-input class, contents, what the message says is wrong)
CASES = []
for name in NAMES:
    CASES += [
        (name, "empty", b"", "it is not a"),
        (name, "header only", asset(name)[:HEADER[name]], "cut short"),
        (name, "half", asset(name)[:len(asset(name)) // 2], "cut short"),
        (name, "random bytes", random_bytes(name), "it is not a"),
        (name, "flips in the header", header_flips(name, 8), "it is not a"),
    ]
CASES += [
    (TILESET, "huge dimensions", patched(TILESET, 18, "<i", 20000), "width or height"),
    (PLAYER, "huge dimensions", bmp(20000, 20000, 24, 0, pixels=b""), "width or height"),
    (TILESET, "width with the top bit set", patched(TILESET, 18, "<I", 0x80000040), "width or height"),
    (PLAYER, "negative height (rows top down)", patched(PLAYER, 22, "<i", -64), "top down"),
    (TILESET, "zero width", patched(TILESET, 18, "<i", 0), "width or height"),
    (TILESET, "pixel offset 0x7fffffff", patched(TILESET, 10, "<I", 0x7FFFFFFF), "start past the end"),
    (TILESET, "pixel offset inside the header", patched(TILESET, 10, "<I", 50), "pixels do not follow"),
    (TILESET, "unknown bit depth", patched(TILESET, 28, "<H", 12), "bits per pixel"),
    (TILESET, "info header of no known size", patched(TILESET, 14, "<I", 20), "not a BMP picture"),
    (TILESET, "V4 header", patched(TILESET, 14, "<I", 108), NEWER),
    (PLAYER, "V3 header (GIMP's, at 16 or 32 bits)", patched(PLAYER, 14, "<I", 56), NEWER),
    (TILESET, "palette larger than the file", patched_bytes(bmp(64, 32, 8, 16), 46, "<I", 0x40000000),
     "palette does not fit"),
    (PLAYER, "palette cut into by the pixels", patched_bytes(bmp(256, 64, 4, 16), 10, "<I", 70),
     "palette does not fit"),
    (TILESET, "OS/2: no width", os2_bmp(0, 32, 24), "width or height"),
    (TILESET, "OS/2: 2 bits per pixel", os2_bmp(64, 32, 2), "bits per pixel"),
    (TILESET, "OS/2: palette cut into by the pixels", os2_bmp(64, 32, 8, palette_bytes=0),
     "palette does not fit"),
    (PLAYER, "OS/2: cut short", os2_bmp(256, 64, 24)[:-1], "cut short"),
    (PLAYER, "OS/2: header cut short", os2_bmp(256, 64, 24)[:20], "cut short"),
    # Run-length codes the loader follows outside its picture or past the file.
    (TILESET, "RLE8 with no palette", bmp(64, 32, 8, 0, 1, b""), "palette does not fit"),
    (PLAYER, "RLE8: rows end before the picture does", bmp(256, 64, 8, 256, 1, bytes(64)), "compressed pixels"),
    (TILESET, "RLE8: a run past the end of its row", rle(8, b"\x41\x01" + EOP), "compressed pixels"),
    (TILESET, "RLE8: pixels as they are past the end of the row", rle(8, b"\0\x41" + bytes(66) + EOP),
     "compressed pixels"),
    (TILESET, "RLE8: a move up past the top row", rle(8, b"\0\2\0\x20\1\1" + EOP), "compressed pixels"),
    (TILESET, "RLE8: a move right past the end of the row", rle(8, b"\0\2\x41\0\1\1" + EOP),
     "compressed pixels"),
    (TILESET, "RLE8: the file ends before the picture does", rle(8, b"\x40\1"), "compressed pixels"),
    (TILESET, "RLE8: pixels as they are cut short", rle(8, b"\0\5\1\2\3"), "compressed pixels"),
    (TILESET, "RLE8: a move cut short", rle(8, b"\x40\1\0\2\1"), "compressed pixels"),
    (TILESET, "RLE4: a run past the end of its row", rle(4, b"\x41\x12" + EOP), "compressed pixels"),
    (TILESET, "RLE4: pixels as they are cut short", rle(4, b"\0\7\x12\x34\x56"), "compressed pixels"),
    (TILESET, "RLE4: a move up past the top row", rle(4, b"\0\2\0\x21\1\x11" + EOP), "compressed pixels"),
    (TILESET, "RLE8 at 24 bits", bmp(64, 32, 24, 0, 1, EOP), "compressed in a way"),
    (TILESET, "RLE4 at 8 bits", bmp(64, 32, 8, 16, 2, EOP), "compressed in a way"),
    (TILESET, "compression 4 (JPEG)", bmp(64, 32, 24, 0, 4, bytes(64 * 32 * 3)), "compressed in a way"),
    # ImageMagick's BMP3 at 16 bits: no masks before the pixels
    (TILESET, "colour masks left out", bmp(64, 32, 16, 0, 3, bytes(64 * 32 * 2)), "colour masks"),
    (TILESET, "colour masks, then not the pixels", patched_bytes(
        bmp(64, 32, 16, 4, 3, bytes(64 * 32 * 2))[:54] + struct.pack("<IIII", 0xF800, 0x7E0, 0x1F, 0)
        + bytes(64 * 32 * 2), 10, "<I", 70), "colour masks"),
    (TILESET, "colour masks of 16 bits at 32 bits",
     bmp(64, 32, 32, 3, 3, bytes(64 * 32 * 4))[:54] + struct.pack("<III", 0xF800, 0x7E0, 0x1F) + bytes(64 * 32 * 4),
     "colour masks"),
    (TILESET, "too small to hold its tiles", bmp(32, 32, 24, 0), "smaller than its two 32 x 32 tiles"),
    (PLAYER, "too small to hold its mowers", bmp(256, 32, 24, 0), "smaller than its four 64 x 64"),
    (ENGINE, "data length near 2 GiB", patched(ENGINE, 40, "<I", 0x7FFFFFF0), "runs past the end"),
    (ENGINE, "no channels", patched(ENGINE, 22, "<H", 0), "plain PCM"),
    (ENGINE, "no fmt chunk", asset(ENGINE)[:12] + asset(ENGINE)[36:], "sound data is missing"),
    (ENGINE, "two data chunks", asset(ENGINE) + asset(ENGINE)[36:], "repeated"),
    (ENGINE, "compressed (not PCM)", patched(ENGINE, 20, "<H", 2), "plain PCM"),
    (ENGINE, "two fmt chunks", asset(ENGINE)[:36] + asset(ENGINE)[12:36] + asset(ENGINE)[36:], "format is missing"),
    (ENGINE, "no data chunk", asset(ENGINE)[:36], "no sound data"),
    (ENGINE, "data ends in the middle of a sample",
     patched(ENGINE, 40, "<I", len(asset(ENGINE)) - 44 - 1), "middle of a sample"),
    # The loader reads no pad byte after a part of odd length: it would take
    # the next part's head from one byte early.
    (ENGINE, "a part of odd length before the format", riff((b"LIST", b"odd"), pcm(11025), (b"data", bytes(4000))),
     "odd length"),
    (ENGINE, "a format part of odd length",
     riff((b"fmt ", pcm(11025)[1] + b"\0"), (b"data", bytes(4000))), "odd length"),
    (ENGINE, "sound data of odd length, then more with no pad byte between",
     riff(pcm(11025), (b"data", bytes(4001)))[:-1] + b"data" + struct.pack("<I", 2) + bytes(2), "repeated"),
    (ENGINE, "a part past the sound with a negative length, then more sound data",
     riff(pcm(11025), (b"data", bytes(4000)), (b"JUNK", b""))[:-4] + struct.pack("<i", -8)
     + b"data" + struct.pack("<I", 2) + bytes(2), "repeated"),
    # The mixer, at 44,100 Hz, wraps a looped sound round once a sample it
    # mixes: a sound of fewer frames than its rate's step runs off its end.
    (ENGINE, "2 frames at 192,000 Hz", riff(pcm(192000, 1, 16), (b"data", bytes(4))), "too short for its rate"),
    (ENGINE, "1 frame at 44,101 Hz", riff(pcm(44101), (b"data", bytes(1))), "too short for its rate"),
    (TUNE, "one track more than the file holds",
     patched(TUNE, 10, ">H", struct.unpack_from(">H", asset(TUNE), 10)[0] + 1), "a track is missing"),
    (TUNE, "track length near 4 GiB", patched(TUNE, 18, ">I", 0xFFFFFFF0), "runs past the end"),
    (TUNE, "no tracks", patched(TUNE, 10, ">H", 0), "track count"),
    (TUNE, "RIFF-wrapped, size near 4 GiB",
     b"RIFF\xf0\xff\xff\xffRMIDdata" + struct.pack("<I", 0xFFFFFFF0) + asset(TUNE),
     "not a standard MIDI"),
    # Each of these loads, and crashed the player at the won transition.
    (TUNE, "plays badly: division 0", patched(TUNE, 12, ">H", 0), "timing"),
    (TUNE, "plays badly: no end of track", midi(NOTE), "events"),
    (TUNE, "plays badly: event cut short", midi(NOTE + b"\x00\x90\x40"), "events"),
    (TUNE, "plays badly: data byte 0x80", midi(NOTE + b"\x00\x90\x80\x40" + END), "events"),
    (TUNE, "plays badly: huge meta length",
     midi(NOTE + b"\x00\xff\x01\x8f\xff\xff\x7f" + END), "events"),
    (TUNE, "plays badly: huge sysex length", midi(NOTE + b"\x00\xf0\x8f\xff\xff\x7f" + END), "events"),
    (TUNE, "plays badly: first delta of two bytes", midi(b"\x81\x00" + NOTE[1:] + END), "events"),
    # The won screen loops the tune: one of no length the player starts over
    # and over within one call, and the game stops there.
    (TUNE, "lasts no time: the end of its track alone", midi(END), "lasts no time"),
    (TUNE, "lasts no time: a note on and off at its start", midi(NOTE[:7] + b"\x00" + NOTE[8:] + END),
     "lasts no time"),
]


# What the game says of each file in the corpus (its name tells what the
# library's loaders did with it).
CORPUS_PROBLEMS = {
    "bmp-30-bytes-huge-alloc.bmp": "cut short",
    "bmp-38-bytes-huge-alloc.bmp": "cut short",
    "bmp-header-hang.bmp": "width or height",
    "bmp-header-heap-overflow.bmp": "width or height",
    "bmp-huge-alloc-1.bmp": "width or height",
    "bmp-huge-alloc-2.bmp": "width or height",
    "bmp-rle4-heap-overflow.bmp": "compressed pixels",
    "bmp-rle4-wild-write.bmp": "compressed pixels",
    "bmp-rle8-heap-overflow.bmp": "compressed pixels",
    "bmp-rle8-wild-write.bmp": "compressed pixels",
    "mid-huge-alloc-1.mid": "a track is missing",
    "mid-huge-alloc-2.mid": "a track is missing",
    "mid-player-hang.mid": "events the game cannot play",
    "mid-player-segv-1.mid": "events the game cannot play",
    "mid-player-segv-2.mid": "events the game cannot play",
    "mid-player-segv-3.mid": "events the game cannot play",
    "mid-player-sigfpe-1.mid": "not a standard MIDI",
    "mid-player-sigfpe-2.mid": "not a standard MIDI",
    "mid-won-hang.mid": "lasts no time",
    "wav-cut-huge-alloc.wav": "runs past the end",
    "wav-huge-alloc.wav": "runs past the end",
    # The loader walks on past the sound data, with no pad bytes, to a
    # second data part that the check walked past.
    "wav-loader-walk-huge-alloc-1.wav": "repeated",
    "wav-loader-walk-huge-alloc-2.wav": "repeated",
    "wav-loader-walk-huge-alloc-3.wav": "repeated",
    "wav-loader-walk-huge-alloc-4.wav": "repeated",
    "wav-loader-walk-huge-alloc-5.wav": "repeated",
    "wav-loader-walk-huge-alloc-6.wav": "repeated",
    "wav-loader-walk-huge-alloc-7.wav": "repeated",
    "wav-loader-walk-huge-alloc-8.wav": "repeated",
    "wav-loader-walk-huge-alloc-9.wav": "repeated",
    # After a part of odd length the loader reads a format and sound data
    # from inside the data the check saw, at -500,000, -44,100 and
    # +500,000 Hz (made after the fuzzer's find): the mixer crashed the game.
    "wav-odd-part-misread-rate-1.wav": "odd length",
    "wav-odd-part-misread-rate-2.wav": "odd length",
    "wav-odd-part-misread-rate-3.wav": "odd length",
    # 2 frames at 192,000 Hz, from Python's wave module: the mixer runs off its end.
    "wav-short-loop-overflow.wav": "too short for its rate",
}


def refusal(name, words):
    """The game's refusal of a file, somewhere holding these words, as a
    pattern of the whole message."""
    before, after = cannot_load(name, "\0").split("\0")
    return re.compile("(?=.*%s)%s.*%s" % (re.escape(words), re.escape(before), re.escape(after)), re.S)


class BadAssets(GameTest):
    def run_with(self, name, contents):
        workdir = workdir_with(**{name.replace(".", "_"): contents})
        self.addCleanup(shutil.rmtree, workdir)
        return self.run_script([(1, [])], status=None, workdir=workdir, timeout=30)

    def test_bad_contents_are_refused_and_every_refusal_has_a_row(self):
        said = set()
        for name, kind, contents, problem in CASES:
            with self.subTest(name=name, kind=kind):
                run = self.run_with(name, contents)
                self.check_refused(run, refusal(name, problem))
                said |= {m.group(1) for m in re.finditer(r'^mower: cannot load "[^"]*": (.*)\.$', run.messages[0], re.M)}
        # A new rule in the format checks comes with a row here that shows it.
        self.assertEqual(sorted(FORMAT_PROBLEMS - said), [], "refusals no row of the table shows")

    def test_the_regression_corpus_is_refused(self):
        """Inputs that crashed or hung the library's loaders when fuzzed; a
        file added to the corpus comes with its row."""
        self.assertEqual(sorted(os.listdir(CORPUS)), sorted(CORPUS_PROBLEMS))
        for file, problem in sorted(CORPUS_PROBLEMS.items()):
            name = next(n for n in NAMES if n.endswith(os.path.splitext(file)[1]))
            with self.subTest(file=file):
                with open(os.path.join(CORPUS, file), "rb") as f:
                    self.check_refused(self.run_with(name, f.read()), refusal(name, problem))

    def test_the_shortest_tune_loops_through_the_win_and_esc_still_ends_the_game(self):
        """One tick at the finest division: the player starts it over at
        nearly every call once the lawn is mowed. Each frame waits for the
        library's retrace count, which its timer thread keeps, the thread
        the player runs in: the won screen goes on only while the player
        returns. With a sound device (ALSA's null device) and without."""
        shortest = midi(b"\x01\xff\x2f\x00", division=0x7FFF)
        won_passes = 70   # 1 s of retraces at the library's 70 a second
        passes = [(n, [key]) for n, key in FULL_MOW] + [(1, [])] * won_passes + [(1, ["ESC"])]
        for device in ("none", "ALSA's null device"):
            with self.subTest(device=device):
                env = None
                if device != "none":
                    home = sound_home(NULL_DEVICE_ASOUNDRC)
                    self.addCleanup(shutil.rmtree, home)
                    env = {"HOME": home}
                workdir = workdir_with(**{TUNE.replace(".", "_"): shortest})
                self.addCleanup(shutil.rmtree, workdir)
                run = self.run_script(passes, workdir=workdir, env=env, timeout=60, real_vsync=True)
                self.assertEqual([c["args"] for c in run.calls("play_midi")], [[1, 1]])
                self.assertEqual(run.frames[-1]["pass"], len(passes), "the won screen stopped")

    def test_the_shortest_sounds_the_check_lets_through_loop_in_the_mixer(self):
        """A sound of as many frames as its rate over the mixer's 44,100 Hz:
        the mixer's step is one whole loop of it. The game plays it for 1 s
        of retraces (each frame waits for the library's retrace count), with
        ALSA's null device, whose thread runs the mixer."""
        home = sound_home(NULL_DEVICE_ASOUNDRC)
        self.addCleanup(shutil.rmtree, home)
        passes = [(1, [])] * 70 + [(1, ["ESC"])]   # 1 s of retraces
        for rate, frames, bits in [(44100, 1, 8), (44100, 1, 16), (88200, 2, 16), (192000, 5, 16)]:
            with self.subTest(rate=rate, frames=frames, bits=bits):
                sound = riff(pcm(rate, 1, bits), (b"data", bytes(frames * bits // 8)))
                workdir = workdir_with(**{ENGINE.replace(".", "_"): sound})
                self.addCleanup(shutil.rmtree, workdir)
                run = self.run_script(passes, workdir=workdir, env={"HOME": home}, timeout=60, real_vsync=True)
                self.assertEqual(len(run.calls("play_sample")), 1)

    def test_names_that_are_no_plain_files(self):
        for name in NAMES:
            for kind, make, problem in [("folder", os.mkdir, "it is a folder, not a file"),
                                        ("FIFO", os.mkfifo, "it is not a plain file")]:
                with self.subTest(name=name, kind=kind):
                    workdir = workdir_with(**{name.replace(".", "_"): None})
                    self.addCleanup(shutil.rmtree, workdir)
                    make(os.path.join(workdir, name))
                    run = self.run_script([(1, [])], status=None, workdir=workdir, timeout=30)
                    self.check_refused(run, refusal(name, problem))

    def test_unreadable_files(self):
        """Root reads anything, so as root the game runs as the user nobody."""
        shared = tempfile.mkdtemp(prefix="mower-unreadable-")
        self.addCleanup(shutil.rmtree, shared)
        os.chmod(shared, 0o755)
        game = GAME
        if os.geteuid() == 0:
            setpriv = shutil.which("setpriv")
            if not setpriv:
                self.skipTest("running as root and no setpriv to become another user")
            # The game and harness where nobody can reach them, and a wrapper
            # that drops to nobody with the preloading environment intact.
            for path in (GAME, HARNESS):
                shutil.copy(path, shared)
            game = os.path.join(shared, "as_nobody")
            with open(game, "w") as f:
                # (the game's PATH leads nowhere: full paths)
                f.write("#!/bin/sh\nexec %s --reuid=65534 --regid=65534 --clear-groups %s "
                        "LD_PRELOAD=\"$GAME_PRELOAD\" %s\n" % (setpriv, shutil.which("env"),
                                                                os.path.join(shared, os.path.basename(GAME))))
            os.chmod(game, 0o755)
        # The harness's files where nobody can read and write them.
        log = os.path.join(shared, "log.jsonl")
        script = os.path.join(shared, "script.txt")
        with open(script, "w") as f:
            f.write(script_text([(1, [])]))
        os.chmod(script, 0o644)
        for name in NAMES:
            with self.subTest(name=name):
                workdir = workdir_with()
                self.addCleanup(shutil.rmtree, workdir, True)
                os.chmod(workdir, 0o755)
                for other in NAMES:
                    os.chmod(os.path.join(workdir, other), 0o644)
                os.chmod(os.path.join(workdir, name), 0)
                open(log, "w").close()
                os.chmod(log, 0o666)
                env = {"REPLAY_LOG": log, "REPLAY_SCRIPT": script}
                if game != GAME:
                    env["GAME_PRELOAD"] = " ".join(p for p in (PRELOAD_FIRST, os.path.join(
                        shared, os.path.basename(HARNESS))) if p)
                    env["LD_PRELOAD"] = ""
                run = self.run_script([(1, [])], status=FAILURE_STATUS, workdir=workdir, timeout=30, game=game,
                                      env=env)
                self.assertIn('mower: cannot load "%s": Permission denied.\n%s' % (name, WHERE), run.stdout)

    def test_our_own_files_pass_the_check(self):
        run = self.run_script([(1, [])], timeout=30)
        self.assertEqual([c["ret"] for c in run.calls() if c["fn"].startswith("load_")], [1, 1, 1, 1])


if __name__ == "__main__":
    unittest.main()
