// Does for each file named what the game's set-up does for its asset of that
// kind (.bmp, .wav, .mid): the check, then the library's loader, and for a
// tune also playing it through. Built with the sanitizers, it is the fuzzing
// target; with --raw it skips the check, to see what the loaders do alone.
//
//   load_asset [--raw] FILE...
// prints one line a file: "refused FILE: why", "failed FILE" or "loaded FILE".
#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "../../src/AssetFile.h"

static AssetFile asset_file;

static bool ends_with(const char *name, const char *end)
{
    size_t n = strlen(name), e = strlen(end);
    return n >= e && strcmp(name + n - e, end) == 0;
}

// Whether the file loaded; *problem says why the check refused it.
static bool load(const char *name, bool raw, const char **problem)
{
    if (ends_with(name, ".bmp")) {
        *problem = raw ? NULL : asset_file.CheckBmp(name);
        if (*problem)
            return false;
        BITMAP *picture = load_bitmap(name, NULL);
        if (picture)
            destroy_bitmap(picture);
        return picture;
    }
    if (ends_with(name, ".wav")) {
        *problem = raw ? NULL : asset_file.CheckWav(name);
        if (*problem)
            return false;
        SAMPLE *sound = load_sample(name);
        if (sound) {
            play_sample(sound, 255, 128, 1000, 1);
            stop_sample(sound);
            destroy_sample(sound);
        }
        return sound;
    }
    *problem = raw ? NULL : asset_file.CheckMidi(name);
    if (*problem)
        return false;
    MIDI *tune = load_midi(name);
    if (tune) {
        // The won transition plays it; seeking runs the player over every event.
        play_midi(tune, 1);
        midi_seek(0x7FFFFFFF);
        stop_midi();
        destroy_midi(tune);
    }
    return tune;
}

int main(int argc, char **argv)
{
    // The library's Unix start-up needs an X display, as the game has.
    if (allegro_init() != 0 || install_timer() != 0)
        return 2;
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL);
    set_color_depth(16);
    bool raw = argc > 1 && strcmp(argv[1], "--raw") == 0;
    for (int i = raw ? 2 : 1; i < argc; i++) {
        const char *problem = NULL;
        bool loaded = load(argv[i], raw, &problem);
        if (problem)
            printf("refused %s: %s\n", argv[i], problem);
        else
            printf("%s %s\n", loaded ? "loaded" : "failed", argv[i]);
        fflush(stdout);
    }
    return 0;
}
END_OF_MAIN()
