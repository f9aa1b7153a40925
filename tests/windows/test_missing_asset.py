"""mower.exe under Wine without one of its assets: a message box naming the
file comes up, a key dismisses it, and the program ends with status 1.
Usage: test_missing_asset.py BUILD_DIR PREFIX"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import winehelp as wh
from mowertest.waits import wait_for

build, prefix = sys.argv[1], sys.argv[2]


def read(path):
    with open(path) as f:
        return f.read()


checks = wh.Checks()
game = wh.unpack_game(os.path.join(build, "mower-windows.zip"))
try:
    for missing in wh.ASSETS:
        folder = tempfile.mkdtemp(prefix="mower-missing-")
        for name in os.listdir(game):
            if name != missing:
                shutil.copy(os.path.join(game, name), folder)
        trace = os.path.join(folder, "msgbox.log")
        with wh.Display() as display, open(trace, "w") as err:
            # Wine's msgbox channel logs the text of every message box shown.
            wine = wh.Wine(prefix, display, debug="-all,+msgbox")
            started = time.monotonic()
            proc = wine.start(["mower.exe"], cwd=folder, limit=300, stderr=err)
            try:
                # Wine's msgbox channel logs the box as it sets it up; the
                # box is then the window on screen that is not the game's
                # 480 x 320 (which shrinks off screen for the text mode).
                # Wine's first start on a busy machine can take minutes.
                try:
                    wait_for("Wine's log of a message box", lambda: "MSGBOX_OnInit" in read(trace), 180)
                except AssertionError as late:
                    wh.log(late)
                text = read(trace)
                boxes = checks.until("without %s a message box comes up" % missing,
                                     lambda: [w for w in display.visible_windows("mower")
                                              if w[3:] != (480, 320) and w[1] >= 0 and w[2] >= 0], 20)
                wh.log("looked for the box for %.1f s" % (time.monotonic() - started))
                if not boxes:
                    wh.log("the program is %s; Wine said:\n%s" % (
                        "running" if proc.poll() is None else "gone (%s)" % proc.poll(),
                        "\n".join(text.splitlines()[-15:])))
                said = [l for l in text.splitlines() if "MSGBOX_OnInit" in l]
                checks.check(any('\\"%s\\"' % missing in l for l in said),
                             "the message box names %s (%s)" % (missing, said))
                status = None
                if boxes:
                    _, x, y, w, h = boxes[0]
                    display.pointer_to(x + w // 2, y + h // 2)
                    # A key may come before the box has the focus, and Wine
                    # can lose one: press again until the program has ended.
                    for _ in range(10):
                        display.hold_key("Return", 0.1)
                        try:
                            status = proc.wait(6)
                            break
                        except subprocess.TimeoutExpired:
                            pass
                if not checks.check(status == 1, "after the box is dismissed the program ends "
                                    "with status 1 (got %s)" % status):
                    # Were the keys lost, or did the program hang on its way out?
                    wh.log("the box is %s" % ("still up" if [
                        w for w in display.visible_windows("mower") if w in boxes] else "gone"))
            finally:
                if proc.poll() is None:
                    proc.kill()
                wine.stop_all()
        shutil.rmtree(folder, ignore_errors=True)
finally:
    wh.remove_tree(game)
checks.finish()
