// The skeleton solve: the rest skeleton, the two-bone reach, the frame's targets, the spine,
// arms, legs and head stages; reach of the solved hands and ankles; hostile values; and the
// scripted drive's postures solved and digested.

#include "game/driver/skeleton_solve.h"

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "game/driver/hand_solve.h"
#include "tests/game/driver/driver_plain.h"
#include "tests/game/driver/posture_compare.h"
#include "tests/game/driver/posture_table.h"
#include "tests/game/driver/skeleton_plain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
using namespace solver;

// Raw bit patterns, because many checks compare bits: 0x80000000 equals zero as a number but
// differs from 0u bit for bit.
constexpr F kZero = 0u, kNegZero = 0x80000000u;

// Crosses from host floats into the solver's number type; host() is the way back. Exact
// expectations are computed in F and compared by bits, while tolerance checks go through host().
F fl(float v) { return ee::from_host(v); }
float host(F v) { return ee::to_host(v); }
V3 v3(float x, float y, float z) { return {fl(x), fl(y), fl(z)}; }
// Works in host floats, so the measurement doesn't lean on the solver's own vector arithmetic. The
// results are only good for EXPECT_NEAR style checks, not for bit comparison.
float hdot(V3 a, V3 b) { return host(a.x) * host(b.x) + host(a.y) * host(b.y) + host(a.z) * host(b.z); }
float hdist(V3 a, V3 b) {
    const float x = host(a.x) - host(b.x), y = host(a.y) - host(b.y), z = host(a.z) - host(b.z);
    return std::sqrt(x * x + y * y + z * z);
}

SkeletonSizes standard_sizes() { return test::standard_skeleton_sizes(); }
Cockpit cockpit_of() { return test::posture_table_cockpits()[0]; }

// A symmetric record: the rim angles mirror each other at -1.2 and 1.2, and the a and b pairs are
// equal. Fields not set here keep the defaults of DriverRecord.
DriverRecord record_of() {
    DriverRecord r;
    r.rim_angle_a = {fl(-1.2f), fl(1.2f)};
    r.rim_angle_b = {fl(-1.2f), fl(1.2f)};
    r.elbow = {fl(0.5f), fl(0.5f)};
    return r;
}

// Returns a fresh value on each call, so a test may change its controls and places without
// affecting another.
PostureInput posture_of() { return driving_posture(cockpit_of(), record_of(), V3{}, V3{}, false, true); }


// Rest skeleton.

TEST(BuildSkeleton, ZeroSizesGiveZeroBones) {
    const Skeleton sk = build_skeleton(SkeletonSizes{});
    // With zero sizes each bone's length is zero, and the inverse length must then come out as
    // zero too, not as the result of a division by zero.
    for (std::size_t i = 0; i < kSkeletonBones; ++i) {
        const Bone& b = sk.values[i];
        SCOPED_TRACE(kBoneNodes[i]);
        // Uses is_zero instead of bits because the sign of a zero rest component is left open
        // here. The lengths below must be exactly positive zero.
        EXPECT_TRUE(ee::is_zero(b.rest.x) && ee::is_zero(b.rest.y) && ee::is_zero(b.rest.z));
        EXPECT_EQ(b.length.bits, 0u);
        EXPECT_EQ(b.inv_length.bits, 0u);
        // This is the bit pattern of 1.0, so even a bone with no length starts with an identity
        // rotation.
        EXPECT_EQ(b.rot.w.bits, 0x3F800000u);
    }
}

TEST(BuildSkeleton, HipsClaviclesAndRestPose) {
    SkeletonSizes s = standard_sizes();
    const Skeleton sk = build_skeleton(s);
    // Left is +x and right is -x throughout. The expected values go through fl() or F arithmetic
    // so that they carry the same rounding as the solver's.
    EXPECT_EQ(sk.values[bone::pelvis].left_joint.x.bits, fl(0.15f).bits);
    EXPECT_EQ(sk.values[bone::pelvis].right_joint.x.bits, fl(-0.15f).bits);
    EXPECT_EQ(sk.values[bone::scapula].left_joint.x.bits, (s[11] * F{0x3CA3D70Au}).bits);
    // A rest vector is the difference of two summed points, so it carries both sums' rounding.
    const F cl = s[11] * F{0x3CA3D70Au}, cr = (-s[11]) * F{0x3CA3D70Au};
    // Repeats the builder's order of operations: add the offset to the joint, then subtract the
    // joint again. Shortening it to the bare product could differ in the last bits, which is why
    // the plain product is only checked with a tolerance afterwards.
    EXPECT_EQ(sk.values[bone::left_clavicle].rest.x.bits, ((cl + (s[11] * F{0x3EF5C28Fu})) - cl).bits);
    EXPECT_EQ(sk.values[bone::right_clavicle].rest.x.bits, ((cr + ((-s[11]) * F{0x3EF5C28Fu})) - cr).bits);
    EXPECT_NEAR(host(sk.values[bone::left_clavicle].rest.x), 0.4f * 0.48f, 1e-7f);
    // The scapula spans chest and collar; the arms lie along x, the legs down, the feet forward.
    EXPECT_NEAR(host(sk.values[bone::scapula].length), 0.18f, 1e-6f);
    EXPECT_GT(host(sk.values[bone::left_upper_arm].rest.x), 0.0f);
    EXPECT_LT(host(sk.values[bone::right_hand].rest.x), 0.0f);
    EXPECT_LT(host(sk.values[bone::left_shank].rest.y), 0.0f);
    EXPECT_GT(host(sk.values[bone::right_foot].rest.z), 0.0f);
    // An inverse length of 4 means a standard forearm of 0.25.
    EXPECT_NEAR(host(sk.values[bone::left_forearm].inv_length), 4.0f, 1e-5f);
    for (const Bone& b : sk.values) {
        // ORing the patterns gives zero only if each component is positive zero; a single negative
        // zero would fail the check.
        EXPECT_EQ(b.pos.x.bits | b.pos.y.bits | b.pos.z.bits, 0u);
        EXPECT_EQ(b.rot.x.bits | b.rot.y.bits | b.rot.z.bits, 0u);
        EXPECT_EQ(b.rot.w.bits, 0x3F800000u);
    }
    // The std::string on the right makes this compare the text of the names.
    EXPECT_EQ(kBoneNodes[bone::neck], std::string("NECK_BONE"));
    EXPECT_EQ(kBoneNodes[bone::left_clavicle], std::string("LCLAVICLE"));
}

// Two bones: l1 0.5, l2 0.4 from the origin, rest along +x with -y as the side.

