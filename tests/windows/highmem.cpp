// On 64-bit Windows the heap may lie above 4 GB. This draws the victory
// screen (the credits roll over the flash colour) plus an opaque text line
// and a flood fill into a bitmap whose pixels sit above 4 GB, and the same
// into an ordinary one, and reports where they differ. A library that keeps
// addresses in 32 bits crashes here or leaves the high bitmap blank.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <winalleg.h>  // windows.h, with its BITMAP kept apart from ours
#include <cstdint>
#include <cstdio>

#include "Credits.h"

static const int W = 480, H = 320;

static void draw(BITMAP *bmp)
{
    clear_to_color(bmp, makecol(255, 100, 0));
    Credits credits;
    credits.scroll = 10;
    credits.Write(bmp);
    textout_ex(bmp, font, "mowed above 4 GB", 8, 300, makecol(255, 255, 255), makecol(0, 0, 255));
    rect(bmp, 400, 250, 470, 310, makecol(0, 0, 0));
    floodfill(bmp, 430, 280, makecol(0, 160, 0));
}

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::printf("allegro did not start\n");
        return 2;
    }
    set_color_depth(16);

    // Ask for pages at a few addresses above 4 GB until one is free.
    const int pitch = W * 2;
    unsigned char *high = nullptr;
    for (uintptr_t gb = 64; gb >= 5 && !high; gb--)
        high = static_cast<unsigned char *>(VirtualAlloc(reinterpret_cast<void *>(gb << 30),
                                                          pitch * H, MEM_RESERVE | MEM_COMMIT,
                                                          PAGE_READWRITE));
    if (!high) {
        std::printf("no memory above 4 GB\n");
        return 2;
    }

    BITMAP *low = create_bitmap_ex(16, W, H);
    BITMAP *above = create_bitmap_ex(16, W, H);
    if (!low || !above) {
        std::printf("no bitmaps\n");
        return 2;
    }
    // A memory bitmap draws through its line pointers: point them up high.
    for (int y = 0; y < H; y++)
        above->line[y] = high + y * pitch;

    draw(low);
    draw(above);

    long differ = 0, text = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int a = _getpixel16(low, x, y), b = _getpixel16(above, x, y);
            if (a != b)
                differ++;
            if (b == makecol(0, 0, 0))
                text++;
        }
    std::printf("address=0x%llx differ=%ld text=%ld\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(high)), differ, text);
    return differ == 0 ? 0 : 1;
}
