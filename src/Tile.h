// One 32 x 32 square of the lawn: where it lies and whether it has been mowed.
#ifndef TILE_H
#define TILE_H

#include <allegro.h>

class Tile {
public:
    int x;
    int y;
    int w;
    int h;
    bool mowed;

    // The place comes later, from Setup, once the tile knows its column and row.
    Tile() { mowed = false; }

    void Setup(int column, int row)
    {
        x = 32 * column;
        y = 32 * row;
        h = 32;
        w = 32;
    }

    // Frame 0 of the tile image is long grass, frame 1 mowed grass.
    void Draw(BITMAP *dest, BITMAP *image)
    {
        masked_blit(image, dest, 32 * mowed, 0, x, y, w, h);
    }
};

#endif
