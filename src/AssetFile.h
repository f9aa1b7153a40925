// An asset file read whole and its header checked before the library's loader
// sees it: the loaders hang on a FIFO, crash on a directory, and trust their
// headers, so a truncated or damaged file could crash or stall the game.
// Only what the loaders trip over or cannot read is refused; the loader then
// loads the file by name exactly as it would have without the check.
#ifndef ASSET_FILE_H
#define ASSET_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef O_NONBLOCK
static const int ASSET_OPEN_FLAGS = O_RDONLY | O_NONBLOCK;  // a FIFO must not block
#else
static const int ASSET_OPEN_FLAGS = O_RDONLY | O_BINARY;    // Windows has no FIFOs
#endif

class AssetFile {
public:
    // Our largest file is under 100 KiB; anything past this is not ours.
    static const long MAX_SIZE = 4 << 20;
    static const int MAX_SIDE = 4096;
    static const int MAX_TRACKS = 32;   // all the library's player has room for
    // A BMP's kinds of compression: none, runs of 8- or 4-bit pixels, or
    // pixels laid out by colour masks.
    static const uint32_t BMP_PLAIN = 0;
    static const uint32_t BMP_RLE8 = 1;
    static const uint32_t BMP_RLE4 = 2;
    static const uint32_t BMP_MASKS = 3;

    unsigned char bytes[MAX_SIZE];
    long size;
    bool found;

    // Reads the file whole. Returns what is wrong with it, or NULL. A missing
    // file is left to the loader, whose failure says the same.
    const char *Read(const char *name)
    {
        size = 0;
        int fd = open(name, ASSET_OPEN_FLAGS);
        found = fd >= 0 || errno != ENOENT;
        if (!found)
            return NULL;
        if (fd < 0)
            return strerror(errno);
        struct stat info;
        const char *problem = NULL;
        if (fstat(fd, &info) != 0)
            problem = strerror(errno);
        else if (S_ISDIR(info.st_mode))
            problem = "it is a folder, not a file";
        else if (!S_ISREG(info.st_mode))
            problem = "it is not a plain file";
        while (!problem) {
            long got = read(fd, bytes + size, MAX_SIZE - size);
            if (got < 0)
                problem = strerror(errno);
            else if (got == 0)
                break;
            else if ((size += got) == MAX_SIZE)
                problem = "it is far larger than any file of the game";
        }
        close(fd);
        return problem;
    }

    // The library's loader reads Windows 3.x and OS/2 1.x pictures, plain,
    // run-length coded or with colour masks, and takes their headers on trust.
    const char *CheckBmp(const char *name)
    {
        const char *problem = Read(name);
        if (problem || !found)
            return problem;
        if (size < 18 || bytes[0] != 'B' || bytes[1] != 'M')
            return "it is not a BMP picture";
        int64_t pixels_at = Le32(10);
        uint32_t info_size = Le32(14);
        bool os2 = info_size == 12;
        if (info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 || info_size == 124)
            return "its BMP header is newer than the game reads; save it as a Windows 3.x BMP: "
                   "convert in.png BMP3:out.bmp, or in GIMP's BMP export tick "
                   "\"Do not write color space information\" (and 24 bits under Advanced Options)";
        if (info_size != 40 && !os2)
            return "it is not a BMP picture";
        long palette_at = 14 + info_size;
        if (size < palette_at)
            return "it is cut short (the file is smaller than its picture)";
        int64_t width = os2 ? Le16(18) : int32_t(Le32(18));
        int64_t height = os2 ? Le16(20) : int32_t(Le32(22));
        int bits = os2 ? Le16(24) : Le16(28);
        uint32_t compression = os2 ? BMP_PLAIN : Le32(30);
        uint32_t colours_used = os2 ? 0 : Le32(46);
        if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE)
            return "its width or height is not from 1 to 4096 (or the rows run top down)";
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return "its bits per pixel are not 1, 4, 8, 16, 24 or 32";
        if (compression != BMP_PLAIN && compression != BMP_MASKS && !(compression == BMP_RLE8 && bits == 8)
            && !(compression == BMP_RLE4 && bits == 4))
            return "it is compressed in a way the game cannot read";
        // The loader takes masks from right after the header, pixels from
        // right after them, and its depth from the red and blue masks alone.
        if (compression == BMP_MASKS) {
            uint32_t red_mask = size >= 66 ? Le32(54) : 0;
            uint32_t green_mask = size >= 66 ? Le32(58) : 0;
            uint32_t blue_mask = size >= 66 ? Le32(62) : 0;
            bool rgb555 = red_mask == 0x7C00 && green_mask == 0x3E0 && blue_mask == 0x1F;
            bool rgb565 = red_mask == 0xF800 && green_mask == 0x7E0 && blue_mask == 0x1F;
            bool rgb888 = red_mask == 0xFF0000 && green_mask == 0xFF00 && blue_mask == 0xFF;
            bool known = (bits == 16 && (rgb555 || rgb565)) || (bits == 32 && rgb888);
            if (pixels_at != 66 || !known)
                return "its colour masks are missing or not ones the game reads (save it at 24 bits)";
        }
        // The loader reads the palette from between the headers and the
        // pixels, 3 bytes a colour for OS/2 and 4 for Windows. Colours a
        // short palette leaves out are black (the game hands the loader a
        // cleared palette), so any pixel value is safe.
        int64_t colours = bits > 8 ? 0 : colours_used ? colours_used : 1 << bits;
        if (pixels_at < palette_at + colours * (os2 ? 3 : 4))
            return bits > 8 ? "its pixels do not follow its header"
                            : "its palette does not fit between its header and its pixels";
        if (pixels_at > size)
            return "its pixels start past the end of the file";
        if (compression == BMP_RLE8 || compression == BMP_RLE4)
            return RunsStayInside(pixels_at, width, height, compression == BMP_RLE4) ? NULL
                : "its compressed pixels run outside the picture or past the end of the file";
        int64_t row = (width * bits + 31) / 32 * 4;
        if (pixels_at + row * height > size)
            return "it is cut short (the file is smaller than its picture)";
        return NULL;
    }

    const char *CheckWav(const char *name)
    {
        const char *problem = Read(name);
        if (problem || !found)
            return problem;
        if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
            return "it is not a WAV sound";
        long format_at = 0;
        long data_at = 0;
        long at = 12;
        while (at < size) {
            if (size - at < 8 || Le32(at + 4) > uint32_t(size - at - 8))
                return "a part of it runs past the end of the file (it is cut short)";
            long length = Le32(at + 4);
            if (memcmp(bytes + at, "fmt ", 4) == 0) {
                if (format_at || data_at || length < 16)
                    return "its format is missing, repeated or out of place";
                format_at = at + 8;
            } else if (memcmp(bytes + at, "data", 4) == 0) {
                if (!format_at || data_at || length == 0)
                    return "its sound data is missing, empty or repeated";
                data_at = at;
            }
            at += 8 + length + (length & 1);   // parts are padded to even lengths
        }
        if (!data_at)
            return "it holds no sound data";
        int channels = Le16(format_at + 2);
        long rate = Le32(format_at + 4);
        int block = Le16(format_at + 12);
        int bits = Le16(format_at + 14);
        if (Le16(format_at) != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)
            || rate < 1000 || rate > 192000 || block != channels * bits / 8)
            return "it is not plain PCM sound of 1 or 2 channels at 8 or 16 bits";
        if (Le32(data_at + 4) % block != 0)
            return "its sound data ends in the middle of a sample";
        return NULL;
    }

    // The library's loader takes much of a MIDI file on trust and its player
    // crashes on what it took, so every event of every track is walked here.
    const char *CheckMidi(const char *name)
    {
        const char *problem = Read(name);
        if (problem || !found)
            return problem;
        if (size < 14 || memcmp(bytes, "MThd", 4) != 0 || Be32(4) != 6)
            return "it is not a standard MIDI file";
        int format = Be16(8);
        int tracks = Be16(10);
        int division = Be16(12);
        if (format > 1 || tracks < 1 || tracks > MAX_TRACKS || division < 1 || division > 0x7FFF)
            return "its header has a format, track count or timing the game cannot play";
        long at = 14;
        for (int track = 0; track < tracks; track++) {
            if (size - at < 8 || memcmp(bytes + at, "MTrk", 4) != 0)
                return "a track is missing (the file is cut short or damaged)";
            if (Be32(at + 4) > uint32_t(size - at - 8))
                return "a track runs past the end of the file (it is cut short)";
            long end = at + 8 + long(Be32(at + 4));
            if (!TrackPlays(at + 8, end))
                return "a track holds events the game cannot play";
            at = end;
        }
        return NULL;
    }

