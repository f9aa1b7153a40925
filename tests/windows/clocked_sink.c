/* An ALSA playback device that is a clock and a tape recorder: it plays
 * 44.1 kHz 16-bit stereo at the pace of the wall clock, as a sound card
 * would, and appends each frame to a raw file as it sounds. Where the
 * program fell behind, or had the device stopped or closed, the file gets
 * the silence a listener heard. So frame i of the file sounded at
 * (start + i / 44100) s of CLOCK_MONOTONIC, the start being the log's first
 * line. ALSA's own file plugin over "null" has no clock: a program that
 * writes as fast as it may then plays too fast.
 *
 * Built as an ALSA plugin (libasound_module_pcm_clocked.so) and chosen in
 * an .asoundrc:
 *   pcm_type.clocked { lib "/path/libasound_module_pcm_clocked.so" }
 *   pcm.!default { type clocked file "/path/sound.raw" log "/path/sound.log" }
 * The log has "start T" when the device first starts, "gap T AT FRAMES"
 * for each stretch of silence put in (FRAMES of it at frame AT of the
 * file), "stop T LENGTH" at each stop, and "busy T" when a second device
 * tried to play into the same file at once, which it may not. T in seconds.
 * One program may open and close the device many times: the file goes on.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define RATE 44100
#define CHANNELS 2
#define FRAME_BYTES (2 * CHANNELS)

typedef struct {
    snd_pcm_ioplug_t io;
    int out;                    /* the raw file */
    FILE *log;
    char *log_path;
    int pipe[2];                /* a writable end for poll(), always ready */
    snd_pcm_uframes_t boundary; /* where the position wraps; 0: at the buffer's end */
    char *ring;                 /* what the program sent, by its position */
    snd_pcm_uframes_t ring_frames;
    int running;
    double origin;              /* when the file's frame 0 sounded */
    uint64_t length;            /* frames in the file: all sounded */
    uint64_t sent;              /* frames the program sent since prepare */
    uint64_t played;            /* of those, the ones sounded */
} Sink;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -EIO;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

static void note(Sink *sink, const char *line)
{
    fputs(line, sink->log);
    fflush(sink->log);
}

static int append_silence(Sink *sink, uint64_t frames)
{
    static const char zeros[4096];
    uint64_t bytes = frames * FRAME_BYTES;
    while (bytes > 0) {
        size_t n = bytes < sizeof zeros ? (size_t)bytes : sizeof zeros;
        if (write_all(sink->out, zeros, n) < 0)
            return -EIO;
        bytes -= n;
    }
    sink->length += frames;
    return 0;
}

/* Frames of the program's sound from the ring into the file. */
static int append_played(Sink *sink, uint64_t frames)
{
    while (frames > 0) {
        snd_pcm_uframes_t at = sink->played % sink->ring_frames;
        snd_pcm_uframes_t n = sink->ring_frames - at;
        if (n > frames)
            n = (snd_pcm_uframes_t)frames;
        if (write_all(sink->out, sink->ring + at * FRAME_BYTES, n * FRAME_BYTES) < 0)
            return -EIO;
        sink->played += n;
        sink->length += n;
        frames -= n;
    }
    return 0;
}

static void gap(Sink *sink, double t, uint64_t frames)
{
    char line[128];
    snprintf(line, sizeof line, "gap %.6f %llu %llu\n", t, (unsigned long long)sink->length,
             (unsigned long long)frames);
    if (append_silence(sink, frames) == 0)
        note(sink, line);
}

/* Plays what is due by the clock; silence for what the program did not
 * send in time. Called whenever the program asks how far playing has got. */
static void advance(Sink *sink)
{
    if (!sink->running)
        return;
    double t = now();
    uint64_t due = (uint64_t)((t - sink->origin) * RATE);
    if (due <= sink->length)
        return;
    uint64_t wanted = due - sink->length, ready = sink->sent - sink->played;
    if (append_played(sink, wanted < ready ? wanted : ready) == 0 && wanted > ready)
        gap(sink, t, wanted - ready);
}

/* The first start of all keeps its time in the log; later devices on the
 * same file take it from there. */
static int find_origin(Sink *sink, double t)
{
    FILE *f = fopen(sink->log_path, "re");
    double origin = 0;
    int found = f && fscanf(f, "start %lf", &origin) == 1;
    if (f)
        fclose(f);
    if (found) {
        sink->origin = origin;
    } else {
        char line[64];
        snprintf(line, sizeof line, "start %.6f\n", t);
        note(sink, line);
        sink->origin = t;
    }
    return 0;
}

static int sink_start(snd_pcm_ioplug_t *io)
{
    Sink *sink = io->private_data;
    double t = now();
    struct stat st;
    if (flock(sink->out, LOCK_EX | LOCK_NB) != 0) {
        char line[64];
        snprintf(line, sizeof line, "busy %.6f\n", t);
        note(sink, line);
        return -EBUSY;
    }
    if (sink->origin == 0)
        find_origin(sink, t);
    if (fstat(sink->out, &st) != 0)
        return -EIO;
    sink->length = (uint64_t)st.st_size / FRAME_BYTES;
    /* The time since the device last played, before what waits to play. */
    uint64_t due = (uint64_t)((t - sink->origin) * RATE);
    if (due > sink->length)
        gap(sink, t, due - sink->length);
    sink->running = 1;
    return 0;
}

