"""Runs the real game under Xvfb with the replay harness preloaded.

A test writes a script of passes (see tests/harness/replay.cpp), runs the game with it and
reads back what the harness recorded: every library call with its arguments,
one record per drawn frame, messages, and captured frames as pixel arrays.
"""
import itertools
import json
import os
import select
import shutil
import signal
import subprocess
import time
import unittest

import numpy as np

from mowertest.facts import (ASSET_NAMES, F5_LET_GO_TICKS, FAILURE_STATUS, FLASH_RGB, MOWER_H, MOWER_START,
                             MOWER_START_FRAME, MOWER_W, PLAYER, SCREEN_H, SCREEN_W, TICKS_PER_SECOND, TILE_H, TILE_W,
                             TILES_X, TILES_Y, TILESET)
from mowertest.folders import new_folder, remove_folder
from mowertest.waits import WaitTimedOut, seconds, stop_process, wait_for

GAME = os.environ.get("MOWER_BIN", "")
HARNESS = os.environ.get("MOWER_HARNESS", "")
ASSETS = os.environ.get("MOWER_ASSETS", "")
# Libraries that must come before the harness (a sanitizer runtime).
PRELOAD_FIRST = os.environ.get("MOWER_PRELOAD_FIRST", "")

# What the harness must know to tell the game's two pictures apart.
HARNESS_NAMES = {"REPLAY_TILESET": TILESET, "REPLAY_PLAYER": PLAYER}


