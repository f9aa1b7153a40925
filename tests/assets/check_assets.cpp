// Checks the committed assets as the game's Allegro sees them.
//   check_assets layouts TILESET PLAYER
//   check_assets engine ENGINE
//   check_assets tune TUNE PATCHES.dat
#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Raised by each failed check and read once, at the end of main. A failure does not stop the run,
// so one run reports as many faults as it can reach.
int failures = 0;

// Reports and counts, but never returns early for its caller. Where later code depends on the
// condition, such as a file having loaded, the caller tests it again and leaves by itself.
void check(bool ok, const std::string &what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// ---- pictures -------------------------------------------------------------

constexpr int TILE = 32, FRAME = 64;

// Mean colour difference between line a and line b of one tile, columns
// (vertical) or rows.
double line_step(BITMAP *b, int x0, bool columns, int a, int c) {
    double sum = 0;
    for (int i = 0; i < TILE; ++i) {
        // x0 is the tile's left edge in the picture, and a and c are offsets inside that tile.
        // With columns set, i runs down the two columns; otherwise it runs along the two rows.
        int p = columns ? getpixel(b, x0 + a, i) : getpixel(b, x0 + i, a);
        int q = columns ? getpixel(b, x0 + c, i) : getpixel(b, x0 + i, c);
        sum += std::abs(getr(p) - getr(q)) + std::abs(getg(p) - getg(q)) + std::abs(getb(p) - getb(q));
    }
    return sum / TILE;
}

// Mean brightness of one column or row of a tile.
double line_brightness(BITMAP *b, int x0, bool columns, int a) {
    double sum = 0;
    for (int i = 0; i < TILE; ++i) {
        int p = columns ? getpixel(b, x0 + a, i) : getpixel(b, x0 + i, a);
        // The three weights add up to 1, so the result stays on the 0 to 255 scale of the
        // channels.
        sum += 0.3 * getr(p) + 0.59 * getg(p) + 0.11 * getb(p);
    }
    return sum / TILE;
}

double mean_brightness(BITMAP *b, int x0) {
    double sum = 0;
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) {
            int p = getpixel(b, x0 + x, y);
            sum += 0.3 * getr(p) + 0.59 * getg(p) + 0.11 * getb(p);
        }
    return sum / (TILE * TILE);
}

// The shape is settled first, because every measurement after it reads fixed offsets in a 64 x 32
// picture. Then come holes, contrast between the two frames, and the joins.
void check_tileset(const std::string &path) {
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    check(b != nullptr, path + " loads");
    if (!b)
        return;
    check(bitmap_color_depth(b) == 16, path + " is converted to 16 bits");
    check(b->w == 2 * TILE && b->h == TILE, path + " is two 32x32 frames side by side");
    if (b->w != 2 * TILE || b->h != TILE)
        return;
    // Tile::Draw uses masked_blit, which skips pixels of this colour. One of them in a tile would
    // leave a hole showing the cleared back buffer.
    const int mask = bitmap_mask_color(b);
    int holes = 0;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x)
            holes += getpixel(b, x, y) == mask;
    check(holes == 0, "no mask colour in the tiles (" + std::to_string(holes) + " pixels)");

    // Frame 0 is long grass and frame 1 mowed, the order Tile::Draw picks them in. The gap must be
    // 40 of 255: 90 against 130 passes, 90 against 129 does not.
    const double unmowed = mean_brightness(b, 0), mowed = mean_brightness(b, TILE);
    check(mowed - unmowed >= 40, "mowed grass is clearly lighter (" + fmt(unmowed) + " vs " + fmt(mowed) + ")");

    // Tiles laid edge to edge show no grid: the join across the tile edge
    // is no rougher than the roughest join inside, and the edge lines are
    // no lighter or darker than the lines inside (no border).
    for (int frame = 0; frame < 2; ++frame)
        for (bool columns : {true, false}) {
            const std::string where = "frame " + std::to_string(frame) + (columns ? " left-right" : " top-bottom");
            // dim and bright start at the far ends of the scale, so the first inside line replaces
            // both.
            double rough = 0, dim = 255, bright = 0;
            for (int i = 1; i + 1 < TILE; ++i) {
                rough = std::max(rough, line_step(b, frame * TILE, columns, i - 1, i));
                dim = std::min(dim, line_brightness(b, frame * TILE, columns, i));
                bright = std::max(bright, line_brightness(b, frame * TILE, columns, i));
            }
            const double join = line_step(b, frame * TILE, columns, TILE - 1, 0);
            check(join <= 1.25 * rough, where + ": tiles join without a seam (" + fmt(join) + " vs " + fmt(rough) + ")");
            for (int edge : {0, TILE - 1}) {
                const double v = line_brightness(b, frame * TILE, columns, edge);
                check(v >= dim - 2 && v <= bright + 2, where + ": edge line " + std::to_string(edge) + " (" + fmt(v) +
                                                           ") matches the inside (" + fmt(dim) + ".." + fmt(bright) + ")");
            }
        }
    destroy_bitmap(b);
}

