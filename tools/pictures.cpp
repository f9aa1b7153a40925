// Lawn tiles and the mower sprite, drawn pixel by pixel.
//
// Colours are flat shades picked so that 16-bit 5-6-5 keeps them apart;
// nothing is a gradient, so nothing can band.
#include "assets.h"

#include <algorithm>
#include <array>

namespace {

constexpr int TILE = 32;
constexpr int FRAME = 64;

void set_wrapped(Image &img, int x0, int x, int y, Rgb c) {
    // Wrap inside one tile so the texture continues across its edges.
    img.set(x0 + ((x % TILE) + TILE) % TILE, ((y % TILE) + TILE) % TILE, c);
}

void draw_long_grass(Image &img, int x0, Rng &rng) {
    const std::array<Rgb, 5> shade{{{22, 60, 20}, {34, 84, 28}, {50, 108, 36}, {70, 132, 44}, {104, 160, 60}}};
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x)
            img.set(x0 + x, y, shade[1]);

    struct Blade { int x, y, len, lean; };
    std::vector<Blade> blades(150);
    for (Blade &b : blades)
        b = {rng.range(0, TILE - 1), rng.range(0, TILE - 1), rng.range(4, 8), rng.range(-2, 2)};
    // Back to front, so nearer blades overlap the ones behind them.
    std::sort(blades.begin(), blades.end(), [](const Blade &a, const Blade &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    for (const Blade &b : blades) {
        set_wrapped(img, x0, b.x + 1, b.y, shade[0]);
        set_wrapped(img, x0, b.x, b.y + 1, shade[0]);
        for (int j = 0; j < b.len; ++j) {
            int x = b.x + (b.lean * j) / b.len;
            Rgb c = j < b.len / 2 ? shade[2] : shade[3];
            if (j == b.len - 1 && b.len >= 7)
                c = shade[4];
            set_wrapped(img, x0, x, b.y - j, c);
        }
    }
}

void draw_short_grass(Image &img, int x0, Rng &rng) {
    // Two stripes per tile, as the mower lays the grass one way, then back.
    const std::array<std::array<Rgb, 3>, 2> band{{
        {{{140, 204, 84}, {118, 182, 68}, {168, 220, 104}}},
        {{{116, 180, 68}, {96, 156, 56}, {140, 204, 84}}},
    }};
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x)
            img.set(x0 + x, y, band[x / (TILE / 2)][0]);
    for (int i = 0; i < 170; ++i) {
        int x = rng.range(0, TILE - 1), y = rng.range(0, TILE - 1);
        const auto &b = band[x / (TILE / 2)];
        Rgb c = rng.range(0, 3) == 0 ? b[2] : b[1];
        set_wrapped(img, x0, x, y, c);
        if (rng.range(0, 2) == 0 && (x + 1) % (TILE / 2) != 0)
            set_wrapped(img, x0, x, y - 1, c);
    }
}

// Drawing helpers for the sprite, all in frame coordinates.
void fill_rect(Image &img, int x1, int y1, int x2, int y2, Rgb c) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            img.set(x, y, c);
}

// The centre is in half pixels (cx2 = 2 * cx), so it can sit between pixels.
void fill_ellipse(Image &img, int cx2, int cy2, int rx, int ry, Rgb c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            long dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
            if (dx * dx * ry * ry + dy * dy * rx * rx <= 4L * rx * rx * ry * ry)
                img.set(x, y, c);
        }
}

void draw_wheel(Image &img, int x1, int y1) {
    const Rgb tyre{30, 30, 34}, tread{64, 64, 70}, hub{168, 168, 176};
    fill_rect(img, x1, y1 + 1, x1 + 7, y1 + 10, tyre);
    fill_rect(img, x1 + 1, y1, x1 + 6, y1 + 11, tyre);
    for (int y = y1 + 2; y <= y1 + 9; y += 3)
        fill_rect(img, x1 + 1, y, x1 + 6, y, tread);
    fill_rect(img, x1 + 3, y1 + 4, x1 + 4, y1 + 7, hub);
}

// A handle tube from (x1, y1) down to (x2, y2), outlined.
void draw_tube(Image &img, int x1, int y1, int x2, int y2, Rgb metal, Rgb edge) {
    for (int y = y1; y <= y2; ++y) {
        int x = x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        fill_rect(img, x - 1, y, x + 2, y, edge);
        fill_rect(img, x, y, x + 1, y, metal);
    }
}

