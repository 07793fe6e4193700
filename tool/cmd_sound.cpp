// The sound command: lists what the disc's sound files hold and renders the game's sound into
// WAV files without an audio device (session-wav drives one car through the simulation
// session into the race sound), all on the calling thread. It reads the disc's files alone:
// no mod is laid over them, whatever the player's data folder holds.

#include "engine/base/bytes.h"
#include "engine/audio/ads_stream.h"
#include "engine/audio/sound_banks.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/saturate.h"
#include "engine/base/volume.h"
#include "engine/vfs/vfs.h"
#include "game/course/course_file.h"
#include "game/course/runway_vxrw.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "game/menu/layout.h"
#include "game/sound/car_sound.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/course_sound.h"
#include "game/sound/layer_player.h"
#include "game/sound/menu_sound.h"
#include "game/sound/music_index.h"
#include "game/sound/race_sound.h"
#include "game/sound/race_sound_tables.h"
#include "game/sound/sound_library.h"
#include "game/sound/sound_indexes.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/stream_player.h"
#include "game/sound/vx4_bank.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"
#include "tool/number_words.h"
#include "tool/offline_sound.h"
#include "tool/sound_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// Indexed by the number of an event's type, so the order has to follow SqtEventType. The mask with
// 7 in seq keeps the index within these eight names.
constexpr const char* kEventNames[] = {"off", "on", "control", "program", "bend", "tempo", "end", "meta"};


// substr cuts at the end of the text, so a text shorter than the start compares unequal and is not
// read past its end.
bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A by-key program gives its tones a different reading: low and high are labelled as group and
// priority, and the header also names the last key. The tone count in the header includes the
// slots without a sample that the loop leaves out.
void print_program(const char* label, std::size_t index, const sound::Program& program) {
    const bool by_key = program.kind == sound::ProgramKind::by_key;
    const char* mode = by_key ? "by key" : program.kind == sound::ProgramKind::layered ? "layered" : "first match";
    std::printf("%s %zu: %s, volume %d, keys from %d", label, index, mode, program.volume, program.first_key);
    if (by_key) std::printf(" to %d", program.last_key);
    std::printf(", %zu tones\n", program.tones.size());
    for (std::size_t i = 0; i < program.tones.size(); ++i) {
        const sound::Tone& t = program.tones[i];
        // The slot is left out but i still advances, so the numbers printed are the tones' places
        // in the program.
        if (t.sample == -1) continue;
        std::printf("    %2zu: %s %3d-%3d center %3d%+d/16 flags %02X sample %06X adsr %04X %04X volume %3d pan %3d bend %d "
                    "lfo %d\n",
                    i, by_key ? "group/priority" : "keys", t.low, t.high, t.center, t.fine, t.flags,
                    static_cast<unsigned>(t.sample), t.adsr1, t.adsr2, t.volume, t.pan, t.bend, t.lfo);
    }
}

// Places without a program are passed over with their index kept, so a printed number can be used
// to find the program in the bank. A bank without sample data is shown with 0 bytes.
int bank(Disc& disc, const Args& args) {
    const sound::InstBank b = sound::InstBank::parse(read_disc_file(disc, args[1]));
    std::printf("%s: %zu bytes of samples, address unit %d\n", args[1].c_str(), b.samples ? b.samples->size() : 0,
                b.address_unit);
    for (std::size_t i = 0; i < b.programs.size(); ++i)
        if (b.programs[i]) print_program("program", i, *b.programs[i]);
    for (std::size_t i = 0; i < b.effect_programs.size(); ++i)
        if (b.effect_programs[i]) print_program("effect program", i, *b.effect_programs[i]);
    for (std::size_t l = 0; l < b.effects.size(); ++l)
        for (std::size_t k = 0; k < b.effects[l].size(); ++k)
            std::printf("effect sequence %zu.%zu at %X\n", l, k, b.effects[l][k].offset);
    return 0;
}

int effects(Disc& disc) {
    const sound::EffectIndex index = sound::EffectIndex::parse(read_disc_file(disc, "sound/vx4se.inf"));
    for (const sound::EffectEntry& e : index.entries) {
        // A bank number without a known file prints as "?" so that the effect still appears. The
        // two numbers read differently by kind: 3 and 2 print as "sequence 3.2" for kind 1 and as
        // "program 3 key 2" otherwise.
        const std::optional<std::string_view> file = sound::effect_bank_file(e.bank);
        const std::string bank_file = file ? std::string(*file) : "?";
        const bool sequence = e.kind == 1;
        std::printf("%-16s %-22s %s %d%s%d\n", e.name.c_str(), bank_file.c_str(), sequence ? "sequence" : "program", e.first,
                    sequence ? "." : " key ", e.second);
    }
    return 0;
}

int music(Disc& disc) {
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!ends_with(entry.path, ".inf") || entry.size < 20) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        // Fewer than four bytes give an empty view, which matches neither magic, so the file is
        // skipped without a read past its end.
        const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), bytes.size() < 4 ? 0 : 4);
        if (magic != "MSEQ" && magic != "MADS") continue;
        const sound::MusicIndex index = sound::MusicIndex::parse(bytes);
        std::printf("%s: version %u, %zu groups, %zu pieces\n", entry.path.c_str(), index.version, index.groups.size(),
                    index.records());
        // The two magics share one index format but not its use: a group name is looked up for
        // MADS alone, and the sequence number is printed for MSEQ alone.
        const bool streams = magic == "MADS";
        for (std::size_t g = 0; g < index.groups.size(); ++g)
            for (const sound::MusicRecord& r : index.groups[g]) {
                const std::string group = streams ? sound::stream_group_name(g).value_or("") : "";
                std::printf("  %2zu %-16s %-14s %-16s %-28.28s %-20.20s %s", g, group.c_str(), r.name.c_str(), r.text2.c_str(),
                            r.text3.c_str(), r.text4.c_str(), r.text5.c_str());
                if (!streams) std::printf(" sequence %u", r.number);
                std::printf("\n");
            }
    }
    return 0;
}

