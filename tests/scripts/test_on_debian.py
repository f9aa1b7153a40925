"""scripts/on-debian.sh: a fresh system of the release asked for, with a
clone of the commit asked for, the command's status handed back, and
nothing of it left behind. It and packaging/cross-root.sh, the other
script that needs root, say so at once to a user who cannot become root."""
import os
import shutil
import subprocess
import tempfile
import unittest

from mowertest.waits import seconds

SOURCE = os.environ["MOWER_SOURCE"]
ON_DEBIAN = os.path.join(SOURCE, "scripts", "on-debian.sh")
CROSS_ROOT = os.path.join(SOURCE, "packaging", "cross-root.sh")


def git(*args):
    return subprocess.run(["git", "-C", SOURCE, *args], check=True, capture_output=True,
                          text=True, timeout=seconds(60)).stdout.strip()


def running(command_line):
    """Whether a process with this command line runs on this machine."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if f.read() == command_line:
                    return True
        except OSError:
            pass
    return False


def apt_setting(name):
    return subprocess.run(["apt-config", "dump", name], capture_output=True, text=True, timeout=seconds(60)).stdout


# What the command inside writes down about its system, one fact a file.
INSIDE = r'''
out=$1
git rev-parse HEAD > $out/commit
git status --porcelain > $out/changes
pwd > $out/folder
cat /etc/debian_version > $out/debian_version
apt-config dump Acquire::Check-Valid-Until > $out/valid_until
read line && echo "read: $line" > $out/stdin || echo none > $out/stdin
env > $out/environment
sleep 6171 &
echo $! > $out/sleeper
exit 7
'''


class OnDebian(unittest.TestCase):
    def test_a_fresh_system_with_the_commit_and_the_status(self):
        out = tempfile.mkdtemp(prefix="mower-on-debian-")
        try:
            # An older commit than the checkout's, where there is one.
            commit = git("rev-parse", "HEAD")
            if git("rev-list", "--count", "HEAD") != "1":
                commit = git("rev-parse", "HEAD^")
            env = dict(os.environ, MOWER_NOT_INSIDE="1")
            result = subprocess.run(
                [ON_DEBIAN, "--commit", commit, "--bind", out, "host", "sh", "-c", INSIDE, "sh", out],
                env=env, input="a line nobody should read\n", capture_output=True, text=True,
                timeout=seconds(1800))
            self.assertEqual(result.returncode, 7, result.stderr)

            def fact(name):
                with open(os.path.join(out, name)) as f:
                    return f.read().strip()

            self.assertEqual(fact("commit"), commit)
            self.assertEqual(fact("changes"), "", "the clone is not clean")
            self.assertEqual(fact("folder"), "/root/mower")
            with open("/etc/debian_version") as f:
                self.assertEqual(fact("debian_version").split(".")[0], f.read().strip().split(".")[0])
            self.assertEqual(fact("valid_until"), apt_setting("Acquire::Check-Valid-Until").strip())
            self.assertEqual(fact("stdin"), "none")
            self.assertNotIn("MOWER_NOT_INSIDE", fact("environment"))

            # Whatever the command left running ended with it, and the
            # system's folder is gone.
            self.assertTrue(fact("sleeper"), "the command did not start its sleep")
            self.assertFalse(running(b"sleep\x006171\x00"), "the command's sleep still runs")
            made = [line.split()[-1] for line in result.stderr.splitlines()
                    if line.startswith("making a fresh")]
            self.assertEqual(len(made), 1, result.stderr)
            self.assertFalse(os.path.exists(made[0]), "the system in %s was left" % made[0])
        finally:
            subprocess.run(["rm", "-rf", out], timeout=seconds(120))

    def test_a_wrong_commit_or_release_is_refused(self):
        for args in (["--commit", "no-such-commit", "host", "true"],
                     ["--no-clone", "no-such-release", "true"]):
            with self.subTest(args=args):
                result = subprocess.run([ON_DEBIAN, *args], capture_output=True, text=True,
                                        timeout=seconds(600))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("scripts/on-debian.sh:", result.stderr)


class WithoutRoot(unittest.TestCase):
    def test_a_user_who_cannot_become_root_is_told_so(self):
        """As root, the scripts run as the user nobody (no sudo for nobody,
        and, in a session of its own, no terminal to ask a password on)."""
        if os.geteuid() == 0:
            as_user = [shutil.which("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"]
        elif not shutil.which("sudo") or subprocess.run(["sudo", "-n", "true"], capture_output=True,
                                                        timeout=seconds(60)).returncode != 0:
            as_user = []
        else:
            self.skipTest("this user may use sudo without a password: nothing to refuse")
        # The user runs copies of the scripts: the checkout may be in a
        # folder only its owner can read (root's home in a fresh system).
        copy = tempfile.mkdtemp(prefix="mower-scripts-")
        self.addCleanup(shutil.rmtree, copy, True)
        os.chmod(copy, 0o755)
        for name in ("scripts/on-debian.sh", "scripts/debian-system.sh", "packaging/cross-root.sh"):
            os.makedirs(os.path.join(copy, os.path.dirname(name)), 0o755, exist_ok=True)
            shutil.copy(os.path.join(SOURCE, name), os.path.join(copy, name))
        for script, args in [(ON_DEBIAN, ["host", "true"]), (CROSS_ROOT, ["arm64"])]:
            name = os.path.relpath(script, SOURCE)
            with self.subTest(script=os.path.basename(script)):
                result = subprocess.run(as_user + ["sh", os.path.join(copy, name)] + args,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=seconds(60), start_new_session=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertRegex(result.stderr, r"\A%s: needs root\b[^\n]*\n\Z" % name.replace(".", r"\."))


if __name__ == "__main__":
    unittest.main()