struct Limb {
    // A limb that can be posed repeatedly. Both bones start on the origin, and reach() moves and
    // turns them in place, so a test that needs a clean start makes a new Limb.
    Bone upper, lower;
    Limb() {
        set_vec(upper, V3{}, v3(0.5f, 0, 0));
        set_vec(lower, V3{}, v3(0.4f, 0, 0));
    }
    // The bend pole and the rest side are both -y, and the root is the origin. The last argument
    // is the minimum bend, 5 degrees turned into radians by the second factor. With soft left at
    // zero there is no compression near full reach.
    Quat reach(V3 target, F soft = kZero) {
        return two_bones(upper, lower, v3(0, -1, 0), V3{}, target, v3(1, 0, 0), v3(0, -1, 0), upper.length,
                         lower.length, soft, F{0x40A00000u} * F{0x3C8EFA35u});
    }
};

TEST(TwoBones, BeyondReachPointsStraightAtTheTarget) {
    // The targets lie about 2, 1.58 and 3.0 from the root, all beyond the limb's full length of
    // 0.9, and they point along different axes so that no single direction is favoured.
    for (V3 target : {v3(0, 0, 2), v3(1.5f, 0.3f, -0.4f), v3(-0.2f, -3, 0.1f)}) {
        Limb l;
        const Quat r = l.reach(target);
        // The returned quaternion is the lower bone's rotation; one component is enough to tie the
        // two together here.
        EXPECT_EQ(r.x.bits, l.lower.rot.x.bits);
        const float n = hdist(target, V3{});
        const V3 du = bone_direction(l.upper), dl = bone_direction(l.lower);
        const float tx = host(target.x) / n, ty = host(target.y) / n, tz = host(target.z) / n;
        // The console's turns are good to about a thousandth.
        EXPECT_NEAR(host(du.x), tx, 2e-3f);
        EXPECT_NEAR(host(du.y), ty, 2e-3f);
        EXPECT_NEAR(host(du.z), tz, 2e-3f);
        // Tighter than the checks against the target, since this one asks only that the two bones
        // agree with each other: a dot product of 1 means the middle joint is straight.
        EXPECT_NEAR(hdot(du, dl), 1.0f, 1e-5f);
        // The lower bone starts where the upper one ends, so its distance from the root must still
        // be the upper length of 0.5. A stretched limb would fail here even while pointing the
        // right way.
        EXPECT_NEAR(hdist(l.lower.pos, V3{}), 0.5f, 1e-5f);
    }
}

TEST(TwoBones, TargetOnTheRootFoldsToTheMinimumBend) {
    Limb l;
    // Almost on the root but not quite, so there is still a direction to aim along while the
    // distance is far below what the limb can fold to.
    l.reach(v3(0, 0, 1e-6f));
    const float fold = hdot(bone_direction(l.upper), bone_direction(l.lower));
    // Fully folded would be -1; the minimum bend of 5 degrees keeps it at 175 degrees.
    EXPECT_NEAR(fold, std::cos(175.0f * 3.14159265f / 180.0f), 1e-4f);
    // Exactly on the root there is no direction; the limb still gets a finite pose.
    Limb on;
    // Only the absence of NaN is required for this pose; its direction is not fixed by the test.
    on.reach(V3{});
    for (const Bone& b : {on.upper, on.lower})
        for (F f : {b.rot.x, b.rot.y, b.rot.z, b.rot.w, b.pos.x}) EXPECT_FALSE(std::isnan(host(f)));
}

TEST(TwoBones, SoftBandCompressesTheReach) {
    // The band starts this far below full reach: with lengths summing to 0.9 and a band of 0.02 it
    // begins at 0.88.
    const F soft = F{0x3CA3D70Au};
    // All three distances lie beyond the start of the band at 0.88. One is below full reach, one
    // is on it and one is past it, and the same formula must hold for each.
    for (float d : {0.885f, 0.9f, 0.91f}) {
        Limb l;
        const V3 target = v3(0, 0, d);
        l.reach(target, soft);
        const F s = l.upper.length + l.lower.length;
        // Inside the band the overshoot is halved. For d = 0.9 the limb reaches 0.88 + (0.9 - 0.9
        // + 0.02) * 0.5 = 0.89, and for d = 0.91 it reaches 0.895, so it closes in on full length
        // gradually instead of snapping straight.
        const F w = (s - soft) + (((fl(d) - s) + soft) * fl(0.5f));
        EXPECT_LT(host(w), d);
        // The distance shows how far the limb reaches; the z check after it shows that the
        // compressed reach still lies along the line to the target.
        EXPECT_NEAR(hdist(bone_end(l.lower), V3{}), host(w), 2e-5f) << d;
        EXPECT_NEAR(host(bone_end(l.lower).z), host(w), 2e-5f);
    }
    // Within reach the soft band is not entered.
    Limb l;
    l.reach(v3(0, 0, 0.6f), soft);
    // 0.6 is below the start of the band, so the end must land on the target itself although soft
    // is passed.
    EXPECT_NEAR(hdist(bone_end(l.lower), V3{}), 0.6f, 2e-5f);
}

TEST(TwoBones, BendsTowardsThePole) {
    Limb l;
    // For sides 0.5, 0.4 and 0.7 the middle joint stands about 0.28 off the line from root to
    // target, so the limit of -0.1 tests the side of the bend with room to spare.
    l.reach(v3(0, 0, 0.7f));
    // Pole -y: the middle joint sits below the root-target line.
    EXPECT_LT(host(l.lower.pos.y), -0.1f);
}

// Targets.

struct Fixture {
    // Members initialise in this order but don't depend on each other. Each Fixture owns its own
    // skeleton and input, so two of them can be changed separately and compared.
    Skeleton sk = build_skeleton(standard_sizes());
    PostureInput in = posture_of();
    // make_target writes into in.controls as well as the returned target. Tests that check fields
    // such as clavicle_turn, crossed or hands_fixed must read them after this call and copy the
    // earlier controls beforehand if they need them.
    Target target() {
        Target t;
        make_target(in.controls, sk, in.places, t);
        return t;
    }
};

TEST(MakeTarget, DefaultsOfTheTarget) {
    const Target t;
    EXPECT_EQ(t.rot.w.bits, 0x3F800000u);
    EXPECT_EQ(t.left_grip.z.bits, 0x3F800000u);
    // The sign of the zero is part of the default. Bitwise comparisons against a fresh Target, as
    // in the arms-off test, would notice if it changed.
    EXPECT_EQ(t.right_grip.x.bits, kNegZero.bits);
    EXPECT_EQ(t.right_grip.z.bits, 0xBF800000u);
    EXPECT_EQ(t.bend.y.bits, kNegZero.bits);
    EXPECT_EQ(t.left_up.x.bits | t.left_up.y.bits | t.left_up.z.bits, 0u);
}

