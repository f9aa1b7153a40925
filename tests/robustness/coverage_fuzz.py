"""Runs the coverage-guided fuzzing targets, one a kind of file (fuzz_bmp,
fuzz_wav, fuzz_mid: the game's check, the library's loader and what the game
then does with the file, under the address and undefined-behaviour
sanitizers, with clang's libFuzzer), from seeds: the game's own files, the
regression corpus, the test pictures and the files common programs save
(ImageMagick, PIL, sox and mido, as the common-tools test makes them).

    coverage_fuzz.py TARGET_DIR [--kinds bmp,wav,mid] [--runs N] [--seed S]
                     [--seconds S] [--jobs J] [--sanitized-library]
                     [--corpus DIR] [--keep DIR]

A fixed run (the quick tier's): --runs N inputs a kind from --seed S, one
process a kind. A campaign: --seconds S a kind, with --jobs J processes a
kind (libFuzzer's fork mode, which goes on past a finding and keeps each),
and --sanitized-library: Debian's source of the library, fetched with
apt-get source through a list of its own (the machine's apt sources stay as
they are), built with the same sanitizers and libFuzzer's coverage in
TARGET_DIR/allegro-sanitized/ and put before Debian's own library, so that
errors inside the library are seen and its branches guide the fuzzer. The
maintainers' document (docs/maintaining.md, "Working on the tests") gives
the campaign's command, an hour of a core a kind; robustness.fuzz_campaign
runs it for a few seconds.

The corpus grows in --corpus (TARGET_DIR/fuzz-corpus/KIND, kept from one
campaign to the next), and every input that crashed, hung or set off a
sanitizer is kept in --keep (TARGET_DIR/fuzz-findings/KIND), for the
regression corpus. Prints libFuzzer's figures (inputs, inputs a second,
coverage) a kind, and exits 1 if any kind had a finding.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
sys.path.insert(0, HERE)

from mowertest.facts import ENGINE, PLAYER, TILESET, TUNE  # noqa: E402
from mowertest.waits import seconds  # noqa: E402

TOP = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(TOP, "assets")
CORPUS = os.path.join(HERE, "corpus")
PICTURES = os.path.join(HERE, "pictures")
KINDS = ("bmp", "wav", "mid")
NAMES = {"bmp": (TILESET, PLAYER), "wav": (ENGINE,), "mid": (TUNE,)}
# Harmless faults of the library itself that its sanitized build reports.
SUPPRESSIONS = os.path.join(HERE, "library.supp")
# A call of the player that does not return in this long is a hang.
INPUT_SECONDS = 10
# The short pieces: frames of a sound, events of each track of a tune.
SHORT_FRAMES = 24
SHORT_EVENTS = 12


def cut(kind, source, out):
    """A short piece of one of the game's sounds or tunes, cut by sox or
    mido: small seeds make many more inputs a second."""
    if kind == "wav":
        subprocess.run(["sox", source, out, "trim", "0s", "%ds" % SHORT_FRAMES], check=True)
    else:
        import mido
        tune = mido.MidiFile(source)
        for track in tune.tracks:
            del track[SHORT_EVENTS:-1]
        tune.save(out)


def common_tool_seeds(kind, folder):
    """What the common-tools test's makers save from the game's own files of
    this kind and, for sounds and tunes, from a short piece of each, into
    folder."""
    import test_common_tools as tools
    makers = {"bmp": [make for _, _, make, _, _ in tools.PICTURE_KINDS],
              "wav": [make for _, _, make, _ in tools.SOUND_KINDS],
              "mid": [make for _, _, make in tools.TUNE_KINDS]}[kind]
    sources = [os.path.join(ASSETS, name) for name in NAMES[kind]]
    if kind != "bmp":
        sources += [os.path.join(folder, "short-" + name) for name in NAMES[kind]]
        for name, short in zip(NAMES[kind], sources[len(NAMES[kind]):]):
            cut(kind, os.path.join(ASSETS, name), short)
    for number, make in enumerate(makers):
        for source in sources:
            out = os.path.join(folder, "%d-%s" % (number, os.path.basename(source)))
            if make(source, out) is False and os.path.exists(out):
                os.remove(out)


def seeds(kind, folder):
    """A folder of seeds of this kind."""
    os.makedirs(folder)
    for path in ([os.path.join(ASSETS, name) for name in NAMES[kind]]
                 + glob.glob(os.path.join(CORPUS, "*." + kind)) + glob.glob(os.path.join(PICTURES, "*." + kind))):
        shutil.copy(path, folder)
    common_tool_seeds(kind, folder)
    return folder


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise SystemExit("%s failed:\n%s%s" % (" ".join(command), done.stdout[-3000:], done.stderr[-3000:]))
    return done.stdout


def sanitized_library(target_dir):
    """The folder of Debian's library built with the sanitizers, made the
    first time: the same version of the source as the library installed."""
    home = os.path.join(target_dir, "allegro-sanitized")
    lib = os.path.join(home, "build", "lib")
    if glob.glob(os.path.join(lib, "liballeg.so.4.4")):
        return lib
    version = run(["dpkg-query", "-W", "-f=${source:Version}", "liballegro4.4"]).strip()
    release = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', open("/etc/os-release").read(), re.M))
    suite = release.get("VERSION_CODENAME") or "sid"
    shutil.rmtree(home, ignore_errors=True)
    apt = os.path.join(home, "apt")
    for folder in ("lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(apt, folder))
    with open(os.path.join(apt, "sources.list"), "w") as f:
        f.write("deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
                "http://deb.debian.org/debian %s main\n" % suite)
    private = ["-o", "Dir::Etc::SourceList=" + os.path.join(apt, "sources.list"), "-o", "Dir::Etc::SourceParts=-",
               "-o", "Dir::State::Lists=" + os.path.join(apt, "lists"), "-o", "Dir::Cache=" + os.path.join(apt, "cache")]
    run(["apt-get"] + private + ["update"])
    run(["apt-get"] + private + ["source", "--download-only", "allegro4.4=" + version], cwd=home)
    (dsc,) = glob.glob(os.path.join(home, "allegro4.4_*.dsc"))
    source = os.path.join(home, "source")
    run(["dpkg-source", "-x", dsc, source])
    # Its pkg-config files name the add-ons too, and CMake 4 will not look
    # up the targets of add-ons that are not built: the library's alone.
    cmake_lists = os.path.join(source, "CMakeLists.txt")
    with open(cmake_lists) as f:
        text = f.read()
    with open(cmake_lists, "w") as f:
        f.write(re.sub(r"set\(PKG_CONFIG_FILES\s+allegro\s[^)]*\)", "set(PKG_CONFIG_FILES allegro)", text))
    # The library alone, without the drivers the targets do not use.
    # (newer compilers make errors of the old C's loose pointer types, and
    # clang 17 on checks C's calls through them too: the library's own way)
    flags = ("-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=function "
             "-fsanitize=fuzzer-no-link "
             "-Wno-error=incompatible-function-pointer-types -Wno-error=incompatible-pointer-types "
             "-Wno-error=int-conversion -Wno-error=implicit-function-declaration -Wno-error=implicit-int")
    off = ["WANT_MODULES", "WANT_X11", "WANT_LINUX_CONSOLE", "WANT_OSS", "WANT_ALSA", "WANT_JACK", "WANT_SGIAUDIO",
           "WANT_ALLEGROGL", "WANT_LOADPNG", "WANT_LOGG", "WANT_JPGALLEG", "WANT_TOOLS", "WANT_EXAMPLES",
           "WANT_TESTS", "WANT_DOCS"]
    # (CMake 4 builds a project that asks for CMake 2.6 only when told to)
    run(["cmake", "-S", source, "-B", os.path.join(home, "build"), "-DCMAKE_POLICY_VERSION_MINIMUM=3.5",
         "-DCMAKE_C_COMPILER=clang",
         "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_BUILD_TYPE=None", "-DCMAKE_C_FLAGS=" + flags,
         "-DCMAKE_CXX_FLAGS=" + flags] + ["-D%s=OFF" % option for option in off])
    run(["cmake", "--build", os.path.join(home, "build"), "-j%d" % len(os.sched_getaffinity(0)), "--target", "allegro"])
    return lib


FIGURES = re.compile(r"#(\d+)\s*:?\s*(?:\w+\s+)?cov: (\d+) ft: (\d+)")


def figures(log, seconds):
    """From the last of libFuzzer's status lines: inputs, inputs a second,
    coverage."""
    found = FIGURES.findall(log)
    if not found:
        return "no figures"
    inputs, cov, ft = found[-1]
    return "%s inputs, %.0f a second, cov %s, ft %s" % (inputs, int(inputs) / seconds, cov, ft)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target_dir")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--runs", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=int)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--sanitized-library", action="store_true")
    parser.add_argument("--corpus")
    parser.add_argument("--keep")
    args = parser.parse_args()
    args.target_dir = os.path.abspath(args.target_dir)
    kinds = args.kinds.split(",")
    if not set(kinds) <= set(KINDS) or (args.runs is None) == (args.seconds is None):
        parser.error("kinds of %s, and either --runs or --seconds" % ",".join(KINDS))

    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=" + SUPPRESSIONS)
    if args.sanitized_library:
        env["LD_LIBRARY_PATH"] = ":".join(p for p in (sanitized_library(args.target_dir), env.get("LD_LIBRARY_PATH"))
                                          if p)
    work = tempfile.mkdtemp(prefix="mower-coverage-fuzz-")
    bad = []
    try:
        running = []
        for kind in kinds:
            target = os.path.join(args.target_dir, "fuzz_" + kind)
            kind_work = os.path.join(work, kind)
            os.makedirs(os.path.join(kind_work, "tmp"))
            keep = os.path.join(args.keep or os.path.join(args.target_dir, "fuzz-findings"), kind)
            if args.runs is not None:
                # A fixed run: a corpus of its own, thrown away after.
                corpus = os.path.join(kind_work, "corpus")
                options = ["-runs=%d" % args.runs, "-seed=%d" % args.seed]
            else:
                corpus = os.path.join(args.corpus or os.path.join(args.target_dir, "fuzz-corpus"), kind)
                options = ["-max_total_time=%d" % args.seconds, "-fork=%d" % args.jobs, "-ignore_crashes=1",
                           "-ignore_timeouts=1", "-ignore_ooms=1", "-print_final_stats=1"]
            for folder in (corpus, keep):
                os.makedirs(folder, exist_ok=True)
            command = [target, "-timeout=%d" % INPUT_SECONDS, "-artifact_prefix=%s/" % keep] + options + [
                corpus, seeds(kind, os.path.join(kind_work, "seeds"))]
            log = open(os.path.join(kind_work, "log"), "w+")
            # The target's file lives in a folder of its own under this one.
            process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, cwd=kind_work,
                                       env=dict(env, TMPDIR=os.path.join(kind_work, "tmp")))
            running.append((kind, process, log, keep, set(os.listdir(keep)), time.monotonic()))
        for kind, process, log, keep, before, start in running:
            try:
                # (libFuzzer stops by itself: after its runs, or at -max_total_time)
                status = process.wait(timeout=seconds((args.seconds or 0) + 600))
            except subprocess.TimeoutExpired:
                process.kill()
                status = process.wait(timeout=seconds(60))
            log.seek(0)
            text = log.read()
            log.close()
            found = sorted(set(os.listdir(keep)) - before)
            took = time.monotonic() - start
            print("%s: %s in %.0f s; %s" % (kind, figures(text, took), took,
                                           "findings: " + " ".join(found) if found else "no findings"))
            if status != 0 or found:
                bad.append(kind)
                print(text[-6000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
