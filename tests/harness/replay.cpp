// The replay harness: a library preloaded into the real game (LD_PRELOAD)
// that stands between it and Allegro. It plays the game's clock and keyboard
// from a script, records the library calls the game makes, captures frames,
// and can make chosen calls fail. The game itself knows nothing of it.
//
// Environment (read by the harness only):
//   REPLAY_LOG      file to write the record to, one JSON object a line
//   REPLAY_SCRIPT   script of passes; without it the real clock and keyboard run
//   REPLAY_CAPTURE  folder for captured frames (frame_N.bmp)
//   REPLAY_FAIL     calls to fail, e.g. "set_gfx_mode@2,load_bitmap:player.bmp"
//   REPLAY_REAL_VSYNC  set to 1 to keep the real retrace wait in a replay
//   REPLAY_STALL    "P:MS": hold the loop up for MS milliseconds before pass P
//                   (in the frame of pass P - 1, before its retrace wait)
//   REPLAY_TILESET, REPLAY_PLAYER  the names the game loads the lawn's tiles
//                   and the mower by, so the record can tell them apart
//
// Script lines ('#' starts a comment):
//   setup N              N ticks fall due while the game sets up
//   pass N [KEY...]      the next pass: N ticks fall due, KEYs held through it
//   repeat K N [KEY...]  K such passes
//   wait MS              the next pass starts MS milliseconds later (the
//                        frame before it waits, before its retrace wait)
//   capture P [P...]     save the frames of these passes
// KEYs: W S A D UP DOWN LEFT RIGHT F4 F5 ESC, and the mouse's buttons
// MOUSE_LEFT MOUSE_RIGHT MOUSE_MIDDLE. When the script runs out, Esc is held
// for one tick so that the game quits.
#include <allegro.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct Pass {
    int ticks;
    std::vector<int> keys;
    int wait_ms;
    int buttons;   // mouse_b's bits
};

struct KeyName {
    const char *name;
    int code;
};

const KeyName KEY_NAMES[] = {
    {"W", KEY_W},       {"S", KEY_S},         {"A", KEY_A},         {"D", KEY_D},
    {"UP", KEY_UP},     {"DOWN", KEY_DOWN},   {"LEFT", KEY_LEFT},   {"RIGHT", KEY_RIGHT},
    {"F4", KEY_F4},     {"F5", KEY_F5},       {"ESC", KEY_ESC},
};

const KeyName BUTTON_NAMES[] = {{"MOUSE_LEFT", 1}, {"MOUSE_RIGHT", 2}, {"MOUSE_MIDDLE", 4}};

FILE *log_file;
bool scripted;
bool real_vsync;
int setup_ticks;
std::vector<Pass> script;
size_t next_pass;
std::set<int> captures;
std::string capture_dir;
std::vector<std::string> failures;   // "name" or "name@n" or "name:file"
std::vector<int> held;               // keys held through the current pass
int held_buttons;                    // and the mouse's buttons
int stall_pass = -1;
int stall_ms;

pthread_t main_thread;
bool main_known;
bool exiting;                        // the library's own shutdown has begun
void (*library_shutdown)();
thread_local int depth;              // calls made by the library itself pass through

void (*game_clock)();
int pass_number;                     // 0 during set-up
int due_this_pass;
BITMAP *tileset_bmp;
BITMAP *player_bmp;
BITMAP *buffer_bmp;

// What the current frame drew.
std::string lawn;
int tiles_drawn;
bool tiles_misplaced;
int mower[3];
bool mower_drawn;
std::vector<int> text_modes;
struct Text { int y; std::string s; };
std::vector<Text> texts;
double frame_start;

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The log is JSON, one object a line. These make its values.
std::string json_text(const char *s)
{
    std::string out = "\"";
    for (; *s; s++) {
        unsigned char c = *s;
        if (c == '"' || c == '\\') { out += '\\'; out += char(c); }
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c >= 0x7f) { char hex[8]; snprintf(hex, sizeof hex, "\\u%04x", c); out += hex; }
        else out += char(c);
    }
    return out + "\"";
}

