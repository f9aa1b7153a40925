"""The documents say what the game does: the victory screen's colours, the
keys, the files it reads and how long F5 waits are read from the game's
source (mowertest.facts), and every document that tells a player of them
is held against it. A change to the game fails here with every place that
still says the old thing."""
import os
import re
import unittest

from mowertest.facts import (ASSET_NAMES, COLOUR_NAMES, F5_LET_GO_TICKS, FLASH_NAMES, KEYS, SOURCE,
                             TICKS_PER_SECOND, source_text)

# What a player reads about the game, and what each of them tells.
DOCUMENTS = {
    "README.md": {"colours", "keys", "files"},
    "packaging/mower.6.in": {"colours", "keys", "files", "f5_wait"},
    "packaging/mower.metainfo.xml.in": {"colours", "keys"},
    "debian/control": {"colours"},
    "windows/README.md": set(),
}
# The library's key names as the documents write them.
KEY_WORDS = {"ESC": "Esc", "UP": "arrow", "DOWN": "arrow", "LEFT": "arrow", "RIGHT": "arrow"}
COLOUR = "|".join(COLOUR_NAMES)
FILE_NAME = r"\b[\w-]+\.(?:bmp|wav|mid|midi)\b"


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
    def places(self, check):
        """Runs check(name, text, line_of) on every document; one failure
        naming every place it returned."""
        wrong = []
        for name, tells in DOCUMENTS.items():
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
