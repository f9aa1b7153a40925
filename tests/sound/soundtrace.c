// Preloaded into the game after the replay harness, for the sound tests:
//  - notes the time of every block of sound the library hands to the ALSA
//    device, so a test can tell when each stretch of the captured WAV was
//    played;
//  - paces the game's frames by the wall clock, so that a replay of N passes
//    lasts a known time while the real sound plays.
//
// Environment:
//   SOUNDTRACE_LOG       file to write, one line per block: "SECONDS FRAMES"
//                        (CLOCK_MONOTONIC, frames the device took)
//   SOUNDTRACE_FRAME_HZ  frames a second for vsync (needs REPLAY_REAL_VSYNC=1,
//                        so that the harness passes the call on)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

// The two ALSA types used, so that nothing else of ALSA is needed here.
typedef long snd_pcm_sframes_t;
typedef unsigned long snd_pcm_uframes_t;

static double seconds(const struct timespec *ts)
{
    return ts->tv_sec + ts->tv_nsec / 1e9;
}

snd_pcm_sframes_t snd_pcm_writei(void *pcm, const void *buffer, snd_pcm_uframes_t size)
{
    // Only the library's sound thread writes, so no lock is needed.
    static snd_pcm_sframes_t (*real)(void *, const void *, snd_pcm_uframes_t);
    static FILE *log;
    if (!real) {
        // ALSA comes in with the library's driver module, which it opens
        // itself, so it is not among the libraries that follow this one.
        void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        real = (snd_pcm_sframes_t (*)(void *, const void *, snd_pcm_uframes_t))dlsym(alsa, "snd_pcm_writei");
        const char *path = getenv("SOUNDTRACE_LOG");
        if (path)
            log = fopen(path, "w");
    }
    // The block was mixed just before: this moment stands for it.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    snd_pcm_sframes_t written = real(pcm, buffer, size);
    if (log) {
        fprintf(log, "%.6f %ld\n", seconds(&ts), (long)written);
        fflush(log);
    }
    return written;
}

void vsync(void)
{
    static void (*real)(void);
    static double period;
    static struct timespec next;
    if (!real) {
        real = (void (*)(void))dlsym(RTLD_NEXT, "vsync");
        const char *hz = getenv("SOUNDTRACE_FRAME_HZ");
        period = hz ? 1.0 / atof(hz) : 0;
        clock_gettime(CLOCK_MONOTONIC, &next);
    }
    if (period <= 0) {
        real();
        return;
    }
    // Frames fall on a fixed grid; a late frame starts the grid afresh
    // rather than rushing the next ones.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double at = seconds(&next) + period;
    if (at < seconds(&now))
        at = seconds(&now);
    next.tv_sec = (time_t)at;
    next.tv_nsec = (long)((at - next.tv_sec) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
}
