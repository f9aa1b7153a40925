"""Measures what the game costs beside what the same work costs at its floor,
all in one run, and prints the table (Markdown).

Usage: bench.py BUILD_DIR TOOLS_DIR
  BUILD_DIR  the game's build: mower, patches.dat, tests/libreplay.so
  TOOLS_DIR  the bench's programs: bare_loop, memory_floor, count_allocs.so,
             retrace_clock.so
"""
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from mowertest.facts import ASSET_NAMES, FULL_MOW, TUNE
from mowertest.game import HARNESS_NAMES, Xvfb, script_text
from mowertest.patches import INDEX, own_tune

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ASSETS = os.path.join(TOP, "assets")
FRAME_RUNS = 3          # runs of each loop for the frame costs, pooled
WON_FRAMES = 2500       # won frames a run of the game draws after the win
BARE_FRAMES = 5000      # frames a run of the bare loop draws
START_RUNS = 10         # runs for the time to the first frame
TRANSITION_RUNS = 9     # runs for the won transition with the real retrace wait
INSTRUMENT_RUNS = 5     # runs of each way of finding the instruments, with each tune
CPU_SETTLE, CPU_SPAN = 2.0, 10.0   # seconds: start-up left out, then measured

# Targets, on this machine.
MAX_WORK_RATIO = 15.0       # frame work over the memory floor
MAX_CPU_RATIO = 1.2         # CPU at play over the bare loop with the retrace wait
MAX_START_MS = 150.0
MAX_RSS_MB = 16.0
MAX_TRANSITION_PERIODS = 2.0

PROFILE_PASSES = 150    # callgrind: a run of N passes is taken from one of 2N
PROFILE_TOP = 6         # functions shown for each loop


