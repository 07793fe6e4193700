#pragma once

// A race driven here kept in the console game's form: the Demonstration made from the race's
// setup, entries and pad records, the scrambled recording file made of it (the replay file's
// "RPLD" section), and the cars' detail bytes (the "DETL" section) that restore the CarState
// members the replay file's car frames leave out.

#include "game/race/flow/demonstration.h"
#include "game/sim/state/simulation.h"
#include "game/save/scrambler.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::sim {
struct Entry;
struct Program;
}

namespace kelv::race {

struct RecordingSetup {
    std::string kind = "RaceArcadeSingle"; // or "RaceLicense", "RaceTraining"
    std::uint64_t event_key = 0;
    std::uint64_t course_key = 0;
    std::uint8_t mode = 0; // 1 for a B-Vex run
    std::uint32_t laps = 0;
    std::uint32_t arcade_type = 0;
    std::uint32_t tire_damage = 0;
    std::array<std::array<std::uint8_t, 32>, 2> bvex_record{};
    std::vector<std::uint8_t> rules; // the race's event row
    std::int64_t run_ms = 0;
    std::int64_t best_lap_ms = -1;
};

inline constexpr std::size_t kDetailBytes = 17;
// The check value the recording file is scrambled with.
inline constexpr std::uint32_t kRecordingCheck = 0;

replay::Demonstration make_recording(const RecordingSetup& setup, std::span<const sim::Entry> entries,
                                     std::span<const replay::PadRecord> pads);

// The scrambled recording (the writers' scrambler set) with `now` (seconds since 1970) as
// salt; empty when the demonstration cannot be encoded.
std::vector<std::uint8_t> recording_file(const replay::Demonstration& demo, const sim::Program& program,
                                         std::uint32_t now);
// The same with the scrambler values given.
std::vector<std::uint8_t> recording_file(const replay::Demonstration& demo, const sim::Program& program,
                                         std::uint32_t now, const save::ScramblerValues& values);

// 17 bytes per state, steps in order: each wheel's last further word (brake_heat) as its 32
// bits, then bit 0 the first flag byte (clutch_engaged), bit 1 the closing flag byte
// (computer_driven, the car held at the start).
std::vector<std::uint8_t> replay_details(const std::vector<std::vector<CarState>>& steps);
// Writes the details back when the block holds exactly 17 bytes per state; otherwise nothing.
void apply_details(std::vector<std::vector<CarState>>& steps, std::span<const std::uint8_t> bytes);

} // namespace kelv::race
