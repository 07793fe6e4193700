// The driving and still postures: the controls' defaults, the places in figure space and the
// shifting hand, the seat and chest lift, the figure classes and posture kinds, the trunk, feet
// and head, the arms and lever, the record blend; the plain rules bit for bit over seeded
// cockpits and records; hostile values; and the postures of a scripted drive, digested.

#include "game/driver/driving_posture.h"

#include "tests/game/driver/driver_plain.h"
#include "tests/game/driver/posture_compare.h"
#include "tests/game/driver/posture_input_plain.h"
#include "tests/game/driver/posture_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
namespace pp = test::posture_input_plain;

// F is built here from a raw bit pattern, not from a number, so 0u is plus zero and 0x80000000u is
// the same zero with its sign bit set. The two are kept apart because many checks below turn on
// which zero comes out.
constexpr F kZero = 0u, kNegZero = 0x80000000u;

// Values written as decimals have to pass through fl; a bare integer given to F is taken as bits,
// so F{1} would be the smallest denormal and not one.
F fl(float v) { return ee::from_host(v); }
float host(F v) { return ee::to_host(v); }
// Expectations compare bit patterns where the exact result matters. That tells minus zero from
// plus zero and a last-place rounding difference from equality, which a float comparison or a
// tolerance would let through.
std::uint32_t bits(F v) { return v.bits; }

// The base cockpit for most tests. posture_kind and kind are separate choices: the first picks the
// driving rules, the second the figure. The lever sits at x 0.0, right of the wheel centre at
// -0.35, so the right hand shifts unless a test moves the lever. The column (0, 0.6, 0.8) and
// lever axis (0, 0.8, -0.6) are both of unit length, which keeps expected values easy to work out
// by hand.
Cockpit cockpit_of(std::int32_t posture_kind = 0, std::uint8_t kind = 7) {
    Cockpit c;
    c.kind = kind;
    c.posture_kind = posture_kind;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.left_foot = {fl(-0.45f), fl(0.1f), fl(-0.6f)};
    c.right_foot = {fl(-0.25f), fl(0.1f), fl(-0.6f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.column = {0u, fl(0.6f), fl(0.8f)};
    c.wheel_radius = fl(0.18f);
    c.lever_angle = fl(0.2f);
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    c.lever_grip = {fl(0.02f), fl(0.45f), fl(-0.1f)};
    c.lever_axis = {fl(0.0f), fl(0.8f), fl(-0.6f)};
    c.lever_grip_radius = fl(0.05f);
    c.shifter = {fl(0.05f), fl(0.3f), fl(0.1f)};
    c.shifter_radius = fl(0.08f);
    return c;
}

// A cockpit whose grips are given points and not places on the rim. Figure 10 is paired with
// posture kind 1 and any other figure with kind 2, and only figure 15 also gets a fixed lever.
Cockpit fixed_cockpit(std::uint8_t kind) {
    Cockpit c = cockpit_of(kind == 10 ? 1 : 2, kind);
    c.fixed_grips = true;
    c.fixed_lever = kind == 15;
    c.left_grip = {fl(-0.5f), fl(0.6f), fl(-0.1f)};
    c.right_grip = {fl(-0.2f), fl(0.62f), fl(-0.12f)};
    c.left_grip_dir = {fl(0.1f), fl(1.0f), fl(-0.2f)};
    c.right_grip_dir = {fl(-0.1f), fl(0.9f), fl(0.3f)};
    return c;
}

// Gives the tested fields distinct, mostly mid-range values so that limits are not hit by
// accident. Fields not set here, such as bounce, extra_pitch and knee_spread, keep the record's
// own defaults, so a test that depends on one sets it itself.
DriverRecord record_of() {
    DriverRecord r;
    r.throttle = fl(0.6f);
    r.brake = fl(0.1f);
    r.clutch = fl(0.3f);
    r.wheel_turn = fl(0.4f);
    r.lever_travel = fl(0.5f);
    r.lever_weight_0 = fl(0.3f);
    r.lever_weight_1 = fl(0.7f);
    r.lever_weight_2 = fl(0.5f);
    r.elbow = {fl(0.4f), fl(0.6f)};
    r.rim_angle_a = {fl(-0.8f), fl(0.8f)};
    r.rim_angle_b = {fl(-0.6f), fl(0.9f)};
    r.rim_blend = {fl(0.25f), fl(0.5f)};
    r.rim_offset = {fl(0.01f), fl(-0.01f)};
    r.rim_depth = {fl(0.02f), fl(0.03f)};
    r.swing_a = fl(0.3f);
    r.swing_b = fl(-0.2f);
    r.body_pitch = fl(0.1f);
    r.body_lean = fl(0.05f);
    r.twist = fl(0.1f);
    r.roll_gain = fl(0.8f);
    r.body_roll = fl(0.05f);
    r.look_point = {fl(1), fl(2), fl(-3)};
    r.lever_a = fl(0.1f);
    r.lever_b = fl(0.2f);
    r.lever_c = fl(0.3f);
    return r;
}

// Uses a zero seat frame, so positions can be read without an outer move or turn. The defaults are
// a driver, not a passenger, with the figure class limits on.
PostureInput drive(const Cockpit& c, const DriverRecord& r, bool passenger = false, bool by_class = true) {
    return driving_posture(c, r, V3{}, V3{}, passenger, by_class);
}

TEST(Controls, DefaultsAreTheTableColumn) {
    const Controls c;
    const std::uint32_t half = 0x3F000000u, one = 0x3F800000u;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bits(c.elbow_lift[i]), half);
        EXPECT_EQ(bits(c.knee_spread[i]), half);
        EXPECT_EQ(bits(c.wrist_bend[i]), half);
        EXPECT_EQ(bits(c.foot_roll[i]), half);
        EXPECT_EQ(c.crossed[i], 1);
    }
    EXPECT_EQ(bits(c.head_nod), half);
    for (F f : {c.roll_gain, c.yaw_reach, c.look_twist}) EXPECT_EQ(bits(f), one);
    EXPECT_EQ(c.shrug, 1);
    EXPECT_EQ(c.do_spine, 1);
    EXPECT_EQ(c.do_arms, 1);
    EXPECT_EQ(c.do_legs, 1);
    EXPECT_EQ(c.do_head, 1);
    EXPECT_EQ(bits(c.head_up.x), 0u);
    EXPECT_EQ(bits(c.head_up.y), one);
    EXPECT_EQ(bits(c.head_up.z), 0u);
    EXPECT_EQ(bits(c.back_max), 0x3F490FDAu);
    EXPECT_EQ(bits(c.back_min), 0xBF490FDAu);
    // Everything else is zero bits: clear the listed fields and look at every word.
    Controls rest = c;
    // A field added to Controls with a non-zero default will fail the word check below until it is
    // both tested above and cleared here. The failing word number times four is the field's byte
    // offset.
    rest.elbow_lift = rest.knee_spread = rest.wrist_bend = rest.foot_roll = {};
    rest.head_nod = rest.roll_gain = rest.yaw_reach = rest.look_twist = rest.back_max = rest.back_min = {};
    rest.head_up = {};
    rest.shrug = rest.do_spine = rest.do_arms = rest.do_legs = rest.do_head = 0;
    rest.crossed = {};
    using Words = std::array<std::uint32_t, sizeof(Controls) / 4>;
    // The cast needs Controls to be trivially copyable and a whole number of four-byte words;
    // otherwise the sizes differ and this does not compile. Reading words and not floats also
    // catches a stray minus zero.
    const Words w = std::bit_cast<Words>(rest);
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], 0u) << "word " << i;
}

