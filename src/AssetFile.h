// An asset file read whole before the library's loader sees it. The loaders
// hang on a FIFO, crash on a folder and trust their headers, so a damaged
// file could crash or stall the game: each file is read here and its format
// checked (AssetFormats.h), and only then loaded by the library, by name,
// exactly as it would have been without the check.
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

    unsigned char bytes[MAX_SIZE];
    long size;

    // Reads the file whole. Returns what is wrong with it, or NULL.
    const char *Read(const char *name)
    {
        size = 0;
        int fd = open(name, ASSET_OPEN_FLAGS);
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

    // Numbers in the file: little-endian (BMP, WAV) and big-endian (MIDI).
    uint32_t Le16(long at) const { return bytes[at] | bytes[at + 1] << 8; }
    uint32_t Le32(long at) const { return Le16(at) | Le16(at + 2) << 16; }
    uint32_t Be16(long at) const { return bytes[at] << 8 | bytes[at + 1]; }
    uint32_t Be32(long at) const { return Be16(at) << 16 | Be16(at + 2); }
};

// What is wrong with the file of this name, read whole into `file`, for the
// format the rules check; NULL when the library's loader may have it. A file
// that is not there at all is left to the loader, whose failure says the same.
static const char *asset_problem(AssetFile &file, const char *name,
                                 const char *(*format_problem)(const AssetFile &))
{
    struct stat info;
    if (stat(name, &info) != 0 && errno == ENOENT)
        return NULL;
    if (const char *problem = file.Read(name))
        return problem;
    return format_problem(file);
}

#endif
