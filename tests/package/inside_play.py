"""Run inside a fresh Debian system by test_play.py, as root, with the tools
the installed game's tests need already there:
  inside_play.py DEB INSTALLED_GAME_TEST
installs the .deb with apt-get, which takes its dependencies from Debian as
on a player's machine; plays it (INSTALLED_GAME_TEST: debian/tests'
script); then removes and purges it and the dependencies it brought, and
compares the system's files and dpkg's state with what they were before."""
import hashlib
import os
import stat
import subprocess
import sys
import time
import unittest

DEB, INSTALLED_GAME_TEST = sys.argv[1:3]
LAUNCHER = "/usr/games/mower"
# What changes on any system as apt and dpkg work, whatever they install:
# logs, caches (apt's downloads, man's index), apt's and dpkg's own records
# (dpkg's state is compared package by package instead), and the folders
# of the running system and of this test (the bound ones).
NOT_COMPARED = ("/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp", "/var/log", "/var/cache",
                "/var/lib/apt", "/var/lib/dpkg", os.path.dirname(DEB),
                os.path.dirname(os.path.abspath(__file__)), os.path.dirname(INSTALLED_GAME_TEST))


def run(*args, check=True, env=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=900, env=env,
                            stdin=subprocess.DEVNULL)
    if check and result.returncode != 0:
        raise AssertionError("%s ended with %d:\n%s%s" % (" ".join(args), result.returncode,
                                                          result.stdout[-4000:], result.stderr[-4000:]))
    return result


def files():
    """Every file, folder and link, with its type, mode, owner and content."""
    found = {}
    for top, dirs, names in os.walk("/"):
        dirs[:] = [d for d in dirs if os.path.join(top, d) not in NOT_COMPARED]
        for name in dirs + names:
            path = os.path.join(top, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    content = hashlib.sha256(f.read()).hexdigest()
            elif stat.S_ISLNK(info.st_mode):
                content = os.readlink(path)
            else:
                content = ""
            found[path] = (stat.filemode(info.st_mode), info.st_uid, info.st_gid, content)
    return found


def packages():
    """Every package dpkg knows, with its version and state."""
    listed = run("dpkg-query", "-W", "-f", "${binary:Package} ${Version} ${db:Status-Abbrev}\n").stdout
    return set(listed.splitlines())


def changed(before, after):
    return sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))


class FreshSystem(unittest.TestCase):
    def test_installed_from_debian_played_and_purged_to_nothing(self):
        apt = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        start = time.monotonic()
        files_before, packages_before = files(), packages()
        run("apt-get", "-q", "install", "-y", "--no-install-recommends", DEB, env=apt)
        installed = packages() - packages_before
        print("apt-get installed %d packages in %.0f s" % (len(installed), time.monotonic() - start))
        names = {entry.split(":")[0].split()[0] for entry in installed}
        self.assertIn("mower", names)
        self.assertTrue(any(name.startswith("liballegro4") for name in names),
                        "Allegro's library came from Debian: %s" % sorted(names))

        played = time.monotonic()
        game = run(INSTALLED_GAME_TEST, check=False)
        print(game.stdout + game.stderr)
        self.assertEqual(game.returncode, 0, "the installed game's tests failed")
        # Without a display the game gives up with status 1, and the
        # launcher hands that on.
        alone = run(LAUNCHER, check=False, env={"PATH": "/nonexistent", "HOME": "/root"})
        self.assertEqual(alone.returncode, 1, alone.stdout + alone.stderr)
        self.assertIn("cannot start the Allegro library", alone.stdout)
        print("played in %.0f s" % (time.monotonic() - played))

        removed = time.monotonic()
        run("apt-get", "-q", "purge", "-y", "mower", env=apt)
        run("apt-get", "-q", "autoremove", "--purge", "-y", env=apt)
        print("removed and purged in %.0f s" % (time.monotonic() - removed))
        self.assertEqual(sorted(packages() ^ packages_before), [], "dpkg's state differs")
        self.assertEqual(changed(files_before, files()), [], "files differ")
        print("in this system: %.0f s" % (time.monotonic() - start))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], testRunner=unittest.TextTestRunner(stream=sys.stdout, verbosity=2))