TEST(Places, DefaultsPointTheColumnAndGripsAlongZ) {
    const Places p;
    for (V3 v : {p.column, p.grip_dirs[0], p.grip_dirs[1]}) {
        EXPECT_EQ(bits(v.x), 0u);
        EXPECT_EQ(bits(v.y), 0u);
        EXPECT_EQ(bits(v.z), 0x3F800000u);
    }
    EXPECT_EQ(p.lever_hand, 0);
    EXPECT_EQ(p.fixed_grips, 0);
}

// lever_hand is 0 for none, 1 for left and 2 for right, while the control arrays use 0 for left
// and 1 for right, so the shifting hand's index is lever_hand - 1. The record's three lever
// presets go to that hand and the other hand's stay zero.
TEST(SetPlaces, LeverRightOfTheWheelShiftsWithTheRightHand) {
    Cockpit c = cockpit_of();
    c.lever.x = fl(-0.1f); // right of the centre's -0.35
    const PostureInput in = drive(c, record_of());
    EXPECT_EQ(in.places.lever_hand, 2);
    EXPECT_EQ(bits(in.controls.lever_a[1]), bits(fl(0.1f)));
    EXPECT_EQ(bits(in.controls.lever_b[1]), bits(fl(0.2f)));
    EXPECT_EQ(bits(in.controls.lever_c[1]), bits(fl(0.3f)));
    EXPECT_EQ(bits(in.controls.lever_a[0]), 0u);
    EXPECT_EQ(bits(in.controls.lever_c[0]), 0u);
    Places p;
    // The return value says that the right hand shifts; it is not a success flag. It is false both
    // for a left-hand lever and for fixed grips.
    EXPECT_TRUE(set_places(p, c, V3{}));
}

TEST(SetPlaces, LeverLevelWithOrLeftOfTheWheelShiftsWithTheLeftHand) {
    // The first value equals the wheel centre's x and the second lies beyond it. A tie goes to the
    // left hand, so the right-hand test has to be a strict greater-than.
    for (float x : {-0.35f, -0.6f}) {
        Cockpit c = cockpit_of();
        c.lever.x = fl(x);
        const PostureInput in = drive(c, record_of());
        EXPECT_EQ(in.places.lever_hand, 1) << x;
        EXPECT_EQ(bits(in.controls.lever_b[0]), bits(fl(0.2f)));
        EXPECT_EQ(bits(in.controls.lever_b[1]), 0u);
        Places p;
        EXPECT_FALSE(set_places(p, c, V3{}));
    }
}

TEST(SetPlaces, FixedGripsAreFlippedAndTakeNoPresets) {
    for (std::uint8_t kind : {10, 15}) {
        const Cockpit c = fixed_cockpit(kind);
        const PostureInput in = drive(c, record_of());
        EXPECT_EQ(in.places.lever_hand, 0);
        EXPECT_EQ(in.places.fixed_grips, 1);
        // Going into figure space negates x and z and keeps y, so the left grip (-0.5, 0.6, -0.1)
        // becomes (0.5, 0.6, 0.1). The grip directions turn the same way: (0.1, 1.0, -0.2) gives x
        // -0.1 and z 0.2.
        EXPECT_EQ(host(in.places.grips[0].x), 0.5f);
        EXPECT_EQ(host(in.places.grips[0].y), 0.6f);
        EXPECT_EQ(host(in.places.grips[0].z), 0.1f);
        EXPECT_EQ(host(in.places.grips[1].x), 0.2f);
        EXPECT_EQ(host(in.places.grip_dirs[0].x), -0.1f);
        EXPECT_EQ(host(in.places.grip_dirs[0].z), 0.2f);
        EXPECT_EQ(host(in.places.grip_dirs[1].z), -0.3f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(bits(in.controls.lever_a[i]), 0u);
            EXPECT_EQ(bits(in.controls.lever_b[i]), 0u);
            EXPECT_EQ(bits(in.controls.lever_c[i]), 0u);
        }
        Places p;
        EXPECT_FALSE(set_places(p, c, V3{}));
    }
}

TEST(SetPlaces, FlipsEveryPointIntoFigureSpace) {
    const Cockpit c = cockpit_of();
    Places p;
    // The shift is added to the seat before the flip: x is -(-0.35 + 0.25) = 0.1, y is 0.3 + 0.5 =
    // 0.8 and z is -(0.5 - 1) = 0.5. The wheel centre, feet and column checked below come out as
    // if the shift were zero.
    set_places(p, c, V3{fl(0.25f), fl(0.5f), fl(-1)});
    EXPECT_EQ(bits(p.seat.x), bits(-(c.seat.x + fl(0.25f))));
    EXPECT_NEAR(host(p.seat.x), 0.1f, 1e-6);
    EXPECT_NEAR(host(p.seat.y), 0.8f, 1e-6);
    EXPECT_NEAR(host(p.seat.z), 0.5f, 1e-6);
    EXPECT_EQ(host(p.wheel_centre.x), 0.35f);
    EXPECT_EQ(host(p.wheel_centre.z), 0.1f);
    EXPECT_EQ(host(p.left_foot.x), 0.45f);
    EXPECT_EQ(host(p.right_foot.z), 0.6f);
    EXPECT_EQ(bits(p.lever.x), 0x80000000u); // the sign of a zero flips too
    EXPECT_EQ(host(p.column.z), -0.8f);
    // The back angle is an angle and not a point, so it is copied without a sign change.
    EXPECT_EQ(bits(p.back_angle), bits(c.lever_angle));
    // The rim plane's -z is turned onto the column.
    const V3 down = transform(p.wheel_frame, V3{kZero, kZero, kMinusOne});
    // The cockpit column (0, 0.6, 0.8) is (0, 0.6, -0.8) once flipped, and the frame has to carry
    // -z onto that flipped direction, not onto the cockpit's own.
    EXPECT_NEAR(host(down.y), 0.6f, 1e-5);
    EXPECT_NEAR(host(down.z), -0.8f, 1e-5);
}