// Unlike the tileset, this picture may be larger than needed: only the first four frames of the
// top 64 rows are looked at, which are the ones Player::Draw can reach.
void check_player(const std::string &path) {
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    check(b != nullptr, path + " loads");
    if (!b)
        return;
    check(bitmap_color_depth(b) == 16, path + " is converted to 16 bits");
    check(b->w >= 4 * FRAME && b->h >= FRAME, path + " holds four 64x64 frames");
    if (b->w < 4 * FRAME || b->h < FRAME)
        return;
    const int mask = bitmap_mask_color(b);
    // The corner checks below compare with mask and report magenta; this check makes the two the
    // same thing.
    check(mask == makecol16(255, 0, 255), "16-bit mask colour is magenta");

    // The deck sits at the front and the handle trails behind, so the
    // body's centre of mass leans the way the mower faces.
    struct Facing { const char *name; int dx, dy; };
    // The order is that of Player's dir, so f * FRAME is the same source column as dir * w in
    // Draw. y grows downwards, hence -1 for up.
    const Facing facings[4] = {{"up", 0, -1}, {"down", 0, 1}, {"left", -1, 0}, {"right", 1, 0}};
    for (int f = 0; f < 4; ++f) {
        const int x0 = f * FRAME;
        const std::string name = facings[f].name;
        for (int cy : {0, FRAME - 1})
            for (int cx : {0, FRAME - 1})
                check(getpixel(b, x0 + cx, cy) == mask, name + " frame corner (" + std::to_string(cx) + "," +
                                                            std::to_string(cy) + ") is exact magenta");
        // n counts the pixels that are not mask colour, and sx and sy add up their positions
        // within the frame, so sx / n and sy / n are the body's centre.
        double n = 0, sx = 0, sy = 0;
        for (int y = 0; y < FRAME; ++y)
            for (int x = 0; x < FRAME; ++x)
                if (getpixel(b, x0 + x, y) != mask)
                    ++n, sx += x, sy += y;
        check(n >= 0.4 * FRAME * FRAME, name + " frame: the mower fills the frame (" + fmt(n / (FRAME * FRAME)) + ")");
        // An empty frame has already failed the fill check, and the centre below would divide by
        // zero.
        if (n == 0)
            continue;
        // 31.5 is the middle of pixels 0 to 63. Multiplying by the facing keeps one axis and makes
        // a lean forwards positive: for left, a centre at x = 28.5 gives (28.5 - 31.5) * -1 = 3,
        // which passes, while the same body in the right frame gives -3.
        const double lean = (sx / n - 31.5) * facings[f].dx + (sy / n - 31.5) * facings[f].dy;
        check(lean >= 2, name + " frame faces " + name + " (front heavier by " + fmt(lean) + " px)");
    }
    destroy_bitmap(b);
}

// ---- engine sound ---------------------------------------------------------

double rms(const std::vector<double> &x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    // The range must not be empty, or this divides zero by zero.
    return std::sqrt(sum / (to - from));
}

// Decibels below full scale: 32768 gives 0, half of that about -6, and silence minus infinity,
// which fails the lower RMS limit.
double dbfs(double v) { return 20 * std::log10(v / 32768); }

