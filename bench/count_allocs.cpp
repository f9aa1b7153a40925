// A malloc counter preloaded into the game in front of the replay harness.
// It counts every allocation the main thread makes in each pass of the loop
// (a pass ends with the copy of the frame to the screen) and tells them apart
// by who asked: the harness's own bookkeeping is not the game's, so each
// allocation is charged to the innermost caller outside the C and C++
// runtimes. Allocations on the library's other threads are counted apart.
//
// Environment: COUNT_ALLOCS_LOG, the file written at exit, one line a pass:
//   pass game_and_library harness other_threads
// Pass 0 is the set-up. The first line names the sound drivers in use.
#include <allegro.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

const int MAX_PASSES = 100000;

struct Counts {
    unsigned own;       // the game's code and the libraries it calls
    unsigned harness;   // the replay harness's own records
    std::atomic<unsigned> others;   // threads other than the main one
};

Counts counts[MAX_PASSES];
int pass;   // the harness's numbering: 0 is the set-up, 1 the first pass
pthread_t main_thread;
bool ready;
char drivers[128];

// Objects whose frames are skipped when looking for the one who asked.
const void *libc_base, *libstdcxx_base, *self_base, *harness_base;

__thread int busy __attribute__((tls_model("initial-exec")));

const void *base_of(const void *address)
{
    Dl_info info;
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

void count()
{
    if (!ready || busy)
        return;
    Counts &c = counts[pass < MAX_PASSES ? pass : MAX_PASSES - 1];
    if (!pthread_equal(pthread_self(), main_thread)) {
        c.others.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    busy = 1;
    void *frames[16];
    int depth = backtrace(frames, 16);
    const void *owner = nullptr;
    for (int i = 1; i < depth && !owner; i++) {
        const void *base = base_of(frames[i]);
        if (base != libc_base && base != libstdcxx_base && base != self_base)
            owner = base;
    }
    if (owner && owner == harness_base)
        c.harness++;
    else
        c.own++;
    busy = 0;
}

// The harness has no symbol of its own to look up, so find it by name.
const void *harness_object()
{
    void *handle = dlopen("libreplay.so", RTLD_NOLOAD | RTLD_LAZY);
    if (!handle)
        return nullptr;
    void *symbol = dlsym(handle, "masked_blit");
    dlclose(handle);
    return symbol ? base_of(symbol) : nullptr;
}

struct Start {
    Start()
    {
        main_thread = pthread_self();
        libc_base = base_of(reinterpret_cast<void *>(&__libc_malloc));
        libstdcxx_base = base_of(reinterpret_cast<void *>(static_cast<void *(*)(size_t)>(&::operator new)));
        self_base = base_of(reinterpret_cast<void *>(&count));
        harness_base = harness_object();
        void *warm[4];
        backtrace(warm, 4);   // loads the unwinder now, not inside a count
        ready = true;
    }

    ~Start()
    {
        ready = false;
        const char *path = getenv("COUNT_ALLOCS_LOG");
        FILE *f = path ? fopen(path, "w") : nullptr;
        if (!f)
            return;
        fprintf(f, "# %s\n", drivers);
        int last = pass < MAX_PASSES ? pass : MAX_PASSES - 1;
        for (int i = 0; i <= last; i++)
            fprintf(f, "%d %u %u %u\n", i, counts[i].own, counts[i].harness, counts[i].others.load());
        fclose(f);
    }
} started;

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void *memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    count();
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

// Starting the engine sound ends the set-up: the first pass follows.
int play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop)
{
    static auto next = reinterpret_cast<int (*)(const SAMPLE *, int, int, int, int)>(
        dlsym(RTLD_NEXT, "play_sample"));
    int r = next(spl, vol, pan, freq, loop);
    if (pass == 0)
        pass = 1;
    return r;
}

// The copy to the screen ends a pass: the counts that follow are the next one's.
void blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h)
{
    static auto next = reinterpret_cast<void (*)(BITMAP *, BITMAP *, int, int, int, int, int, int)>(
        dlsym(RTLD_NEXT, "blit"));
    bool frame = dst == screen;
    if (frame && pass == 1)
        snprintf(drivers, sizeof drivers, "digi=%s midi=%s", digi_driver ? digi_driver->name : "?",
                 midi_driver ? midi_driver->name : "?");
    next(src, dst, sx, sy, dx, dy, w, h);
    if (frame)
        pass++;
}

}  // extern "C"