// Prints the summary line of every sequence in the bank and, when a number was typed, the decoded
// events of that one below its summary. A number past the last sequence matches nothing, so the
// summaries are printed without events.
int seq(Disc& disc, const Args& args) {
    const bool listed = args.size() >= 3;
    const std::int64_t chosen = whole_word(args, 2, "n", -1);
    const sound::SqtBank b = sound::SqtBank::parse(read_disc_file(disc, args[1] + ".sqt"));
    for (std::size_t i = 0; i < b.sequences.size(); ++i) {
        const sound::SequenceSummary s = sound::summarize_sequence(b, i);
        std::printf("sequence %zu: %u ticks at %u a beat, %u notes, channels %04X, intro %.2f s, loop %.2f s, programs", i,
                    s.length, b.sequences[i].resolution, s.notes, s.channels, s.loop_start_seconds, s.loop_seconds);
        for (const std::uint8_t p : s.programs) std::printf(" %d", p);
        std::printf("\n");
        if (!listed || chosen < 0 || static_cast<std::size_t>(chosen) != i) continue;
        for (const sound::SqtEvent& e : sound::decode_sequence(b, i))
            std::printf("  %7u ch %2d %-8s %3d %3d %u\n", e.tick, e.channel, kEventNames[static_cast<int>(e.type) & 7], e.a, e.b,
                        e.value);
    }
    return 0;
}

// Files of one kind: how many were seen, how many of them threw, and the message of the first that
// did.
struct Kind {
    std::size_t files = 0;
    std::size_t failed = 0;
    std::string first_failure;
};

// Running totals over the whole disc. survey_file adds to them as it reads, while kinds is kept by
// survey alone.
struct Tally {
    std::map<std::string, Kind> kinds;
    std::size_t programs = 0, tones = 0, effect_sequences = 0, sequences = 0, notes = 0, layers = 0, records = 0,
                markers = 0;
    std::map<int, std::size_t> controllers;
};

// What one file adds to the tally, by its first four bytes.
void survey_file(const std::string& path, std::span<const std::uint8_t> bytes, Tally& tally) {
    // Needs at least four bytes, which survey checks before the call. Parse errors are left to fly
    // to survey. Totals are added on the way, so a bank whose third sequence does not decode has
    // still added three sequences and the notes of the first two.
    const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 4);
    if (magic == "INST") {
        // A bank in the other layout is counted as a file under its own kind and left unparsed, so
        // it cannot fail.
        if (!sound::InstBank::is_vx4(bytes)) return;
        const sound::InstBank b = sound::InstBank::parse(bytes);
        for (const auto& p : b.programs) tally.programs += p ? 1 : 0;
        for (const auto& p : b.effect_programs) tally.programs += p ? 1 : 0;
        tally.tones += b.tone_count();
        for (const auto& list : b.effects) tally.effect_sequences += list.size();
        return;
    }
    if (magic == "Ssqt") {
        const sound::SqtBank b = sound::SqtBank::parse(bytes);
        for (std::size_t i = 0; i < b.sequences.size(); ++i) {
            ++tally.sequences;
            for (const sound::SqtEvent& e : sound::decode_sequence(b, i)) {
                if (e.type == sound::SqtEventType::note_on) ++tally.notes;
                if (e.type == sound::SqtEventType::control) ++tally.controllers[e.a];
            }
        }
        return;
    }
    if (magic == "ENGN") {
        // The layers are counted with the parser that the car sounds are listed with. The second
        // parse is only a probe: when it refuses the file, a line is printed and the file does not
        // count as failed.
        tally.layers += audio::parse_engine_bank(bytes).layers.size();
        try {
            torv::sound::EngineBank::parse(bytes);
        } catch (const torv::FormatError&) {
            std::printf("%s: layers not in data order\n", path.c_str());
        }
        return;
    }
    if (magic == "VXSE") {
        // The result is dropped; the parse is done for the exception it throws on a bad file.
        sound::EffectIndex::parse(bytes);
        return;
    }
    if (magic == "MSEQ" || magic == "MADS") {
        // A file this short has no version word. survey_kind files it under the bare magic, and
        // this throw makes it count as failed there.
        if (bytes.size() < 8) throw torv::FormatError("read past end of buffer");
        tally.records += sound::MusicIndex::parse(bytes).records();
        return;
    }
    if (magic == "BMRK") {
        for (const auto& list : sound::parse_markers(bytes).lists) tally.markers += list.size();
        return;
    }
    if (magic == "SDVL") {
        sound::VolumeTable::parse(bytes);
    }
}

// The kind a file counts under even when its parse fails.
std::string survey_kind(std::span<const std::uint8_t> bytes) {
    const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 4);
    if (magic == "INST") return sound::InstBank::is_vx4(bytes) ? "INST" : "INST (Pistaro 3 layout)";
    if (magic == "MSEQ" || magic == "MADS") {
        if (bytes.size() < 8) return std::string(magic);
        const std::uint32_t version = torv::ByteView(bytes).u32(4);
        return std::string(magic) + " v" + std::to_string(version);
    }
    for (const char* k : {"Ssqt", "ENGN", "VXSE", "BMRK", "SDVL"})
        if (magic == k) return k;
    return "other";
}

// Goes through the sound folders in three stages for each file: read, name its kind, parse. Errors
// are held back until the report is printed, and then one unread or unparsed file is enough for a
// failing exit status.
int survey(Disc& disc) {
    Tally tally;
    bool unread = false;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        const std::string& path = entry.path;
        const bool sound_file = starts_with(path, "sound/") || starts_with(path, "music/") || starts_with(path, "bgm/") ||
                                starts_with(path, "narration/");
        if (!sound_file || ends_with(path, ".ads") || entry.size < 4) continue;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = disc.volume->read(entry);
        } catch (const std::exception& e) {
            // fail is called for its message here and its return value is dropped; unread carries
            // the failure to the end while the loop goes on.
            fail(path + ": " + e.what());
            unread = true;
            continue;
        }
        // The size in the volume's entry was tested above; this tests the bytes that came back,
        // since both functions below read a four-byte magic unchecked.
        if (bytes.size() < 4) continue;
        const std::string kind = survey_kind(bytes);
        // The reference stays good while survey_file runs: that function leaves kinds alone, and a
        // std::map does not move its elements.
        Kind& k = tally.kinds[kind];
        ++k.files;
        try {
            survey_file(path, bytes, tally);
        } catch (const std::exception& e) {
            // The count before the increment picks out the first failure; later ones of the same
            // kind are counted without their message.
            if (k.failed++ == 0) k.first_failure = path + ": " + e.what();
        }
    }
    bool failed = unread;
    for (const auto& [name, k] : tally.kinds) {
        std::printf("%-30s %5zu files, %zu failed", name.c_str(), k.files, k.failed);
        if (k.failed) std::printf("  (%s)", k.first_failure.c_str());
        std::printf("\n");
        failed = failed || k.failed > 0;
    }
    std::printf("banks: %zu programs, %zu tones with a sample, %zu effect sequences\n", tally.programs, tally.tones,
                tally.effect_sequences);
    std::printf("sequences: %zu, %zu notes; controllers:", tally.sequences, tally.notes);
    for (const auto& [number, count] : tally.controllers) std::printf(" %02X x%zu", number, count);
    std::printf("\nengine sounds: %zu layers; music index records: %zu; stream markers: %zu\n", tally.layers, tally.records,
                tally.markers);
    return failed ? fail("some of the disc's sound files do not read (the first of each kind is named above)") : 0;
}