// The game plays this sound looped, so the end is measured as if it ran straight into the start.
// All measurements work on x, a copy brought to one scale whatever the file's bit depth.
void check_engine(const std::string &path) {
    SAMPLE *s = load_sample(path.c_str());
    check(s != nullptr, path + " loads");
    if (!s)
        return;
    check(!s->stereo, "mono");
    check(s->bits == 8 || s->bits == 16, "8 or 16 bits");
    check(s->freq == 22050 || s->freq == 44100, "22050 or 44100 Hz");
    const double seconds = double(s->len) / s->freq;
    check(seconds >= 1 && seconds <= 3, "1 to 3 s long (" + fmt(seconds) + ")");
    // The checks above only report. Here the run must stop: a single sample has no steps to sort,
    // and below 1000 Hz hop would come out as 0 and be divided by.
    if (s->len < 2 || s->freq < 1000)
        return;

    // Allegro keeps samples unsigned; centre them on zero, 16-bit scale.
    std::vector<double> x(s->len);
    // Silence is 32768 in 16-bit data and 128 in 8-bit data. The factor 256 puts both on one
    // scale: an 8-bit 255 becomes 127 * 256 = 32512.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = s->bits == 16 ? double(static_cast<unsigned short *>(s->data)[i]) - 32768
                             : (double(static_cast<unsigned char *>(s->data)[i]) - 128) * 256;

    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        steps.push_back(std::fabs(x[i + 1] - x[i]));
    std::sort(steps.begin(), steps.end());
    // The percentile ignores the rarest, largest jumps, so one click inside the sound cannot
    // excuse a click at the seam. With 44099 steps this is entry 43658 of the sorted list.
    const double p99 = steps[steps.size() * 99 / 100];
    const double seam = std::fabs(x.front() - x.back());
    check(seam <= p99, "loop seam " + fmt(seam) + " is no bigger than an ordinary step (99th percentile " + fmt(p99) + ")");

    const double level = rms(x, 0, x.size());
    // The lowest value is negated so that the deeper of the two swings counts.
    const double peak = std::max(-*std::min_element(x.begin(), x.end()), *std::max_element(x.begin(), x.end()));
    check(dbfs(level) >= -18 && dbfs(level) <= -12, "RMS " + fmt(dbfs(level)) + " dBFS within -18..-12");
    check(dbfs(peak) <= -1, "peak " + fmt(dbfs(peak)) + " dBFS clear of clipping");
    const std::size_t tenth = s->freq / 10;
    for (auto [from, where] : {std::pair<std::size_t, const char *>{0, "start"}, {x.size() - tenth, "end"}}) {
        // A difference of decibels is a ratio of levels, so this compares a tenth of a second at
        // either end with the whole sound, however loud it is.
        const double d = dbfs(rms(x, from, from + tenth)) - dbfs(level);
        check(std::fabs(d) <= 3, std::string("no fade at the ") + where + " (" + fmt(d) + " dB)");
    }

    // Firing rate: the strongest repeat of the loudness envelope, taking
    // the shortest lag that nearly matches it (whole multiples match too).
    // Loudness over 12 ms windows (longer than a wave of the rumble), a
    // value every millisecond, wrapping round the loop.
    constexpr int ENV_RATE = 1000;
    // Whole-number division: at 22050 Hz hop is 22 samples and win 264, at 44100 Hz 44 and 528.
    const std::size_t hop = s->freq / ENV_RATE, win = 12 * hop;
    std::vector<double> env(x.size() / hop);
    for (std::size_t i = 0; i < env.size(); ++i) {
        for (std::size_t j = 0; j < win; ++j)
            env[i] += std::fabs(x[(i * hop + j) % x.size()]);
        env[i] /= win;
    }
    // Taken off in corr, so that steady loudness does not make every lag look like a match.
    double mean = 0;
    for (double v : env)
        mean += v / env.size();
    // The lag wraps round the loop, so each lag adds up the same number of products and the sums
    // can be compared without scaling.
    auto corr = [&](std::size_t lag) {
        double sum = 0;
        for (std::size_t i = 0; i < env.size(); ++i)
            sum += (env[i] - mean) * (env[(i + lag) % env.size()] - mean);
        return sum;
    };
    const std::size_t shortest = ENV_RATE / 100, longest = ENV_RATE / 10;  // 100 Hz .. 10 Hz
    double best = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag)
        best = std::max(best, corr(lag));
    // Stays 0 when no lag qualifies; hz is then 0 and the check fails.
    std::size_t period = 0;
    // An engine at 30 Hz matches near lags 33, 67 and 100, and the first gives 1000 / 33 = 30.3.
    // The two neighbour tests demand a local peak; without them a lag on the slope before it could
    // reach 80 percent and be taken too early.
    for (std::size_t lag = shortest; lag <= longest && !period; ++lag)
        if (corr(lag) >= 0.8 * best && corr(lag) >= corr(lag - 1) && corr(lag) >= corr(lag + 1))
            period = lag;
    const double hz = period ? double(ENV_RATE) / period : 0;
    check(hz >= 25 && hz <= 35, "engine fires 25 to 35 times a second (" + fmt(hz) + ")");
    destroy_sample(s);
}