class Bench:
    def __init__(self, build, tools):
        self.build = build
        self.game = os.path.join(build, "mower")
        self.harness = os.path.join(build, "tests", "libreplay.so")
        self.bare = os.path.join(tools, "bare_loop")
        self.floor = os.path.join(tools, "memory_floor")
        self.counter = os.path.join(tools, "count_allocs.so")
        self.retrace = os.path.join(tools, "retrace_clock.so")
        self.folder = tempfile.mkdtemp(prefix="mower-bench-")
        # No sound card here: ALSA's null device lets the library's mixer and
        # DIGMID run as they would for a player.
        with open(os.path.join(self.folder, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        self.xvfb = Xvfb()
        self.runs = 0

    def env(self, preload=(), script=None, real_vsync=False, log=None, allocs=None):
        env = dict(os.environ, DISPLAY=self.xvfb.display, HOME=self.folder)
        for name in ("LD_PRELOAD", "REPLAY_SCRIPT", "REPLAY_LOG", "REPLAY_REAL_VSYNC"):
            env.pop(name, None)
        if preload:
            env["LD_PRELOAD"] = " ".join(preload)
        if script is not None:
            path = os.path.join(self.folder, "script.txt")
            with open(path, "w") as f:
                f.write(script)
            env["REPLAY_SCRIPT"] = path
        if log:
            env["REPLAY_LOG"] = log
            env.update(HARNESS_NAMES)
        if real_vsync:
            env["REPLAY_REAL_VSYNC"] = "1"
        if allocs:
            env["COUNT_ALLOCS_LOG"] = allocs
        return env

    def replay(self, program, script, real_vsync=False, count_allocs=False, timeout=300, workdir=ASSETS,
               memory=None):
        """Runs a loop under the replay harness. Returns (frame records,
        call records, exec time, peak resident memory in MB, alloc lines);
        `memory`, a list, gets (time, resident MB) every 10 ms."""
        self.runs += 1
        log = os.path.join(self.folder, "log%d.jsonl" % self.runs)
        allocs = os.path.join(self.folder, "allocs%d.txt" % self.runs) if count_allocs else None
        preload = (([self.counter] if count_allocs else []) + ([self.retrace] if real_vsync else [])
                   + [self.harness])
        env = self.env(preload, script, real_vsync, log, allocs)
        with open(os.path.join(self.folder, "stderr.txt"), "w") as err:
            started = time.monotonic()
            process = subprocess.Popen([program], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                       stdout=err, stderr=err, start_new_session=True)
            timer = threading.Timer(timeout, os.killpg, (process.pid, signal.SIGKILL))
            timer.start()
            peak = 0
            while process.poll() is None:
                peak = max(peak, peak_rss_mb(process.pid))
                if memory is not None:
                    memory.append((time.monotonic(), rss_mb(process.pid)))
                time.sleep(0.01)
            timer.cancel()
            status = process.returncode
        if status != 0:
            with open(os.path.join(self.folder, "stderr.txt")) as f:
                raise RuntimeError("%s ended with status %d:\n%s" % (program, status, f.read()))
        with open(log) as f:
            events = [json.loads(line) for line in f if line.strip()]
        frames = [e for e in events if e["ev"] == "frame"]
        calls = [e for e in events if e["ev"] == "call"]
        counts = []
        if allocs:
            with open(allocs) as f:
                counts = [line.split() for line in f]
        return frames, calls, started, peak, counts

    def instructions(self, program, script):
        """Instructions each function ran itself (callgrind), over a whole run."""
        self.runs += 1
        out = os.path.join(self.folder, "callgrind%d.out" % self.runs)
        env = self.env([self.harness], script)
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program],
                       cwd=ASSETS, env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        report = subprocess.run(["callgrind_annotate", "--threshold=100", out], check=True,
                                capture_output=True, text=True).stdout
        costs = {}
        for line in report.splitlines():
            m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?:(\S+) \[(\S+)\]", line)
            if m:
                name = "%s (%s)" % (m.group(2), os.path.basename(m.group(3)))
                costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
        return costs

    def cpu_share(self, program):
        """User + system time over wall time of a loop left to run on its own
        (real clock, real retrace wait), start-up left out."""
        process = subprocess.Popen([program], cwd=ASSETS, env=self.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(CPU_SETTLE)
            cpu0, wall0 = cpu_seconds(process.pid), time.monotonic()
            time.sleep(CPU_SPAN)
            cpu1, wall1 = cpu_seconds(process.pid), time.monotonic()
        finally:
            process.terminate()
            process.wait(timeout=30)
        return (cpu1 - cpu0) / (wall1 - wall0)

    def memory_floor(self):
        out = subprocess.run([self.floor, "5000"], check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def close(self):
        self.xvfb.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, the 14th and 15th fields, cover every thread
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_mb(pid, field):
    """A memory figure of /proc/PID/status in MB; 0 once the process is gone.
    (The rusage of a child is no use: it counts the memory of the Python
    process it was forked from.)"""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0


def peak_rss_mb(pid):
    """The high-water mark of resident memory."""
    return status_mb(pid, "VmHWM")


def rss_mb(pid):
    return status_mb(pid, "VmRSS")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def work_us(frames):
    """Vsync call to the copy to the screen: the drawing of one frame."""
    return [(f["t"] - f["t0"]) * 1e6 for f in frames]


def full_mow_passes():
    """Play passes of one tick each that mow the whole lawn."""
    return [(1, [key]) for ticks, key in FULL_MOW for _ in range(ticks)]


def won_pass_of(calls):
    return next(c["pass"] for c in calls if c["fn"] == "play_midi")


def measure(bench):
    r = {}
    floors, bare_work, play_work, won_work = [], [], [], []
    game_script = script_text(full_mow_passes() + [(1, [])] * WON_FRAMES)
    bare_script = "repeat %d 0\n" % BARE_FRAMES
    for _ in range(FRAME_RUNS):
        floors.append(bench.memory_floor())
        frames, _, _, _, _ = bench.replay(bench.bare, bare_script)
        bare_work += work_us(frames)
        frames, calls, _, _, _ = bench.replay(bench.game, game_script)
        won = won_pass_of(calls)
        play_work += work_us(f for f in frames if f["pass"] < won)
        won_work += work_us(f for f in frames if f["pass"] > won)
    r["floor"] = (statistics.median(f["median_us"] for f in floors),
                  statistics.median(f["p99_us"] for f in floors))
    for name, values in (("bare", bare_work), ("play", play_work), ("won", won_work)):
        r[name] = (statistics.median(values), percentile(values, 99), len(values))

    r["cpu_game"] = bench.cpu_share(bench.game)
    r["cpu_bare"] = bench.cpu_share(bench.bare)

    for name, program in (("game", bench.game), ("bare", bench.bare)):
        starts, peak = [], 0
        for _ in range(START_RUNS):
            frames, _, started, rss, _ = bench.replay(program, "pass 0\nwait 200\npass 0\n", real_vsync=True)
            starts.append((frames[0]["t"] - started) * 1e3)
            peak = max(peak, rss)
        r["start_" + name] = statistics.median(starts)
        r["rss_" + name] = peak

    # The won transition with the real retrace wait: settle in the play
    # state, mow the lawn in a few long passes, then go on in the won state
    # (and wait at the end, for the peak memory to be read).
    settle = [(1, [])] * 60
    script = script_text(settle + [(n, [key]) for n, key in FULL_MOW] + [(1, [])] * 60)
    script += "wait 200\npass 1\n"
    transitions, midi, periods, longest, peak = [], [], [], [], 0
    for _ in range(TRANSITION_RUNS):
        frames, calls, _, rss, _ = bench.replay(bench.game, script, real_vsync=True)
        won = won_pass_of(calls)
        t0 = {f["pass"]: f["t0"] for f in frames}
        # The period is an average: vsync sees the 70 Hz retrace through the
        # library's timer thread, which wakes with the 90 Hz clock, so single
        # intervals are one or two clock periods.
        periods.append((t0[len(settle)] - t0[10]) / (len(settle) - 10))
        longest.append(max(t0[p + 1] - t0[p] for p in range(10, len(settle))))
        transitions.append(t0[won + 1] - t0[won])
        play_midi = next(c for c in calls if c["fn"] == "play_midi")
        stop_sample = next(c for c in calls if c["fn"] == "stop_sample")
        midi.append(play_midi["t"] - stop_sample["t"])
        peak = max(peak, rss)
    r["period"] = statistics.median(periods) * 1e3
    r["transition"] = statistics.median(transitions) * 1e3
    r["transition_max"] = max(transitions) * 1e3
    r["longest_play"] = statistics.median(longest) * 1e3
    r["play_midi"] = statistics.median(midi) * 1e3
    r["rss_game"] = max(r["rss_game"], peak)

    r["instruments"] = instruments(bench, script)

    # Allocations, pass by pass, with the counter in front of the harness.
    frames, calls, _, _, counts = bench.replay(bench.game, game_script, count_allocs=True)
    won = won_pass_of(calls)
    last = frames[-1]["pass"]
    r["drivers"] = counts[0][1:]
    per_pass = {int(c[0]): [int(n) for n in c[1:]] for c in counts[1:]}

    def total(passes, column):
        return sum(per_pass[p][column] for p in passes)
    play, won_passes = range(1, won), range(won + 1, last + 1)
    r["allocs"] = {
        "play": (total(play, 0), len(play)),
        "won": (total(won_passes, 0), len(won_passes)),
        "transition": total([won], 0),
        "harness": total(range(1, last + 1), 1),
        "other_threads": total(range(1, last + 1), 2),
    }
    return r


def instruments(bench, script):
    """What finding the instruments costs, each way the game may find them
    beside it (the pack build/ has, the index of freepats' own files the
    Debian package installs), with the victory tune and with a tune of a
    player's own: play_midi's time, and the resident memory in the play
    state and after the win. Returns {(way, tune): (ms, MB at play, MB won)}."""
    ways = [("pack", bench.game)]
    index = os.path.join(bench.build, "patch-set", INDEX)
    if os.path.exists(index):   # (a build from before there was one has only the pack)
        index_game = os.path.join(bench.folder, "index", "mower")
        os.makedirs(os.path.dirname(index_game), exist_ok=True)
        shutil.copy(bench.game, index_game)
        shutil.copy(index, os.path.dirname(index_game))
        ways.append(("index", index_game))
    own = os.path.join(bench.folder, "own")
    os.makedirs(own, exist_ok=True)
    for name in ASSET_NAMES:
        shutil.copy(os.path.join(ASSETS, name), own)
    own_tune(os.path.join(own, TUNE))
    out = {}
    for way, program in ways:
        for tune, folder in (("victory tune", ASSETS), ("own tune", own)):
            times, at_play, won = [], [], []
            for _ in range(INSTRUMENT_RUNS):
                memory = []
                _, calls, _, _, _ = bench.replay(program, script, real_vsync=True, workdir=folder, memory=memory)
                play_midi = next(c for c in calls if c["fn"] == "play_midi")
                stop_sample = next(c for c in calls if c["fn"] == "stop_sample")
                times.append((play_midi["t"] - stop_sample["t"]) * 1e3)
                at_play.append(max(mb for t, mb in memory if t < stop_sample["t"]))
                won.append(max(mb for t, mb in memory if t > play_midi["t"]))
            out[way, tune] = (statistics.median(times), statistics.median(at_play), statistics.median(won))
    return out


def sizes(build):
    """The sizes (bytes) of what a player gets, where the build has made them."""
    found = {"patches.dat": os.path.join(build, "patches.dat"),
             "default.cfg": os.path.join(build, "patch-set", INDEX),
             "Windows zip": os.path.join(build, "windows", "mower-windows.zip")}
    found.update({"Debian package " + os.path.basename(p): p for p in glob.glob(os.path.join(build, "package", "*.deb"))})
    return {name: os.path.getsize(path) for name, path in found.items() if os.path.exists(path)}


def instruments_table(r, build):
    lines = ["| Instruments found as | Tune | play_midi (ms) | Resident at play (MB) | Resident after the win (MB) |",
             "|---|---|---|---|---|"]
    ways = {"pack": "patches.dat beside the program (build/, the zip)",
            "index": "default.cfg, freepats' own files (the Debian package)"}
    for (way, tune), (ms, at_play, won) in r["instruments"].items():
        lines.append("| %s | %s | %.1f | %.1f | %.1f |" % (ways[way], tune, ms, at_play, won))
    lines += ["", "| File | Bytes |", "|---|---|"]
    lines += ["| %s | %s |" % (name, "{:,}".format(size)) for name, size in sizes(build).items()]
    return "\n".join(lines)


def profile(bench):
    """Instructions per frame by function, for each loop: the difference
    between a run of 2N passes and one of N, so set-up and shutdown cancel."""
    mow = [(n, [key]) for n, key in FULL_MOW]
    loops = [
        ("play frame", bench.game, lambda n: script_text([(1, [])] * n)),
        ("won frame", bench.game, lambda n: script_text(mow + [(1, [])] * n)),
        ("bare loop frame", bench.bare, lambda n: "repeat %d 0\n" % n),
    ]
    lines = ["| Loop | Instructions a frame | Where (instructions a frame, top %d) |" % PROFILE_TOP,
             "|---|---|---|"]
    for name, program, script in loops:
        short = bench.instructions(program, script(PROFILE_PASSES))
        long = bench.instructions(program, script(2 * PROFILE_PASSES))
        per_frame = {f: (long[f] - short.get(f, 0)) / PROFILE_PASSES for f in long}
        top = sorted(per_frame.items(), key=lambda item: -item[1])[:PROFILE_TOP]
        lines.append("| %s | %s | %s |" % (name, "{:,.0f}".format(sum(per_frame.values())),
                                           "; ".join("%s %s" % (f, "{:,.0f}".format(n)) for f, n in top)))
    return "\n".join(lines)


def mark(ok):
    return "met" if ok else "**missed**"


def table(r):
    floor_median, floor_p99 = r["floor"]
    rows = []
    for state in ("play", "won"):
        median, p99, n = r[state]
        bare_median, bare_p99, _ = r["bare"]
        rows.append(("%s-frame work, median of %d (µs)" % (state.capitalize(), n), "%.1f" % median,
                     "floor %.1f; bare loop %.1f" % (floor_median, bare_median),
                     "%.1f× floor; %.1f× bare" % (median / floor_median, median / bare_median),
                     "≤ %g× floor" % MAX_WORK_RATIO, mark(median <= MAX_WORK_RATIO * floor_median)))
        rows.append(("%s-frame work, 99th percentile (µs)" % state.capitalize(), "%.1f" % p99,
                     "floor %.1f; bare loop %.1f" % (floor_p99, bare_p99),
                     "%.1f× floor; %.1f× bare" % (p99 / floor_p99, p99 / bare_p99),
                     "≤ %g× floor" % MAX_WORK_RATIO, mark(p99 <= MAX_WORK_RATIO * floor_p99)))
    cpu = r["cpu_game"] / r["cpu_bare"] if r["cpu_bare"] else float("inf")
    rows.append(("CPU at play, %g s, real clock and retrace (%%)" % CPU_SPAN, "%.1f" % (100 * r["cpu_game"]),
                 "bare loop %.1f" % (100 * r["cpu_bare"]), "%.2f×" % cpu,
                 "≤ %g×" % MAX_CPU_RATIO, mark(cpu <= MAX_CPU_RATIO)))
    rows.append(("Exec to first frame, median of %d (ms)" % START_RUNS, "%.1f" % r["start_game"],
                 "bare loop %.1f" % r["start_bare"], "%.2f×" % (r["start_game"] / r["start_bare"]),
                 "≤ %g ms" % MAX_START_MS, mark(r["start_game"] <= MAX_START_MS)))
    rows.append(("Peak resident memory, through the win (MB)", "%.1f" % r["rss_game"],
                 "bare loop %.1f" % r["rss_bare"], "%.2f×" % (r["rss_game"] / r["rss_bare"]),
                 "≤ %g MB" % MAX_RSS_MB, mark(r["rss_game"] <= MAX_RSS_MB)))
    periods = r["transition"] / r["period"]
    rows.append(("Won-transition frame, vsync to next vsync, median of %d (ms; worst %.1f)"
                 % (TRANSITION_RUNS, r["transition_max"]),
                 "%.1f" % r["transition"], "frame period %.1f (mean)" % r["period"], "%.2f periods" % periods,
                 "≤ %g periods" % MAX_TRANSITION_PERIODS, mark(periods <= MAX_TRANSITION_PERIODS)))
    rows.append(("  longest play-state frame, same measure (ms)", "%.1f" % r["longest_play"], "", "%.2f periods"
                 % (r["longest_play"] / r["period"]), "", ""))
    rows.append(("  play_midi, DIGMID loading its patches (ms)", "%.1f" % r["play_midi"], "", "%.2f periods"
                 % (r["play_midi"] / r["period"]), "", ""))
    a = r["allocs"]
    for state in ("play", "won"):
        count, passes = a[state]
        rows.append(("Allocations in %d %s passes" % (passes, state), str(count), "", "", "0",
                     mark(count == 0)))
    rows.append(("  in the won-transition pass", str(a["transition"]), "", "", "", ""))

    lines = ["| Measure | Game | Reference | Ratio | Target | |", "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    lines.append("")
    lines.append("Sound: %s (ALSA's null device). Not counted above: %d allocations by the "
                 "harness's own records, %d on the library's other threads."
                 % (" ".join(r["drivers"]), a["harness"], a["other_threads"]))
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench = Bench(sys.argv[1], sys.argv[2])
    try:
        results = measure(bench)
        print(table(results))
        print()
        print(instruments_table(results, bench.build))
        print()
        print(profile(bench))
    finally:
        bench.close()


if __name__ == "__main__":
    main()
