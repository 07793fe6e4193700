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

// The licence staff's nine rows: the stand, success and failed rows of men 0, 1 and 2.
const std::vector<std::string>& license_staff_rows();
// Licence staff motions: one object whose row r (r = 0 to 8, in license_staff_rows order)
// plays clip "staff" in the entries (start, duration) (0, 1) "walk" and (1, 2) "loop", length
// 3, with a name record per row except `left_out`; the program names the node "body" at the
// origin and "gun" 1 m up.
std::vector<std::uint8_t> license_staff_motions(const std::string& left_out = {});
// Licence camera motions: rows 0 to 2 named "license_cam01_seq" to "license_cam03_seq" (in
// that order unless `reversed`), row k playing clip k whose channel gives the eye's height
// 2 + k; the camera looks from (0, 2 + k, 5) at (0, 1, 0) with up (0, 1, 0) and a view angle
// of 40, each row one 2-second entry.
std::vector<std::uint8_t> license_camera_motions(bool reversed = false);
// A whole licence scene file over those motions and a minimal MDLS staff set.
std::vector<std::uint8_t> sample_license_file();

} // namespace kelv::test
