// Writes the game's four asset files into a folder:
//   make_assets OUT_DIR [PREVIEW.bmp]
// The optional preview is a whole lawn, half mowed, with the mower in each
// facing, to look at the art the way a player sees it.
#include "assets.h"

#include <exception>
#include <fstream>
#include <iostream>

std::uint32_t Rng::next() {
    // splitmix64, folded to 32 bits.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

int Rng::range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
}

double Rng::unit() { return next() / 4294967296.0; }

void Image::set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_)
        px_[y * w_ + x] = c;
}

void Image::blit(const Image &src, int dx, int dy, bool masked) {
    for (int y = 0; y < src.h_; ++y)
        for (int x = 0; x < src.w_; ++x)
            if (!masked || src.get(x, y) != MAGENTA)
                set(dx + x, dy + y, src.get(x, y));
}

void put_le(Bytes &out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_be(Bytes &out, std::uint32_t v, int size) {
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// 24-bit, uncompressed, bottom-up: the plainest BMP every reader takes.
Bytes encode_bmp(const Image &img) {
    const std::uint32_t row = (img.width() * 3 + 3) & ~3u;
    const std::uint32_t pixels = row * img.height();
    Bytes out{'B', 'M'};
    put_le(out, 54 + pixels, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, img.width(), 4);
    put_le(out, img.height(), 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4);
    put_le(out, pixels, 4);
    put_le(out, 2835, 4);  // 72 dpi
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    for (int y = img.height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.width(); ++x) {
            Rgb c = img.get(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
        out.resize(out.size() + (row - img.width() * 3), 0);
    }
    return out;
}

namespace {

bool write_file(const std::string &path, const Bytes &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) {
        std::cerr << "make_assets: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: make_assets OUT_DIR [PREVIEW.bmp]\n";
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    try {
        const Image tiles = make_tileset();
        const Image player = make_player();
        bool ok = write_file(dir + "tileset.bmp", encode_bmp(tiles)) &&
                  write_file(dir + "player.bmp", encode_bmp(player)) &&
                  write_file(dir + "mower.wav", make_engine_wav()) &&
                  write_file(dir + "airborneRPGM2k3.mid", make_victory_midi());
        if (ok && argc == 3)
            ok = write_file(argv[2], encode_bmp(make_preview(tiles, player)));
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        // A slip in the score, such as a bar that does not add up.
        std::cerr << "make_assets: " << e.what() << "\n";
        return 1;
    }
}