// Walks the widget tree depth first. A RootWindow counts as one page and adds one to its music's
// tally; the line is printed only when the page names music or a navigation sound, so pages can
// exceed the lines listed. Children are visited below a RootWindow too.
void page_sounds(const menu::Widget& widget, const std::string& project, std::map<std::string, std::size_t>& music,
                 std::size_t& pages) {
    if (widget.class_name == "RootWindow") {
        ++pages;
        const std::string bgm = widget.text("bgm");
        const std::string navigation = widget.text("navigate_sound");
        if (!bgm.empty()) ++music[bgm];
        if (!bgm.empty() || !navigation.empty())
            std::printf("  %-22s %-28s music %-12s navigation sound %s\n", project.c_str(), widget.text("name").c_str(),
                        bgm.empty() ? "-" : bgm.c_str(), navigation.empty() ? "-" : navigation.c_str());
    }
    for (const menu::Widget& child : widget.children()) page_sounds(child, project, music, pages);
}

int pages(Disc& disc) {
    std::map<std::string, std::size_t> music;
    std::size_t count = 0;
    constexpr std::string_view kProjects = "projects/";
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!starts_with(entry.path, kProjects) || !ends_with(entry.path, ".mproject")) continue;
        // The project is the first folder below the prefix: "projects/race/main.mproject" leaves
        // "race/main.mproject" and so gives "race".
        const std::string_view rest = std::string_view(entry.path).substr(kProjects.size());
        const std::string project(rest.substr(0, rest.find('/')));
        try {
            const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
            // The layout is parsed in full before the walk begins, so a file that does not parse
            // adds no page. Its error goes to standard error and the command still returns 0.
            page_sounds(menu::parse_layout(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                        project, music, count);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", entry.path.c_str(), e.what());
        }
    }
    std::printf("%zu pages;", count);
    for (const auto& [name, n] : music) std::printf(" %s x%zu", name.c_str(), n);
    std::printf("\n");
    return 0;
}

// The same section number that sound_session_wav hands to the race sound for its course.
constexpr std::int32_t kCourseSoundSection = 35;

// Prints one line per course, with one figure pair per emitter list: a list of 5 emitters, 2 of
// which have different from and to values, shows as 5(2). A course without the section is left
// out.
int crss(Disc& disc) {
    for (const std::string& name : disc.volume->list_dir("crs/")) {
        try {
            const std::vector<std::uint8_t> bytes = read_disc_file(disc, "crs/" + name);
            const course::CourseFile file = course::CourseFile::parse(bytes);
            const std::span<const std::uint8_t> section = file.section(bytes, kCourseSoundSection);
            if (section.empty()) continue;
            const torv::sound::CrssData data = torv::sound::CrssData::parse(section);
            std::string line;
            char part[64];
            for (const auto& list : data.lists) {
                const auto spread = std::count_if(list.begin(), list.end(), [](const torv::sound::CrssEmitter& e) { return e.from != e.to; });
                std::snprintf(part, sizeof part, " %zu(%zu)", list.size(), static_cast<std::size_t>(spread));
                line += part;
            }
            std::printf("  %-24s%s\n", name.c_str(), line.c_str());
        } catch (const std::exception&) {
            continue; // a course that does not read is left out of the list
        }
    }
    return 0;
}

// A figure with `digits` decimals, or "unknown" when there is none or it is not finite.
std::string figure_or_word(std::optional<float> value, int digits) {
    // Covers both an absent figure and one that is infinite or not a number, so the callers can
    // print the text without a test. The buffer is ample for them: the largest float has 39 digits
    // before the point, and they ask for 2 or 3 after it.
    if (!value || !std::isfinite(*value)) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(*value));
    return text;
}

// Row names for the view gains, indexed by the row of t.gains; the table must not have more rows
// than there are names here.
constexpr const char* kViews[] = {"in-car, its car", "in-car, others", "chase, its car", "chase, others", "other cameras"};

// Prints the race sound's tables as from_core reads them from the game program. The first line
// says which of the three groups were found, and the figures are printed in either case, so that
// line has to be read with the rest.
int race_tables(Disc& disc) {
    const audio::RaceSoundTables t = audio::RaceSoundTables::from_core(disc.read_program());
    const auto found = [](bool f) { return f ? "found" : "not found"; };
    std::printf("gains %s, microphones %s, numbers %s\n", found(t.gains_found), found(t.mics_found), found(t.tuning_found));
    std::printf("view gains (engine exhaust turbine b_off whine clash rumble in_car wind on_road rain on_skill - off_skill "
                "off_road on_bound):\n");
    for (std::size_t v = 0; v < t.gains.size(); ++v) {
        std::printf("  %-16s", kViews[v]);
        // Sixteen columns in the order of the names in the heading above, where "-" holds the
        // place of the thirteenth.
        for (std::size_t i = 0; i < 16; ++i) std::printf(" %5.2f", t.gains[v][i]);
        std::printf("\n");
    }
    if (!t.mics_found) {
        std::printf("microphones: none: every sound at 32 / its distance, at most 1 (Forelap's panner)\n");
    } else {
        const char* kinds[] = {"mono", "stereo", "surround"};
        for (std::size_t k = 0; k < t.mics.size(); ++k) {
            std::printf("microphones, %s:", kinds[k]);
            for (const audio::RaceSoundTables::Mic& m : t.mics[k]) std::printf(" (slope %.2f, reach %.1f m)", m.falloff, m.near);
            std::printf("\n");
        }
    }
    // The wind is the road-noise layer (view gain "wind"); the road roar is the tyres' skid
    // note (view gain "on_road"), whose narrow-tyre and wide-tyre factors the tables do not hold.
    std::printf("wind: gain %.6f, %.1f..%.1f m/s -> %.0f..%.0f rpm, at most %.2f\n", t.road_gain, t.road_speed_low,
                t.road_speed_high, t.road_pitch_low, t.road_pitch_high, t.road_cap);
    std::printf("cabin: gain %.6f, %.1f..%.1f m/s -> pitch %.2f..%.2f, at most %.2f\n", t.cabin_gain, t.cabin_speed_low,
                t.cabin_speed_high, t.cabin_pitch_low, t.cabin_pitch_high, t.cabin_cap);
    std::printf("road roar: gain %.2f (narrow and wide tyre factors unknown), %.1f..%.1f m/s -> pitch %.2f..%.2f, at most %.2f\n",
                t.skid_scale, t.skid_speed_low, t.skid_speed_high, t.skid_pitch_low, t.skid_pitch_high, t.skid_cap);
    // The upper gain's figure is an axle torque (the table's kgf m times 9.8).
    std::printf("gear whine: gain %.2f..%.2f at %.0f N m, pitch %.2f + %.5f per rad/s\n", t.whine_level_low,
                t.whine_level_high, t.whine_speed, t.whine_pitch_base, t.whine_pitch_slope);
    // The spool and blow-off figures exist only with the tables.
    std::printf("levels: engine %.2f, exhaust %.2f, spool %s, blow-off %s; contacts x%.2f\n", t.engine_scale,
                t.exhaust_scale, figure_or_word(t.spool_decay, 2).c_str(),
                figure_or_word(t.blow_off_decay, 2).c_str(), t.clash_scale);
    return 0;
}