std::string json_number(long n)
{
    return std::to_string(n);
}

std::string json_seconds(double t)
{
    char text[32];
    snprintf(text, sizeof text, "%.6f", t);
    return text;
}

std::string json_list(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); i++)
        out += (i ? "," : "") + values[i];
    return out + "]";
}

std::vector<std::string> numbers(std::initializer_list<long> values)
{
    std::vector<std::string> out;
    for (long v : values)
        out.push_back(json_number(v));
    return out;
}

std::string json_numbers(std::initializer_list<long> values)
{
    return json_list(numbers(values));
}

const std::string JSON_NULL = "null";

// One line of the log: an object whose fields keep the order they are added in.
class Record {
public:
    explicit Record(const char *event) : text("{\"ev\":" + json_text(event)) {}

    Record &Field(const char *name, const std::string &value)
    {
        text += ",\"" + std::string(name) + "\":" + value;
        return *this;
    }

    void Write()
    {
        if (!log_file)
            return;
        fputs((text + "}\n").c_str(), log_file);
        fflush(log_file);
    }

private:
    std::string text;
};

const char *key_name(int code)
{
    for (const KeyName &k : KEY_NAMES)
        if (k.code == code)
            return k.name;
    return "?";
}

void parse_script(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "replay: cannot read script %s\n", path);
        _exit(99);
    }
    char line[4096];
    int wait_ms = 0;
    while (fgets(line, sizeof line, f)) {
        if (char *hash = strchr(line, '#'))
            *hash = '\0';
        std::vector<std::string> words;
        for (char *w = strtok(line, " \t\r\n"); w; w = strtok(NULL, " \t\r\n"))
            words.push_back(w);
        if (words.empty())
            continue;
        const std::string &verb = words[0];
        if (verb == "setup" && words.size() == 2) {
            setup_ticks = atoi(words[1].c_str());
        } else if (verb == "wait" && words.size() == 2) {
            wait_ms = atoi(words[1].c_str());
        } else if (verb == "capture") {
            for (size_t i = 1; i < words.size(); i++)
                captures.insert(atoi(words[i].c_str()));
        } else if ((verb == "pass" && words.size() >= 2) || (verb == "repeat" && words.size() >= 3)) {
            size_t first = verb == "pass" ? 1 : 2;
            long count = verb == "pass" ? 1 : atol(words[1].c_str());
            Pass p{atoi(words[first].c_str()), {}, wait_ms, 0};
            for (size_t i = first + 1; i < words.size(); i++) {
                int code = -1, button = 0;
                for (const KeyName &k : KEY_NAMES)
                    if (words[i] == k.name)
                        code = k.code;
                for (const KeyName &b : BUTTON_NAMES)
                    if (words[i] == b.name)
                        button = b.code;
                if (code < 0 && !button) {
                    fprintf(stderr, "replay: unknown key %s\n", words[i].c_str());
                    _exit(99);
                }
                if (button)
                    p.buttons |= button;
                else
                    p.keys.push_back(code);
            }
            for (long i = 0; i < count; i++) {
                script.push_back(p);
                p.wait_ms = 0;
            }
            wait_ms = 0;
        } else {
            fprintf(stderr, "replay: bad script line: %s\n", verb.c_str());
            _exit(99);
        }
    }
    fclose(f);
}

void start()
{
    if (const char *path = getenv("REPLAY_LOG"))
        log_file = fopen(path, "w");
    if (const char *path = getenv("REPLAY_SCRIPT")) {
        scripted = true;
        parse_script(path);
    }
    if (const char *dir = getenv("REPLAY_CAPTURE"))
        capture_dir = dir;
    if (const char *list = getenv("REPLAY_FAIL")) {
        std::string s = list;
        size_t at = 0;
        while (at <= s.size()) {
            size_t comma = s.find(',', at);
            if (comma == std::string::npos)
                comma = s.size();
            if (comma > at)
                failures.push_back(s.substr(at, comma - at));
            at = comma + 1;
        }
    }
    real_vsync = getenv("REPLAY_REAL_VSYNC") != NULL;
    if (const char *stall = getenv("REPLAY_STALL"))
        sscanf(stall, "%d:%d", &stall_pass, &stall_ms);
    lawn.assign(150, '.');
}

