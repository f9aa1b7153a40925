"""The documents say what the game does: the victory screen's colours, the
keys, the files it reads and how long F5 waits are read from the game's
source (mowertest.facts), and every document that tells a player of them
is held against it. A change to the game fails here with every place that
still says the old thing."""
import fnmatch
import os
import re
import subprocess
import unittest
import wave

from mowertest.facts import (ASSET_NAMES, COLOUR_NAMES, ENGINE, F5_LET_GO_TICKS, FLASH_NAMES, FLASH_TICKS, KEYS,
                             LINUX_FRAMES_PER_SECOND, SCREEN_H, SCREEN_W, SOURCE, TICKS_PER_SECOND, TILES_X,
                             TILES_Y, WINDOWS_REFRESH_RATES, colour_changes_per_second, source_text)
from mowertest.waits import seconds

# What a player or a maintainer reads about the game, and what each of
# them tells: the flashing's rate on Linux, on Windows, or both.
DOCUMENTS = {
    "README.md": {"colours", "keys", "files", "flash_linux", "flash_windows"},
    "packaging/mower.6.in": {"colours", "keys", "files", "f5_wait", "flash_linux"},
    "packaging/mower.metainfo.xml.in": {"colours", "keys", "flash_linux"},
    "debian/control": {"colours", "flash_linux"},
    "windows/README.txt": {"colours", "keys", "files", "flash_windows"},
    "windows/README.md": set(),
    "docs/maintaining.md": set(),
}
# The figures of the game are held in the tools' document too.
FIGURE_DOCUMENTS = dict(DOCUMENTS, **{"tools/README.md": set()})
# The library's key names as the documents write them.
KEY_WORDS = {"ESC": "Esc", "UP": "arrow", "DOWN": "arrow", "LEFT": "arrow", "RIGHT": "arrow"}
COLOUR = "|".join(COLOUR_NAMES)
FILE_NAME = r"\b[\w-]+\.(?:bmp|wav|mid|midi)\b"


def flash_statements():
    """How often the victory screen changes colour, as the documents say it,
    reckoned from the game's clock and how it picks the colour: on Linux at
    the library's own frame rate, on Windows at common refresh rates."""
    linux = ("about %d times a second on Linux, where the library draws %d frames a second whatever the"
             " display" % (round(colour_changes_per_second(LINUX_FRAMES_PER_SECOND)),
                           round(LINUX_FRAMES_PER_SECOND)))
    rates = ["%d at %d Hz" % (round(colour_changes_per_second(hz)), hz) for hz in WINDOWS_REFRESH_RATES]
    rates[0] = rates[0].replace(" at", " times a second at", 1)
    windows = ("on Windows, where frames follow the display's refresh: %s and %s"
               % (", ".join(rates[:-1]), rates[-1]))
    return {"flash_linux": linux, "flash_windows": windows}


def engine_seconds():
    with wave.open(os.path.join(SOURCE, "assets", ENGINE)) as sound:
        return round(sound.getnframes() / sound.getframerate())


