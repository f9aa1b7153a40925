// Fuzzing target for the engine sound: the game's check, the library's
// loader as the game calls it, and the sample played as the game plays it,
// looped, through the library's software mixer at each of its three
// qualities, from its start and again across its end.
#include "fuzz_game.h"

// Mixed at each go: 12 ms of sound.
static const int BLOCKS = 2;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_headless("mower.wav");
    return 0;
}

static void play_looped(SAMPLE *sound, int quality)
{
    set_mixer_quality(quality);
    // As the game plays its engine: full volume, in the middle, at its own
    // pitch, looped.
    int voice = play_sample(sound, 255, 128, 1000, TRUE);
    for (int i = 0; i < BLOCKS; i++)
        mix_block();
    // A long sample is not played to its end in that time: its end comes
    // next, from a little before it.
    if (voice >= 0) {
        long before_end = long(sound->len) - long(sound->freq) * MIX_FRAMES / MIX_RATE;
        voice_set_position(voice, int(before_end > 0 ? before_end : 0));
    }
    for (int i = 0; i < BLOCKS; i++)
        mix_block();
    stop_sample(sound);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SAMPLE *sound = game_loads(data, size, wav_problem, load_sample);
    if (!sound)
        return 0;
    for (int quality = 0; quality <= 2; quality++)
        play_looped(sound, quality);
    destroy_sample(sound);
    return 0;
}
