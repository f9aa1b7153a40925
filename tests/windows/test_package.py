"""The zip a Windows player gets: mower.exe is a 64-bit GUI program that
imports only Windows' own DLLs, and the zip holds it with the assets and
the documents, byte for byte. Usage: test_package.py BUILD_DIR"""
import os
import re
import subprocess
import sys
import zipfile

import winehelp as wh

build = sys.argv[1]
# DLLs every Windows has: the system's, DirectX's and the C runtime's.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "ole32.dll",
               "dinput.dll", "dinput8.dll", "ddraw.dll", "dsound.dll", "winmm.dll",
               "msvcrt.dll", "advapi32.dll", "shell32.dll"}
checks = wh.Checks()
with zipfile.ZipFile(os.path.join(build, "mower-windows.zip")) as z:
    files = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}

docs = [d for d in ("README.md", "LICENSE") if os.path.exists(os.path.join(wh.ROOT, d))]
want = {"mower/mower.exe"} | {"mower/" + a for a in wh.ASSETS + tuple(docs)}
checks.check(set(files) == want, "the zip holds %s (has %s)" % (sorted(want), sorted(files)))
for name in wh.ASSETS + tuple(docs):
    with open(os.path.join(wh.ROOT, "assets" if name in wh.ASSETS else "", name), "rb") as f:
        checks.check(files.get("mower/" + name) == f.read(), "%s in the zip is the repository's" % name)
with open(os.path.join(build, "game", "mower.exe"), "rb") as f:
    checks.check(files.get("mower/mower.exe") == f.read(), "mower.exe in the zip is the one built")

info = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(build, "game", "mower.exe")],
                      capture_output=True, text=True, check=True).stdout
checks.check("file format pei-x86-64" in info, "mower.exe is a 64-bit Windows program")
m = re.search(r"^Subsystem\s+(\w+)", info, re.M)
checks.check(m is not None and int(m.group(1), 16) == 2,
             "its PE subsystem is 2, a GUI program (%s)" % (m and m.group(1)))
dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", info)}
checks.check(bool(dlls) and dlls <= SYSTEM_DLLS,
             "it imports only system DLLs (%s; others: %s)" % (sorted(dlls), sorted(dlls - SYSTEM_DLLS)))
checks.finish()