def version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(mower VERSION ([\d.]+)", f.read()).group(1)


def top_level():
    """The top folder's own entries: git's, or where there is no repository
    (the Debian package's build) those .gitignore does not leave out, and
    not the Debian build's own folder (a source package has no .gitignore)."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files"], capture_output=True, text=True, timeout=seconds(60))
    if listed.returncode == 0:
        return sorted({path.split("/")[0] for path in listed.stdout.split()})
    ignored = ["obj-*"]
    if os.path.exists(os.path.join(SOURCE, ".gitignore")):
        with open(os.path.join(SOURCE, ".gitignore")) as f:
            ignored += [line.strip().strip("/") for line in f if line.startswith("/")]
    return sorted(name for name in os.listdir(SOURCE)
                  if name != ".git" and not any(fnmatch.fnmatch(name, pattern) for pattern in ignored))


def lines_of(name):
    with open(os.path.join(SOURCE, name)) as f:
        return f.read().splitlines()


def words_of(name):
    """The document's text with its line breaks (and roff's) as spaces, and
    where each word starts: (text, [line of each character])."""
    text, line_of = [], []
    for number, line in enumerate(lines_of(name), 1):
        line = re.sub(r'^\.\w+\s*|"', " ", line) + " "
        text.append(line)
        line_of += [number] * len(line)
    return "".join(text), line_of


class Documents(unittest.TestCase):
    def places(self, check, documents=DOCUMENTS):
        """Runs check(name, text, line_of) on every document; one failure
        naming every place it returned."""
        wrong = []
        for name, tells in documents.items():
            text, line_of = words_of(name)
            wrong += ["%s:%s" % (name, place) for place in check(name, tells, text, line_of)]
        if wrong:
            self.fail("change these places to follow the game:\n  " + "\n  ".join(wrong))

    def test_the_victory_colours_are_the_game_s(self):
        said = "%s and %s" % FLASH_NAMES

        def check(name, tells, text, line_of):
            pairs = [(m.start(), m.group(0)) for m in re.finditer(r"(?i)\b(%s) and (%s)\b" % (COLOUR, COLOUR), text)]
            out = ["%d: says %r, the game flashes %s" % (line_of[at], pair, said)
                   for at, pair in pairs if pair.lower() != said]
            if "colours" in tells and not pairs:
                out.append(" says nothing of the victory screen's %s" % said)
            return out
        self.places(check)

    def test_the_keys_are_the_game_s(self):
        game_words = {KEY_WORDS.get(k, k) for k in KEYS}
        letters = sorted(k for k in KEYS if len(k) == 1)

        def check(name, tells, text, line_of):
            out = []
            for m in re.finditer(r"\b(F\d{1,2}|Esc(?:ape)?|Enter|Space|Tab)\b", text):
                if m.group(1) not in game_words:
                    out.append("%d: names %s, a key the game does not read" % (line_of[m.start()], m.group(1)))
            for m in re.finditer(r"\b([A-Z]), ([A-Z]), ([A-Z]),? (?:or |and )?([A-Z])\b", text):
                if sorted(m.groups()) != letters:
                    out.append("%d: steers with %s; the game with %s"
                               % (line_of[m.start()], ", ".join(m.groups()), ", ".join(letters)))
            if "keys" in tells:
                out += [" does not name %s" % word for word in sorted(game_words - {"arrow"} - set(letters))
                        if not re.search(r"\b%s\b" % word, text)]
                if "arrow" in game_words and "arrow keys" not in text:
                    out.append(" does not name the arrow keys")
            return out
        self.places(check)

    def test_the_files_are_the_game_s(self):
        def check(name, tells, text, line_of):
            out = ["%d: names %s, a file the game does not read" % (line_of[m.start()], m.group(0))
                   for m in re.finditer(FILE_NAME, text) if m.group(0) not in ASSET_NAMES]
            if "files" in tells:
                out += [" does not name %s" % asset for asset in ASSET_NAMES if asset not in text]
            return out
        self.places(check)

    def test_the_f5_wait_is_the_game_s(self):
        wait = "%g seconds" % (F5_LET_GO_TICKS / TICKS_PER_SECOND)

        def check(name, tells, text, line_of):
            said = [(m.start(), m.group(0)) for m in re.finditer(r"\(([\d.]+) seconds?\)", text)]
            out = ["%d: says %s, the game waits %s" % (line_of[at], s, wait) for at, s in said
                   if s != "(%s)" % wait]
            if "f5_wait" in tells and not said:
                out.append(" does not say how long F5 waits (%s)" % wait)
            return out
        self.places(check)

    def test_the_flashing_s_rate_is_reckoned_from_the_game_s_clock(self):
        statements = flash_statements()
        picked_by_parity = FLASH_TICKS == 1   # the colour follows each tick's parity

        def check(name, tells, text, line_of):
            text = " ".join(text.split())
            out = []
            for kind, statement in statements.items():
                if kind in tells and statement not in text:
                    out.append(" does not say %r" % statement)
            # Every rate a document gives is one of those.
            spans = [(m.start(), m.end()) for statement in statements.values()
                     for m in re.finditer(re.escape(statement), text)]
            for m in re.finditer(r"\b\d+ times a second\b", text):
                if not any(a <= m.start() < b for a, b in spans):
                    out.append(": says %r, which the game's clock does not give" % text[m.start() - 30:m.end()])
            if not picked_by_parity and "ticked an even or an odd" in text:
                out.append(": says the colour follows each tick, and the game picks it every %d" % FLASH_TICKS)
            return out
        self.places(check)

    def test_the_figures_are_the_game_s(self):
        figures = [
            (r"\b(\d+) × (\d+) window", (SCREEN_W, SCREEN_H), "the window's size"),
            (r"\blawn of (\d+) × (\d+) tiles", (TILES_X, TILES_Y), "the lawn"),
            (r"\b(\d+) ticks a second", (TICKS_PER_SECOND,), "the clock"),
            (r"\bthe (\d+) Hz clock", (TICKS_PER_SECOND,), "the clock"),
            (r"\bmower[_-]([\d.]+\d)[_-]", (version(),), "the version in CMakeLists.txt"),
            (r"\bseamless (\d+) s loop", (engine_seconds(),), "the engine sound's length"),
        ]

        def check(name, tells, text, line_of):
            out = []
            for pattern, game, what in figures:
                for m in re.finditer(pattern, text):
                    said = tuple(g if not g.isdigit() else int(g) for g in m.groups())
                    if said != tuple(game):
                        out.append("%d: says %s for %s, the tree %s" % (line_of[m.start()], m.group(0), what,
                                                                       "/".join(map(str, game))))
            return out
        self.places(check, FIGURE_DOCUMENTS)

    def test_the_layout_names_every_folder_and_script(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            layout = re.search(r"(?ms)^## How the code is laid out\n(.*?)(?=^## )", f.read()).group(1)
        top = top_level()
        folders = [name + "/" for name in top if os.path.isdir(os.path.join(SOURCE, name))]
        scripts = [name for name in top if name.endswith(".sh")]
        scripts += ["scripts/" + name for name in os.listdir(os.path.join(SOURCE, "scripts"))
                    if name.endswith(".sh")]
        named = set(re.findall(r"`([^`]+)`", layout))
        missing = sorted(f for f in folders if f not in named)
        missing += sorted(p for p in scripts if p not in named and os.path.basename(p) not in named)
        self.assertEqual(missing, [], "the README's layout does not name these")

    def test_the_click_out_of_full_screen_is_told_with_full_screen(self):
        # Where a desktop sends full screen no key, a click is the one way
        # back to the window: a player who reads of full screen reads of it.
        reads_the_mouse = re.search(r"\bmouse_b\b", source_text("main.cpp")) is not None

        def check(name, tells, text, line_of):
            paragraphs = re.split(r"\n\s*\n|\n\.(?:TP|IP|PP|SH)\b", "\n".join(lines_of(name)))
            told = [p for p in paragraphs if re.search(r"(?i)\bclick", p) and "full screen" in p]
            if reads_the_mouse and "keys" in tells and not told:
                return [" does not tell, beside full screen, that a click gives the window back"]
            if not reads_the_mouse and told:
                return [" tells of a click in full screen, which the game does not read"]
            return []
        self.places(check)


if __name__ == "__main__":
    unittest.main()
