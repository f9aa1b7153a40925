"""Pictures, sounds and tunes saved by common programs (ImageMagick, PIL,
GIMP, sox, mido): the library's loader alone and the game agree on each.
Every file the loader reads correctly (the same pixels as ImageMagick reads,
the same samples as sox, the same timing as mido) starts the game, which
shows or plays what the file holds; each file the loader cannot read is
refused by name, with what to do about it. Each test prints its table."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import mido
import numpy as np
from PIL import Image

from mowertest.facts import (ENGINE, ENGINE_PLAY, NEWER_HEADER as NEWER, PLAYER, TILESET, TUNE, cannot_load,
                             format_problem)
from mowertest.game import (ASSETS, GAME, HARNESS, MAGENTA, PRELOAD_FIRST, GameTest, display, expected_picture,
                            read_bmp, to_565, workdir_with)
from mowertest.waits import seconds

LOAD_ASSET = os.environ.get("MOWER_LOAD_ASSET", "")
PICTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
NO_MASKS = format_problem("colour masks")
NOT_PCM = format_problem("plain PCM")
# Every program this runs gets as long as this, and fails its test after.
TOOL_SECONDS = 120


def tool(*command, **options):
    """A program run to its end, its output captured: it fails the test if
    it fails, or runs longer than TOOL_SECONDS."""
    done = subprocess.run(command, capture_output=True, timeout=seconds(TOOL_SECONDS), **options)
    if done.returncode != 0:
        raise AssertionError("%s ended with status %d: %s" % (" ".join(command), done.returncode, done.stderr[-2000:]))
    return done


# The library's input thread redraws the window from its own copy of the
# screen when the X server asks (an expose), and one that comes before the
# game's first frame has reached the screen sends bytes no one has written
# yet: the library's doing, at a moment that depends on the machine's load.
# valgrind names the parameter by the vector's entry since 3.24 (Debian 13),
# as vector[...] before, and matches the name exactly.
LIBRARY_REDRAW = "".join("""{
   the library redraws its window before the first frame
   Memcheck:Param
   writev(vector[%s])
   ...
   fun:XPutImage
   ...
   fun:_xwin_private_handle_input
}
""" % entry for entry in ("...", "0", "1", "2", "3"))


def magick(*options):
    """A maker: ImageMagick's convert with these options, the last one the output format."""
    def make(source, out):
        tool("convert", source, *options[:-1], options[-1] + out)
    return make


def pil(convert):
    def make(source, out):
        convert(Image.open(source).convert("RGB")).save(out)
    return make


def fixture(names):
    """A maker: a file in pictures/ (GIMP's, which is too big to install here) for each picture."""
    def make(source, out):
        name = names.get(os.path.basename(source))
        if not name:
            return False
        shutil.copy(os.path.join(PICTURES, name), out)
    return make


def sox(*options):
    def make(source, out):
        tool("sox", source, *options, out)
    return make


def with_chunks_before_data(source, out):
    """sox's file with a fact and a LIST INFO chunk put before its data, as
    other editors write them (sox writes neither for PCM)."""
    tool("sox", source, out)
    with open(out, "rb") as f:
        data = f.read()
    at = data.index(b"data")
    comment = b"INFO" + b"ICMT" + struct.pack("<I", 13) + b"Mower engine\0" + b"\0"
    extra = (b"fact" + struct.pack("<II", 4, (len(data) - at - 8) // 2)
             + b"LIST" + struct.pack("<I", len(comment)) + comment)
    data = data[:at] + extra + data[at:]
    with open(out, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])


def odd_sound_then_a_list(source, out):
    """sox's 8-bit file of an odd number of samples, its sound data padded
    to an even length as RIFF has it, then a LIST INFO chunk after the sound,
    as editors write one."""
    tool("sox", source, "-b", "8", "-e", "unsigned", out, "trim", "0s", "4999s")
    with open(out, "rb") as f:
        data = f.read()
    comment = b"INFO" + b"ICMT" + struct.pack("<I", 13) + b"Mower engine\0" + b"\0"
    data += b"LIST" + struct.pack("<I", len(comment)) + comment
    with open(out, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])


