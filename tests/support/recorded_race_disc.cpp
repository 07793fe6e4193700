#include "tests/support/recorded_race_disc.h"

#include "game/save/scrambler.h"
#include "game/sim/session.h"
#include "tests/support/cipher_fixtures.h"
#include "tests/support/course_files.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"

#include <stdexcept>

namespace kelv::test {
namespace {

constexpr std::uint32_t kCipherSeed = 162;
constexpr std::uint8_t kCipherPattern = 0x3C;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const sim::Program& cipher() {
    static const sim::Program program = [] {
        sim::Program made = cipher_program(kCipherSeed);
        teach_cipher(made, kCipherSeed, kCipherPattern);
        return made;
    }();
    return program;
}

save::ScramblerValues scrambler() {
    save::ScramblerValues v;
    v.multiplier = 22695477u;
    v.addend = 1;
    for (std::size_t k = 0; k < 5; ++k)
        v.fractions[k] = {torv::ee::F(0x3F100000u + 0x8000u * k), torv::ee::F(0x3E400000u + 0x4000u * k)};
    return v;
}

} // namespace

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
    for (int k = 0; k <= 8; ++k) line.push_back({0, 0, 0, 32.0f, 40.0f * static_cast<float>(k), 0, 0, 0});
    return drivers_file({{1, adln_lines(std::vector<std::vector<AiPoint>>(8, line), 8)}, {2, block}});
}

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
        poke32(row, 8, static_cast<std::uint32_t>(codes.size()));
        codes.push_back(c.start_code);
        out.parts.table_row("COURSE", c.id, row);
        course_labels.push_back({c.code, c.id});
    }
    out.parts.labels("COURSE", course_labels, kCourseTable);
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
    out.files = {{"crs/c1", course, false},
                 {"crs/c1.ad", text_of(start_drivers_file(10, 0, 0, 0, 0)), false},
                 {"crs/c2", course, false},
                 {"crs/c3", text_of(roadless), false},
                 {"crs/c4", course, false},
                 {"crs/c4.ad", text_of(start_drivers_file(0, 0, 30, 60, 15)), false}};
}

sim::ai::DemoRun recorded_run(const race::RecordingSetup& setup, const sim::Equipment& car, std::size_t cars,
                              std::span<const replay::PadRecord> pads, std::span<const std::uint8_t> recorder_state) {
    std::vector<sim::Entry> entries(cars);
    for (sim::Entry& e : entries) e.equipment = car;
    replay::Demonstration demo = race::make_recording(setup, entries, pads);
    if (!recorder_state.empty())
        demo.recorders.front().recorder_state.assign(recorder_state.begin(), recorder_state.end());
    const auto file = race::recording_file(demo, cipher(), 1700000000u, scrambler());
    std::string why;
    auto run = sim::ai::DemoRun::load_replay(file, cipher(), "recorded", scrambler(), &why);
    if (!run) throw std::runtime_error("recorded_run: " + why);
    return *run;
}

} // namespace kelv::test
