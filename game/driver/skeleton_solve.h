#pragma once

// The skeleton solve: a figure's rest skeleton from its 15 sizes, and the pose of its 20 bones
// for one frame from the posture's controls, places and look point. Console floats, one
// torv::ee operation at a time in a fixed order. The stages run in the order look point,
// targets, spine, arms, legs, head, each behind its flag of the controls; a stage that is off
// leaves its bones as they were. The controls are the solve's working copy: it writes the head
// angles, the look-up factor, the shoulder angles, hand modes and wrist values into them.
//
// Pure; any thread (a call touches only its arguments). Nothing allocates or fails: every bit
// pattern gives a pose by the degenerate-geometry rules (zero lengths get an inverse length of
// 0, targets on the root are moved 0.00001 away, cosines are clamped before the arc sine).

#include "game/driver/driving_posture.h"
#include "game/driver/skeleton.h"

#include <array>
#include <cstddef>

namespace kelv::race::posture {

// Bone indices in the skeleton's fixed order.
namespace bone {
enum : std::size_t {
    pelvis,
    left_thigh,
    left_shank,
    left_foot,
    right_thigh,
    right_shank,
    right_foot,
    lower_spine,
    middle_spine,
    scapula,
    left_upper_arm,
    left_forearm,
    right_upper_arm,
    right_forearm,
    cranium,
    left_clavicle,
    right_clavicle,
    left_hand,
    right_hand,
    neck,
};
} // namespace bone

// The figure model's node of each bone, in the bones' order.
inline constexpr std::array<const char*, kSkeletonBones> kBoneNodes = {
    "PELVIS",      "LTHIGH_BONE",   "LSHANK_BONE",  "LFOOT_BONE",    "RTHIGH_BONE",
    "RSHANK_BONE", "RFOOT_BONE",    "LOWER_SPINE",  "MIDDLE_SPINE",  "SCAPULA",
    "LUPARM_BONE", "LFOREARM_BONE", "RUPARM_BONE",  "RFOREARM_BONE", "CRANIUM",
    "LCLAVICLE",   "RCLAVICLE",     "LHAND_BONE",   "RHAND_BONE",    "NECK_BONE",
};

// hip width, thigh, shank, foot, pelvis, lower spine, middle spine, chest, collar, neck, head,
// shoulder width, upper arm, forearm, hand.
using SkeletonSizes = std::array<F, 15>;

// One frame's targets in the skeleton frame.
struct Target {
    Target();

    Quat rot; // the seat frame's turn
    V3 pelvis;
    V3 left_foot;
    V3 right_foot;
    V3 chest; // the top of the scapula
    V3 left_hand;
    V3 right_hand;
    V3 left_grip; // the hands' grip axes
    V3 right_grip;
    V3 left_up; // the hands' second directions; zero for none
    V3 right_up;
    V3 bend; // with the line to the chest, the plane of the spine's bend
};

// The rest pose, arms straight out to the sides: pos zero, rot the identity.
Skeleton build_skeleton(const SkeletonSizes& sizes);

// Poses the skeleton for one frame; gaze may be null (no look point).
void solve(Controls& controls, Skeleton& skeleton, const Places& places, const Gaze* gaze);

// The stages of the solve, open to tests and benchmarks.
namespace solver {

// rest = to - from, its length and inverse length (0 for a zero length).
void set_vec(Bone& b, V3 from, V3 to);
// The frame's targets; writes the hand modes, shoulder, clavicle and wrist values and clears
// shrug.
void make_target(Controls& controls, const Skeleton& skeleton, const Places& places, Target& target);
// A two-bone limb from root towards target, bending towards the pole's side; soft compresses
// the last stretch of reach, min_bend is the smallest inner angle. Returns lower's new rot.
Quat two_bones(Bone& upper, Bone& lower, V3 pole, V3 root, V3 target, V3 rest_dir, V3 rest_side, F l1, F l2,
               F soft, F min_bend);
// Pelvis and spine towards the chest target, twisted and turned towards look (may be null).
void solve_spine(const Controls& controls, Skeleton& skeleton, const Target& target, const V3* look);
// Clavicles, both arms, wrists and forearm twist.
void solve_arms(Controls& controls, Skeleton& skeleton, const Target& target);
// Thighs, shanks and feet from the pelvis.
void solve_legs(const Controls& controls, Skeleton& skeleton, const Target& target);
// Neck and cranium from the scapula, looking at look (may be null).
void solve_head(Controls& controls, Skeleton& skeleton, const V3* look);
void set_head_pitch(Controls& controls, F a);
void set_head_yaw(Controls& controls, F a, bool has_yaw, F reach);
void roll_head(Controls& controls, V3 up, V3 dir, F gain, F offset);

} // namespace solver

} // namespace kelv::race::posture
