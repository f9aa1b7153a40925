// Indexes every General MIDI instrument of Debian's freepats for Allegro's
// DIGMID driver, so that any tune a player puts in place of the victory tune
// finds its instruments:
//   patch_index set FREEPATS.cfg OUT.cfg     a GUS index naming freepats'
//                                            own files, read where they are
//   patch_index pack FREEPATS.cfg STAGE_DIR  the patches linked into the
//                                            stage with an index, for pat2dat
// Both write the old GUS layout DIGMID and pat2dat read (programs counted
// from 1, drums in a multipatch block), with all 128 programs: a program
// freepats has no patch for is given the nearest one of its family of eight
// (by number, the lower on a tie), and the drum keys freepats lacks that
// General MIDI players know a sound of the same kind. The pack's stage also
// gets everything.mid, a tune asking for each program and drum key, since
// pat2dat packs what the tunes it is given play (and without one only the
// drum keys 35 to 81).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int PROGRAMS = 128;
const int FAMILY = 8;   // General MIDI groups its programs in eights: pianos, organs, ...

// Drum keys of the General MIDI and GS sets that freepats has no patch for,
// and the key of the same kind of sound that plays instead.
const struct {
    int key, instead;
} DRUM_FALLBACKS[] = {
    {28, 39},   // slap: hand clap
    {29, 27},   // scratch push: high Q
    {30, 27},   // scratch pull: high Q
    {83, 84},   // jingle bell: bell tree
    {85, 75},   // castanets: claves
    {86, 41},   // mute surdo: low floor tom
    {87, 43},   // open surdo: high floor tom
};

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
    for (const auto *section : {&p.programs, &p.drums})
        for (const auto &[number, file] : *section)
            if (!fs::exists(file))
                throw std::runtime_error(file.string() + ", in " + cfg.string() + ", is missing");
    return p;
}

// The program that plays for each of the 128: its own patch, or the
// nearest of its family.
std::map<int, fs::path> every_program(const Patches &p) {
    std::map<int, fs::path> out;
    for (int program = 0; program < PROGRAMS; ++program) {
        const int family = program / FAMILY * FAMILY;
        int best = -1;
        for (int other = family; other < family + FAMILY; ++other)
            if (p.programs.count(other) && (best < 0 || std::abs(other - program) < std::abs(best - program)))
                best = other;
        if (best < 0)
            throw std::runtime_error("freepats has no instrument of the family of program " +
                                     std::to_string(program));
        out[program] = p.programs.at(best);
    }
    return out;
}

std::map<int, fs::path> every_drum(const Patches &p) {
    std::map<int, fs::path> out = p.drums;
    for (const auto &fallback : DRUM_FALLBACKS)
        if (!out.count(fallback.key) && p.drums.count(fallback.instead))
            out[fallback.key] = p.drums.at(fallback.instead);
    return out;
}

// The index, each patch named by `name`.
template <class Name>
std::string index_text(const std::map<int, fs::path> &programs, const std::map<int, fs::path> &drums, Name name) {
    std::ostringstream cfg;
    for (const auto &[program, file] : programs)
        cfg << program + 1 << " " << name(file, "") << "\n";
    cfg << PROGRAMS + 1 << " begin_multipatch\n";
    for (const auto &[key, file] : drums)
        cfg << key << " " << name(file, "drum_") << "\n";
    cfg << "end_multipatch\n";
    return cfg.str();
}

void put_number(std::string &out, std::uint32_t n, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char(n >> (8 * i) & 0xFF);
}

// A one-track tune that sets every program on the first channel and strikes
// every drum key once: what pat2dat reads to know what to pack.
std::string everything_tune(const std::map<int, fs::path> &drums) {
    std::string track;
    for (int program = 0; program < PROGRAMS; ++program)
        track += {'\0', char(0xC0), char(program)};
    for (const auto &[key, file] : drums)
        track += {'\0', char(0x99), char(key), char(100), char(8), char(0x89), char(key), '\0'};
    track += {'\0', char(0xFF), char(0x2F), '\0'};
    std::string tune = "MThd";
    put_number(tune, 6, 4);
    put_number(tune, 0, 2);      // format 0
    put_number(tune, 1, 2);      // one track
    put_number(tune, 96, 2);     // ticks a beat
    tune += "MTrk";
    put_number(tune, std::uint32_t(track.size()), 4);
    return tune + track;
}

void write(const fs::path &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "set" && mode != "pack") {
        std::cerr << "usage: patch_index set FREEPATS.cfg OUT.cfg | pack FREEPATS.cfg STAGE_DIR\n";
        return 2;
    }
    try {
        const Patches patches = read_index(argv[2]);
        const std::map<int, fs::path> programs = every_program(patches), drums = every_drum(patches);
        if (mode == "set") {
            write(argv[3], index_text(programs, drums, [](const fs::path &file, const char *) {
                      return fs::absolute(file).lexically_normal().string();
                  }));
            return 0;
        }
        // The pack names each patch by its file name in the stage, where a
        // link leads to freepats' file: pat2dat keeps that name in the pack,
        // and a patch shared by two programs is packed once.
        const fs::path dir = argv[3];
        fs::create_directories(dir);
        auto stage = [&](const fs::path &file, const char *prefix) {
            const std::string name = prefix + file.filename().string();
            if (!fs::is_symlink(dir / name))
                fs::create_symlink(fs::absolute(file), dir / name);
            return name;
        };
        write(dir / "default.cfg", index_text(programs, drums, stage));
        write(dir / "everything.mid", everything_tune(drums));
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "patch_index: " << e.what() << "\n";
        return 1;
    }
}
