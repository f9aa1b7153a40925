"""The folders the tests make, and their end: a test removes only a folder
it made itself, and none at all while MOWER_KEEP_TEST_FILES is set (to
look at what a run left behind)."""
import os
import shutil
import tempfile

KEEP_FILES = "MOWER_KEEP_TEST_FILES" in os.environ


def new_folder(prefix, where=None):
    """A new, empty folder of the test's own under /tmp (or `where`)."""
    return tempfile.mkdtemp(prefix=prefix, dir=where)


def remove_folder(folder):
    """Removes a folder new_folder made, unless files are to be kept."""
    if not KEEP_FILES:
        shutil.rmtree(folder, ignore_errors=True)
