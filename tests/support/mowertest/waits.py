"""The one wait the tests use: a condition polled until a deadline."""
import time


def wait_for(what, condition, timeout=30, step=0.05):
    """What condition() returns once it is true. Fails, naming what was
    waited for, if it is not true within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %g s" % (what, timeout))
        time.sleep(step)
