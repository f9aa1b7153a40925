"""mower.exe under Wine: the first frame matches the assets pixel for pixel,
each held arrow key drives the mower its way, a mouse button pressed in the
window leaves the window, F5 makes it full screen and a mouse button there
gives the window back, the keys still drive it, and Esc ends it with
status 0. Played twice: on a display with a mode of the game's size, and
on one without (where the full screen shows nothing and takes no key).
Usage: test_game.py BUILD_DIR PREFIX"""
import os
import subprocess
import sys
import time

import winehelp as wh
from mowertest.facts import PLAYER, TILESET

build, prefix = sys.argv[1], sys.argv[2]
tiles = wh.Picture(os.path.join(wh.ROOT, "assets", TILESET))
mower = wh.Picture(os.path.join(wh.ROOT, "assets", PLAYER))
W, H, TILE, SPRITE = 480, 320, 32, 64
START = (240, 160)
# The X screen's own size, which the window shows in; a full screen sets
# the screen to the game's size.
DESKTOP = (800, 600)


def sprite_pixels(frame):
    """The opaque pixels of one 64 x 64 frame of the mower: (dx, dy, colour)."""
    return [(dx, dy, mower.at(frame * SPRITE + dx, dy))
            for dy in range(SPRITE) for dx in range(SPRITE)
            if mower.at(frame * SPRITE + dx, dy) != wh.MASK565]


