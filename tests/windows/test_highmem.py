"""The 64-bit address case: highmem.cpp, built against the same static
Allegro as mower.exe, draws the victory screen into a bitmap above 4 GB.
Usage: test_highmem.py BUILD_DIR PREFIX"""
import os
import re
import subprocess
import sys

import winehelp as wh

build, prefix = sys.argv[1], sys.argv[2]
allegro = os.path.join(build, "allegro")
exe = os.path.join(build, "highmem.exe")
checks = wh.Checks()
subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++17", "-O2", "-DALLEGRO_STATICLINK",
                "-I", os.path.join(allegro, "include"), "-I", os.path.join(wh.ROOT, "src"),
                os.path.join(wh.ROOT, "tests", "windows", "highmem.cpp"),
                os.path.join(allegro, "lib", "liballeg.a"), "-o", exe,
                "-static", "-lkernel32", "-luser32", "-lgdi32", "-lcomdlg32", "-lole32",
                "-ldinput", "-lddraw", "-ldxguid", "-lwinmm", "-ldsound"], check=True)
with wh.Display() as display:
    wine = wh.Wine(prefix, display)
    proc = wine.start([exe], cwd=build, limit=120)
    try:
        out, _ = proc.communicate(timeout=150)
    finally:
        if proc.poll() is None:
            proc.kill()
        wine.stop_all()
wh.log(out.strip())
m = re.search(r"address=0x([0-9a-f]+) differ=(\d+) text=(\d+)", out)
checks.check(proc.returncode == 0, "the program ran to its end (status %s)" % proc.returncode)
if checks.check(m is not None, "it reported what it drew"):
    address, differ, text = int(m.group(1), 16), int(m.group(2)), int(m.group(3))
    checks.check(address >= 1 << 32, "the bitmap's pixels lie above 4 GB (0x%x)" % address)
    checks.check(differ == 0, "drawn above 4 GB it equals the ordinary bitmap (%d pixels differ)" % differ)
    # The roll's 113 lines in black, a rectangle and its outline: plenty of pixels.
    checks.check(text > 1000, "the credits' black text is there (%d pixels)" % text)
checks.finish()
