// Preloaded in front of the replay harness when the real retrace wait is
// kept. A script makes the harness the game's clock, so the library's timer
// thread has no 90 Hz timer to wake for; it then wakes only every 27.5 ms and
// vsync, which waits for the retrace count that thread keeps, follows it
// instead of the 70 Hz retrace. A timer that does nothing, at the speed the
// game asked for, keeps the thread waking as in a real run. Only the first
// request is the game's: the library's MIDI player asks again and again.
#include <allegro.h>
#include <dlfcn.h>

static void nothing(void *)
{
}

extern "C" int install_int_ex(void (*proc)(), long speed)
{
    static auto next = reinterpret_cast<int (*)(void (*)(), long)>(dlsym(RTLD_NEXT, "install_int_ex"));
    static bool installed;
    int r = next(proc, speed);
    if (r == 0 && !installed)
        installed = install_param_int_ex(nothing, nullptr, speed) == 0;
    return r;
}