static int sink_stop(snd_pcm_ioplug_t *io)
{
    Sink *sink = io->private_data;
    char line[64];
    advance(sink);
    sink->running = 0;
    snprintf(line, sizeof line, "stop %.6f %llu\n", now(), (unsigned long long)sink->length);
    note(sink, line);
    flock(sink->out, LOCK_UN);
    return 0;
}

static snd_pcm_sframes_t sink_pointer(snd_pcm_ioplug_t *io)
{
    Sink *sink = io->private_data;
    advance(sink);
    snd_pcm_uframes_t wrap = sink->boundary ? sink->boundary : io->buffer_size;
    return (snd_pcm_sframes_t)(sink->played % wrap);
}

/* Kept by position, so that what a program rewinds and sends again
 * replaces what it sent before. */
static snd_pcm_sframes_t sink_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Sink *sink = io->private_data;
    const char *data = (const char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    uint64_t at = io->appl_ptr;
    for (snd_pcm_uframes_t done = 0; done < size;) {
        snd_pcm_uframes_t slot = (at + done) % sink->ring_frames;
        snd_pcm_uframes_t n = sink->ring_frames - slot;
        if (n > size - done)
            n = size - done;
        memcpy(sink->ring + slot * FRAME_BYTES, data + done * FRAME_BYTES, n * FRAME_BYTES);
        done += n;
    }
    sink->sent = at + size;
    return (snd_pcm_sframes_t)size;
}

static int sink_prepare(snd_pcm_ioplug_t *io)
{
    Sink *sink = io->private_data;
    if (sink->ring_frames != io->buffer_size) {
        free(sink->ring);
        sink->ring_frames = io->buffer_size;
        sink->ring = malloc(sink->ring_frames * FRAME_BYTES);
        if (!sink->ring) {
            sink->ring_frames = 0;
            return -ENOMEM;
        }
    }
    sink->sent = sink->played = 0;
    return 0;
}

static int sink_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params)
{
    Sink *sink = io->private_data;
    snd_pcm_uframes_t boundary;
    /* Wrapping at the boundary, not at the buffer's end, keeps a whole
     * buffer played between two looks from reading as none. */
    if (snd_pcm_sw_params_get_boundary(params, &boundary) == 0 && boundary > 0) {
        sink->boundary = boundary;
        io->flags |= SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    }
    return 0;
}

static int sink_close(snd_pcm_ioplug_t *io)
{
    Sink *sink = io->private_data;
    if (sink->running)
        sink_stop(io);
    close(sink->out);
    fclose(sink->log);
    close(sink->pipe[0]);
    close(sink->pipe[1]);
    free(sink->ring);
    free(sink->log_path);
    free(sink);
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = sink_start,
    .stop = sink_stop,
    .pointer = sink_pointer,
    .transfer = sink_transfer,
    .prepare = sink_prepare,
    .sw_params = sink_sw_params,
    .close = sink_close,
};

static int set_params(snd_pcm_ioplug_t *io)
{
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, CHANNELS, CHANNELS)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, RATE, RATE)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 1 << 22)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
        return err;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(clocked)
{
    snd_config_iterator_t i, next;
    const char *file = NULL, *log = NULL;
    int err;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "file") && snd_config_get_string(n, &file) == 0)
            continue;
        if (!strcmp(id, "log") && snd_config_get_string(n, &log) == 0)
            continue;
        SNDERR("clocked: unknown or bad field %s", id);
        return -EINVAL;
    }
    if (!file || !log) {
        SNDERR("clocked: needs a file and a log");
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -ENOTSUP;

    Sink *sink = calloc(1, sizeof *sink);
    if (!sink)
        return -ENOMEM;
    sink->log_path = strdup(log);
    sink->out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    sink->log = fopen(log, "ae");
    if (!sink->log_path || sink->out < 0 || !sink->log || pipe(sink->pipe) != 0) {
        err = -errno;
        SNDERR("clocked: cannot open %s or %s", file, log);
        if (sink->out >= 0)
            close(sink->out);
        if (sink->log)
            fclose(sink->log);
        free(sink->log_path);
        free(sink);
        return err;
    }
    sink->io.version = SND_PCM_IOPLUG_VERSION;
    sink->io.name = "clocked sink";
    sink->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    sink->io.poll_fd = sink->pipe[1];
    sink->io.poll_events = POLLOUT;
    sink->io.mmap_rw = 0;
    sink->io.callback = &callbacks;
    sink->io.private_data = sink;

    if ((err = snd_pcm_ioplug_create(&sink->io, name, stream, mode)) < 0) {
        sink_close(&sink->io);
        return err;
    }
    if ((err = set_params(&sink->io)) < 0) {
        snd_pcm_ioplug_delete(&sink->io);
        return err;
    }
    *pcmp = sink->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(clocked);