TEST(MakeTarget, ReclinedLeansByTheBackAngleAndSwingsTheClavicles) {
    Fixture f;
    // The angle and the clavicle bases are set before set_reclined, and the target is made last,
    // so the final values are the ones that reach make_target.
    f.in.controls.back_angle = fl(0.4f);
    f.in.controls.clavicle_base = {fl(0.1f), fl(-0.2f)};
    set_reclined(f.in.controls);
    // An identity rotation for the places, so that the seat adds no turn of its own to the lean
    // being checked.
    f.in.places.rotation = {kZero, kZero, kZero, fl(1)};
    const Target t = f.target();
    F sh, ch;
    ee::sincos(fl(0.4f), sh, ch);
    // The bend is the back angle laid out in the y-z plane, then turned by the target's rotation.
    // An angle of 0.4 gives roughly (0, 0.389, -0.921) before the turn. The sine and cosine come
    // from ee::sincos because the match is bitwise.
    EXPECT_TRUE(test::same_bits(t.bend, rotate(t.rot, V3{kZero, sh, -ch}), "bend"));
    // Both sides add the same constant with the same sign, so the two clavicle turns differ only
    // by their bases.
    EXPECT_EQ(f.in.controls.clavicle_turn[0].bits, (fl(0.1f) + F{0x3EA0D97Au}).bits);
    EXPECT_EQ(f.in.controls.clavicle_turn[1].bits, (fl(-0.2f) + F{0x3EA0D97Au}).bits);
}

TEST(MakeTarget, NoRootKeepsTheBackAngle) {
    Fixture f;
    f.in.controls.back_angle = fl(0.3f);
    f.in.controls.torso_extra = fl(50.0f); // far above what the spine can reach
    f.in.places.rotation = {kZero, kZero, kZero, fl(1)};
    const Target t = f.target();
    F sh, ch;
    ee::sincos(fl(0.3f), sh, ch);
    // With no solution for the seated height the lean falls back to the cockpit's angle unchanged,
    // to the last bit.
    EXPECT_TRUE(test::same_bits(t.bend, rotate(t.rot, V3{kZero, sh, -ch}), "bend"));
    // A seated height the spine fits leans further back than the cockpit's angle.
    Fixture g;
    g.in.controls.back_angle = fl(0.3f);
    g.in.places.rotation = {kZero, kZero, kZero, fl(1)};
    g.in.controls.torso_extra = fl(-0.1f);
    const Target u = g.target();
    // The same angle with a height that can be solved must move the bend away from that fallback;
    // without this the first half would also pass if the height were ignored.
    EXPECT_FALSE(test::same_bits(u.bend, rotate(u.rot, V3{kZero, sh, -ch}), "bend"));
}

TEST(MakeTarget, PhaseAboveThreeIgnoresThePresets) {
    Fixture a, b;
    // 3.5 lies past the end of the lever's path at 3, so every preset changed on b below must
    // leave both the target and the hand roll untouched.
    for (Fixture* f : {&a, &b}) f->in.controls.lever_travel = fl(3.5f);
    b.in.controls.lever_swing = v3(0.3f, 0.2f, 0.1f);
    b.in.controls.lever_points[0] = v3(-0.3f, 0.2f, 0.1f);
    b.in.controls.lever_twists = {fl(1), fl(2), fl(3), fl(4), fl(5), fl(6)};
    b.in.controls.lever_a = {fl(0.3f), fl(0.4f)};
    b.in.controls.lever_weights = {fl(0.3f), fl(0.6f), fl(0.9f)};
    const Target ta = a.target(), tb = b.target();
    EXPECT_TRUE(test::same_bits(ta, tb, "target"));
    EXPECT_TRUE(test::same_bits(a.in.controls.hand_roll, b.in.controls.hand_roll, "roll"));
    // Within the path the presets move the shifting hand.
    Fixture c, d;
    for (Fixture* f : {&c, &d}) f->in.controls.lever_travel = fl(0.5f);
    d.in.controls.lever_swing = v3(0.3f, 0.2f, 0.1f);
    d.in.controls.lever_points[0] = v3(-0.3f, 0.2f, 0.1f);
    d.in.controls.lever_weights = {fl(0.5f), fl(0.5f), fl(0.5f)};
    // The weights are made equal on purpose, so that the difference found below can come only from
    // the swing and the first lever point.
    c.in.controls.lever_weights = d.in.controls.lever_weights;
    const Target tc = c.target(), td = d.target();
    EXPECT_FALSE(test::same_bits(tc, td, "target"));
}

TEST(MakeTarget, ArmsOffTakesTheEasyHands) {
    Fixture f;
    f.in.controls.do_arms = 0;
    // A value other than 0 or 1, to show that the flag is overwritten with 0 and not merely left
    // as it was.
    f.in.controls.hands_fixed = 7;
    f.in.controls.shoulder_raise = {fl(0.7f), fl(0.8f)};
    f.in.controls.wrist_bend = {fl(0.1f), fl(0.2f)};
    f.in.controls.hand_align = {fl(0.3f), fl(0.4f)};
    f.in.controls.hand_roll = {fl(0.5f), fl(0.6f)};
    // Taken before target() because make_target may write controls. The raise, wrist, align and
    // roll values must come through this path bit for bit.
    const Controls before = f.in.controls;
    const Target t = f.target();
    EXPECT_EQ(f.in.controls.hands_fixed, 0);
    EXPECT_TRUE(test::same_bits(f.in.controls.shoulder_raise, before.shoulder_raise, "raise"));
    EXPECT_TRUE(test::same_bits(f.in.controls.wrist_bend, before.wrist_bend, "wrist"));
    EXPECT_TRUE(test::same_bits(f.in.controls.hand_align, before.hand_align, "align"));
    EXPECT_TRUE(test::same_bits(f.in.controls.hand_roll, before.hand_roll, "roll"));
    // A fresh target serves as the reference: with the arms off, the grip axes and up vectors must
    // keep their defaults, and only the hand places are filled in.
    const Target d;
    EXPECT_TRUE(test::same_bits(t.left_grip, d.left_grip, "grip"));
    EXPECT_TRUE(test::same_bits(t.right_up, d.right_up, "up"));
    HandSolve l;
    easy_hand(l, f.in.places);
    const Places& p = f.in.places;
    // The easy hand is given in the frame of the places, so it is turned by their rotation first
    // and then moved by their origin. Reversing these steps would turn the origin as well.
    EXPECT_TRUE(test::same_bits(t.left_hand, transform(matrix(p.rotation), l.place) + p.origin, "hand"));
    // The crossed flag ends as 0 for crossing mode 2 and as 1 for the other modes.
    EXPECT_EQ(f.in.controls.crossed[0], f.in.controls.crossing_mode[0] == 2 ? 0 : 1);
}

