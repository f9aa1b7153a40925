"""What the tests know of the game, each fact once: read from the game's own
source where it is written there, named here where it is the tests' own
(the path that mows the whole lawn).

A fact the game changes (a file name, a colour, a message) then changes
here by itself, and every test that uses it follows.
"""
import ast
import collections
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def source_text(name):
    with open(os.path.join(SOURCE, "src", name)) as f:
        return f.read()


LITERAL = r'"(?:[^"\\]|\\.)*"'


def c_string(name, anchor):
    """The C string (adjacent literals joined) in a source file that follows
    `anchor`, or, when the anchor starts with a quote, that begins so."""
    text = source_text(name)
    at = text.index(anchor) + (0 if anchor.startswith('"') else len(anchor))
    literals = re.match(r"\s*((?:%s\s*)+)" % LITERAL, text[at:])
    if not literals:
        raise ValueError("no string at %r in src/%s" % (anchor, name))
    return "".join(ast.literal_eval(s) for s in re.findall(LITERAL, literals.group(1)))


_MAIN = source_text("main.cpp")

# The four files the game loads, in the order it loads them: the lawn's
# tiles and the mower (pictures, in that order), the engine, the tune.
ASSET_NAMES = tuple(re.findall(r'\bload_(?:picture|sound|tune)\("([^"]+)"', _MAIN))
TILESET, PLAYER = re.findall(r'\bload_picture\("([^"]+)"', _MAIN)
(ENGINE,) = re.findall(r'\bload_sound\("([^"]+)"', _MAIN)
(TUNE,) = re.findall(r'\bload_tune\("([^"]+)"', _MAIN)

# The victory screen's fill: the first colour on even tick counts, the
# second on odd ones, as the won-state step writes them.
FLASH_RGB = tuple(tuple(int(c) for c in m) for m in re.findall(
    r"rectfill\(buffer, 0, 0, SCR_W, SCR_H, makecol\((\d+), (\d+), (\d+)\)\)", _MAIN))
EVEN_RGB, ODD_RGB = FLASH_RGB

# The game's clock, and how long F5 must be up before it switches again.
(TICKS_PER_SECOND,) = (int(n) for n in re.findall(r"BPS_TO_TIMER\((\d+)\)", _MAIN))
F5_LET_GO_TICKS = int(re.search(r"\bF5_LET_GO_TICKS = (\d+);", _MAIN).group(1))


