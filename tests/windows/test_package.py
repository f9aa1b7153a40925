"""The zip a Windows player gets: mower.exe is a 64-bit GUI program that
imports only Windows' own DLLs, and the zip holds it with patches.dat, the
assets and the documents, byte for byte, in a fixed order with fixed modes
and times, so that the same commit gives the same zip.
Usage: test_package.py BUILD_DIR LINUX_PATCHES"""
import datetime
import os
import re
import subprocess
import sys
import zipfile

import winehelp as wh

build, linux_patches = sys.argv[1], sys.argv[2]
# DLLs every Windows has: the system's, DirectX's and the C runtime's.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "ole32.dll",
               "dinput.dll", "dinput8.dll", "ddraw.dll", "dsound.dll", "winmm.dll",
               "msvcrt.dll", "advapi32.dll", "shell32.dll"}
checks = wh.Checks()
with zipfile.ZipFile(os.path.join(build, "mower-windows.zip")) as z:
    entries = z.infolist()
    files = {i.filename: z.read(i) for i in entries if not i.is_dir()}

docs = [d for d in ("README.md", "LICENSE") if os.path.exists(os.path.join(wh.ROOT, d))]
order = ["mower/", "mower/mower.exe", "mower/patches.dat"] + ["mower/" + a for a in wh.ASSETS + tuple(docs)] \
    + ["mower/LICENSE-patches.txt"]
checks.check([i.filename for i in entries] == order,
             "the zip holds %s in that order (has %s)" % (order, [i.filename for i in entries]))
for name in wh.ASSETS + tuple(docs):
    with open(os.path.join(wh.ROOT, "assets" if name in wh.ASSETS else "", name), "rb") as f:
        checks.check(files.get("mower/" + name) == f.read(), "%s in the zip is the repository's" % name)
with open(os.path.join(build, "game", "mower.exe"), "rb") as f:
    checks.check(files.get("mower/mower.exe") == f.read(), "mower.exe in the zip is the one built")
# DIGMID's instruments, made by the same rule as the Linux build's.
with open(linux_patches, "rb") as f:
    checks.check(files.get("mower/patches.dat") == f.read(), "patches.dat in the zip is the Linux build's")
notice = files.get("mower/LICENSE-patches.txt", b"").decode()
checks.check("As a special exception, if you create a composition" in notice
             and "GNU GENERAL PUBLIC LICENSE" in notice and "Version 2, June 1991" in notice,
             "LICENSE-patches.txt gives the freepats exception and the GPL version 2")

# Nothing of the machine or the moment of the build: each entry has the
# last commit's time in UTC (zip keeps even seconds and rounds odd ones up),
# and a mode of its kind.
commit = subprocess.run(["git", "-C", wh.ROOT, "log", "-1", "--format=%ct"],
                        capture_output=True, text=True).stdout.strip()
if commit:
    when = datetime.datetime.fromtimestamp(int(commit) + int(commit) % 2, datetime.timezone.utc)
    times = {datetime.datetime(*i.date_time) for i in entries}
    checks.check(times == {when.replace(tzinfo=None)}, "every entry has the last commit's time %s (has %s)"
                 % (when, sorted(str(t) for t in times)))
modes = {i.filename: (i.external_attr >> 16) & 0o7777 for i in entries}
want_modes = {n: 0o755 if n in ("mower/", "mower/mower.exe") else 0o644 for n in order}
checks.check(modes == want_modes, "modes 755 for the folder and the program, 644 for the rest (%s)"
             % {n: oct(m) for n, m in modes.items()})
checks.check(all(not i.extra for i in entries), "no extra fields (owner ids, extra time stamps)")

info = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(build, "game", "mower.exe")],
                      capture_output=True, text=True, check=True).stdout
checks.check("file format pei-x86-64" in info, "mower.exe is a 64-bit Windows program")
exe = files.get("mower/mower.exe", b"")
pe = int.from_bytes(exe[0x3C:0x40], "little")
stamp = exe[pe + 8:pe + 12] if exe[pe:pe + 4] == b"PE\0\0" else None
checks.check(stamp == b"\0\0\0\0", "its header has no link time (%s)" % (stamp and stamp.hex()))
m = re.search(r"^Subsystem\s+(\w+)", info, re.M)
checks.check(m is not None and int(m.group(1), 16) == 2,
             "its PE subsystem is 2, a GUI program (%s)" % (m and m.group(1)))
dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", info)}
checks.check(bool(dlls) and dlls <= SYSTEM_DLLS,
             "it imports only system DLLs (%s; others: %s)" % (sorted(dlls), sorted(dlls - SYSTEM_DLLS)))
checks.finish()