TEST(SetColumn, StoresTheColumnAndTheRimPlaneTurn) {
    Places p;
    const V3 column{fl(0.6f), fl(0.0f), fl(0.8f)};
    // Called directly, set_column stores the vector exactly as given. The flip seen in the
    // set_places test is therefore done outside it, and a caller must pass a column already in
    // figure space.
    set_column(p, column);
    EXPECT_EQ(bits(p.column.x), bits(column.x));
    EXPECT_EQ(bits(p.column.z), bits(column.z));
    // The start direction is written with minus zeros for x and y. They are equal in value to plus
    // zeros, but their signs can carry through the products into the result, and this comparison
    // is by bits.
    const Mat3 want = matrix(between(V3{kNegZero, kNegZero, kMinusOne}, column));
    EXPECT_TRUE(test::same_bits(p.wheel_frame, want, "wheel_frame"));
    Places q;
    pp::p_set_column(q, column);
    EXPECT_TRUE(test::same_bits(p.wheel_frame, q.wheel_frame, "plain wheel_frame"));
    // A zero-length column still gives a frame.
    set_column(p, V3{});
    EXPECT_EQ(bits(p.column.z), 0u);
}

TEST(SetReclined, MarksTheFigureAndShortensTheHeadTurn) {
    Controls c;
    set_reclined(c);
    EXPECT_EQ(c.reclined, 1);
    EXPECT_EQ(bits(c.yaw_reach), 0x3EB33333u);
    // This cockpit has figure 10 without fixed grips, so being reclined does not depend on the
    // grips being fixed.
    EXPECT_EQ(drive(cockpit_of(1, 10), record_of()).controls.reclined, 1);
    EXPECT_EQ(drive(cockpit_of(0), record_of()).controls.reclined, 0);
}

TEST(StillPosture, LiftsBothElbowsAndLooksAheadOfTheSeat) {
    for (const Cockpit& c : {cockpit_of(), fixed_cockpit(10), fixed_cockpit(15), cockpit_of(3)}) {
        const PostureInput in = still_posture(c);
        // 0x3E4CCCCC is one step below the float nearest to 0.2, which is 0x3E4CCCCD. Comparing
        // with fl(0.2f) would fail here, so the bits are spelled out.
        EXPECT_EQ(bits(in.controls.elbow_lift[0]), 0x3E4CCCCCu);
        EXPECT_EQ(bits(in.controls.elbow_lift[1]), 0x3E4CCCCCu);
        EXPECT_EQ(in.gaze.kind, 1);
        EXPECT_TRUE(in.has_gaze);
        // The gaze point stays in cockpit space: the seat's x is not negated, and ahead is towards
        // -z. With the seat at z 0.5 the point lies at z -4.5.
        EXPECT_EQ(bits(in.gaze.point.x), bits(c.seat.x));
        EXPECT_EQ(bits(in.gaze.point.y), bits(c.seat.y));
        EXPECT_EQ(host(in.gaze.point.z), host(c.seat.z) - 5);
        // The half turn about y.
        EXPECT_EQ(bits(in.places.rotation.x), 0u);
        // A half turn about y negates x and z, which is the same change as the flip into figure
        // space. This rotation therefore brings the flipped places back to the cockpit's own axes.
        EXPECT_EQ(bits(in.places.rotation.y), 0x3F800000u);
        EXPECT_EQ(bits(in.places.rotation.z), 0u);
        EXPECT_EQ(bits(in.places.rotation.w), 0u);
        EXPECT_EQ(in.controls.driving, 0);
        EXPECT_TRUE(test::same_posture(in, pp::p_still_posture(c)));
    }
}

TEST(StillPosture, HoldsTheBackAngle) {
    Cockpit c = cockpit_of();
    c.lever_angle = fl(2);
    // An angle of 2 is beyond the default limit of about 0.785, so the result is back_max itself,
    // and back_min for -2.
    EXPECT_EQ(bits(still_posture(c).controls.back_angle), 0x3F490FDAu);
    c.lever_angle = fl(-2);
    EXPECT_EQ(bits(still_posture(c).controls.back_angle), 0xBF490FDAu);
}

TEST(DrivingPosture, SmallBounceLiftsTheChestOnly) {
    DriverRecord r = record_of();
    const Cockpit c = cockpit_of();
    // The first value is the threshold itself, which still counts as small. There is no lower
    // limit: -0.5 goes to the chest whole and leaves the seat alone.
    for (F b : {F{0x3C23D70Au}, fl(0.004f), kNegZero, fl(-0.5f)}) {
        r.bounce = b;
        const PostureInput in = drive(c, r);
        // Adding plus zero changes no other value but turns minus zero into plus zero, so a bounce
        // of minus zero has to arrive as plus zero. The expected value repeats that sum to pin the
        // sign.
        EXPECT_EQ(bits(in.controls.chest_lift.y), bits(b + kZero));
        EXPECT_EQ(bits(in.places.seat.y), bits(c.seat.y + kZero));
    }
    EXPECT_EQ(bits(drive(c, r).controls.chest_lift.x), 0u);
}

TEST(DrivingPosture, BigBounceRaisesTheSeatByTheExcess) {
    DriverRecord r = record_of();
    const Cockpit c = cockpit_of();
    r.bounce = fl(0.03f);
    const PostureInput in = drive(c, r);
    EXPECT_EQ(bits(in.controls.chest_lift.y), 0x3C23D70Au);
    EXPECT_EQ(host(in.controls.chest_lift.y), 0.0099999998f);
    const F excess = fl(0.03f) - F{0x3C23D70Au};
    // A bounce of 0.03 splits into 0.01 for the chest and about 0.02 for the seat, which rises
    // from 0.3 to 0.32. The grouping matters: the excess is formed first and then added to the
    // seat height, and another order could round differently.
    EXPECT_EQ(bits(in.places.seat.y), bits(c.seat.y + (kZero + excess)));
    EXPECT_GT(host(in.places.seat.y), host(c.seat.y) + 0.019f);
}

TEST(DrivingPosture, FigureTenSlidesTheSeatWithThrottleAndPitch) {
    DriverRecord r = record_of();
    const Cockpit c = fixed_cockpit(10);
    r.throttle = kZero;
    r.body_pitch = kZero;
    // The resting seat is measured with throttle and pitch at zero, so each check below sees one
    // influence at a time. Full throttle moves the seat 0.05, and a pitch of 10 or -10 moves it
    // 0.1 one way or the other.
    const float rest_z = host(drive(c, r).places.seat.z);
    r.throttle = fl(1);
    EXPECT_NEAR(host(drive(c, r).places.seat.z), rest_z + 0.05f, 1e-5); // figure space: z negated
    r.throttle = kZero;
    r.body_pitch = fl(10);
    EXPECT_NEAR(host(drive(c, r).places.seat.z), rest_z + 0.1f, 1e-5);
    r.body_pitch = fl(-10);
    EXPECT_NEAR(host(drive(c, r).places.seat.z), rest_z - 0.1f, 1e-5);
}