def timer_rate(per_second):
    """What the library's BPS_TO_TIMER(per_second) gives: its 1,193,181 Hz
    clock counted in whole periods."""
    return 1193181 / (1193181 // per_second)


# The victory screen's colour, chosen in each frame: the first while the
# tick count (divided by FLASH_TICKS) is even.
FLASH_TICKS = int(re.search(r"if \(\(?ticks(?: / (\d+)\))? % 2 == 0\)", _MAIN).group(1) or 1)

# How often frames come: on Linux the library's X11 vsync waits for a
# retrace count its own timer raises 70 times a second, whatever the
# display (Allegro 4.4, src/timer.c and src/x/xwin.c's _xwin_vsync); on
# Windows it waits for the display's own retrace.
LINUX_FRAMES_PER_SECOND = timer_rate(70)
WINDOWS_REFRESH_RATES = (60, 75, 120, 144)


def colour_changes_per_second(frames_per_second, seconds=1000):
    """How often the victory screen changes colour when frames come at this
    rate: a frame shows the colour of the ticks run by then, so it changes
    when an odd number of colour steps fell between two frames."""
    tick_rate = timer_rate(TICKS_PER_SECOND)
    frames = int(frames_per_second * seconds)
    colours = [int((k / frames_per_second * tick_rate + 0.5) // FLASH_TICKS) % 2 for k in range(frames)]
    return sum(a != b for a, b in zip(colours, colours[1:])) / seconds

# The keys the game reads, by the library's names (KEY_F5 -> "F5").
KEYS = tuple(sorted(set(re.findall(r"\bkey\[KEY_(\w+)\]", _MAIN))))


def int_constant(text, name):
    """The value of `static const int NAME = VALUE;` in a source file's text."""
    return int(re.search(r"\bconst int %s = (-?\d+);" % name, text).group(1))


def member_values(name, *members):
    """What a class's constructor (or set-up) gives its members, `w = 64;`
    and so on, in a header of the game's source."""
    text = source_text(name)
    return tuple(int(re.search(r"\b%s = (-?\d+);" % member, text).group(1)) for member in members)


# The geometry: the window (and the full screen's mode), the lawn of
# TILES_X x TILES_Y tiles of TILE_W x TILE_H pixels, the mower's sprite, and
# where the mower's top-left corner starts.
SCREEN_W, SCREEN_H = int_constant(_MAIN, "SCR_W"), int_constant(_MAIN, "SCR_H")
TILES_X, TILES_Y = int_constant(_MAIN, "TILES_X"), int_constant(_MAIN, "TILES_Y")
TILE_W, TILE_H = member_values("Tile.h", "w", "h")
MOWER_W, MOWER_H = member_values("Player.h", "w", "h")
MOWER_START = member_values("Player.h", "x", "y")
# The way the mower faces at the start, which is also the frame of its
# picture it is drawn with.
(MOWER_START_FRAME,) = member_values("Player.h", "dir")
# The arrow keys, by the library's names (X's, as xdotool presses them, are
# these capitalized: "Up"): for each the way the game turns the mower (also
# its picture's frame) and the axis (0 x, 1 y) and sign of the pixel a tick
# it then drives, as Move() steps it.
Arrow = collections.namedtuple("Arrow", "frame axis sign")
_STEPS = {int(way): ("xy".index(axis), -1 if sign == "-" else 1) for way, axis, sign in re.findall(
    r"\bif \(d == (\d)\) ([xy]) = int\(unsigned\(\w\) ([-+])", source_text("Player.h"))}
ARROWS = {key: Arrow(int(way), *_STEPS[int(way)]) for key, way in re.findall(
    r"\bkey\[KEY_(UP|DOWN|LEFT|RIGHT)\]\)\s*player\.Move\((\d)\)", _MAIN)}

# The engine sound's play_sample arguments after the sample: volume, pan,
# pitch, loop, as the game's constants (or numbers) give them.
ENGINE_PLAY = tuple(int(word) if word.isdigit() else int_constant(_MAIN, word) for word in re.search(
    r"\bplay_sample\(\w+, (\w+), (\w+), (\w+), (\w+)\)", _MAIN).groups())
# ... and as the game is meant to play it: the whole volume (255 of 0 to
# 255), in the middle (pan 128 of 0, left, to 255, right), at the pitch it
# was recorded at (1000), looping. The tests' own, not read from the game:
# what the game is heard to play is held to it.
ENGINE_MEANT = {"volume": 255, "pan": 128, "pitch": 1000, "loop": True}

# The status the game ends with when it cannot go on (a file it cannot
# load, a library that will not start), as fail() ends it.
FAILURE_STATUS = int(re.search(r"\bvoid fail\(.*?\b_Exit\((\d+)\)", source_text("Ending.h"), re.S).group(1))

# What the game says.
WHERE_FILES_ARE = c_string("Loading.h", "WHERE_FILES_ARE =")
NEWER_HEADER = c_string("AssetFormats.h", '"its BMP header is newer')
LOST_DISPLAY = c_string("Ending.h", "std::fputs(").strip()
# Every answer the format checks can give, as the game words them.
_FORMATS = source_text("AssetFormats.h")
FORMAT_PROBLEMS = frozenset("".join(ast.literal_eval(t) for t in re.findall(LITERAL, m)) for m in re.findall(
    r"\breturn\s+((?:%s\s*)+);" % LITERAL, _FORMATS))


def format_problem(words):
    """The one answer of the format checks that holds these words."""
    (problem,) = [p for p in FORMAT_PROBLEMS if words in p]
    return problem


# The credits roll, line by line ("" for a gap), as the game's table has it.
_CREDITS = source_text("Credits.h")
CREDIT_LINES = tuple(ast.literal_eval(t) for t in re.findall(
    LITERAL, _CREDITS[_CREDITS.index("CREDIT_TEXTS"):_CREDITS.index("};", _CREDITS.index("CREDIT_TEXTS"))]))


def said(what, why=""):
    """The game's message when it cannot go on, as fail() prints it: what
    failed, and why on a line of its own when there is a why."""
    return "mower: %s\n%s\n" % (what, why) if why else "mower: %s\n" % what


def cannot_load(name, problem=None):
    """The game's message when a file cannot be loaded, as it prints it."""
    what = 'cannot load "%s": %s.' % (name, problem) if problem else 'cannot load "%s".' % name
    return said(what, WHERE_FILES_ARE)


# How often the game asks for the library's start before it gives up, and
# its words where a step of the start fails and the library says nothing.
LIBRARY_START_TRIES = int_constant(source_text("LibraryStart.h"), "LIBRARY_START_TRIES")
(NO_KEYBOARD, NO_TIMER, NO_CLOCK, NO_DISPLAY_SET, _NO_DISPLAY) = (
    c_string("LibraryStart.h", "%s =" % name)
    for name in ("NO_KEYBOARD", "NO_TIMER", "NO_CLOCK", "NO_DISPLAY_SET", "NO_DISPLAY"))


def no_display(name):
    """Why the library did not start, in the game's words, when it could
    not reach the X display that DISPLAY names ("": none)."""
    return _NO_DISPLAY % name if name else NO_DISPLAY_SET


# Colour names a player would use, for the documents: a colour of the game
# goes by the nearest of these.
COLOUR_NAMES = {
    "black": (0, 0, 0), "white": (255, 255, 255), "grey": (128, 128, 128),
    "red": (255, 0, 0), "orange": (255, 140, 0), "yellow": (255, 255, 0),
    "green": (0, 160, 0), "cyan": (0, 255, 255), "blue": (0, 0, 255),
    "purple": (128, 0, 128), "magenta": (255, 0, 255), "pink": (255, 170, 190),
    "brown": (140, 70, 20),
}


def colour_name(rgb):
    return min(COLOUR_NAMES, key=lambda name: sum((a - b) ** 2 for a, b in zip(COLOUR_NAMES[name], rgb)))


FLASH_NAMES = (colour_name(EVEN_RGB), colour_name(ODD_RGB))

# The serpentine that mows the whole lawn from the start: rows 0-1, then
# 2-3 back, and so on, as (ticks, key held). Its last tick marks tiles
# [14][8] and [14][9], the last unmowed ones.
FULL_MOW = [(160, "UP"), (240, "LEFT"), (416, "RIGHT"), (64, "DOWN"), (416, "LEFT"),
            (64, "DOWN"), (416, "RIGHT"), (64, "DOWN"), (416, "LEFT"), (64, "DOWN"),
            (416, "RIGHT")]
FULL_MOW_TICKS = sum(n for n, _ in FULL_MOW)
