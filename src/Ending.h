// How the game ends when the player did not press a quit key.
//
// When it cannot go on (no display, no keyboard, a file it cannot load) it
// tells the player why, through the library, and stops with status 1.
//
// A request to stop (Ctrl-C, kill, the end of the desktop session) counts
// as a quit key: the pass finishes and main returns 0. The library's own
// handler would shut the library down from inside the signal handler, in
// the middle of whatever the game was drawing, and at times crashes there.
//
// When the display is lost (the window destroyed from outside, the X
// connection killed, the X server gone), Xlib calls exit() from inside a
// library call that holds the library's display lock. The library's
// shutdown then waits for its input thread, which waits for that lock: the
// game would hang for ever with no window. So an exit that does not come
// from the game itself ends the process at once.
#ifndef ENDING_H
#define ENDING_H

#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

// Set by the signal handler, read by the quit check.
static volatile std::sig_atomic_t stop_requested = 0;
// True once the game itself has chosen to end: main returning.
static bool game_chose_to_end = false;

// The display is closed first so that the message is not hidden behind it.
// Then the game ends at once, without the library's shutdown: with the
// display closed there is nothing left for it to put back, and on Windows
// it can wait for ever, for a window thread that the closing message box
// woke to take the keyboard back and that waits in DirectInput itself.
// A failure that needs no reason (why is "") is told in one line.
[[noreturn]] static void fail(const char *what, const char *why)
{
    if (screen)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    if (*why)
        allegro_message("mower: %s\n%s\n", what, why);
    else
        allegro_message("mower: %s\n", what);
    std::fflush(stdout);
    std::_Exit(1);
}

static void request_stop(int)
{
    stop_requested = 1;
}

static void end_at_once_if_lost()
{
    if (game_chose_to_end)
        return;
    std::fputs("mower: the display was lost (or a library gave up); stopping.\n", stderr);
    std::_Exit(1);
}

// Run after the library is up: its signal handlers and its shutdown are
// in place by then, and exit handlers run last registered, first run.
static void watch_for_endings()
{
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
#ifdef SIGHUP
    std::signal(SIGHUP, request_stop);   // none on Windows
#endif
#ifdef SIGPIPE
    // A write to an X server that has gone would kill the game without a
    // word; ignored, the write fails and Xlib reports the lost display.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::atexit(end_at_once_if_lost);
}

#endif
