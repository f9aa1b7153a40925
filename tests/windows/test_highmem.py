"""The 64-bit address case: highmem.cpp, built against the same static
Allegro as mower.exe, draws the victory screen into a bitmap above 4 GB."""
import os
import re
import subprocess
import unittest

from mowertest.facts import SOURCE
from mowertest.wine import BUILD, Display, Wine, log
from mowertest.waits import seconds


class HighMemory(unittest.TestCase):
    def test_the_victory_screen_drawn_above_4_gb_equals_the_ordinary_one(self):
        allegro = os.path.join(BUILD, "allegro")
        exe = os.path.join(BUILD, "highmem.exe")
        subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++17", "-O2", "-DALLEGRO_STATICLINK",
                        "-I", os.path.join(allegro, "include"), "-I", os.path.join(SOURCE, "src"),
                        os.path.join(SOURCE, "tests", "windows", "highmem.cpp"),
                        os.path.join(allegro, "lib", "liballeg.a"), "-o", exe,
                        "-static", "-lkernel32", "-luser32", "-lgdi32", "-lcomdlg32", "-lole32",
                        "-ldinput", "-lddraw", "-ldxguid", "-lwinmm", "-ldsound"], check=True, timeout=seconds(300))
        with Display() as display, Wine(display).running([exe], cwd=BUILD, limit=120) as proc:
            out, _ = proc.communicate(timeout=seconds(150))
        log(out.strip())
        self.assertEqual(proc.returncode, 0, "the program did not run to its end")
        said = re.search(r"address=0x([0-9a-f]+) differ=(\d+) text=(\d+)", out)
        self.assertIsNotNone(said, "it did not report what it drew")
        address, differ, text = int(said.group(1), 16), int(said.group(2)), int(said.group(3))
        self.assertGreaterEqual(address, 1 << 32, "the bitmap's pixels lie at 0x%x, below 4 GB" % address)
        self.assertEqual(differ, 0, "pixels drawn above 4 GB that differ from the ordinary bitmap")
        # The roll's lines in black, a rectangle and its outline: plenty of pixels.
        self.assertGreater(text, 1000, "the credits' black text is missing")


if __name__ == "__main__":
    unittest.main()
