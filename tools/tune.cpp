// The victory tune: 32 bars of C major at 144 bpm, about 53 s, sections
// A A' B B'. The last bar sits on G7 so the loop falls straight back into
// the opening hook. Every instrument is one that Debian's freepats has, so
// the DIGMID patch set built beside the game can play it.
#include "assets.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

// Ticks per quarter note. 96 divides cleanly by the fractions used below: a sixteenth is 24 ticks,
// STEP / 3 is 8 and STEP / 4 is 6, so no rounding creeps into note lengths.
constexpr int PPQ = 96;
constexpr int STEP = PPQ / 4;  // a sixteenth
constexpr int BAR = 16 * STEP;
constexpr int BPM = 144;
constexpr int BARS = 32;
constexpr int END = BARS * BAR;

// General MIDI programs (from 0) and drum keys.
constexpr int BRASS = 61, EPIANO = 5, PICK_BASS = 34, SQUARE = 80;
constexpr int KICK = 36, SNARE = 38, HAT = 42, OPEN_HAT = 46, CRASH = 49;
constexpr int TOM_LOW = 45, TOM_MID = 47, TOM_HIGH = 50;
constexpr int DRUMS = 9;

// One chord per bar. Too few entries would still compile but leave null pointers, which cannot
// become the std::string that chord_tones takes.
const char *const CHORDS[BARS] = {
    "C",  "G", "Am", "F",  "C",  "G", "F",  "G",   // A
    "C",  "G", "Am", "F",  "Dm", "G", "C",  "C",   // A'
    "F",  "G", "Em", "Am", "Dm", "G", "C",  "A7",  // B
    "Dm", "G", "Em", "Am", "F",  "G", "F",  "G7",  // B'
};

// Note:length in sixteenths; "r" rests.
const char *const MELODY[BARS] = {
    "G4:2 C5:2 E5:2 G5:4 E5:2 G5:4", "F5:2 E5:2 D5:2 B4:4 D5:2 G4:4",
    "A4:2 C5:2 E5:2 A5:4 G5:2 E5:4", "F5:4 E5:2 D5:2 C5:4 A4:4",
    "G4:2 C5:2 E5:2 G5:4 E5:2 C6:4", "B5:4 A5:2 G5:2 D5:4 B4:4",
    "A5:2 G5:2 F5:2 E5:2 D5:2 C5:2 A4:4", "B4:4 D5:4 G5:8",

    "G4:2 C5:2 E5:2 G5:4 E5:2 G5:4", "F5:2 E5:2 D5:2 B4:4 D5:2 G5:4",
    "A5:4 G5:2 E5:2 C5:4 E5:4", "F5:2 G5:2 A5:2 C6:6 A5:4",
    "D6:4 C6:2 A5:2 F5:4 D5:4", "B5:2 C6:2 D6:2 B5:4 G5:2 D5:4",
    "C6:4 G5:2 E5:2 C5:4 E5:4", "C5:2 E5:2 G5:2 C6:10",

    "A4:6 C5:6 F5:4", "B4:6 D5:6 G5:4",
    "E5:6 G5:6 B5:4", "A5:8 E5:4 C5:4",
    "F5:4 E5:2 F5:2 A5:4 F5:4", "G5:4 F5:2 G5:2 B5:4 G5:4",
    "E5:2 G5:2 C6:4 B5:2 A5:2 G5:4", "C#5:4 E5:4 G5:4 A5:4",

    "D5:2 F5:2 A5:2 D6:6 C6:4", "B5:2 A5:2 G5:2 D5:6 G5:4",
    "G5:4 E5:2 G5:2 B5:4 G5:4", "C6:6 B5:2 A5:4 E5:4",
    "F5:2 A5:2 C6:6 A5:2 F5:4", "G5:2 B5:2 D6:6 B5:2 G5:4",
    "A5:4 G5:4 F5:4 E5:2 D5:2", "F5:4 E5:2 D5:2 B4:4 r:4",
};