// ---- victory tune ---------------------------------------------------------

struct TuneFacts {
    // Channels and programs count from 0. Notes on channel 9 put their key in drums, not a program
    // in programs.
    std::set<int> note_channels, programs, drums;
    double seconds = 0;
    bool parsed = true;
};

// Walks the tracks as Allegro loaded them: tempo map, program changes and
// note-ons, each note credited to its channel's program at that moment.
TuneFacts read_tune(const MIDI *m) {
    struct Event { long tick; int kind, a, b; };  // kind: status, or 0x51 for tempo
    std::vector<Event> ev;
    TuneFacts facts;
    // The length of the longest track in ticks, which can lie beyond the last event kept in ev.
    long end = 0;
    for (int t = 0; t < MIDI_TRACKS; ++t) {
        const unsigned char *p = m->track[t].data;
        const unsigned char *stop = p + m->track[t].len;
        long tick = 0;
        // The last channel status, reused when an event leaves its own out. It starts at 0 for
        // each track, so a track that opens with a data byte is refused.
        int running = 0;
        // Reads a MIDI variable-length number: seven bits a byte, the high bit set on all but the
        // last. 0x81 0x48 gives (1 << 7) | 72 = 200. It fails after four bytes without an end, or
        // when the track runs out.
        auto number = [&](long &v) {
            v = 0;
            for (int i = 0; i < 4 && p < stop; ++i) {
                v = (v << 7) | (*p & 0x7F);
                if (!(*p++ & 0x80))
                    return true;
            }
            return false;
        };
        while (p && p < stop) {
            long delta, len;
            if (!number(delta)) {
                facts.parsed = false;
                break;
            }
            tick += delta;
            // A byte without the high bit is not consumed here: it is already the first data byte
            // of an event that repeats the running status.
            int status = (*p & 0x80) ? *p++ : running;
            if (status == 0xFF && p < stop) {
                const int type = *p++;
                if (!number(len) || len > stop - p) {
                    facts.parsed = false;
                    break;
                }
                // Microseconds per quarter note, high byte first: 07 A1 20 is 500000. The kind
                // 0x51 lies below 0x80, so it cannot be confused with a channel status.
                if (type == 0x51 && len == 3)
                    ev.push_back({tick, 0x51, p[0] << 16 | p[1] << 8 | p[2], 0});
                p += len;
            } else if (status == 0xF0 || status == 0xF7) {
                if (!number(len) || len > stop - p) {
                    facts.parsed = false;
                    break;
                }
                p += len;
            } else if (status >= 0x80) {
                running = status;
                // Statuses 0xC0 to 0xDF, program change and channel pressure, carry one data byte;
                // the other channel messages carry two.
                const int one = (status & 0xE0) == 0xC0;
                if (stop - p < 2 - one) {
                    facts.parsed = false;
                    break;
                }
                const int a = p[0], b = one ? 0 : p[1];
                p += 2 - one;
                ev.push_back({tick, status, a, b});
            } else {
                facts.parsed = false;
                break;
            }
        }
        end = std::max(end, tick);
    }
    // The tracks were read one after another, so their events must be merged by time. The sort has
    // to be stable: a program change written just before a note on the same tick must stay before
    // it, or the note is credited to the old program.
    std::stable_sort(ev.begin(), ev.end(), [](const Event &x, const Event &y) { return x.tick < y.tick; });
    int program[16] = {};
    // MIDI's default tempo, 120 quarter notes a minute, holds until the first tempo event.
    double us_per_quarter = 500000, seconds = 0;
    long now = 0;
    for (const Event &e : ev) {
        // The stretch before an event is timed at the old tempo, so this must come before the
        // event changes it. At 480 divisions and the default tempo, 960 ticks add 960 * 500000 /
        // 1e6 / 480 = 1 second.
        seconds += (e.tick - now) * us_per_quarter / 1e6 / m->divisions;
        now = e.tick;
        const int ch = e.kind & 0x0F;
        if (e.kind == 0x51)
            us_per_quarter = e.a;
        else if ((e.kind & 0xF0) == 0xC0)
            program[ch] = e.a;
        else if ((e.kind & 0xF0) == 0x90 && e.b > 0) {
            // Reached only with a velocity above 0, since a note-on with velocity 0 is a note-off.
            facts.note_channels.insert(ch);
            (ch == 9 ? facts.drums : facts.programs).insert(ch == 9 ? e.a : program[ch]);
        }
    }
    // Adds the time from the last kept event to the end of the longest track.
    facts.seconds = seconds + (end - now) * us_per_quarter / 1e6 / m->divisions;
    return facts;
}

