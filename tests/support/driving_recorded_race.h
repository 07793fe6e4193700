#pragma once

// The recorded volume (recorded_race_disc.h) made a volume whose cars drive laps: course "c1"
// is the field disc's ring (radius 60 m, 32 gates, one start place 3 m past the gate) with a
// drivers' file whose every line is the ring's racing line and whose parameter blocks steer,
// and the car is driving_db_car's stock car "driver" (its stock settings and gears). The other
// courses, the events and the database rows stay the recorded volume's. A disc of it holds the
// program of driving_field_program_bytes(). Pure code without GoogleTest; callers compile
// recorded_race_disc.cpp, driving_car.cpp, field_disc.cpp, convert_fixtures.cpp and their
// builders.

#include "tests/support/recorded_race_disc.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kelv::test {

// The ring's radius and gates.
inline constexpr float kDrivingRecordedRadius = 60;
inline constexpr int kDrivingRecordedGates = 32;

// Fills the database (opened) and the files.
void driving_recorded_volume(RecordedVolume& out);
// The same with `events` (add_licence_events) in the database before it opens.
void driving_recorded_volume(RecordedVolume& out, const std::vector<LicenceEvent>& events);

// A rolling start on the ring: course "c4" (start code "1000", event 4) becomes the ring too,
// its drivers' file giving the rolling start's metres before the line (a multiple of 10), its
// speed and the gap between slots.
struct DrivingRollingStart {
    std::uint8_t metres_tens = 5;
    std::uint8_t kmh = 40;
    std::uint8_t gap = 10;
};
// The same with course c4 the ring under `rolling`.
void driving_recorded_volume(RecordedVolume& out, const std::vector<LicenceEvent>& events,
                             const DrivingRollingStart& rolling);
// The program bytes a disc of the driving volume holds.
std::map<std::uint32_t, std::uint8_t> driving_recorded_program_bytes();

} // namespace kelv::test
