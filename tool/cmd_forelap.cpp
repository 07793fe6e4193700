// The forelap command: the Forelap edition's program layout and how far it is recognised, a
// survey of its database, courses, car files and sounds, its courses' driver data, its HUD
// tables against the built-in ones, raw reads of its program, and the vector-movie dump.

#include "tool/cmd_forelap.h"

#include "tool/command_table.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"
#include "tool/program_files.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/base/error.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/gs/imgs.h"
#include "engine/race_hud/hud_tables.h"
#include "engine/sim/exact/program_data.h"
#include "game/course/ai_data.h"
#include "game/course/course_file.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_cars.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

using torv::sim::exact::ProgramData;

constexpr const char* kRegions[] = {"JP", "US", "BR"};
// hud() casts the numbers 0 to 15 to HudMode and compares the two layouts of each.
constexpr int kHudModes = 16;
// The most driver sets the survey counts for one course; drivers() prints the number uncapped.
constexpr int kDriverClasses = 4;

// Reads a little-endian word whatever the alignment: bytes 01 02 00 00 give 0x201. The caller must
// make sure that at + 4 lies within the bytes.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w |= std::uint32_t{bytes[at + k]} << (8 * k);
    return w;
}

// The ASCII range from space to tilde, used to tell a four-letter tag from binary data.
bool printable(std::uint8_t c) { return c >= 32 && c <= 126; }

// Counts the class blocks that are present; the gaps between them do not matter.
int driver_classes(const course::AiData& data) {
    return static_cast<int>(std::count_if(data.blocks.begin(), data.blocks.end(), [](const auto& b) { return b.has_value(); }));
}

// One filled line is enough; a section whose lines are all empty counts as having none.
bool has_lines(const course::AiData& data) {
    return std::any_of(data.lines.begin(), data.lines.end(), [](const auto& line) { return !line.empty(); });
}

// The folder must end in a slash if the names are to be appended to it; entries that themselves
// end in one are subfolders and are dropped.
std::vector<std::string> files_of(const FolderLister& list, const std::string& folder) {
    std::vector<std::string> files;
    for (std::string& name : list(folder))
        if (!name.empty() && name.back() != '/') files.push_back(std::move(name));
    return files;
}

