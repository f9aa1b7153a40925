// Draws every icon of the game from the one picture, the facing-up frame
// of the mower sprite, scaled by nearest neighbour with the sprite's
// magenta left transparent:
//   make_icons png PLAYER.bmp OUT_DIR SIZE...   the menu icons: OUT_DIR/SIZE.png
//   make_icons ico PLAYER.bmp FILE.ico SIZE...  the Windows program's icon, one
//                                               image a size
//   make_icons xpm PLAYER.bmp FILE.c SIZE       the window's icon under X11: an
//                                               XPM as C source to link in
// The same bytes every run.
//
// The PNGs use stored (uncompressed) deflate blocks: the package compresses
// them anyway, and it keeps the tool free of libraries.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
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

// The icon at one size: the source pixel under the centre of each of its
// pixels, rows top to bottom.
std::vector<Rgba> scaled(const std::vector<Rgba> &frame, int size) {
    std::vector<Rgba> icon;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            icon.push_back(frame[((2 * y + 1) * FRAME / (2 * size)) * FRAME + (2 * x + 1) * FRAME / (2 * size)]);
    return icon;
}

Bytes encode_png(const std::vector<Rgba> &frame, int size) {
    const std::vector<Rgba> icon = scaled(frame, size);
    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            const Rgba c = icon[y * size + x];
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

void put_le(Bytes &out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One image of a Windows icon as Windows reads it from a resource: a
// bottom-up 32-bit BGRA bitmap of twice the height, the colours and then
// the AND mask, 1 bit a pixel (1 where it is see-through), rows of whole
// 32-bit words. The 256 size is a PNG, as Windows keeps its large icons.
Bytes encode_ico_image(const std::vector<Rgba> &frame, int size) {
    if (size == 256)
        return encode_png(frame, size);
    const std::vector<Rgba> icon = scaled(frame, size);
    const int mask_row = (size + 31) / 32 * 4;
    Bytes dib;
    put_le(dib, 40, 4);  // BITMAPINFOHEADER
    put_le(dib, size, 4);
    put_le(dib, 2 * size, 4);
    put_le(dib, 1, 2);   // planes
    put_le(dib, 32, 2);  // bits a pixel
    put_le(dib, 0, 4);   // BI_RGB
    put_le(dib, size * size * 4 + mask_row * size, 4);
    dib.insert(dib.end(), 16, 0);  // no resolution, no palette
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const Rgba c = icon[y * size + x];
            dib.insert(dib.end(), {c.b, c.g, c.r, c.a});
        }
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(mask_row, 0);
        for (int x = 0; x < size; ++x)
            if (icon[y * size + x].a == 0)
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return dib;
}

// An .ico file: its directory (one entry a size), then the images.
Bytes encode_ico(const std::vector<Rgba> &frame, const std::vector<int> &sizes) {
    Bytes head, images;
    put_le(head, 0, 2);
    put_le(head, 1, 2);  // an icon, not a cursor
    put_le(head, static_cast<std::uint32_t>(sizes.size()), 2);
    const std::size_t first = 6 + 16 * sizes.size();
    for (int size : sizes) {
        if (size > 256)
            throw std::runtime_error("a Windows icon is 256 pixels at most, not " + std::to_string(size));
        const Bytes image = encode_ico_image(frame, size);
        head.push_back(static_cast<std::uint8_t>(size));  // 256 is written 0
        head.push_back(static_cast<std::uint8_t>(size));
        put_le(head, 0, 2);   // no palette, reserved
        put_le(head, 1, 2);   // planes
        put_le(head, 32, 2);  // bits a pixel
        put_le(head, static_cast<std::uint32_t>(image.size()), 4);
        put_le(head, static_cast<std::uint32_t>(first + images.size()), 4);
        images.insert(images.end(), image.begin(), image.end());
    }
    head.insert(head.end(), images.begin(), images.end());
    return head;
}

std::uint32_t rgb(const Rgba &c) {
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

// The window's icon for Allegro's X11 port, in the form the library's own
// xfixicon.sh writes: an XPM as C, and a constructor that points the
// library's allegro_icon at it before main, so before allegro_init makes
// the window. A colour is a run of characters that need no escaping in a
// C string; a space is the see-through "None".
std::string xpm_source(const std::vector<Rgba> &frame, int size) {
    std::string letters;
    for (char c = '!'; c <= '~'; ++c)
        if (c != '"' && c != '\\')
            letters += c;
    const std::vector<Rgba> icon = scaled(frame, size);
    std::vector<std::uint32_t> colours;  // in the order they first come
    for (const Rgba &c : icon)
        if (c.a != 0 && std::find(colours.begin(), colours.end(), rgb(c)) == colours.end())
            colours.push_back(rgb(c));
    std::size_t width = 1;  // characters a pixel
    for (std::size_t names = letters.size(); names < colours.size(); names *= letters.size())
        ++width;
    auto name = [&](std::size_t i) {
        std::string n;
        for (std::size_t k = 0; k < width; ++k, i /= letters.size())
            n += letters[i % letters.size()];
        return n;
    };
    const std::string clear(width, ' ');
    const bool has_clear = std::any_of(icon.begin(), icon.end(), [](const Rgba &c) { return c.a == 0; });
    std::string c = "/* The game's window icon, drawn by make_icons from the mower sprite. */\n"
                    "#include <allegro.h>\n"
                    "#if defined ALLEGRO_WITH_XWINDOWS && defined ALLEGRO_USE_CONSTRUCTOR\n"
                    "static const char *mower_xpm[] = {\n";
    c += "\"" + std::to_string(size) + " " + std::to_string(size) + " " +
         std::to_string(colours.size() + has_clear) + " " + std::to_string(width) + "\",\n";
    if (has_clear)
        c += "\"" + clear + " c None\",\n";
    for (std::size_t i = 0; i < colours.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(colours[i]));
        c += "\"" + name(i) + " c " + hex + "\",\n";
    }
    for (int y = 0; y < size; ++y) {
        c += "\"";
        for (int x = 0; x < size; ++x) {
            const Rgba p = icon[y * size + x];
            c += p.a == 0 ? clear : name(std::find(colours.begin(), colours.end(), rgb(p)) - colours.begin());
        }
        c += y + 1 < size ? "\",\n" : "\"\n";
    }
    c += "};\n"
         "extern void *allegro_icon;\n"
         "CONSTRUCTOR_FUNCTION(static void use_the_mower_icon(void));\n"
         "static void use_the_mower_icon(void)\n"
         "{\n"
         "    allegro_icon = mower_xpm;\n"
         "}\n"
         "#endif\n";
    return c;
}

int icon_size(const std::string &text) {
    const int size = std::atoi(text.c_str());
    if (size < 1 || size > 1024 || std::to_string(size) != text)
        throw std::runtime_error("bad icon size " + text);
    return size;
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string as_text(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char **argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 5 || (kind != "png" && kind != "ico" && kind != "xpm") || (kind == "xpm" && argc != 5)) {
        std::cerr << "usage: make_icons png PLAYER.bmp OUT_DIR SIZE...\n"
                     "       make_icons ico PLAYER.bmp FILE.ico SIZE...\n"
                     "       make_icons xpm PLAYER.bmp FILE.c SIZE\n";
        return 2;
    }
    try {
        const std::vector<Rgba> frame = read_frame(argv[2]);
        const std::string out = argv[3];
        std::vector<int> sizes;
        for (int i = 4; i < argc; ++i)
            sizes.push_back(icon_size(argv[i]));
        if (kind == "png")
            for (int size : sizes)
                write_file(out + "/" + std::to_string(size) + ".png", as_text(encode_png(frame, size)));
        else if (kind == "ico")
            write_file(out, as_text(encode_ico(frame, sizes)));
        else
            write_file(out, xpm_source(frame, sizes[0]));
    } catch (const std::exception &e) {
        std::cerr << "make_icons: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
