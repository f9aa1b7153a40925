// The mower: a 64 x 64 sprite driven one pixel per tick in four directions.
#ifndef PLAYER_H
#define PLAYER_H

#include <allegro.h>

class Player {
public:
    int x;
    int y;
    int w;
    int h;
    int dir;    // 0 up, 1 down, 2 left, 3 right: also the frame of the image
    int speed;

    Player()
    {
        x = 240;
        y = 160;
        speed = 1;
        dir = 1;
        h = 64;
        w = 64;
    }

    // Nothing stops the mower at the edges: it may drive off and come back.
    // The sums wrap in unsigned arithmetic, so even a mower driven for
    // months stays well defined.
    void Move(int d)
    {
        dir = d;
        if (d == 0) y = int(unsigned(y) - unsigned(speed));
        if (d == 1) y = int(unsigned(y) + unsigned(speed));
        if (d == 2) x = int(unsigned(x) - unsigned(speed));
        if (d == 3) x = int(unsigned(x) + unsigned(speed));
    }

    void Draw(BITMAP *dest, BITMAP *image)
    {
        masked_blit(image, dest, dir * w, 0, x, y, w, h);
    }
};

#endif