constexpr double kMusicSeconds = 600;
constexpr double kMusicTail = 2;
constexpr std::size_t kTuningFrom = 240000;   // 5 s into the music
constexpr std::size_t kTuningFrames = 2880000; // at most 60 s

// Both files come from one base name: "music/a" is read as "music/a.ins" and "music/a.sqt". The
// piece is rendered into memory first; level, voices, loop ends and tuning are then reported
// before the WAV is written, so the figures appear even when the file cannot be.
int seq_wav(Disc& disc, const Args& args) {
    const int number = int_word(args, 2, "n", 0);
    const int loops = int_word(args, 4, "loops", 1);
    const auto volume = static_cast<float>(number_word(args, 5, "volume", 1.0));
    const auto instruments = std::make_shared<const sound::InstBank>(sound::InstBank::parse(read_disc_file(disc, args[1] + ".ins")));
    const auto sequences = std::make_shared<const sound::SqtBank>(sound::SqtBank::parse(read_disc_file(disc, args[1] + ".sqt")));
    const audio::MusicRender music =
        audio::render_music(instruments, sequences, number, loops, kMusicSeconds, kMusicTail, volume);
    const audio::Measurement m = audio::measure(music.samples);
    std::printf("peak %d, rms %.4f, %zu samples at full scale\n", m.peak, m.rms, m.clipped);
    // Positions are in frames at 48 kHz, so a loop end of 96000 prints as 2.000 s.
    std::printf("stopped at %.2f s, most voices %d, loop ends at", music.stopped_at / 48000.0, music.most_voices);
    for (const std::size_t end : music.loop_ends) std::printf(" %.3f s", end / 48000.0);
    std::printf("\n");
    double contrast = 0;
    const int cents = audio::tuning_offset_cents(music.samples, kTuningFrom, kTuningFrames, &contrast);
    std::printf("tuning: %+d cents from A440 (contrast %.2f)\n", cents, contrast);
    return audio::write_wav(args[3], music.samples) ? 0 : 1;
}

constexpr int kFirstTicks = 15;
constexpr int kMoreTicks = 6;
// Counted in frames and not in samples: the buffer holds left and right in turn, so the loop in
// se_wav halves its size before comparing.
constexpr std::size_t kMostFrames = 960000; // 20 s
constexpr int kTailTicks = 60;

// The effect through a menu sound of the tool's own, until its voices end (at most 20 s),
// and a second of tail.
int se_wav(Disc& disc, const Args& args) {
    // The order of these locals matters: the menu sound is built over the file system and the
    // driver, and being declared last it is destroyed first.
    torv::Vfs vfs(disc.volume.get());
    audio::OfflineSound sound(true);
    audio::MenuSound menu(vfs, sound.driver, disc.disc_info.game == Game::forelap ? "jp" : "us", audio::StreamPlayer{});
    if (!menu.play(args[1])) return fail("no effect named " + args[1]);
    // The loop after this ends when no voice sounds, so the effect first gets 15 ticks to start.
    // From then on the voices are looked at every 6 ticks, which lets the recording run up to 5
    // ticks past the last voice before the tail.
    sound.advance(kFirstTicks);
    while (sound.driver.voices() > 0 && sound.samples.size() / 2 < kMostFrames) sound.advance(kMoreTicks);
    sound.advance(kTailTicks);
    return audio::write_wav(args[2], sound.samples) ? 0 : 1;
}

// The engine-sound test state: revs, throttle, speed and the car's and its wheels' motion.
audio::CarSoundState test_state(float rpm, float throttle, float speed, const std::array<float, 3>& position,
                                const std::array<float, 3>& velocity) {
    audio::CarSoundState state;
    state.rpm = rpm;
    state.throttle = throttle;
    state.speed = speed;
    state.position = position;
    state.velocity = velocity;
    // The four wheels sit at the car's own position and run at its speed, so in these tests no
    // sound is set apart by its wheel. Fields not set here keep their defaults.
    for (audio::CarSoundState::Wheel& w : state.wheels) {
        w.position = position;
        w.speed = speed;
    }
    return state;
}

audio::SoundListener test_listener(audio::SoundListener::Kind kind) {
    audio::SoundListener listener;
    listener.kind = kind;
    return listener;
}

// Prints the error and returns its exit status in one go, for callers to return directly.
int no_engine_sounds() { return fail("the car's engine sounds do not load"); }

// Twelve seconds at 60 ticks a second: 600 ticks of rising revs and 120 of falling. car has the
// 120 as a literal, so it has to change with these two.
constexpr int kSweepTicks = 720;
constexpr int kSweepRise = 600;
constexpr int kStopTicks = 30;

