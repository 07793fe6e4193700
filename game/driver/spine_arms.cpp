/*
 * Poses the trunk and then the arms of the figure for one frame. The spine stage sets pelvis,
 * lower spine, middle spine and scapula so that the chain ends at the chest target; the arm stage
 * hangs clavicles, upper arms, forearms and hands from the scapula's finished position and
 * rotation, so it has to run second. The arms are first solved with a straight hand, then the
 * wrists are shaped while the hand's tip is held, and at the end the hand's twist is shared out up
 * the arm. Angles are in radians, and left and right mirror each other by sign.
 */
#include "game/driver/driver_limits.h"
#include "game/driver/skeleton_solve.h"
#include "game/driver/solve_parts.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"

namespace kelv::race::posture::solver {

namespace ee = torv::ee;

namespace {

using ee::constants::kZero;
// Compared with a squared horizontal distance, so it stands for 0.01 in length.
constexpr F kLookFloor = 0x38D1B717u;     // 0.0001
// One bit below the float nearest to 0.2, as kFourFifths is to 0.8 and kParallel to 0.99; writing
// the decimals instead would change the last bits of a pose.
constexpr F kFifth = 0x3E4CCCCCu;         // 0.19999999
constexpr F kFourFifths = 0x3F4CCCCCu;    // 0.79999995
constexpr F kTwentyDegrees = 0x3EB2B8C1u; // 0.3490658
constexpr F kMinusTwentyDegrees = 0xBEB2B8C1u;
constexpr F kParallel = 0x3F7D70A3u;      // 0.98999995
constexpr F kSoftReach = 0x3CA3D70Au;     // 0.02

bool valid(F c) { return c >= kMinusOne && c <= kOne; }
bool is_zero_vector(V3 v) { return v.x == kZero && v.y == kZero && v.z == kZero; }

// Leaves a zero vector as it is, since there is no length to divide by. The elbow direction in
// solve_arms is zero when the hand lies exactly along the clavicle frame's x axis.
V3 unit_or_same(V3 v) {
    const F vv = dot(v, v);
    return kZero < vv ? v * ee::rsqrt(kOne, vv) : v;
}

// The arm of one side and what its stages share.
struct Arm {
    // Indices into the skeleton's bones, so the struct stays a plain copy and the bones themselves
    // are changed through the skeleton. The shoulder is copied too, which is why both clavicles
    // must be final before the arms are listed.
    std::size_t clavicle, upper, forearm, hand;
    V3 side;      // the rest direction of the arm
    V3 shoulder;  // the clavicle's end
    V3 pole;
    V3 hand_target;
    V3 grip;
    V3 up;
};

} // namespace

// Bends the three spine bones by one shared inner angle in the plane of target.bend, then lays
// twist over the result. Positions are fixed in the first half; the twists that follow turn bones
// about their own lines and so leave the joints where they are.
void solve_spine(const Controls& controls, Skeleton& skeleton, const Target& target, const V3* look) {
    auto& bones = skeleton.values;
    Bone& pelvis = bones[bone::pelvis];
    Bone& lower = bones[bone::lower_spine];
    Bone& middle = bones[bone::middle_spine];
    Bone& scapula = bones[bone::scapula];
    pelvis.pos = target.pelvis;
    pelvis.rot = mul(axis_angle(z_axis(target.rot), -controls.pelvis_roll), target.rot);
    const V3 b = rotate(pelvis.rot, pelvis.rest) + pelvis.pos;
    const F m = lower.length, n = middle.length, o = scapula.length;
    const V3 d = target.chest - b;
    const F dist = ee::sqrt(dot(d, d));
    const F inv = ee::div(kOne, dist);
    // Solves 4mo c^2 - 2n(m + o) c + n^2 + (m - o)^2 - dist^2 = 0 for c, the cosine of the inner
    // angle. With three lengths of 1 and a distance of 2, g is 64 and the roots are 1.5 and -0.5;
    // the second gives an inner angle of 120 degrees.
    const SpineFit fit = spine_fit(m, n, o, dist);
    const F a = fit.a, g = fit.g;
    F inner, lean;
    // The chest is nearer than an equal-angle chain can fold, so there is no real root and a fixed
    // fold is taken from the lengths alone.
    if (g < kZero) {
        if (n < a) {
            inner = kQuarterTurn - asin(ee::div(n, a));
            lean = kQuarterTurn - inner;
        } else {
            inner = kZero;
            lean = kHalfTurn;
        }
    } else {
        const F r = ee::sqrt(g);
        const F s = fit.s;
        const F den = (m * ee::constants::kEight) * o;
        const F c1 = ee::div(s + r, den);
        const F c2 = ee::div(s - r, den);
        // With no usable root the chain stays straight, which is what happens when the chest is
        // out of reach. Of two usable roots the smaller cosine wins, which is the larger inner
        // angle and so the straighter back.
        F c = kMinusOne;
        if (valid(c1) && valid(c2)) c = c2 < c1 ? c2 : c1;
        else if (valid(c1)) c = c1;
        else if (valid(c2)) c = c2;
        inner = magnitude(kQuarterTurn - asin(c));
        const F si = ee::sin(inner);
        // l and k are the chain's end measured along and across the middle bone; from them comes
        // lean, the angle between the lower spine and the line to the chest. For lengths 1, 1, 1
        // and distance 2, l is 2, k is 0 and lean is 60 degrees.
        const F l = n - (a * c);
        const F gg = m - o;
        const F k = gg * si;
        const F nn = ee::rsqrt(kOne, (l * l) + (k * k));
        const F p = l * nn;
        const F kn = k * nn;
        const F h = limited((p * (-c)) + (kn * si), kMinusOne, kOne);
        lean = magnitude(kQuarterTurn - asin(h));
    }
    const V3 u = d * inv;
    const V3 ax = normalized(cross(u, target.bend));
    const V3 side = rotate(axis_angle(ax, kQuarterTurn), u);
    const Quat r0 = align(V3{kZero, kOne, kZero}, V3{kMinusZero, kMinusZero, kMinusOne}, u, side);
    lower.rot = mul(axis_angle(ax, lean), r0);
    lower.pos = b;
    const V3 mid = rotate(lower.rot, lower.rest) + lower.pos;
    // Turns from the lower spine back towards the line to the chest. In the example above the
    // bones stand at 60, 0 and -60 degrees to that line, so the chain comes back to it at its end.
    const V3 ax2 = normalized(cross(normalized(mid - b), u));
    middle.rot = mul(axis_angle(ax2, kHalfTurn - inner), lower.rot);
    middle.pos = mid;
    scapula.pos = rotate(middle.rot, middle.rest) + middle.pos;
    scapula.rot = mul(axis_angle(ax2, kHalfTurn - inner), middle.rot);

    if (controls.no_spine_twist == 0) {
        // The pelvis takes the hip twist and the scapula the chest twist, with the bones between
        // weighted by length. For twists 0.1 and 0.5 and lengths 1 and 3, t is 0.1 and the lower
        // spine gets 0.2.
        const F t = ee::div(controls.chest_twist - controls.hip_twist, pelvis.length + lower.length);
        pelvis.rot = mul(axis_angle(bone_direction(pelvis), controls.hip_twist), pelvis.rot);
        lower.rot = mul(axis_angle(bone_direction(lower), controls.hip_twist + (t * pelvis.length)), lower.rot);
        middle.rot = mul(axis_angle(bone_direction(middle), controls.chest_twist - (t * lower.length)), middle.rot);
        scapula.rot = mul(axis_angle(bone_direction(scapula), controls.chest_twist), scapula.rot);
        if (look) {
            const V3 lv = *look - scapula.pos;
            const F ol = ((lv.x * lv.x) + kZero) + (lv.z * lv.z);
            // A look point almost straight above or below the scapula has no usable horizontal
            // direction, so it adds no twist.
            if (kLookFloor < ol) {
                const V3 fz = rotate(scapula.rot, V3{kZero, kZero, kOne});
                const V3 hz = V3{lv.x, kZero, lv.z} * ee::rsqrt(kOne, ol);
                const V3 k = bone_direction(scapula);
                // The chest follows a quarter of the angle to the look point: 60 degrees off gives
                // 15, while 100 gives 25 and is cut to 20 before look_twist scales it. Below an
                // upward part of 0.2 the turn fades, to half at 0.1 and to none at 0, without a
                // step at 0.2.
                F tt = signed_angle_about(fz, hz, k) * ee::constants::kQuarter;
                if (k.y < kFifth) tt = tt * limited(k.y * ee::constants::kFive, kZero, kOne);
                const F tw = limited(tt, kMinusTwentyDegrees, kTwentyDegrees) * controls.look_twist;
                scapula.rot = mul(axis_angle(bone_direction(scapula), tw), scapula.rot);
                middle.rot = mul(axis_angle(bone_direction(middle), tw * kHalf), middle.rot);
            }
        }
    }
    const Quat q = scapula.rot;
    // The products above let the length drift from 1, and the arms and head build on this
    // rotation.
    const F nq = ee::rsqrt(kOne, (((q.x * q.x) + (q.y * q.y)) + (q.z * q.z)) + (q.w * q.w));
    scapula.rot = {q.x * nq, q.y * nq, q.z * nq, q.w * nq};
}

// Needs the scapula of the same frame. With simple_wrists set it returns after a plain hand and
// forearm turn, skipping alignment, wrist bend, hand roll and the final twist sharing.
void solve_arms(Controls& controls, Skeleton& skeleton, const Target& target) {
    auto& bones = skeleton.values;
    const Bone& scapula = bones[bone::scapula];
    const Mat3 sm = matrix(scapula.rot);
    Bone& clav_l = bones[bone::left_clavicle];
    Bone& clav_r = bones[bone::right_clavicle];
    clav_l.pos = transform(sm, scapula.left_joint) + scapula.pos;
    clav_r.pos = transform(sm, scapula.right_joint) + scapula.pos;

    clav_l.rot = mul(scapula.rot, about_y_z(-controls.shoulder_raise[0], controls.clavicle_turn[0]));
    if (controls.crossed[0] == 0) {
        // The grip is read in the scapula's own frame, where its positive x part turns the
        // clavicle by up to 18 degrees. Crossed arms skip this.
        const V3 c = rotate(inverse(scapula.rot), target.left_grip);
        clav_l.rot = post_z(clav_l.rot, limited(c.x, kZero, kOne) * kTenthTurn);
    }
    const V3 sh_l = bone_end(clav_l);
    clav_r.rot = mul(scapula.rot, about_y_z(controls.shoulder_raise[1], -controls.clavicle_turn[1]));
    if (controls.crossed[1] == 0) {
        const V3 c = rotate(inverse(scapula.rot), target.right_grip);
        clav_r.rot = post_z(clav_r.rot, limited(c.x, kZero, kOne) * kMinusTenthTurn);
    }
    const V3 sh_r = bone_end(clav_r);

    Arm arms[2] = {
        {bone::left_clavicle, bone::left_upper_arm, bone::left_forearm, bone::left_hand, V3{kOne, kZero, kZero},
         sh_l, V3{}, target.left_hand, target.left_grip, target.left_up},
        {bone::right_clavicle, bone::right_upper_arm, bone::right_forearm, bone::right_hand,
         V3{kMinusOne, kMinusZero, kMinusZero}, sh_r, V3{}, target.right_hand, target.right_grip, target.right_up},
    };
    const V3 up = rotate(target.rot, V3{kZero, kOne, kZero});
    const V3 down{kMinusZero, kMinusOne, kMinusZero};
    for (int s = 0; s < 2; ++s) {
        Arm& arm = arms[s];
        // Positive when the grip axis points above the seat's horizontal plane.
        const F ga = kQuarterTurn - angle_between(up, arm.grip);
        const Mat3 mc = matrix(inverse(bones[arm.clavicle].rot));
        const V3 dn = normalized(transform(mc, arm.hand_target - arm.shoulder));
        // The elbow direction is worked out in the clavicle's frame. Both forms give (0, 0, dn.y)
        // at dn.z = 0, so the elbow does not jump when the hand passes that plane.
        V3 v = kZero < dn.z ? V3{kZero, -dn.z, dn.y} : V3{-dn.z, kZero, dn.y};
        v = unit_or_same(v);
        F e = controls.elbow_lift[s] * limited(dn.z + kHalf, kZero, kOne);
        // An upward grip sets a least lift: 45 degrees gives 0.375, even where elbow_lift asks for
        // less.
        if (kZero < ga) e = limited(ee::max(e, ee::div(ga * ee::constants::kThreeQuarters, kQuarterTurn)), kZero, kOne);
        v = turned_towards(v, arm.side, nullptr, e);
        v = turned_towards(v, down, &arm.side, dot(dn, arm.side));
        if (kParallel < magnitude(dot(v, dn))) v = dn;
        v = unit_or_same(v);
        arm.pole = transform(transposed(mc), v);
    }

    const F mb = least_bend();
    // Forearm and hand count as one straight bone here, so it is the hand's far end that is sent
    // to the target. The hand is then laid along the forearm.
    for (const Arm& arm : arms)
        two_bones(bones[arm.upper], bones[arm.forearm], arm.pole, arm.shoulder, arm.hand_target, arm.side, down,
                  bones[arm.upper].length, bones[arm.forearm].length + bones[arm.hand].length, kZero, mb);
    for (const Arm& arm : arms) {
        bones[arm.hand].pos = bone_end(bones[arm.forearm]);
        bones[arm.hand].rot = bones[arm.forearm].rot;
    }

    if (controls.simple_wrists != 0) {
        // Both turns are measured before any bone moves; the hand takes about 0.8 of its turn and
        // the forearm 0.2.
        F turn[2];
        for (int s = 0; s < 2; ++s) {
            const Bone& hand = bones[arms[s].hand];
            turn[s] = signed_angle_about(negated(z_axis(hand.rot)), arms[s].grip, bone_direction(hand));
        }
        for (int s = 0; s < 2; ++s) {
            Bone& hand = bones[arms[s].hand];
            hand.rot = mul(axis_angle(bone_direction(hand), turn[s] * kFourFifths), hand.rot);
        }
        for (int s = 0; s < 2; ++s) {
            Bone& forearm = bones[arms[s].forearm];
            forearm.rot = mul(axis_angle(bone_direction(forearm), turn[s] * kFifth), forearm.rot);
        }
        return;
    }

    // A wrist_bend of 0.5 is straight; 1 gives 45 degrees on the left and -45 on the right.
    const F wrist[2] = {(controls.wrist_bend[0] - kHalf) * kQuarterTurn,
                        (kHalf - controls.wrist_bend[1]) * kQuarterTurn};
    // Solves the arm again for a wrist that has moved, now with the forearm's length alone. Taking
    // hand.pos from the forearm's end afterwards keeps the joint closed even when the wrist was
    // out of reach.
    auto reach_again = [&](const Arm& arm) {
        two_bones(bones[arm.upper], bones[arm.forearm], arm.pole, arm.shoulder, bones[arm.hand].pos, arm.side, down,
                  bones[arm.upper].length, bones[arm.forearm].length, kSoftReach, mb);
        bones[arm.hand].pos = bone_end(bones[arm.forearm]);
    };
    for (int s = 0; s < 2; ++s) {
        const Arm& arm = arms[s];
        const F weight = controls.hand_align[s];
        if (!(weight > kZero)) continue;
        Bone& hand = bones[arm.hand];
        const V3 tip = bone_end(hand);
        const Quat f = bones[arm.forearm].rot;
        const V3 zf = negated(z_axis(f));
        const Quat a = is_zero_vector(arm.up) ? between(zf, arm.grip) : align(zf, y_axis(f), arm.grip, arm.up);
        const Quat sq = slerp(f, mul(a, f), weight);
        hand.rot = mul(axis_angle(negated(z_axis(sq)), -wrist[s]), sq);
        // Moves the wrist by as much as the turn displaced the tip, so the tip stays where it was
        // before the arm is solved again.
        hand.pos = hand.pos + (tip - bone_end(hand));
        reach_again(arm);
    }
    if (controls.hands_fixed != 1) {
        for (int s = 0; s < 2; ++s) {
            const Arm& arm = arms[s];
            Bone& hand = bones[arm.hand];
            const V3 tip = bone_end(hand);
            // Solving the arm again changed the forearm's direction, so the hand is first brought
            // back in line with it and the wrist bend is then applied afresh.
            hand.rot = mul(between(bone_direction(hand), bone_direction(bones[arm.forearm])), hand.rot);
            hand.rot = mul(axis_angle(z_axis(hand.rot), wrist[s]), hand.rot);
            hand.pos = (tip - bone_end(hand)) + hand.pos;
            reach_again(arm);
        }
    }
    if (!(controls.hand_roll[0] == kZero)) {
        Bone& hand = bones[bone::left_hand];
        hand.rot = mul(axis_angle(bone_direction(hand), controls.hand_roll[0]), hand.rot);
    }
    if (!(controls.hand_roll[1] == kZero)) {
        Bone& hand = bones[bone::right_hand];
        hand.rot = mul(axis_angle(bone_direction(hand), -controls.hand_roll[1]), hand.rot);
    }
    static constexpr F kForearmShare[2] = {F{0x3F333333u}, F{0x3F2A7EF9u}};
    static constexpr F kUpperShare[2] = {F{0x3E800000u}, F{0x3EAA7EF9u}};
    for (int s = 0; s < 2; ++s) {
        const Arm& arm = arms[s];
        Bone& forearm = bones[arm.forearm];
        Bone& upper = bones[arm.upper];
        const V3 a = bone_direction(forearm);
        const V3 b = bone_direction(upper);
        F t = signed_angle_about(y_axis(forearm.rot), y_axis(bones[arm.hand].rot), a);
        // Crossed arms take the other way round past a quarter turn: 100 degrees on the left
        // becomes -260, and -100 on the right becomes 260.
        if (s == 0 && controls.crossed[0] != 0 && t > kQuarterTurn) t = t - kFullTurn;
        if (s == 1 && controls.crossed[1] != 0 && t < -kQuarterTurn) t = t + kFullTurn;
        // Left and right use different shares, 0.7 and 0.25 against 0.666 and 0.333. Turning about
        // the bones' own lines leaves elbow and wrist in place.
        forearm.rot = mul(axis_angle(a, t * kForearmShare[s]), forearm.rot);
        upper.rot = mul(axis_angle(b, t * kUpperShare[s]), upper.rot);
    }
}

} // namespace kelv::race::posture::solver
