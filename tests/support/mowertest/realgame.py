"""The real game on its real clock, driven through the X keyboard: the one
way the tests start it so.

    with RealGame(display) as game:      # or game = RealGame(...); game.close()
        game.xdotool("keydown", "Right")

A RealGame is ended however the test goes: close() (or leaving the with
block) kills the game's whole process group if it is still running, and a
start that fails (no window, no frame in time) ends the game before it
raises. Its window is one that was not on the display before it started,
so a window left by an earlier game on the same display is never taken
for its own.
"""
import os
import re
import signal
import subprocess
import time

from mowertest.facts import SCREEN_H, SCREEN_W
from mowertest.folders import new_folder, remove_folder
from mowertest.game import ASSETS, GAME, HARNESS, HARNESS_NAMES, PRELOAD_FIRST, read_record, screenshot
from mowertest.waits import WaitTimedOut, seconds, stop_process, wait_for

WINDOW_NAME = "^mower$"
# How long a click holds the button: the game reads the buttons once a tick,
# and a press let go within one tick may never be seen.
CLICK_HELD = 0.1

# The modes the game asks set_gfx_mode for: the library's autodetect, which
# is full screen, and its windowed autodetect.
FULL_SCREEN, WINDOW = 0, 2


def on_display(display, *command, check=True, timeout=30):
    """What a command run on an X display prints."""
    return subprocess.run(command, env=dict(os.environ, DISPLAY=display), check=check,
                          capture_output=True, text=True, timeout=seconds(timeout)).stdout


def xdotool(display, *args, check=True, timeout=30):
    return on_display(display, "xdotool", *args, check=check, timeout=timeout)


def windows(display, *options):
    return xdotool(display, "search", *options, "--name", WINDOW_NAME, check=False).split()


def full_screen(xwininfo, window, screen):
    """True if the library's drawing window sits in a window over the whole
    screen (a (width, height)) that no window manager handles: the game's
    full screen. xwininfo runs that program on the display with the
    arguments given and returns what it prints."""
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", xwininfo("-tree", "-id", window)).group(1)
    facts = xwininfo("-id", parent)
    size = tuple(int(re.search(r"%s: (\d+)" % n, facts).group(1)) for n in ("Width", "Height"))
    return "Override Redirect State: yes" in facts and size == tuple(screen)


def hold(press, let_go, seconds):
    """press(), and let_go() `seconds` later, however the test goes
    meanwhile: a key or a button held as a player holds it (the sleep is
    the hold)."""
    press()
    try:
        time.sleep(seconds)
    finally:
        let_go()


class WindowManager:
    """openbox on a display, once it shows the windows it is asked to.

    openbox at times never shows a window asked for, and a game then waits
    for its window for ever: the first window asked for as soon as openbox
    has claimed the screen (_NET_SUPPORTING_WM_CHECK), in 6 of 20 starts
    here, and one asked for just after openbox's only window went away, in
    6 of 10. So a small window of its own (xmessage, in a corner the game's
    window leaves free) is asked for until openbox shows one, and it stays
    while openbox runs: then every game's window showed (60 of 60)."""

    PROBE = "mowertest-probe"

    def __init__(self, display, timeout=30):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self.probe = None
        self.process = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        def shown():
            if self.process.poll() is not None:
                raise AssertionError("openbox ended with %d" % self.process.returncode)
            return self.shows_a_window()
        try:
            wait_for("openbox showing a window", shown, timeout=timeout, step=0)
        except BaseException:
            self.close()
            raise

    def shows_a_window(self, wait=2.0):
        # "fixed" is the X server's own font: a machine with no fonts has it too.
        self.probe = subprocess.Popen(
            ["xmessage", "-name", self.PROBE, "-fn", "fixed", "-geometry", "+560+420", "probe"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("openbox showing its probe", lambda: bool(xdotool(
                self.display, "search", "--onlyvisible", "--classname", self.PROBE, check=False).split()),
                timeout=wait)
            return True
        except WaitTimedOut:
            self.end_probe()
            return False

    def end_probe(self):
        if self.probe is not None:
            self.probe.kill()
            self.probe.wait(timeout=seconds(10))
            self.probe = None

    def close(self):
        stop_process(self.process)
        self.end_probe()


class RealGame:
    """The game on a display, started, its window shown (and focused) and,
    when the harness records, its first frame drawn.

    command: the program and its arguments (this build's game by default);
    record: preload the replay harness, which then only records (no script);
    env: more environment. What the game writes on its standard output and
    error is kept: said()."""

    def __init__(self, display, command=None, cwd=None, env=None, record=True, focus=True,
                 timeout=30):
        self.display = display
        self.folder = new_folder("mower-real-")
        self.log = os.path.join(self.folder, "log.jsonl")
        self.output = open(os.path.join(self.folder, "output.txt"), "w+")
        full_env = dict(os.environ, DISPLAY=display, PATH="/nonexistent")
        if record:
            full_env.update(HARNESS_NAMES, REPLAY_LOG=self.log,
                            LD_PRELOAD=" ".join(p for p in (PRELOAD_FIRST, HARNESS) if p))
        full_env.update(env or {})
        before = set(windows(display))
        self.process = None
        try:
            self.process = subprocess.Popen(command or [GAME], cwd=cwd or ASSETS, env=full_env,
                                            stdin=subprocess.DEVNULL, stdout=self.output,
                                            stderr=subprocess.STDOUT, start_new_session=True)
            self.window = self.until(lambda: [w for w in windows(display, "--onlyvisible") if w not in before],
                                     timeout, "no window of the game showed", done=len)[0]
            if focus:
                self.xdotool("windowfocus", "--sync", self.window)
            if record:
                self.until(self.frames, timeout, "the game drew no frame", done=len)
        except BaseException:
            self.close()
            raise

    def until(self, found, timeout, failure, done=None):
        """wait_for(failure, found, done, timeout) while the game runs: it
        fails at once if the game ends first, and a timeout quotes what the
        game said."""
        finished = done or (lambda result: result)

        def found_while_it_runs():
            result = found()
            if not finished(result) and self.process.poll() is not None:
                raise AssertionError("%s: it ended with %d, saying:\n%s"
                                     % (failure, self.process.returncode, self.said()))
            return result
        try:
            return wait_for(failure, found_while_it_runs, done=done, timeout=timeout, step=0.02)
        except WaitTimedOut as missed:
            raise WaitTimedOut("%s; it said:\n%s" % (missed, self.said())) from None

    def xdotool(self, *args, check=True, timeout=30):
        return xdotool(self.display, *args, check=check, timeout=timeout)

    def events(self):
        return read_record(self.log, running=self.process.poll() is None)

    def frames(self):
        return [e for e in self.events() if e["ev"] == "frame"]

    def screenshot(self):
        """What the display shows where the game's window is (the top left
        corner: no window manager moves it), rows of RGB."""
        return screenshot(lambda *command: on_display(self.display, *command), self.folder,
                          "-window", "root", "-crop", "%dx%d+0+0" % (SCREEN_W, SCREEN_H))

    def said(self):
        self.output.flush()
        with open(self.output.name) as f:
            return f.read()

    def wait(self, timeout):
        """The game's exit status once it ends by itself; it is killed, and
        the test fails, if it has not ended in `timeout` s."""
        try:
            return self.process.wait(timeout=seconds(timeout))
        except subprocess.TimeoutExpired:
            self.kill()
            raise WaitTimedOut("the game did not end within %g s" % seconds(timeout))

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=seconds(10))

    def close(self):
        self.kill()
        self.output.close()
        remove_folder(self.folder)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