// Walks the database, courses, car files and sounds in turn, and classifies files by their first
// bytes or tables rather than by name. Something unreadable is left out or put under a fallback
// kind, so one odd file does not stop the count.
int survey(Disc& disc) {
    const FileReader read = disc_reader(disc);
    const FolderLister list = disc_lister(disc);

    db::SpecDb database = open_disc_db(disc, sorted_lister(disc), "japanese", db::standard_mod_builders(), read);
    std::size_t plain = 0, rows = 0;
    for (const std::string& name : database.table_names()) {
        if (const auto bytes = read(database.folder() + name + ".dbt"); bytes && !bytes->empty())
            if ((torv::ByteView(*bytes).u32(4) & 1) == 0) ++plain;
        if (const db::Table* table = database.table(name)) rows += table->size();
    }
    std::printf("database %s: %zu tables (%zu stored plain), %zu rows, %zu cars, %zu courses\n",
                database.folder().c_str(), database.table_names().size(), plain, rows, database.cars().size(),
                database.courses().size());

    std::size_t files = 0, slots48 = 0, vxm1 = 0, mdls = 0, vxrw = 0, rnw4 = 0, line_sections = 0, driver_sets = 0;
    for (const std::string& name : files_of(list, "crs/")) {
        const auto bytes = read("crs/" + name);
        // The size test comes first, as it makes the words at 0 and 4 readable; a file whose first
        // word is not zero is no course here.
        if (!bytes || bytes->size() <= 255 || word_at(*bytes, 0) != 0) continue;
        const std::uint32_t end = word_at(*bytes, 4);
        // 192 is 48 slots of four bytes. The summary takes all the other files as having the
        // 64-slot table, by subtraction.
        if (end == 192) ++slots48;
        // Widened to 64 bits so that a huge offset cannot wrap around and pass the test.
        if (std::uint64_t{end} + 4 <= bytes->size()) {
            const auto tag = std::span(*bytes).subspan(end, 4);
            if (std::all_of(tag.begin(), tag.end(), printable)) {
                if (std::memcmp(tag.data(), "MDLS", 4) == 0) ++mdls;
                if (std::memcmp(tag.data(), "VXM1", 4) == 0) ++vxm1;
            }
        }
        ++files;
        // Files turned away here are already in the file total, but not in the road, line and
        // driver counts.
        if (!course::CourseFile::looks_like_course(*bytes)) continue;
        const course::CourseFile file = course::CourseFile::parse(*bytes);
        const auto road28 = file.section(*bytes, 28);
        // An absent or short section fails the size test before its magic is looked at.
        if (road28.size() >= 96 && torv::has_magic(road28, "VXRW")) ++vxrw;
        const auto road55 = file.section(*bytes, 55);
        if (road55.size() >= 160 && torv::has_magic(road55, "RNW4")) ++rnw4;
        if (const auto ai = course::ai_from_course(file, *bytes); ai && has_lines(*ai)) {
            ++line_sections;
            // Adds at most kDriverClasses per course, so a course with 6 blocks adds 4.
            driver_sets += static_cast<std::size_t>(std::min(driver_classes(*ai), kDriverClasses));
        }
    }
    std::printf("courses: %zu files; %zu with Pistaro 3's 48-slot table (VXM1 scenery: %zu), %zu with the 64-slot "
                "table (MDLS scenery: %zu); of the 64-slot ones %zu VXRW roads, %zu RNW4, %zu line sections, %zu "
                "driver sets\n",
                files, slots48, vxm1, files - slots48, mdls, vxrw, rnw4, line_sections, driver_sets);

    std::map<std::string, std::size_t> cars;
    for (const char* folder : {"car/lod", "car/menu"}) {
        for (const std::string& name : files_of(list, std::string(folder) + "/")) {
            const auto bytes = read(std::string(folder) + "/" + name);
            // A file that could not be read becomes an empty span and is still counted under one
            // of the kinds.
            const std::span<const std::uint8_t> b = bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
            // The two magics are tried first; the car file test is asked when neither matches.
            const char* kind = torv::has_magic(b, "CAR4")        ? "CAR4"
                               : torv::has_magic(b, "Pat0")      ? "Pat0"
                               : torv::CarFile::is_car(b)        ? "VX3 car file"
                                                                 : "other";
            ++cars[std::string(folder) + " " + kind];
        }
    }
    for (const auto& [key, count] : cars) std::printf("%-28s %zu\n", key.c_str(), count);

    std::map<std::string, std::size_t> sounds;
    for (const std::string& folder : list("sound/")) {
        // Here the subfolders are wanted, and the slash their names end in already joins the path:
        // "sound/", "x/" and "a" give "sound/x/a".
        if (folder.empty() || folder.back() != '/') continue;
        for (const std::string& name : files_of(list, "sound/" + folder)) {
            const auto bytes = read("sound/" + folder + name);
            // Files too short for a tag, or with unprintable bytes in it, are counted together
            // under "-".
            std::string tag = "-";
            if (bytes && bytes->size() >= 4 && std::all_of(bytes->begin(), bytes->begin() + 4, printable))
                tag.assign(bytes->begin(), bytes->begin() + 4);
            ++sounds[folder + tag];
        }
    }
    for (const auto& [key, count] : sounds) std::printf("sound %-22s %zu\n", key.c_str(), count);
    return 0;
}

