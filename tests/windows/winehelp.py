"""What the Windows tests share: Wine's programs, an X server, the Wine prefix,
screenshots and the game's pictures in the colours the game shows them."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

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
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
        for path in listed.split("\n"):
            if os.path.basename(path) == name and os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    sys.exit("no %s in the wine packages" % name)


class Display:
    """An Xvfb of our own, on whatever display number is free; no window manager."""

    def __init__(self, size="800x600x24"):
        self.size = size

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.size, "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def run(self, *args, **kw):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, **kw)

    def screenshot(self):
        """The whole screen as (width, height, rgb bytes)."""
        out = subprocess.run(["import", "-display", self.name, "-window", "root", "-depth", "8", "ppm:-"],
                             capture_output=True, check=True).stdout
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
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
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
        subprocess.run([wineserver, "-k"], env=self.env, capture_output=True)
        subprocess.run([wineserver, "-w"], env=self.env, capture_output=True)


def unpack_game(zip_path):
    """The player's view: the zip unpacked into a fresh folder; returns the game folder."""
    where = tempfile.mkdtemp(prefix="mower-win-")
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(where)
    return os.path.join(where, "mower")


def remove_tree(path):
    shutil.rmtree(os.path.dirname(path), ignore_errors=True)


def wait_for(what, seconds, step=0.25):
    """Polls what() until it returns something true; returns the last value."""
    end = time.monotonic() + seconds
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Checks:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.failed = []

    def check(self, ok, what):
        log(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.failed.append(what)
        return ok

    def finish(self):
        if self.failed:
            log("%d check(s) failed" % len(self.failed))
            sys.exit(1)
        log("all checks passed")
