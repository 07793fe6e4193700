#pragma once

// A scripted 600-frame drive of one seated driver through DriverState::step: a start, hard
// acceleration, braking, weaving, a bump, a road point swinging from side to side and gear
// changes through a GearInput, at 60 frames a second. The car's motion is integrated with host
// +, -, x, / and sqrt only, so every build makes the same motions; the digest is the SHA-256 of
// all 600 records' console patterns.

#include "game/driver/driver_state.h"

#include <array>
#include <string>
#include <vector>

namespace kelv::test {

struct DriverDrive {
    std::string digest; // 64 hexadecimal digits
    // What the drive did, for checking it made progress before trusting the digest.
    int look_moves = 0;     // frames whose look point differs from the frame before
    int shifting = 0;       // frames with the shifting arm away from rest
    int road_frames = 0;    // frames whose gaze target came from the road point
    float max_pitch = 0;    // body pitch
    float max_lean = 0;     // |body lean|
    float max_bounce = 0;
    float max_turn = 0;     // |wheel turn|
    int lever_gear = 0;     // the lever's gear at the end
};
// With records, each frame's record is appended to it.
DriverDrive driver_drive(const std::array<torv::ee::F, 11>& speed_table,
                         std::vector<race::posture::DriverRecord>* records = nullptr);
// The digest of the drive with the game program's speed table, pinned by the driver tests and
// checked by the benchmarks' Release build.
inline constexpr const char* kDriverDriveDigest = "96a3ca8e19b66c779ba30bb751623f91e488f61aea3385dec7165c73f06ece40";

} // namespace kelv::test