// Prints one line for each course file, including those whose table or line section cannot be
// used, so the listing matches the folder.
int drivers(Disc& disc) {
    const FileReader read = disc_reader(disc);
    for (const std::string& name : files_of(disc_lister(disc), "crs/")) {
        const auto bytes = read("crs/" + name);
        if (!bytes || !course::CourseFile::looks_like_course(*bytes)) {
            std::printf("%-22s (Pistaro 3's table: not read)\n", name.c_str());
            continue;
        }
        const course::CourseFile file = course::CourseFile::parse(*bytes);
        const std::optional<course::AiData> ai = course::ai_from_course(file, *bytes);
        if (!ai || !has_lines(*ai)) {
            std::printf("%-22s no line section\n", name.c_str());
            continue;
        }
        std::printf("%-22s lines", name.c_str());
        // The number of points in each line, with 0 for an empty one, so a figure's place tells
        // which line it belongs to.
        for (const auto& line : ai->lines) std::printf(" %zu", line.size());
        std::printf("  sets %d", driver_classes(*ai));
        // The class block's first byte is its braking share, the second its arcs share, byte
        // 18 its pit-lane speed.
        if (const auto& block = ai->blocks[0])
            std::printf(" (class 0: braking %u%%, arcs %u%%, pit %u km/h)", unsigned{(*block)[0]},
                        unsigned{(*block)[1]}, unsigned{(*block)[18]});
        std::printf("\n");
    }
    return 0;
}

// Copies the rows out, because hud() changes the tables behind hud_layout while it still holds the
// rows it read before.
std::vector<torv::race::HudRow> rows_of(int mode) {
    const auto rows = torv::race::hud_layout(static_cast<torv::race::HudMode>(mode));
    return {rows.begin(), rows.end()};
}

int hud(Disc& disc) {
    const FileReader read = disc_reader(disc);
    const auto modes = read("database/racemode_e3.db");
    const auto details = read("database/racedetail_e3.db");
    // Both tables must be read before they are set, and setting them must succeed; otherwise the
    // built-in ones would be compared with themselves.
    if (!modes || !details || !torv::race::set_hud_tables(*modes, *details))
        return fail("the display's tables do not read");
    // The tables are global to the display code. This clears them on any way out of the function,
    // an exception included.
    struct Cleared {
        ~Cleared() { torv::race::clear_hud_tables(); }
    } cleared;
    for (int mode = 0; mode < kHudModes; ++mode) {
        // The order is essential: the disc's rows are read while its tables are set, the tables
        // are cleared to read the built-in rows, then set again for the next mode.
        const std::vector<torv::race::HudRow> own = rows_of(mode);
        torv::race::clear_hud_tables();
        const std::vector<torv::race::HudRow> built_in = rows_of(mode);
        torv::race::set_hud_tables(*modes, *details);
        std::printf("mode %d: %zu rows (Pistaro 3: %zu)\n", mode, own.size(), built_in.size());
        for (const torv::race::HudRow& r : own) {
            // A row is looked for anywhere in the built-in layout, so one that merely moved in the
            // order is not marked; a row with any differing field is.
            const bool theirs = std::find(built_in.begin(), built_in.end(), r) != built_in.end();
            std::printf("   part %2d sub %3d view %3d  at %4d,%4d  size %4d,%4d  align %d,%d%s\n", r.part, r.sub,
                        r.variant, r.x, r.y, r.w, r.h, r.anchor, r.valign, theirs ? "" : "   (not Pistaro 3's)");
        }
    }
    torv::race::clear_hud_tables();
    for (const char* region : kRegions) {
        const std::string path = std::string("race/") + region + "/display/display.imgs";
        const auto bytes = read(path);
        // Regions whose picture set is absent or of another format are passed over.
        if (!bytes || !torv::menu::Imgs::is_imgs(*bytes)) continue;
        const torv::menu::Imgs set = torv::menu::Imgs::parse(*bytes);
        std::printf("%s: %zu pictures:", path.c_str(), set.entries.size());
        for (const auto& entry : set.entries) std::printf(" %s", entry.name.c_str());
        std::printf("\n");
    }
    return 0;
}