TEST(MakeTarget, FixedGripsTakeTheFixedHands) {
    Fixture f;
    f.in = driving_posture(test::posture_table_cockpits()[6], record_of(), V3{}, V3{}, false, true);
    // The test means nothing without fixed grips, so it stops here if this cockpit of the table no
    // longer has them.
    ASSERT_EQ(f.in.places.fixed_grips, 1);
    const Target t = f.target();
    EXPECT_EQ(f.in.controls.hands_fixed, 1);
    HandSolve r;
    // Side 1 is the right hand; the default HandSolve in the arms-off test serves the left.
    r.side = 1;
    fixed_hand(r, f.in.places);
    const Places& p = f.in.places;
    EXPECT_TRUE(test::same_bits(t.right_hand, transform(matrix(p.rotation), r.place) + p.origin, "hand"));
    // Unlike the hand's place, the grip axis is passed on as fixed_hand gives it, without the
    // rotation of the places.
    EXPECT_TRUE(test::same_bits(t.right_grip, r.axis, "grip"));
}

TEST(MakeTarget, SideLeanMapsAnEighthTurnOntoAThirteenthOfPi) {
    for (float lean : {-0.7853981f, 0.7853981f}) {
        Fixture f;
        // Driving, arms, back angle, offsets, seat and origin are all neutralised, so the
        // direction of the chest target depends on the body lean alone.
        f.in.controls.driving = 0;
        f.in.controls.do_arms = 0;
        f.in.controls.reclined = 1;
        f.in.controls.back_angle = kZero;
        f.in.controls.body_lean = lean < 0 ? F{0xBF490FDAu} : F{0x3F490FDAu};
        f.in.controls.chest_offset = V3{};
        f.in.controls.chest_lift = V3{};
        f.in.places.seat = V3{};
        f.in.places.origin = V3{};
        f.in.places.rotation = {kZero, kZero, kZero, fl(1)};
        const Target t = f.target();
        // Measures the tilt away from +y, positive towards -x; both arguments share the same
        // scale, so the torso's length cancels out.
        const float angle = std::atan2(-host(t.chest.x), host(t.chest.y));
        // A lean of a quarter of pi, or 45 degrees, must become 0.075 pi, about 0.236 radians or
        // 13.5 degrees, with its sign kept.
        EXPECT_NEAR(angle, (lean < 0 ? -0.075f : 0.075f) * 3.14159265f, 2e-6f);
    }
}

TEST(MakeTarget, LegsOffLeavesTheFeetAtZero) {
    Fixture f;
    f.in.controls.do_legs = 0;
    const Target t = f.target();
    EXPECT_EQ(t.left_foot.x.bits | t.left_foot.y.bits | t.left_foot.z.bits, 0u);
    EXPECT_EQ(t.right_foot.x.bits | t.right_foot.y.bits | t.right_foot.z.bits, 0u);
    Fixture g;
    // The counterpart with the legs on: it shows that zero feet come from the switch and not from
    // this posture.
    EXPECT_NE(g.target().left_foot.y.bits, 0u);
}

TEST(MakeTarget, LiftsComeBeforeAndAfterTheChangeOfFrame) {
    Fixture a, b;
    // A turn of the places is needed here. With an identity rotation, a lift applied before the
    // change of frame and one applied after it would give the same result.
    for (Fixture* f : {&a, &b}) f->in.places.rotation = about_y(fl(1.0f));
    b.in.controls.chest_lift = v3(0.1f, 0, 0);
    b.in.controls.pelvis_lift = v3(0.1f, 0, 0);
    const Target ta = a.target(), tb = b.target();
    // The chest lift is added after the change of frame, so 0.1 along x stays 0.1 along x and
    // leaves z alone.
    EXPECT_NEAR(host(tb.chest.x) - host(ta.chest.x), 0.1f, 1e-6f);
    EXPECT_NEAR(host(tb.chest.z), host(ta.chest.z), 1e-6f);
    // The pelvis lift turns with the seat frame.
    EXPECT_NEAR(host(tb.pelvis.x) - host(ta.pelvis.x), 0.1f * std::cos(1.0f), 1e-5f);
    // A turn of 1 radian about y takes the pelvis lift (0.1, 0, 0) to about (0.054, 0, -0.084).
    EXPECT_NEAR(host(tb.pelvis.z) - host(ta.pelvis.z), -0.1f * std::sin(1.0f), 1e-5f);
}

TEST(MakeTarget, ShrugIsCleared) {
    Fixture f;
    // A shrug lasts for a single target: make_target consumes the request and resets it, so a
    // caller has to set it again for another one.
    f.in.controls.shrug = 5;
    f.target();
    EXPECT_EQ(f.in.controls.shrug, 0);
}

// Solve.

TEST(Solve, GazeKindsAndFrames) {
    const Skeleton rest = build_skeleton(standard_sizes());
    PostureInput in = posture_of();
    in.places.rotation = about_y(fl(0.3f));
    in.places.origin = v3(0.1f, 0.2f, 0.3f);
    // Three descriptions of one look point. Kind 1 becomes kind 0 by negating x and z, a half turn
    // about y, and kind 2 is the kind 0 point carried through the rotation and origin of the
    // places. The turned and shifted places keep kinds 0 and 2 from coinciding.
    Gaze cockpit{1, v3(1, 2, 3)};
    Gaze figure{0, v3(-1, 2, -3)};
    Gaze skeleton_frame{2, transform(matrix(in.places.rotation), v3(-1, 2, -3)) + in.places.origin};
    Skeleton a = rest, b = rest, c = rest, d = rest;
    // solve writes both the controls and the skeleton, so each run needs its own copy of the two.
    Controls ca = in.controls, cb = in.controls, cc = in.controls, cd = in.controls;
    solve(ca, a, in.places, &cockpit);
    solve(cb, b, in.places, &figure);
    solve(cc, c, in.places, &skeleton_frame);
    solve(cd, d, in.places, nullptr);
    EXPECT_TRUE(test::same_bits(a.values, b.values, "kind 1 against 0"));
    EXPECT_TRUE(test::same_bits(a.values, c.values, "kind 1 against 2"));
    EXPECT_TRUE(test::same_bits(ca, cc, "controls"));
    // No look point: the nod is left as given.
    EXPECT_EQ(cd.head_nod.bits, in.controls.head_nod.bits);
    EXPECT_NE(ca.head_nod.bits, in.controls.head_nod.bits);
    EXPECT_FALSE(test::same_bits(a.values, d.values, "look"));
}

