// The library brought up, and what the game says when a step of it fails.
//
// The library says why it refuses a display mode, and why it will not
// start when it is not the version the game was built for. It says
// nothing when it cannot reach the display, nor when the keyboard, the
// timer or the game's clock will not install: allegro_error is then empty,
// or still holds the words of an earlier step that did not matter (the
// sound's). There the game says in its own words what a player can look at.
#ifndef LIBRARY_START_H
#define LIBRARY_START_H

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

// An X server that resets when its last client leaves (a bare X server,
// xvfb-run's) closes every connection it has taken and not yet answered.
// A program that looks at new windows now and then (a panel, a test) and
// leaves just as the game connects takes the game's connection down with
// it, and the library's start fails without a word. The server takes
// connections again once it has reset, so the start is asked for again;
// on two busy cores the next try was refused too in 1 start of 30 that
// met it.
static const int LIBRARY_START_TRIES = 5;

static const char *const NO_KEYBOARD =
    "the library found no keyboard it could read.";
static const char *const NO_TIMER =
    "the library could not start its timer thread: the system may be short "
    "of memory or threads; close some programs and try again.";
static const char *const NO_CLOCK =
    "the library's timer would not take the game's clock; try again.";
#ifdef ALLEGRO_WITH_XWINDOWS
static const char *const NO_DISPLAY_SET =
    "no X display is named (DISPLAY is not set): start the game from a "
    "desktop session, or set DISPLAY to the display to play on.";
// (%s: the display's name as DISPLAY gives it)
static const char *const NO_DISPLAY =
    "the X display \"%s\" could not be opened, or it closed the game's "
    "connection at once: is its X server running, and does it let this "
    "user in?";
#else
static const char *const NO_LIBRARY_WINDOW =
    "the library could not make its window on this desktop.";
#endif

static int start_library()
{
    for (int tries = 1; allegro_init() != 0; tries++)
        if (tries == LIBRARY_START_TRIES)
            return -1;
    return 0;
}

// Where the library's start says nothing, on X it could not reach the
// display (the rest of it, its thread and its window there, fails only
// when the system is out of memory), and elsewhere it could not make its
// window. The library keeps no name of the display: X's is DISPLAY's.
static const char *why_the_library_did_not_start()
{
    if (ugetc(allegro_error))
        return allegro_error;
#ifdef ALLEGRO_WITH_XWINDOWS
    static char words[512];   // the words and a long display name
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return NO_DISPLAY_SET;
    std::snprintf(words, sizeof words, NO_DISPLAY, display);
    return words;
#else
    return NO_LIBRARY_WINDOW;
#endif
}

#endif
