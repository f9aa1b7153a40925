// What the coverage-guided fuzzing targets (fuzz_bmp.cpp, fuzz_wav.cpp,
// fuzz_mid.cpp) share. Each input is written to the file the game would read
// and goes through the game's own check and then the library's loader by
// name, as the game's set-up has them; what loads is then used as the game
// uses it. The library comes up with no display and with a timer and a sound
// driver of the target's own: the timer hands the target the functions the
// library installs (the MIDI player), to call as the timer thread would, and
// the sound driver is the library's software mixer, which the target runs
// into memory as the library's sound drivers do from their thread.
#ifndef FUZZ_GAME_H
#define FUZZ_GAME_H

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "../../src/AssetFile.h"
#include "../../src/AssetFormats.h"

static AssetFile asset_file;

// --- the timer --------------------------------------------------------------
// The library's timer functions, kept here until the target calls them.

static const int TIMED_SLOTS = 8;
static void (*timed[TIMED_SLOTS])(void);

static int fuzz_timer_init() { return 0; }
static void fuzz_timer_exit() {}

static int fuzz_install_int(void (*proc)(void), long)
{
    int free_slot = -1;
    for (int i = 0; i < TIMED_SLOTS; i++) {
        if (timed[i] == proc)
            return 0;
        if (!timed[i] && free_slot < 0)
            free_slot = i;
    }
    if (free_slot < 0)
        return -1;
    timed[free_slot] = proc;
    return 0;
}

static void fuzz_remove_int(void (*proc)(void))
{
    for (int i = 0; i < TIMED_SLOTS; i++)
        if (timed[i] == proc)
            timed[i] = NULL;
}

static TIMER_DRIVER fuzz_timer = {
    AL_ID('F', 'Z', 'T', 'M'), empty_string, empty_string, "fuzzing timer",
    fuzz_timer_init, fuzz_timer_exit, fuzz_install_int, fuzz_remove_int,
    NULL, NULL, NULL, NULL, NULL,
};

// --- the sound: the library's software mixer --------------------------------

// As the library's ALSA driver mixes by default: 44,100 frames a second,
// stereo, 16 bits; in blocks of 256 frames (6 ms), short enough that the
// fuzzer runs fast under the sanitizers.
static const int MIX_RATE = 44100;
static const int MIX_FRAMES = 256;
static unsigned short mixed[MIX_FRAMES * 2];

static int fuzz_digi_detect(int) { return TRUE; }

static int fuzz_digi_init(int, int voices);
static void fuzz_digi_exit(int) { _mixer_exit(); }
static int fuzz_buffer_size() { return MIX_FRAMES; }

static DIGI_DRIVER fuzz_digi = {
    AL_ID('F', 'Z', 'D', 'G'), empty_string, empty_string, "fuzzing mixer",
    0, 0, MIXER_MAX_SFX, MIXER_DEF_SFX,
    fuzz_digi_detect, fuzz_digi_init, fuzz_digi_exit, NULL, NULL,
    NULL, NULL, fuzz_buffer_size,
    _mixer_init_voice, _mixer_release_voice, _mixer_start_voice, _mixer_stop_voice, _mixer_loop_voice,
    _mixer_get_position, _mixer_set_position,
    _mixer_get_volume, _mixer_set_volume, _mixer_ramp_volume, _mixer_stop_volume_ramp,
    _mixer_get_frequency, _mixer_set_frequency, _mixer_sweep_frequency, _mixer_stop_frequency_sweep,
    _mixer_get_pan, _mixer_set_pan, _mixer_sweep_pan, _mixer_stop_pan_sweep,
    _mixer_set_echo, _mixer_set_tremolo, _mixer_set_vibrato,
    0, 0, NULL, NULL, NULL, NULL, NULL, NULL,
};

static int fuzz_digi_init(int, int voices)
{
    fuzz_digi.voices = voices;
    return _mixer_init(MIX_FRAMES * 2, MIX_RATE, TRUE, TRUE, &fuzz_digi.voices);
}

// One block mixed, as a sound driver's thread mixes it for the card.
inline void mix_block()
{
    _mix_some_samples(reinterpret_cast<uintptr_t>(mixed), 0, TRUE);
}

// The library locks its timer and mixer against its threads; the target has
// no other thread, so a lock is a token.
static char lock_token;
static void *fuzz_create_mutex() { return &lock_token; }
static void fuzz_mutex(void *) {}

static _DRIVER_INFO fuzz_timers[] = {{fuzz_timer.id, &fuzz_timer, TRUE}, {0, NULL, 0}};
static _DRIVER_INFO fuzz_digis[] = {{fuzz_digi.id, &fuzz_digi, TRUE}, {0, NULL, 0}};
static _DRIVER_INFO *fuzz_timer_list() { return fuzz_timers; }
static _DRIVER_INFO *fuzz_digi_list() { return fuzz_digis; }

// --- the file ---------------------------------------------------------------

static char folder[64];
static char path[128];

static void remove_file()
{
    unlink(path);
    rmdir(folder);
}

// The library up without a display, and a folder of the target's own for
// the file of this name (in TMPDIR: a target that crashes leaves it behind,
// so coverage_fuzz.py gives each run a TMPDIR it removes). Exits if either
// cannot be had.
static void start_library_headless(const char *name)
{
    const char *tmp = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/mower-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(folder)) {
        perror("mower-fuzz: a folder for the input");
        exit(2);
    }
    snprintf(path, sizeof path, "%s/%s", folder, name);
    atexit(remove_file);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "mower-fuzz: the library did not start\n");
        exit(2);
    }
    system_driver->create_mutex = fuzz_create_mutex;
    system_driver->destroy_mutex = fuzz_mutex;
    system_driver->lock_mutex = fuzz_mutex;
    system_driver->unlock_mutex = fuzz_mutex;
    system_driver->timer_drivers = fuzz_timer_list;
    system_driver->digi_drivers = fuzz_digi_list;
    if (install_timer() != 0 || install_sound(fuzz_digi.id, MIDI_NONE, NULL) != 0) {
        fprintf(stderr, "mower-fuzz: the timer or the mixer did not start: %s\n", allegro_error);
        exit(2);
    }
    // The game's own depth, which the loaders convert pictures to.
    set_color_depth(16);
}

// The input written where the game would read it (a run that cannot write
// it would test nothing: it stops), the game's check of it, and, if the
// check lets it through, what the library's loader makes of it (or NULL), as
// the game's set-up has them.
template <typename Asset>
static Asset *game_loads(const uint8_t *data, size_t size, const char *(*format_problem)(const AssetFile &),
                         Asset *(*loader)(const char *))
{
    FILE *file = fopen(path, "wb");
    bool written = file && fwrite(data, 1, size, file) == size;
    if (!file || fclose(file) != 0 || !written) {
        perror("mower-fuzz: writing the input");
        exit(2);
    }
    return asset_problem(asset_file, path, format_problem) ? NULL : loader(path);
}

#endif