def midi_maker(change):
    def make(source, out):
        change(mido.MidiFile(source)).save(out)
    return make


def format_0(tune):
    merged = mido.MidiFile(type=0, ticks_per_beat=tune.ticks_per_beat)
    merged.tracks.append(mido.merge_tracks(tune.tracks))
    return merged


def division_480(tune):
    slower = mido.MidiFile(type=1, ticks_per_beat=tune.ticks_per_beat * 5)
    for track in tune.tracks:
        slower.tracks.append(mido.MidiTrack(message.copy(time=message.time * 5) for message in track))
    return slower


def sysex_and_meta(tune):
    tune.tracks[0][0:0] = [mido.MetaMessage("track_name", name="Mower tune"),
                           mido.MetaMessage("copyright", text="the mower's own"),
                           mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01]),   # General MIDI on
                           mido.MetaMessage("marker", text="start")]
    tune.tracks[-1].insert(-1, mido.MetaMessage("text", text="the end"))
    return tune


# A palette shorter than its bits allow: at 4 bits, at 8.
SHORT_4 = r"4-bit, RLE4, ([1-9]|1[0-5]) colours"
SHORT_8 = r"8-bit, RLE8, [1-9][0-9]? colours"

# (maker, how, make, the kind of BMP each file made must be (bmp_kind, a
# pattern; by picture where the two differ): what the row is there to show
# the game, what the library's loader does: True if it reads the files,
# else what the game's refusal says)
PICTURE_KINDS = [
    ("ImageMagick", "BMP2:", magick("BMP2:"), r"^OS/2 1\.x, 24-bit$", True),
    ("ImageMagick", "-type Palette BMP2:", magick("-type", "Palette", "BMP2:"), r"^OS/2 1\.x, [48]-bit", True),
    ("ImageMagick", "BMP3:", magick("BMP3:"), r"^Windows 3\.x, 24-bit$", True),
    ("ImageMagick", "-alpha set -define bmp3:alpha=true BMP3:",
     magick("-alpha", "set", "-define", "bmp3:alpha=true", "BMP3:"), r"^Windows 3\.x, 32-bit$", True),
    ("ImageMagick", "-type Palette BMP3:", magick("-type", "Palette", "BMP3:"),
     {TILESET: r"^Windows 3\.x, 4-bit", PLAYER: r"^Windows 3\.x, 8-bit, RLE8, "}, True),
    ("ImageMagick", "-type Palette -compress None BMP3:", magick("-type", "Palette", "-compress", "None", "BMP3:"),
     r"^Windows 3\.x, [48]-bit, \d+ colours$", True),
    ("ImageMagick", "-colors 16 -type Palette BMP3:", magick("-colors", "16", "-type", "Palette", "BMP3:"),
     r"^Windows 3\.x, 4-bit, ", True),
    ("ImageMagick", "-monochrome BMP3:", magick("-monochrome", "BMP3:"), r"^Windows 3\.x, 1-bit, 2 colours$", True),
    ("PIL", "RGB", pil(lambda image: image), r"^Windows 3\.x, 24-bit$", True),
    ("PIL", "RGBA", pil(lambda image: image.convert("RGBA")), r"^Windows 3\.x, 32-bit$", True),
    ("PIL", "adaptive palette, 16 colours", pil(lambda image: image.convert("P", palette=Image.ADAPTIVE, colors=16)),
     r"^Windows 3\.x, 8-bit, ", True),
    ("PIL", "adaptive palette, 64 colours", pil(lambda image: image.convert("P", palette=Image.ADAPTIVE, colors=64)),
     r"^Windows 3\.x, 8-bit, ", True),
    ("PIL", "1-bit", pil(lambda image: image.convert("1")), r"^Windows 3\.x, 1-bit, 2 colours$", True),
    ("GIMP", "indexed, 16 colours, RLE", fixture({TILESET: "gimp-tileset-rle4.bmp",
                                                  PLAYER: "gimp-player-rle4.bmp"}),
     {TILESET: SHORT_4, PLAYER: r"4-bit, RLE4, 16 colours"}, True),
    ("GIMP", "indexed, 64 colours, RLE", fixture({PLAYER: "gimp-player-rle8.bmp"}), SHORT_8, True),
    ("ImageMagick", "BMP: (its default)", magick("BMP:"), r"^V5 header, 24-bit$", NEWER),
    # (colour masks, but they are left out)
    ("ImageMagick", "-define bmp:subtype=RGB565 BMP3:", magick("-define", "bmp:subtype=RGB565", "BMP3:"),
     r"^Windows 3\.x, 16-bit, bit fields$", NO_MASKS),
]

