// Preloaded into the game after the replay harness, for the sound tests:
//  - makes the ALSA device behave as a sound card in time: it plays its
//    buffer at its rate from the first block on, is ready for a block only
//    when one fits, and plays silence when it runs dry, as a card does when
//    the game falls behind; so the captured WAV is what a player's card
//    would have played, on the wall clock, with the library's own buffer;
//  - notes the time of every block of sound the library hands over, so a
//    test can tell when each stretch of the captured WAV was played;
//  - paces the game's frames by the wall clock, so that a replay of N passes
//    lasts a known time while the real sound plays.
//
// Environment:
//   SOUNDTRACE_LOG       file to write, one line per block:
//                        "SECONDS FRAMES GAME" (CLOCK_MONOTONIC, frames the
//                        device took, 1 for the game's block or 0 for the
//                        silence of a card that ran dry)
//   SOUNDTRACE_FRAME_HZ  frames a second for vsync (needs REPLAY_REAL_VSYNC=1,
//                        so that the harness passes the call on)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>

// The few ALSA types used, so that nothing else of ALSA is needed here.
typedef long snd_pcm_sframes_t;
typedef unsigned long snd_pcm_uframes_t;
typedef struct snd_pcm snd_pcm_t;
typedef struct snd_pcm_hw_params snd_pcm_hw_params_t;

static double seconds(const struct timespec *ts)
{
    return ts->tv_sec + ts->tv_nsec / 1e9;
}

static double clock_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return seconds(&ts);
}

// ALSA comes in with the library's driver module, which it opens itself, so
// it is not among the libraries that follow this one.
static void *alsa(const char *name)
{
    static void *library;
    if (!library)
        library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    return dlsym(library, name);
}

// The card. Only the library's sound thread plays, so no lock is needed.
static double card_rate, card_buffer, card_period;   // frames a second, frames
static double card_started;       // when the first block was handed over, or 0
static double card_written;       // frames handed over since

static double card_played(double t)
{
    return (t - card_started) * card_rate;
}

int snd_pcm_hw_params(snd_pcm_t *pcm, snd_pcm_hw_params_t *params)
{
    int (*real)(snd_pcm_t *, snd_pcm_hw_params_t *) =
        (int (*)(snd_pcm_t *, snd_pcm_hw_params_t *))alsa("snd_pcm_hw_params");
    int (*get_rate)(const snd_pcm_hw_params_t *, unsigned *, int *) =
        (int (*)(const snd_pcm_hw_params_t *, unsigned *, int *))alsa("snd_pcm_hw_params_get_rate");
    int (*get_size)(const snd_pcm_hw_params_t *, snd_pcm_uframes_t *) =
        (int (*)(const snd_pcm_hw_params_t *, snd_pcm_uframes_t *))alsa("snd_pcm_hw_params_get_buffer_size");
    int (*get_period)(const snd_pcm_hw_params_t *, snd_pcm_uframes_t *, int *) =
        (int (*)(const snd_pcm_hw_params_t *, snd_pcm_uframes_t *, int *))alsa("snd_pcm_hw_params_get_period_size");
    int result = real(pcm, params);
    unsigned rate = 0;
    snd_pcm_uframes_t size = 0, period = 0;
    if (result == 0 && get_rate(params, &rate, NULL) == 0 && get_size(params, &size) == 0 &&
        get_period(params, &period, NULL) == 0) {
        card_rate = rate;
        card_buffer = size;
        card_period = period;
        card_started = 0;
        card_written = 0;
    }
    return result;
}

int snd_pcm_poll_descriptors_revents(snd_pcm_t *pcm, struct pollfd *pfds, unsigned nfds, unsigned short *revents)
{
    int (*real)(snd_pcm_t *, struct pollfd *, unsigned, unsigned short *) =
        (int (*)(snd_pcm_t *, struct pollfd *, unsigned, unsigned short *))alsa("snd_pcm_poll_descriptors_revents");
    int result = real(pcm, pfds, nfds, revents);
    // Ready when a period fits in what the card has not played yet.
    if (result == 0 && card_started > 0) {
        double room = card_buffer - (card_written - card_played(clock_now()));
        *revents = (*revents & ~POLLOUT) | (room >= card_period ? POLLOUT : 0);
    }
    return result;
}

static FILE *trace(void)
{
    static FILE *log;
    static int opened;
    if (!opened) {
        const char *path = getenv("SOUNDTRACE_LOG");
        log = path ? fopen(path, "w") : NULL;
        opened = 1;
    }
    return log;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t size)
{
    static snd_pcm_sframes_t (*real)(snd_pcm_t *, const void *, snd_pcm_uframes_t);
    static ssize_t (*frames_to_bytes)(snd_pcm_t *, snd_pcm_sframes_t);
    static char silence[1 << 16];
    if (!real) {
        real = (snd_pcm_sframes_t (*)(snd_pcm_t *, const void *, snd_pcm_uframes_t))alsa("snd_pcm_writei");
        frames_to_bytes = (ssize_t (*)(snd_pcm_t *, snd_pcm_sframes_t))alsa("snd_pcm_frames_to_bytes");
    }
    // The block was mixed just before: this moment stands for it.
    double t = clock_now();
    if (card_started == 0) {
        card_started = t;
    } else if (card_played(t) > card_written + 1) {
        // The card ran dry and has played silence since.
        snd_pcm_sframes_t gap = (snd_pcm_sframes_t)(card_played(t) - card_written);
        snd_pcm_sframes_t chunk = (snd_pcm_sframes_t)(sizeof silence / frames_to_bytes(pcm, 1));
        for (snd_pcm_sframes_t left = gap; left > 0; left -= chunk)
            real(pcm, silence, left < chunk ? left : chunk);
        card_written += gap;
        if (trace())
            fprintf(trace(), "%.6f %ld 0\n", t, (long)gap);
    }
    snd_pcm_sframes_t written = real(pcm, buffer, size);
    if (written > 0)
        card_written += written;
    if (trace()) {
        fprintf(trace(), "%.6f %ld 1\n", t, (long)written);
        fflush(trace());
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
