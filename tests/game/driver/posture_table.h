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
// inputs, when given, receives every posture in the table's order.
PostureTable posture_table(const std::array<torv::ee::F, 11>& speed_table,
                           std::vector<race::posture::PostureInput>* inputs = nullptr);
// The table's postures solved, each on a fresh copy of the standard skeleton; the digest is the
// SHA-256 of every solved bone's 18 patterns.
struct SkeletonTable {
    std::string digest;
    int poses = 0;
    int hand_moves = 0; // poses whose left hand end moved from the pose before
    int head_moves = 0; // poses whose cranium turned from the pose before
    int foot_moves = 0; // poses whose right ankle moved from the pose before
};
// hip width, thigh, shank, foot, pelvis, lower spine, middle spine, chest, collar, neck, head,
// shoulder width, upper arm, forearm, hand of a grown figure.
std::array<torv::ee::F, 15> standard_skeleton_sizes();
SkeletonTable skeleton_table(const std::array<torv::ee::F, 11>& speed_table);
inline constexpr const char* kSkeletonTableDigest = "c30fee8928c4fd9ca7e4fd73d4a110eba5273ce6875a542122746a34a4939a18";
inline constexpr const char* kPostureTableDigest = "7899d4b9cefee4815fec970a13a35bb6de14fbfccd053a07abb535ff48c14e8a";

} // namespace kelv::test
