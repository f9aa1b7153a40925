"""Two cores, as the CI machine has them, for the tests that load the
machine themselves.

    os.sched_setaffinity(0, two_cores())   # this process and what it starts
    with TwoBusyCores():                    # the same, and kept busy
        ...

TwoBusyCores keeps every core of the two but one busy, with a plain busy
loop at the lowest priority, as other work on a busy machine does; on
leaving, the loop is ended and the process may use the cores it could
before."""
import os
import subprocess
import sys

from mowertest.waits import seconds

BUSY_LOOP = "import os\nos.nice(19)\nwhile True:\n    pass\n"


def two_cores():
    """The first two of the cores this process may use."""
    return set(sorted(os.sched_getaffinity(0))[:2])


class TwoBusyCores:
    def __enter__(self):
        self.before = os.sched_getaffinity(0)
        cores = two_cores()
        os.sched_setaffinity(0, cores)
        self.loops = [subprocess.Popen([sys.executable, "-c", BUSY_LOOP]) for _ in range(len(cores) - 1)]
        return self

    def __exit__(self, *exc):
        for loop in self.loops:
            loop.kill()
            loop.wait(timeout=seconds(10))
        os.sched_setaffinity(0, self.before)