TEST(Solve, StagesOffKeepTheirBones) {
    Skeleton posed = build_skeleton(standard_sizes());
    PostureInput in = posture_of();
    Controls c0 = in.controls;
    // Poses the whole figure first, so that when a stage is switched off below, the other stages
    // still find plausible bones to start from.
    solve(c0, posed, in.places, &in.gaze);
    struct Case {
        // A pointer to member lets a single loop switch off a different stage for each case.
        std::int32_t Controls::*flag;
        std::vector<std::size_t> bones;
    };
    const Case cases[] = {
        {&Controls::do_legs, {bone::left_thigh, bone::left_shank, bone::left_foot, bone::right_thigh,
                              bone::right_shank, bone::right_foot}},
        {&Controls::do_head, {bone::neck, bone::cranium}},
        {&Controls::do_arms, {bone::left_clavicle, bone::left_upper_arm, bone::left_forearm, bone::left_hand,
                              bone::right_clavicle, bone::right_upper_arm, bone::right_forearm, bone::right_hand}},
        {&Controls::do_spine, {bone::pelvis, bone::lower_spine, bone::middle_spine, bone::scapula}},
    };
    for (const Case& k : cases) {
        Skeleton sk = posed;
        // Marks the bones with a position and a rotation that no stage would produce for this
        // figure. If the marks survive the solve, the stage really left its bones alone.
        for (std::size_t i : k.bones) sk.values[i].pos = v3(9, 9, 9), sk.values[i].rot = {fl(1), kZero, kZero, kZero};
        Controls c = in.controls;
        c.*k.flag = 0;
        solve(c, sk, in.places, &in.gaze);
        for (std::size_t i : k.bones) {
            EXPECT_EQ(sk.values[i].pos.x.bits, fl(9).bits) << kBoneNodes[i];
            EXPECT_EQ(sk.values[i].rot.x.bits, fl(1).bits) << kBoneNodes[i];
        }
        // With the flag on every one of them moves.
        Skeleton on = posed;
        // The same mark with the stage on must vanish, which proves that the list names bones this
        // stage writes. A misplaced bone would otherwise pass the first half unnoticed.
        for (std::size_t i : k.bones) on.values[i].pos = v3(9, 9, 9);
        Controls c2 = in.controls;
        solve(c2, on, in.places, &in.gaze);
        for (std::size_t i : k.bones) EXPECT_NE(on.values[i].pos.x.bits, fl(9).bits) << kBoneNodes[i];
    }
}

TEST(HeadYaw, LimitsAndHasYaw) {
    const F reach = fl(0.5f);
    // The yaw limit scales with reach: 0.5 * 1.4137166 is about 0.707, so 0.3 lies inside it and
    // 1.0 outside.
    const float lim = 0.5f * 1.4137166f;
    struct Case {
        float angle;
        bool has_yaw;
        float expect; // NAN: unchanged
    };
    const Case cases[] = {
        {0.3f, false, 0.3f}, {0.3f, true, 0.3f},   {1.0f, false, NAN}, {-1.0f, false, NAN},
        {1.0f, true, lim},   {-1.0f, true, -lim}, {-0.3f, true, -0.3f},
    };
    for (const Case& k : cases) {
        Controls c;
        // A recognisable starting yaw. Past the limit without has_yaw the setter must leave this
        // value standing; with has_yaw it stores the limit with the angle's sign.
        c.head_yaw = fl(0.123f);
        set_head_yaw(c, fl(k.angle), k.has_yaw, reach);
        if (std::isnan(k.expect))
            EXPECT_EQ(c.head_yaw.bits, fl(0.123f).bits) << k.angle;
        else
            EXPECT_NEAR(host(c.head_yaw), k.expect, 1e-6f) << k.angle << k.has_yaw;
    }
    Controls c;
    set_head_yaw(c, fl(1.0f), true, reach);
    // The clamped value is exactly the product of reach and the limit constant, which pins the
    // order of rounding that the tolerance above would hide.
    EXPECT_EQ(c.head_yaw.bits, (reach * F{0x3FB4F4AAu}).bits);
    set_head_pitch(c, fl(2.0f));
    // Pitch uses the same constant but takes no reach, so its limits are fixed at about 1.414
    // either way.
    EXPECT_EQ(c.head_pitch.bits, 0x3FB4F4AAu);
    set_head_pitch(c, fl(-2.0f));
    EXPECT_EQ(c.head_pitch.bits, 0xBFB4F4AAu);
}

TEST(RollHead, FollowsTheUpAndFadesBehind) {
    Controls c;
    // A value far outside the permitted roll, so that a call which failed to write the field would
    // show up.
    c.head_roll = fl(5);
    // Looking ahead with the seat's up leaning left rolls the head that way, at most 27 degrees.
    roll_head(c, v3(std::sin(0.2f), std::cos(0.2f), 0), v3(0, 0, 1), fl(1), kZero);
    // Checks the size of the roll only; the bitwise comparison with the plain rules further down
    // covers its sign.
    EXPECT_NEAR(std::fabs(host(c.head_roll)), 0.2f, 1e-4f);
    roll_head(c, v3(std::sin(1.0f), std::cos(1.0f), 0), v3(0, 0, 1), fl(1), kZero);
    EXPECT_NEAR(std::fabs(host(c.head_roll)), 0.47123882f, 1e-6f);
    // An up along the look direction gives no roll, only the offset.
    roll_head(c, v3(0, 0, 1), v3(0, 0, 1), fl(1), fl(0.1f));
    // The expected value goes through an F addition, as a zero roll plus the offset.
    EXPECT_EQ(c.head_roll.bits, (kZero + fl(0.1f)).bits);
}

// Spine and arms.

TEST(SolveSpine, NoTwistStillRenormalisesTheScapula) {
    Fixture f;
    f.in.controls.no_spine_twist = 1;
    const Target t = f.target();
    Skeleton a = f.sk, b = f.sk;
    Controls ca = f.in.controls, cb = f.in.controls;
    // The two runs differ in hip twist, chest twist and look point, and with the twist off none of
    // these may reach a single bone.
    cb.hip_twist = fl(0.4f);
    cb.chest_twist = fl(-0.3f);
    const V3 look = v3(2, 1, 2);
    solve_spine(ca, a, t, &look);
    solve_spine(cb, b, t, nullptr);
    EXPECT_TRUE(test::same_bits(a.values, b.values, "twists"));
    // Checks unit length, since the scapula is renormalised even when no twist is applied to it.
    const Quat q = a.values[bone::scapula].rot;
    EXPECT_NEAR(host(q.x) * host(q.x) + host(q.y) * host(q.y) + host(q.z) * host(q.z) + host(q.w) * host(q.w), 1.0f,
                1e-6f);
    // With the twist on, the twists turn the spine.
    Skeleton c = f.sk;
    Controls cc = cb;
    // Copies the controls with the non-zero twists and only lifts the switch, so the change in the
    // pelvis must come from the twists.
    cc.no_spine_twist = 0;
    solve_spine(cc, c, t, nullptr);
    EXPECT_FALSE(test::same_bits(a.values[bone::pelvis].rot, c.values[bone::pelvis].rot, "pelvis"));
}