# (maker, how, make, True if the loader reads it, else the refusal)
SOUND_KINDS = [
    ("sox", "-b 8 -e unsigned", sox("-b", "8", "-e", "unsigned"), True),
    ("sox", "-c 2 -r 44100", sox("-c", "2", "-r", "44100"), True),
    ("sox", "-b 8 -e unsigned -c 2", sox("-b", "8", "-e", "unsigned", "-c", "2"), True),
    ("sox", "-r 11025", sox("-r", "11025"), True),
    ("sox", "-r 48000", sox("-r", "48000"), True),
    ("sox", "fact and LIST chunks before the data", with_chunks_before_data, True),
    ("sox", "-b 8, an odd number of samples, then a LIST chunk", odd_sound_then_a_list, True),
    ("sox", "-b 24 (extensible format)", sox("-b", "24"), NOT_PCM),
    ("sox", "-e u-law", sox("-e", "u-law"), NOT_PCM),
    ("sox", "-e floating-point", sox("-e", "floating-point"), NOT_PCM),
]

TUNE_KINDS = [
    ("mido", "re-saved, format 1 (with running status)", midi_maker(lambda tune: tune)),
    ("mido", "format 0", midi_maker(format_0)),
    ("mido", "480 ticks a beat", midi_maker(division_480)),
    ("mido", "sysex and meta events", midi_maker(sysex_and_meta)),
]


def load_asset(paths, raw=False):
    """What load_asset says of each file: ("loaded", facts), ("failed", "")
    or ("refused", why)."""
    command = [LOAD_ASSET, "--facts"] + (["--raw"] if raw else []) + paths
    out = tool(*command, text=True, env=dict(os.environ, DISPLAY=display(), ASAN_OPTIONS="detect_leaks=0")).stdout
    said = {}
    for line in out.splitlines():
        word, rest = line.split(" ", 1)
        path, _, facts = rest.partition(": ")
        said[path] = (word, facts)
    return [said[path] for path in paths]


def loaded_picture(facts):
    """The 5-6-5 pixels load_asset printed, as an array [y][x] of (r, g, b)."""
    size, pixels = facts.split(": ")
    width, height = (int(n) for n in size.split(" x "))
    values = np.frombuffer(bytes.fromhex(pixels), ">u2").astype(np.int64).reshape(height, width)
    return np.stack([values >> 11, (values >> 5) & 0x3F, values & 0x1F], axis=-1)


def masked_as_the_game_sees(rgb):
    """Colours that are magenta at 16 bits are the mask colour to the game."""
    rgb = rgb.copy()
    rgb[np.all(to_565(rgb) == to_565(MAGENTA), axis=-1)] = MAGENTA
    return rgb


def magick_reads(path):
    """The picture as ImageMagick reads it, [y][x] of (r, g, b)."""
    with tempfile.TemporaryDirectory() as folder:
        plain = os.path.join(folder, "plain.bmp")
        tool("convert", path, "-type", "TrueColor", "BMP3:" + plain)
        return read_bmp(plain)


def bmp_kind(path):
    with open(path, "rb") as f:
        data = f.read(54)
    info = struct.unpack_from("<I", data, 14)[0]
    if info == 12:
        bits, compression, used = struct.unpack_from("<H", data, 24)[0], 0, 0
    else:
        bits, compression = struct.unpack_from("<HI", data, 28)
        used = struct.unpack_from("<I", data, 46)[0]
    words = [{12: "OS/2 1.x", 40: "Windows 3.x", 56: "V3 header", 108: "V4 header", 124: "V5 header"}.get(
        info, "%d-byte header" % info), "%d-bit" % bits]
    words += [{1: "RLE8", 2: "RLE4", 3: "bit fields"}[compression]] if compression else []
    if bits <= 8:
        words.append("%d colours" % (used or 1 << bits))
    return ", ".join(words)


