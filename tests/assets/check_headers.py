"""The four asset files: each passes the game's own check and loads (as
load_asset finds: the pictures have no other rule set here), and byte-level
checks of the sound and the tune: headers a strict loader accepts, and a
tune built to loop.

    check_headers.py ASSET_DIR LOAD_ASSET
"""
import os
import struct
import subprocess
import sys
from pathlib import Path

from mowertest.game import display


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


def read_number(track, at):
    value = 0
    for i in range(4):
        assert at < len(track), "number cut short"
        byte = track[at]
        at += 1
        value = value << 7 | byte & 0x7F
        if not byte & 0x80:
            return value, at
    raise AssertionError("variable-length number longer than 4 bytes")


def read_track(track):
    """Events as (tick, status, payload); a track must end exactly on FF 2F 00."""
    events, at, tick, running = [], 0, 0, None
    while at < len(track):
        delta, after = read_number(track, at)
        if not events:
            assert after == at + 1, "first delta time is more than one byte"
        at, tick = after, tick + delta
        if track[at] & 0x80:
            status, at = track[at], at + 1
        else:
            assert running is not None, "data byte with no status"
            status = running
        if status == 0xFF:
            kind = track[at]
            length, at = read_number(track, at + 1)
            assert at + length <= len(track), "meta event runs past its track"
            events.append((tick, 0xFF, bytes([kind]) + track[at:at + length]))
            at += length
            if kind == 0x2F:
                assert at == len(track), "bytes after end of track"
                return events
        elif status in (0xF0, 0xF7):
            raise AssertionError("sysex in the tune")
        else:
            running = status
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            payload = track[at:at + size]
            assert len(payload) == size and all(b < 0x80 for b in payload), "bad data bytes"
            events.append((tick, status, payload))
            at += size
    raise AssertionError("track does not end with FF 2F 00")


def check_midi(data):
    assert data[:4] == b"MThd", "MThd is not first"
    length, form, count, division = struct.unpack_from(">IHHH", data, 4)
    assert length == 6 and form in (0, 1), f"header length {length}, format {form}"
    assert 1 <= count <= 32 and 1 <= division <= 0x7FFF, f"{count} tracks, division {division}"
    tracks, at = [], 14
    while at < len(data):
        name, size = struct.unpack_from(">4sI", data, at)
        assert at + 8 + size <= len(data), f"chunk {name!r} runs past the file"
        if name == b"MTrk":
            tracks.append(read_track(data[at + 8:at + 8 + size]))
        at += 8 + size
    assert len(tracks) == count, f"{len(tracks)} tracks, header says {count}"

    # Built to loop: every track stops on the same bar line, no note hangs
    # over it, setup happens at the start, and the music fills the loop.
    ends = {t[-1][0] for t in tracks}
    assert len(ends) == 1, f"tracks end at different ticks {ends}"
    end = ends.pop()
    events = [e for t in tracks for e in t]
    signatures = [p for tick, s, p in events if s == 0xFF and p[0] == 0x58]
    bar = division * 4 * signatures[0][1] // (1 << signatures[0][2]) if signatures else division * 4
    assert end % bar == 0, f"the tune ends at tick {end}, not on a bar line ({bar} a bar)"
    late = [(tick, s) for tick, s, p in events if tick > 0 and (s & 0xF0 == 0xC0 or (s == 0xFF and p[0] == 0x51))]
    assert not late, f"program or tempo changes after the start: {late[:3]}"
    for track in tracks:
        sounding = {}
        for tick, status, payload in track:
            kind, key = status & 0xF0, (status & 0x0F, payload[0] if payload else None)
            if kind == 0x90 and payload[1] > 0:
                sounding[key] = sounding.get(key, 0) + 1
            elif kind == 0x80 or kind == 0x90:
                assert sounding.get(key), f"note-off with no note at tick {tick}"
                sounding[key] -= 1
        assert not any(sounding.values()), "notes still sounding at the end"
    starts = [tick for tick, s, p in events if s & 0xF0 == 0x90 and p[1] > 0]
    stops = [tick for tick, s, p in events if s & 0xF0 == 0x80 or (s & 0xF0 == 0x90 and p[1] == 0)]
    assert min(starts) < division, "silence at the start of the loop"
    assert max(stops) > end - division, "silence at the end of the loop"


NAMES = ("tileset.bmp", "player.bmp", "mower.wav", "airborneRPGM2k3.mid")
CASES = [
    ("mower.wav", check_wav),
    ("airborneRPGM2k3.mid", check_midi),
]


def main():
    folder = Path(sys.argv[1])
    failed = 0
    paths = [str(folder / name) for name in NAMES]
    said = subprocess.run([sys.argv[2]] + paths, capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, DISPLAY=display(), ASAN_OPTIONS="detect_leaks=0")).stdout
    for path in paths:
        if "loaded %s\n" % path not in said:
            failed += 1
            print(f"FAIL {os.path.basename(path)}: the game's check and loader say {said!r}")
    for name, check in CASES:
        try:
            check((folder / name).read_bytes())
        except (AssertionError, OSError, struct.error, IndexError) as e:
            failed += 1
            print(f"FAIL {name}: {e}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
