"""Every General MIDI instrument freepats has is there for the game in both
forms the build makes: the pack beside the program in build/ (patches.dat,
as the Windows zip has it) and the index of freepats' own files that the
Debian package installs (default.cfg). A program or drum key freepats has
no patch for plays the one chosen for it, and the documents' table of
those says what the index does."""
import os
import re
import unittest

from mowertest.facts import SOURCE
from mowertest.game import GAME
from mowertest.patches import PROGRAMS, PatchSet, beside

FREEPATS_CFG = os.environ["MOWER_FREEPATS_CFG"]
SET = os.environ["MOWER_PATCH_SET"]

# (kind, number, the freepats patch that plays for it: its number)
FALLBACKS = [
    ("program", 3, 2),      # honky-tonk piano: electric grand piano
    ("program", 10, 9),     # music box: glockenspiel
    ("program", 11, 9),     # vibraphone: glockenspiel and xylophone as near, the lower
    ("program", 12, 13),    # marimba: xylophone
    ("program", 41, 40),    # viola: violin
    ("program", 43, 42),    # contrabass: cello
    ("program", 52, 53),    # choir aahs: voice oohs
    ("program", 87, 84),    # bass and lead: charang, of its family (new age, 88, is a pad)
    ("program", 91, 88),    # choir pad: new age
    ("program", 105, 104),  # banjo: sitar, the one ethnic instrument freepats has
    ("program", 127, 125),  # gunshot: helicopter
    ("drum key", 28, 39),   # slap: hand clap
    ("drum key", 83, 84),   # jingle bell: bell tree
    ("drum key", 85, 75),   # castanets: claves
    ("drum key", 86, 41),   # mute surdo: low floor tom
]
# The documents that tell the player what plays for what.
DOCUMENTS = ["README.md", "windows/README.md", "packaging/mower.6.in"]


def freepats():
    """freepats' own index: {"program": {n: patch file name}, "drum key": ...}."""
    found, section = {"program": {}, "drum key": {}}, None
    with open(FREEPATS_CFG) as f:
        for line in f:
            words = line.split()
            if words[:2] == ["bank", "0"]:
                section = found["program"]
            elif words[:2] == ["drumset", "0"]:
                section = found["drum key"]
            elif words[:1] in (["bank"], ["drumset"]):
                section = None
            elif section is not None and words and words[0].isdigit():
                section[int(words[0])] = os.path.basename(words[1])
    return found


def patch_name(name):
    """A patch as either set names it: the pack by its file name in the
    stage (drums with a prefix), the index by freepats' own path."""
    return re.sub(r"^drum_", "", os.path.basename(name))


def what_plays(patch_set, kind, number):
    index = patch_set.programs if kind == "program" else patch_set.drums
    name = index.get(number)
    return patch_name(name) if name and patch_set.plays(name) else None


def number_of(name):
    """freepats' number of a patch, from its file name (005_Name.pat)."""
    return int(name.split("_", 1)[0])


class Patches(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.freepats = freepats()
        cls.sets = {"the pack beside the program": beside(GAME), "the index of freepats' files": PatchSet(SET)}

    def test_every_program_and_every_drum_key_of_freepats_plays(self):
        for where, patch_set in self.sets.items():
            for kind, patches in self.freepats.items():
                with self.subTest(where=where, kind=kind):
                    wrong = {n: what_plays(patch_set, kind, n) for n, name in patches.items()
                             if what_plays(patch_set, kind, n) != name}
                    self.assertEqual(wrong, {}, "%ss that do not play freepats' own patch" % kind)
            with self.subTest(where=where, kind="every program"):
                silent = [p for p in range(PROGRAMS) if what_plays(patch_set, "program", p) is None]
                self.assertEqual(silent, [], "programs with no sound")

    def test_what_freepats_lacks_plays_the_nearest_of_its_kind(self):
        for where, patch_set in self.sets.items():
            for kind, number, instead in FALLBACKS:
                with self.subTest(where=where, kind=kind, number=number):
                    self.assertNotIn(number, self.freepats[kind])
                    self.assertEqual(what_plays(patch_set, kind, number), self.freepats[kind][instead])

    def test_both_sets_play_the_same(self):
        pack, index = self.sets.values()
        for kind in self.freepats:
            with self.subTest(kind=kind):
                numbers = range(PROGRAMS) if kind == "program" else sorted(set(pack.drums) | set(index.drums))
                self.assertEqual({n: what_plays(pack, kind, n) for n in numbers},
                                 {n: what_plays(index, kind, n) for n in numbers})

    def test_the_documents_say_what_plays_for_what_freepats_lacks(self):
        # Each document's section on a tune of one's own lists, family by
        # family, "N → M": program N plays freepats' M; then the drum keys.
        index = self.sets["the index of freepats' files"]
        wanted = {}
        for kind in self.freepats:
            numbers = range(PROGRAMS) if kind == "program" else index.drums
            wanted[kind] = {n: number_of(what_plays(index, kind, n)) for n in numbers
                            if n not in self.freepats[kind]}
        for document in DOCUMENTS:
            with self.subTest(document=document):
                with open(os.path.join(SOURCE, document)) as f:
                    text = f.read()
                section = re.search(r"(?s)[Aa] tune of your own.*?(?=\n#|\n\.SH|\Z)", text)
                self.assertIsNotNone(section, "%s has no section on a tune of one's own" % document)
                told, kind = {"program": {}, "drum key": {}}, "program"
                for line in section.group(0).splitlines():
                    # the drum keys come last, in a row of their own
                    if re.match(r"\W*Drum keys", line):
                        kind = "drum key"
                    for number, instead in re.findall(r"(\d+) (?:→|\\\(->) (\d+)", line):
                        told[kind][int(number)] = int(instead)
                self.assertEqual(told, wanted)


if __name__ == "__main__":
    unittest.main()
