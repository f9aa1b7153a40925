"""What the tests share, in one place: they import it as a package.

    facts     the game's facts (file names, colours, keys, messages, the
              geometry, the clock's rate, the engine sound's arguments,
              the failure status), read from its source, and the path that
              mows the whole lawn
    game      the game run under Xvfb with the replay harness (scripted),
              and the pictures it should show
    realgame  the game on its real clock and the X keyboard
    desktop   Wayland desktops (GNOME's, sway, weston, KWin), the game on
              their Xwayland, keys and clicks through the compositor
    virtual_pointer  a pointer for sway, which has none of its own
    midi      a MIDI file's notes, tempo, bars and length, read with mido
    sound     what a capture of the game's sound is measured with
    patches   the instruments DIGMID finds beside the program, and a
              tune of a player's own on instruments the victory tune lacks
    waits     the one wait with a deadline
"""