def windows_bmp(width, height, bits, palette, pixels, compression=0):
    """A Windows 3.x BMP: palette as (r, g, b), pixels as the file holds them."""
    offset = 54 + 4 * len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                          len(palette), 0)
            + b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + pixels)


def masked_bmp(bits, masks, rgb, layout):
    """A Windows 3.x BMP with colour masks: layout gives each mask's
    (shift, bits); returns the file and the picture it holds."""
    height, width = rgb.shape[:2]
    picture = np.zeros_like(rgb)
    values = np.zeros((height, width), np.int64)
    for channel, (shift, depth) in enumerate(layout):
        top = (1 << depth) - 1
        part = rgb[..., channel].astype(np.int64) >> (8 - depth)
        values |= part << shift
        picture[..., channel] = (2 * part * 255 + top) // (2 * top)     # widened, rounded
    pixels = values[::-1].astype("<u2" if bits == 16 else "<u4").tobytes()
    return (b"BM" + struct.pack("<IHHI", 66 + len(pixels), 0, 0, 66)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 3, len(pixels), 2835, 2835, 0, 0)
            + struct.pack("<III", *masks) + pixels), picture


def plain_rows(indexes, bits):
    """Palette indexes [y][x] as the rows of a plain BMP, bottom row first."""
    rows = b""
    for row in indexes[::-1]:
        if bits == 4:
            row = np.concatenate([row, np.zeros(len(row) % 2, row.dtype)])
            row = row[0::2] << 4 | row[1::2]
        data = bytes(int(v) for v in row)
        rows += data + bytes(-len(data) % 4)
    return rows


