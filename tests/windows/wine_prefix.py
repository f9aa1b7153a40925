"""Makes the Wine prefix the Windows tests run in: usage wine_prefix.py PREFIX."""
import os
import shutil
import subprocess
import sys

import winehelp

prefix = os.path.abspath(sys.argv[1])
shutil.rmtree(prefix, ignore_errors=True)
os.makedirs(os.path.dirname(prefix), exist_ok=True)

settings = [
    # A crash must end the program, not wait in a dialog nobody closes.
    (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
    # Xvfb has no OpenGL to speak of: draw DirectDraw surfaces with GDI.
    (r"HKCU\Software\Wine\Direct3D", "renderer", "REG_SZ", "gdi"),
    # Sound through ALSA, whose default device a test may choose in its HOME,
    # even where a PulseAudio server runs.
    (r"HKCU\Software\Wine\Drivers", "Audio", "REG_SZ", "alsa"),
]
with winehelp.Display() as display:
    env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=display.name, WINEDEBUG="-all")
    subprocess.run(["timeout", "300", winehelp.wine_program("wineboot"), "-i"], env=env, check=True)
    for key, name, kind, value in settings:
        subprocess.run([winehelp.wine_program("wine"), "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
                       env=env, check=True, capture_output=True)
    subprocess.run([winehelp.wine_program("wineserver"), "-w"], env=env, check=True)
    # Read back what the tests rely on.
    for key, name, kind, value in settings:
        out = subprocess.run([winehelp.wine_program("wine"), "reg", "query", key, "/v", name], env=env,
                             capture_output=True, text=True).stdout
        shown = "0x" + value if kind == "REG_DWORD" else value
        if shown not in out.split():
            sys.exit("prefix setting %s\\%s not in place:\n%s" % (key, name, out))
    subprocess.run([winehelp.wine_program("wineserver"), "-w"], env=env)
print("Wine prefix ready at", prefix)