// Set up once the globals above exist (they are built in file order).
struct Start {
    Start() { start(); }
} started;

// True for the game's own calls, made from its main thread and not from
// inside another library call.
bool from_game()
{
    if (!main_known) {
        main_thread = pthread_self();
        main_known = true;
    }
    return depth == 0 && !exiting && pthread_equal(pthread_self(), main_thread);
}

// The library registers its shutdown through the atexit the game hands it;
// the harness puts itself in between to tell the shutdown's calls apart.
void shutdown_library()
{
    Record("exit").Field("pass", json_number(pass_number)).Write();
    exiting = true;
    library_shutdown();
}

int register_shutdown(void (*func)())
{
    library_shutdown = func;
    return atexit(shutdown_library);
}

struct Nested {
    Nested() { depth++; }
    ~Nested() { depth--; }
};

// Is this call of the game's to fail? `calls` counts the game's calls of
// the function; a failure names the function, its n-th call, or the file.
bool refused(bool game, const char *fn, int &calls, const char *file = NULL)
{
    if (!game)
        return false;
    int nth = ++calls;
    for (const std::string &f : failures) {
        if (f == fn)
            return true;
        if (f == std::string(fn) + "@" + std::to_string(nth))
            return true;
        if (file && f == std::string(fn) + ":" + file)
            return true;
    }
    return false;
}

template <typename T>
T next_fn(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (!p) {
        fprintf(stderr, "replay: no %s in the library\n", name);
        _exit(99);
    }
    return reinterpret_cast<T>(p);
}
#define REAL(name) static auto real = next_fn<decltype(&name)>(#name)

Record call_record(const char *fn, const std::vector<std::string> &args, const std::string &result)
{
    Record record("call");
    record.Field("fn", json_text(fn)).Field("pass", json_number(pass_number)).Field("t", json_seconds(now()));
    record.Field("args", json_list(args)).Field("ret", result);
    return record;
}

void record_call(const char *fn, const std::vector<std::string> &args, const std::string &result)
{
    call_record(fn, args, result).Write();
}

// The life of a pass. Its hold-up (REPLAY_STALL, the script's waits) is
// served before it begins: in the retrace wait of the frame before, outside
// that frame's lock on the screen (the library's sound thread needs the
// lock too), or at the end of set-up for the first. Then it begins: its
// ticks fall due and its keys go down, at the end of set-up or right after
// the frame before was copied to the screen.
void hold_up_before(int pass)
{
    int ms = pass == stall_pass ? stall_ms : 0;
    if (scripted && pass >= 1 && size_t(pass) <= script.size())
        ms += script[pass - 1].wait_ms;
    if (ms > 0)
        usleep(ms * 1000);
}

void begin_pass()
{
    pass_number++;
    due_this_pass = 0;
    if (!scripted)
        return;
    for (int code : held)
        key[code] = 0;
    held.clear();
    Pass p = next_pass < script.size() ? script[next_pass] : Pass{1, {KEY_ESC}, 0, 0};
    next_pass++;
    for (int code : p.keys) {
        key[code] = 1;
        held.push_back(code);
    }
    held_buttons = p.buttons;
    mouse_b = held_buttons;
    for (int i = 0; i < p.ticks; i++)
        game_clock();
    due_this_pass = p.ticks;
}

void start_frame_record()
{
    lawn.assign(150, '.');
    tiles_drawn = 0;
    tiles_misplaced = false;
    mower_drawn = false;
    text_modes.clear();
    texts.clear();
}