TEST(DrivingPosture, BlendsAndKneesAreLimitedKeepingMinusZero) {
    DriverRecord r = record_of();
    r.rim_blend = {fl(-3), fl(7)};
    r.knee_spread = {kNegZero, fl(1.5f)};
    PostureInput in = drive(cockpit_of(), r);
    EXPECT_EQ(bits(in.controls.rim_blend[0]), 0u);
    EXPECT_EQ(bits(in.controls.rim_blend[1]), 0x3F800000u);
    // Minus zero is not less than zero, so it passes the lower limit untouched. A limit written as
    // a maximum with plus zero could return plus zero instead and change the bits.
    EXPECT_EQ(bits(in.controls.knee_spread[0]), 0x80000000u);
    EXPECT_EQ(bits(in.controls.knee_spread[1]), 0x3F800000u);
    r.rim_blend = {kNegZero, fl(0.5f)};
    in = drive(cockpit_of(), r);
    EXPECT_EQ(bits(in.controls.rim_blend[0]), 0x80000000u);
    EXPECT_EQ(host(in.controls.rim_blend[1]), 0.5f);
}

TEST(DrivingPosture, KindFiveScalesTheRimByTheThirdWeightAndCrossesTheRightHand) {
    DriverRecord r = record_of();
    r.lever_weight_2 = fl(0.25f);
    const PostureInput five = drive(cockpit_of(5), r);
    const PostureInput zero = drive(cockpit_of(0), r);
    for (int i = 0; i < 2; ++i) {
        // With a third weight of 0.25 the left rim offset 0.01 becomes 0.0025 and the depth 0.02
        // becomes 0.005. Kind 0 takes the record's offset as it is.
        EXPECT_EQ(bits(five.controls.rim_offset[i]), bits(r.rim_offset[i] * r.lever_weight_2));
        EXPECT_EQ(bits(five.controls.rim_depth[i]), bits(r.rim_depth[i] * r.lever_weight_2));
        EXPECT_EQ(bits(zero.controls.rim_offset[i]), bits(r.rim_offset[i]));
    }
    EXPECT_EQ(five.controls.crossing_mode[1], 1);
    EXPECT_EQ(five.controls.crossing_mode[0], 0);
    EXPECT_EQ(zero.controls.crossing_mode[1], 0);
}

TEST(DrivingPosture, FigureClassesSwitchStagesOff) {
    // The last two columns are read the other way round from the first two: arms and legs are
    // stages left on, while twist and wrists are 1 when the full spine twist is off or the wrists
    // are simplified.
    struct Case {
        std::uint8_t kind;
        int arms, legs, twist, wrists;
    };
    // Figures 32 and 33 lose arms, legs and spine twist. Figures 16 and 17 keep their arms, with
    // simple wrists, but lose legs and twist. Figures 7 and 0 stand for those without limits.
    for (const Case& k : {Case{32, 0, 0, 1, 0}, Case{33, 0, 0, 1, 0}, Case{16, 1, 0, 1, 1}, Case{17, 1, 0, 1, 1},
                          Case{7, 1, 1, 0, 0}, Case{0, 1, 1, 0, 0}}) {
        const PostureInput in = drive(cockpit_of(0, k.kind), record_of());
        EXPECT_EQ(in.controls.do_arms, k.arms) << int(k.kind);
        EXPECT_EQ(in.controls.do_legs, k.legs) << int(k.kind);
        EXPECT_EQ(in.controls.no_spine_twist, k.twist) << int(k.kind);
        EXPECT_EQ(in.controls.simple_wrists, k.wrists) << int(k.kind);
        EXPECT_EQ(in.controls.do_spine, 1);
        // Without the class limits every stage stays on.
        const PostureInput free = drive(cockpit_of(0, k.kind), record_of(), false, false);
        EXPECT_EQ(free.controls.do_arms, 1);
        EXPECT_EQ(free.controls.do_legs, 1);
    }
}

TEST(DrivingPosture, KindThreeLeansToAQuarterTurnAndReclinedHasNoLimit) {
    DriverRecord r = record_of();
    r.body_pitch = fl(3);
    r.extra_pitch = kZero;
    // The lean is 0.2 + 3 = 3.2, over either limit. Kind 3 stops at about 1.57, twice the 0.785
    // that kind 0 allows.
    EXPECT_EQ(bits(drive(cockpit_of(3), r).controls.back_angle), 0x3FC90FDAu);
    EXPECT_EQ(bits(drive(cockpit_of(0), r).controls.back_angle), 0x3F490FDAu);
    r.body_pitch = fl(-3);
    // Only the upper limit is widened for kind 3. Backwards it stops at the same -0.785 as the
    // default.
    EXPECT_EQ(bits(drive(cockpit_of(3), r).controls.back_angle), 0xBF490FDAu);
    // Figure 10 is reclined: a tenth of the pitch and no limit.
    Cockpit ten = fixed_cockpit(10);
    ten.lever_angle = fl(2);
    r.body_pitch = fl(3);
    const F want = fl(2) + (fl(3) * F{0x3DCCCCCCu});
    EXPECT_EQ(bits(drive(ten, r).controls.back_angle), bits(want));
    EXPECT_GT(host(want), 2.2f);
}

TEST(DrivingPosture, KindsThreeAndFourAddTheExtraPitch) {
    DriverRecord r = record_of();
    r.extra_pitch = fl(0.2f);
    const F base = cockpit_of().lever_angle;
    // The sum 0.2 + (0.2 + 0.1) = 0.5 stays below the 0.785 limit, so the addition itself is seen
    // and not the limit. The nesting follows the order of the additions, since each one rounds.
    for (int kind : {3, 4}) EXPECT_EQ(bits(drive(cockpit_of(kind), r).controls.back_angle), bits(base + ((r.extra_pitch + kZero) + r.body_pitch)));
    EXPECT_EQ(bits(drive(cockpit_of(2), r).controls.back_angle), bits(base + (kZero + r.body_pitch)));
}

TEST(DrivingPosture, KindOneTwistsTheChestATenth) {
    DriverRecord r = record_of();
    r.body_lean = fl(0.5f);
    r.twist = fl(0.3f);
    // The lean counts for a fifth: 0.5 x 0.2 + 0.3 = 0.4. Kind 0 uses that whole and kind 1, here
    // figure 10, a tenth of it, 0.04.
    const F w = (r.body_lean * F{0x3E4CCCCCu}) + r.twist;
    EXPECT_EQ(bits(drive(cockpit_of(0), r).controls.chest_twist), bits(w));
    EXPECT_EQ(bits(drive(fixed_cockpit(10), r).controls.chest_twist), bits(F{0x3DCCCCCCu} * w));
    r.twist = fl(5);
    // The unscaled twist would be 5.1 here, so kind 0 stops at its limit of about 0.942.
    EXPECT_EQ(bits(drive(cockpit_of(0), r).controls.chest_twist), 0x3F714637u);
    EXPECT_LT(host(drive(fixed_cockpit(10), r).controls.chest_twist), 0.6f);
}

