// The bare Allegro loop: the game's window, clock and frame with nothing
// drawn, only the back buffer copied to the screen and cleared. It is the
// reference for what the library alone costs per frame. Esc quits.
#include <allegro.h>
#include <atomic>

static std::atomic<int> ticks_due(0);

static void tick()
{
    ticks_due.fetch_add(1);
}

int main()
{
    if (allegro_init() != 0 || install_keyboard() != 0 || install_timer() != 0
        || install_int_ex(tick, BPS_TO_TIMER(90)) != 0)
        return 1;
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 480, 320, 0, 0) != 0)
        return 1;
    BITMAP *buffer = create_bitmap(480, 320);
    if (!buffer)
        return 1;
    while (!key[KEY_ESC]) {
        while (ticks_due.load() > 0)
            ticks_due.fetch_sub(1);
        vsync();
        acquire_screen();
        blit(buffer, screen, 0, 0, 0, 0, 480, 320);
        clear_bitmap(buffer);
        release_screen();
    }
    return 0;
}
END_OF_MAIN()