// Reads a letter and an optional '#', leaving `i` on whatever follows so the caller can go on
// parsing. "C#5" returns 1 with i at the '5'. The letter must be A to G, as it indexes the table
// directly; flats are not understood.
int pitch_class(const std::string &s, std::size_t &i) {
    static const int LETTER[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int pc = LETTER[s.at(i++) - 'A'];
    if (i < s.size() && s[i] == '#')
        ++pc, ++i;
    return pc;
}

// Chord tones as pitch classes, root first.
std::vector<int> chord_tones(const std::string &name) {
    std::size_t i = 0;
    const int root = pitch_class(name, i);
    const std::string kind = name.substr(i);
    // A suffix other than exactly "m" gives a major third, and a seventh needs exactly "7". "A7"
    // gives 9, 13, 16, 19, which the loop below folds to 9, 1, 4, 7.
    std::vector<int> tones{root, root + (kind == "m" ? 3 : 4), root + 7};
    if (kind == "7")
        tones.push_back(root + 10);
    for (int &t : tones)
        t %= 12;
    return tones;
}

// The note of pitch class `pc` in the octave starting at `low`.
int place(int pc, int low) { return low + ((pc - low) % 12 + 12) % 12; }

// A message at an absolute tick. `order` settles ties: 0 for set-up, 1 for note-off, 2 for
// note-on. The data holds no delta time, since that depends on the neighbours after sorting.
struct Event {
    int tick, order;
    Bytes data;
};

// Collects events in whatever order the writers produce them; chunk() sorts them and turns
// absolute ticks into deltas.
class Track {
public:
    explicit Track(int channel) : channel_(channel) {}

    // A negative program leaves the channel's own sound, as for the drums.
    void setup(int program, int volume, int pan) {
        if (program >= 0)
            add(0, 0, {static_cast<std::uint8_t>(0xC0 | channel_), static_cast<std::uint8_t>(program)});
        // Controller 7 is channel volume and 10 is pan, where 64 is the centre. Order 0 puts these
        // ahead of notes that start at tick 0.
        add(0, 0, {static_cast<std::uint8_t>(0xB0 | channel_), 7, static_cast<std::uint8_t>(volume)});
        add(0, 0, {static_cast<std::uint8_t>(0xB0 | channel_), 10, static_cast<std::uint8_t>(pan)});
    }

    void note(int tick, int length, int key, int velocity) {
        // A note may end exactly on END but not after it, because chunk() closes the track with
        // the delta END - now, which must not be negative.
        if (key < 0 || key > 127 || tick + length > END)
            throw std::logic_error("note out of range");
        add(tick, 2, {static_cast<std::uint8_t>(0x90 | channel_), static_cast<std::uint8_t>(key),
                      static_cast<std::uint8_t>(velocity)});
        add(tick + length, 1, {static_cast<std::uint8_t>(0x80 | channel_), static_cast<std::uint8_t>(key), 64});
    }

    void add(int tick, int order, Bytes data) { events_.push_back({tick, order, std::move(data)}); }

    // Note-offs sort before note-ons at the same tick; the track ends
    // exactly on the last bar line so the loop keeps time.
    Bytes chunk() const {
        std::vector<Event> ev = events_;
        // The sort has to be stable so that events equal in tick and order, such as the set-up
        // messages, stay in the order they were added.
        std::stable_sort(ev.begin(), ev.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        Bytes body;
        int now = 0;
        for (const Event &e : ev) {
            put_delta(body, e.tick - now);
            now = e.tick;
            body.insert(body.end(), e.data.begin(), e.data.end());
        }
        // The end-of-track event carries the remaining time. The tempo track has events at tick 0
        // alone, so its closing delta is the full 12288.
        put_delta(body, END - now);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        Bytes out{'M', 'T', 'r', 'k'};
        put_be(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    // Writes a variable-length quantity: seven bits per byte, high group first, with the top bit
    // set on all but the last byte. Groups are gathered low end first, then copied in reverse.
    // 12288 is 96 * 128, so it becomes E0 00. `v` must not be negative.
    static void put_delta(Bytes &out, int v) {
        Bytes tmp{static_cast<std::uint8_t>(v & 0x7F)};
        while (v >>= 7)
            tmp.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        out.insert(out.end(), tmp.rbegin(), tmp.rend());
    }

    int channel_;
    std::vector<Event> events_;
};

void write_melody(Track &t) {
    for (int bar = 0; bar < BARS; ++bar) {
        std::istringstream in(MELODY[bar]);
        std::string token;
        int at = 0;
        while (in >> token) {
            const std::size_t colon = token.find(':');
            const int len = std::stoi(token.substr(colon + 1)) * STEP;
            if (token[0] != 'r') {
                std::size_t i = 0;
                const int pc = pitch_class(token, i);
                // The octave is a single digit, and C4 is key 60: "G4" gives 12 * 5 + 7 = 67.
                const int octave = token.at(i) - '0';
                // Slightly detached, as brass tongues its notes.
                t.note(bar * BAR + at, len - STEP / 3, 12 * (octave + 1) + pc, at % (4 * STEP) == 0 ? 104 : 92);
            }
            // Advance by the written length, not the shortened one, so the gaps between notes do
            // not shift later ones.
            at += len;
        }
        // The lengths must add up to 16 sixteenths, rests included, so a slip in the MELODY table
        // stops the build of the tune here.
        if (at != BAR)
            throw std::logic_error("melody bar " + std::to_string(bar + 1) + " does not fill the bar");
    }
}

bool bouncy(int bar) { return bar < 16; }      // A sections; B is broader
// Counting bars from 0, this is true for 8 to 15 and 24 to 31.
bool sparkle(int bar) { return bar / 8 % 2; }  // A' and B' add arpeggios

void write_accompaniment(Track &keys, Track &bass, Track &arp) {
    for (int bar = 0; bar < BARS; ++bar) {
        const std::vector<int> tones = chord_tones(CHORDS[bar]);
        const int start = bar * BAR;

        std::vector<int> voicing;
        // Folding the tones into keys 55 to 66 inverts chords instead of moving them in parallel:
        // C becomes 60, 64, 55.
        for (int pc : tones)
            voicing.push_back(place(pc, 55));
        for (int key : voicing) {
            if (bouncy(bar))
                for (int off = 2; off < 16; off += 4)  // off-beat stabs
                    keys.note(start + off * STEP, STEP + STEP / 2, key, 70);
            else
                for (int half = 0; half < 2; ++half)
                    keys.note(start + half * 8 * STEP, 8 * STEP - STEP / 4, key, 64);
        }

        // The root lands in 36 to 47, so the octave reaches 59 at most.
        const int root = place(tones[0], 36), fifth = root + 7, octave = root + 12;
        struct Hit { int at, len, key; };
        const std::vector<Hit> line = bouncy(bar)
            ? std::vector<Hit>{{0, 4, root}, {4, 2, fifth}, {6, 2, root}, {8, 4, octave}, {12, 4, fifth}}
            : std::vector<Hit>{{0, 6, root}, {6, 2, root}, {8, 4, fifth}, {12, 4, octave}};
        // Lengths in each pattern add up to 16 steps. Trimming 6 ticks leaves a gap, so the
        // repeated root in the broad pattern is struck afresh.
        for (const Hit &h : line)
            bass.note(start + h.at * STEP, h.len * STEP - STEP / 4, h.key, h.at % 4 == 0 ? 100 : 88);

        if (sparkle(bar)) {
            std::vector<int> run;
            for (int pc : tones)
                run.push_back(place(pc, 60));
            // Folding can put the root above the other tones (F gives 65, 69, 60), so sort to make
            // the run climb. `n` is fixed before the loop because the run grows inside it.
            std::sort(run.begin(), run.end());
            const std::size_t n = run.size();
            for (std::size_t i = 0; i < n; ++i)
                run.push_back(run[i] + 12);
            for (int s = 0; s < 16; ++s) {
                // Up the two octaves and back down, one note a sixteenth.
                const std::size_t up = s % (2 * run.size() - 2);
                // The top and bottom notes are not repeated at the turns. Six notes make a cycle
                // of 10: steps 0 to 5 climb, 6 to 9 play indexes 4 to 1, and step 10 starts again
                // at 0. G7 has eight notes and a cycle of 14.
                const std::size_t idx = up < run.size() ? up : 2 * run.size() - 2 - up;
                arp.note(start + s * STEP, STEP - 4, run[idx], s % 4 == 0 ? 58 : 46);
            }
        }
    }
}

void write_drums(Track &t) {
    for (int bar = 0; bar < BARS; ++bar) {
        const int start = bar * BAR;
        auto hit = [&](int step, int key, int velocity) { t.note(start + step * STEP, STEP, key, velocity); };
        // True for the last bar of each half, 15 and 31 from 0. The fill takes over steps 12 to
        // 15, so the backbeat snare and the hats stop short of it.
        const bool fill = bar % 16 == 15;
        for (int s : bouncy(bar) ? std::vector<int>{0, 8, 10} : std::vector<int>{0, 6, 8})
            hit(s, KICK, 110);
        hit(4, SNARE, 100);
        if (!fill)
            hit(12, SNARE, 100);
        for (int s = 0; s < (fill ? 12 : 16); s += 2) {
            // The crash replaces the hat on the first step of each eight-bar section.
            if (s == 0 && bar % 8 == 0)
                hit(0, CRASH, 100);
            else if (!bouncy(bar) && s % 4 == 2)
                hit(s, OPEN_HAT, 64);
            else
                hit(s, HAT, s % 4 == 0 ? 84 : 66);
        }
        if (fill) {
            // Into the next section: snare, then down the toms.
            const int keys[4] = {SNARE, TOM_HIGH, TOM_MID, TOM_LOW};
            // Velocity climbs 92, 96, 100, 104. The toms sound in the final bar; bar 15 stays on
            // the snare.
            for (int s = 12; s < 16; ++s)
                hit(s, bar == BARS - 1 ? keys[s - 12] : SNARE, 92 + 4 * (s - 12));
        }
    }
}

}  // namespace

Bytes make_victory_midi() {
    // Tempo and melody can share channel 0 because the tempo track holds just meta events, which
    // carry no channel.
    Track tempo(0), melody(0), keys(1), bass(2), arp(3), drums(DRUMS);
    // Rounded to the nearest microsecond: 416667 for 144 bpm, stored below as three bytes, high
    // byte first.
    const int us_per_quarter = (60000000 + BPM / 2) / BPM;
    tempo.add(0, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});  // 4/4
    tempo.add(0, 0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us_per_quarter >> 16),
                     static_cast<std::uint8_t>(us_per_quarter >> 8), static_cast<std::uint8_t>(us_per_quarter)});
    melody.setup(BRASS, 96, 64);
    keys.setup(EPIANO, 58, 44);
    bass.setup(PICK_BASS, 80, 64);
    arp.setup(SQUARE, 58, 84);
    drums.setup(-1, 64, 64);  // channel 10 is always the drum kit
    write_melody(melody);
    write_accompaniment(keys, bass, arp);
    write_drums(drums);

    // The tempo track goes first, where format 1 expects the tempo map. The header's track count
    // comes from this array, so a track added here is counted too.
    const Track *tracks[] = {&tempo, &melody, &keys, &bass, &arp, &drums};
    Bytes out{'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, 1, 2);  // format 1
    put_be(out, std::size(tracks), 2);
    put_be(out, PPQ, 2);
    for (const Track *t : tracks) {
        Bytes c = t->chunk();
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}