// With just a car name it lists the chosen files and the revs of their layers; with a third word
// it also renders a rev sweep to that file. "car" and "car-wav" both end here, so the words given
// decide and not the name.
int car(Disc& disc, const Args& args) {
    torv::Vfs vfs(disc.volume.get());
    const audio::CarSoundFiles files = audio::car_sound_files(vfs, args[1]);
    if (files.engine_file.empty()) return fail("no sound found for car " + args[1]);
    std::printf("%s: engine sound %d, %s\n  %s\n  %s\n", args[1].c_str(), static_cast<int>(files.engine), files.variant.c_str(),
                files.engine_file.c_str(), files.variant_file.c_str());
    for (const std::string& path : {files.engine_file, files.variant_file}) {
        const std::optional<std::vector<std::uint8_t>> bytes = vfs.read(path);
        // A missing file is reported and passed over, so the other one is still listed. Whether
        // the sounds can be played is decided later by load.
        if (!bytes) {
            std::printf("  %s: missing\n", path.c_str());
            continue;
        }
        const torv::sound::EngineBank bank = audio::parse_engine_bank(*bytes);
        std::printf("  %s: %zu layers at", path.c_str(), bank.layers.size());
        for (const torv::sound::EngineLayer& layer : bank.layers) std::printf(" %d", static_cast<int>(layer.base_rpm));
        std::printf(" rpm\n");
    }
    if (args.size() < 3) return 0;
    audio::OfflineSound sound(true);
    audio::CarSound car_sound(vfs, sound.mixer, nullptr, nullptr);
    if (!car_sound.load(args[1])) return no_engine_sounds();
    const audio::SoundListener listener = test_listener(audio::SoundListener::Kind::chase);
    sound.advance(kSweepTicks, [&](int t) {
        const bool rising = t < kSweepRise;
        // From 1000 to 8000 rpm over the rise and down again: tick 300 gives 4500, tick 600 gives
        // 8000, tick 660 gives 5000 and the last tick, 719, gives 2050. The throttle is full on
        // the way up and shut on the way down.
        const float rpm = rising ? 1000.0f + t * 7000.0f / kSweepRise : 8000.0f - (t - kSweepRise) * 6000.0f / 120.0f;
        car_sound.update(test_state(rpm, rising ? 1.0f : 0.0f, 0, {}, {}), listener, true);
    });
    // Recording goes on for half a second after the stop, so that what still sounds then is in the
    // file.
    car_sound.stop();
    sound.advance(kStopTicks);
    return audio::write_wav(args[2], sound.samples) ? 0 : 1;
}

// A car sound with the race mix (tables from the game program), over the renderer's mixer and
// driver and a sound library without a region.
struct RaceCar {
    RaceCar(Disc& disc, torv::Vfs& vfs, audio::OfflineSound& sound)
        : library(std::make_shared<const audio::SoundLibrary>(vfs, "")), car(vfs, sound.mixer, &sound.driver, library) {
        auto mix = std::make_shared<audio::RaceMix>();
        mix->tables = audio::RaceSoundTables::from_core(disc.read_program());
        // The level is scaled by 115/128, so 64 would become 57.5.
        mix->effect_level = library->levels().level(1, 2) * 115.0f / 128.0f;
        car.set_mix(std::move(mix));
    }
    // Has to stay declared before car: members are initialised in the order of declaration, and
    // car is built from library. The other way round it would be given a pointer that does not
    // exist yet.
    std::shared_ptr<const audio::SoundLibrary> library;
    audio::CarSound car;
};

// Five seconds, with the pass in the middle. pass_wav takes 150, half of this, as its zero point,
// and kPassReach is that half in seconds, so the three belong together.
constexpr int kPassTicks = 300;
constexpr float kPassReach = 2.5f; // seconds from the pass to either end

// A float of `value` when it is one (no larger than the largest float).
std::optional<float> as_float(double value) {
    // Written as a negated comparison so that a value that is no number is refused too, since it
    // compares false with everything. Converting a double beyond the float range would be
    // undefined, hence the test before the cast.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(value);
}

int pass_wav(Disc& disc, const Args& args) {
    // Past the largest float the car's place and every figure of the pass are lost.
    const std::optional<float> speed = as_float(number_word(args, 3, "km/h", 150.0) / 3.6);
    // The default of 150 km/h is about 41.7 m/s and some 104 m of reach, which passes, so args[3]
    // is read below only when a speed was typed.
    if (!speed || !std::isfinite(kPassReach * *speed))
        return fail("a pass at " + args[3] + " km/h takes the car farther than a position holds");
    const float v = *speed;
    torv::Vfs vfs(disc.volume.get());
    audio::OfflineSound sound(true);
    RaceCar race(disc, vfs, sound);
    if (!race.car.load(args[1])) return no_engine_sounds();
    const audio::SoundListener listener = test_listener(audio::SoundListener::Kind::chase);
    sound.advance(kPassTicks, [&](int t) {
        // Seconds before or after the pass. At tick 0 this is -2.5, so at 150 km/h the car is at
        // about z -104 m; at tick 150 it is level with the origin, 10 m to the side.
        const float s = (t - 150) / 60.0f;
        race.car.update(test_state(6000, 1, v, {10, 0, s * v}, {0, 0, v}), listener, false);
        // Two report lines a second, ten in the whole pass.
        if (t % 30 != 0) return;
        const audio::CarSound::Monitor& m = race.car.monitor();
        std::printf("  %5.2f s: z %6.1f m, Doppler %.3f, engine %.3f exhaust %.3f wind %s (L %.2f R %.2f)\n", s, s * v, m.doppler,
                    m.engine_gain, m.exhaust_gain, figure_or_word(m.road_level, 3).c_str(), m.engine.left, m.engine.right);
    });
    race.car.stop();
    sound.advance(kStopTicks);
    return audio::write_wav(args[2], sound.samples) ? 0 : 1;
}

// The road roar: the loudest of the four wheels' skid notes ("on_road"); not finite when
// any of them is not.
float roar_level(const audio::CarSound::Monitor& m) {
    constexpr std::size_t kSkidNote = 1;
    float loudest = m.wheel_levels[0][kSkidNote];
    for (const auto& wheel : m.wheel_levels) {
        // Returned at once because std::max would hide it: a comparison with a value that is no
        // number is false, so the earlier maximum would stay. figure_or_word then prints the roar
        // as unknown.
        if (!std::isfinite(wheel[kSkidNote])) return wheel[kSkidNote];
        loudest = std::max(loudest, wheel[kSkidNote]);
    }
    return loudest;
}

constexpr int kDriveTicks = 300;
constexpr int kDriveTail = 18;

// Every word other than "incar" and "other" means the chase view, so a mistyped view is not
// reported. Shared by drive_wav and sound_session_wav.
audio::SoundListener::Kind listener_kind(const std::string& view) {
    if (view == "incar") return audio::SoundListener::Kind::cockpit;
    if (view == "other") return audio::SoundListener::Kind::outside;
    return audio::SoundListener::Kind::chase;
}

