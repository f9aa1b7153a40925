// Does for each file named what the game's set-up does for its asset of that
// kind (.bmp, .wav, .mid): the check, then the library's loader, and for a
// tune also playing it through. Built with the sanitizers, it is the fuzzing
// target; with --raw it skips the check, to see what the loaders do alone.
// With --facts it also prints what the loader read, for comparing with what
// other programs read from the same file.
//
//   load_asset [--raw] [--facts] FILE...
// prints one line a file: "refused FILE: why", "failed FILE" or "loaded FILE",
// and with --facts "loaded FILE: FACTS":
//   picture: "W x H: PIXELS", each pixel as 4 hex digits of 5-6-5 red, green
//            and blue, row by row from the top
//   sound:   "RATE Hz, BITS bits, CHANNELS channels, LENGTH samples, data HASH"
//            (the samples as the library keeps them, unsigned, hashed)
//   tune:    "DIVISION ticks a beat, SECONDS s"
#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../../src/AssetFile.h"
#include "../../src/AssetFormats.h"

static AssetFile asset_file;
static bool with_facts = false;
static char facts[4 * BMP_MAX_SIDE * BMP_MAX_SIDE + 100];

static bool ends_with(const char *name, const char *end)
{
    size_t n = strlen(name), e = strlen(end);
    return n >= e && strcmp(name + n - e, end) == 0;
}

static void describe_picture(BITMAP *picture)
{
    int at = snprintf(facts, sizeof facts, "%d x %d: ", picture->w, picture->h);
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++) {
            int colour = getpixel(picture, x, y);
            int red = (colour >> _rgb_r_shift_16) & 0x1F;
            int green = (colour >> _rgb_g_shift_16) & 0x3F;
            int blue = (colour >> _rgb_b_shift_16) & 0x1F;
            at += snprintf(facts + at, sizeof facts - at, "%04x", red << 11 | green << 5 | blue);
        }
}

// FNV-1a, 64 bits
static uint64_t hash(const unsigned char *data, size_t length)
{
    uint64_t value = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++)
        value = (value ^ data[i]) * 1099511628211ull;
    return value;
}

static void describe_sound(SAMPLE *sound)
{
    int channels = sound->stereo ? 2 : 1;
    size_t length = size_t(sound->len) * channels * (sound->bits / 8);
    snprintf(facts, sizeof facts, "%d Hz, %d bits, %d channels, %lu samples, data %016llx", sound->freq,
             sound->bits, channels, sound->len,
             (unsigned long long)hash(static_cast<unsigned char *>(sound->data), length));
}

// Whether the file loaded; *problem says why the check refused it.
static bool load(const char *name, bool raw, const char **problem)
{
    facts[0] = 0;
    if (ends_with(name, ".bmp")) {
        *problem = raw ? NULL : asset_problem(asset_file, name, bmp_problem);
        if (*problem)
            return false;
        // As the game does: a short palette leaves the rest of this one
        // black, where the loader's own would hold what its stack held.
        PALETTE palette = {};
        BITMAP *picture = load_bitmap(name, palette);
        if (picture) {
            if (with_facts)
                describe_picture(picture);
            destroy_bitmap(picture);
        }
        return picture;
    }
    if (ends_with(name, ".wav")) {
        *problem = raw ? NULL : asset_problem(asset_file, name, wav_problem);
        if (*problem)
            return false;
        SAMPLE *sound = load_sample(name);
        if (sound) {
            if (with_facts)
                describe_sound(sound);
            play_sample(sound, 255, 128, 1000, 1);
            stop_sample(sound);
            destroy_sample(sound);
        }
        return sound;
    }
    *problem = raw ? NULL : asset_problem(asset_file, name, midi_problem);
    if (*problem)
        return false;
    MIDI *tune = load_midi(name);
    if (tune) {
        // The won transition plays it; seeking runs the player over every event.
        play_midi(tune, 1);
        midi_seek(0x7FFFFFFF);
        if (with_facts)
            snprintf(facts, sizeof facts, "%d ticks a beat, %d s", tune->divisions, get_midi_length(tune));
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
    bool raw = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; first++) {
        raw |= strcmp(argv[first], "--raw") == 0;
        with_facts |= strcmp(argv[first], "--facts") == 0;
    }
    for (int i = first; i < argc; i++) {
        const char *problem = NULL;
        bool loaded = load(argv[i], raw, &problem);
        if (problem)
            printf("refused %s: %s\n", argv[i], problem);
        else if (loaded && with_facts)
            printf("loaded %s: %s\n", argv[i], facts);
        else
            printf("%s %s\n", loaded ? "loaded" : "failed", argv[i]);
        fflush(stdout);
    }
    return 0;
}
END_OF_MAIN()
