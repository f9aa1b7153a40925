// The four asset files, each checked before the library's loader sees it
// (AssetFile.h says why). When one cannot be loaded the game names it, says
// where it looks, and stops.
#ifndef LOADING_H
#define LOADING_H

#include <allegro.h>

#include <cstdio>

#include "AssetFile.h"
#include "AssetFormats.h"
#include "Ending.h"

static const char *const WHERE_FILES_ARE =
    "The game reads its files from the folder it is started in (its working directory).";

static AssetFile asset_file;   // the file read whole: too big for the stack

[[noreturn]] static void cannot_load(const char *name, const char *problem)
{
    char what[512];   // the name and the longest problem, with room to spare
    if (problem)
        std::snprintf(what, sizeof what, "cannot load \"%s\": %s.", name, problem);
    else
        std::snprintf(what, sizeof what, "cannot load \"%s\".", name);
    fail(what, WHERE_FILES_ARE);
}

// The file's format checked, before the library's loader may see it.
static void check_asset(const char *name, const char *(*format_problem)(const AssetFile &))
{
    if (const char *problem = asset_problem(asset_file, name, format_problem))
        cannot_load(name, problem);
}

// What the library's loader made of the file, when it made anything.
template <typename Asset>
static Asset *loaded(const char *name, Asset *asset)
{
    if (!asset)
        cannot_load(name, NULL);
    return asset;
}

// The game reads min_w x min_h of the picture: a smaller one would show blanks.
static BITMAP *load_picture(const char *name, int min_w, int min_h, const char *too_small)
{
    check_asset(name, bmp_problem);
    // With no palette of ours the loader would fill in only the colours a
    // short palette has and read the rest from whatever lay on its stack
    // (and past the end of a table of the library's): a cleared one leaves
    // them black.
    PALETTE palette = {};
    BITMAP *picture = loaded(name, load_bitmap(name, palette));
    if (picture->w < min_w || picture->h < min_h)
        cannot_load(name, too_small);
    return picture;
}

static SAMPLE *load_sound(const char *name)
{
    check_asset(name, wav_problem);
    return loaded(name, load_sample(name));
}

static MIDI *load_tune(const char *name)
{
    check_asset(name, midi_problem);
    return loaded(name, load_midi(name));
}

#endif
