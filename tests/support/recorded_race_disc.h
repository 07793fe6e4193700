#pragma once

// The volume a recorded race builds from, and recordings of it: a car database (full_car's
// parts, "RACE" rows on table kRaceTable and "COURSE" rows with their codes in "UnistrDB")
// and the course files, with the recordings made by make_recording and read back through
// recording_file and DemoRun::load_replay under made-up cipher tables and scrambler values.
// Pure code without GoogleTest (benchmarks and fuzz harnesses use it); callers link
// kelv_race_logic and kelv_sim and compile program_fixtures.cpp, cipher_fixtures.cpp,
// spec_fixtures.cpp and spec_files.cpp.
//
// Courses (code, id): "c1" 1 a road and a drivers' file (free-run start 100 m at 0 km/h);
// "c2" 2 a road without a drivers' file; "c3" 3 a course file without a road (no section 55);
// "c4" 4 a rolling start (its start code begins "1": 300 m, 60 km/h, 15 m apart) with a
// drivers' file; "c5" 5 listed with no course file. Events (id: course id): 1: 1, 2: 2, 3: 3,
// 4: 4, 5: 5, 6: 9 (no course of that id).

#include "game/race/flow/demo_run.h"
#include "game/race/flow/recording.h"
#include "game/sim/record/equipment.h"
#include "tests/support/game_volume.h"
#include "tests/support/spec_fixtures.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr std::uint32_t kRaceTable = 35;
inline constexpr std::uint32_t kCourseTable = 18;
inline constexpr std::size_t kRecordedEventRow = 160;

struct RecordedVolume {
    PartDb parts;
    sim::Equipment car;
    std::vector<GameFile> files; // the course files, for full_disc
};

// Fills the database (not yet opened) and the files.
void recorded_volume(RecordedVolume& out);

// The key of an event or course id, with its table in the high half.
std::uint64_t event_key(std::uint32_t id);
std::uint64_t course_key(std::uint32_t id);

// A drivers' file of eight straight lines down the road whose parameter block (section 2) holds the given start bytes: free-run
// metres / 10 at 25, km/h / 5 at 26, rolling metres / 10 at 35, km/h at 36, gap at 37.
std::vector<std::uint8_t> start_drivers_file(std::uint8_t run_metres, std::uint8_t run_speed, std::uint8_t rolling_metres,
                                             std::uint8_t rolling_kmh, std::uint8_t gap);

// The recording of a race on event `event` with `cars` entries of `car` (grid slots -1) and
// car 0's pad records: the setup's kind, mode, laps and times; the first recorder's state
// when one is given. Made with make_recording, then recording_file and load_replay. More cars
// than a recording holds (replay::kMaxEntries, 8) throw std::invalid_argument naming the limit.
sim::ai::DemoRun recorded_run(const race::RecordingSetup& setup, const sim::Equipment& car, std::size_t cars,
                              std::span<const replay::PadRecord> pads,
                              std::span<const std::uint8_t> recorder_state = {});

// Licence events added to a recorded volume before its database opens: "RACE" row `id` of
// kRecordedEventRow bytes naming course `course`, 2 laps, with `bytes` (offset, value) set
// over it, under `label`.
struct LicenceEvent {
    std::string label;
    std::uint32_t id = 0;
    std::uint32_t course = 0;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};
void add_licence_events(RecordedVolume& volume, const std::vector<LicenceEvent>& events);

// The opened database's files (everything under kPartDbFolder) as disc files, for code that
// opens the database from the disc.
std::vector<GameFile> database_files(PartDb& parts);

// ---- Forelap runs, demonstrations on the disc and a Forelap database ----

// A Forelap run file: the 64-byte container header (layout 4, the stored body's CRC-32) over
// the body with every bit inverted, laid out as game/race/flow/forelap_run.h reads it; one control
// stream (recorder count 0) coded from `pads` under replay::kDeltaBases, in the Forelap form
// (n records give n - 1 pads: the coded list ends with a zero record). Pads may change only
// the steering, throttle, brake, the signed button and the two analogue values.
struct ForelapRunSpec {
    std::string name = "run";
    std::array<std::uint8_t, 16> race{}; // the race block: laps in its first word
    std::uint64_t event_key = 0;
    std::uint64_t course_key = 0;
    std::uint32_t run_ms = 0;
    std::uint32_t best_lap_ms = 0;
    std::vector<std::array<std::uint8_t, 365>> entries; // each entry's first 365 bytes
    std::vector<replay::PadRecord> pads;
};
std::vector<std::uint8_t> forelap_run_file(const ForelapRunSpec& spec);
// A run entry of car code `code` (bytes 0 to 7), with the gearbox, stability and traction
// bytes (352, 353, 354) and every other byte from 8 on a pattern of `seed`.
std::array<std::uint8_t, 365> forelap_run_entry(std::uint64_t code, std::uint8_t seed, std::uint8_t gearbox = 0,
                                                std::uint8_t stability = 0, std::uint8_t traction = 0);

// An unrecognised Forelap program image holding replay::kDeltaBases at the Forelap delta
// bases (read from the image when the disc is of the Forelap form).
std::string forelap_program_file();
// The US release's program (race_program()) also holding the made-up cipher tables that
// demonstration_file enciphers under.
std::string demonstration_program_file();
// The same with `more` under the cipher tables (driving_disc_program_bytes() for cars that
// drive).
std::string demonstration_program_file(const std::map<std::uint32_t, std::uint8_t>& more);
// A demonstration as the disc holds it under "replay/license/<label>": enciphered, not
// scrambled, readable with demonstration_program_file()'s program.
std::vector<std::uint8_t> demonstration_file(const replay::Demonstration& demo);

// The Forelap edition's car database under "specdb/VX4_FORELAP1000/": "GENERIC_CAR" rows and
// labels for the cars (each with an empty default-parts list), and the "COURSE" and "RACE"
// label lists.
struct ForelapDbSpec {
    std::vector<std::pair<std::string, std::uint32_t>> cars;
    std::vector<std::pair<std::string, std::uint32_t>> courses;
    std::vector<std::pair<std::string, std::uint32_t>> races;
};
inline constexpr const char* kForelapDbFolder = "specdb/VX4_FORELAP1000/";
std::vector<GameFile> forelap_db_files(const ForelapDbSpec& spec);

} // namespace kelv::test