def rle8_with_moves(width, height):
    """An RLE8 stream that uses every code but the end of the picture: each
    row starts with pixels as they are (3 of them, so padded), then runs;
    a move up skips two rows, a move right skips 7 pixels of a row, and the
    top row ends with an end of row alone. Returns (stream, indexes [y][x])."""
    indexes = np.zeros((height, width), np.int64)
    stream = b""
    row = 0                                      # from the bottom, as the file goes
    while row < height:
        if row == 10:
            stream += b"\0\2\0\2"              # up 2 rows: those two stay colour 0
            row += 2
            continue
        wanted = (np.arange(width) // 8 + row) % 16
        y = height - 1 - row
        indexes[y, :3] = wanted[:3]
        stream += bytes([0, 3] + [int(v) for v in wanted[:3]] + [0])
        x = 3
        if row == 20:
            stream += b"\0\2\7\0"              # right 7: those pixels stay colour 0
            x += 7
        while x < width:
            run = 1
            while x + run < width and wanted[x + run] == wanted[x]:
                run += 1
            stream += bytes([run, int(wanted[x])])
            indexes[y, x:x + run] = wanted[x]
            x += run
        stream += b"\0\0"
        row += 1
    return stream, indexes


def rle4_with_odd_runs(width, height):
    """An RLE4 stream: each row 5 pixels as they are (3 bytes, padded to 4),
    then one run of two colours taking turns; the top row ends with an end of
    the picture."""
    indexes = np.zeros((height, width), np.int64)
    stream = b""
    for row in range(height):
        y = height - 1 - row
        first = [(row + i) % 16 for i in range(5)]
        indexes[y, :5] = first
        stream += bytes([0, 5, first[0] << 4 | first[1], first[2] << 4 | first[3], first[4] << 4, 0])
        a, b = row % 16, (row + 7) % 16
        indexes[y, 5::2], indexes[y, 6::2] = a, b
        stream += bytes([width - 5, a << 4 | b]) + (b"\0\0" if row < height - 1 else b"\0\1")
    return stream, indexes


def soxi(option, path):
    return tool("soxi", option, path, text=True).stdout.strip()


def table(title, rows):
    print("\n%s\n| kind | maker | library's loader | game |\n|---|---|---|---|" % title)
    for row in rows:
        print("| %s |" % " | ".join(row))


class CommonTools(GameTest):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mower-tools-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.game = GAME

    def made(self, make, name, tag):
        """The game's asset re-saved by a maker, or None if it keeps the original."""
        out = os.path.join(self.folder, "%s-%s" % (tag, name))
        return None if make(os.path.join(ASSETS, name), out) is False else out

    def run_with(self, **files):
        contents = {}
        for name, path in files.items():
            with open(path, "rb") as f:
                contents[name.replace(".", "_")] = f.read()
        workdir = workdir_with(**contents)
        self.addCleanup(shutil.rmtree, workdir)
        env = {"GAME_PRELOAD": HARNESS, "LD_PRELOAD": ""} if self.game != GAME else None
        return self.run_script([(0, [])], capture=[1], status=None, workdir=workdir, timeout=120, game=self.game,
                               env=env)

    def test_pictures_the_loader_reads_start_the_game(self):
        rows = []
        for number, (maker, how, make, covers, loader_reads) in enumerate(PICTURE_KINDS):
            with self.subTest(maker=maker, how=how):
                made = {name: self.made(make, name, number) for name in (TILESET, PLAYER)}
                made = {name: path for name, path in made.items() if path}
                paths = list(made.values())
                alone = load_asset(paths, raw=True)
                checked = load_asset(paths)
                seen = {}
                for (name, path), (word, facts), game_check in zip(made.items(), alone, checked):
                    self.assertRegex(bmp_kind(path), covers[name] if isinstance(covers, dict) else covers,
                                     "%s %s no longer makes the kind of %s its row is for" % (maker, how, name))
                    kind = "%s: %s" % (name, bmp_kind(path))
                    if loader_reads is True:
                        self.assertEqual(word, "loaded", "the loader alone: " + kind)
                        # read correctly: pixel for pixel what ImageMagick reads
                        seen[name] = magick_reads(path)
                        np.testing.assert_array_equal(loaded_picture(facts), to_565(seen[name]), kind)
                        self.assertEqual(game_check, (word, facts), "the check refused " + kind)
                        rows.append((kind, "%s %s" % (maker, how), "reads it", "starts"))
                    else:
                        self.assertEqual(word, "failed", "the loader alone: " + kind)
                        self.check_refused(self.run_with(**{name: path}), cannot_load(name, loader_reads))
                        rows.append((kind, "%s %s" % (maker, how), "cannot read it", "refuses it: " + loader_reads))
                if loader_reads is True:
                    run = self.run_with(**made)
                    self.assertEqual(run.status, 0, run.stdout + run.stderr[-2000:])
                    tileset = seen.get(TILESET, read_bmp(os.path.join(ASSETS, TILESET)))
                    player = seen.get(PLAYER, read_bmp(os.path.join(ASSETS, PLAYER)))
                    np.testing.assert_array_equal(run.image(1), expected_picture(
                        run.frame(1), masked_as_the_game_sees(tileset), masked_as_the_game_sees(player)))
        table("Pictures", rows)

    def test_the_newer_header_advice_makes_a_picture_the_game_reads(self):
        # ImageMagick 7's command is magick, 6's convert: the message gives
        # both, and the one installed here does what it says.
        advice = re.search(r"\bmagick (\S+) (\S+)", NEWER)
        self.assertTrue(advice, NEWER)
        self.assertIn("convert", NEWER)
        source, target = advice.groups()
        commands = [c for c in ("magick", "convert") if shutil.which(c)]
        self.assertTrue(commands, "no ImageMagick here")
        for command in commands:
            with self.subTest(command=command):
                Image.open(os.path.join(ASSETS, TILESET)).save(os.path.join(self.folder, source))
                tool(command, source, target, cwd=self.folder)
                out = os.path.join(self.folder, target.split(":")[-1])
                self.assertEqual(load_asset([out])[0][0], "loaded", bmp_kind(out))

    def sox_reads(self, path):
        bits = int(soxi("-b", path))
        # as the library keeps samples: unsigned, little-endian
        samples = tool("sox", path, "-t", "raw", "-e", "unsigned-integer", "-b", str(bits), "-L", "-").stdout
        value = 14695981039346656037
        for byte in samples:
            value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
        return "%s Hz, %d bits, %s channels, %s samples, data %016x" % (soxi("-r", path), bits, soxi("-c", path),
                                                                       soxi("-s", path), value)

    def test_sounds_the_loader_reads_start_the_game(self):
        rows = []
        for number, (maker, how, make, loader_reads) in enumerate(SOUND_KINDS):
            with self.subTest(maker=maker, how=how):
                path = self.made(make, ENGINE, number)
                (word, facts), = load_asset([path], raw=True)
                if loader_reads is True:
                    self.assertEqual((word, facts), ("loaded", self.sox_reads(path)))
                    self.assertEqual(load_asset([path]), [(word, facts)], "the check refused it")
                    run = self.run_with(**{ENGINE: path})
                    self.assertEqual(run.status, 0, run.stdout + run.stderr[-2000:])
                    self.assertEqual([c["args"] for c in run.calls("play_sample")], [list(ENGINE_PLAY)])
                    rows.append((facts.split(", data")[0], "%s %s" % (maker, how), "reads it", "starts"))
                else:
                    self.assertEqual(word, "failed")
                    self.check_refused(self.run_with(**{ENGINE: path}), cannot_load(ENGINE, loader_reads))
                    kind = "%s, %s bits" % (soxi("-e", path), soxi("-b", path))
                    rows.append((kind, "%s %s" % (maker, how), "cannot read it", "refuses it: " + loader_reads))
        table("Sounds", rows)

    def test_tunes_the_loader_reads_start_the_game(self):
        rows = []
        for number, (maker, how, make) in enumerate(TUNE_KINDS):
            with self.subTest(maker=maker, how=how):
                path = self.made(make, TUNE, number)
                tune = mido.MidiFile(path)
                (word, facts), = load_asset([path], raw=True)
                self.assertEqual(word, "loaded")
                division, seconds = facts.split(" ticks a beat, ")
                # the player keeps time as mido does: the same length, to the
                # whole second the library gives it in
                self.assertEqual(int(division), tune.ticks_per_beat)
                self.assertLess(abs(int(seconds[:-2]) - tune.length), 1, "%s; mido: %.3f s" % (facts, tune.length))
                self.assertEqual(load_asset([path]), [(word, facts)], "the check refused it")
                run = self.run_with(**{TUNE: path})
                self.assertEqual(run.status, 0, run.stdout + run.stderr[-2000:])
                rows.append(("format %d, %d tracks, %s" % (tune.type, len(tune.tracks), facts), "%s %s" % (maker, how),
                             "reads it", "starts"))
        table("Tunes", rows)


    def loader_reads(self, pictures):
        """pictures: name -> (file contents, the picture [y][x] of (r, g, b)
        it holds). The loader reads each so, and the check lets it through.
        Returns the files' paths by name."""
        paths = {}
        for name, (data, picture) in pictures.items():
            paths[name] = os.path.join(self.folder, name)
            with open(paths[name], "wb") as f:
                f.write(data)
        for name, (word, facts) in zip(paths, load_asset(list(paths.values()))):
            self.assertEqual(word, "loaded", facts)
            np.testing.assert_array_equal(loaded_picture(facts), to_565(pictures[name][1]), name)
        return paths

    def check_shown(self, run, pictures):
        self.assertEqual(run.status, 0, run.stdout + run.stderr[-2000:])
        tileset, player = (pictures[name][1] if name in pictures else read_bmp(os.path.join(ASSETS, name))
                           for name in (TILESET, PLAYER))
        np.testing.assert_array_equal(run.image(1), expected_picture(run.frame(1), tileset, player))

    def test_run_length_codes_masks_and_short_palettes_made_here(self):
        """Run-length moves and ends, odd runs, an 8-bit picture with a short
        palette, colour masks: made here, and read as meant by ImageMagick too."""
        palette = [(i * 16, 255 - i * 16, i * 40 % 256) for i in range(16)]
        colours = np.array(palette, np.uint8)
        rle8, rle8_indexes = rle8_with_moves(64, 32)
        rle4, rle4_indexes = rle4_with_odd_runs(64, 32)
        short_8_bit = np.arange(256 * 64).reshape(64, 256) // 7 % 16
        cases = [
            ("RLE8 with moves", TILESET, windows_bmp(64, 32, 8, palette, rle8, 1), colours[rle8_indexes]),
            ("RLE4 with odd runs", TILESET, windows_bmp(64, 32, 4, palette, rle4, 2), colours[rle4_indexes]),
            ("8-bit, 16 colours", PLAYER, windows_bmp(256, 64, 8, palette, plain_rows(short_8_bit, 8)),
             colours[short_8_bit]),
        ]
        tileset = read_bmp(os.path.join(ASSETS, TILESET))
        for kind, bits, masks, layout in [("masks 5-6-5", 16, (0xF800, 0x7E0, 0x1F), ((11, 5), (5, 6), (0, 5))),
                                          ("masks 5-5-5", 16, (0x7C00, 0x3E0, 0x1F), ((10, 5), (5, 5), (0, 5))),
                                          ("masks 8-8-8", 32, (0xFF0000, 0xFF00, 0xFF), ((16, 8), (8, 8), (0, 8)))]:
            cases.append((kind, TILESET) + masked_bmp(bits, masks, tileset, layout))
        for kind, name, data, picture in cases:
            with self.subTest(kind=kind):
                path = os.path.join(self.folder, name)
                with open(path, "wb") as f:
                    f.write(data)
                np.testing.assert_array_equal(to_565(magick_reads(path)), to_565(picture),
                                              "ImageMagick reads it otherwise")
                self.check_shown(self.run_with(**self.loader_reads({name: (data, picture)})), {name: (data, picture)})

    def test_colours_past_a_short_palette_are_black(self):
        """The loader fills only the colours a palette has and then converts all
        256: the game hands it a cleared palette, else the rest are what the
        stack held, and the library looks them up in a table of 64 (valgrind
        sees that, in a build without the sanitizers)."""
        tileset_palette = [(200, 30, 30), (30, 200, 30), (30, 30, 200)]
        tileset = np.arange(64 * 32).reshape(32, 64) % 64 // 4      # all 16 values
        player_palette = [(i * 16, 100, 255 - i * 16) for i in range(16)]
        player = np.tile(np.arange(256), (64, 1))                    # all 256 values
        black = [(0, 0, 0)] * 256
        pictures = {TILESET: (windows_bmp(64, 32, 4, tileset_palette, plain_rows(tileset, 4)),
                                    np.array(tileset_palette + black, np.uint8)[tileset]),
                    PLAYER: (windows_bmp(256, 64, 8, player_palette, plain_rows(player, 8)),
                                   np.array(player_palette + black, np.uint8)[player])}
        paths = self.loader_reads(pictures)
        if PRELOAD_FIRST:
            self.check_shown(self.run_with(**paths), pictures)
            self.skipTest("a sanitizer build: the colours are checked, valgrind runs on the plain build")
        log = os.path.join(self.folder, "valgrind.log")
        suppressions = os.path.join(self.folder, "library.supp")
        with open(suppressions, "w") as f:
            f.write(LIBRARY_REDRAW)
        wrapper = os.path.join(self.folder, "under_valgrind")
        with open(wrapper, "w") as f:
            # (the game's PATH leads nowhere: full paths)
            f.write('#!/bin/sh\nLD_PRELOAD="$GAME_PRELOAD" exec %s -q --error-exitcode=99 --suppressions=%s '
                    '--log-file=%s %s\n' % (shutil.which("valgrind"), suppressions, log, GAME))
        os.chmod(wrapper, 0o755)
        self.game = wrapper
        run = self.run_with(**paths)
        with open(log) as f:
            self.assertEqual(f.read(), "", "valgrind's report on the game")
        self.check_shown(run, pictures)


if __name__ == "__main__":
    unittest.main()
