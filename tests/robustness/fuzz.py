"""Fuzzes the game's asset loading: mutants of the game's own files and of
other seed files (truncations, extreme header fields, random byte flips,
random bytes, run-length codes) fed to load_asset, which checks and loads each
as the game's set-up does.

    fuzz.py LOAD_ASSET ASSET_DIR [--seeds DIR] [--count N] [--seed S] [--raw]
            [--keep DIR] [--valgrind]

Prints each crash or hang (the loader killed by a signal, a sanitizer or
valgrind report, or no answer within the time limit) and exits 1 if there was
any. --seeds adds the files of a folder (kinds of picture the game's own are
not: OS/2, short palettes, run-length coded); --count is per seed file.
--raw skips the game's check, to see what the library's loaders do alone;
--keep saves the inputs that crashed or hung; --valgrind runs load_asset
(then a build without sanitizers) under valgrind, which also sees the memory
errors inside the library itself. So does a build of the library itself with
the sanitizers, put first with LD_LIBRARY_PATH. By hand, from the top
folder: PYTHONPATH=tests/support python3 tests/robustness/fuzz.py ...
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

from mowertest.facts import ASSET_NAMES as NAMES
from mowertest.waits import seconds

# Header fields worth pushing to their limits: (offset, size, big-endian).
FIELDS = {
    "os2.bmp": [(2, 4, False), (10, 4, False), (14, 4, False), (18, 2, False), (20, 2, False),
                (22, 2, False), (24, 2, False)],
    ".bmp": [(2, 4, False), (10, 4, False), (14, 4, False), (18, 4, False), (22, 4, False),
             (26, 2, False), (28, 2, False), (30, 4, False), (34, 4, False), (46, 4, False)],
    ".wav": [(4, 4, False), (16, 4, False), (20, 2, False), (22, 2, False), (24, 4, False),
             (28, 4, False), (32, 2, False), (34, 2, False), (40, 4, False)],
    ".mid": [(4, 4, True), (8, 2, True), (10, 2, True), (12, 2, True), (18, 4, True)],
}
EXTREMES = [0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 24, 26, 32, 40, 54, 124, 255, 256, 0x7F, 0x80, 0xFF, 0x7FFF,
            0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 20000]
# Run-length codes of a BMP: end of row, end of picture, moves, long runs,
# and absolute runs of odd and full lengths.
CODES = [b"\0\0", b"\0\1", b"\0\2\x05\x01", b"\0\2\xff\0", b"\0\2\0\xff", b"\xff\x11", b"\x01\x22",
         b"\0\x03\x11\x22\x33", b"\0\xff", b"\0\x41"]


def fields(name, data):
    """The header fields of a seed file, by its kind."""
    ext = os.path.splitext(name)[1]
    if ext == ".bmp" and data[14:18] == b"\x0c\0\0\0":
        return FIELDS["os2.bmp"]
    return FIELDS[ext]


def set_field(data, offset, size, big, value):
    value &= (1 << (8 * size)) - 1
    data[offset:offset + size] = value.to_bytes(size, "big" if big else "little")


def mutants(seed_data, name, rng):
    """An endless stream of mutants of one seed file."""
    seed_fields = fields(name, seed_data)
    while True:
        data = bytearray(seed_data)
        kind = rng.randrange(7)
        if kind == 0:                                     # truncated
            data = data[:rng.randrange(len(data))]
        elif kind == 1:                                   # one or two extreme fields
            for _ in range(rng.randint(1, 2)):
                offset, size, big = rng.choice(seed_fields)
                set_field(data, offset, size, big, rng.choice(EXTREMES) + rng.choice((0, 0, -1, 1)))
        elif kind == 2:                                   # random flips
            for _ in range(rng.randint(1, 16)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        elif kind == 3:                                   # random bytes in the first part
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(min(len(data), 200))] = rng.randrange(256)
        elif kind == 4:                                   # random bytes after a kept header
            keep = rng.randrange(min(len(data), 64))
            data = data[:keep] + bytearray(rng.randrange(256) for _ in range(rng.randrange(300)))
        elif kind == 5 and name.endswith(".bmp"):         # run-length codes in the pixels
            for _ in range(rng.randint(1, 4)):
                code = rng.choice(CODES)
                at = rng.randrange(54, max(55, len(data) - len(code)))
                data[at:at + len(code)] = code
        else:                                             # a field, flips and a cut together
            offset, size, big = rng.choice(seed_fields)
            set_field(data, offset, size, big, rng.choice(EXTREMES))
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            if rng.random() < 0.5:
                data = data[:rng.randrange(len(data) + 1)]
        yield bytes(data)


# (suppressions, say, may come from the caller)
UBSAN_OPTIONS = ":".join(o for o in (os.environ.get("UBSAN_OPTIONS"),
                                     "halt_on_error=1:abort_on_error=1:print_stacktrace=1") if o)


def run_batch(command, paths, timeout):
    """Runs load_asset over the paths; returns (answered, crash_report) where
    answered is the number of paths it answered before stopping."""
    try:
        done = subprocess.run(command + paths, capture_output=True, timeout=seconds(timeout),
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1",
                                       UBSAN_OPTIONS=UBSAN_OPTIONS))
        answered = done.stdout.decode(errors="replace").count("\n")
        report = done.stderr.decode(errors="replace")
        # a signal, a sanitizer's abort or valgrind's error status
        bad = done.returncode != 0
        return answered, (report[-3000:] if bad else None)
    except subprocess.TimeoutExpired as e:
        answered = (e.stdout or b"").decode(errors="replace").count("\n")
        return answered, "no answer within %g s (hang)" % seconds(timeout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("load_asset")
    parser.add_argument("assets")
    parser.add_argument("--seeds")
    parser.add_argument("--count", type=int, default=200, help="mutants per file")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--valgrind", action="store_true")
    parser.add_argument("--batch", type=int, default=100)
    args = parser.parse_args()

    if "DISPLAY" not in os.environ:   # the library's start-up needs one
        from mowertest.game import display
        os.environ["DISPLAY"] = display()
    command = [args.load_asset] + (["--raw"] if args.raw else [])
    timeout = 20
    if args.valgrind:
        command = ["valgrind", "-q", "--error-exitcode=9"] + command
        timeout = 120
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="mower-fuzz-")
    bad = 0
    tried = 0
    try:
        seeds = [os.path.join(args.assets, name) for name in NAMES]
        if args.seeds:
            seeds += [os.path.join(args.seeds, name) for name in sorted(os.listdir(args.seeds))
                      if os.path.splitext(name)[1] in FIELDS]
        for seed in seeds:
            name = os.path.basename(seed)
            ext = os.path.splitext(name)[1]
            with open(seed, "rb") as f:
                stream = mutants(f.read(), name, rng)
            left = args.count
            while left > 0:
                paths = []
                for i in range(min(args.batch, left)):
                    path = os.path.join(work, "%d%s" % (i, ext))
                    with open(path, "wb") as f:
                        f.write(next(stream))
                    paths.append(path)
                left -= len(paths)
                while paths:
                    answered, report = run_batch(command, paths, timeout)
                    tried += answered
                    if report is None:
                        break
                    culprit = paths[answered]
                    bad += 1
                    tried += 1
                    print("CRASH or HANG on a mutant of %s:\n%s\n" % (name, report))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        shutil.copy(culprit, os.path.join(args.keep, "%s-%d-%d%s" % (
                            name.split(".")[0], args.seed, bad, ext)))
                    paths = paths[answered + 1:]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d inputs, %d crashes or hangs" % (tried, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