def first_frame():
    """What the game shows before any key: every tile long grass except the
    2 x 2 under the mower's top-left corner, which it has mowed, and the
    mower facing down (frame 1) over them. Masked pixels leave the back
    buffer's black."""
    mowed = {(START[0] // TILE + c, START[1] // TILE + r) for c in (0, 1) for r in (0, 1)}
    want = {}
    for y in range(H):
        for x in range(W):
            frame = 1 if (x // TILE, y // TILE) in mowed else 0
            p = tiles.at(frame * TILE + x % TILE, y % TILE)
            want[x, y] = (0, 0, 0) if p == wh.MASK565 else p
    for dx, dy, p in sprite_pixels(1):
        want[START[0] + dx, START[1] + dy] = p
    return want


def mismatches(screen, ox, oy, want):
    return [(x, y) for (x, y), p in want.items() if screen.at(ox + x, oy + y) != p]


def find_mower(screen, ox, oy, frame, near, axis, reach=200):
    """Where frame `frame` of the mower sits, searched along one axis from
    `near`; None if it is nowhere along that line."""
    if screen.w < ox + W or screen.h < oy + H:
        return None   # the screen no longer holds the window there
    pixels = sprite_pixels(frame)
    probe = pixels[::37]
    for d in range(-reach, reach + 1):
        x = near[0] + (d if axis == 0 else 0)
        y = near[1] + (d if axis == 1 else 0)
        if not (0 <= x <= W - SPRITE and 0 <= y <= H - SPRITE):
            continue
        if all(screen.at(ox + x + dx, oy + y + dy) == p for dx, dy, p in probe) and \
           all(screen.at(ox + x + dx, oy + y + dy) == p for dx, dy, p in pixels):
            return (x, y)
    return None


def display_mode(display):
    """The game's display as the X server has it: ("full screen", (0, 0))
    while a window of the game's covers the whole screen, whatever size the
    screen is set to; ("window", (x, y)) while the screen is its own size
    and the game's 480 x 320 window lies within it; None in between (a
    switch under way)."""
    size = display.size_now()
    for _, x, y, w, h in display.visible_windows("mower"):
        if (x, y, w, h) == (0, 0) + size:
            return ("full screen", (0, 0))
        if (w, h) == (W, H) and size == DESKTOP and 0 <= x <= DESKTOP[0] - W and 0 <= y <= DESKTOP[1] - H:
            return ("window", (x, y))
    return None


def settled(display, seconds=1.0):
    """True once two screenshots a moment apart show the same picture."""
    end = time.monotonic() + seconds
    before = display.screenshot()
    while time.monotonic() < end:
        time.sleep(0.15)
        after = display.screenshot()
        if after == before:
            return True
        before = after
    return False


checks = wh.Checks()
game = wh.unpack_game(os.path.join(build, "mower-windows.zip"))


def steer(display, origin, pos, key, frame, axis, sign):
    """Holds an arrow key and checks that the mower, shown at `origin` on
    the screen, drove its way along its line; returns where it stands, or
    None if it cannot be found facing that way on that line."""
    ox, oy = origin
    held = display.hold_key(key, 0.3)
    # Wine now and then loses a key's release, and the mower drives
    # on: until the picture stands still, let go of the key again.
    started = time.monotonic() - held
    for _ in range(5):
        if settled(display):
            break
        display.hold_key(key, 0.05)
    held = time.monotonic() - started
    now = checks.until("after holding %s the mower faces that way (frame %d), on the same line"
                       % (key, frame),
                       lambda: find_mower(wh.Screen(display.screenshot()), ox, oy, frame, pos, axis), 5)
    if now is None:
        return None
    moved = (now[axis] - pos[axis]) * sign
    # 1 px a tick at 90 ticks a second; the game sees the key for
    # about as long as it was held, give or take a busy machine.
    limit = int(90 * (held + 1.0))
    checks.check(1 <= moved <= limit,
                 "holding %s for %.2f s moves the mower %d px that way (1..%d)"
                 % (key, held, moved, limit))
    checks.check(now[1 - axis] == pos[1 - axis],
                 "holding %s leaves the other coordinate alone" % key)
    return now


def shows_mower(display, mode, pos, frame, drawn=True):
    """The game's display is `mode` and (if `drawn`) shows the mower, facing
    `frame`, where it stood: its origin then, else None."""
    now = display_mode(display)
    if now is None or now[0] != mode:
        return None
    if not drawn:
        return now[1]
    ox, oy = now[1]
    return now[1] if find_mower(wh.Screen(display.screenshot()), ox, oy, frame, pos, 0, reach=0) else None


# Key, facing frame, axis, sign of the move.
ARROWS = {"Right": (3, 0, +1), "Down": (1, 1, +1), "Left": (2, 0, -1), "Up": (0, 1, -1)}
# A press long enough for the game to see the button in some tick (see
# hold_button), as short as a quick click.
PRESS = 0.2
# How long a switch of the display may take on a busy machine.
SWITCH = 30

def play(modes, shown):
    """One game on a display offering `modes` besides its own size; `shown`:
    whether its full screen shows the game."""
    with wh.Display("%dx%dx24" % DESKTOP, modes=modes) as display:
        wine = wh.Wine(prefix, display)
        proc = wine.start(["mower.exe"], cwd=game, limit=180)
        try:
            windows = checks.until("a 480 x 320 window called mower opens",
                                   lambda: [w for w in display.visible_windows("mower") if w[3:] == (W, H)], 60)
            if not windows:
                return
            _, ox, oy, _, _ = windows[0]
            display.pointer_to(ox + W // 2, oy + H // 2)

            want = first_frame()
            # The window may show before its first frame is drawn: look again a while.
            screen = None
            for _ in range(80):
                screen = wh.Screen(display.screenshot())
                if not mismatches(screen, ox, oy, want):
                    break
            wrong = mismatches(screen, ox, oy, want)
            checks.check(not wrong, "the lawn and the mower match the assets pixel for pixel "
                         "(%d pixels differ%s)" % (len(wrong), ", first at %s" % (wrong[0],) if wrong else ""))
            checks.check(all(screen.at(ox + x, oy + y) == tiles.at(x, y)
                             for y in range(TILE) for x in range(TILE)
                             if tiles.at(x, y) != wh.MASK565),
                         "the tile at (0,0) shows frame 0 of " + TILESET)

            pos, frame = START, 1
            for key in ("Right", "Down", "Left", "Up"):
                pos = steer(display, (ox, oy), pos, key, *ARROWS[key]) or pos
                frame = ARROWS[key][0]

            # In the window a mouse button does nothing: the game goes on in
            # the same window. The mower driven after the press shows the
            # game has run the ticks that saw the button.
            display.hold_button(PRESS)
            pos = steer(display, (ox, oy), pos, "Down", *ARROWS["Down"]) or pos
            frame = ARROWS["Down"][0]
            mode = display_mode(display)
            checks.check(mode == ("window", (ox, oy)),
                         "a mouse button pressed in the window leaves it as it was (now %s)" % (mode,))

            display.hold_key("F5", PRESS)
            checks.until("F5 makes it full screen" + (", the mower where it was" if shown else ""),
                         lambda: shows_mower(display, "full screen", pos, frame, shown), SWITCH)
            # The pointer onto the full screen, where the buttons are seen.
            display.pointer_to(W // 2, H // 2)
            display.hold_button(PRESS)
            back = checks.until("in full screen a mouse button gives the window back, the mower where it was",
                                lambda: shows_mower(display, "window", pos, frame), SWITCH)
            if back:
                display.pointer_to(back[0] + W // 2, back[1] + H // 2)
                for key in ("Right", "Up"):
                    pos = steer(display, back, pos, key, *ARROWS[key]) or pos

            display.hold_key("Escape", 0.2)
            try:
                status = proc.wait(30)
            except subprocess.TimeoutExpired:
                status = None
            checks.check(status == 0, "Esc ends the program with status 0 (got %s)" % status)
        finally:
            if proc.poll() is None:
                proc.kill()
            wine.stop_all()


# The display modes the X screen offers besides its own, and whether the
# full screen then shows the game. A full screen asks for a mode of the
# game's size: where there is one it is a real full screen, and only the
# game's own handling of the button gives the window back. Where there is
# none the library settles on a window over the whole screen, which under
# Wine stays black and gets no key, not even F5 or Esc; there the press
# gives the window back even with the game's handling of it taken out
# (Wine's and the library's doing), and the game must play on from there.
DISPLAYS = [([(W, H)], True), ([], False)]

try:
    for modes, shown in DISPLAYS:
        wh.log("-- a display with %s" % ("a %d x %d mode" % modes[0] if modes else "no mode of the game's size"))
        play(modes, shown)
finally:
    wh.remove_tree(game)
checks.finish()
