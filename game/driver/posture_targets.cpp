/*
 * Turns the frame's controls, the skeleton's bone lengths and the wheel, seat and lever places
 * into targets for pelvis, chest, hands and feet. make_target solves the hands first and the chest
 * after them, because the shoulder and pitch terms measure the hands against the chest. It also
 * writes results back into Controls, among them crossed, shoulder_raise and hand_roll. Points stay
 * in figure space until the end, where places.rotation and places.origin carry them out.
 * set_column keeps wheel_frame in step with the column, which the rim helpers depend on.
 */
#include "game/driver/driver_limits.h"
#include "game/driver/driving_posture.h"
#include "game/driver/hand_solve.h"
#include "game/driver/skeleton_solve.h"
#include "game/driver/solve_parts.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using ee::constants::kZero;
using namespace solver;
constexpr F kEighthTurn = 0x3F490FDAu;   // 0.7853981
constexpr F kLeanRange = 0x3E199999u;    // 0.14999999
constexpr F kTwentieth = 0x3D4CCCCCu;    // 0.049999997
constexpr F kReachSide = 0x3E714637u;    // 0.23561941
constexpr F kReachFront = 0xBEF14637u;   // -0.47123882

// 1 - a / b held to [0, 1].
F ramp(F a, F b) {
    // With v = -b, q * a is -a / b and q * v is 1. For a = 0.05 and b = 0.2 the result is 0.75; a
    // negative a is held at 1, and an a beyond b at 0.
    const F v = kZero - b;
    const F q = ee::div(kOne, v);
    return limited((q * a) + (q * v), kZero, kOne);
}

F length_of(V3 v) { return ee::sqrt(dot(v, v)); }

// The corners of the lever path's segment at t, and the share R of the second.
struct Segment {
    bool on = false;
    int i = 0;
    int j = 0;
    F r{};
};

// Splits the travel as rim::lever_at does: t = 2.25 gives corners 2 and 0 with r = 0.25, and a
// negative t extrapolates on corners 1 and 2. Beyond 3 the segment is off, so make_target uses no
// lever weights or offsets.
Segment segment_at(F t) {
    if (t >= kZero && t <= kOne) return {true, 0, 1, t};
    if ((t > kOne && t <= ee::constants::kTwo) || t < kZero) return {true, 1, 2, t - kOne};
    if (t > ee::constants::kTwo && t <= ee::constants::kThree) return {true, 2, 0, t - ee::constants::kTwo};
    return {};
}

F blend(F a, F b, const Segment& s, F u) { return (a * u) + (b * s.r); }

// The torso's lean that fits the spine chain to the seated height g.
F torso_lean(const Controls& controls, const Skeleton& skeleton, F g) {
    const auto& bones = skeleton.values;
    if (controls.reclined != 0) return controls.back_angle;
    const F dd = g - bones[bone::pelvis].length;
    const F m = bones[bone::lower_spine].length, n = bones[bone::middle_spine].length;
    const F o = bones[bone::scapula].length;
    // The fit yields the two roots of a quadratic in a cosine, c1 and c2. Roots outside [-1, 1]
    // belong to no angle and are dropped; without a usable root the lean stays at back_angle.
    const SpineFit fit = spine_fit(m, n, o, dd);
    const F disc = fit.g;
    const F r = ee::sqrt(disc);
    const F k = ee::div(kOne, (m * ee::constants::kEight) * o);
    const F c1 = (fit.s - r) * k;
    const F c2 = (fit.s + r) * k;
    const bool ok1 = c1 >= kMinusOne && c1 <= kOne, ok2 = c2 >= kMinusOne && c2 <= kOne;
    F c;
    // The smaller cosine is the larger angle, so the more strongly bent solution wins.
    if (ok1 && ok2) c = c2 < c1 ? c2 : c1;
    else if (ok1) c = c1;
    else if (ok2) c = c2;
    else return controls.back_angle;
    const F b = kQuarterTurn - asin(c);
    if (magnitude(b) <= kQuarterTurn) return controls.back_angle;
    // Treats the middle bone n as the base of an isosceles triangle whose legs prolong the two
    // outer bones until they meet. With n = 0.2 and b at 120 degrees, the base angle is 60 degrees
    // and each leg is 0.1 / 0.5 = 0.2. The quarter-turn test above keeps the cosine from reaching
    // 0.
    const F ee_ = ee::div(n * kHalf, ee::cos(kHalfTurn - magnitude(b)));
    const F x = triangle_angle(ee_ + o, dd, ee_ + m);
    return kZero < x ? controls.back_angle - x : controls.back_angle;
}

} // namespace

Target::Target()
    : rot{kZero, kZero, kZero, kOne}, left_grip{kZero, kZero, kOne}, right_grip{kMinusZero, kMinusZero, kMinusOne},
      bend{kMinusZero, kMinusZero, kMinusOne} {}

