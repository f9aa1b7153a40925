// mower: drive the lawn mower over every tile of the lawn to win.
// The game logic runs at a fixed 90 ticks a second; each pass of the loop
// runs the ticks that fell due and then draws one frame.
#include <allegro.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "AssetFile.h"
#include "Credits.h"
#include "Ending.h"
#include "Player.h"
#include "Tile.h"

static const int SCR_W = 480;
static const int SCR_H = 320;
static const int TILES_X = 15;
static const int TILES_Y = 10;

// A switch of the display lets go of every key (the window loses the
// keyboard focus), and the keyboard's own repeat, which starts about 2/3 s
// into a press, then presses a still-held F5 again. So F5 switches again
// only once it has been up this long: 0.7 s.
static const int F5_LET_GO_TICKS = 63;

// Logic ticks that fell due and have not run yet. The library's timer
// thread raises it and the loop lowers it: the only datum the two share.
std::atomic<int> speed_counter(0);

void increment_speed_counter()
{
    speed_counter.fetch_add(1);
}

// The game cannot go on without this: tell the player why and stop.
// The display is closed first so that the message is not hidden behind it.
[[noreturn]] static void fail(const char *what, const char *why)
{
    if (screen)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("mower: %s\n%s\n", what, why);
    game_chose_to_end = true;
    exit(1);
}

static const char *const WHERE_FILES_ARE =
    "The game reads its files from the folder it is started in (its working directory).";

static int gfx_mode(bool fullscreen)
{
    return fullscreen ? GFX_AUTODETECT : GFX_AUTODETECT_WINDOWED;
}

void init_crap(bool fullscreen)
{
    if (allegro_init() != 0)
        fail("cannot start the Allegro library.", allegro_error);
    if (install_keyboard() != 0)
        fail("cannot use the keyboard.", allegro_error);
    if (install_timer() != 0)
        fail("cannot start the timer.", allegro_error);
    // No mouse, joystick or sound is no reason to stop: play on without them.
    install_mouse();
    // A MIDI driver that is found but will not start takes the digital
    // sound down with it: then ask again without music, for the engine.
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL) != 0)
        install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL);
    install_joystick(JOY_TYPE_AUTODETECT);
    if (install_int_ex(increment_speed_counter, BPS_TO_TIMER(90)) != 0)
        fail("cannot start the 90 Hz game clock.", allegro_error);
    set_color_depth(16);
    if (set_gfx_mode(gfx_mode(fullscreen), SCR_W, SCR_H, 0, 0) != 0)
        fail("cannot open a 480 x 320 window at 16 bits per pixel.", allegro_error);
}

// Each asset is checked before the library's loader sees it (AssetFile.h
// says why); if it cannot be loaded the game names it and stops.
static AssetFile asset_file;   // the file read whole: too big for the stack

[[noreturn]] static void cannot_load(const char *name, const char *problem)
{
    char what[256];
    if (problem)
        snprintf(what, sizeof what, "cannot load \"%s\": %s.", name, problem);
    else
        snprintf(what, sizeof what, "cannot load \"%s\".", name);
    fail(what, WHERE_FILES_ARE);
}

static BITMAP *load_picture(const char *name, int min_w, int min_h, const char *too_small)
{
    if (const char *problem = asset_file.CheckBmp(name))
        cannot_load(name, problem);
    BITMAP *picture = load_bitmap(name, NULL);
    if (!picture)
        cannot_load(name, NULL);
    // The game reads this much of the picture: a smaller one would show blanks.
    if (picture->w < min_w || picture->h < min_h)
        cannot_load(name, too_small);
    return picture;
}

static SAMPLE *load_sound(const char *name)
{
    if (const char *problem = asset_file.CheckWav(name))
        cannot_load(name, problem);
    SAMPLE *sound = load_sample(name);
    if (!sound)
        cannot_load(name, NULL);
    return sound;
}

static MIDI *load_tune(const char *name)
{
    if (const char *problem = asset_file.CheckMidi(name))
        cannot_load(name, problem);
    MIDI *tune = load_midi(name);
    if (!tune)
        cannot_load(name, NULL);
    return tune;
}

