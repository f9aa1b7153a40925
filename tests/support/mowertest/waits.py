"""The one wait the tests use, and the one scale of their time limits.

Every time limit in the tests is what a quiet machine needs, with room to
spare; a slow machine (two busy cores, qemu) sets MOWER_TIME_SCALE once,
and seconds() stretches every limit by it. wait_for and the support
package's runs (run_game, RealGame, the tools they call) take limits on the
quiet scale and stretch them themselves; a test that waits on a process of
its own passes seconds(n)."""
import os
import subprocess
import time

TIME_SCALE = float(os.environ.get("MOWER_TIME_SCALE") or 1)
if not TIME_SCALE > 0:
    raise ValueError("MOWER_TIME_SCALE is %r: a factor above 0 (2 for twice as long)"
                     % os.environ["MOWER_TIME_SCALE"])


def seconds(limit):
    """A time limit (in seconds, on a quiet machine) on this machine's scale."""
    return limit * TIME_SCALE


class WaitTimedOut(AssertionError):
    """What a wait raises when its time runs out: it names what was waited
    for. A failure of its own in what it polls passes through as it is."""


def is_yes_or_no(value):
    """A plain True or False, or numpy's (what its comparisons give)."""
    kind = type(value)
    return kind is bool or (kind.__module__ == "numpy" and kind.__name__ in ("bool_", "bool"))


def wait_for(what, poll, *, done=None, timeout=30, step=0.05):
    """Calls poll() until done(value) is true, and returns that value;
    raises WaitTimedOut if that does not come within timeout seconds
    (stretched by seconds()). Without done, poll answers yes or no itself:
    it returns True or False, nothing else."""
    limit = seconds(timeout)
    deadline = time.monotonic() + limit
    while True:
        value = poll()
        if done is not None:
            finished = done(value)
        elif is_yes_or_no(value):
            finished = bool(value)
        else:
            raise TypeError("%s: the poll returned %r; a value is waited for with done=, "
                            "the test it must pass" % (what, value))
        if finished:
            return value
        if time.monotonic() > deadline:
            raise WaitTimedOut("%s: not within %g s" % (what, limit))
        time.sleep(step)


def stop_process(process, limit=10):
    """Ends a process that may still run: asked to end, then killed if it
    has not within `limit` seconds; waited for either way."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds(limit))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=seconds(limit))
