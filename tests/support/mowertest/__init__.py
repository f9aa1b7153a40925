"""What the tests share, in one place: they import it as a package.

    facts     the game's facts (file names, colours, keys, messages, the
              geometry, the clock's rate, the engine sound's arguments,
              the failure status), read from its source, and the path that
              mows the whole lawn
    game      the game run under Xvfb with the replay harness (scripted),
              the harness's record read back, the pictures it should show,
              the one conversion to the display's 5-6-5 colours, the one
              screenshot and the one wait for a picture to stand still;
              GameTest, a test case with the scripted run and the check of
              a refusal
    realgame  the game on its real clock and the X keyboard, a command run
              on a display, a key or button held
    desktop   Wayland desktops (GNOME's, sway, weston, KWin), the game on
              their Xwayland, keys and clicks through the compositor
    virtual_pointer  a pointer for sway, which has none of its own
    midi      a MIDI file's notes, tempo, bars and length, read with mido
    sound     what a capture of the game's sound is measured with
    patches   the instruments DIGMID finds beside the program, and a
              tune of a player's own on instruments the victory tune lacks
    waits     the one wait with a deadline, the one way to stop a
              process, and the one scale of every time limit
              (MOWER_TIME_SCALE)
    folders   the folders the tests make, removed by the tests that made
              them unless MOWER_KEEP_TEST_FILES is set
    busy      two cores, as CI has them, for the tests that load the
              machine themselves, and a busy loop to keep them busy
    wine      the Windows program under Wine: the build's folder and the
              prefix, an X server with the modes a full screen asks for,
              keys, buttons and screenshots, the mower found on screen
    packages  the Debian build's files the install tests check
    arm64     the arm64 package, the amd64 one and the system the arm64
              one was built in
The last two take their places from their groups' environment
(tests/package.cmake, tests/arm64.cmake), read when a test asks for them.
"""