// Change the column through here: setting places.column alone would leave wheel_frame pointing
// along the old one. The column must have unit length, as between expects.
void set_column(Places& places, V3 column) {
    places.column = column;
    places.wheel_frame = matrix(between(V3{0x80000000u, 0x80000000u, kMinusOne}, column));
}

// The flag makes torso_lean return back_angle unfitted and adds kTenthTurn to both clavicle turns.
void set_reclined(Controls& controls) {
    controls.reclined = 1;
    controls.yaw_reach = limited(F{0x3EB33333u}, torv::ee::constants::kZero, kOne);
}

namespace solver {

void make_target(Controls& controls, const Skeleton& skeleton, const Places& places, Target& target) {
    const auto& bones = skeleton.values;
    target.rot = places.rotation;
    // rim::lever_at reads places.lever_travel instead, so the two values must agree for the
    // lever's place and these blended offsets to belong to the same segment.
    const F t = controls.lever_travel;
    const Segment seg = segment_at(t);
    const F u = kOne + (-seg.r);
    // v is the phase given to single_hand. Off the path it is 0, which keeps both hands on the
    // rim.
    const F v = seg.on ? blend(controls.lever_weights[seg.i], controls.lever_weights[seg.j], seg, u) : kZero;

    HandSolve left, right;
    left.side = 0;
    right.side = 1;
    if (controls.do_arms != 0) {
        if (places.fixed_grips == 1) {
            controls.hands_fixed = 1;
            fixed_hand(left, places);
            fixed_hand(right, places);
        } else if (controls.passenger != 0) {
            free_hand(left, places);
            free_hand(right, places);
        } else {
            V3 offset;
            F twist0{}, extra0{}, hold_l{}, hold_r{};
            if (seg.on) {
                const V3 points[3] = {controls.lever_swing, controls.lever_points[0], controls.lever_points[1]};
                const std::array<F, 2>* holds[3] = {&controls.lever_a, &controls.lever_b, &controls.lever_c};
                const F rr = seg.r;
                offset = (points[seg.i] * u) + (points[seg.j] * rr);
                twist0 = (controls.lever_twists[2 * seg.i] * u) + (controls.lever_twists[2 * seg.j] * rr);
                extra0 = (controls.lever_twists[2 * seg.i + 1] * u) + (controls.lever_twists[2 * seg.j + 1] * rr);
                // Stored as the difference from the resting lever_hold, which is added back for
                // hand_roll below. With a blend of 0.5 and a rest of 0.2 the difference is 0.3,
                // and half the lever weight gives 0.15 + 0.2 = 0.35.
                hold_l = (((*holds[seg.i])[0] * u) + ((*holds[seg.j])[0] * rr)) - controls.lever_hold[0];
                hold_r = (((*holds[seg.i])[1] * u) + ((*holds[seg.j])[1] * rr)) - controls.lever_hold[1];
            }
            controls.hands_fixed = 0;
            for (HandSolve* hs : {&left, &right}) {
                const int s = hs->side;
                // The other hand keeps zero rim_offset and rim_depth and so grips at the plain
                // wheel radius.
                if (!shifts(places, s)) continue;
                hs->lever_offset = offset;
                hs->lever_twist = twist0;
                hs->lever_extra = extra0;
                hs->rim_offset = controls.rim_offset[s];
                hs->rim_depth = controls.rim_depth[s];
            }
            left.lever_hold = hold_l;
            left.grip_kind = controls.grip_kind;
            right.lever_hold = hold_r;
            right.grip_kind = controls.grip_kind;
            left.crossed = single_hand(left, controls.rim_angle_a[0], controls.rim_angle_b[0], places,
                                       controls.rim_blend[0], v)
                               ? 1
                               : 0;
            right.crossed = single_hand(right, controls.rim_angle_a[1], controls.rim_angle_b[1], places,
                                        controls.rim_blend[1], v)
                                ? 1
                                : 0;
        }
    } else {
        controls.hands_fixed = 0;
        easy_hand(left, places);
        easy_hand(right, places);
    }
    const HandSolve* solves[2] = {&left, &right};
    for (int s = 0; s < 2; ++s) {
        const std::int32_t mode = controls.crossing_mode[s];
        // Mode 1 forces the hand crossed and mode 2 uncrossed; other modes take the solve's own
        // answer.
        controls.crossed[s] = mode == 1 ? 1 : mode == 2 ? 0 : solves[s]->crossed;
    }

    F lean = controls.body_lean;
    if (controls.driving == 0)
        lean = (((ee::div(controls.body_lean + kEighthTurn, kEighthTurn + kEighthTurn)) - kHalf) * kLeanRange) *
               kHalfTurn;
    // The seated height loses a twentieth at back_angle 0 and nothing at a quarter turn, where the
    // cosine vanishes.
    const F g = ((((bones[bone::pelvis].length + bones[bone::lower_spine].length) + bones[bone::middle_spine].length) +
                  bones[bone::scapula].length) +
                 controls.torso_extra) *
                (kOne - (ee::cos(controls.back_angle) * kTwentieth));
    const V3 foot_l = places.left_foot + controls.foot_offsets[0];
    const V3 foot_r = places.right_foot + controls.foot_offsets[1];
    const F h = torso_lean(controls, skeleton, g);
    F sh, ch;
    ee::sincos(h, sh, ch);
    // The axis is perpendicular to the torso vector, so lean tips the chest sideways without
    // changing its distance g from the seat.
    V3 c = rotate(axis_angle(V3{kZero, -sh, ch}, lean), V3{kZero, g * ch, g * sh});
    c = (c + places.seat) + controls.chest_offset;

    const V3 pl = left.place, pr = right.place;
    if (controls.do_arms != 0) {
        // The ramps are largest when a hand is close to the chest and reach 0 at full clavicle or
        // arm length. The right hand's x difference is reversed because its side is -x.
        const F al = ramp(pl.x - c.x, bones[bone::left_clavicle].length) * kReachSide;
        const F bl = ramp(pl.z - c.z, (bones[bone::left_upper_arm].length + bones[bone::left_forearm].length) +
                                          bones[bone::left_hand].length) *
                     kReachFront;
        const F ar = ramp(c.x - pr.x, bones[bone::right_clavicle].length) * kReachSide;
        const F br = ramp(pr.z - c.z, (bones[bone::right_upper_arm].length + bones[bone::right_forearm].length) +
                                          bones[bone::right_hand].length) *
                     kReachFront;
        const F pitch = ((al * kTwentieth) + kZero) + (ar * kTwentieth);
        const F quarter = ee::constants::kQuarter, three_q = ee::constants::kThreeQuarters;
        // Each shoulder takes its own hand's terms in full and loses a quarter of the other's.
        // With all ramps at 0 both get three quarters of kTenthTurn plus their extra.
        controls.shoulder_raise[1] =
            (((((kTenthTurn - (al * quarter)) - (bl * quarter)) + ar) + br) * three_q) + controls.shoulder_extra[1];
        controls.shoulder_raise[0] =
            (((((al + kTenthTurn) + bl) - (ar * quarter)) - (br * quarter)) * three_q) + controls.shoulder_extra[0];
        // The chest pitches about the seat, not the origin. This comes after the ramps, which
        // measure from the unpitched chest, and before the triangles below, which use the pitched
        // one.
        c = rotate(about_x(pitch), c - places.seat) + places.seat;
    }

    const F swing = controls.reclined != 0 ? kTenthTurn : kZero;
    controls.clavicle_turn[0] = controls.clavicle_base[0] + swing;
    controls.clavicle_turn[1] = controls.clavicle_base[1] + swing;
    controls.shrug = 0;

    if (controls.do_arms != 0) {
        const V3 wc = places.wheel_centre;
        const F dc = length_of(c - wc);
        const F tl = triangle_angle(length_of(pl - c), length_of(wc - pl), dc);
        const F tr = triangle_angle(length_of(pr - c), length_of(wc - pr), dc);
        const F l = limited(kQuarterTurn - tl, kMinusSeventyTwo, kSeventyTwo);
        const F r = limited(kQuarterTurn - tr, kMinusSeventyTwo, kSeventyTwo);
        target.left_grip = left.axis;
        target.right_grip = right.axis;
        // The two hands turn in opposite senses about their grip axes, so equal angles give
        // mirrored poses.
        target.left_up = rotate(axis_angle(left.axis, -l), left.normal);
        target.right_up = rotate(axis_angle(right.axis, r), right.normal);
        for (int s = 0; s < 2; ++s) {
            const HandSolve& hs = *solves[s];
            controls.wrist_bend[s] = limited(hs.twist, kZero, kOne);
            controls.hand_align[s] = limited(hs.rim_weight, kZero, kOne);
            // On the rim lever_weight is 0 and the roll is the resting lever_hold; on the lever it
            // reaches the blended hold.
            controls.hand_roll[s] = hs.lever_weight + controls.lever_hold[s];
        }
    }

    const Mat3 tm = matrix(places.rotation);
    const V3 p0 = places.origin;
    target.pelvis = transform(tm, places.seat + controls.pelvis_lift) + p0;
    target.left_hand = transform(tm, pl) + p0;
    target.right_hand = transform(tm, pr) + p0;
    // chest_lift is added after the transform, so it does not turn with the figure, unlike
    // pelvis_lift, which is added before.
    target.chest = (transform(tm, c) + p0) + controls.chest_lift;
    // Without legs the foot targets keep whatever the caller left in them.
    if (controls.do_legs != 0) {
        target.left_foot = transform(tm, foot_l) + p0;
        target.right_foot = transform(tm, foot_r) + p0;
    }
    // The opposite of the lean axis used for the chest, so it stays perpendicular to the torso
    // line before lean and pitch.
    target.bend = rotate(target.rot, V3{kZero, sh, -ch});
}

} // namespace solver

} // namespace kelv::race::posture
