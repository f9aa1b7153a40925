// What the asset generator's files share. The picture, the byte writers and
// the random generator are defined in make_assets.cpp; the makers of the
// pictures, the engine sound and the tune in pictures.cpp, engine_sound.cpp
// and tune.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Every random choice comes from this one fixed-seed generator, so the
// assets are the same bytes on every run.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next();
    int range(int lo, int hi);  // inclusive
    double unit();              // [0, 1)

private:
    std::uint64_t state_;
};

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

constexpr Rgb MAGENTA{255, 0, 255};

class Image {
public:
    Image(int w, int h, Rgb fill) : w_(w), h_(h), px_(w * h, fill) {}
    int width() const { return w_; }
    int height() const { return h_; }
    Rgb get(int x, int y) const { return px_[y * w_ + x]; }
    void set(int x, int y, Rgb c);  // clipped
    void blit(const Image &src, int dx, int dy, bool masked);

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

Image make_tileset();
Image make_player();
Image make_preview(const Image &tiles, const Image &player);
Bytes make_engine_wav();
Bytes make_victory_midi();

Bytes encode_bmp(const Image &img);
void put_le(Bytes &out, std::uint32_t v, int size);
void put_be(Bytes &out, std::uint32_t v, int size);
