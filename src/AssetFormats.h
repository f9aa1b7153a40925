// What the library's loaders can read safely, format by format. Each check
// takes a file read whole (AssetFile.h) and returns what is wrong with it,
// or NULL. Only what a loader trips over or cannot read is refused.
#ifndef ASSET_FORMATS_H
#define ASSET_FORMATS_H

#include <cstdint>
#include <cstring>

#include "AssetFile.h"

// --- BMP pictures ----------------------------------------------------------
// The library reads Windows 3.x and OS/2 1.x pictures, plain, run-length
// coded or with colour masks, and takes their headers on trust.

static const int BMP_MAX_SIDE = 4096;

// Where the fields are: the file header, then the info header, Windows 3.x
// (40 bytes) or OS/2 1.x (12 bytes, with 16-bit sizes).
static const long BMP_PIXELS_AT = 10;
static const long BMP_INFO_SIZE = 14;
static const long BMP_WIDTH = 18;
static const long BMP_HEIGHT = 22;
static const long BMP_BITS = 28;
static const long BMP_COMPRESSION = 30;
static const long BMP_COLOURS_USED = 46;
static const long BMP_RED_MASK = 54;     // masks follow a Windows 3.x header
static const long BMP_GREEN_MASK = 58;
static const long BMP_BLUE_MASK = 62;
static const long BMP_MASKED_PIXELS_AT = 66;
static const long OS2_WIDTH = 18;
static const long OS2_HEIGHT = 20;
static const long OS2_BITS = 24;

// Kinds of compression: none, runs of 8- or 4-bit pixels, or pixels laid
// out by colour masks.
static const uint32_t BMP_PLAIN = 0;
static const uint32_t BMP_RLE8 = 1;
static const uint32_t BMP_RLE4 = 2;
static const uint32_t BMP_MASKS = 3;

// The loader decodes runs with no bounds checks at all (and at the end of
// the file it reads runs of 255), so every code is walked here as the
// loader walks it: each pixel it writes must be inside the picture and each
// byte it reads inside the file. Rows run bottom up; the picture ends with
// its end code or the end of its top row.
static bool runs_stay_inside(const AssetFile &file, long at, int64_t width, int64_t height, bool nibbles)
{
    const unsigned char *bytes = file.bytes;
    int64_t x = 0;
    int64_t row = height - 1;
    while (file.size - at >= 2) {
        int count = bytes[at];
        int code = bytes[at + 1];
        at += 2;
        if (count > 0) {                   // a run of one value (or two nibbles)
            if ((x += count) > width)
                return false;
        } else if (code == 0) {            // end of the row
            x = 0;
            if (--row < 0)
                return true;
        } else if (code == 1) {            // end of the picture
            return true;
        } else if (code == 2) {            // a move right and up
            if (file.size - at < 2)
                return false;
            x += bytes[at];
            row -= bytes[at + 1];
            at += 2;
            if (x > width || row < 0)
                return false;
        } else {                           // pixels as they are, padded to 2 bytes
            long length = nibbles ? (code + 3) / 4 * 2 : (code + 1) / 2 * 2;
            if ((x += code) > width || file.size - at < length)
                return false;
            at += length;
        }
    }
    return false;
}

