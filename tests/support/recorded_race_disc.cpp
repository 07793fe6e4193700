/*
 * Builds in memory the car database, course files, recordings and program images that race code
 * reads as if from a disc. recorded_volume fills the database and course files, add_licence_events
 * can extend the result, and database_files then flattens the database into disc files.
 * recorded_run encodes a race into a recording file and loads it back, so its callers get a run
 * that has passed through the file format. One cipher seed ties recordings, demonstrations and the
 * program image together. The Forelap functions lay out their run file, program and database at
 * fixed offsets.
 */
#include "tests/support/recorded_race_disc.h"

#include "engine/base/bytes.h"
#include "game/race/flow/control_stream.h"
#include "game/race/flow/forelap_run.h"
#include "game/save/scrambler.h"
#include "game/sim/session.h"
#include "tests/support/cipher_fixtures.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/course_files.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelv::test {
namespace {

constexpr std::uint32_t kCipherSeed = 162;
constexpr std::uint8_t kCipherPattern = 0x3C;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Built on first use and then shared, so recorded_run and demonstration_file encipher with the
// same tables. demonstration_program_file takes its tables from the same seed, which is what lets
// that program read the demonstrations.
const sim::Program& cipher() {
    static const sim::Program program = [] {
        sim::Program made = cipher_program(kCipherSeed);
        teach_cipher(made, kCipherSeed, kCipherPattern);
        return made;
    }();
    return program;
}

// recorded_run passes these values to both recording_file and load_replay, and the two calls must
// agree. The five pairs all differ: they step from 0x3F100000 and 0x3E400000 at k = 0 to
// 0x3F120000 and 0x3E410000 at k = 4.
save::ScramblerValues scrambler() {
    save::ScramblerValues v;
    v.multiplier = 22695477u;
    v.addend = 1;
    for (std::size_t k = 0; k < 5; ++k)
        v.fractions[k] = {torv::ee::F(0x3F100000u + 0x8000u * k), torv::ee::F(0x3E400000u + 0x4000u * k)};
    return v;
}

} // namespace

// The table number is widened to 64 bits first, because shifting a 32-bit value by 32 is
// undefined. Event 1 on table 35 gives 0x0000002300000001.
std::uint64_t event_key(std::uint32_t id) { return std::uint64_t{kRaceTable} << 32 | id; }
std::uint64_t course_key(std::uint32_t id) { return std::uint64_t{kCourseTable} << 32 | id; }

std::vector<std::uint8_t> start_drivers_file(std::uint8_t run_metres, std::uint8_t run_speed, std::uint8_t rolling_metres,
                                             std::uint8_t rolling_kmh, std::uint8_t gap) {
    CourseBytes block(128, 0);
    block[25] = run_metres;
    block[26] = run_speed;
    block[35] = rolling_metres;
    block[36] = rolling_kmh;
    block[37] = gap;
    // Eight racing lines straight down the road's middle.
    std::vector<AiPoint> line;
    // Nine points, 40 apart, run from 0 to 320. The same line is then used eight times, so the
    // choice of line makes no difference to the path.
    for (int k = 0; k <= 8; ++k) line.push_back({0, 0, 0, 32.0f, 40.0f * static_cast<float>(k), 0, 0, 0});
    return drivers_file({{1, adln_lines(std::vector<std::vector<AiPoint>>(8, line), 8)}, {2, block}});
}

// Each id, label and file name here must agree with the others: an event row names its course by
// id, a course's label gives its code, and the files are named "crs/" plus that code.
void recorded_volume(RecordedVolume& out) {
    out.car = full_car(out.parts);
    struct Course {
        const char* code;
        std::uint32_t id;
        const char* start_code;
    };
    const Course courses[] = {{"c1", 1, "0000"}, {"c2", 2, "0000"}, {"c3", 3, "0000"}, {"c4", 4, "1000"}, {"c5", 5, "0000"}};
    std::vector<std::pair<std::string, std::uint32_t>> course_labels;
    std::vector<std::string> codes;
    for (const Course& c : courses) {
        DbBytes row(24, 0);
        // The row stores the index its start code is about to get in the string pool, so this must
        // come before the push_back. Equal codes are not merged: "c4" is the fourth course and
        // stores index 3, where the pool holds "1000".
        poke32(row, 8, static_cast<std::uint32_t>(codes.size()));
        codes.push_back(c.start_code);
        out.parts.table_row("COURSE", c.id, row);
        course_labels.push_back({c.code, c.id});
    }
    out.parts.labels("COURSE", course_labels, kCourseTable);
    // The pool is written after the loop because the course rows refer to positions in the
    // finished list.
    out.parts.tree().add(std::string(kPartDbFolder) + "UnistrDB.sdb", string_pool(codes));
    std::vector<std::pair<std::string, std::uint32_t>> race_labels;
    const std::uint32_t event_courses[] = {1, 2, 3, 4, 5, 9};
    for (std::uint32_t e = 0; e < 6; ++e) {
        DbBytes row(kRecordedEventRow, 0);
        poke32(row, 0, event_courses[e]);
        row[67] = 2; // laps
        out.parts.table_row("RACE", e + 1, row);
        race_labels.push_back({"event_" + std::to_string(e + 1), e + 1});
    }
    out.parts.labels("RACE", race_labels, kRaceTable);

    const std::string course = text_of(race_course_file(2540, 0, 8));
    const CourseBytes roadless = course_file({{1, CourseBytes(64, 0)}}, 64);
    // The start bytes are scaled: 10 in the first argument is 100 m of free run for "c1", and 30
    // in the third is 300 m of rolling start for "c4".
    out.files = {{"crs/c1", course, false},
                 {"crs/c1.ad", text_of(start_drivers_file(10, 0, 0, 0, 0)), false},
                 {"crs/c2", course, false},
                 {"crs/c3", text_of(roadless), false},
                 {"crs/c4", course, false},
                 {"crs/c4.ad", text_of(start_drivers_file(0, 0, 30, 60, 15)), false}};
}