// Prints memory of the loaded program, as 32-bit words or, with text set, as one string.
int peek(Disc& disc, const Args& args, bool text) {
    auto address = static_cast<std::uint32_t>(whole_word(args, 1, "hex address", 0, 16));
    // A negative count becomes 0 before the unsigned cast, which would make it enormous. The count
    // means words, or the most characters to read when text is set, and is 1 when not given.
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(whole_word(args, 2, "words", 1, 0), 0));
    const sim::Program program = sim::Program::load(disc);
    if (text) {
        std::string read;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint8_t c = program.b(static_cast<std::uint32_t>(address + k));
            // The string ends at a zero byte or at the count, whichever comes first.
            if (c == 0) break;
            read += static_cast<char>(c);
        }
        std::printf("%08X: \"%s\"\n", address, read.c_str());
        return 0;
    }
    for (std::uint64_t k = 0; k < count; ++k, address += 4) std::printf("%08X: %08X\n", address, program.u32(address));
    return 0;
}

// The count of bytes equal to a 0/1 mask's marked bytes, in runs a byte counter holds, so
// that the loop vectorises.
std::size_t matches(const std::uint8_t* image, const std::uint8_t* expected, const std::uint8_t* mask, std::size_t n) {
    std::size_t total = 0;
    // Each byte adds at most 1 to an eight-bit counter, so a run may hold 255 bytes; a 256th match
    // would wrap it to 0. 600 bytes are counted as 255, 255 and 90.
    for (std::size_t from = 0; from < n; from += 255) {
        const std::size_t end = std::min(n, from + 255);
        std::uint8_t run = 0;
        for (std::size_t j = from; j < end; ++j)
            run = static_cast<std::uint8_t>(run + ((image[j] == expected[j]) & mask[j]));
        total += run;
    }
    return total;
}

} // namespace

// Slides the expected bytes over the image in steps of 4 and returns the address where the most of
// them agree. The first of several equal places wins, because a later one must beat the count.
// With no match at all the result is base with a count of 0.
Alike most_alike(std::span<const std::uint8_t> image, std::uint32_t base, std::span<const std::uint8_t> expected,
                 std::uint32_t start) {
    std::vector<std::uint8_t> mask(expected.size());
    // Zero bytes of the table are left out of the count; otherwise any stretch of zeros in the
    // image would look like a sparse table.
    for (std::size_t j = 0; j < expected.size(); ++j) mask[j] = expected[j] != 0;
    // Below base, the search begins at the first offset whose address is a multiple of 4 away from
    // start: base 0x1002 and start 0x1000 give (4 - 2) % 4 = 2, address 0x1004. The outer
    // remainder turns 4 into 0 when base is already in step.
    std::uint64_t at = start >= base ? std::uint64_t{start} - base : (4 - (std::uint64_t{base} - start) % 4) % 4;
    Alike best{base, 0};
    // An empty or all-zero table could match nothing, so the scan is spared.
    if (std::all_of(mask.begin(), mask.end(), [](std::uint8_t m) { return m == 0; })) return best;
    // The whole table must fit at the offset; an image smaller than the table gives no candidate.
    for (; at + expected.size() <= image.size(); at += 4) {
        const std::size_t count = matches(image.data() + at, expected.data(), mask.data(), expected.size());
        if (count > best.count) best = {static_cast<std::uint32_t>(base + at), count};
    }
    return best;
}

