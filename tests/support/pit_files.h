#pragma once

// Pit crew files built in code: the 20-byte header over a Mot1 crew motion set, an optional
// Mot1 camera motion set, an MDLS crew set and an optional MDLS shadow set.

#include "tests/support/mot1_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

struct PitFileParts {
    std::vector<std::uint8_t> crew;    // Mot1 bytes
    std::vector<std::uint8_t> cameras; // empty: offset 0
    std::vector<std::uint8_t> set;     // MDLS bytes
    std::vector<std::uint8_t> shadow;  // empty: offset 0
};

struct PitFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crew = 0, cameras = 0, set = 0, shadow = 0; // the header's offsets
};

// The header, then each present section at the next 16-byte boundary.
PitFile pit_file(const PitFileParts& parts);

// The six crew rows' names, in crew order.
const std::vector<std::string>& pit_crew_rows();

// A crew motion object of one 10-second clip "work" whose events "wheel_gun", "wheel_nut",
// "tire_sound2" and "jack_up" fire at clip time 0.05 (value 1), whose program names the node
// "tire1" at z = `tire_z` and the values "cable_accel_x" = `accel` and "cable_accel_z" =
// -`accel`. Row i plays for crew man i. Every row but the fuel man's has the entries (start,
// duration, stage, name): (0, 1, 0, "walk"), (1, 1, 1, "release"), (2, 2, 2, "fix"),
// (4, 1, 2, "tire_end"), (5, 2, 3, "back"), (7, 1, 4, "wave"), length 8; the fuel man's (row
// 4): (0, 1, 0, "walk"), (1, 2, 1, "refuel"), (3, 1, 2, "back"), length 4.
Mot1Object pit_crew_object(float tire_z = 0.37f, float accel = 5.0f);
// The object with a name record for each crew row (motion 0, row i); `rows` below 6 leaves
// the later crew men out.
std::vector<std::uint8_t> pit_crew_motions(const Mot1Object& object, int rows = 6);

// Camera motions whose row "pitcam_tire_unknown_seq" has one 10-second entry per camera phase
// (4, 8, 12, 14, 16, 20), each with the clip numbers `variants` as its variants; the camera
// looks from 5 m behind the origin of frame 0 (the car) with a view angle of 45.
std::vector<std::uint8_t> pit_camera_motions(const std::vector<std::uint16_t>& variants);

// A whole pit file: the crew motions above, a minimal MDLS crew set, no cameras or shadows.
std::vector<std::uint8_t> sample_pit_file();

} // namespace kelv::test
