// Stages the GUS patches that a tune plays, for pat2dat:
//   patch_index TUNE.mid FREEPATS.cfg STAGE_DIR
// Reads the tune's notes and program changes, finds each instrument in
// Debian's TiMidity-style freepats cfg, links the patch files into
// STAGE_DIR and writes STAGE_DIR/default.cfg in the old GUS layout that
// pat2dat reads: programs counted from 1, drums in a multipatch block.
// pat2dat's own scan always adds the grand piano, which our tune never
// plays, so we choose the patches here and let it pack all it is given.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Used {
    std::set<int> programs, drums;
};

class Reader {
public:
    Reader(const std::vector<unsigned char> &d, std::size_t at, std::size_t end) : d_(d), at_(at), end_(end) {}
    bool done() const { return at_ >= end_; }
    int byte() {
        if (at_ >= end_)
            throw std::runtime_error("MIDI track ends mid-event");
        return d_[at_++];
    }
    int peek() const { return at_ < end_ ? d_[at_] : -1; }
    std::uint32_t number() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int b = byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        throw std::runtime_error("MIDI number longer than 4 bytes");
    }
    void skip(std::uint32_t n) {
        if (n > end_ - at_)
            throw std::runtime_error("MIDI event runs past its track");
        at_ += n;
    }

private:
    const std::vector<unsigned char> &d_;
    std::size_t at_, end_;
};

// Program changes and note-ons of all tracks in time order, so that each
// note is credited to the program its channel had at that moment.
Used scan_tune(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t i) {
        if (i + 4 > d.size())
            throw std::runtime_error("MIDI file cut short");
        return std::uint32_t(d[i]) << 24 | d[i + 1] << 16 | d[i + 2] << 8 | d[i + 3];
    };
    if (d.size() < 14 || std::string(d.begin(), d.begin() + 4) != "MThd")
        throw std::runtime_error(path + " is not a MIDI file");

    struct Event { std::uint64_t tick; int status, data; };
    std::vector<Event> events;
    for (std::size_t at = 8 + be32(4); at + 8 <= d.size();) {
        const std::uint32_t len = be32(at + 4);
        const bool is_track = std::string(d.begin() + at, d.begin() + at + 4) == "MTrk";
        if (at + 8 + len > d.size())
            throw std::runtime_error("MIDI chunk runs past the file");
        Reader r(d, at + 8, at + 8 + len);
        int running = 0;
        for (std::uint64_t tick = 0; is_track && !r.done();) {
            tick += r.number();
            int status = r.peek() & 0x80 ? r.byte() : running;
            if (status == 0xFF) {
                r.byte();
                r.skip(r.number());
            } else if (status == 0xF0 || status == 0xF7) {
                r.skip(r.number());
            } else if (status >= 0x80) {
                running = status;
                const int a = r.byte();
                const int kind = status & 0xF0;
                const int b = (kind == 0xC0 || kind == 0xD0) ? 0 : r.byte();
                if (kind == 0xC0 || (kind == 0x90 && b > 0))
                    events.push_back({tick, status, a});
            } else {
                throw std::runtime_error("MIDI data byte without a status");
            }
        }
        at += 8 + len;
    }
    std::stable_sort(events.begin(), events.end(), [](const Event &x, const Event &y) { return x.tick < y.tick; });

    Used used;
    int program[16] = {};
    for (const Event &e : events) {
        const int channel = e.status & 0x0F;
        if ((e.status & 0xF0) == 0xC0)
            program[channel] = e.data;
        else if (channel == 9)
            used.drums.insert(e.data);
        else
            used.programs.insert(program[channel]);
    }
    return used;
}

// freepats' index: "bank 0" / "drumset 0" sections of "number file" lines.
struct Patches {
    std::map<int, fs::path> programs, drums;
};

Patches read_index(const fs::path &cfg) {
    std::ifstream f(cfg);
    if (!f)
        throw std::runtime_error("cannot read " + cfg.string());
    Patches p;
    fs::path dir = cfg.parent_path();
    std::map<int, fs::path> *section = nullptr;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string first, second;
        if (!(in >> first) || first[0] == '#')
            continue;
        in >> second;
        if (first == "dir")
            dir = second;
        else if (first == "bank")
            section = second == "0" ? &p.programs : nullptr;
        else if (first == "drumset")
            section = second == "0" ? &p.drums : nullptr;
        else if (section && first.find_first_not_of("0123456789") == std::string::npos && !second.empty()) {
            fs::path file = second;
            if (file.extension() != ".pat")
                file += ".pat";
            (*section)[std::stoi(first)] = file.is_absolute() ? file : dir / file;
        }
    }
    return p;
}

// Links one patch into the stage and returns its name there.
std::string stage(const fs::path &patch, const fs::path &dir, const std::string &prefix) {
    const std::string name = prefix + patch.filename().string();
    fs::remove(dir / name);
    fs::create_symlink(fs::absolute(patch), dir / name);
    return name;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: patch_index TUNE.mid FREEPATS.cfg STAGE_DIR\n";
        return 2;
    }
    try {
        const Used used = scan_tune(argv[1]);
        const Patches patches = read_index(argv[2]);
        const fs::path dir = argv[3];
        fs::create_directories(dir);
        std::ostringstream cfg;
        bool missing = false;
        auto add = [&](const std::map<int, fs::path> &from, int n, int listed_as, const char *kind) {
            auto it = from.find(n);
            if (it == from.end() || !fs::exists(it->second)) {
                std::cerr << "patch_index: freepats has no " << kind << " " << n << "\n";
                missing = true;
            } else {
                cfg << listed_as << " " << stage(it->second, dir, kind[0] == 'p' ? "" : "drum_") << "\n";
            }
        };
        for (int program : used.programs)
            add(patches.programs, program, program + 1, "program");
        cfg << "129 begin_multipatch\n";
        for (int key : used.drums)
            add(patches.drums, key, key, "drum");
        cfg << "end_multipatch\n";
        if (missing)
            return 1;
        std::ofstream(dir / "default.cfg") << cfg.str();
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "patch_index: " << e.what() << "\n";
        return 1;
    }
}