void add_licence_events(RecordedVolume& volume, const std::vector<LicenceEvent>& events) {
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    for (const LicenceEvent& e : events) {
        DbBytes row(kRecordedEventRow, 0);
        poke32(row, 0, e.course);
        row[67] = 2; // laps
        // The caller's bytes go in last, so a pair at offset 67 replaces the 2 laps and one at
        // offsets 0 to 3 changes the course id.
        for (const auto& [at, value] : e.bytes) row.at(at) = value;
        volume.parts.table_row("RACE", e.id, row);
        labels.push_back({e.label, e.id});
    }
    volume.parts.labels("RACE", labels, kRaceTable);
}

std::vector<GameFile> database_files(PartDb& parts) {
    (void)parts.db();
    std::vector<GameFile> files;
    std::vector<std::string> folders = {kPartDbFolder};
    // Walks the tree with a stack of folders still to list. An entry that cannot be read as a file
    // is taken for a folder and pushed with a trailing slash, which the plain joining of folder
    // and name relies on.
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        for (const std::string& name : parts.tree().list(folder)) {
            const std::string path = folder + name;
            if (const auto bytes = parts.tree().read(path)) files.push_back({path, text_of(*bytes), false});
            else folders.push_back(path + "/");
        }
    }
    return files;
}

sim::ai::DemoRun recorded_run(const race::RecordingSetup& setup, const sim::Equipment& car, std::size_t cars,
                              std::span<const replay::PadRecord> pads, std::span<const std::uint8_t> recorder_state) {
    // The recording's race header holds kMaxEntries entries; the encoder would keep the first
    // ones and the run would quietly have fewer cars than asked for.
    if (cars > replay::kMaxEntries)
        throw std::invalid_argument("recorded_run: a recording holds at most " + std::to_string(replay::kMaxEntries) +
                                    " cars, not " + std::to_string(cars));
    // Every entry gets the same car and otherwise keeps its default values.
    std::vector<sim::Entry> entries(cars);
    for (sim::Entry& e : entries) e.equipment = car;
    replay::Demonstration demo = race::make_recording(setup, entries, pads);
    // Only the first recorder is changed, and before encoding, so the given state goes through the
    // file like the rest of the recording. An empty span keeps the state that make_recording
    // produced.
    if (!recorder_state.empty())
        demo.recorders.front().recorder_state.assign(recorder_state.begin(), recorder_state.end());
    const auto file = race::recording_file(demo, cipher(), 1700000000u, scrambler());
    std::string why;
    auto run = sim::ai::DemoRun::load_replay(file, cipher(), "recorded", scrambler(), &why);
    // A recording that does not load back ends the caller with the loader's own reason instead of
    // returning an empty run.
    if (!run) throw std::runtime_error("recorded_run: " + why);
    return *run;
}