TEST(DrivingPosture, TrunkValuesAreLimited) {
    DriverRecord r = record_of();
    r.body_lean = fl(-4);
    r.pelvis_roll = fl(4);
    const PostureInput in = drive(cockpit_of(), r);
    EXPECT_EQ(in.controls.driving, 1);
    EXPECT_EQ(bits(in.controls.body_lean), 0xBF490FDAu);
    // The pelvis has a tighter limit than the lean, about 0.314 against 0.785.
    EXPECT_EQ(bits(in.controls.pelvis_roll), 0x3EA0D97Au);
}

TEST(DrivingPosture, RightFootFollowsTheMorePressedPedal) {
    DriverRecord r = record_of();
    const Cockpit c = cockpit_of();
    r.throttle = fl(0.4f);
    r.brake = fl(0.4f);
    PostureInput in = drive(c, r);
    // Pressing a pedal moves the foot down by about 0.08 at full pressure: 0.4 on throttle or
    // brake gives -0.032 for the right foot. The left foot follows the clutch alone, 0.3 giving
    // -0.024.
    EXPECT_EQ(bits(in.controls.foot_offsets[1].y), bits(r.throttle * F{0xBDA3D70Au}));
    EXPECT_EQ(bits(in.controls.foot_offsets[0].y), bits(r.clutch * F{0xBDA3D70Au}));
    r.brake = fl(0.9f);
    EXPECT_EQ(bits(drive(c, r).controls.foot_offsets[1].y), bits(r.brake * F{0xBDA3D70Au}));
    // Equal pressures go by the throttle: told apart by the signs of two zeros.
    r.throttle = kZero;
    r.brake = kNegZero;
    // The factor is negative, so a throttle of plus zero gives minus zero. Had the brake's minus
    // zero been used, the product would be plus zero; the next pair swaps the signs and expects
    // the opposite.
    EXPECT_EQ(bits(drive(c, r).controls.foot_offsets[1].y), 0x80000000u);
    r.throttle = kNegZero;
    r.brake = kZero;
    EXPECT_EQ(bits(drive(c, r).controls.foot_offsets[1].y), 0u);
    r.throttle = r.brake = r.clutch = kZero;
    in = drive(c, r);
    EXPECT_EQ(bits(in.controls.foot_offsets[0].y), 0x80000000u); // zero times a negative
    EXPECT_EQ(bits(in.controls.foot_offsets[1].y), 0x80000000u);
    EXPECT_EQ(bits(in.controls.foot_offsets[1].x), 0u);
}

TEST(DrivingPosture, FigureTenBobsThePelvisWithTheThrottle) {
    DriverRecord r = record_of();
    const Cockpit c = fixed_cockpit(10);
    r.throttle = kZero;
    EXPECT_EQ(bits(drive(c, r).controls.pelvis_lift.y), bits(F{0x3DCCCCCCu} * kZero));
    r.throttle = fl(0.25f);
    // The bob peaks early: it is 0 at rest, a full 0.1 at a quarter throttle and back to 0.02 at
    // full throttle, with the checked 0.6 lying between the last two.
    EXPECT_EQ(bits(drive(c, r).controls.pelvis_lift.y), bits(F{0x3DCCCCCCu} * kOne));
    r.throttle = fl(1);
    EXPECT_NEAR(host(drive(c, r).controls.pelvis_lift.y), 0.1f * 0.2f, 1e-6);
    r.throttle = fl(0.6f);
    const float mid = host(drive(c, r).controls.pelvis_lift.y);
    EXPECT_GT(mid, 0.02f);
    EXPECT_LT(mid, 0.1f);
    // A throttle beyond 1 continues the last cubic.
    r.throttle = fl(1.2f);
    EXPECT_LT(host(drive(c, r).controls.pelvis_lift.y), 0.02f);
}

TEST(DrivingPosture, FigureTenSteeringShortensTheInsideFoot) {
    DriverRecord r = record_of();
    const Cockpit c = fixed_cockpit(10);
    r.throttle = fl(1);
    r.wheel_turn = F{0x3FC90FDAu};
    PostureInput in = drive(c, r);
    // A positive turn shortens the right foot's offset to half and leaves the left foot's whole; a
    // negative turn does the reverse. At a quarter turn and full throttle the right foot gets y
    // 0.0305 and z -0.2335 in place of 0.061 and -0.467.
    EXPECT_EQ(bits(in.controls.foot_offsets[0].y), bits(r.throttle * F{0x3D79DB22u}));
    EXPECT_NEAR(host(in.controls.foot_offsets[1].y), 0.5f * 0.061f, 1e-6);
    EXPECT_NEAR(host(in.controls.foot_offsets[1].z), 0.5f * -0.467f, 1e-6);
    r.wheel_turn = fl(-3); // beyond a quarter turn: still a half
    in = drive(c, r);
    EXPECT_NEAR(host(in.controls.foot_offsets[0].y), 0.5f * 0.061f, 1e-6);
    EXPECT_EQ(bits(in.controls.foot_offsets[1].y), bits(r.throttle * F{0x3D79DB22u}));
    r.wheel_turn = kZero;
    in = drive(c, r);
    EXPECT_EQ(bits(in.controls.foot_offsets[0].z), bits(in.controls.foot_offsets[1].z));
}

TEST(DrivingPosture, StillFeetFiguresKeepZeroOffsets) {
    DriverRecord r = record_of();
    r.throttle = fl(0.8f);
    r.clutch = fl(0.8f);
    for (const Cockpit& c : {fixed_cockpit(15), cockpit_of(0, 16), cockpit_of(0, 17), cockpit_of(0, 32),
                             cockpit_of(0, 33), cockpit_of(3), cockpit_of(4), fixed_cockpit(10)}) {
        const PostureInput in = drive(c, r);
        // Figure 10 is in the list as a contrast. The same record lifts its pelvis, which shows
        // that the zeros of the others come from their figure or posture kind and not from pedals
        // too weak to move anything.
        if (c.kind == 10) {
            EXPECT_FALSE(ee::is_zero(in.controls.pelvis_lift.y));
            continue;
        }
        const Controls z;
        EXPECT_TRUE(test::same_bits(in.controls.foot_offsets, z.foot_offsets, "feet")) << int(c.kind);
        EXPECT_TRUE(test::same_bits(in.controls.pelvis_lift, z.pelvis_lift, "pelvis")) << int(c.kind);
    }
}