// Drives a standing test state through revs that are either a constant, a ramp or a file of
// points, and records what the race mix makes of them. Typed revs are checked before the car is
// loaded, and a rev file is read after it. Unlike pass_wav the position is fixed, so changes in
// the sound come from the state and not from movement past the listener.
int drive_wav(Disc& disc, const Args& args) {
    const double seconds = number_word(args, 4, "seconds", 0);
    const double per_speed = number_word(args, 6, "rpm per m/s", 200.0);
    const int ticks = args.size() > 4 ? audio::ticks_for_seconds(seconds, false) : kDriveTicks;
    float start = 0, end = 0;
    const bool rev_file = !args[3].empty() && args[3][0] == '@';
    if (!rev_file) {
        const std::string_view rpm = args[3];
        // "1000:8000" is a ramp. Without a colon find gives npos, substr takes the whole word, and
        // both ends get the same value, which makes the revs constant.
        const std::size_t colon = rpm.find(':');
        const double first = number_of(rpm.substr(0, colon), "rpm");
        const double last = colon == std::string::npos ? first : number_of(rpm.substr(colon + 1), "rpm");
        // The revs of every tick, the ramp's steps included, must stay floats.
        const std::optional<float> from = as_float(first), to = as_float(last);
        // The ramp multiplies the difference by the tick number before it divides, so the product
        // with the full number of ticks must stay finite and not just the two ends.
        if (!from || !to || !std::isfinite((*to - *from) * static_cast<float>(ticks)))
            return fail("the revs " + args[3] + " are beyond the largest revs the engine sound takes");
        start = *from;
        end = *to;
    }
    torv::Vfs vfs(disc.volume.get());
    audio::OfflineSound sound(true);
    RaceCar race(disc, vfs, sound);
    if (!race.car.load(args[1])) return no_engine_sounds();
    std::vector<audio::RevPoint> revs;
    if (rev_file) {
        const std::string path = args[3].substr(1);
        const std::optional<std::vector<std::uint8_t>> text = torv::read_host_file(path);
        if (!text) return fail("cannot read " + path);
        revs = audio::parse_rev_file(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        if (revs.empty()) return fail("no revs in " + path);
    }
    const std::string view = args.size() > 5 ? args[5] : "chase";
    const audio::SoundListener listener = test_listener(listener_kind(view));
    const bool own = view != "other";
    const std::array<float, 3> position = view == "other" ? std::array<float, 3>{20, 0, 0}
                                          : view == "chase" ? std::array<float, 3>{0, 0, 5}
                                                            : std::array<float, 3>{0, 0, 0};
    // One less than the ticks, so the last tick lands exactly on the end value. At least 1,
    // because a single tick would otherwise divide by zero.
    const int steps = ticks >= 3 ? ticks - 1 : 1;
    sound.advance(ticks, [&](int i) {
        // For 1000:8000 over 300 ticks, tick 0 gives 1000, tick 150 about 4512 and tick 299 gives
        // 8000. With a rev file this value is replaced below.
        float rpm = start + (end - start) * static_cast<float>(i) / static_cast<float>(steps);
        float throttle = 1;
        // Negative stands for "no speed given". It stays so for typed revs, and a rev file can
        // leave the speed negative for the same effect; the speed then follows from the revs, 6000
        // rpm at 200 rpm per m/s giving 30 m/s.
        float speed = -1;
        if (!revs.empty()) {
            const audio::RevPoint p = audio::rev_at(revs, i / 60.0);
            rpm = p.rpm;
            throttle = p.throttle;
            speed = p.speed;
        }
        if (speed < 0) speed = static_cast<float>(rpm / per_speed);
        // A typed ratio of 0 makes the division infinite or no number at all; the car then counts
        // as standing still.
        if (!std::isfinite(speed)) speed = 0;
        audio::CarSoundState state =
            test_state(rpm, throttle, speed, position, view == "other" ? std::array<float, 3>{0, 0, speed} : std::array<float, 3>{});
        // Only a rev file says anything about the clutch, so with typed revs the state's default
        // stays in force.
        if (!revs.empty()) state.engaged = audio::rev_at(revs, i / 60.0).clutch > 0 ? 1u : 0u;
        race.car.update(state, listener, own);
        if (i % 60 != 0) return;
        const audio::CarSound::Monitor& m = race.car.monitor();
        std::printf("  %5.2f s: %5.0f rpm, levels %d / %d, engine %.3f exhaust %.3f wind %s, cabin %.3f, roar %s\n", i / 60.0, rpm,
                    m.engine_level, m.exhaust_level, m.engine_gain, m.exhaust_gain, figure_or_word(m.road_level, 3).c_str(),
                    m.cabin_level, figure_or_word(roar_level(m), 3).c_str());
    });
    race.car.stop();
    sound.advance(kDriveTail);
    return audio::write_wav(args[2], sound.samples) ? 0 : 1;
}

constexpr std::size_t kReadFrames = 4096;

std::int16_t scaled(std::int16_t sample, double level) {
    return torv::saturate_round<std::int16_t>(sample * level);
}


constexpr std::uint64_t kMostOutputFrames = 3600ull * 48000; // an hour

// One side's interleave-sized piece of every whole block, each ADPCM unit's flag byte cleared
// and the last unit's set to end.
std::vector<std::uint8_t> gather_side(std::span<const std::uint8_t> body, std::size_t interleave, std::size_t sides,
                                      std::size_t side) {
    const std::size_t block = interleave * sides;
    std::vector<std::uint8_t> out;
    // A block of 0 would never advance, so it is ruled out first. at grows by blocks that were
    // found to fit, so the subtraction cannot wrap.
    for (std::size_t at = 0; block > 0 && body.size() - at >= block; at += block)
        out.insert(out.end(), body.begin() + at + side * interleave, body.begin() + at + (side + 1) * interleave);
    const std::size_t units = out.size() / 16;
    // The second byte of a 16-byte unit carries the loop and end marks. Marks left from the stream
    // could stop or loop the voice at a block's border, so they are cleared before the one end
    // mark is set.
    for (std::size_t u = 0; u < units; ++u) out[u * 16 + 1] = 0;
    if (units > 0) out[(units - 1) * 16 + 1] = 1;
    return out;
}

// The stream through one emulated sound chip voice a side.
int spu_stream(const Args& args, const std::vector<std::uint8_t>& bytes, const torv::AdsHeader& header,
               std::uint64_t frames, double level) {
    torv::VoiceMixer mixer;
    mixer.set_master_volume(1.0f);
    // Both the start and the size are cut to the file. A header whose data begins past the end
    // leaves an empty body, and gather_side then returns nothing to play.
    const std::uint64_t body_start = std::min<std::uint64_t>(header.data_offset, bytes.size());
    const std::uint64_t body_size = std::min<std::uint64_t>(header.data_size, bytes.size() - body_start);
    const std::span<const std::uint8_t> body(bytes.data() + body_start, static_cast<std::size_t>(body_size));
    const std::size_t sides = header.channels;
    // A level of 1 is 16383 and 0.5 is 8191 after truncation. Levels above 1 are held at the
    // maximum here, while the ordinary path of stream_wav multiplies the samples by them.
    const auto volume = static_cast<std::int16_t>(std::clamp(level * 16383.0, 0.0, 16383.0));
    for (std::size_t side = 0; side < std::min<std::size_t>(sides, 2); ++side) {
        auto sample = std::make_shared<const std::vector<std::uint8_t>>(gather_side(body, header.interleave, sides, side));
        // Less than one ADPCM unit holds no sound, so no voice is started for this side.
        if (sample->size() < 16) continue;
        torv::VoiceParams params;
        params.sample = std::move(sample);
        params.pitch = static_cast<std::uint16_t>(std::clamp(std::round(header.sample_rate * 4096.0 / 44100.0), 0.0, 16383.0));
        // A mono stream sounds on both sides; with two, the first voice is silent on the right and
        // the second on the left.
        params.volume_left = sides == 1 || side == 0 ? volume : 0;
        params.volume_right = sides == 1 || side == 1 ? volume : 0;
        params.adsr1 = 15;
        params.adsr2 = 0;
        params.reverb = false;
        mixer.key_on(params);
    }
    // Converts from the stream's rate to the 48 kHz output: 44100 frames at 44100 Hz become 48000.
    // A rate of 0 gives no output at all and avoids the division.
    const std::uint64_t out_frames =
        header.sample_rate ? std::min<std::uint64_t>(frames * 48000 / header.sample_rate, kMostOutputFrames) : 0;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(out_frames) * 2);
    if (out_frames > 0) mixer.mix(samples.data(), static_cast<std::size_t>(out_frames));
    std::printf("%s: through two SPU2 voices, %.2f s at 48 kHz\n", args[1].c_str(), out_frames / 48000.0);
    return audio::write_wav_file(args[2], samples, 48000) ? 0 : 1;
}

