"""mower.exe under Wine without one of its assets: a message box naming the
file comes up, a key dismisses it, and the program ends with the failure
status."""
import os
import shutil
import subprocess
import time
import unittest

from mowertest.facts import ASSET_NAMES, FAILURE_STATUS, SCREEN_H, SCREEN_W
from mowertest.folders import new_folder, remove_folder
from mowertest.waits import WaitTimedOut, seconds, wait_for
from mowertest.wine import Display, Wine, log, unpack_game


def read(path):
    with open(path) as f:
        return f.read()


class MissingAsset(unittest.TestCase):
    def setUp(self):
        self.game = unpack_game(self.addCleanup)

    def test_a_message_box_names_the_missing_file_and_the_program_fails(self):
        for missing in ASSET_NAMES:
            with self.subTest(missing=missing):
                folder = new_folder("mower-missing-")
                self.addCleanup(remove_folder, folder)
                for name in os.listdir(self.game):
                    if name != missing:
                        shutil.copy(os.path.join(self.game, name), folder)
                self.check_without(folder, missing)

    def check_without(self, folder, missing):
        trace = os.path.join(folder, "msgbox.log")
        started = time.monotonic()
        # Wine's msgbox channel logs the text of every message box shown.
        with Display() as display, open(trace, "w") as err, \
                Wine(display, debug="-all,+msgbox").running(["mower.exe"], cwd=folder, limit=300, stderr=err) as proc:
            # Wine's msgbox channel logs the box as it sets it up; the
            # box is then the window on screen that is not the game's
            # (which shrinks off screen for the text mode). Wine's first
            # start on a busy machine can take minutes.
            try:
                wait_for("Wine's log of a message box", lambda: "MSGBOX_OnInit" in read(trace), timeout=180)
            except WaitTimedOut as late:
                log(late)

            def box():
                return [w for w in display.visible_windows("mower")
                        if w[3:] != (SCREEN_W, SCREEN_H) and w[1] >= 0 and w[2] >= 0]
            try:
                boxes = wait_for("without %s a message box" % missing, box, done=len, timeout=20)
            except WaitTimedOut as failure:
                raise AssertionError("%s; the program is %s; Wine said:\n%s" % (
                    failure, "running" if proc.poll() is None else "gone (%s)" % proc.poll(),
                    "\n".join(read(trace).splitlines()[-15:]))) from None
            log("the box came up in %.1f s" % (time.monotonic() - started))
            said = [line for line in read(trace).splitlines() if "MSGBOX_OnInit" in line]
            self.assertTrue(any('\\"%s\\"' % missing in line for line in said),
                            "the message box does not name %s: %s" % (missing, said))
            _, x, y, w, h = boxes[0]
            display.pointer_to(x + w // 2, y + h // 2)
            # A key may come before the box has the focus, and Wine can
            # lose one: press again until the program has ended.
            status = None
            for _ in range(10):
                display.hold_key("Return", 0.1)
                try:
                    status = proc.wait(seconds(6))
                    break
                except subprocess.TimeoutExpired:
                    pass
            # Were the keys lost, or did the program hang on its way out?
            self.assertEqual(status, FAILURE_STATUS, "after Return on the box the program %s; the box is %s"
                             % ("still runs" if status is None else "ended so",
                                "still up" if [b for b in display.visible_windows("mower") if b in boxes]
                                else "gone"))


if __name__ == "__main__":
    unittest.main()