TEST(SolveSpine, ChestTooFarStraightensTooNearLeansByTheFallback) {
    Skeleton sk = build_skeleton(standard_sizes());
    Target t;
    t.pelvis = V3{};
    // Three units above the pelvis is more than the standard spine can span, which forces the case
    // without a valid root.
    t.chest = v3(0, 3, 0);
    Controls c;
    c.no_spine_twist = 1;
    solve_spine(c, sk, t, nullptr);
    // No valid root: the chain stands straight towards the target.
    for (std::size_t b : {bone::lower_spine, bone::middle_spine, bone::scapula})
        EXPECT_NEAR(host(bone_direction(sk.values[b]).y), 1.0f, 1e-4f) << kBoneNodes[b];

    // A negative discriminant (a chest target too near for M = 0.2, N = 0.12, O = 0.05, with
    // N < M + O): the lower spine leans by A = asin(N / (M + O)) off the line to the target.
    SkeletonSizes s = standard_sizes();
    // Sizes 7 and 8 add up to O = 0.05 and size 5 is M. N keeps its standard value, so these three
    // are enough to reach the fallback.
    s[5] = fl(0.2f);
    s[7] = fl(0.02f);
    s[8] = fl(0.03f);
    Skeleton near = build_skeleton(s);
    Target n;
    n.pelvis = V3{};
    n.chest = v3(0, 0.1f + 0.05f, 0);
    solve_spine(c, near, n, nullptr);
    // The quarter turns cancel, leaving A = asin(0.12 / 0.25), about 0.501 radians or 28.7
    // degrees.
    const float expect = 1.5707963f - (1.5707963f - std::asin(0.12f / 0.25f));
    const V3 dl = bone_direction(near.values[bone::lower_spine]);
    EXPECT_NEAR(std::acos(host(dl.y)), expect, 2e-3f);
    // Both inner joints bend by I = quarter turn - A.
    const float inner = std::acos(hdot(dl, bone_direction(near.values[bone::middle_spine])));
    // With I = 1.571 - 0.501 = 1.070, the directions of the two bones differ by pi - 1.070, about
    // 2.072 radians: the spine folds back sharply at the joint.
    EXPECT_NEAR(inner, 3.14159265f - (1.5707963f - expect), 2e-3f);
}

TEST(SolveSpine, LookTwistIsLimitedAndSharedWithTheMiddleSpine) {
    Skeleton sk = build_skeleton(standard_sizes());
    Target t;
    t.chest = v3(0, 0.5f, 0);
    Controls c;
    Skeleton plain = sk, looking = sk;
    // The baseline without a look point; each turn below is measured against it, so only the look
    // twist remains.
    solve_spine(c, plain, t, nullptr);
    const V3 side = v3(5, 0.3f, 0); // a quarter turn off the chest's front
    solve_spine(c, looking, t, &side);
    // The dot product of two unit quaternions is the w of a times the inverse of b, hence 2 *
    // acos(w). The absolute value is needed because q and -q are the same rotation, and the min
    // keeps acos in range when rounding lifts the product above 1.
    auto turn = [](Quat a, Quat b) {
        // The angle of a b^-1.
        const float w = host(a.w) * host(b.w) + host(a.x) * host(b.x) + host(a.y) * host(b.y) + host(a.z) * host(b.z);
        return 2.0f * std::acos(std::min(1.0f, std::fabs(w)));
    };
    // The look point asks for a quarter turn, but the scapula stops at 0.349 radians, or 20
    // degrees. The middle spine takes half of that, 10 degrees, which spreads the twist over two
    // joints.
    EXPECT_NEAR(turn(looking.values[bone::scapula].rot, plain.values[bone::scapula].rot), 0.3490658f, 2e-3f);
    EXPECT_NEAR(turn(looking.values[bone::middle_spine].rot, plain.values[bone::middle_spine].rot), 0.1745329f, 2e-3f);
    // A chest target below the pelvis points the scapula down: no look twist at all.
    Target low;
    low.chest = v3(0, -0.5f, 0.01f);
    Skeleton a = sk, b = sk;
    solve_spine(c, a, low, nullptr);
    solve_spine(c, b, low, &side);
    // Confirms that this target really points the scapula down or level; otherwise the comparison
    // below would test the wrong case.
    ASSERT_LE(host(bone_direction(a.values[bone::scapula]).y), 0.0f);
    // The twist is turned by a zero angle, which only the console's rounding can see.
    for (std::size_t i : {bone::middle_spine, bone::scapula})
        for (std::size_t j = 3; j < 7; ++j) EXPECT_NEAR(host(a.values[i][j]), host(b.values[i][j]), 1e-6f);
}

// Reach: the solved hand ends and ankles lie on their targets.

TEST(Solve, HandsAndAnklesReachTargetsWithinReach) {
    // A fixed seed, so each run sees the same records and a failure can be repeated.
    test::PostureRandom rng(2011);
    // A tall figure, so that the drive's hand and foot targets lie well within reach.
    SkeletonSizes sizes = standard_sizes();
    sizes[1] = fl(0.7f), sizes[2] = fl(0.6f), sizes[12] = fl(0.4f), sizes[13] = fl(0.35f), sizes[14] = fl(0.1f);
    const Skeleton rest = build_skeleton(sizes);
    const Cockpit cockpit = cockpit_of();
    int checked = 0;
    float lo = 9, hi = 0, flo = 9, fhi = 0;
    for (int n = 0; n < 2000; ++n) {
        // Ordinary records: grips on the rim, the lever anywhere on its path, any wrist mode.
        DriverRecord r = record_of();
        // Each grip gets its own angle, from 0.3 to just under 1.8 on its side of the rim, so the
        // hands are not mirrored as they are in record_of.
        r.rim_angle_a = {fl(-0.3f - 1.5f * static_cast<float>(rng.u(100)) / 100.0f),
                         fl(0.3f + 1.5f * static_cast<float>(rng.u(100)) / 100.0f)};
        r.rim_angle_b = r.rim_angle_a;
        r.lever_travel = fl(3.0f * static_cast<float>(rng.u(100)) / 100.0f);
        r.wheel_turn = fl(static_cast<float>(rng.u(100)) / 100.0f - 0.5f);
        PostureInput in = driving_posture(cockpit, r, V3{}, V3{}, false, true);
        Controls c = in.controls;
        c.simple_wrists = static_cast<std::int32_t>(rng.u(2));
        c.hand_align = {kZero, kZero};
        Skeleton sk = rest;
        Target t;
        // make_target writes controls, so it gets a copy here. solve makes its own target from c,
        // and starting it from controls already changed could give a different target from the one
        // measured.
        Controls probe = c;
        make_target(probe, sk, in.places, t);
        solve(c, sk, in.places, &in.gaze);
        for (int s = 0; s < 2; ++s) {
            // Taken from the solved skeleton, since the clavicles move with the pose: the reach
            // that matters is measured from where the shoulder ended up.
            const V3 shoulder = bone_end(sk.values[s == 0 ? bone::left_clavicle : bone::right_clavicle]);
            const V3 hip = sk.values[s == 0 ? bone::left_thigh : bone::right_thigh].pos;
            const V3 hand_t = s == 0 ? t.left_hand : t.right_hand, foot_t = s == 0 ? t.left_foot : t.right_foot;
            const float hand_reach = hdist(hand_t, shoulder), foot_reach = hdist(foot_t, hip);
            lo = std::min(lo, hand_reach), hi = std::max(hi, hand_reach);
            flo = std::min(flo, foot_reach), fhi = std::max(fhi, foot_reach);
            // Well within reach: arms 0.85 long, legs 1.3.
            if (hand_reach > 0.8f || hand_reach < 0.15f || foot_reach > 1.25f || foot_reach < 0.15f) continue;
            // Measured at the end of the hand bone, so the whole arm of 0.85 counts. The leg is
            // measured at the end of the shank, the ankle, because the foot extends beyond the
            // target.
            EXPECT_LT(hdist(bone_end(sk.values[s == 0 ? bone::left_hand : bone::right_hand]), hand_t), 1e-3f);
            EXPECT_LT(hdist(bone_end(sk.values[s == 0 ? bone::left_shank : bone::right_shank]), foot_t), 1e-3f);
            ++checked;
        }
    }
    // Sides out of reach are skipped above, so without this count the test could pass having
    // checked nothing. The maximum is 4000, and the extreme distances are printed to show why too
    // few qualified.
    EXPECT_GT(checked, 500) << lo << " " << hi << " " << flo << " " << fhi;
}

