"""The four asset files as committed: each passes the game's own check and
loads (as load_asset finds), and the sound and the tune are as
tools/make_assets makes them: headers a strict loader accepts, and a tune
built to loop (its tracks end together on a bar line, no note hangs over
it, no sysex). Those rules guard the committed files' own making, not what
a player may put in their place: a player's file is judged by the game's
check alone (robustness.bad_assets, robustness.common_tools).

    check_headers.py ASSET_DIR LOAD_ASSET
"""
import io
import os
import struct
import subprocess
import sys
from pathlib import Path

import mido

from mowertest.facts import ASSET_NAMES, ENGINE, TUNE
from mowertest.game import display
from mowertest.waits import seconds


def check_wav(data):
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not RIFF WAVE"
    riff_end = 8 + struct.unpack_from("<I", data, 4)[0]
    assert riff_end <= len(data), "RIFF size runs past the file"
    chunks, at = [], 12
    while at + 8 <= riff_end:
        name, size = struct.unpack_from("<4sI", data, at)
        assert at + 8 + size <= riff_end, f"chunk {name!r} runs past the file"
        chunks.append((name, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    assert at == riff_end, "stray bytes after the last chunk"
    names = [name for name, _ in chunks]
    assert names.count(b"fmt ") == 1 and names.count(b"data") == 1, f"chunks {names}"
    assert names.index(b"fmt ") < names.index(b"data"), "data before fmt"
    fmt, pcm = dict(chunks)[b"fmt "], dict(chunks)[b"data"]
    assert len(fmt) >= 16, "fmt chunk too short"
    tag, channels, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", fmt)
    assert tag == 1, f"format {tag} is not PCM"
    assert channels in (1, 2) and bits in (8, 16), f"{channels} channels, {bits} bits"
    assert 8000 <= rate <= 96000, f"rate {rate}"
    assert align == channels * bits // 8 and byte_rate == rate * align, "block align or byte rate inconsistent"
    assert len(pcm) > 0 and len(pcm) % align == 0, "empty or ragged data"


def check_midi(data):
    assert data[:4] == b"MThd", "MThd is not first"
    length, form, count, division = struct.unpack_from(">IHHH", data, 4)
    assert length == 6 and form in (0, 1), f"header length {length}, format {form}"
    assert 1 <= count <= 32 and 1 <= division <= 0x7FFF, f"{count} tracks, division {division}"
    tune = mido.MidiFile(file=io.BytesIO(data))
    assert len(tune.tracks) == count, f"{len(tune.tracks)} tracks, header says {count}"
    tracks = []
    for track in tune.tracks:
        tick, events = 0, []
        for message in track:
            tick += message.time
            events.append((tick, message))
        assert events and events[-1][1].type == "end_of_track", "a track does not end with its end"
        assert not any(m.type == "sysex" for _, m in events), "make_assets writes no sysex"
        tracks.append(events)

    # Built to loop: every track stops on the same bar line, no note hangs
    # over it, setup happens at the start, and the music fills the loop.
    ends = {t[-1][0] for t in tracks}
    assert len(ends) == 1, f"tracks end at different ticks {ends}"
    end = ends.pop()
    events = [e for t in tracks for e in t]
    signatures = [m for _, m in events if m.type == "time_signature"]
    bar = division * 4 * signatures[0].numerator // signatures[0].denominator if signatures else division * 4
    assert end % bar == 0, f"the tune ends at tick {end}, not on a bar line ({bar} a bar)"
    late = [(tick, m.type) for tick, m in events if tick > 0 and m.type in ("program_change", "set_tempo")]
    assert not late, f"program or tempo changes after the start: {late[:3]}"
    for track in tracks:
        sounding = {}
        for tick, m in track:
            if m.type == "note_on" and m.velocity > 0:
                sounding[m.channel, m.note] = sounding.get((m.channel, m.note), 0) + 1
            elif m.type in ("note_on", "note_off"):
                assert sounding.get((m.channel, m.note)), f"note-off with no note at tick {tick}"
                sounding[m.channel, m.note] -= 1
        assert not any(sounding.values()), "notes still sounding at the end"
    starts = [tick for tick, m in events if m.type == "note_on" and m.velocity > 0]
    stops = [tick for tick, m in events if m.type == "note_off" or (m.type == "note_on" and m.velocity == 0)]
    assert min(starts) < division, "silence at the start of the loop"
    assert max(stops) > end - division, "silence at the end of the loop"


CASES = [
    (ENGINE, check_wav),
    (TUNE, check_midi),
]


def main():
    folder = Path(sys.argv[1])
    failed = 0
    paths = [str(folder / name) for name in ASSET_NAMES]
    said = subprocess.run([sys.argv[2]] + paths, capture_output=True, text=True, timeout=seconds(120),
                          env=dict(os.environ, DISPLAY=display(), ASAN_OPTIONS="detect_leaks=0")).stdout
    for path in paths:
        if "loaded %s\n" % path not in said:
            failed += 1
            print(f"FAIL {os.path.basename(path)}: the game's check and loader say {said!r}")
    for name, check in CASES:
        try:
            check((folder / name).read_bytes())
        except (AssertionError, OSError, EOFError, ValueError, struct.error, IndexError) as e:
            failed += 1
            print(f"FAIL {name}: {e}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