std::string held_keys()
{
    std::vector<std::string> names;
    for (int code : held)
        names.push_back(json_text(key_name(code)));
    for (const KeyName &b : BUTTON_NAMES)
        if (held_buttons & b.code)
            names.push_back(json_text(b.name));
    return json_list(names);
}

// Whether a file is the one an environment variable names.
bool is_named(const char *file, const char *variable)
{
    const char *name = getenv(variable);
    return name && strcmp(file, name) == 0;
}

}  // namespace

extern "C" {

int _install_allegro_version_check(int system_id, int *errno_ptr, int (*atexit_ptr)(void (*)(void)), int version)
{
    REAL(_install_allegro_version_check);
    static int calls;
    bool game = from_game();
    Nested n;
    int r = refused(game, "allegro_init", calls) ? -1
            : real(system_id, errno_ptr, game ? register_shutdown : atexit_ptr, version);
    if (game) {
        // The version the game's headers should have passed: the harness's
        // own, built against the same headers.
        call_record("allegro_init", numbers({system_id, errno_ptr == &errno, atexit_ptr != NULL, version}),
                    json_number(r))
            .Field("headers", json_number(MAKE_VERSION(ALLEGRO_VERSION, ALLEGRO_SUB_VERSION, ALLEGRO_WIP_VERSION)))
            .Write();
    }
    return r;
}

#define SIMPLE_INSTALL(name)                                                    \
    int name()                                                                  \
    {                                                                           \
        REAL(name);                                                             \
        static int calls;                                                       \
        bool game = from_game();                                                \
        Nested n;                                                               \
        int r = refused(game, #name, calls) ? -1 : real();                      \
        if (game)                                                               \
            record_call(#name, {}, json_number(r));                             \
        return r;                                                               \
    }
SIMPLE_INSTALL(install_keyboard)
SIMPLE_INSTALL(install_timer)
SIMPLE_INSTALL(install_mouse)

int install_sound(int digi, int midi, const char *cfg)
{
    REAL(install_sound);
    static int calls;
    bool game = from_game();
    Nested n;
    int r = refused(game, "install_sound", calls) ? -1 : real(digi, midi, cfg);
    if (game)
        record_call("install_sound", numbers({digi, midi, cfg != NULL}), json_number(r));
    return r;
}

int install_joystick(int type)
{
    REAL(install_joystick);
    bool game = from_game();
    Nested n;
    int r = real(type);
    if (game)
        record_call("install_joystick", numbers({type}), json_number(r));
    return r;
}

int install_int_ex(void (*proc)(), long speed)
{
    REAL(install_int_ex);
    static int calls;
    bool game = from_game();
    Nested n;
    int r;
    if (refused(game, "install_int_ex", calls)) {
        r = -1;
    } else if (game && scripted) {
        // The harness is the clock: the game's callback runs when the script says.
        game_clock = proc;
        r = 0;
        for (int i = 0; i < setup_ticks; i++)
            proc();
    } else {
        r = real(proc, speed);
    }
    if (game)
        record_call("install_int_ex", numbers({speed}), json_number(r));
    return r;
}

void set_color_depth(int depth_bits)
{
    REAL(set_color_depth);
    bool game = from_game();
    Nested n;
    real(depth_bits);
    if (game)
        record_call("set_color_depth", numbers({depth_bits}), JSON_NULL);
}

int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    REAL(set_gfx_mode);
    static int requests;   // the game's requests for a display; GFX_TEXT is none
    bool game = from_game();
    Nested n;
    int r;
    if (refused(game && card != GFX_TEXT, "set_gfx_mode", requests)) {
        // Fail the way the library does: the old display is gone too.
        real(GFX_TEXT, 0, 0, 0, 0);
        snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "replay: display refused");
        r = -1;
    } else {
        r = real(card, w, h, v_w, v_h);
    }
    // A new mode sets the mouse afresh from the X server's buttons: in a
    // scripted run the script's stay held.
    if (scripted)
        mouse_b = held_buttons;
    if (game) {
        std::vector<std::string> args = numbers({card, w, h, v_w, v_h});
        args.push_back(json_numbers({screen ? screen->w : 0, screen ? screen->h : 0,
                                     screen ? bitmap_color_depth(screen) : 0}));
        record_call("set_gfx_mode", args, json_number(r));
    }
    return r;
}

BITMAP *create_bitmap(int w, int h)
{
    REAL(create_bitmap);
    static int calls;
    bool game = from_game();
    Nested n;
    BITMAP *b = refused(game, "create_bitmap", calls) ? NULL : real(w, h);
    if (game) {
        if (!buffer_bmp)
            buffer_bmp = b;
        std::vector<std::string> args = numbers({w, h});
        args.push_back(json_numbers({b ? bitmap_color_depth(b) : 0, b && is_memory_bitmap(b)}));
        record_call("create_bitmap", args, json_number(b != NULL));
    }
    return b;
}

BITMAP *load_bitmap(const char *file, RGB *pal)
{
    REAL(load_bitmap);
    static int calls;
    bool game = from_game();
    Nested n;
    BITMAP *b = refused(game, "load_bitmap", calls, file) ? NULL : real(file, pal);
    if (game) {
        if (b && is_named(file, "REPLAY_TILESET"))
            tileset_bmp = b;
        if (b && is_named(file, "REPLAY_PLAYER"))
            player_bmp = b;
        std::vector<std::string> args = {json_text(file), json_number(pal != NULL)};
        if (b)
            args.push_back(json_numbers({b->w, b->h, bitmap_color_depth(b)}));
        record_call("load_bitmap", args, json_number(b != NULL));
    }
    return b;
}

SAMPLE *load_sample(const char *file)
{
    REAL(load_sample);
    static int calls;
    bool game = from_game();
    Nested n;
    SAMPLE *s = refused(game, "load_sample", calls, file) ? NULL : real(file);
    if (game)
        record_call("load_sample", {json_text(file)}, json_number(s != NULL));
    return s;
}

MIDI *load_midi(const char *file)
{
    REAL(load_midi);
    static int calls;
    bool game = from_game();
    Nested n;
    MIDI *m = refused(game, "load_midi", calls, file) ? NULL : real(file);
    if (game)
        record_call("load_midi", {json_text(file)}, json_number(m != NULL));
    return m;
}

int play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop)
{
    REAL(play_sample);
    bool game = from_game();
    Nested n;
    int r = real(spl, vol, pan, freq, loop);
    if (game) {
        record_call("play_sample", numbers({vol, pan, freq, loop}), json_number(r));
        // The last step of set-up: the loop's first pass comes next.
        if (pass_number == 0) {
            hold_up_before(1);
            begin_pass();
        }
    }
    return r;
}