int stream_wav(Disc& disc, const Args& args) {
    // The default is far more than the hour allowed below, so without a typed length the limit is
    // the stream's own end or that hour.
    const double seconds = number_word(args, 3, "seconds", 1e9);
    const double level = number_word(args, 4, "level", 1.0);
    const std::vector<std::uint8_t> bytes = read_disc_file(disc, args[1]);
    torv::AdsHeader header = torv::AdsHeader::parse(bytes);
    // A declared body longer than the file is cut to the file: the frames are then bounded by
    // what the file holds, not by a header's word.
    const std::uint64_t held = bytes.size() > header.data_offset ? bytes.size() - header.data_offset : 0;
    header.data_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.data_size, held));
    const std::uint64_t total = header.total_frames();
    // Typed seconds are clamped to an hour before they become a frame count.
    const double wanted = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 3600.0) * header.sample_rate;
    const std::uint64_t frames = std::min<std::uint64_t>(static_cast<std::uint64_t>(wanted), total);
    // The word "spu" takes effect for ADPCM streams with at least one side and a nonzero
    // interleave; for others it is ignored and the ordinary decoder below is used.
    if (args.size() > 5 && args[5] == "spu" && header.codec == torv::kAdsCodecAdpcm && header.channels > 0 && header.interleave > 0)
        return spu_stream(args, bytes, header, frames, level);
    // The reader callback clears the buffer first, so the part of a request that lies beyond the
    // file reads as zeros. It refers to bytes, which therefore has to outlive the stream.
    torv::AdsStream stream(
        header,
        [&bytes](std::uint64_t offset, void* out, std::size_t count) {
            std::memset(out, 0, count);
            if (offset < bytes.size()) std::memcpy(out, bytes.data() + offset, std::min<std::uint64_t>(count, bytes.size() - offset));
        },
        false);
    const std::size_t sides = header.channels;
    std::vector<std::int16_t> block(kReadFrames * sides);
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames) * 2);
    for (std::uint64_t done = 0; done < frames;) {
        const std::size_t got = stream.read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadFrames, frames - done)));
        // A stream that ends before the counted frames returns 0; without this exit the loop would
        // not finish.
        if (got == 0) break;
        for (std::size_t f = 0; f < got; ++f) {
            // The file written has two sides in any case: a mono stream is doubled, and of more
            // than two sides the first two are kept.
            const std::int16_t left = block[f * sides];
            samples.push_back(scaled(left, level));
            samples.push_back(scaled(sides >= 2 ? block[f * sides + 1] : left, level));
        }
        done += got;
    }
    // The length printed is that of the whole stream, even when the seconds typed made the file
    // shorter.
    std::printf("%s: %u Hz, %u sides, %.2f s\n", args[1].c_str(), header.sample_rate, header.channels,
                header.sample_rate ? static_cast<double>(total) / header.sample_rate : 0.0);
    return audio::write_wav_file(args[2], samples, header.sample_rate) ? 0 : 1;
}

constexpr int kSessionTail = 18;

// The input of a phase; false for an unknown name.
bool phase_input(const std::string& name, race::CarInput& input) {
    input = race::CarInput{};
    if (name == "full") input.throttle = 1;
    else if (name == "half") input.throttle = 0.5f;
    else if (name == "brake" || name == "hold") input.brake = 1;
    else return name == "idle";
    return true;
}

void print_course_sources(const audio::CourseSound& course) {
    for (int kind = 0; kind < audio::CourseSound::kKinds; ++kind) {
        // The name of a kind depends on the layout of the course's sound data, so the layout is
        // passed along; a kind without a name prints as "none".
        const char* name = audio::CourseSound::effect_name(kind, course.float_layout);
        const auto& list = course.emitters[static_cast<std::size_t>(kind)];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const audio::CourseSound::Emitter& e = list[i];
            std::printf("  %s %zu: gates %.1f .. %.1f m, %zu points", name ? name : "none", i, e.from, e.to, e.points.size());
            for (const auto& p : e.points) std::printf(" (%.0f %.0f %.0f w %.2f)", p[0], p[1], p[2], p[3]);
            std::printf("\n");
        }
    }
}

// The loudest side of the crowds kind the race sound holds.
float crowd_level(const audio::RaceSound& race) {
    for (int kind = 0; kind < audio::CourseSound::kKinds; ++kind) {
        const char* name = audio::CourseSound::effect_name(kind, race.course().float_layout);
        if (!name || std::string_view(name) != "crowds") continue;
        const audio::CourseSound::Output& o = race.course_monitor().kinds[static_cast<std::size_t>(kind)];
        return std::max(o.left, o.right);
    }
    return 0;
}

} // namespace

