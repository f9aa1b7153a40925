// Draws the menu icon from the mower sprite, one PNG per size:
//   make_icons PLAYER.bmp OUT_DIR SIZE...
// writes OUT_DIR/SIZE.png, the facing-up frame scaled by nearest neighbour,
// with the sprite's magenta left transparent. The same bytes every run.
//
// The PNGs use stored (uncompressed) deflate blocks: the package compresses
// them anyway, and it keeps the tool free of libraries.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int FRAME = 64;  // the sprite's frames are 64 × 64, facing up first

struct Rgba {
    std::uint8_t r, g, b, a;
};

std::uint32_t read_le(const Bytes &b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | b.at(at + i);
    return v;
}

// The facing-up frame of a 24-bit bottom-up BMP, as make_assets writes it.
std::vector<Rgba> read_frame(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    const Bytes bmp{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        throw std::runtime_error(path + ": not a BMP");
    const std::uint32_t offset = read_le(bmp, 10, 4);
    const int width = static_cast<int>(read_le(bmp, 18, 4));
    const int height = static_cast<int>(read_le(bmp, 22, 4));
    if (read_le(bmp, 28, 2) != 24 || read_le(bmp, 30, 4) != 0 || width < FRAME || height != FRAME)
        throw std::runtime_error(path + ": expected an uncompressed 24-bit sprite strip 64 high");
    const std::size_t row = (width * 3 + 3) & ~3u;
    std::vector<Rgba> frame;
    for (int y = 0; y < FRAME; ++y)
        for (int x = 0; x < FRAME; ++x) {
            const std::size_t at = offset + (FRAME - 1 - y) * row + x * 3;
            const Rgba c{bmp.at(at + 2), bmp.at(at + 1), bmp.at(at), 255};
            const bool magenta = c.r == 255 && c.g == 0 && c.b == 255;
            frame.push_back(magenta ? Rgba{0, 0, 0, 0} : c);
        }
    return frame;
}

std::uint32_t crc32(const Bytes &data, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < data.size(); ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void put_be(Bytes &out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_chunk(Bytes &png, const char *type, const Bytes &data) {
    put_be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be(png, crc32(png, start));
}

// A zlib stream of stored blocks (at most 65535 bytes each).
Bytes zlib_stored(const Bytes &raw) {
    Bytes z{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);  // last block?
        z.insert(z.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be(z, b << 16 | a);
    return z;
}

Bytes encode_png(const std::vector<Rgba> &frame, int size) {
    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            // The source pixel under the centre of the icon's pixel.
            const Rgba c = frame[((2 * y + 1) * FRAME / (2 * size)) * FRAME + (2 * x + 1) * FRAME / (2 * size)];
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    Bytes header;
    put_be(header, size);
    put_be(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::cerr << "usage: make_icons PLAYER.bmp OUT_DIR SIZE...\n";
        return 2;
    }
    try {
        const std::vector<Rgba> frame = read_frame(argv[1]);
        for (int i = 3; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 1 || size > 1024 || std::to_string(size) != argv[i])
                throw std::runtime_error(std::string("bad icon size ") + argv[i]);
            const std::string path = std::string(argv[2]) + "/" + argv[i] + ".png";
            const Bytes png = encode_png(frame, size);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
            if (!out.flush())
                throw std::runtime_error("cannot write " + path);
        }
    } catch (const std::exception &e) {
        std::cerr << "make_icons: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
