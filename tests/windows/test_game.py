"""mower.exe under Wine: the first frame matches the assets pixel for pixel,
each held arrow key drives the mower its way, and Esc ends it with status 0.
Usage: test_game.py BUILD_DIR PREFIX"""
import os
import sys
import time

import winehelp as wh
from mowertest.facts import PLAYER, TILESET

build, prefix = sys.argv[1], sys.argv[2]
tiles = wh.Picture(os.path.join(wh.ROOT, "assets", TILESET))
mower = wh.Picture(os.path.join(wh.ROOT, "assets", PLAYER))
W, H, TILE, SPRITE = 480, 320, 32, 64
START = (240, 160)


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
try:
    with wh.Display() as display:
        wine = wh.Wine(prefix, display)
        proc = wine.start(["mower.exe"], cwd=game, limit=120)
        try:
            windows = wh.wait_for(lambda: [w for w in display.visible_windows("mower")
                                           if w[3:] == (W, H)], 60)
            if not checks.check(bool(windows), "a 480 x 320 window called mower opens"):
                checks.finish()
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

            # Key, facing frame, axis, sign of the move.
            cases = [("Right", 3, 0, +1), ("Down", 1, 1, +1), ("Left", 2, 0, -1), ("Up", 0, 1, -1)]
            pos = START
            for key, frame, axis, sign in cases:
                held = display.hold_key(key, 0.3)
                # Wine now and then loses a key's release, and the mower drives
                # on: until the picture stands still, let go of the key again.
                started = time.monotonic() - held
                for _ in range(5):
                    if settled(display):
                        break
                    display.hold_key(key, 0.05)
                held = time.monotonic() - started
                now = wh.wait_for(lambda: find_mower(wh.Screen(display.screenshot()), ox, oy,
                                                     frame, pos, axis), 5)
                if not checks.check(now is not None,
                                    "after holding %s the mower faces that way (frame %d), on the same line"
                                    % (key, frame)):
                    continue
                moved = (now[axis] - pos[axis]) * sign
                # 1 px a tick at 90 ticks a second; the game sees the key for
                # about as long as it was held, give or take a busy machine.
                limit = int(90 * (held + 1.0))
                checks.check(1 <= moved <= limit,
                             "holding %s for %.2f s moves the mower %d px that way (1..%d)"
                             % (key, held, moved, limit))
                checks.check(now[1 - axis] == pos[1 - axis],
                             "holding %s leaves the other coordinate alone" % key)
                pos = now

            display.hold_key("Escape", 0.2)
            try:
                status = proc.wait(30)
            except Exception:
                proc.kill()
                status = None
            checks.check(status == 0, "Esc ends the program with status 0 (got %s)" % status)
        finally:
            if proc.poll() is None:
                proc.kill()
            wine.stop_all()
finally:
    wh.remove_tree(game)
checks.finish()