// Runs one car through the simulation with scripted pedals and records the race sound that follows
// from it. The script is checked in full before the course, the session or the sounds are loaded,
// so a mistyped phase costs nothing. Needs at least four words, which cmd_sound checks before the
// call.
int sound_session_wav(Disc& disc, const Args& args) {
    const std::vector<audio::Phase> phases = audio::parse_script(args[3]);
    if (phases.empty()) return usage_error("sound", args, "no phases in the script");
    std::vector<race::CarInput> inputs(phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i)
        if (!phase_input(phases[i].name, inputs[i]))
            return usage_error("sound", args, "no phase named " + phases[i].name + "; the phases are full, half, idle, brake and hold");
    const std::string& label = args[1];
    // The filter is an option after the script; the view and the course keep their places.
    std::string only;
    // The first four words are copied as they are, the rest without the filter: in "only=cars
    // chase tsukuba" the view is still found at place 4 and the course at place 5. Of several
    // filters the first that is not empty counts.
    Args placed(args.begin(), args.begin() + 4);
    for (std::size_t i = 4; i < args.size(); ++i) {
        if (args[i].rfind("only=", 0) != 0) placed.push_back(args[i]);
        else if (only.empty()) only = args[i].substr(5);
    }
    const std::string view = placed.size() > 4 ? placed[4] : "chase";
    const std::string course = placed.size() > 5 ? placed[5] : "tsukuba";
    const std::string path = "crs/" + course;
    std::optional<std::vector<std::uint8_t>> found = disc_reader(disc)(path);
    if (!found) return fail("no course " + path);
    const std::vector<std::uint8_t> course_bytes = std::move(*found);
    std::optional<course::Runway> runway = course::course_road(course::CourseFile::parse(course_bytes), course_bytes);
    if (!runway) return fail(path + " has no road");
    const auto road = std::make_shared<const course::Runway>(std::move(*runway));
    const std::vector<std::string> cars = {label};
    const std::unique_ptr<sim::Session> session = sim::ai::open_run_session(disc, course, cars);
    const audio::RaceSoundTables tables = audio::RaceSoundTables::from_core(disc.read_program());
    torv::Vfs vfs(disc.volume.get());
    audio::OfflineSound sound(true);
    auto library = std::make_shared<const audio::SoundLibrary>(vfs, "");
    // The renderer owns its driver; the race sound only shares it for its lifetime.
    std::shared_ptr<audio::SoundDriver> driver(std::shared_ptr<void>(), &sound.driver);
    // Built after the file system, the renderer and the library, so it is destroyed before them;
    // its driver pointer does not keep the renderer alive.
    audio::RaceSound race(vfs, sound.mixer, driver, library, tables, audio::StreamPlayer{});
    // The filter works by leaving one half out: "course" adds no car and "cars" sets no course.
    // Other words change nothing and both are heard. The session runs the car in any case.
    if (only != "course" && !race.add_car(label, audio::car_sound_files(vfs, label))) return no_engine_sounds();
    if (only != "cars") {
        const course::CourseFile file = course::CourseFile::parse(course_bytes);
        race.set_course(file.section(course_bytes, 35), road);
    }
    print_course_sources(race.course());
    std::printf("   time    rpm gear  km/h  thr  engine exhaust  levels  crowds   at (m)\n");
    const audio::SoundListener::Kind kind = listener_kind(view);
    // Kept outside the phases, so the time column and the spacing of the lines run on from one
    // phase to the next.
    int tick = 0;
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const audio::Phase& phase = phases[p];
        const std::array<race::CarInput, 1> input{inputs[p]};
        sound.advance(audio::ticks_for_seconds(phase.seconds, true), [&](int) {
            // The session moves first and the sound is updated from the result, so what is heard
            // in a tick belongs to the state reached in it. The listener is likewise taken from
            // the car after the step.
            session->step_once(input);
            const race::CarState& car = session->cars()[0];
            race.update(*session, audio::listener_at(car, kind), 0);
            // Ten lines a second at 60 ticks a second.
            if (tick % 6 == 0) {
                const audio::CarSoundState state = audio::sound_state(*session, 0, &race.tables());
                // There is no car sound when the filter left the car out; a default monitor then
                // fills the columns so that the line keeps its shape.
                const audio::CarSound* own = race.car_sound(0);
                const audio::CarSound::Monitor m = own ? own->monitor() : audio::CarSound::Monitor{};
                const auto& c = session->sim_cars[0];
                std::printf("  %5.2f %6.0f %4d %5.1f %4.2f  %6.3f %6.3f  %3d %3d  %6.3f %7.1f  %s  torques %.2f %.2f clutch %d\n",
                            tick / 60.0, state.rpm, static_cast<int>(c.gear), state.speed * 3.6, state.throttle,
                            m.engine_gain, m.exhaust_gain, m.engine_level, m.exhaust_level, crowd_level(race), car.distance,
                            phase.name.c_str(), state.engine_mix, state.exhaust_mix, static_cast<int>(state.engaged));
            }
            ++tick;
        });
    }
    race.stop();
    sound.advance(kSessionTail);
    return kelv::write_sound_wav(args[2], sound.samples) ? 0 : 1;
}

// Tests the number of words together with the name, and the functions above read their required
// words relying on it. A known name with too few words matches nothing and ends in the usage
// message like an unknown one.
int cmd_sound(Disc& disc, const Args& args) {
    if (args.empty()) return usage_error("sound", args);
    const std::string& sub = args[0];
    const std::size_t n = args.size();
    if (sub == "seq" && n >= 2) return seq(disc, args);
    if (sub == "bank" && n >= 2) return bank(disc, args);
    if (sub == "music") return music(disc);
    if (sub == "pages") return pages(disc);
    if (sub == "survey") return survey(disc);
    if (sub == "se-wav" && n >= 3) return se_wav(disc, args);
    if (sub == "effects") return effects(disc);
    if (sub == "seq-wav" && n >= 4) return seq_wav(disc, args);
    if ((sub == "car" || sub == "car-wav") && n >= 2) return car(disc, args);
    if (sub == "race-tables") return race_tables(disc);
    if (sub == "pass-wav" && n >= 3) return pass_wav(disc, args);
    if (sub == "drive-wav" && n >= 4) return drive_wav(disc, args);
    if (sub == "stream-wav" && n >= 3) return stream_wav(disc, args);
    if (sub == "session-wav" && n >= 4) return sound_session_wav(disc, args);
    if (sub == "crss") return crss(disc);
    return usage_error("sound", args);
}

} // namespace kelvtool
