// Fuzzing target for the pictures: the game's check, the library's loader as
// the game calls it, and every frame of the picture blitted as the game blits
// its tiles and its mower, into a back buffer of the game's size and depth.
#include "fuzz_game.h"

#include "../../src/Player.h"
#include "../../src/Tile.h"

static BITMAP *buffer;

// As the game loads a picture: with a cleared palette of its own.
static BITMAP *load_picture(const char *name)
{
    PALETTE palette = {};
    return load_bitmap(name, palette);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_headless("tileset.bmp");
    buffer = create_bitmap(480, 320);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BITMAP *picture = game_loads(data, size, bmp_problem, load_picture);
    if (!picture)
        return 0;
    // The game refuses a picture too small for its frames; one that is big
    // enough is drawn as the tiles (both frames, at the lawn's corners) and
    // as the mower (each direction's frame, half off the edges too).
    if (picture->w >= 64 && picture->h >= 32) {
        Tile tile;
        for (int corner = 0; corner < 4; corner++) {
            tile.Setup(corner % 2 * 14, corner / 2 * 9);
            tile.mowed = corner % 2;
            tile.Draw(buffer, picture);
        }
    }
    if (picture->w >= 256 && picture->h >= 64) {
        Player player;
        for (int dir = 0; dir < 4; dir++) {
            player.dir = dir;
            player.x = dir * 160 - 32;
            player.y = dir * 100 - 32;
            player.Draw(buffer, picture);
        }
    }
    destroy_bitmap(picture);
    return 0;
}