private:
    uint32_t Le16(long at) { return bytes[at] | bytes[at + 1] << 8; }
    uint32_t Le32(long at) { return Le16(at) | Le16(at + 2) << 16; }
    uint32_t Be16(long at) { return bytes[at] << 8 | bytes[at + 1]; }
    uint32_t Be32(long at) { return Be16(at) << 16 | Be16(at + 2); }

    // The loader decodes runs with no bounds checks at all (and at the end of
    // the file it reads runs of 255), so every code is walked here as the
    // loader walks it: each pixel it writes must be inside the picture and
    // each byte it reads inside the file. Rows run bottom up; the picture
    // ends with its end code or the end of its top row.
    bool RunsStayInside(long at, int64_t width, int64_t height, bool nibbles)
    {
        int64_t x = 0;
        int64_t row = height - 1;
        while (size - at >= 2) {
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
                if (size - at < 2)
                    return false;
                x += bytes[at];
                row -= bytes[at + 1];
                at += 2;
                if (x > width || row < 0)
                    return false;
            } else {                           // pixels as they are, padded to 2 bytes
                long length = nibbles ? (code + 3) / 4 * 2 : (code + 1) / 2 * 2;
                if ((x += code) > width || size - at < length)
                    return false;
                at += length;
            }
        }
        return false;
    }

    // A variable-length number of at most 4 bytes, all inside [at, end).
    bool Number(long &at, long end, long &value)
    {
        value = 0;
        for (int i = 0; i < 4 && at < end; i++) {
            unsigned char byte = bytes[at++];
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    // Every event inside the track, data bytes below 0x80, and the
    // end-of-track event last, exactly at the end. The player's scan for
    // instruments overruns on a first delta time of more than one byte.
    bool TrackPlays(long at, long end)
    {
        if (at < end && (bytes[at] & 0x80))
            return false;
        int status = 0;
        long value;
        while (at < end) {
            if (!Number(at, end, value) || at >= end)
                return false;
            if (bytes[at] & 0x80)
                status = bytes[at++];
            if (status == 0xFF) {
                if (at >= end)
                    return false;
                int type = bytes[at++];
                if (!Number(at, end, value) || value > end - at)
                    return false;
                at += value;
                if (type == 0x2F)
                    return value == 0 && at == end;
                status = 0;   // no running status after a meta event
            } else if (status == 0xF0 || status == 0xF7) {
                if (!Number(at, end, value) || value > end - at)
                    return false;
                at += value;
                status = 0;
            } else if (status >= 0x80 && status < 0xF0) {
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
};

#endif