// Hostile values: every pattern poses without a crash or a host NaN.

TEST(HostileInput, EveryPoseComesOut) {
    test::PostureRandom rng(77);
    for (int n = 0; n < 3000; ++n) {
        SkeletonSizes s;
        // Negative sizes are drawn too, so bones may point backwards or come close to zero length.
        for (F& x : s) x = rng.f(-0.5f, 0.8f);
        Skeleton sk = build_skeleton(s);
        PostureInput in = driving_posture(rng.cockpit(), rng.record(), rng.v(-2, 2), rng.v(-4, 4), rng.u(4) == 0,
                                          rng.u(2) == 0);
        // Goes one past the kinds 0 to 2 that the gaze test covers, so a value outside them must
        // also give a usable pose.
        in.gaze.kind = static_cast<std::int32_t>(rng.u(4));
        in.gaze.point = rng.v(-3, 3);
        Controls c = in.controls;
        if (n % 3 == 0) {
            // Raw patterns in every control and place, exponent fields 0 and 255 among them.
            std::array<std::uint32_t, sizeof(Controls) / 4> cw;
            for (auto& w : cw) w = rng.f(-4, 4).bits;
            c = std::bit_cast<Controls>(cw);
            std::array<std::uint32_t, sizeof(Places) / 4> pw;
            for (auto& w : pw) w = rng.f(-4, 4).bits;
            in.places = std::bit_cast<Places>(pw);
        }
        solve(c, sk, in.places, rng.u(5) == 0 ? nullptr : &in.gaze);
        for (const Bone& b : sk.values)
            for (std::size_t j = 0; j < Bone::size(); ++j) ASSERT_FALSE(std::isnan(host(b[j])));
    }
}

// The plain rules, bit for bit.

namespace sp = test::skeleton_plain;

// One random case for the bit-for-bit comparison; look decides whether the solvers receive a gaze
// or a null pointer.
struct RandomPose {
    SkeletonSizes sizes;
    PostureInput in;
    bool look = true;
};

RandomPose random_pose(test::PostureRandom& rng) {
    RandomPose r;
    // Nine sizes in ten lie between 0.05 and 0.45, so that most figures have ordinary proportions;
    // the rest come from the wider range that includes negative ones.
    for (F& x : r.sizes) x = rng.u(10) == 0 ? rng.f(-0.5f, 0.8f) : ee::from_host(0.05f + 0.4f * static_cast<float>(rng.u(1000)) / 1000.0f);
    r.in = driving_posture(rng.cockpit(), rng.record(), rng.v(-2, 2), rng.v(-4, 4), rng.u(4) == 0, rng.u(2) == 0);
    Controls& c = r.in.controls;
    // Every stage switch and hand mode, and the values only make_target writes.
    for (std::int32_t* flag : {&c.do_spine, &c.do_arms, &c.do_legs, &c.do_head, &c.no_spine_twist, &c.simple_wrists,
                               &c.no_neck_yaw, &c.driving, &c.reclined, &c.passenger})
        if (rng.u(5) == 0) *flag = 1 - (*flag != 0);
    // Whole numbers from -1 to 3 land exactly on the boundaries of the lever's path, which a
    // random fraction would almost never hit.
    if (rng.u(6) == 0) c.lever_travel = ee::from_int(static_cast<std::int32_t>(rng.u(5)) - 1);
    c.shrug = static_cast<std::int32_t>(rng.u(3));
    c.hands_fixed = static_cast<std::int32_t>(rng.u(3));
    c.crossing_mode = {static_cast<std::int32_t>(rng.u(3)), static_cast<std::int32_t>(rng.u(3))};
    c.torso_extra = rng.f(-0.3f, 0.3f);
    c.hip_twist = rng.f(-0.5f, 0.5f);
    c.pelvis_roll = rng.f(-0.3f, 0.3f);
    c.look_twist = rng.f(0, 1);
    c.shank_twist = {rng.f(-1, 3), rng.f(-1, 3)};
    c.foot_pitch = {rng.f(-0.5f, 0.5f), rng.f(-0.5f, 0.5f)};
    c.head_tilt = rng.f(-0.5f, 0.5f);
    c.roll_offset = rng.f(-0.2f, 0.2f);
    c.head_up = rng.v(-1, 1);
    // Overrides the cockpit's own setting in a third of the cases, so fixed and free grips meet
    // cockpits that were not drawn for them.
    if (rng.u(3) == 0) r.in.places.fixed_grips = static_cast<std::int32_t>(rng.u(3));
    r.in.gaze.kind = static_cast<std::int32_t>(rng.u(4));
    if (rng.u(3) == 0) r.in.gaze.point = rng.v(-3, 3);
    r.look = rng.u(6) != 0;
    return r;
}

TEST(PlainRules, RestSkeletonBitForBit) {
    test::PostureRandom rng(1500);
    for (int n = 0; n < 5000; ++n) {
        SkeletonSizes s;
        for (F& x : s) x = rng.f(-1, 1);
        // The comparison is bitwise, so both versions must round in the same order. The assertion
        // stops at the first mismatch and prints n, which with the fixed seed identifies the case.
        ASSERT_TRUE(test::same_bits(build_skeleton(s).values, sp::p_build_skeleton(s).values, "bones")) << n;
    }
}