TEST(DrivingPosture, OnlyFigureTenHasNoLookPoint) {
    const DriverRecord r = record_of();
    for (const Cockpit& c : {cockpit_of(0), cockpit_of(2), cockpit_of(3), cockpit_of(4), cockpit_of(5),
                             fixed_cockpit(15), cockpit_of(0, 32)}) {
        const PostureInput in = drive(c, r);
        EXPECT_TRUE(in.has_gaze);
        EXPECT_EQ(in.gaze.kind, 1);
        // The look point is passed on from the record with its sign unchanged, so it is not
        // flipped into figure space the way the places are.
        EXPECT_EQ(bits(in.gaze.point.z), bits(r.look_point.z));
    }
    EXPECT_FALSE(drive(fixed_cockpit(10), r).has_gaze);
}

TEST(DrivingPosture, HeadTiltRollAndUp) {
    DriverRecord r = record_of();
    r.head_pitch = fl(0.3f);
    r.nod = fl(0.1f);
    r.body_roll = fl(0.5f);
    r.head_roll = fl(0.2f);
    r.roll_gain = fl(3);
    PostureInput in = drive(cockpit_of(), r);
    EXPECT_NEAR(host(in.controls.head_tilt), 0.3f - 0.1f + 0.05f + 0.0872665f, 1e-6);
    EXPECT_NEAR(host(in.controls.roll_offset), 0.2f + 0.125f, 1e-6);
    EXPECT_EQ(bits(in.controls.roll_gain), 0x3F800000u);
    // The head's up vector starts as (0, 1, 0) and is turned by body_roll in the y-z plane: for
    // 0.5 it becomes y 0.878 and z -0.479.
    EXPECT_NEAR(host(in.controls.head_up.y), std::cos(0.5f), 1e-5);
    EXPECT_NEAR(host(in.controls.head_up.z), -std::sin(0.5f), 1e-5);
    // Figure 10's roll gain is a quarter.
    r.roll_gain = fl(0.8f);
    EXPECT_EQ(bits(drive(fixed_cockpit(10), r).controls.roll_gain), bits(fl(0.8f) * F{0x3E800000u}));
    // The product by one is kept in the expected value on purpose, because this arithmetic may
    // change the last bit even then. Comparing with fl(0.8f) alone could fail.
    EXPECT_EQ(bits(drive(cockpit_of(), r).controls.roll_gain), bits(fl(0.8f) * kOne));
}

TEST(DrivingPosture, SeatFramePlacesTheFigure) {
    const V3 origin{fl(1), fl(2), fl(3)};
    const V3 angles{fl(0.1f), fl(0.2f), fl(0.3f)};
    const PostureInput in = driving_posture(cockpit_of(), record_of(), origin, angles, false, true);
    EXPECT_TRUE(test::same_bits(in.places.origin, origin, "origin"));
    const Quat e = from_euler(angles.x, angles.y, angles.z);
    // The half turn has to be the right-hand factor. Quaternion products do not commute, so
    // swapping the two would place a tilted seat differently, although with zero angles the
    // mistake would not show.
    EXPECT_TRUE(test::same_bits(in.places.rotation, mul(e, Quat{0u, kOne, 0u, 0u}), "rotation"));
}

TEST(Arms, PassengerAndFixedGripsLiftBothElbowsAFifth) {
    const DriverRecord r = record_of();
    // The record asks for elbows of 0.4 and 0.6, and all four cases must ignore it. The last is a
    // kind 3 cockpit, which fills lever_points for a driver but must leave them at their defaults
    // for a passenger.
    for (const PostureInput& in : {drive(cockpit_of(), r, true), drive(fixed_cockpit(10), r),
                                   drive(fixed_cockpit(15), r), drive(cockpit_of(3), r, true)}) {
        EXPECT_EQ(bits(in.controls.elbow_lift[0]), 0x3E4CCCCCu);
        EXPECT_EQ(bits(in.controls.elbow_lift[1]), 0x3E4CCCCCu);
        const Controls z;
        EXPECT_TRUE(test::same_bits(in.controls.lever_swing, z.lever_swing, "swing"));
        EXPECT_TRUE(test::same_bits(in.controls.lever_points, z.lever_points, "points"));
    }
}

TEST(Arms, ReducedArmsKeepTheRecordsElbows) {
    const DriverRecord r = record_of();
    // Figure 32 has its arms stage off, but the record's elbow lifts are still stored. What is
    // left out is the lever work: the swing keeps its default.
    const PostureInput in = drive(cockpit_of(0, 32), r);
    EXPECT_EQ(bits(in.controls.elbow_lift[0]), bits(r.elbow[0]));
    EXPECT_EQ(bits(in.controls.elbow_lift[1]), bits(r.elbow[1]));
    const Controls z;
    EXPECT_TRUE(test::same_bits(in.controls.lever_swing, z.lever_swing, "swing"));
}

TEST(Arms, ShiftingElbowRisesMidPathAndReturnsPastTheEnd) {
    DriverRecord r = record_of();
    const Cockpit c = cockpit_of(); // the right hand shifts
    r.lever_travel = fl(4);
    PostureInput in = drive(c, r);
    ASSERT_EQ(in.places.lever_hand, 2);
    // (g x 0) + (1 x H): the console product by one may lose the last unit.
    EXPECT_EQ(bits(in.controls.elbow_lift[1]), bits((F{0x3E999999u} * kZero) + (kOne * r.elbow[1])));
    EXPECT_NEAR(host(in.controls.elbow_lift[1]), host(r.elbow[1]), 1e-7);
    EXPECT_EQ(bits(in.controls.elbow_lift[0]), bits(r.elbow[0]));
    // q = 0.5 on the first segment gives the full 0.75 whatever the hand's own lift.
    r.lever_travel = fl(0.5f);
    r.lever_weight_0 = fl(0.25f);
    r.lever_weight_1 = fl(0.75f);
    in = drive(c, r);
    EXPECT_NEAR(host(in.controls.elbow_lift[1]), 0.75f, 1e-6);
    EXPECT_EQ(bits(in.controls.elbow_lift[0]), bits(r.elbow[0]));
    r.elbow[1] = fl(0.1f);
    // In mid-path the hand's own lift has no weight at all, so changing it from 0.6 to 0.1 must
    // leave every bit of the result as it was.
    EXPECT_EQ(bits(drive(c, r).controls.elbow_lift[1]), bits(in.controls.elbow_lift[1]));
    // Past the path's end the hand's own lift, limited to [0, 1]; the other hand's likewise.
    r.elbow = {fl(3), fl(-3)};
    r.lever_travel = fl(5);
    in = drive(c, r);
    EXPECT_EQ(bits(in.controls.elbow_lift[1]), 0u);
    EXPECT_EQ(bits(in.controls.elbow_lift[0]), 0x3F800000u);
    // The left hand shifts with the lever on its side.
    Cockpit left = c;
    // At -0.5 the lever is left of the wheel centre at -0.35. The roles swap: the left elbow rises
    // to 0.75 and the right keeps the record's 0.6.
    left.lever.x = fl(-0.5f);
    r.elbow = {fl(0.4f), fl(0.6f)};
    r.lever_travel = fl(0.5f);
    in = drive(left, r);
    EXPECT_NEAR(host(in.controls.elbow_lift[0]), 0.75f, 1e-6);
    EXPECT_EQ(bits(in.controls.elbow_lift[1]), bits(r.elbow[1]));
}