// Program (from 0) or drum key -> object name, from the datafile's own
// GUS-style index, which DIGMID reads to find its patches.
struct PatchIndex {
    std::map<int, std::string> programs, drums;
};

// Without a default_cfg object the index comes back empty, and every instrument the tune uses then
// fails its check.
PatchIndex read_index(DATAFILE *d) {
    PatchIndex index;
    DATAFILE *cfg = find_datafile_object(d, "default_cfg");
    if (!cfg)
        return index;
    // The size is passed along, so the text needs no closing zero.
    std::istringstream in(std::string(static_cast<const char *>(cfg->dat), cfg->size));
    bool drums = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        // Only the first two words of a line count. Lines between the two markers go to drums
        // under their own key; elsewhere the number counts from 1 and is stored one lower, so line
        // number 1 becomes program 0, as read_tune counts. Lines not starting with a digit are
        // skipped.
        if (second == "begin_multipatch")
            drums = true;
        else if (first == "end_multipatch")
            drums = false;
        else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) && !second.empty())
            (drums ? index.drums[std::stoi(first)] : index.programs[std::stoi(first) - 1]) = second;
    }
    return index;
}

void check_tune(const std::string &path, const std::string &patches) {
    MIDI *m = load_midi(path.c_str());
    check(m != nullptr, path + " loads with load_midi");
    if (!m)
        return;
    const TuneFacts facts = read_tune(m);
    check(facts.parsed, "every track reads cleanly");
    // How tools/tune.cpp arranges the committed tune, not a rule of the
    // game's: a tune put in its place needs only what follows, its
    // instruments in patches.dat.
    const std::string made = "as tools/tune.cpp makes it: ";
    check(facts.note_channels.size() >= 3, made + "notes on at least three channels (" +
                                               std::to_string(facts.note_channels.size()) + ")");
    // Channel 9 counted from 0 is channel 10 in the usual numbering.
    check(facts.note_channels.count(9) == 1, made + "drums on channel 10");
    check(facts.seconds >= 30 && facts.seconds <= 90, made + "30 to 90 s long (" + fmt(facts.seconds) + ")");

    DATAFILE *d = load_datafile(patches.c_str());
    check(d != nullptr, patches + " loads");
    if (!d)
        return;
    const PatchIndex index = read_index(d);
    // An instrument counts as present only if the index names it and the datafile has a patch
    // object of that name that is not empty. An index line alone is not enough.
    auto holds = [&](const std::map<int, std::string> &names, int n) {
        auto it = names.find(n);
        if (it == names.end())
            return false;
        DATAFILE *obj = find_datafile_object(d, it->second.c_str());
        return obj && obj->type == DAT_ID('P', 'A', 'T', ' ') && obj->size > 0;
    };
    for (int program : facts.programs)
        check(holds(index.programs, program), "patches.dat holds program " + std::to_string(program));
    for (int key : facts.drums)
        check(holds(index.drums, key), "patches.dat holds drum " + std::to_string(key));
    // holds looks objects up in d, so the datafile may go only after both loops.
    unload_datafile(d);
    destroy_midi(m);
}

}  // namespace

int main(int argc, char **argv) {
    // With fewer than two arguments mode stays empty, matches none of the forms below, and leads
    // to the usage text and status 2.
    const std::string mode = argc > 2 ? argv[1] : "";
    if (!(mode == "layouts" && argc == 4) && !(mode == "engine" && argc == 3) && !(mode == "tune" && argc == 4)) {
        std::fprintf(stderr, "usage: check_assets layouts TILESET PLAYER | engine ENGINE | tune TUNE PATCHES.dat\n");
        return 2;
    }
    // SYSTEM_NONE brings up the library without a system driver, so the checks need no display or
    // sound card.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Must come before the pictures load: load_bitmap converts to the current depth, and getr,
    // getg and getb read pixels by it. The game sets the same 16 bits.
    set_color_depth(16);
    if (mode == "layouts") {
        check_tileset(argv[2]);
        check_player(argv[3]);
    } else if (mode == "engine") {
        check_engine(argv[2]);
    } else {
        check_tune(argv[2], argv[3]);
    }
    // The count itself would not do as a status: systems that keep only its low eight bits would
    // report 256 failures as success.
    return failures ? 1 : 0;
}