// The order of steps matters: the body is completed with its control stream, then inverted, then
// summed, and only then placed behind the header.
std::vector<std::uint8_t> forelap_run_file(const ForelapRunSpec& spec) {
    namespace fl = replay::forelap;
    std::vector<std::uint8_t> body(fl::kRecordersAt, 0);
    std::memcpy(body.data() + 4, "VX2K", 4);
    // A longer name is cut to kNameBytes and then has no zero byte after it within the field; a
    // shorter one keeps the zero fill.
    std::copy_n(spec.name.begin(), std::min(spec.name.size(), fl::kNameBytes), body.begin() + fl::kNameAt);
    std::copy(spec.race.begin(), spec.race.end(), body.begin() + fl::kRaceAt);
    const auto put64 = [&](std::size_t at, std::uint64_t v) {
        torv::put_le64_at(body, at, v);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        torv::put_le32_at(body, at, v);
    };
    put64(104, spec.event_key);
    put64(112, spec.course_key);
    put32(120, spec.run_ms);
    put32(124, spec.best_lap_ms);
    // Entries beyond kMaxEntries are dropped without an error, unlike in recorded_run, and the
    // stored count is the reduced one.
    const std::size_t count = std::min(spec.entries.size(), fl::kMaxEntries);
    put32(fl::kEntryCountAt, static_cast<std::uint32_t>(count));
    // Entries start kEntryBytes apart, but just the 365 bytes supplied for each are copied;
    // whatever remains of a slot stays zero until the inversion.
    for (std::size_t i = 0; i < count; ++i)
        std::copy(spec.entries[i].begin(), spec.entries[i].end(), body.begin() + fl::kEntriesAt + fl::kEntryBytes * i);
    put32(fl::kRecorderCountAt, 0);
    // The zero record ends the coded list: the Forelap reader gives the records before it.
    const std::vector<std::uint8_t> stream = replay::encode_stream(spec.pads, replay::PadRecord{});
    body.insert(body.end(), stream.begin(), stream.end());
    // Unused bytes are inverted too, so a zero in the body is stored as 0xFF.
    for (std::uint8_t& b : body) b = static_cast<std::uint8_t>(~b);
    std::vector<std::uint8_t> out(64, 0);
    const std::uint32_t words[2] = {64, static_cast<std::uint32_t>(body.size())};
    std::memcpy(out.data(), words, sizeof words);
    out[10] = 4;
    // The checksum covers the inverted bytes as stored, not the plain body, and leaves out the
    // 64-byte header.
    const std::uint32_t check = save::crc32(body);
    std::memcpy(out.data() + 12, &check, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::array<std::uint8_t, 365> forelap_run_entry(std::uint64_t code, std::uint8_t seed, std::uint8_t gearbox,
                                                std::uint8_t stability, std::uint8_t traction) {
    std::array<std::uint8_t, 365> e{};
    // The pattern wraps at 256: with seed 0, byte 8 is 56 and byte 37 is 259 - 256 = 3. It also
    // fills bytes 352 to 354, so the three settings must be written after it.
    for (std::size_t i = 8; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(seed + i * 7);
    torv::put_le64_at(e, 0, code);
    e[352] = gearbox;
    e[353] = stability;
    e[354] = traction;
    return e;
}

std::string forelap_program_file() {
    FakeProgram p;
    for (std::uint32_t c = 0; c < 8; ++c)
        p.put32(replay::forelap::kDeltaBasesAt + 4 * c, static_cast<std::uint32_t>(replay::kDeltaBases[c]));
    const auto image = p.image();
    return program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
}

std::string demonstration_program_file() { return demonstration_program_file({}); }

std::string demonstration_program_file(const std::map<std::uint32_t, std::uint8_t>& more) {
    std::map<std::uint32_t, std::uint8_t> changes = more;
    // Cipher bytes overwrite the caller's at the same address, so `more` cannot damage the tables.
    // Bytes of the cipher fixture below kCipherWords are left out.
    for (const auto& [address, value] : cipher_fake(kCipherSeed).bytes)
        if (address >= replay::kCipherWords) changes[address] = value;
    return race_program(changes);
}

std::vector<std::uint8_t> demonstration_file(const replay::Demonstration& demo) {
    auto bytes = demo.encode(cipher());
    // An empty encoding means failure here, so it throws instead of giving the caller an empty
    // file.
    if (bytes.empty()) throw std::runtime_error("demonstration_file: the cipher's pattern is not known");
    return bytes;
}

std::vector<GameFile> forelap_db_files(const ForelapDbSpec& spec) {
    const std::string f = kForelapDbFolder;
    std::vector<DbRow> cars, lists;
    for (const auto& [label, id] : spec.cars) {
        // The default-parts list id, then the edition's table number of the row (30).
        cars.push_back({id, db_row(8, {{0, 100 + id}, {4, 30}})});
        DbBytes list(208, 0);
        // The 208 bytes are 26 pairs of 8: an all-ones word, then the pair's number from 1 to 26.
        for (std::uint32_t k = 0; k < 26; ++k) {
            poke32(list, 8 * k, 0xFFFFFFFFu);
            poke32(list, 8 * k + 4, k + 1);
        }
        lists.push_back({100 + id, list});
    }
    // The car labels carry table 30, the number stored in each car row. Races use table 31 here,
    // not the kRaceTable of the recorded volume.
    return {{f + "GENERIC_CAR.dbt", text_of(plain_table(8, cars))},
            {f + "GENERIC_CAR.idi", text_of(label_list(spec.cars, 30))},
            {f + "DEFAULT_PARTS.dbt", text_of(plain_table(208, lists))},
            {f + "COURSE.idi", text_of(label_list(spec.courses, kCourseTable))},
            {f + "RACE.idi", text_of(label_list(spec.races, 31))}};
}

} // namespace kelv::test
