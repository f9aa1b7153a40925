"""What the tests share, in one place: they import it as a package.

    facts     the game's facts (file names, colours, keys, messages), read
              from its source, and the path that mows the whole lawn
    game      the game run under Xvfb with the replay harness (scripted),
              and the pictures it should show
    realgame  the game on its real clock and the X keyboard
    desktop   Wayland desktops (GNOME's, sway, weston, KWin), the game on
              their Xwayland, keys and clicks through the compositor
    virtual_pointer  a pointer for sway, which has none of its own
    midi      a MIDI file's notes, tempo, bars and length, read with mido
    sound     what a capture of the game's sound is measured with
    waits     the one wait with a deadline
"""
