#pragma once

// The driving postures of the scripted 600-frame drive's records, posed for cockpits of posture
// kinds 0 to 5 and figures 10 and 15 (and the passenger seat of kind 0); the pedals, which the
// driver state leaves alone, follow a sawtooth throttle and a braking stretch. The digest is the
// SHA-256 of every posture's controls, places and look point patterns.

#include "game/driver/driving_posture.h"

#include <array>
#include <string>
#include <vector>

namespace kelv::test {

// The posed cockpits, in the table's order.
std::vector<race::posture::Cockpit> posture_table_cockpits();

struct PostureTable {
    std::string digest; // 64 hexadecimal digits
    // What the drive moved, for checking it made progress before trusting the digest.
    int postures = 0;
    int lever_swings = 0;  // postures whose lever swing differs from the posture before
    int lifted_elbows = 0; // postures whose shifting elbow lift is not the record's own
    int bobs = 0;          // figure 10 postures with a pelvis lift
    int foot_moves = 0;    // postures with a right foot offset
    int clutch_moves = 0;  // postures with a left foot offset from the clutch
};
PostureTable posture_table(const std::array<torv::ee::F, 11>& speed_table);
inline constexpr const char* kPostureTableDigest = "7899d4b9cefee4815fec970a13a35bb6de14fbfccd053a07abb535ff48c14e8a";

} // namespace kelv::test