void stop_sample(const SAMPLE *spl)
{
    REAL(stop_sample);
    bool game = from_game();
    Nested n;
    real(spl);
    if (game)
        record_call("stop_sample", {}, JSON_NULL);
}

int play_midi(MIDI *midi, int loop)
{
    REAL(play_midi);
    bool game = from_game();
    Nested n;
    int r = real(midi, loop);
    if (game)
        record_call("play_midi", numbers({midi != NULL, loop}), json_number(r));
    return r;
}

int text_mode(int mode)
{
    static auto real = next_fn<int (*)(int)>("text_mode");
    bool game = from_game();
    Nested n;
    int r = real(mode);
    if (game)
        text_modes.push_back(mode);
    return r;
}

void vsync()
{
    REAL(vsync);
    bool game = from_game();
    Nested n;
    if (game) {
        hold_up_before(pass_number + 1);
        frame_start = now();
    }
    if (!game || !scripted || real_vsync)
        real();
}

void masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h)
{
    REAL(masked_blit);
    bool game = from_game();
    Nested n;
    real(src, dst, sx, sy, dx, dy, w, h);
    if (!game)
        return;
    if (src == tileset_bmp) {
        tiles_drawn++;
        bool placed = dst == buffer_bmp && sy == 0 && w == 32 && h == 32 && (sx == 0 || sx == 32)
                      && dx % 32 == 0 && dy % 32 == 0 && dx >= 0 && dx < 480 && dy >= 0 && dy < 320;
        if (placed && lawn[dy / 32 * 15 + dx / 32] == '.')
            lawn[dy / 32 * 15 + dx / 32] = sx == 0 ? '0' : '1';
        else
            tiles_misplaced = true;
    } else if (src == player_bmp && dst == buffer_bmp && sy == 0 && w == 64 && h == 64) {
        mower_drawn = true;
        mower[0] = sx;
        mower[1] = dx;
        mower[2] = dy;
    } else {
        record_call("masked_blit", numbers({src == player_bmp, src == tileset_bmp, dst == buffer_bmp,
                                            sx, sy, dx, dy, w, h}), JSON_NULL);
    }
}