int main(int, char **)
{
    bool fullscreen = false;
    bool done = false;
    init_crap(fullscreen);
    watch_for_endings();

    BITMAP *buffer = create_bitmap(SCR_W, SCR_H);
    if (!buffer)
        fail("not enough memory for the back buffer.", "");
    // A new bitmap's pixels are undefined, and the first frame's holes show them.
    clear_bitmap(buffer);
    BITMAP *tileset = load_picture("tileset.bmp", 64, 32,
        "the picture is smaller than its two 32 x 32 tiles (64 x 32)");
    BITMAP *player_img = load_picture("player.bmp", 256, 64,
        "the picture is smaller than its four 64 x 64 mowers (256 x 64)");
    SAMPLE *mower_sound = load_sound("mower.wav");
    Credits credits;
    MIDI *music = load_tune("airborneRPGM2k3.mid");
    Player player;
    int ticks = 0;
    int mowed_count = 0;
    bool won = false;
    int f5_up_ticks = F5_LET_GO_TICKS;

    Tile tiles[TILES_X][TILES_Y];
    for (int row = 0; row < TILES_Y; row++)
        for (int column = 0; column < TILES_X; column++)
            tiles[column][row].Setup(column, row);

    play_sample(mower_sound, 255, 128, 1000, 1);

    while (!done) {
        // Run every tick that fell due, however many, before drawing.
        while (speed_counter.load() > 0) {
            // Display toggle: F5 switches in the tick it goes down, once it
            // has been let go since the last switch.
            if (!key[KEY_F5]) {
                if (f5_up_ticks < F5_LET_GO_TICKS)
                    f5_up_ticks++;
            } else {
                if (f5_up_ticks == F5_LET_GO_TICKS) {
                    int previous = gfx_mode(fullscreen);
                    fullscreen = !fullscreen;
                    if (set_gfx_mode(gfx_mode(fullscreen), SCR_W, SCR_H, 0, 0) != 0
                        && set_gfx_mode(previous, SCR_W, SCR_H, 0, 0) != 0)
                        fail("the display was lost while switching between "
                             "window and full screen.", allegro_error);
                }
                f5_up_ticks = 0;
            }

            // Quit check (Esc, F4, or a request to stop from outside):
            // takes effect once this pass has been drawn.
            if (key[KEY_F4] || key[KEY_ESC] || stop_requested)
                done = true;

            // Steering step: the first held line wins, so no diagonals.
            if (key[KEY_W] || key[KEY_UP])
                player.Move(0);
            else if (key[KEY_S] || key[KEY_DOWN])
                player.Move(1);
            else if (key[KEY_A] || key[KEY_LEFT])
                player.Move(2);
            else if (key[KEY_D] || key[KEY_RIGHT])
                player.Move(3);

            // Marking step: the 2 x 2 tiles at the mower's top-left corner.
            // Division truncates toward zero; marks off the lawn are skipped.
            int column = player.x / 32;
            int row = player.y / 32;
            for (int c = column; c <= column + 1; c++)
                for (int r = row; r <= row + 1; r++)
                    if (c >= 0 && c < TILES_X && r >= 0 && r < TILES_Y)
                        tiles[c][r].mowed = true;

            speed_counter.fetch_sub(1);
            // Wraps after about 276 days instead of overflowing.
            ticks = int(unsigned(ticks) + 1u);
        }

        // Text over the victory screen is drawn with no background box.
        // text_mode is the old text interface, deprecated but still there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        text_mode(-1);
#pragma GCC diagnostic pop
        vsync();
        acquire_screen();
        if (!won) {
            // Lawn pass: draw every tile and count the mowed ones afresh.
            mowed_count = 0;
            for (int row = 0; row < TILES_Y; row++)
                for (int column = 0; column < TILES_X; column++) {
                    tiles[column][row].Draw(buffer, tileset);
                    if (tiles[column][row].mowed)
                        mowed_count++;
                }

            // Won transition: the whole lawn is mowed.
            if (mowed_count == TILES_X * TILES_Y) {
                won = true;
                stop_sample(mower_sound);
                play_midi(music, 1);
            }

            player.Draw(buffer, player_img);
        } else {
            // Won-state step: flash with the tick count, roll the credits up.
            if (ticks % 2 == 0)
                rectfill(buffer, 0, 0, SCR_W, SCR_H, makecol(255, 100, 0));
            else
                rectfill(buffer, 0, 0, SCR_W, SCR_H, makecol(255, 255, 0));
            credits.scroll -= 0.8;  // a double step stored as float sets the pace
            credits.Write(buffer);
        }
        blit(buffer, screen, 0, 0, 0, 0, SCR_W, SCR_H);
        clear_bitmap(buffer);
        release_screen();
    }

    game_chose_to_end = true;
    return 0;
}
END_OF_MAIN()
