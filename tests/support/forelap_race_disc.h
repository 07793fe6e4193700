#pragma once

// A Forelap disc a race is set up on from the quick race screen: the Forelap form, the
// edition's database folder with the spec's cars (labels, names, variations; no parts, so a
// race on it runs the rail simulation), its course in the course list and the race labels
// asked for, whose "RACE" rows are not written (each such event's row is empty), the course
// and car model files of race_disc_files, and a program of our own that the build recognises
// only with `routines` (WorldHooks::forelap_routines). Pure code without GoogleTest.

#include "game/program/program.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

inline constexpr const char* kForelapRaceDbFolder = "specdb/VX4_FORELAP1000/";

struct ForelapRaceDisc {
    GameDiscSpec disc;
    std::vector<sim::ForelapProgram::Routine> routines;
};
// More files of the database folder (by name within it) and program bytes written over the
// fixture program's.
struct ForelapRaceExtras {
    std::vector<std::pair<std::string, DbBytes>> tables;
    std::map<std::uint32_t, std::uint8_t> program;
};
ForelapRaceDisc forelap_race_disc(const RaceDiscSpec& spec, const std::vector<std::pair<std::string, std::uint32_t>>& races,
                                  const ForelapRaceExtras& extras = {});

} // namespace kelv::test
