"""Wayland desktops, run headless, with the real game on their Xwayland.

GNOME's compositor (mutter) and sway each run on a private session bus and
a private XDG_RUNTIME_DIR, with no screen, no input device and no display of
the machine's. Keys come in the way a keyboard's do, through the compositor:
GNOME's remote-desktop interface on the bus, sway's virtual-keyboard
protocol (wtype); clicks the same ways, sway's through its virtual-pointer
protocol (virtual_pointer). Pressing keys into Xwayland with XTEST would go
round the compositor, which is the part under test. weston and KWin run
inside an X server of their own, whose keyboard and mouse they read. Everything a desktop starts
is ended by close(), and dies with the test if the test itself is killed.
"""
import ctypes
import os
import pwd
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time

from mowertest.facts import PLAYER, TILESET
from mowertest.folders import new_folder, remove_folder
from mowertest.game import (ASSETS, GAME, HARNESS, HARNESS_NAMES, PRELOAD_FIRST, Xvfb, asset_image, expected_picture,
                            f5_taken_again, read_record, screenshot)
from mowertest import virtual_pointer
from mowertest.realgame import CLICK_HELD, WINDOW, full_screen, hold
from mowertest.waits import WaitTimedOut, seconds, wait_for

SCREEN = (1024, 768)
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_the_test():
    # Set after the switch of user, which would clear it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_user_id():
    """A user id no account has: a user of its own for a compositor that
    refuses to run as root (sway). No account is made for it."""
    uid = 61000
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


def signal_group(process, number):
    """Sends a signal to the process group a program leads (spawn starts
    each in one of its own), if any of it is left."""
    try:
        os.killpg(process.pid, number)
    except ProcessLookupError:
        pass


X_SOCKETS = "/tmp/.X11-unix"


def open_x_sockets_folder():
    """Makes the folder of the X servers' sockets as a booted Debian has it
    (root's, open to every user, sticky) if it is not there yet. mutter 48
    starts Xwayland only in such a folder, and when there is none it makes
    one that it then refuses: its mode cut by the umask (drwxr-xr-t).
    sway's Xwayland, of another user, needs it open too. A folder that is
    there is left as it is; one that is not open is told of."""
    umask = os.umask(0)
    try:
        os.mkdir(X_SOCKETS, 0o1777)
    except FileExistsError:
        pass
    finally:
        os.umask(umask)

    def mode():
        return os.stat(X_SOCKETS).st_mode & 0o7777
    # An X server that has just made it may not have opened it yet.
    try:
        wait_for(X_SOCKETS + " open to every user", lambda: mode() & 0o1777 == 0o1777, timeout=2)
    except WaitTimedOut:
        raise AssertionError("%s has mode %o: mutter 48 and X servers of other users cannot "
                             "start there (a booted system makes it 1777)"
                             % (X_SOCKETS, mode())) from None


