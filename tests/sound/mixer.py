"""What the library's mixer makes of a sample, reckoned from the sample's own
frames, by the rules of Allegro 4.4's source (src/sound.c, src/mixer.c,
src/unix/alsa9.c), for the set-up the game gives it: install_sound with
the drivers found, and nothing set after. That is, with no configuration
file:
 - the whole digital volume: play_sample's volume goes to the voice as it is;
 - each voice at the library's default volume scale, a shift of 1 (since
   4.1.15 the number of voices no longer lowers each voice's volume, so
   the voices the MIDI player takes do not change the engine's level);
 - the best quality, 2: linear interpolation between two frames;
 - 16-bit stereo at the card's rate, written to ALSA unsigned (U16), which
   the capture's plug turns into S16 by flipping the top bit.
"""
import numpy as np

FIX = 8                  # fraction bits of a voice's position and step
VOLUME_SCALE = 1         # the library's default shift of each voice's volume


def voice_gains(volume, pan):
    """The left and right gains of a voice, of 65536, as the library works
    them out from play_sample's volume (0-255) and pan (0 left to 255 right)."""
    gains = []
    for share in (255 - pan, pan):
        gain = volume * share
        gain += gain >> 7            # so that 255 * 255 comes near 65535
        gains.append(min(max((gain << 1) >> VOLUME_SCALE, 0), 65535))
    return tuple(gains)


def voice_step(rate, pitch, mix_rate):
    """How far the voice moves through the sample for each frame mixed, in
    frames with FIX fraction bits: pitch 1000 plays it at its own rate."""
    frequency = rate if pitch == 1000 else rate * pitch // 1000
    return (frequency << FIX) // mix_rate


def lap_frames(length, rate, pitch, mix_rate):
    """How many frames the mixer makes of one pass through a sample of
    `length` frames."""
    return -(-(length << FIX) // voice_step(rate, pitch, mix_rate))


def played(frames, rate, mix_rate, volume, pan, pitch, loop, count):
    """The first `count` stereo frames (int16, [frame][left, right]) that
    play_sample(sample, volume, pan, pitch, loop) makes of a mono 16-bit
    sample, alone on the mixer."""
    frames = np.asarray(frames, dtype=np.int64) << 8          # 24-bit, as the mixer has them
    length = len(frames) << FIX
    position = np.arange(count, dtype=np.int64) * voice_step(rate, pitch, mix_rate)
    if loop:
        position %= length
    heard = position < length
    position = np.where(heard, position, 0)
    index, fraction = position >> FIX, position & ((1 << FIX) - 1)
    following = np.where(index + 1 < len(frames), frames[np.minimum(index + 1, len(frames) - 1)],
                         frames[0] if loop else 0)
    value = (following * fraction + frames[index] * ((1 << FIX) - fraction)) >> FIX
    out = np.stack([(value * gain) >> 16 for gain in voice_gains(volume, pan)], axis=1)
    out = np.where(heard[:, None], out, 0)
    return ((np.clip(out + 0x800000, 0, 0xFFFFFF) >> 8) - 0x8000).astype(np.int16)