static const char *bmp_problem(const AssetFile &file)
{
    if (file.size < 18 || file.bytes[0] != 'B' || file.bytes[1] != 'M')
        return "it is not a BMP picture";
    int64_t pixels_at = file.Le32(BMP_PIXELS_AT);
    uint32_t info_size = file.Le32(BMP_INFO_SIZE);
    bool os2 = info_size == 12;
    if (info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 || info_size == 124)
        return "its BMP header is newer than the game reads; save it as a Windows 3.x BMP: "
               "magick in.png BMP3:out.bmp (convert in ImageMagick 6), or in GIMP's BMP export tick "
               "\"Do not write color space information\" (and 24 bits under Advanced Options)";
    if (info_size != 40 && !os2)
        return "it is not a BMP picture";
    long palette_at = BMP_INFO_SIZE + info_size;
    if (file.size < palette_at)
        return "it is cut short (the file is smaller than its picture)";
    int64_t width = os2 ? file.Le16(OS2_WIDTH) : int32_t(file.Le32(BMP_WIDTH));
    int64_t height = os2 ? file.Le16(OS2_HEIGHT) : int32_t(file.Le32(BMP_HEIGHT));
    int bits = os2 ? file.Le16(OS2_BITS) : file.Le16(BMP_BITS);
    uint32_t compression = os2 ? BMP_PLAIN : file.Le32(BMP_COMPRESSION);
    uint32_t colours_used = os2 ? 0 : file.Le32(BMP_COLOURS_USED);
    if (width < 1 || width > BMP_MAX_SIDE || height < 1 || height > BMP_MAX_SIDE)
        return "its width or height is not from 1 to 4096 (or the rows run top down)";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "its bits per pixel are not 1, 4, 8, 16, 24 or 32";
    if (compression != BMP_PLAIN && compression != BMP_MASKS && !(compression == BMP_RLE8 && bits == 8)
        && !(compression == BMP_RLE4 && bits == 4))
        return "it is compressed in a way the game cannot read";
    // The loader takes masks from right after the header, pixels from right
    // after them, and its depth from the red and blue masks alone.
    if (compression == BMP_MASKS) {
        bool has_masks = file.size >= BMP_MASKED_PIXELS_AT;
        uint32_t red = has_masks ? file.Le32(BMP_RED_MASK) : 0;
        uint32_t green = has_masks ? file.Le32(BMP_GREEN_MASK) : 0;
        uint32_t blue = has_masks ? file.Le32(BMP_BLUE_MASK) : 0;
        bool rgb555 = red == 0x7C00 && green == 0x3E0 && blue == 0x1F;
        bool rgb565 = red == 0xF800 && green == 0x7E0 && blue == 0x1F;
        bool rgb888 = red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
        bool known = (bits == 16 && (rgb555 || rgb565)) || (bits == 32 && rgb888);
        if (pixels_at != BMP_MASKED_PIXELS_AT || !known)
            return "its colour masks are missing or not ones the game reads (save it at 24 bits)";
    }
    // The loader reads the palette from between the headers and the pixels,
    // 3 bytes a colour for OS/2 and 4 for Windows. Colours a short palette
    // leaves out are black (the game hands the loader a cleared palette), so
    // any pixel value is safe.
    int64_t colours = bits > 8 ? 0 : colours_used ? colours_used : 1 << bits;
    if (pixels_at < palette_at + colours * (os2 ? 3 : 4))
        return bits > 8 ? "its pixels do not follow its header"
                        : "its palette does not fit between its header and its pixels";
    if (pixels_at > file.size)
        return "its pixels start past the end of the file";
    if (compression == BMP_RLE8 || compression == BMP_RLE4)
        return runs_stay_inside(file, pixels_at, width, height, compression == BMP_RLE4) ? NULL
            : "its compressed pixels run outside the picture or past the end of the file";
    int64_t row = (width * bits + 31) / 32 * 4;
    if (pixels_at + row * height > file.size)
        return "it is cut short (the file is smaller than its picture)";
    return NULL;
}

// --- WAV sounds ------------------------------------------------------------
// A RIFF file of parts ("chunks"), each an id and a length, then its bytes.

static const long RIFF_PARTS_AT = 12;
static const long PART_ID = 4;
static const long PART_LENGTH = 4;   // in a part's 8-byte head, after its id
static const long PART_HEAD = 8;
// The format part's fields, from the start of its bytes.
static const long FORMAT_TAG = 0;
static const long FORMAT_CHANNELS = 2;
static const long FORMAT_RATE = 4;
static const long FORMAT_BLOCK = 12;
static const long FORMAT_BITS = 14;
static const long FORMAT_LENGTH = 16;
static const uint32_t FORMAT_PCM = 1;
// The library's sound drivers mix at this rate unless a player's allegro.cfg
// asks for another, and its mixer steps through a looped sample by the
// sample's rate over this at each sample it mixes, wrapping round at most
// once a step: a sample shorter than one step runs off its end.
static const long MIXER_RATE = 44100;