class Desktop:
    """A compositor with Xwayland, and the programs started on it.

    A subclass starts the compositor in start() and holds a key down in
    hold(name, seconds). `release` is the compositor's name and version
    as a player would give them ("sway 1.10"), `version` its numbers."""

    user = None   # None: the user running the test
    name = None   # the compositor, as its --version names it

    def __init__(self):
        self.folder = new_folder("mower-desktop-")
        self.processes = []
        self.moves = 0
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.folder,
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
            "LANG": "C.UTF-8",
        }
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)
        if self.user is not None:
            for path in (self.folder, self.env["XDG_RUNTIME_DIR"]):
                os.chown(path, self.user, self.user)
            # Xwayland lets in the programs of users it finds by name: the
            # desktop's user has one in a private account list (nss_wrapper),
            # not in the machine's, beside the test's own user, who runs the
            # game.
            accounts = os.path.join(self.folder, "passwd")
            groups = os.path.join(self.folder, "group")
            tester = pwd.getpwuid(os.getuid())
            with open(accounts, "w") as f:
                f.write("mower:x:%d:%d:mower's desktop:%s:/bin/sh\n" % (self.user, self.user, self.folder))
                f.write(":".join(str(each) for each in tester) + "\n")
            with open(groups, "w") as f:
                f.write("mower:x:%d:\n" % self.user)
            self.env.update(LD_PRELOAD="libnss_wrapper.so", NSS_WRAPPER_PASSWD=accounts,
                            NSS_WRAPPER_GROUP=groups)
        open_x_sockets_folder()
        try:
            self.version = self.read_version()
            self.release = "%s %s" % (self.name, ".".join(str(n) for n in self.version))
            self.start()
            if self.user is not None:
                # The game is the test's user's, which can read the build
                # (a home folder such as /root is closed to other users).
                self.run("xhost", "+si:localuser:" + tester.pw_name)
        except BaseException:
            self.close()
            raise

    def version_command(self):
        return [self.name.lower(), "--version"]

    def read_version(self):
        """The compositor's version, as its --version gives it: (1, 10) for
        "sway version 1.10"."""
        said = subprocess.run(self.version_command(), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True, timeout=seconds(30)).stdout.decode()
        found = re.search(r"\b(\d+(?:\.\d+)+)", said)
        if not found:
            raise AssertionError("no version in %s's words: %r" % (self.name, said))
        return tuple(int(n) for n in found.group(1).split("."))

    def spawn(self, command, env=None, log=None, as_desktop_user=True, **kw):
        """Starts a program as the desktop's user (or, as_desktop_user
        False, the test's), in a process group of its own, its output to
        the file log if named; close() ends it."""
        as_user = {}
        if self.user is not None and as_desktop_user:
            as_user = {"user": self.user, "group": self.user, "extra_groups": []}
        output = open(os.path.join(self.folder, log), "w") if log else None
        if output:
            kw.setdefault("stdout", output)
            kw["stderr"] = output
        kw.setdefault("stdin", subprocess.DEVNULL)
        try:
            process = subprocess.Popen(command, env=dict(self.env, **(env or {})), start_new_session=True,
                                       preexec_fn=_die_with_the_test, **as_user, **kw)
        finally:
            if output:
                output.close()
        self.processes.append(process)
        return process

    def run(self, *command):
        """Runs an X tool on the desktop's Xwayland and returns its output."""
        process = self.spawn(list(command), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(timeout=seconds(30))
        finally:
            if process.poll() is not None:
                # ended and waited for: its number may go to another program
                self.processes.remove(process)
        if process.returncode != 0:
            raise AssertionError("%s: %s" % (" ".join(command), err.decode(errors="replace")))
        return out.decode(errors="replace")

    def wait_for_file(self, path, what, log, count, timeout=30):
        """The count words a program started on the desktop writes to path
        once it is up. A failure quotes the end of the compositor's log."""
        def written():
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError("%s ended with %s before %s" % (
                        process.args[0], process.returncode, what))
            return os.path.exists(path)
        try:
            wait_for(what, written, timeout=timeout)
            with open(path) as f:
                words = f.read().split()
            if len(words) != count:
                raise AssertionError("%s without all it needs: %r" % (what, words))
        except AssertionError as failure:
            with open(os.path.join(self.folder, log), errors="replace") as f:
                end = f.read().splitlines()[-15:]
            raise AssertionError("%s; %s ends:\n%s" % (failure, log, "\n".join(end))) from None
        return words

    def start_game(self, from_terminal=False):
        return Game(self, from_terminal)

    def focus_by_click(self, game):
        """A new window the desktop did not make active in time."""
        raise AssertionError("the keyboard for the game's window: not within 10 s")

    def click_in(self, game):
        """A click in the middle of the game's window, as a player gives a
        window the keyboard."""
        raise AssertionError("no click at a place on %s here" % self.release)

    def hold(self, name, seconds):
        """A key held down (key(name, down) presses it or lets it go)."""
        hold(lambda: self.key(name, True), lambda: self.key(name, False), seconds)

    def click(self):
        """A left click wherever the pointer is, once it has moved: a window
        that has come under a pointer at rest may not be told of it until
        the pointer moves (sway 1.7 passes it no click till then). Each
        click moves it the other way, so that it stays about where it was.
        A subclass moves its pointer in move_pointer(dx, dy) and presses or
        lets go of its left button in left_button(down)."""
        self.moves += 1
        step = 20 if self.moves % 2 else -20
        self.move_pointer(step, step)
        hold(lambda: self.left_button(True), lambda: self.left_button(False), CLICK_HELD)

    def end(self, process):
        """Ends a program started on the desktop, and what it started."""
        signal_group(process, signal.SIGKILL)
        process.wait(timeout=seconds(30))
        self.processes.remove(process)

    def close(self):
        for process in reversed(self.processes):
            if process.returncode is not None:
                continue   # waited for already: its number may be another's now
            signal_group(process, signal.SIGTERM)
            try:
                process.wait(timeout=seconds(10))
            except subprocess.TimeoutExpired:
                pass
            # What the group started (Xwayland, a shell) goes with it.
            signal_group(process, signal.SIGKILL)
            process.wait(timeout=seconds(30))
            for pipe in (process.stdin, process.stdout):
                if pipe:
                    pipe.close()
        self.processes = []
        remove_folder(self.folder)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# X keysyms of the keys the tests press.
KEYSYMS = {"Shift_L": 0xffe1, "Control_L": 0xffe3, "Alt_L": 0xffe9, "c": 0x63, "Return": 0xff0d,
           "Escape": 0xff1b, "F4": 0xffc1, "F5": 0xffc2, "Left": 0xff51, "Right": 0xff53}


class KeysLost(AssertionError):
    """A desktop whose keyboard does not reach its X programs."""


class Gnome(Desktop):
    """GNOME's compositor, mutter, headless on a virtual monitor, its
    settings from a key file of its own (GSETTINGS_BACKEND=keyfile), so the
    machine's settings are neither read nor written."""

    name = "mutter"
    # The settings of GNOME's compositor for Xwayland.
    SCHEMA = "org.gnome.mutter.wayland"

    # mutter 51 (Debian unstable) now and then starts a remote-desktop
    # keyboard whose keys never reach an X program (xev is given the
    # keyboard, and no key comes): 1 session of 3 in two runs of 3. Such a
    # session is of no use to a test, and a new one works.
    STARTS = 3

    def __init__(self, settings=None):
        self.settings = settings or {}
        for start in range(1, self.STARTS + 1):
            try:
                Desktop.__init__(self)
                return
            except KeysLost:
                if start == self.STARTS:
                    raise

    def start(self):
        config = os.path.join(self.folder, "config")
        os.makedirs(os.path.join(config, "glib-2.0", "settings"))
        with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as f:
            f.write("[%s]\n" % self.SCHEMA.replace(".", "/"))
            for name, value in self.settings.items():
                f.write("%s=%s\n" % (name, value))
        self.env.update(XDG_CONFIG_HOME=config, GSETTINGS_BACKEND="keyfile")
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, log="dbus.log")
        if not select.select([bus.stdout], [], [], seconds(30))[0]:
            raise WaitTimedOut("the session bus gave no address in %g s" % seconds(30))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # mutter runs a program once its Xwayland is up: this one writes down
        # where the X server is and stays, for mutter ends when it ends.
        found = os.path.join(self.folder, "xwayland")
        self.spawn(["mutter", "--headless", "--wayland", "--virtual-monitor", "%dx%d" % SCREEN,
                    "--", "sh", "-c",
                    'echo "$DISPLAY $XAUTHORITY" > "$0.new" && mv "$0.new" "$0" && exec sleep infinity',
                    found], log="mutter.log")
        display, xauthority = self.wait_for_file(found, "mutter started Xwayland", "mutter.log", 2)
        self.env.update(DISPLAY=display, XAUTHORITY=xauthority)
        self.keyboard = RemoteDesktop(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.until_keys_reach_x_programs()

    def until_keys_reach_x_programs(self):
        """The remote desktop's keyboard comes into being with its first
        key, a while after it, and keys sent before it is there are lost. So
        a key no test reads (Shift) is pressed until one reaches an X
        program's window: xev's, which prints what it gets, over the whole
        screen so that a click anywhere gives it the keyboard if mutter has
        not (on mutter 48, 1 run of 3 got no key to it in 30 s without)."""
        log = os.path.join(self.folder, "xev.log")
        xev = self.spawn(["stdbuf", "-oL", "xev", "-event", "keyboard", "-geometry",
                          "%dx%d+0+0" % SCREEN], log="xev.log")

        def a_key_arrived():
            with open(log, errors="replace") as f:
                if "KeyPress event" in f.read():
                    return True
            if not re.search(r"# 0x0*[1-9a-f]", self.run("xprop", "-root", "_NET_ACTIVE_WINDOW")):
                self.click()
            self.hold("Shift_L", 0.05)
            return False
        try:
            wait_for("a key through mutter's remote desktop to an X program", a_key_arrived,
                     timeout=30, step=0.5)
        except AssertionError as lost:
            raise KeysLost(str(lost)) from None
        finally:
            self.end(xev)

    def key(self, name, down):
        self.keyboard.key(KEYSYMS[name], down)

    def chord(self, *names):
        """Presses keys together, as Ctrl+C: down in order, up in reverse."""
        for name in names:
            self.key(name, True)
        time.sleep(0.1)   # held a moment, as a player's fingers hold a chord
        for name in reversed(names):
            self.key(name, False)

    # (Xwayland stretches the game's full-screen mode over the screen and
    # the pointer does not follow the stretch: where a click lands in the
    # game's picture is not to be relied on.)
    def move_pointer(self, dx, dy):
        self.keyboard.session.NotifyPointerMotionRelative(float(dx), float(dy))

    def left_button(self, down):
        self.keyboard.session.NotifyPointerButton(RemoteDesktop.BUTTON_LEFT, down)


class RemoteDesktop:
    """A session of mutter's remote-desktop interface: keys and clicks as
    a keyboard and a pointer of the compositor's own would send them."""

    SERVICE = "org.gnome.Mutter.RemoteDesktop"

    def __init__(self, address):
        import dbus
        self.dbus = dbus
        bus = dbus.bus.BusConnection(address)
        # mutter owns its name on the bus a moment after Xwayland is up.
        wait_for("mutter's remote desktop on the bus", lambda: bool(bus.name_has_owner(self.SERVICE)))
        desktop = bus.get_object(self.SERVICE, "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface=self.SERVICE)
        self.session = dbus.Interface(bus.get_object(self.SERVICE, path), self.SERVICE + ".Session")
        self.session.Start()

    def key(self, keysym, down):
        self.session.NotifyKeyboardKeysym(self.dbus.UInt32(keysym), down)

    BUTTON_LEFT = 0x110   # the kernel's number for it


def named_in_their_places(numbers):
    """Key names in an order that gives each key its number (counted from
    1), the places between filled with symbols of their own (ideographs)."""
    names = ["U%X" % (0x4e00 + place) for place in range(max(numbers.values()))]
    for name, number in numbers.items():
        names[number - 1] = name
    return tuple(names)


class Sway(Desktop):
    """sway on wlroots' headless back end, drawing in memory (pixman)."""

    name = "sway"
    # sway refuses to start as root.
    user = free_user_id() if os.getuid() == 0 else None

    def start(self):
        found = os.path.join(self.folder, "xwayland")
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d\n" % SCREEN)
            f.write("xwayland force\n")
            f.write("exec sh -c 'echo \"$DISPLAY $WAYLAND_DISPLAY\" > %s.new && mv %s.new %s'\n"
                    % (found, found, found))
        self.env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman")
        self.spawn(["sway", "-c", config], log="sway.log")
        display, wayland = self.wait_for_file(found, "sway started Xwayland", "sway.log", 2)
        self.env.update(DISPLAY=display, WAYLAND_DISPLAY=wayland)
        self.keys = self.keys_to_name()
        self.pointer = None

    def start_game(self, from_terminal=False):
        # sway headless has no pointer of its own: one for the rest of the
        # session, made before the first game starts, since a new pointer's
        # first moves go unseen. (One made as sway started went with an
        # Xwayland that could not connect to sway, in 1 of 3 runs on 1.10,
        # and a session whose keyboard below was made then once had a game
        # that never drew.)
        if self.pointer is None:
            with open(virtual_pointer.__file__) as f:
                program = f.read()
            self.pointer = self.spawn(["python3", "-c", program], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, log="pointer.log")
            self.answer()
            # And a keyboard there for the rest of the session, as a
            # player's is: each wtype run brings a keyboard of its own and
            # takes it away again, and sway 1.10, left with none while the
            # game is full screen, gives the window back with X's keyboard
            # focus gone more often (4 runs of 14 against none of 16 with
            # it, F5 back after an arrow). It sleeps until the session ends.
            self.spawn(["wtype", "-s", str(3600 * 1000)])
        return Desktop.start_game(self, from_terminal)

    def focus_by_click(self, game):
        """sway 1.10 now and then makes a new window of the game's no
        active window (1 run of 10, after games that lost X's focus): a
        player clicks it then, and so does the test, saying so."""
        print("%s did not make the game's new window active: it is clicked" % self.release, file=sys.stderr)
        self.click_in(game)
        wait_for("the keyboard for the game's window after a click", game.has_the_keyboard, timeout=10)

    def click_in(self, game):
        self.point("to %d %d %d %d" % (*game.middle(), *SCREEN))
        self.click()

    def answer(self):
        """Waits for the pointer's word that it has done what it was told."""
        if not select.select([self.pointer.stdout], [], [], seconds(30))[0]:
            raise WaitTimedOut("the virtual pointer did not answer in %g s" % seconds(30))
        said = self.pointer.stdout.readline()
        if said != b"ok\n":
            with open(os.path.join(self.folder, "pointer.log"), errors="replace") as f:
                raise AssertionError("the virtual pointer: %r %s" % (said, f.read()))

    def point(self, command):
        self.pointer.stdin.write(command.encode() + b"\n")
        self.pointer.stdin.flush()
        self.answer()

    def move_pointer(self, dx, dy):
        self.point("move %d %d" % (dx, dy))

    def left_button(self, down):
        self.point("press" if down else "release")

    # wtype makes a keymap of its own each time, numbered in the order the
    # keys are named, and sends its keys by those numbers. sway 1.7 and 1.10
    # hand Xwayland that keymap: every run names the same keys first, in
    # the same order, so that a key keeps its number from run to run (the
    # game's library reads the X keymap once, at start). sway 1.12 leaves
    # Xwayland the standard keymap, which reads the numbers as its own keys:
    # there each key is named where the standard keyboard has it (the
    # kernel's key number), the places between taken by symbols no test
    # presses. (Not so on the older ones: a keymap of a hundred keys on
    # every press lost the keyboard after F5 back now and then, under load.)
    KEYS = ("Escape", "F5", "Left", "Right")
    STANDARD_PLACES = named_in_their_places({"Escape": 1, "F5": 63, "Left": 105, "Right": 106})

    def keys_to_name(self):
        return self.STANDARD_PLACES if self.version >= (1, 12) else self.KEYS

    def hold(self, name, seconds):
        # One run for the whole press: the keyboard goes when wtype ends, and
        # lets go of its keys. Keys sent at once after a keyboard comes are
        # lost now and then while Xwayland takes its keymap: a pause first.
        names = []
        for each in self.keys:
            names += ["-p", each]   # letting go of a key that is up does nothing
        self.run("wtype", "-s", "300", *names, "-P", name, "-s", str(round(seconds * 1000)),
                 "-p", name)


class Nested(Desktop):
    """A compositor whose output is a window on an X server of its own
    (Xvfb), as on a desktop started inside another: it reads that server's
    keyboard and mouse, where xdotool presses keys and buttons, as its own,
    and passes them on to its programs. A subclass starts the compositor in
    start_compositor(outer_display) and sets DISPLAY to its Xwayland."""

    outer = None

    def start(self):
        self.outer = Xvfb("%dx%dx24" % SCREEN)
        self.start_compositor(self.outer.display)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(self.env, DISPLAY=self.outer.display),
                       check=True, capture_output=True, timeout=seconds(30))

    def key(self, name, down):
        self.xdotool("keydown" if down else "keyup", name)

    def click_in(self, game):
        # The compositor's output fills the outer screen, place for place.
        self.xdotool("mousemove", *(str(n) for n in game.middle()))
        self.click()

    def move_pointer(self, dx, dy):
        # (the compositor moves its pointer by the outer pointer's moves)
        self.xdotool("mousemove_relative", "--", str(dx), str(dy))

    def left_button(self, down):
        self.xdotool("mousedown" if down else "mouseup", "1")

    def close(self):
        Desktop.close(self)
        if self.outer:
            self.outer.close()


class Weston(Nested):
    """weston on its X11 back end, drawing in memory (pixman), with its
    Xwayland; no panel, no screen lock."""

    name = "weston"

    def start_compositor(self, outer):
        config = os.path.join(self.folder, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\nlocking=false\n")
        self.spawn(["weston", "--config=" + config, "--backend=x11-backend.so", "--use-pixman",
                    "--xwayland", "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1],
                    "--idle-time=0"], env={"DISPLAY": outer}, log="weston.log")
        log = os.path.join(self.folder, "weston.log")

        def xwayland():
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError("weston ended with %s before its Xwayland was up:\n%s" % (
                        process.returncode, "\n".join(open(log, errors="replace").read().splitlines()[-15:])))
            with open(log, errors="replace") as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
            return found.group(1) if found else None
        self.env["DISPLAY"] = wait_for("weston's Xwayland", xwayland, done=lambda display: display is not None)


class KWin(Nested):
    """KDE's compositor, KWin, on its X11 back end, with its Xwayland. It
    is run from a copy of its program, which has none of the installed
    one's file capability (cap_sys_resource): with it, KWin run by root
    does not start (nor says its version)."""

    name = "KWin"

    def program(self):
        program = os.path.join(self.folder, "bin", "kwin_wayland")   # its name is looked at
        if not os.path.exists(program):
            os.mkdir(os.path.dirname(program))
            shutil.copy("/usr/bin/kwin_wayland", program)
        return program

    def version_command(self):
        return [self.program(), "--version"]

    def start_compositor(self, outer):
        program = self.program()
        # KWin runs a program once its Xwayland is up: this one writes
        # down where the X server is and stays.
        found = os.path.join(self.folder, "xwayland")
        note = os.path.join(self.folder, "xwayland.sh")
        with open(note, "w") as f:
            f.write('#!/bin/sh\necho "$DISPLAY" > %s.new && mv %s.new %s && exec sleep infinity\n'
                    % ((shlex.quote(found),) * 3))
        os.chmod(note, 0o755)
        self.spawn([program, "--x11-display", outer, "--xwayland", "--width", str(SCREEN[0]),
                    "--height", str(SCREEN[1]), "--socket", "wayland-mower", note],
                   env={"DISPLAY": outer, "XDG_CONFIG_HOME": os.path.join(self.folder, "config")},
                   log="kwin.log")
        (self.env["DISPLAY"],) = self.wait_for_file(found, "KWin started Xwayland", "kwin.log", 1)


class Game:
    """The real game on a desktop's Xwayland, the harness only recording
    what it draws. from_terminal: started as a player starts it by hand,
    typed into a shell in a terminal of the desktop (weston's, a Wayland
    program as GNOME's own terminal is), so that keys typed there reach it
    as they reach any program started in a terminal."""

    def __init__(self, desktop, from_terminal=False):
        self.desktop = desktop
        name = os.path.join(desktop.folder, "game-%f" % time.time())
        self.log = name + ".jsonl"
        env = dict(HARNESS_NAMES, REPLAY_LOG=self.log,
                   LD_PRELOAD=" ".join(p for p in (PRELOAD_FIRST, HARNESS) if p))
        self.ended = None
        self.shell = None
        if from_terminal:
            self.ended = name + ".status"
            self.shell = name + ".pid"
            typed = name + ".typed"
            with open(name + ".sh", "w") as f:
                # As a shell a player types into does: the game starts on a
                # line typed there, Ctrl-C reaches it, and the terminal
                # closing passes a hang-up on to it. (The game runs in the
                # background only so that the shell can pass the hang-up on
                # while it waits.)
                f.write("#!/bin/sh\n"
                        "echo $$ > %s\n"
                        "trap : INT\n"
                        "trap 'kill -HUP $game' HUP\n"
                        "read line && touch %s\n"
                        "cd %s\n"
                        "env %s %s &\n"
                        "game=$!\n"
                        "while wait $game; status=$?; kill -0 $game 2>/dev/null; do :; done\n"
                        "echo $status > %s.new && mv %s.new %s\n" % (
                            shlex.quote(self.shell), shlex.quote(typed), shlex.quote(ASSETS),
                            " ".join(shlex.quote("%s=%s" % each) for each in env.items()),
                            shlex.quote(GAME), *[shlex.quote(self.ended)] * 3))
            os.chmod(name + ".sh", 0o755)
            self.process = desktop.spawn(["weston-terminal", "--shell=" + name + ".sh"],
                                         log=os.path.basename(name) + ".out")

            # weston's terminal starts its shell before its window shows: a
            # game started at once can open before the terminal's window,
            # which then comes up over it with the keyboard (a click meant
            # for the game lands on the terminal). A player types into a
            # terminal that shows, so Return is typed until the shell has
            # read it; keys sent before the window shows go nowhere.
            def return_read():
                if os.path.exists(typed):
                    return True
                desktop.hold("Return", 0.05)
                return False
            wait_for("Return typed into the terminal", return_read, timeout=30, step=1.0)
        else:
            self.process = desktop.spawn([GAME], cwd=ASSETS, log=os.path.basename(name) + ".out",
                                         env=env, as_desktop_user=False)
        wait_for("the game's first frames", lambda: len(self.frames()) > 5)
        self.top_window, self.window = self.windows()
        # Keys go to the window with the keyboard: a new window gets it.
        try:
            wait_for("the keyboard for the game's window", self.has_the_keyboard, timeout=10)
        except WaitTimedOut:
            desktop.focus_by_click(self)

    def status(self):
        """How the game ended, or None while it runs."""
        if self.ended is None:
            return self.process.poll()
        if os.path.exists(self.ended):
            with open(self.ended) as f:
                return int(f.read())
        return None

    def events(self):
        return read_record(self.log, running=True)

    def frames(self):
        if self.status() is not None:
            raise AssertionError("the game ended with %d" % self.status())
        return [e for e in self.events() if e["ev"] == "frame"]

    def mower(self):
        """Where the game drew the mower last: (frame, x, y)."""
        return self.frames()[-1]["mower"]

    def switches(self):
        """The display modes the game has asked for since it started."""
        return [e["args"][0] for e in self.events() if e.get("fn") == "set_gfx_mode" and e["pass"] > 0]

    def active_window(self):
        """The window the desktop names active."""
        return int(self.desktop.run("xprop", "-root", "_NET_ACTIVE_WINDOW").split()[-1], 16)

    def has_the_keyboard(self):
        return self.active_window() == int(self.top_window, 16)

    def x_focus(self):
        """The window with X's keyboard focus, or None when it is no window
        or the pointer's (xdotool fails on those)."""
        try:
            return int(self.desktop.run("xdotool", "getwindowfocus"))
        except AssertionError:
            return None

    def has_the_x_focus(self):
        """X's keyboard focus is the game's window."""
        return self.x_focus() in (int(self.top_window, 16), int(self.window, 16))

    def focus_report(self):
        """Where the keyboard is, as the desktop and X have it, for a failure."""
        focus = self.x_focus()
        return "the desktop's active window %s, X's focus %s, the game's windows %s and %s" % (
            hex(self.active_window()), focus and hex(focus), self.top_window, self.window)

    def windows(self):
        """The game's window, named mower, and the one in it that the
        library draws in (which goes into another one in full screen)."""
        tree = self.desktop.run("xwininfo", "-root", "-tree")
        found = re.search(r'(0x[0-9a-f]+) "mower": \("[^"]*" "[^"]*"\)[^\n]*\n\s*1 child:\n\s*(0x[0-9a-f]+)', tree)
        if not found:
            raise AssertionError("no window of the game's:\n" + tree)
        return found.group(1), found.group(2)

    def middle(self):
        """Where the middle of the game's window is on the screen."""
        geometry = self.desktop.run("xwininfo", "-id", self.top_window)
        x, y, w, h = (int(re.search(r"%s: +(-?\d+)" % name, geometry).group(1))
                      for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        return x + w // 2, y + h // 2

    def full_screen(self):
        """True if the game shows in the library's full screen."""
        return full_screen(lambda *args: self.desktop.run("xwininfo", *args), self.window, SCREEN)

    def switch(self, by="F5"):
        """Presses F5 (or, by "click", clicks) and waits until the display
        has switched and drawn. After F5, also until the game takes F5
        again: only once it has been up a while."""
        asked = len(self.switches())
        if by == "click":
            # A click that lands nowhere (the desktop has not yet put the
            # pointer in the full-screen window) is made again, as a player
            # would; one more, in the window, would not switch again.
            def clicked():
                if len(self.switches()) > asked:
                    return True
                self.desktop.click()
                return False
            wait_for("the switch of display on a click", clicked, timeout=30, step=1.0)
        else:
            self.desktop.hold(by, 0.15)
        let_go = time.monotonic()
        wait_for("the switch of display", lambda: len(self.switches()) > asked)
        drawn = len(self.frames())
        wait_for("frames after the switch", lambda: len(self.frames()) > drawn + 20)
        if self.switches()[-1] == WINDOW:
            # The game's window is to get the keyboard back from the
            # desktop: at least the desktop's word for it before a key.
            wait_for("the keyboard for the game's window again", self.has_the_keyboard, timeout=10)
        if by == "F5":
            again = f5_taken_again(let_go, 0.1)
            wait_for("the game to take F5 again", lambda: self.frames()[-1]["t0"] > again)

    def screenshot(self):
        return screenshot(self.desktop.run, self.desktop.folder, "-window", self.window)

    def expected_picture(self):
        """The lawn and the mower as the game last drew them."""
        return expected_picture(self.frames()[-1], asset_image(TILESET), asset_image(PLAYER))

    def wait(self, timeout):
        """How the game ended, once it has; WaitTimedOut if it runs on
        past timeout seconds (it is left running)."""
        return wait_for("the game's end", self.status, done=lambda status: status is not None,
                        timeout=timeout, step=0.02)

    def close(self):
        # The terminal's shell leads a session of its own, the game in it.
        if self.shell and os.path.exists(self.shell):
            with open(self.shell) as f:
                leader = int(f.read())
            try:
                os.killpg(leader, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=seconds(30))