TEST(Arms, LeverTurnsAboutItsKindsAxes) {
    DriverRecord r = record_of();
    r.swing_a = fl(0.7f);
    r.swing_b = fl(0.4f);
    // Kind 4 ignores swing_a and turns about x: the tip's x stays.
    PostureInput four = drive(cockpit_of(4), r);
    const V3 a = cockpit_of().lever_axis;
    const F big_r = cockpit_of().lever_grip_radius;
    // The swing is a displacement: the turned lever direction minus the resting one, times the
    // grip radius. A turn about x keeps x, so the difference is zero, but it is written out so
    // that the sign of that zero is fixed as well.
    EXPECT_EQ(bits(four.controls.lever_swing.x), bits(big_r * ((-a.x) + a.x)));
    DriverRecord r2 = r;
    r2.swing_a = fl(-2);
    EXPECT_TRUE(test::same_bits(drive(cockpit_of(4), r2).controls.lever_swing, four.controls.lever_swing, "4"));
    // Kind 3 turns about z by swing_b: the tip's z stays.
    const PostureInput three = drive(cockpit_of(3), r);
    EXPECT_NEAR(host(three.controls.lever_swing.z), 0.0f, 1e-7);
    EXPECT_FALSE(ee::is_zero(three.controls.lever_swing.x));
    // Kind 5 turns about the column by swing_b unscaled.
    const PostureInput five = drive(cockpit_of(5), r);
    const V3 v{-a.x, a.y, -a.z};
    const V3 col = cockpit_of().column;
    // Both the column and the lever direction are flipped into figure space before the turn. The y
    // part keeps its sign under the flip, so the result can be compared with a.y directly.
    const V3 t = rotate(axis_angle(V3{-col.x, col.y, -col.z}, r.swing_b), v);
    EXPECT_EQ(bits(five.controls.lever_swing.y), bits(big_r * (t.y - a.y)));
    // Kinds 0 to 2 take a sixteenth of each swing times 3.14.
    const PostureInput zero = drive(cockpit_of(0), r);
    EXPECT_NE(bits(zero.controls.lever_swing.x), bits(three.controls.lever_swing.x));
    // With these swings the angles are 0.7 / 16 x 3.14 = 0.137 and 0.4 / 16 x 3.14 = 0.079. Kind 2
    // has to match kind 0 in every bit, since they share one rule.
    EXPECT_TRUE(test::same_bits(drive(cockpit_of(2), r).controls.lever_swing, zero.controls.lever_swing, "2"));
}

TEST(Arms, OnlyKindThreeFillsTheSecondLever) {
    DriverRecord r = record_of();
    r.shifter_swing = fl(0.3f);
    r.second_swing = fl(0.6f);
    const PostureInput three = drive(cockpit_of(3), r);
    EXPECT_TRUE(ee::is_zero(three.controls.lever_points[0].x));
    EXPECT_EQ(bits(three.controls.lever_points[1].x), 0u);
    EXPECT_FALSE(ee::is_zero(three.controls.lever_points[0].y));
    EXPECT_FALSE(ee::is_zero(three.controls.lever_points[1].z));
    // A zero swing leaves the fixed direction where it was.
    r.second_swing = kZero;
    EXPECT_NEAR(host(drive(cockpit_of(3), r).controls.lever_points[1].y), 0.0f, 1e-6);
    Cockpit neg = cockpit_of(3);
    neg.shifter_radius = fl(-0.1f);
    EXPECT_TRUE(ee::is_zero(drive(neg, r).controls.lever_points[0].x));
    const Controls z;
    for (int kind : {0, 1, 2, 4, 5})
        EXPECT_TRUE(test::same_bits(drive(cockpit_of(kind), r).controls.lever_points, z.lever_points, "points"));
    // The third corner of kind 3's path is its own point.
    EXPECT_EQ(bits(three.places.lever_end.x), 0xBF0353F7u);
    // For kind 0 the corner is the lever grip flipped into figure space, so a grip x of 0.02 gives
    // -0.02.
    EXPECT_EQ(bits(drive(cockpit_of(0), r).places.lever_end.x), bits(-cockpit_of().lever_grip.x));
}

TEST(Arms, LeverWeightsAreLimited) {
    DriverRecord r = record_of();
    r.lever_weight_0 = fl(-2);
    r.lever_weight_1 = fl(0.5f);
    r.lever_weight_2 = fl(9);
    const PostureInput in = drive(cockpit_of(), r);
    EXPECT_EQ(bits(in.controls.lever_weights[0]), 0u);
    EXPECT_EQ(host(in.controls.lever_weights[1]), 0.5f);
    EXPECT_EQ(bits(in.controls.lever_weights[2]), 0x3F800000u);
}

TEST(BlendRecords, EndsAreCopiesAndBetweenIsFloatByFloat) {
    test::PostureRandom rnd(31);
    for (int n = 0; n < 2000; ++n) {
        const DriverRecord a = rnd.record(), b = rnd.record();
        // At exactly 0 or 1 the record is returned as a copy. The interpolation formula would not
        // do: a + (b - a) x 1 can differ from b in the last bit, and minus zero as t has to count
        // as zero.
        EXPECT_TRUE(test::same_bits(blend_records(a, b, kZero), a, "t = 0"));
        EXPECT_TRUE(test::same_bits(blend_records(a, b, kNegZero), a, "t = -0"));
        EXPECT_TRUE(test::same_bits(blend_records(a, b, kOne), b, "t = 1"));
        // The weight is drawn from beyond both ends as well, so blends that extrapolate are
        // compared too.
        const F t = rnd.f(-1, 2);
        EXPECT_TRUE(test::same_bits(blend_records(a, b, t), pp::p_blend_records(a, b, t), "blend"));
    }
    DriverRecord a, b;
    a.throttle = fl(0.2f);
    b.throttle = fl(0.6f);
    EXPECT_NEAR(host(blend_records(a, b, fl(0.5f)).throttle), 0.4f, 1e-6);
}

