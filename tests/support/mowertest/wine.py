"""What the Windows tests share: where the Windows build and the Wine prefix
are, Wine's programs, the tests' X server (with the display modes a full
screen asks for), the keys and buttons pressed, screenshots, the program
unpacked from its zip, and the mower looked for on screen in the colours
the game shows it."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import zipfile

import numpy as np

from mowertest.facts import MOWER_H, MOWER_W, PLAYER, SCREEN_H, SCREEN_W, SOURCE
from mowertest.folders import new_folder, remove_folder
from mowertest.game import MAGENTA, Xvfb, read_bmp, screenshot, settled, to_565
from mowertest.realgame import hold
from mowertest.waits import WaitTimedOut, seconds

# The Windows build's folder (windows/build.sh's; the zip is there) and the
# Wine prefix the tests run in (wine_prefix.py makes it), as
# tests/windows.cmake names them.
BUILD = os.environ.get("MOWER_WIN_BUILD", "")
PREFIX = os.environ.get("MOWER_WIN_PREFIX", "")


def log(*args):
    print(*args, flush=True)


def wine_program(name):
    """One of Wine's programs where the wine packages put it: on PATH, or in
    Wine's own folder only (unstable's wineserver)."""
    found = shutil.which(name)
    if found:
        return found
    for package in ("wine", "wine64"):
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, timeout=seconds(60)).stdout
        for path in listed.split("\n"):
            if os.path.basename(path) == name and os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    raise RuntimeError("no %s in the wine packages" % name)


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
        return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=seconds(timeout), **kw)

    def screenshot(self):
        """The whole screen, rows of RGB."""
        return screenshot(lambda *command: self.run(*command, check=True), tempfile.gettempdir(),
                          "-window", "root")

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
        hold(lambda: self.run("xdotool", "keydown", key, check=True),
             lambda: self.run("xdotool", "keyup", key, check=True), seconds)

    def hold_arrow(self, key, seconds, shoot):
        """Holds an arrow key, then lets go of it again while the picture
        (shoot()'s) still changes: Wine now and then loses a key's release,
        and the mower drives on."""
        self.hold_key(key, seconds)
        for _ in range(5):
            try:
                settled(shoot, 1.2)
                return
            except WaitTimedOut:
                self.hold_key(key, 0.05)

    def hold_button(self, seconds, button=1):
        """Press a mouse button, keep it down, let go. The game looks at the
        buttons once a tick, and xdotool's click lets go at once, in no tick:
        the sleep is the press."""
        hold(lambda: self.run("xdotool", "mousedown", str(button), check=True),
             lambda: self.run("xdotool", "mouseup", str(button), check=True), seconds)

    def size_now(self):
        """The screen's size at the moment, (w, h): a full screen changes it."""
        w, h = self.run("xdotool", "getdisplaygeometry", check=True).stdout.split()
        return int(w), int(h)

    def pointer_to(self, x, y):
        # Without a window manager the keyboard focus follows the pointer.
        self.run("xdotool", "mousemove", str(x), str(y), check=True)


def game_view(display, origin):
    """The game's SCREEN_W x SCREEN_H at `origin` on the screen, in 5-6-5
    colours; None while the screen does not hold it there."""
    screen = to_565(display.screenshot())
    ox, oy = origin
    if screen.shape[0] < oy + SCREEN_H or screen.shape[1] < ox + SCREEN_W:
        return None
    return screen[oy:oy + SCREEN_H, ox:ox + SCREEN_W]


def picture_565(name):
    """One of the game's pictures in 5-6-5 colours, and where its pixels are
    the mask colour (magenta) the library leaves out."""
    picture = to_565(read_bmp(os.path.join(SOURCE, "assets", name)))
    return picture, np.all(picture == to_565(MAGENTA), axis=-1)


_MOWER, _MOWER_MASK = picture_565(PLAYER)


def find_mower(view, frame, near, axis, reach=None):
    """Where the mower facing `frame` sits in the game's view on the line
    through `near` along `axis` (within `reach` of it, if given), partly off
    the lawn too; None if it is not on that line."""
    sprite = _MOWER[:MOWER_H, frame * MOWER_W:(frame + 1) * MOWER_W]
    opaque = ~_MOWER_MASK[:MOWER_H, frame * MOWER_W:(frame + 1) * MOWER_W]
    for p in range(-MOWER_W + 1, (SCREEN_W, SCREEN_H)[axis]):
        if reach is not None and abs(p - near[axis]) > reach:
            continue
        x, y = (p, near[1]) if axis == 0 else (near[0], p)
        x0, x1, y0, y1 = max(x, 0), min(x + MOWER_W, SCREEN_W), max(y, 0), min(y + MOWER_H, SCREEN_H)
        if (x1 - x0) * 3 < MOWER_W or (y1 - y0) * 3 < MOWER_H:
            continue
        seen, want = view[y0:y1, x0:x1], sprite[y0 - y:y1 - y, x0 - x:x1 - x]
        mask = opaque[y0 - y:y1 - y, x0 - x:x1 - x]
        if np.array_equal(seen[mask], want[mask]):
            return (x, y)
    return None


class Wine:
    """The tests' Wine prefix (PREFIX) on a display, with the environment a
    Windows program runs in there (env: more of it)."""

    def __init__(self, display, debug="-all", env=None):
        self.env = dict(os.environ, WINEPREFIX=PREFIX, DISPLAY=display.name, WINEDEBUG=debug, **(env or {}))

    def start(self, args, cwd, limit, stderr=subprocess.DEVNULL):
        """A Windows program started; `limit` s (stretched by seconds())
        end it, should it hang."""
        return subprocess.Popen(["timeout", "%g" % seconds(limit), wine_program("wine"), *args], cwd=cwd,
                                env=self.env, stdout=subprocess.PIPE, stderr=stderr, text=True)

    def stop(self, program):
        """Ends a program start() started, if it still runs, and all that
        Wine runs in the prefix for it, and waits for Wine's server to end."""
        if program.poll() is None:
            program.kill()
        wineserver = wine_program("wineserver")
        subprocess.run([wineserver, "-k"], env=self.env, capture_output=True, timeout=seconds(60))
        subprocess.run([wineserver, "-w"], env=self.env, capture_output=True, timeout=seconds(60))

    @contextlib.contextmanager
    def running(self, args, cwd, limit, stderr=subprocess.DEVNULL):
        """start() for a with block, which stop()s it however it goes."""
        program = self.start(args, cwd, limit, stderr)
        try:
            yield program
        finally:
            self.stop(program)


def unpack_game(add_cleanup):
    """The player's view: the build's zip unpacked into a new folder of the
    test's own, which add_cleanup (a test's addCleanup, or its class's
    addClassCleanup) removes; the game's folder in it."""
    folder = new_folder("mower-win-")
    add_cleanup(remove_folder, folder)
    with zipfile.ZipFile(os.path.join(BUILD, "mower-windows.zip")) as z:
        z.extractall(folder)
    return os.path.join(folder, "mower")
