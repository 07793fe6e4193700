#pragma once

// One pose's input to the skeleton solve: the solve's controls, the cockpit's points in figure
// space (the car file's frame turned half a turn about y: x and z negated) and the look point,
// made from a cockpit and the driver's record of the frame. Console floats throughout, one
// torv::ee operation at a time in a fixed order; every cockpit and record gives a posture
// (values out of range are limited where the stages say so, used as given elsewhere).
//
// Pure; any thread. Nothing allocates or fails.

#include "game/driver/driver_state.h"

#include <array>
#include <cstdint>

namespace kelv::race::posture {

// Pairs are indexed 0 for the figure's left, 1 for its right; flags are 0 or not 0.
struct Controls {
    Controls();

    std::array<F, 2> elbow_lift{};
    std::array<F, 2> knee_spread{};
    std::array<F, 2> shank_twist{};
    std::array<F, 2> hand_align{};
    std::array<F, 2> wrist_bend{};
    std::array<F, 2> hand_roll{};
    std::array<F, 2> foot_roll{};
    std::array<F, 2> foot_pitch{};
    std::array<F, 2> shoulder_raise{};
    std::array<F, 2> clavicle_turn{};
    F chest_twist{};
    F pelvis_roll{};
    F hip_twist{};
    F body_lean{};
    F head_nod{};
    F head_tilt{};
    F roll_gain{};
    F roll_offset{};
    F yaw_reach{};
    F look_twist{};
    F head_pitch{};
    F head_yaw{};
    F head_roll{};
    V3 head_up;
    std::int32_t shrug = 0;
    std::int32_t hands_fixed = 0;
    std::array<std::int32_t, 2> crossed{};
    std::int32_t do_spine = 0;
    std::int32_t do_arms = 0;
    std::int32_t do_legs = 0;
    std::int32_t do_head = 0;
    std::int32_t no_spine_twist = 0;
    std::int32_t simple_wrists = 0;
    std::int32_t no_neck_yaw = 0;
    std::int32_t driving = 0;
    std::array<F, 3> lever_weights{};
    F steer{};
    std::array<F, 2> rim_angle_a{};
    std::array<F, 2> rim_angle_b{};
    std::array<F, 2> rim_blend{};
    std::array<F, 2> rim_offset{};
    std::array<F, 2> rim_depth{};
    std::array<F, 2> lever_hold{};
    std::array<F, 2> lever_a{}; // the shifting hand's presets at the lever path's three corners
    std::array<F, 2> lever_b{};
    std::array<F, 2> lever_c{};
    F back_angle{};
    F back_max{};
    F back_min{};
    std::array<V3, 2> foot_offsets{};
    std::array<F, 2> shoulder_extra{};
    std::array<F, 2> clavicle_base{};
    V3 chest_offset;
    V3 chest_lift;
    F torso_extra{};
    std::int32_t passenger = 0;
    std::int32_t reclined = 0;
    std::array<std::int32_t, 2> crossing_mode{}; // 1 always crossed, 2 never
    std::int32_t grip_kind = 0;
    V3 lever_swing;
    std::array<V3, 2> lever_points{};
    std::array<F, 6> lever_twists{}; // (twist, extra) at the three corners
    V3 pelvis_lift;
    F lever_travel{};
};

// The cockpit in figure space. The lever path is the loop lever, lever_grip, lever_end.
struct Places {
    V3 origin;
    Quat rotation;
    V3 left_foot;
    V3 right_foot;
    V3 seat;
    V3 wheel_centre;
    V3 lever;
    V3 lever_grip;
    V3 lever_end;
    std::array<V3, 2> grips{};
    V3 column{0u, 0u, kOne};
    std::array<V3, 2> grip_dirs{V3{0u, 0u, kOne}, V3{0u, 0u, kOne}};
    F wheel_radius{};
    Mat3 wheel_frame; // turns rim-plane vectors into figure space; -z onto the column
    std::int32_t lever_hand = 0; // 0 none, 1 the left hand shifts, 2 the right
    F back_angle{};
    std::int32_t fixed_grips = 0;
    F lever_travel{};
};

struct PostureInput {
    Controls controls;
    Places places;
    Gaze gaze;
    bool has_gaze = false;
};

// Fills the places from the cockpit with the seat moved by shift (car file frame); true when
// the right hand works the lever, so the result is the shifting hand's pair index.
bool set_places(Places& places, const Cockpit& cockpit, V3 shift);

// The still figure of a parked car, posed once.
PostureInput still_posture(const Cockpit& cockpit);

// origin and angles place the seat frame; passenger is the second driving position of a car
// with two figures; by_class applies the limits of the figure classes.
PostureInput driving_posture(const Cockpit& cockpit, const DriverRecord& record, V3 origin, V3 angles,
                             bool passenger, bool by_class);

// a at t equal to 0, b at 1, else every float (a x (1 - t)) + (t x b).
DriverRecord blend_records(const DriverRecord& a, const DriverRecord& b, F t);

// The column and the rim plane's rotation, matrix(between((-0, -0, -1), column)).
void set_column(Places& places, V3 column);
// A reclined figure: reclined set, yaw_reach 0.35.
void set_reclined(Controls& controls);

} // namespace kelv::race::posture
