// Fuzzing target for the tune: the game's check, the library's loader as the
// game calls it, and the tune played looped, as the won transition starts
// it, by the library's MIDI player, called as the library's timer thread
// calls it. A call that never returns is the hang that froze the won screen;
// the fuzzer's -timeout catches it.
#include "fuzz_game.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_headless("airborneRPGM2k3.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MIDI *tune = game_loads(data, size, midi_problem, load_midi);
    if (!tune)
        return 0;
    play_midi(tune, TRUE);
    // Each call plays the events that fell due, until the tune has started
    // over (its position in beats goes back) or as many calls as it could
    // have events.
    long calls = 2 * long(size) + 16;
    for (long call = 0, beat = midi_pos; call < calls && midi_pos >= beat; call++) {
        beat = midi_pos;
        for (int i = 0; i < TIMED_SLOTS; i++)
            if (timed[i])
                timed[i]();
    }
    stop_midi();
    destroy_midi(tune);
    return 0;
}