TEST(PlainRules, TwoBonesBitForBit) {
    test::PostureRandom rng(1501);
    for (int n = 0; n < 20000; ++n) {
        Bone u, l;
        set_vec(u, V3{}, rng.v(-0.6f, 0.6f));
        set_vec(l, V3{}, rng.v(-0.6f, 0.6f));
        // A random rotation that is not normalised, to show whether the result depends on what the
        // bone held before.
        u.rot = {rng.f(-1, 1), rng.f(-1, 1), rng.f(-1, 1), rng.f(-1, 1)};
        // Copied only after the set-up is complete, so both versions start from identical bones.
        Bone pu = u, pl = l;
        const V3 pole = rng.v(-1, 1), root = rng.v(-1, 1);
        // One case in eight puts the target exactly on the root, where there is no direction to
        // aim along.
        const V3 target = rng.u(8) == 0 ? root : rng.v(-1.5f, 1.5f);
        const V3 rd = rng.v(-1, 1), rs = rng.v(-1, 1);
        // The lengths are arguments of their own and usually disagree with the bones' stored
        // lengths here, so reading the wrong one of the two would show.
        const F l1 = rng.u(4) == 0 ? u.length : rng.f(0, 0.7f), l2 = rng.u(4) == 0 ? l.length : rng.f(0, 0.7f);
        const F soft = rng.u(2) == 0 ? kZero : F{0x3CA3D70Au};
        const F minb = F{0x40A00000u} * F{0x3C8EFA35u};
        const Quat a = two_bones(u, l, pole, root, target, rd, rs, l1, l2, soft, minb);
        const Quat b = sp::p_two_bones(pu, pl, pole, root, target, rd, rs, l1, l2, soft, minb);
        ASSERT_TRUE(test::same_bits(a, b, "result")) << n;
        ASSERT_TRUE(test::same_bits(u, pu, "upper")) << n;
        ASSERT_TRUE(test::same_bits(l, pl, "lower")) << n;
    }
}

TEST(PlainRules, TargetsAndSolveBitForBit) {
    test::PostureRandom rng(1502);
    for (int n = 0; n < 20000; ++n) {
        RandomPose r = random_pose(rng);
        const Skeleton rest = build_skeleton(r.sizes);
        // ca and cb are carried through make_target and all four stages, because the stages read
        // values that make_target writes into the controls.
        Controls ca = r.in.controls, cb = r.in.controls;
        Target ta, tb;
        make_target(ca, rest, r.in.places, ta);
        sp::p_make_target(cb, rest, r.in.places, tb);
        ASSERT_TRUE(test::same_bits(ta, tb, "target")) << n;
        ASSERT_TRUE(test::same_bits(ca, cb, "target controls")) << n;
        // Each stage on its own from the same start, then the whole solve.
        Skeleton sa = rest, sb = rest;
        const V3 look = rng.v(-2, 2);
        // The stages share sa and sb without a reset, so the arms build on the solved spine, and
        // so on. Comparing after each stage makes the first failure name the stage where the two
        // versions part.
        solve_spine(ca, sa, ta, r.look ? &look : nullptr);
        sp::p_solve_spine(cb, sb, tb, r.look ? &look : nullptr);
        ASSERT_TRUE(test::same_bits(sa.values, sb.values, "spine")) << n;
        solve_arms(ca, sa, ta);
        sp::p_solve_arms(cb, sb, tb);
        ASSERT_TRUE(test::same_bits(sa.values, sb.values, "arms")) << n;
        solve_legs(ca, sa, ta);
        sp::p_solve_legs(cb, sb, tb);
        ASSERT_TRUE(test::same_bits(sa.values, sb.values, "legs")) << n;
        solve_head(ca, sa, r.look ? &look : nullptr);
        sp::p_solve_head(cb, sb, r.look ? &look : nullptr);
        ASSERT_TRUE(test::same_bits(sa.values, sb.values, "head")) << n;
        ASSERT_TRUE(test::same_bits(ca, cb, "head controls")) << n;
        // The full solve starts again from the rest skeleton and the untouched controls, since ca
        // and cb have already been through make_target.
        Skeleton fa = rest, fb = rest;
        Controls da = r.in.controls, db = r.in.controls;
        solve(da, fa, r.in.places, r.look ? &r.in.gaze : nullptr);
        sp::p_solve(db, fb, r.in.places, r.look ? &r.in.gaze : nullptr);
        ASSERT_TRUE(test::same_bits(fa.values, fb.values, "solve")) << n;
        ASSERT_TRUE(test::same_bits(da, db, "solve controls")) << n;
    }
}

TEST(PlainRules, HeadSettersBitForBit) {
    test::PostureRandom rng(1503);
    for (int n = 0; n < 20000; ++n) {
        Controls a;
        // Random starting values matter because the yaw setter can leave the field alone; a zero
        // start would make that case look like a write of zero.
        a.head_yaw = rng.f(-2, 2);
        a.head_pitch = rng.f(-2, 2);
        a.head_roll = rng.f(-2, 2);
        Controls b = a;
        // The angles go well beyond the limits in both directions, and reach may be negative,
        // which turns the yaw limit negative too.
        const F angle = rng.f(-8, 8), reach = rng.f(-1, 2);
        const bool has = rng.u(2) == 0;
        set_head_yaw(a, angle, has, reach);
        sp::p_set_head_yaw(b, angle, has, reach);
        set_head_pitch(a, angle);
        sp::p_set_head_pitch(b, angle);
        const V3 u = rng.v(-1, 1), d = rng.v(-1, 1);
        const F gain = rng.f(0, 1), off = rng.f(-1, 1);
        roll_head(a, u, d, gain, off);
        sp::p_roll_head(b, u, d, gain, off);
        // One comparison after all three setters covers the whole of Controls, so a stray write to
        // another field is caught as well.
        ASSERT_TRUE(test::same_bits(a, b, "controls")) << n;
    }
}

// The scripted drive, solved.

TEST(SkeletonTable, ScriptedDriveDigest) {
    const test::SkeletonTable t = test::skeleton_table(test::driver_plain::speed_table());
    // The count fixes the size of the table at 5400 poses, so a digest mismatch can be told apart
    // from a drive that simply ran shorter.
    EXPECT_EQ(t.poses, 600 * 9);
    // These lower bounds make sure the drive really moves hands, head and feet; a digest alone
    // would be just as stable for a figure that sits still.
    EXPECT_GT(t.hand_moves, 1000);
    EXPECT_GT(t.head_moves, 1000);
    EXPECT_GT(t.foot_moves, 500);
    // Compares with a stored digest, so a deliberate change to the solved poses needs a new
    // constant. The bitwise tests above are the better place to find out which stage moved.
    EXPECT_EQ(t.digest, test::kSkeletonTableDigest);
}

} // namespace
} // namespace kelv::race::posture
