// The window's class, of the game's own (the build names it; the menu
// entry's StartupWMClass names the same), so that a panel or dock shows the
// running game as its menu entry, with its icon. Allegro's X11 port gives
// its window the class as allegro_init makes the window, so it is named
// before that. On Windows a window goes by its program.
#ifndef WINDOW_CLASS_H
#define WINDOW_CLASS_H

#include <allegro.h>
#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>
#endif

static void name_the_window_class()
{
#ifdef ALLEGRO_WITH_XWINDOWS
    xwin_set_window_name("mower", MOWER_WINDOW_CLASS);
#endif
}

#endif