class Xvfb:
    """A private X server on a display number it picks itself. Stopped by
    close(), and at once when it never says which display it took.

    resets: the server resets whenever its last client leaves, as a bare X
    server and xvfb-run's do. The tests' own servers do not (-noreset): one
    that resets closes a connection it has taken and not yet answered, and
    so refuses a program that connects at that moment."""

    START_SECONDS = 60

    def __init__(self, size="640x480x24", resets=False):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"]
            + ([] if resets else ["-noreset"]),
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        try:
            self.display = ":" + self._number(read).decode().strip()
        except BaseException:
            self.close()
            raise

    def _number(self, read):
        number = b""
        limit = seconds(self.START_SECONDS)
        deadline = time.monotonic() + limit
        with os.fdopen(read, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise WaitTimedOut("Xvfb named no display in %g s" % limit)
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        return number

    def close(self):
        stop_process(self.process)


_xvfb = None


def display():
    """The X display shared by the tests of one process, started on first use."""
    global _xvfb
    if _xvfb is None:
        _xvfb = Xvfb()
        import atexit
        atexit.register(_xvfb.close)
    return _xvfb.display


class Run:
    """What one run of the game left behind."""

    def __init__(self, status, events, stdout, stderr, folder):
        self.status = status
        self.events = events
        self.stdout = stdout
        self.stderr = stderr
        self.folder = folder

    @property
    def frames(self):
        return [e for e in self.events if e["ev"] == "frame"]

    def calls(self, fn=None):
        return [e for e in self.events if e["ev"] == "call" and (fn is None or e["fn"] == fn)]

    @property
    def messages(self):
        return [e["text"] for e in self.events if e["ev"] == "message"]

    def frames_without_times(self):
        """The frames as the record has them, their times left out: what two
        runs of one script must agree on."""
        return [{k: v for k, v in f.items() if k not in ("t", "t0")} for f in self.frames]

    def position(self, event):
        """Where an event stands in the record, which the harness writes in
        the order things happened."""
        return next(i for i, e in enumerate(self.events) if e is event)

    def frame(self, number):
        for f in self.frames:
            if f["pass"] == number:
                return f
        raise KeyError("no frame %d" % number)

    def image(self, number):
        """The back buffer as the game copied it to the screen, rows of RGB."""
        return read_bmp(self.frame(number)["capture"])


def f5_taken_again(let_go, slack):
    """The wall time from which a frame shows that the real game takes F5
    again, F5 having been let go at `let_go`: the game counts its let-go
    time in ticks from when it saw the key go up, and `slack` more allows
    for the key getting to it."""
    return let_go + F5_LET_GO_TICKS / TICKS_PER_SECOND + slack


def read_record(path, running=False):
    """The harness's record (JSON lines) as a list of events; [] before it
    is written. While the game runs its last line may be half written: a
    line without its newline then is left out. Any other line that is not
    JSON is the harness's fault, and fails."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        lines = f.read().split("\n")
    if running:
        lines.pop()
    return [json.loads(line) for line in lines if line.strip()]


def lawn_grid(frame):
    """The lawn a frame drew, as grid[column][row] of booleans (mowed)."""
    text = frame["lawn"]
    return [[text[row * 15 + column] == "1" for row in range(10)] for column in range(15)]


def script_text(passes, setup=0, capture=()):
    """A script from a list of (ticks, keys) pairs."""
    lines = ["setup %d" % setup]
    if capture:
        lines.append("capture " + " ".join(str(c) for c in capture))
    for ticks, keys in passes:
        lines.append("pass %d %s" % (ticks, " ".join(keys)))
    return "\n".join(lines) + "\n"


def run_game(script=None, fail=(), workdir=None, env=None, timeout=120, real_vsync=False,
             game=None):
    """Runs the game once. script: replay script text, or None for the real
    clock and keyboard (then the caller drives it through env/xdotool and the
    game must end by itself). Returns a Run; its files stay till
    remove_run_files, those of a run that does not end are removed at once
    (unless files are kept)."""
    on = display()
    folder = new_folder("mower-test-")
    log = os.path.join(folder, "log.jsonl")
    full_env = dict(os.environ)
    full_env.update({
        "DISPLAY": on,
        "REPLAY_LOG": log,
        "REPLAY_CAPTURE": folder,
        "LD_PRELOAD": " ".join(p for p in (PRELOAD_FIRST, HARNESS) if p),
        # No xmessage on the path: messages go to standard output.
        "PATH": "/nonexistent",
    })
    full_env.update(HARNESS_NAMES)
    if script is not None:
        path = os.path.join(folder, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        full_env["REPLAY_SCRIPT"] = path
    if fail:
        full_env["REPLAY_FAIL"] = ",".join(fail)
    if real_vsync:
        full_env["REPLAY_REAL_VSYNC"] = "1"
    if env:
        full_env.update(env)
    process = subprocess.Popen([game or GAME], cwd=workdir or ASSETS, env=full_env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=seconds(timeout))
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate(timeout=seconds(10))
        remove_folder(folder)
        raise WaitTimedOut("the game did not end within %g s" % seconds(timeout))
    events = read_record(log)
    return Run(process.returncode, events, stdout.decode(errors="replace"),
               stderr.decode(errors="replace"), folder)


def remove_run_files(run):
    remove_folder(run.folder)


class GameTest(unittest.TestCase):
    """A test case that runs the game on scripts: each run's files go when
    the test ends, and a refusal is held to what every refusal must be."""

    def run_script(self, passes, setup=0, capture=(), status=0, **run):
        """The game run once on a script of passes (script_text's), with
        run_game's other arguments; fails the test unless the game ended
        with `status` (None: however it ended)."""
        played = run_game(script_text(passes, setup, capture), **run)
        self.addCleanup(remove_run_files, played)
        if status is not None:
            self.assertEqual(played.status, status, played.stdout + played.stderr[-2000:])
        return played

    def check_refused(self, run, message):
        """The game stopped before its loop with the failure status, no
        frame drawn and no sound started, having said `message` (word for
        word, or a compiled pattern the whole of it matches) once, printed
        on its standard output: run_game gives it no xmessage."""
        self.assertEqual(run.status, FAILURE_STATUS, "killed by a signal, or not stopped:\n" + run.stderr[-2000:])
        self.assertEqual(len(run.messages), 1, run.messages)
        if isinstance(message, str):
            self.assertEqual(run.messages[0], message)
        else:
            self.assertIsNotNone(message.fullmatch(run.messages[0]),
                                 "%r is not %r" % (run.messages[0], message.pattern))
        self.assertIn(run.messages[0], run.stdout)
        self.assertEqual(run.frames, [])
        self.assertEqual(run.calls("play_sample"), [])


def read_bmp(path):
    """An uncompressed 24- or 32-bit BMP as an array [y][x] of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    if bits not in (24, 32):
        raise ValueError("%s: %d-bit BMP" % (path, bits))
    step = bits // 8
    stride = (width * step + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    pixels = rows[:, :width * step].reshape(abs(height), width, step)[:, :, 2::-1]
    return pixels[::-1].copy() if height > 0 else pixels.copy()


_shots = itertools.count(1)


def screenshot(run, folder, *where):
    """What an X display shows, rows of RGB, as ImageMagick's import takes
    it: run(*command) runs a command on the display (the caller's way, with
    its environment and user), `where` says what import takes ("-window",
    "root", and a crop, say); the shot goes through a file in `folder`,
    which that user can write in."""
    path = os.path.join(folder, "shot-%d-%d.bmp" % (os.getpid(), next(_shots)))
    run("import", *where, "-type", "TrueColor", "BMP3:" + path)
    try:
        return read_bmp(path)
    finally:
        os.remove(path)


def settled(shoot, timeout, pause=0.15):
    """The picture shoot() gives once two shots `pause` s apart agree;
    WaitTimedOut if it still changes after timeout s."""
    shots = [shoot()]

    def the_same_again():
        time.sleep(pause)   # the moment between the two shots
        shots.append(shoot())
        return bool(np.array_equal(shots.pop(0), shots[-1]))
    wait_for("the picture standing still", the_same_again, timeout=timeout, step=0)
    return shots[-1]


def read_png(path):
    """RGBA pixels [y][x], decoded by ImageMagick rather than by our own code."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                          text=True, timeout=seconds(60)).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True, timeout=seconds(60)).stdout
    return np.frombuffer(raw, np.uint8).reshape(height, width, 4)


def icon_mismatch(icon, want):
    """How one icon differs from another, both RGBA [y][x]: in size, in
    where it is see-through, or in its colours where it is not; None when
    they are the same picture (whatever colour a see-through pixel has)."""
    if icon.shape != want.shape:
        return "an icon of %s, not %s" % (icon.shape[:2], want.shape[:2])
    opaque, wanted = icon[..., 3] > 0, want[..., 3] > 0
    if (opaque != wanted).any():
        return "%d pixels see-through where they should show, or showing where they should not" % (
            opaque != wanted).sum()
    wrong = (icon[..., :3] != want[..., :3]).any(axis=-1) & opaque
    if wrong.any():
        return "%d pixels of other colours" % wrong.sum()
    return None


def to_565(rgb):
    """Colours as the game's 16-bit display holds them: makecol16 keeps the
    top 5, 6 and 5 bits of red, green and blue. An array [..., 3] of those."""
    rgb = np.asarray(rgb, dtype=np.int64)
    return np.stack([rgb[..., 0] >> 3, rgb[..., 1] >> 2, rgb[..., 2] >> 3], axis=-1)


def as_16_bit(rgb):
    """Colours as the game's 16-bit (5-6-5) display shows them."""
    r5, g6, b5 = np.moveaxis(to_565(rgb), -1, 0)
    # each component widened back to 8 bits by repeating its top bits
    return np.stack([(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)],
                    axis=-1).astype(np.uint8)


def asset_image(name):
    return read_bmp(os.path.join(ASSETS, name))


MAGENTA = (255, 0, 255)
# The victory screen's fill as the 16-bit display shows it: on even tick
# counts, on odd ones.
EVEN_FILL, ODD_FILL = (tuple(int(v) for v in as_16_bit(rgb)) for rgb in FLASH_RGB)


def masked_over(background, sprite):
    """The sprite drawn masked (magenta left out) over a background."""
    out = background.copy()
    keep = ~np.all(sprite == MAGENTA, axis=-1)
    out[keep] = as_16_bit(sprite)[keep]
    return out


def write_bmp(path, rgb):
    """Writes an array [y][x] of (r, g, b) as a plain 24-bit BMP."""
    rgb = np.asarray(rgb, dtype=np.uint8)
    height, width = rgb.shape[:2]
    stride = (width * 3 + 3) // 4 * 4
    rows = np.zeros((height, stride), np.uint8)
    rows[:, :width * 3] = rgb[::-1, :, ::-1].reshape(height, width * 3)
    pixels = rows.tobytes()
    header = (b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
              + (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
              + (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4)
              + len(pixels).to_bytes(4, "little") + bytes(16))
    with open(path, "wb") as f:
        f.write(header + pixels)


def workdir_with(**files):
    """A working folder holding the game's assets, some replaced: pass
    name=array for a picture, name=bytes for raw contents, name=None to leave
    a file out. Names use _ for the dot: tileset_bmp=..."""
    folder = new_folder("mower-assets-")
    for name in ASSET_NAMES:
        key = name.replace(".", "_")
        path = os.path.join(folder, name)
        if key not in files:
            shutil.copy(os.path.join(ASSETS, name), path)
        elif files[key] is None:
            continue
        elif isinstance(files[key], bytes):
            with open(path, "wb") as f:
                f.write(files[key])
        else:
            write_bmp(path, files[key])
    return folder


def start_frame():
    """The record of the frame the game draws before any key: the whole
    lawn long but the 2 x 2 tiles under the mower's top-left corner, which
    it has mowed, and the mower as it starts (for expected_picture)."""
    column, row = MOWER_START[0] // TILE_W, MOWER_START[1] // TILE_H
    lawn = "".join("1" if c - column in (0, 1) and r - row in (0, 1) else "0"
                   for r in range(TILES_Y) for c in range(TILES_X))
    return {"lawn": lawn, "mower": [MOWER_START_FRAME * MOWER_W, *MOWER_START]}


def expected_picture(frame, tileset, player):
    """The play-state picture a frame's record describes: each tile's frame
    from the tile image, then the mower, both drawn masked over black."""
    out = np.zeros((SCREEN_H, SCREEN_W, 3), np.uint8)
    for row in range(TILES_Y):
        for column in range(TILES_X):
            mowed = frame["lawn"][row * TILES_X + column] == "1"
            tile = tileset[0:TILE_H, TILE_W * mowed:TILE_W * (mowed + 1)]
            place = np.s_[TILE_H * row:TILE_H * (row + 1), TILE_W * column:TILE_W * (column + 1)]
            out[place] = masked_over(out[place], tile)
    if frame["mower"]:
        sx, x, y = frame["mower"]
        sprite = player[0:MOWER_H, sx:sx + MOWER_W]
        # clip to the screen
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + MOWER_W, SCREEN_W), min(y + MOWER_H, SCREEN_H)
        if x0 < x1 and y0 < y1:
            out[y0:y1, x0:x1] = masked_over(out[y0:y1, x0:x1], sprite[y0 - y:y1 - y, x0 - x:x1 - x])
    return out
