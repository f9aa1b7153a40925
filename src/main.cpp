// mower: drive the lawn mower over every tile of the lawn to win.
// The game logic runs at a fixed 90 ticks a second; each pass of the loop
// runs the ticks that fell due and then draws one frame.
#include <allegro.h>

#include <atomic>

#include "Credits.h"
#include "Ending.h"
#include "LibraryStart.h"
#include "Loading.h"
#include "Player.h"
#include "Tile.h"
#include "WindowClass.h"

static const int SCR_W = 480;
static const int SCR_H = 320;
static const int TILES_X = 15;
static const int TILES_Y = 10;

// A switch of the display lets go of every key (the window loses the
// keyboard focus), and the keyboard's own repeat, which starts about 2/3 s
// into a press, then presses a still-held F5 again. So F5 switches again
// only once it has been up this long: 0.7 s.
static const int F5_LET_GO_TICKS = 63;

// How the engine sound is played, in the library's terms.
static const int FULL_VOLUME = 255;    // of 0 to 255
static const int CENTRE_PAN = 128;     // 0 is left, 255 right
static const int AS_RECORDED = 1000;   // pitch: 2000 would be an octave up
static const int LOOPED = 1;           // the engine and the tune start over at their end

// Logic ticks that fell due and have not run yet. The library's timer
// thread raises it and the loop lowers it: the only datum the two share.
std::atomic<int> speed_counter(0);

void increment_speed_counter()
{
    speed_counter.fetch_add(1);
}

static int gfx_mode(bool fullscreen)
{
    return fullscreen ? GFX_AUTODETECT : GFX_AUTODETECT_WINDOWED;
}

// Asks for the other display mode. A refused switch goes back to the mode
// before, and the flag keeps saying which mode the game is in.
static void switch_display(bool &fullscreen)
{
    bool wanted = !fullscreen;
    if (set_gfx_mode(gfx_mode(wanted), SCR_W, SCR_H, 0, 0) == 0)
        fullscreen = wanted;
    else if (set_gfx_mode(gfx_mode(fullscreen), SCR_W, SCR_H, 0, 0) != 0)
        fail("the display was lost while switching between "
             "window and full screen.", allegro_error);
}

void init_crap(bool fullscreen)
{
    name_the_window_class();
    if (start_library() != 0)
        fail("cannot start the Allegro library.", why_the_library_did_not_start());
    if (install_keyboard() != 0)
        fail("cannot use the keyboard.", NO_KEYBOARD);
    if (install_timer() != 0)
        fail("cannot start the timer.", NO_TIMER);
    // No mouse, joystick or sound is no reason to stop: play on without them.
    install_mouse();
    // A MIDI driver that is found but will not start takes the digital
    // sound down with it: then ask again without music, for the engine.
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL) != 0)
        install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL);
    install_joystick(JOY_TYPE_AUTODETECT);
    if (install_int_ex(increment_speed_counter, BPS_TO_TIMER(90)) != 0)
        fail("cannot start the 90 Hz game clock.", NO_CLOCK);
    set_color_depth(16);
    if (set_gfx_mode(gfx_mode(fullscreen), SCR_W, SCR_H, 0, 0) != 0)
        fail("cannot open a 480 x 320 window at 16 bits per pixel.", allegro_error);
}

int main(int, char **)
{
    // The library comes up, the clock starts, and the game opens in a window.
    bool fullscreen = false;
    bool done = false;
    init_crap(fullscreen);
    // From here a request to stop quits, and a lost display ends the game.
    watch_for_endings();

    // The back buffer every frame is drawn in. A new bitmap's pixels are
    // undefined, and the first frame's holes would show them.
    BITMAP *buffer = create_bitmap(SCR_W, SCR_H);
    if (!buffer)
        fail("not enough memory for the back buffer.", "");
    clear_bitmap(buffer);

    // The pictures, the engine, the credits and the tune.
    BITMAP *tileset = load_picture("tileset.bmp", 64, 32,
        "the picture is smaller than its two 32 x 32 tiles (64 x 32)");
    BITMAP *player_img = load_picture("player.bmp", 256, 64,
        "the picture is smaller than its four 64 x 64 mowers (256 x 64)");
    SAMPLE *mower_sound = load_sound("mower.wav");
    Credits credits;
    MIDI *music = load_tune("airborneRPGM2k3.mid");

    // The mower in the middle, and a lawn of long grass.
    Player player;
    int ticks = 0;
    int mowed_count = 0;
    bool won = false;
    int f5_up_ticks = F5_LET_GO_TICKS;
    bool button_was_down = false;   // a mouse button, in the tick before
    Tile tiles[TILES_X][TILES_Y];
    for (int row = 0; row < TILES_Y; row++)
        for (int column = 0; column < TILES_X; column++)
            tiles[column][row].Setup(column, row);

    // The engine starts: full volume, in the middle, at its own pitch, looping.
    play_sample(mower_sound, FULL_VOLUME, CENTRE_PAN, AS_RECORDED, LOOPED);

    while (!done) {
        // Run every tick that fell due, however many, before drawing.
        while (speed_counter.load() > 0) {
            // Display toggle: F5 switches in the tick it goes down, once it
            // has been let go since the last switch. In full screen a press
            // of a mouse button gives the window back too: some desktops
            // show the full screen but send it no key, not even F5 or Esc.
            bool f5_pressed = false;
            if (!key[KEY_F5]) {
                if (f5_up_ticks < F5_LET_GO_TICKS)
                    f5_up_ticks++;
            } else {
                f5_pressed = f5_up_ticks == F5_LET_GO_TICKS;
                f5_up_ticks = 0;
            }
            bool button_down = mouse_b != 0;
            bool clicked = button_down && !button_was_down;
            button_was_down = button_down;
            if (f5_pressed || (clicked && fullscreen))
                switch_display(fullscreen);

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

        // The frame: the credits' text has no background box.
        no_text_background();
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
                play_midi(music, LOOPED);
            }

            player.Draw(buffer, player_img);
        } else {
            // Won-state step: flash with the tick count, roll the credits up.
            if (ticks % 2 == 0)
                rectfill(buffer, 0, 0, SCR_W, SCR_H, makecol(255, 100, 0));
            else
                rectfill(buffer, 0, 0, SCR_W, SCR_H, makecol(255, 255, 0));
            credits.scroll -= 0.8;  // kept as a float: its rounding sets the roll's pace
            credits.Write(buffer);
        }
        blit(buffer, screen, 0, 0, 0, 0, SCR_W, SCR_H);
        clear_bitmap(buffer);
        release_screen();
    }

    // The player quit: the library's own shutdown runs once main returns.
    game_chose_to_end = true;
    return 0;
}
END_OF_MAIN()