// Reports on a decoded program in four parts: where the routines were located, how the shared
// tables were found, how many bytes of the edition's own tables agree with the shared ones, and
// the likeliest places of the tables left at tier 0.
int forelap_program(const torv::CoreImage& image, std::span<const sim::ForelapProgram::Routine> routines,
                    bool issues) {
    const std::span<const std::uint8_t> bytes = image.memory;
    std::printf("program: load 0x%08X, entry 0x%08X, %u bytes\n", image.load, image.entry, image.size);
    const sim::ForelapProgram forelap = sim::ForelapProgram::locate(bytes, image.load, routines);
    std::printf("Forelap's build: %s\n", forelap.recognized ? "recognized" : "not recognized");
    for (const sim::ForelapProgram::Place& place : forelap.places)
        std::printf("  %-40s 0x%08X  %s\n", place.what, place.address, place.how);

    // The shared engine's loader would log each table it misses; they are summed up below.
    const torv::LogLevel level = torv::log_level();
    torv::log_set_level(torv::LogLevel::Error);
    const ProgramData data = ProgramData::load(bytes, image.load, image.entry);
    // Put back right after the load, so that later messages are logged as before.
    torv::log_set_level(level);
    std::printf("the shared engine's (Pistaro 3's) tables in this program:\n");
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        const auto table = static_cast<ProgramData::Table>(t);
        const auto i = static_cast<std::size_t>(t);
        std::printf("  %-48s tier %d  0x%08X%s\n", ProgramData::what(table), static_cast<int>(data.tiers[i]),
                    data.tables[i].address, data.tiers[i] != 0 && data.matched[i] ? "  (a VX3 release's values)" : "");
    }
    if (issues)
        for (const std::string& message : data.messages) std::printf("  issue: %s\n", message.c_str());
    else if (!data.messages.empty())
        std::printf("  %zu issues of the shared engine's table search in CORE.VX4 ('forelap <disc> program issues' "
                    "lists them)\n",
                    data.messages.size());

    std::printf("Forelap's tables (its values / the bytes equal to Pistaro 3's):\n");
    for (const sim::ForelapProgram::TablePlace& place : sim::ForelapProgram::tables()) {
        // The loaded table's bytes serve as the reference, and place.offset is where in that table
        // the compared stretch begins.
        const std::vector<std::uint8_t>& known = data.tables[static_cast<std::size_t>(place.table)].bytes;
        std::size_t equal = 0;
        for (std::uint32_t i = 0; i < place.count; ++i) {
            // Byte i is at address + i in memory and at offset + i in the table; 64-bit sums keep
            // either from wrapping.
            const std::uint64_t at = std::uint64_t{place.address} + i;
            const std::uint64_t in_table = std::uint64_t{place.offset} + i;
            // Bytes outside the image or the table count as different.
            if (at < image.load || at - image.load >= bytes.size() || in_table >= known.size()) continue;
            if (bytes[static_cast<std::size_t>(at - image.load)] == known[static_cast<std::size_t>(in_table)]) ++equal;
        }
        std::printf("  %-36s +0x%02X 0x%03X bytes at 0x%08X (addressed by %s): %zu equal\n",
                    ProgramData::what(place.table), place.offset, place.count, place.address, place.addressed_by, equal);
    }

    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        const auto i = static_cast<std::size_t>(t);
        // Tables with any other tier were listed with their address above and need no search.
        if (data.tiers[i] != 0) continue;
        const std::vector<std::uint8_t>& expected = data.tables[i].bytes;
        // Counts the same bytes that most_alike() compares, so its result can reach this total but
        // not pass it.
        const std::size_t nonzero =
            static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(), [](std::uint8_t b) { return b != 0; }));
        const Alike alike = most_alike(bytes, image.load, expected);
        std::printf("  %-48s most alike at 0x%08zX: %zu of its %zu non-zero bytes\n",
                    ProgramData::what(static_cast<ProgramData::Table>(t)), std::size_t{alike.address}, alike.count,
                    nonzero);
    }
    return 0;
}

// Picks the report by the first word. The words that need an operand match only when one is given;
// without it, as with an unknown or absent word, the call ends in the usage error.
int cmd_forelap(Disc& disc, const Args& args) {
    const std::string request = args.empty() ? std::string() : args[0];
    const bool addressed = args.size() >= 2;
    if (request == "hud") return hud(disc);
    if (request == "peek" && addressed) return peek(disc, args, false);
    if (request == "peeks" && addressed) return peek(disc, args, true);
    if (request == "survey") return survey(disc);
    if (request == "strobe" && addressed) return strobe(disc, args[1]);
    if (request == "program") {
        // The program is read and decoded here rather than in forelap_program(), which can
        // therefore report on any image and set of routines it is handed.
        const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
        return forelap_program(image, sim::ForelapProgram::kRoutines, addressed && args[1] == "issues");
    }
    if (request == "drivers") return drivers(disc);
    return usage_error("forelap", args);
}

} // namespace kelvtool
