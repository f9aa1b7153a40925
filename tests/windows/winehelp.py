"""What the Windows tests share: Wine's programs, the tests' X server (with
the display modes a full screen asks for), the Wine prefix, the keys and
buttons pressed, the waits, screenshots and the game's pictures in the
colours the game shows them."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from mowertest.game import Xvfb
from mowertest import waits

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = ("tileset.bmp", "player.bmp", "mower.wav", "airborneRPGM2k3.mid")


def log(*args):
    print(*args, flush=True)


def wine_program(name):
    """One of Wine's programs where the wine packages put it: on PATH, or in
    Wine's own folder only (unstable's wineserver)."""
    found = shutil.which(name)
    if found:
        return found
    for package in ("wine", "wine64"):
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, timeout=60).stdout
        for path in listed.split("\n"):
            if os.path.basename(path) == name and os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    sys.exit("no %s in the wine packages" % name)


class Display:
    """The tests' X server (mowertest.game.Xvfb) with what the Windows tests
    do on it; no window manager.

    modes: sizes (w, h) the screen offers besides its own. A Windows full
    screen asks for a display mode of its own size, and Wine sets it through
    RandR: Xvfb has only the size it started with unless told of others."""

    def __init__(self, size="800x600x24", modes=()):
        self.size = size
        self.modes = modes

    def __enter__(self):
        self.xvfb = Xvfb(self.size)
        self.name = self.xvfb.display
        try:
            for w, h in self.modes:
                self.add_mode(w, h)
        except BaseException:
            self.xvfb.close()
            raise
        return self

    def add_mode(self, w, h):
        # 60 Hz with blanking of a quarter of each line and each frame; Xvfb
        # shows any timing, and Wine only reads the rate back. "screen" is
        # Xvfb's one output.
        name = "%dx%d" % (w, h)
        htotal, vtotal = w + w // 4, h + h // 4
        self.run("xrandr", "--newmode", name, "%.3f" % (htotal * vtotal * 60 / 1e6),
                 str(w), str(w + 8), str(w + 16), str(htotal),
                 str(h), str(h + 2), str(h + 4), str(vtotal), check=True)
        self.run("xrandr", "--addmode", "screen", name, check=True)

    def __exit__(self, *exc):
        self.xvfb.close()

    def run(self, *args, timeout=60, **kw):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout, **kw)

    def screenshot(self):
        """The whole screen as (width, height, rgb bytes)."""
        out = subprocess.run(["import", "-display", self.name, "-window", "root", "-depth", "8", "ppm:-"],
                             capture_output=True, check=True, timeout=60).stdout
        return parse_ppm(out)

    def visible_windows(self, name):
        """Visible top-level windows called exactly `name`, as (id, x, y, w, h)."""
        ids = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()
        found = []
        for wid in ids:
            geo = dict(line.split("=", 1) for line in self.run(
                "xdotool", "getwindowgeometry", "--shell", wid).stdout.split())
            if geo:
                found.append((wid, int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
        return found

    def hold_key(self, key, seconds):
        """Press a key, keep it down, let go; returns how long it was held."""
        t0 = time.monotonic()
        self.run("xdotool", "keydown", key, check=True)
        time.sleep(seconds)
        self.run("xdotool", "keyup", key, check=True)
        return time.monotonic() - t0

    def hold_button(self, seconds, button=1):
        """Press a mouse button, keep it down, let go. The game looks at the
        buttons once a tick, and xdotool's click lets go at once, in no tick:
        the sleep is the press."""
        self.run("xdotool", "mousedown", str(button), check=True)
        time.sleep(seconds)
        self.run("xdotool", "mouseup", str(button), check=True)

    def size_now(self):
        """The screen's size at the moment, (w, h): a full screen changes it."""
        w, h = self.run("xdotool", "getdisplaygeometry", check=True).stdout.split()
        return int(w), int(h)

    def pointer_to(self, x, y):
        # Without a window manager the keyboard focus follows the pointer.
        self.run("xdotool", "mousemove", str(x), str(y), check=True)


def parse_ppm(data):
    # P6 <w> <h> <max>\n<rgb...>
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + 3 * w * h]


def read_picture(path):
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                         timeout=60).stdout
    return parse_ppm(out)


def to565(r, g, b):
    """A colour as the 16-bit game holds it: makecol16 keeps the top 5/6/5 bits."""
    return (r >> 3, g >> 2, b >> 3)


MASK565 = to565(255, 0, 255)


class Picture:
    """An asset picture in 16-bit colours, with Allegro's magenta mask."""

    def __init__(self, path):
        self.w, self.h, rgb = read_picture(path)
        self.px = [to565(*rgb[i:i + 3]) for i in range(0, len(rgb), 3)]

    def at(self, x, y):
        return self.px[y * self.w + x]


class Screen:
    def __init__(self, shot):
        self.w, self.h, self.rgb = shot

    def at(self, x, y):
        i = 3 * (y * self.w + x)
        return to565(*self.rgb[i:i + 3])


class Wine:
    """The test Wine prefix (made by wine_prefix.py) on a display."""

    def __init__(self, prefix, display, debug="-all"):
        self.env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=display.name, WINEDEBUG=debug)

    def start(self, args, cwd, limit, stderr=subprocess.DEVNULL):
        # `timeout` guards against a Windows program that hangs.
        return subprocess.Popen(["timeout", str(limit), wine_program("wine"), *args], cwd=cwd, env=self.env,
                                stdout=subprocess.PIPE, stderr=stderr, text=True)

    def stop_all(self):
        wineserver = wine_program("wineserver")
        subprocess.run([wineserver, "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run([wineserver, "-w"], env=self.env, capture_output=True, timeout=60)


def unpack_game(zip_path):
    """The player's view: the zip unpacked into a fresh folder; returns the game folder."""
    where = tempfile.mkdtemp(prefix="mower-win-")
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(where)
    return os.path.join(where, "mower")


def remove_tree(path):
    shutil.rmtree(os.path.dirname(path), ignore_errors=True)


def wait_for(what, seconds, step=0.25):
    """what()'s value once it is true, or its last value after `seconds`:
    the form test_sound.py waits in. The wait is mowertest.waits.wait_for;
    the other tests wait with it directly, or through Checks.until."""
    last = [None]

    def condition():
        last[0] = what()
        return last[0]
    try:
        return waits.wait_for("a condition", condition, seconds, step)
    except AssertionError:
        return last[0]


class Checks:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.failed = []

    def check(self, ok, what):
        log(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.failed.append(what)
        return ok

    def until(self, what, condition, timeout):
        """condition()'s value once it is true, a check passed; None, and
        the check failed, if it is not true within timeout seconds."""
        began = time.monotonic()
        try:
            value = waits.wait_for(what, condition, timeout)
        except AssertionError as failure:
            self.check(False, str(failure))
            return None
        self.check(True, "%s (in %.1f s)" % (what, time.monotonic() - began))
        return value

    def finish(self):
        if self.failed:
            log("%d check(s) failed" % len(self.failed))
            sys.exit(1)
        log("all checks passed")