// The loader walks the parts as they stand, with no pad byte after one of
// odd length (RIFF has one), and goes on to the end of the file, past the
// sound data too. A length with the top bit set is negative to it: it skips
// nothing and reads the next part's head from right after this one's.
static const char *wav_problem(const AssetFile &file)
{
    const unsigned char *bytes = file.bytes;
    long size = file.size;
    if (size < RIFF_PARTS_AT || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        return "it is not a WAV sound";
    long format_at = 0;
    long data_at = 0;
    for (long at = RIFF_PARTS_AT; size - at >= PART_ID;) {   // any id the loader can read counts
        bool format = memcmp(bytes + at, "fmt ", 4) == 0;
        bool data = memcmp(bytes + at, "data", 4) == 0;
        if (format && (format_at || data_at))
            return "its format is missing, repeated or out of place";
        if (data && (!format_at || data_at))
            return "its sound data is missing, empty or repeated";
        // Past the sound data a part that runs off the end only ends the
        // loader's walk; before it, the sound is cut short.
        int32_t length = size - at >= PART_HEAD ? int32_t(file.Le32(at + PART_LENGTH)) : -1;
        if (size - at < PART_HEAD || uint32_t(length) > uint32_t(size - at - PART_HEAD)) {
            if (!data_at)
                return "a part of it runs past the end of the file (it is cut short)";
            if (size - at < PART_HEAD || length > 0)
                break;   // the loader reads to the end of the file, and stops
        }
        if (format) {
            if (length < FORMAT_LENGTH)
                return "its format is missing, repeated or out of place";
            format_at = at + PART_HEAD;
        } else if (data) {
            if (length == 0)
                return "its sound data is missing, empty or repeated";
            data_at = at;
        }
        if (!data_at && (length & 1))
            return "a part of it before the sound has an odd length, which the game misreads "
                   "(sox in.wav out.wav saves it without such parts)";
        at += PART_HEAD + (length > 0 ? length : 0);
    }
    if (!data_at)
        return "it holds no sound data";
    int channels = file.Le16(format_at + FORMAT_CHANNELS);
    long rate = file.Le32(format_at + FORMAT_RATE);
    int block = file.Le16(format_at + FORMAT_BLOCK);
    int bits = file.Le16(format_at + FORMAT_BITS);
    if (file.Le16(format_at + FORMAT_TAG) != FORMAT_PCM || (channels != 1 && channels != 2)
        || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000 || block != channels * bits / 8)
        return "it is not plain PCM sound of 1 or 2 channels at 8 or 16 bits";
    long length = file.Le32(data_at + PART_LENGTH);
    if (length % block != 0)
        return "its sound data ends in the middle of a sample";
    if (rate > MIXER_RATE * (length / block))
        return "it is too short for its rate: the game loops it, and the library cannot loop "
               "a sound of less than one 44,100th of a second";
    return NULL;
}

// --- MIDI tunes ------------------------------------------------------------
// The library's loader takes much of a MIDI file on trust and its player
// crashes on what it took, so every event of every track is walked here.

static const int MIDI_MAX_TRACKS = 32;   // all the library's player has room for
static const long MIDI_HEADER_LENGTH = 4;
static const long MIDI_FORMAT = 8;
static const long MIDI_TRACK_COUNT = 10;
static const long MIDI_DIVISION = 12;
static const long MIDI_TRACKS_AT = 14;
static const long TRACK_LENGTH = 4;      // in a track's 8-byte head, after "MTrk"
static const long TRACK_HEAD = 8;

// A variable-length quantity (7 bits a byte, the top bit set on all but the
// last) of at most 4 bytes, all inside [at, end).
static bool read_quantity(const AssetFile &file, long &at, long end, long &value)
{
    value = 0;
    for (int i = 0; i < 4 && at < end; i++) {
        unsigned char byte = file.bytes[at++];
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Every event inside the track, data bytes below 0x80, and the end-of-track
// event last, exactly at the end. The player's scan for instruments overruns
// on a first delta time of more than one byte. `ticks` is what the track's
// delta times add up to.
static bool track_plays(const AssetFile &file, long at, long end, long &ticks)
{
    const unsigned char *bytes = file.bytes;
    if (at < end && (bytes[at] & 0x80))
        return false;
    int status = 0;
    long value;
    ticks = 0;
    while (at < end) {
        if (!read_quantity(file, at, end, value) || at >= end)   // the delta time
            return false;
        ticks += value;
        if (bytes[at] & 0x80)
            status = bytes[at++];
        if (status == 0xFF) {                  // a meta event: type, length, data
            if (at >= end)
                return false;
            int type = bytes[at++];
            if (!read_quantity(file, at, end, value) || value > end - at)
                return false;
            at += value;
            if (type == 0x2F)
                return value == 0 && at == end;
            status = 0;   // no running status after a meta event
        } else if (status == 0xF0 || status == 0xF7) {   // sysex: length, data
            if (!read_quantity(file, at, end, value) || value > end - at)
                return false;
            at += value;
            status = 0;
        } else if (status >= 0x80 && status < 0xF0) {    // a channel message
            int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (end - at < data)
                return false;
            for (int i = 0; i < data; i++)
                if (bytes[at++] & 0x80)
                    return false;
        } else {
            return false;
        }
    }
    return false;
}

static const char *midi_problem(const AssetFile &file)
{
    long size = file.size;
    if (size < MIDI_TRACKS_AT || memcmp(file.bytes, "MThd", 4) != 0 || file.Be32(MIDI_HEADER_LENGTH) != 6)
        return "it is not a standard MIDI file";
    int format = file.Be16(MIDI_FORMAT);
    int tracks = file.Be16(MIDI_TRACK_COUNT);
    int division = file.Be16(MIDI_DIVISION);
    if (format > 1 || tracks < 1 || tracks > MIDI_MAX_TRACKS || division < 1 || division > 0x7FFF)
        return "its header has a format, track count or timing the game cannot play";
    long at = MIDI_TRACKS_AT;
    long longest = 0;
    for (int track = 0; track < tracks; track++) {
        if (size - at < TRACK_HEAD || memcmp(file.bytes + at, "MTrk", 4) != 0)
            return "a track is missing (the file is cut short or damaged)";
        if (file.Be32(at + TRACK_LENGTH) > uint32_t(size - at - TRACK_HEAD))
            return "a track runs past the end of the file (it is cut short)";
        long end = at + TRACK_HEAD + long(file.Be32(at + TRACK_LENGTH));
        long ticks;
        if (!track_plays(file, at + TRACK_HEAD, end, ticks))
            return "a track holds events the game cannot play";
        if (ticks > longest)
            longest = ticks;
        at = end;
    }
    // The won screen loops the tune: one with every event at its start
    // would have the player start it over and over within one call, for
    // ever, and the game would stop there.
    if (longest == 0)
        return "it lasts no time at all (every event is at its very start)";
    return NULL;
}

#endif