TEST(PlainRules, SetPlacesBitForBit) {
    test::PostureRandom rnd(7);
    for (int n = 0; n < 50000; ++n) {
        const Cockpit c = rnd.cockpit();
        const V3 shift = rnd.v(-0.1f, 0.1f);
        // One side starts from the type's own defaults and the other from the plain rules' copy of
        // them. Fields that set_places leaves alone are therefore compared as well as those it
        // writes.
        Places a, b = pp::p_places();
        const bool ra = set_places(a, c, shift);
        const bool rb = pp::p_set_places(b, c, shift);
        ASSERT_EQ(ra, rb) << n;
        ASSERT_TRUE(test::same_bits(a, b, "places")) << n;
    }
}

TEST(PlainRules, PosturesBitForBit) {
    test::PostureRandom rnd(11);
    for (int n = 0; n < 50000; ++n) {
        const Cockpit c = rnd.cockpit();
        const DriverRecord r = rnd.record();
        // Each draw moves the generator on, and the frame below draws a vector only when its own
        // test passes. Adding, removing or reordering a draw changes all later cases, so a
        // reported n is only good for the same sequence.
        const bool passenger = rnd.u(5) == 0, by_class = rnd.u(8) != 0;
        const V3 origin = rnd.u(4) == 0 ? rnd.v(-5, 5) : V3{};
        const V3 angles = rnd.u(4) == 0 ? rnd.v(-3, 3) : V3{};
        const PostureInput got = driving_posture(c, r, origin, angles, passenger, by_class);
        ASSERT_TRUE(test::same_posture(got, pp::p_driving_posture(c, r, origin, angles, passenger, by_class)))
            << n << " kind " << int(c.kind) << " posture kind " << c.posture_kind;
        if (n % 10 == 0) {
            ASSERT_TRUE(test::same_posture(still_posture(c), pp::p_still_posture(c))) << n;
        }
    }
}

TEST(PlainRules, StagesWriteOnlyTheirFields) {
    // Each stage of the plain rules changes only what it should, so a stage that wrote a later
    // stage's field would show here as a difference between neighbouring cut-off points.
    const Cockpit c = cockpit_of(3);
    const DriverRecord r = record_of();
    // The last argument cuts the plain rules off after that stage. Between 4 and 5 the shifting
    // hand is chosen: the back limit and grip kind are already set at 4, but lever_hand goes from
    // 0 to 2 only at 5.
    const PostureInput s4 = pp::p_driving_posture(c, r, V3{}, V3{}, false, true, 4);
    const PostureInput s5 = pp::p_driving_posture(c, r, V3{}, V3{}, false, true, 5);
    EXPECT_EQ(bits(s4.controls.back_max), 0x3FC90FDAu);
    EXPECT_EQ(s4.controls.grip_kind, 1);
    EXPECT_EQ(s4.places.lever_hand, 0);
    EXPECT_EQ(s5.places.lever_hand, 2);
    const PostureInput s10 = pp::p_driving_posture(c, r, V3{}, V3{}, false, true, 10);
    const PostureInput s11 = pp::p_driving_posture(c, r, V3{}, V3{}, false, true, 11);
    EXPECT_EQ(s10.controls.driving, 1);
    // After stage 10 the elbows still hold the default 0.5. The arm stage, 11, then writes them,
    // and the left one takes the record's 0.4.
    EXPECT_EQ(bits(s10.controls.elbow_lift[1]), 0x3F000000u);
    EXPECT_NE(bits(s11.controls.elbow_lift[0]), 0x3F000000u);
    // A cut-off of 14 has to give the complete posture. If a stage is added to the plain rules,
    // this number and the cut-offs above need to move with it.
    EXPECT_TRUE(test::same_posture(pp::p_driving_posture(c, r, V3{}, V3{}, false, true, 14), drive(c, r)));
}

TEST(HostileInput, EveryPostureIsMade) {
    // Ordinary floats read these patterns as both infinities, two NaNs, two denormals and the two
    // zeros. Each one fills whole vectors and radii at once, and then the entire record.
    const F odd[] = {F{0x7F800000u}, F{0xFF800000u}, F{0x7FFFFFFFu}, F{0xFFFFFFFFu}, F{0x00000001u},
                     F{0x807FFFFFu}, kNegZero, kZero};
    for (F x : odd) {
        Cockpit c = cockpit_of();
        c.seat = c.wheel_centre = c.lever = c.column = {x, x, x};
        c.wheel_radius = c.lever_grip_radius = c.shifter_radius = x;
        DriverRecord r;
        // The record is filled through an array of exactly 53 floats. The cast compiles only while
        // DriverRecord has that size, so adding a field means changing this number, and the new
        // field is then covered too.
        std::array<F, 53> fs;
        fs.fill(x);
        r = std::bit_cast<DriverRecord>(fs);
        // The range runs one past the posture kinds 0 to 5 at each end, so a kind without a rule
        // of its own must also give the same posture as the plain rules.
        for (int kind = -1; kind <= 6; ++kind) {
            c.posture_kind = kind;
            for (std::uint8_t fig : {0, 7, 10, 15, 16, 32}) {
                c.kind = fig;
                const PostureInput in = drive(c, r);
                EXPECT_TRUE(test::same_posture(in, pp::p_driving_posture(c, r, V3{}, V3{}, false, true)));
                EXPECT_FALSE(host(in.controls.rim_blend[0]) < 0 || host(in.controls.rim_blend[0]) > 1);
                EXPECT_FALSE(host(in.controls.lever_weights[2]) < 0 || host(in.controls.lever_weights[2]) > 1);
                EXPECT_FALSE(host(in.controls.elbow_lift[0]) < 0 || host(in.controls.elbow_lift[0]) > 1);
                EXPECT_FALSE(host(in.controls.roll_gain) > 1);
                EXPECT_TRUE(test::same_posture(still_posture(c), pp::p_still_posture(c)));
            }
        }
    }
}

TEST(PostureTable, ScriptedDriveDigest) {
    const test::PostureTable t = test::posture_table(test::driver_plain::speed_table());
    // The drive moved every posture part the table guards.
    EXPECT_EQ(t.postures, 600 * 9);
    // These counts guard the digest. A digest over a drive that barely moved the lever, elbows or
    // feet would still be stable but prove little, so each part has to have moved often enough
    // first.
    EXPECT_GT(t.lever_swings, 100);
    EXPECT_GT(t.lifted_elbows, 20);
    EXPECT_GT(t.bobs, 300);
    EXPECT_GT(t.foot_moves, 1000);
    EXPECT_GT(t.clutch_moves, 10);
    // One hash stands for all 5400 postures, so any changed bit should show here but not where it
    // is. The plain-rule tests above narrow it down; a deliberate change to the rules needs a new
    // constant.
    EXPECT_EQ(t.digest, test::kPostureTableDigest);
}

} // namespace
} // namespace kelv::race::posture
