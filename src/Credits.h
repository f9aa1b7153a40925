// The credits roll of the victory screen: its lines creeping up the screen.
#ifndef CREDITS_H
#define CREDITS_H

#include <allegro.h>
#include <string>

static const int CREDIT_LINES = 113;

// One text a line, top to bottom; "" leaves a line's gap in the roll.
static const char *const CREDIT_TEXTS[CREDIT_LINES] = {
    "CONGRATULATIONS!",
    "YOU WIN AT MOWING!",
    "",
    "",
    "",
    "PROGRAMMING",
    "Rowan Turfwright",
    "",
    "GRAPHICS",
    "Rowan Turfwright",
    "",                                         // 10
    "LAWNMOWER SOUND",
    "Some video on youtube",
    "",
    "MUSIC",
    "RPG Maker 2003",
    "",
    "PEOPLE WHO DID NOT WORK ON THIS GAME",
    "Odo Parsnip",
    "grumpy_gnome",
    "Wendle Thistle",                           // 20
    "Captain Crabgrass",
    "Pipkin Loam",
    "sprocketfox",
    "Dilly Marrowby",
    "Hob Nettlefield",
    "clippers_mcgee",
    "Tansy Furrow",
    "the_hedge_wizard",
    "Mabel Cobbleworth",
    "rakehell_rex",                             // 30
    "Fennimore Sod",
    "zinnia_zoom",
    "Old Man Rutabaga",
    "Bramble Twitch",
    "",
    "AND MY 74 SUBSCRIBERS",
    "dandelion_dan",
    "Petunia Wobble",
    "xX_sodbuster_Xx",
    "Gus Lawnwright",                           // 40
    "clippers_mcgee",
    "fernhopper",
    "Milo Crumpet",
    "mulch_monarch",
    "Ruby Hedgecock",
    "pebble_kicker",
    "Nettie Grubb",
    "turnip_tycoon",
    "Oswin Pratt",
    "catkin_kat",                               // 50
    "Doris Weedwhack",
    "snail_racer99",
    "Bertram Gorse",
    "compost_king",
    "Hattie Brindle",
    "wormcast",
    "Ambrose Tuft",
    "sunny_verge",
    "Lettice Pike",
    "gravel_gus",                               // 60
    "Cornelius Beck",
    "dewdrop_diva",
    "Ivy Scrumble",
    "mole_patrol",
    "Percival Hay",
    "sprinkler_sam",
    "Clementine Root",
    "bumblebutt",
    "Ned Ploughman",
    "daisy_chainer",                            // 70
    "Florrie Moss",
    "weedwacker_99",
    "Quentin Shrub",
    "acorn_alley",
    "Edna Furze",
    "trowel_trouble",
    "Rupert Clover",
    "hayfever_hank",
    "Posy Larkin",
    "greenthumb_gil",                           // 80
    "Silas Orchard",
    "verge_viking",
    "Winnie Tumble",
    "slug_wrangler",
    "Alfred Mead",
    "buttercup_bo",
    "Myrtle Haws",
    "hoe_down_harry",
    "Cedric Vane",
    "pollen_paula",                             // 90
    "Agatha Crisp",
    "rootbeer_rod",
    "Tobias Green",
    "seedling_sue",
    "Gwendolyn Reed",
    "thatch_attack",
    "Humphrey Dale",
    "cricket_chirp",
    "Beatrix Field",
    "spade_spinner",                            // 100
    "Norbert Glade",
    "marigold_max",
    "Prudence Wick",
    "stripes4days",
    "Jasper Knoll",
    "lawnchair_liz",
    "Ottilie Bloom",
    "hedge_hogger",
    "Wilfred Combe",
    "grass_is_greener",                         // 110
    "",
    "THANK YOU! O.O",
};

// Text drawn with no background box, as the credits are. text_mode is the
// library's old text call, deprecated but still there. No pixel depends on
// it: Write gives textout_centre_ex its own background (-1). It sets the
// mode the library's older text calls (textout_centre and the like) read,
// so any of them the frame draws has no box either.
static void no_text_background()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);
#pragma GCC diagnostic pop
}

class Credits {
public:
    std::string lines[CREDIT_LINES];
    float scroll;   // top of line 0 on the screen; starts just below the bottom edge

    Credits()
    {
        scroll = 320.0;
        for (int i = 0; i < CREDIT_LINES; i++)
            lines[i] = CREDIT_TEXTS[i];
    }

    // Every line is drawn, off-screen ones too: the library clips them.
    void Write(BITMAP *dest)
    {
        for (int i = 0; i < CREDIT_LINES; i++) {
            int color = makecol(0, 0, 0);
            // Summed in double and truncated toward zero, so a line at
            // 263.99998 sits at 263: the roll's pixel steps depend on it.
            int y = int(10 * i + double(scroll));
            textout_centre_ex(dest, font, lines[i].c_str(), 240, y, color, -1);
        }
    }
};

#endif
