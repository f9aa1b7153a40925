"""Makes the Wine prefix the Windows tests run in, at MOWER_WIN_PREFIX, and
reads back the settings they rely on. A prefix made here before is made
anew; any other folder found there is left as it is, and the prefix not
made."""
import os
import shutil
import subprocess
import sys

from mowertest.wine import PREFIX, Display, log, wine_program
from mowertest.waits import seconds

# wineboot's first start of a prefix takes a minute or two on a busy machine.
BOOT_SECONDS = 300
SETTINGS = [
    # A crash must end the program, not wait in a dialog nobody closes.
    (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
    # Xvfb has no OpenGL to speak of: draw DirectDraw surfaces with GDI.
    (r"HKCU\Software\Wine\Direct3D", "renderer", "REG_SZ", "gdi"),
    # Sound through ALSA, whose default device a test may choose in its HOME,
    # even where a PulseAudio server runs.
    (r"HKCU\Software\Wine\Drivers", "Audio", "REG_SZ", "alsa"),
]


# Written into each prefix made here: only a folder holding it is removed.
MARK = "made-by-mower-tests"


def remove_old(prefix):
    """Removes a prefix made here before, or an empty folder; refuses any
    other."""
    if not os.path.lexists(prefix):
        return
    if os.path.isdir(prefix) and not os.path.islink(prefix) and not os.listdir(prefix):
        os.rmdir(prefix)
        return
    if not os.path.isdir(prefix) or os.path.islink(prefix) or not os.path.isfile(os.path.join(prefix, MARK)):
        sys.exit("%s is there and no prefix these tests made: it is left as it is, and no prefix made "
                 "(remove it, or name another folder)" % prefix)
    shutil.rmtree(prefix)


def make(prefix):
    remove_old(prefix)
    os.makedirs(prefix)
    open(os.path.join(prefix, MARK), "w").close()
    with Display() as display:
        env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=display.name, WINEDEBUG="-all")

        def run(*args, timeout=120, check=True):
            return subprocess.run(args, env=env, check=check, capture_output=True, text=True,
                                  timeout=seconds(timeout)).stdout
        run(wine_program("wineboot"), "-i", timeout=BOOT_SECONDS)
        for key, name, kind, value in SETTINGS:
            run(wine_program("wine"), "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")
        run(wine_program("wineserver"), "-w")
        for key, name, kind, value in SETTINGS:
            out = run(wine_program("wine"), "reg", "query", key, "/v", name, check=False)
            shown = "0x" + value if kind == "REG_DWORD" else value
            if shown not in out.split():
                sys.exit("prefix setting %s\\%s not in place:\n%s" % (key, name, out))
        run(wine_program("wineserver"), "-w", check=False)


if __name__ == "__main__":
    if not PREFIX:
        sys.exit("MOWER_WIN_PREFIX names no folder")
    make(os.path.abspath(PREFIX))
    log("Wine prefix ready at", PREFIX)