void textout_centre_ex(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int color, int bg)
{
    REAL(textout_centre_ex);
    bool game = from_game();
    Nested n;
    real(bmp, f, s, x, y, color, bg);
    if (game && captures.count(pass_number))
        texts.push_back({y, s});
}

void blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h)
{
    REAL(blit);
    bool game = from_game();
    Nested n;
    real(src, dst, sx, sy, dx, dy, w, h);
    if (!game)
        return;
    if (dst != screen) {
        record_call("blit", numbers({sx, sy, dx, dy, w, h}), JSON_NULL);
        return;
    }
    // The frame is complete: record it, then begin the next pass.
    std::vector<std::string> modes;
    for (int mode : text_modes)
        modes.push_back(json_number(mode));
    Record frame("frame");
    frame.Field("pass", json_number(pass_number)).Field("due", json_number(due_this_pass));
    frame.Field("t0", json_seconds(frame_start)).Field("t", json_seconds(now()));
    frame.Field("src_is_buffer", json_number(src == buffer_bmp)).Field("rect", json_numbers({sx, sy, dx, dy, w, h}));
    frame.Field("keys", held_keys()).Field("text_mode", json_list(modes));
    frame.Field("tiles", json_number(tiles_drawn)).Field("misplaced", tiles_misplaced ? "true" : "false");
    frame.Field("lawn", json_text(tiles_drawn ? lawn.c_str() : ""));
    frame.Field("mower", mower_drawn ? json_numbers({mower[0], mower[1], mower[2]}) : JSON_NULL);
    if (captures.count(pass_number)) {
        std::string path = capture_dir + "/frame_" + std::to_string(pass_number) + ".bmp";
        PALETTE pal;
        get_palette(pal);
        save_bitmap(path.c_str(), src, pal);
        std::vector<std::string> drawn;
        for (const Text &t : texts)
            drawn.push_back(json_list({json_number(t.y), json_text(t.s.c_str())}));
        frame.Field("capture", json_text(path.c_str())).Field("texts", json_list(drawn));
    }
    frame.Write();
    start_frame_record();
    begin_pass();
}

// In a scripted run the script is the keyboard and key[] holds exactly its
// keys. The library's input thread still turns the X server's events into
// releases whenever it gets the CPU: a new window's focus change lets go of
// every key, on a busy machine after the script has set the keys of the
// ticks that follow. So the library's own releases are dropped then. (No
// one presses a key on a scripted run's private X server.)
void _handle_key_release(int scancode)
{
    REAL(_handle_key_release);
    if (!scripted)
        real(scancode);
}

// The same for the mouse: in a scripted run mouse_b holds the script's
// buttons, and the X server's (a pointer moved by a new window, say) are
// not passed on.
void _handle_mouse_input()
{
    REAL(_handle_mouse_input);
    if (!scripted)
        real();
}

void allegro_message(const char *fmt, ...)
{
    REAL(allegro_message);
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (from_game())
        Record("message").Field("pass", json_number(pass_number)).Field("t", json_seconds(now()))
            .Field("text", json_text(text)).Write();
    Nested n;
    real("%s", text);
}

}  // extern "C"
