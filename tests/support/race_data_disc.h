#pragma once

// A disc of race-side data for the tool's race requests, on the field disc's ring and
// database: a course "crs/test" with sections 1 (two box models), 3 (a model set with
// scripts), 32 (colour scale 2), 44 (a replay camera script) and 55 (the ring road), a
// course "crs/short" whose road has two gates, a file "crs/plain" that is no course, a course
// "crs/far" whose section 55 lies past its end, CAR4 cars (a painted one of 13 materials with
// cockpit and driver set, an unpainted one without driver set, one whose cockpit block runs
// past its end), bare driver sets "chr/figure" and "chr/driver" and damaged ones
// ("chr/bones_past", "chr/symbols_past", "chr/cut"),
// COURSE rows for "ring" (with a drivers' file that sets its start) and "test" (without), and
// RACE rows. Pure code without GoogleTest, so benchmarks and fuzz seeds can use it.

#include "tests/support/field_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/mdls_builder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// `count` material records laid after a whole set (count at 26, table at 64): float k of
// material m is m + k / 100.
std::vector<std::uint8_t> with_materials(std::vector<std::uint8_t> bytes, std::uint32_t count);

// The cockpit block's floats: float k is k / 4 - 2; the u16 at 0x6A is 3.
std::vector<std::uint8_t> cockpit_info(std::uint32_t block_at);

// The model set with scripts of "crs/test" section 3: 26 models whose draw scripts add the
// host "time" into register 0 (named "old", then "spin"), except the first model's, which
// changes nothing, the second model's, which never ends (returns at once unless `endless`),
// and the third model's, which stores the bits of pi into the unnamed register 2; one set-up
// script (0.5 into register 1, "gain") and one tick script (5 into register 2).
std::vector<std::uint8_t> race_script_set(bool endless = true);

// A RACE row of `size` bytes whose byte k is (k * 7 + seed) & 0xFF, with the course id at 0.
std::vector<std::uint8_t> race_row(std::size_t size, std::uint32_t seed, std::uint32_t course);

// The disc's race events in label order: "l_a01" (a licence test of kind 4 on "test"), "l_a02"
// and "r_x" (kind 0, on "ring"), with their rows.
struct RaceDataEvent {
    std::string label;
    std::string course;
    std::vector<std::uint8_t> row;
};
std::vector<RaceDataEvent> race_data_events(std::size_t row_bytes);

struct RaceDataSpec {
    std::size_t race_row_bytes = 151;
    // Replaces the disc's section 3 of "crs/test" when not empty.
    std::vector<std::uint8_t> script_set;
};
std::vector<GameFile> race_data_files(const RaceDataSpec& spec = {});
inline GameDiscSpec race_data_disc(const RaceDataSpec& spec = {}) { return full_disc(race_data_files(spec)); }

} // namespace kelv::test