// The mower heading up the screen; the other facings are rotations of it.
Image draw_mower_up() {
    const Rgb outline{72, 16, 12}, deck{204, 44, 32}, light{240, 104, 72}, dark{152, 28, 24};
    const Rgb steel{184, 184, 192}, steel_dark{96, 96, 104}, black{28, 28, 32};
    Image img(FRAME, FRAME, MAGENTA);

    for (int x : {2, 54})
        for (int y : {5, 28})
            draw_wheel(img, x, y);

    // The handle trails behind, splaying out to a wide grip.
    draw_tube(img, 19, 38, 13, 58, steel, black);
    draw_tube(img, 44, 38, 50, 58, steel, black);
    fill_rect(img, 9, 56, 54, 61, black);
    fill_rect(img, 10, 57, 53, 60, steel_dark);
    fill_rect(img, 10, 57, 53, 57, Rgb{120, 120, 128});
    fill_rect(img, 16, 50, 47, 51, black);  // the bail lever
    fill_rect(img, 17, 50, 46, 50, deck);

    // Deck: round at the front, square at the back.
    fill_rect(img, 8, 12, 55, 41, outline);
    fill_ellipse(img, 64, 26, 24, 12, outline);
    fill_rect(img, 9, 12, 54, 40, deck);
    fill_ellipse(img, 64, 26, 23, 11, deck);
    fill_ellipse(img, 64, 28, 22, 10, light);
    fill_ellipse(img, 64, 30, 22, 10, deck);
    fill_rect(img, 9, 38, 54, 40, dark);
    fill_rect(img, 53, 12, 54, 37, dark);
    fill_rect(img, 9, 12, 10, 37, light);
    fill_rect(img, 12, 41, 51, 42, black);  // rear flap

    // Engine: shroud, cooling fins, starter cap, fuel cap.
    fill_ellipse(img, 64, 44, 12, 12, black);
    fill_ellipse(img, 64, 44, 11, 11, Rgb{72, 72, 80});
    for (int r = 9; r >= 5; r -= 2)
        fill_ellipse(img, 64, 44, r, r, r % 4 == 1 ? Rgb{112, 112, 120} : Rgb{88, 88, 96});
    fill_ellipse(img, 64, 44, 4, 4, steel);
    fill_ellipse(img, 62, 42, 2, 2, Rgb{232, 232, 236});
    fill_ellipse(img, 85, 25, 3, 3, black);
    fill_ellipse(img, 85, 25, 2, 2, Rgb{240, 196, 40});
    fill_rect(img, 28, 35, 35, 37, black);  // pull-start grip
    fill_rect(img, 29, 36, 34, 36, Rgb{236, 120, 32});
    return img;
}

Image rotated(const Image &src, int quarter_turns_cw) {
    Image out(src.width(), src.height(), MAGENTA);
    const int n = src.width() - 1;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            int tx = x, ty = y;
            for (int t = 0; t < quarter_turns_cw; ++t) {
                int nx = n - ty;
                ty = tx;
                tx = nx;
            }
            out.set(tx, ty, src.get(x, y));
        }
    return out;
}

}  // namespace

Image make_tileset() {
    Image img(2 * TILE, TILE, Rgb{0, 0, 0});
    Rng rng(0x6d6f776572ULL);
    draw_long_grass(img, 0, rng);
    draw_short_grass(img, TILE, rng);
    return img;
}

Image make_player() {
    const Image up = draw_mower_up();
    Image img(4 * FRAME, FRAME, MAGENTA);
    img.blit(up, 0, 0, false);
    img.blit(rotated(up, 2), FRAME, 0, false);
    img.blit(rotated(up, 3), 2 * FRAME, 0, false);
    img.blit(rotated(up, 1), 3 * FRAME, 0, false);
    return img;
}

Image make_preview(const Image &tiles, const Image &player) {
    // A lawn half mowed along a back-and-forth path, one mower per facing.
    constexpr int COLS = 15, ROWS = 10;
    auto mowed = [](int c, int r) {
        return r < 2 || (r < 4 && c >= 9) || (r >= 4 && r < 6 && c < 11) || (r >= 6 && r < 8 && c < 4);
    };
    Image img(COLS * TILE, ROWS * TILE, Rgb{0, 0, 0});
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            Image tile(TILE, TILE, Rgb{0, 0, 0});
            int frame = mowed(c, r) ? 1 : 0;
            for (int y = 0; y < TILE; ++y)
                for (int x = 0; x < TILE; ++x)
                    tile.set(x, y, tiles.get(frame * TILE + x, y));
            img.blit(tile, c * TILE, r * TILE, false);
        }
    struct Placed { int frame, x, y; };
    for (const Placed &p : {Placed{3, 7 * TILE, 0}, Placed{1, 13 * TILE, 2 * TILE},
                            Placed{2, 8 * TILE, 4 * TILE}, Placed{0, 4 * TILE, 7 * TILE}}) {
        Image sprite(FRAME, FRAME, MAGENTA);
        for (int y = 0; y < FRAME; ++y)
            for (int x = 0; x < FRAME; ++x)
                sprite.set(x, y, player.get(p.frame * FRAME + x, y));
        img.blit(sprite, p.x, p.y, true);
    }
    return img;
}
