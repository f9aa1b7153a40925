"""The packaged game's window as a desktop sees it, under a window manager
(openbox, on the tests' own Xvfb): the icon its WM_HINTS give is the
package's menu icon of that size, pixel for pixel, and its class is the one
the package's menu entry names in StartupWMClass, so that a panel or dock
shows the running game as its menu entry, with that icon."""
import os
import shutil
import unittest

from mowertest.game import Xvfb, icon_mismatch, read_png
from mowertest.packages import desktop_entry, unpack_deb
from mowertest.realgame import RealGame, WindowManager
from mowertest.xwindow import XConnection

APP_ID = os.environ["MOWER_APP_ID"]


class PackagedGamesWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = unpack_deb()
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.entry = desktop_entry(os.path.join(cls.root, "usr/share/applications/%s.desktop" % APP_ID))
        server = Xvfb()
        cls.addClassCleanup(server.close)
        cls.addClassCleanup(WindowManager(server.display).close)
        # The program and the assets as the package installs them, started
        # as the launcher starts it: in the assets' folder.
        game = RealGame(server.display, command=[os.path.join(cls.root, "usr/lib/games/mower/mower")],
                        cwd=os.path.join(cls.root, "usr/share/games/mower"), record=False)
        cls.addClassCleanup(game.close)
        with XConnection(server.display) as x:
            cls.window_class = x.window_class(game.window)
            cls.icon = x.hinted_icon(game.window)

    def test_the_window_shows_the_menu_icon_of_its_size(self):
        self.assertIsNotNone(self.icon, "the window's WM_HINTS give no icon")
        size = self.icon.shape[0]
        menu_icon = os.path.join(self.root, "usr/share/icons/hicolor/%dx%d/apps/mower.png" % (size, size))
        self.assertTrue(os.path.exists(menu_icon), "a window icon of %s, and no menu icon of that size"
                        % (self.icon.shape[:2],))
        self.assertIsNone(icon_mismatch(self.icon, read_png(menu_icon)))

    def test_its_class_is_the_one_the_menu_entry_names(self):
        self.assertIn("StartupWMClass", self.entry, "the menu entry names no window class")
        self.assertIsNotNone(self.window_class, "the window has no WM_CLASS")
        self.assertEqual(self.window_class[1], self.entry["StartupWMClass"])


if __name__ == "__main__":
    unittest.main()
