// The hand solves: which hand shifts, the simple hands, the lever path, the lift clear of the
// rim, the grip lead near the top, the shift's phases; the plain rules bit for bit over seeded
// places and hands; hostile values.

#include "game/driver/hand_solve.h"

#include "tests/game/driver/posture_compare.h"
#include "tests/game/driver/posture_input_plain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
namespace pp = test::posture_input_plain;

// The two zeros compare equal as numbers but differ in bits, which matters wherever a test
// compares bits.
constexpr F kZero = 0u, kNegZero = 0x80000000u;

// An F made from an unsigned integer takes it as raw bits, so numbers have to go through fl():
// fl(1) is one, while F{1u} is the smallest denormal pattern.
F fl(float v) { return ee::from_host(v); }
float host(F v) { return ee::to_host(v); }
std::uint32_t bits(F v) { return v.bits; }

// This is worked in host floats, so its result is for checks with a tolerance; exact comparisons
// go through bits() or same_bits.
float length(V3 v) { return std::sqrt(host(v.x) * host(v.x) + host(v.y) * host(v.y) + host(v.z) * host(v.z)); }
V3 diff(V3 a, V3 b) { return a - b; }

// The places of a cockpit whose lever lies right of the wheel, outside the rim.
Places places_of(int lever_hand = 2) {
    Cockpit c;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    // The column has unit length: 0.36 + 0.64 = 1.
    c.column = {0u, fl(0.6f), fl(0.8f)};
    c.wheel_radius = fl(0.18f);
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    c.lever_grip = {fl(0.02f), fl(0.45f), fl(-0.1f)};
    // The default lever is 0.35 to the right of the wheel centre at -0.35; this puts it 0.35 to
    // the left. The lever hand is not set here but comes out of driving_posture, which goes by
    // that position.
    if (lever_hand == 1) c.lever.x = c.lever_grip.x = fl(-0.7f);
    DriverRecord r;
    const PostureInput in = driving_posture(c, r, V3{}, V3{}, false, true);
    Places p = in.places;
    // The end of the lever path is written after driving_posture has filled the places, so the
    // tests know its exact value.
    p.lever_end = {fl(-0.1f), fl(0.4f), fl(0.2f)};
    // Hand 0 is forced onto the finished places, so the lever still stands on the right and just
    // the choice of hand is gone.
    if (lever_hand == 0) p.lever_hand = 0;
    return p;
}

HandSolve hand(int side) {
    HandSolve hs;
    hs.side = side;
    return hs;
}

// A hand shifts when the lever hand is its side plus one. The values 0 and 3 match neither side,
// so no hand shifts.
TEST(Shifts, GoesByTheLeverHand) {
    Places p;
    for (int lh : {0, 1, 2, 3}) {
        p.lever_hand = lh;
        EXPECT_EQ(shifts(p, 0), lh == 1) << lh;
        EXPECT_EQ(shifts(p, 1), lh == 2) << lh;
    }
}

TEST(SimpleHands, EasyHandSitsBesideTheCentreAndWritesNothingElse) {
    const Places p = places_of();
    for (int side : {0, 1}) {
        HandSolve hs = hand(side);
        easy_hand(hs, p);
        EXPECT_EQ(hs.crossed, 1);
        // The sides mirror about the wheel centre: side 0 lands at -0.35 + 0.18 = -0.17 and side 1
        // at -0.53.
        const F x = side == 0 ? p.wheel_centre.x + p.wheel_radius : p.wheel_centre.x - p.wheel_radius;
        EXPECT_EQ(bits(hs.place.x), bits(x));
        EXPECT_EQ(bits(hs.place.y), bits(p.wheel_centre.y));
        // A fresh solve gets just the place and the crossed mark, so comparing the whole struct
        // catches a write to any other field.
        HandSolve zero = hand(side);
        zero.place = hs.place;
        zero.crossed = 1;
        EXPECT_TRUE(test::same_bits(hs, zero, "easy hand"));
    }
}

TEST(SimpleHands, FixedAndFreeHandsTakeTheirConstantDirections) {
    Places p = places_of();
    // With the identity rotation the constant directions come out unturned and can be compared
    // with plain numbers.
    p.rotation = Quat{0u, 0u, 0u, kOne};
    p.grips = {V3{fl(1), fl(2), fl(3)}, V3{fl(4), fl(5), fl(6)}};
    p.grip_dirs = {V3{fl(0), fl(1), fl(0)}, V3{fl(1), fl(0), fl(0)}};
    for (int side : {0, 1}) {
        HandSolve hs = hand(side);
        // The 7 is planted so that the later check for 0 proves the field is written and not
        // merely left at its default.
        hs.crossed = 7;
        fixed_hand(hs, p);
        EXPECT_TRUE(test::same_bits(hs.place, p.grips[side], "grip"));
        EXPECT_NEAR(host(hs.axis.x), host(p.grip_dirs[side].x), 1e-6);
        // The normal leans 45 degrees sideways, and its x changes sign with the side. The free
        // hand below does the same at 60 degrees.
        EXPECT_NEAR(host(hs.normal.x), side == 0 ? 0.7071068f : -0.7071068f, 1e-5);
        EXPECT_NEAR(host(hs.normal.z), 0.7071068f, 1e-5);
        EXPECT_EQ(bits(hs.rim_weight), 0x3F800000u);
        EXPECT_EQ(bits(hs.twist), 0x3F000000u);
        EXPECT_EQ(hs.crossed, 0);

        HandSolve fr = hand(side);
        fr.crossed = 7;
        free_hand(fr, p);
        // The free hand rests at a fixed offset from the seat. For side 0 that is (-0.30, 0.5,
        // 0.8), and side 1 differs in x alone, at -0.40.
        EXPECT_NEAR(host(fr.place.x), host(p.seat.x) + (side == 0 ? 0.05f : -0.05f), 1e-6);
        EXPECT_NEAR(host(fr.place.y), host(p.seat.y) + 0.2f, 1e-6);
        EXPECT_NEAR(host(fr.place.z), host(p.seat.z) + 0.3f, 1e-6);
        EXPECT_NEAR(host(fr.axis.y), -1.0f, 1e-6);
        EXPECT_NEAR(host(fr.normal.x), side == 0 ? 0.8660254f : -0.8660254f, 1e-5);
        EXPECT_NEAR(host(fr.normal.z), 0.5f, 1e-5);
        EXPECT_EQ(bits(fr.rim_weight), 0x3F800000u);
        EXPECT_EQ(bits(fr.twist), 0x3F000000u);
        EXPECT_EQ(fr.crossed, 0);
    }
}

// The travel from 0 to 3 runs round a closed triangle: lever, grip, end and back to the lever, one
// unit for each side.
TEST(LeverPath, CornersAndSegments) {
    Places p = places_of();
    // The lambda holds p by reference and changes its travel, so each call leaves the last value
    // behind.
    const auto at = [&](float t) {
        p.lever_travel = fl(t);
        return rim::lever_at(p);
    };
    // Bits are compared with the blended form, weights 1 and 0, because adding a zero product can
    // change the sign of a zero.
    EXPECT_TRUE(test::same_bits(at(0), p.lever * kOne + p.lever_grip * kZero, "t = 0"));
    EXPECT_NEAR(length(diff(at(0), p.lever)), 0, 1e-6);
    EXPECT_NEAR(length(diff(at(1), p.lever_grip)), 0, 1e-6);
    EXPECT_NEAR(length(diff(at(2), p.lever_end)), 0, 1e-6);
    EXPECT_NEAR(length(diff(at(3), p.lever)), 0, 1e-6);
    // Half-way along the second segment, and two segments back from its start (t - 1 = -2).
    const V3 mid = (p.lever_grip + p.lever_end) * fl(0.5f);
    EXPECT_NEAR(length(diff(at(1.5f), mid)), 0, 1e-6);
    // A negative travel is not clamped; the second segment is extended backwards. At -1 the
    // weights are 3 for the grip and -2 for the end, so x is 3 x 0.02 + 2 x 0.1 = 0.26.
    const V3 back = (p.lever_grip * fl(3)) - (p.lever_end * fl(2));
    EXPECT_NEAR(length(diff(at(-1), back)), 0, 1e-6);
}

TEST(ClearRim, NoLiftNearTheCentreOrWithinTheRim) {
    // The nines show whether clear_rim writes its output: when it returns false the vector must
    // stay as the caller left it.
    V3 out{fl(9), fl(9), fl(9)};
    Places p = places_of();
    // At travel 0 the path point is the lever itself, so moving p.lever below moves the very point
    // that is tested.
    p.lever_travel = kZero;
    p.lever = p.wheel_centre + V3{fl(0.005f), kZero, kZero};
    EXPECT_FALSE(rim::clear_rim(out, p, kZero, fl(0.5f)));
    p.lever = p.wheel_centre + V3{fl(0.1f), kZero, kZero}; // inside the 0.18 rim
    EXPECT_FALSE(rim::clear_rim(out, p, kZero, fl(0.5f)));
    EXPECT_EQ(host(out.x), 9.0f);
}

TEST(ClearRim, LiftIsLargestHalfWayAndNoneAtTheEnds) {
    Places p = places_of();
    p.lever_travel = kZero;
    // The lever's own rim angle: the hand heading for it gets the whole ramp.
    V3 out;
    float best = 0;
    for (float w : {0.25f, 0.5f, 0.75f}) {
        float most = 0;
        // The angles run from -3.2 to 3.2 and so cover a little more than a full turn. Some sample
        // therefore falls where the ramp is full, without the test having to know the lever's rim
        // angle.
        for (int k = -40; k <= 40; ++k) {
            ASSERT_TRUE(rim::clear_rim(out, p, fl(k * 0.08f), fl(w)));
            most = std::max(most, length(out));
        }
        if (w == 0.5f) {
            EXPECT_NEAR(most, 0.1f, 1e-5);
            best = most;
        } else {
            // The lift follows a sine that peaks half-way. A quarter before or after the middle it
            // has half the peak's angle, so 0.1 x sin(45 degrees), about 0.0707.
            EXPECT_NEAR(most, 0.1f * std::sin(0.5f * 1.5707963f), 1e-5);
        }
    }
    EXPECT_GT(best, 0);
    // At the ends and outside 0 to 1 the call still returns true but with a zero vector. That
    // differs from the false case, where nothing is written.
    for (F w : {kZero, kOne, fl(-0.5f), fl(1.5f), kNegZero}) {
        for (int k = -40; k <= 40; ++k) {
            ASSERT_TRUE(rim::clear_rim(out, p, fl(k * 0.08f), w));
            EXPECT_EQ(length(out), 0.0f);
        }
    }
}

TEST(Grip, FixedKindsIgnoreTheAngle) {
    const Places p = places_of();
    for (int kind : {1, 2})
        for (int side : {0, 1}) {
            // Two hands with the same kind but angles three radians apart must agree in every bit,
            // so the angle cannot have entered the result.
            HandSolve a = hand(side), b = hand(side);
            a.grip_kind = b.grip_kind = kind;
            rim::grip(a, fl(-1), p);
            rim::grip(b, fl(2), p);
            EXPECT_TRUE(test::same_bits(a, b, "grip"));
        }
    HandSolve k2 = hand(0);
    k2.grip_kind = 2;
    rim::grip(k2, kZero, p);
    // The x of this axis is negative zero, which a comparison by value would not tell from plain
    // zero.
    EXPECT_EQ(bits(k2.axis.x), 0x80000000u);
    EXPECT_EQ(bits(k2.axis.y), 0xBF800000u);
    HandSolve k1 = hand(1);
    k1.grip_kind = 1;
    rim::grip(k1, kZero, p);
    EXPECT_TRUE(test::same_bits(k1.normal, V3{kZero, kOne, kZero}, "normal"));
}

// The angle grip uses, read back from the axis of a figure with an unturned rim plane.
float lead_angle(int side, float angle) {
    Places p;
    // With both the rotation and the wheel frame at identity, the axis holds the cosine and sine
    // of the angle used, up to sign.
    p.rotation = Quat{0u, 0u, 0u, kOne};
    p.wheel_frame = matrix(Quat{0u, 0u, 0u, kOne});
    HandSolve hs = hand(side);
    rim::grip(hs, fl(angle), p);
    const float c = host(hs.axis.x), s = host(hs.axis.y);
    // The axis of side 1 points the opposite way, so both parts are negated before the angle is
    // read back. Without that the result would be half a turn off.
    return side == 0 ? std::atan2(s, c) : std::atan2(-s, -c);
}

TEST(Grip, WristLeadsNearTheTop) {
    // The lead is 5 degrees in radians. For side 0 it is whole from angle 0 upwards, half at -22.5
    // degrees and gone from -45 degrees down. Side 1 mirrors both the angle and the sign of the
    // lead.
    const float lead = 0.08726645f;
    EXPECT_NEAR(lead_angle(0, 0.0f) - 0.0f, lead, 1e-5);
    EXPECT_NEAR(lead_angle(0, 0.5f) - 0.5f, lead, 1e-5);
    EXPECT_NEAR(lead_angle(0, -0.3927f) - -0.3927f, lead / 2, 1e-4);
    EXPECT_NEAR(lead_angle(0, -0.7854f) - -0.7854f, 0, 1e-4);
    EXPECT_NEAR(lead_angle(0, -1.2f) - -1.2f, 0, 1e-6);
    EXPECT_NEAR(lead_angle(1, 0.0f) - 0.0f, -lead, 1e-5);
    EXPECT_NEAR(lead_angle(1, -0.5f) - -0.5f, -lead, 1e-5);
    EXPECT_NEAR(lead_angle(1, 0.3927f) - 0.3927f, -lead / 2, 1e-4);
    EXPECT_NEAR(lead_angle(1, 1.2f) - 1.2f, 0, 1e-6);
}

TEST(SingleHand, RimHoldOutsideTheShift) {
    const Places p = places_of();
    // Hand 1 is the shifting hand here, so the phase alone keeps it on the rim. Both zeros, a
    // denormal and magnitudes above 1 all count as no shift.
    for (F phase : {kZero, kNegZero, fl(1.5f), fl(-3), F{0x00000001u}}) {
        HandSolve a = hand(1);
        const bool crossed = single_hand(a, fl(0.2f), fl(0.4f), p, fl(0.5f), phase);
        // The expected place comes from a second, fresh hand, because between_grips takes the hand
        // it solves and may not be fed the result under test.
        HandSolve b = hand(1);
        const V3 rim = rim::between_grips(b, fl(0.2f), fl(0.4f), p, fl(0.5f));
        EXPECT_TRUE(test::same_bits(a.place, rim, "place"));
        EXPECT_EQ(bits(a.rim_weight), 0x3F800000u);
        EXPECT_EQ(bits(a.twist), 0x3F000000u);
        EXPECT_EQ(bits(a.lever_weight), 0u);
        EXPECT_FALSE(crossed);
    }
    // Past a quarter turn on the hand's own side.
    HandSolve r = hand(1), l = hand(0);
    // A quarter turn is about 1.5708, so 1.6 and 1.7 are both past it. Positive angles count as
    // crossed for side 1 and negative ones for side 0.
    EXPECT_TRUE(single_hand(r, fl(1.6f), fl(1.7f), p, kZero, kZero));
    EXPECT_FALSE(single_hand(l, fl(1.6f), fl(1.7f), p, kZero, kZero));
    HandSolve l2 = hand(0);
    EXPECT_TRUE(single_hand(l2, fl(-1.6f), fl(-1.7f), p, kZero, kZero));
}

TEST(SingleHand, ShiftingHandReachesAndHoldsTheLever) {
    Places p = places_of();
    // Half-way along the first segment the path point is (0.01, 0.40, -0.075). With the hand's own
    // offset the target becomes (0.02, 0.42, -0.045).
    p.lever_travel = fl(0.5f);
    HandSolve hs = hand(1);
    hs.lever_offset = {fl(0.01f), fl(0.02f), fl(0.03f)};
    hs.lever_hold = fl(0.7f);
    hs.lever_twist = fl(0.6f);
    const V3 lever = rim::lever_at(p) + hs.lever_offset;
    EXPECT_FALSE(single_hand(hs, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(0.25f)));
    // At phase 0.25 the reach has just ended and the place is still a blend, so it is checked
    // within a tolerance. At 0.5 and 0.75 the hand is on the lever and the bits must match.
    EXPECT_NEAR(length(diff(hs.place, lever)), 0, 1e-6); // K = 1: at the lever
    HandSolve mid = hs;
    EXPECT_FALSE(single_hand(mid, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(0.75f)));
    EXPECT_TRUE(test::same_bits(mid.place, lever, "on the lever"));
    HandSolve top = hs;
    EXPECT_FALSE(single_hand(top, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(0.5f)));
    EXPECT_TRUE(test::same_bits(top.place, lever, "on the lever"));
    // In the middle of the shift the rim has no weight left and the lever gets exactly the hand's
    // hold value, 0.7 here.
    EXPECT_EQ(bits(top.lever_weight), bits(hs.lever_hold));
    EXPECT_EQ(bits(top.rim_weight), 0u);
    EXPECT_TRUE(test::same_bits(top.normal, V3{kZero, kOne, kZero}, "normal up"));
    // The lever twist is turned into a share of half a turn and taken from the neutral 0.5: 0.5 -
    // 0.6 / 3.14159 is about 0.309.
    EXPECT_NEAR(host(top.twist), 0.5f - 0.6f / 3.1415925f, 1e-6);
    // The phase goes by its magnitude.
    HandSolve neg = hs, pos = hs;
    single_hand(neg, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(-0.5f));
    single_hand(pos, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(0.5f));
    EXPECT_TRUE(test::same_bits(neg, pos, "-0.5"));
    // The other hand stays on the rim.
    HandSolve other = hand(0);
    // The lever belongs to hand 1, so hand 0 keeps its rim weight of 1 and its twist of 0.5 at the
    // same phase.
    single_hand(other, fl(-0.3f), fl(-0.5f), p, fl(0.5f), fl(0.5f));
    EXPECT_EQ(bits(other.twist), 0x3F000000u);
    EXPECT_EQ(bits(other.rim_weight), 0x3F800000u);
}

TEST(SingleHand, NoHandShiftsWithoutALeverHand) {
    const Places p = places_of(0);
    for (int side : {0, 1}) {
        // The same hand is solved in mid-shift and with no shift at all; with lever hand 0 the
        // phase must not move it.
        HandSolve a = hand(side), b = hand(side);
        single_hand(a, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(0.5f));
        single_hand(b, fl(0.3f), fl(0.5f), p, fl(0.5f), kZero);
        EXPECT_TRUE(test::same_bits(a.place, b.place, "place"));
    }
}

TEST(SingleHand, LeftHandShiftsWhenTheLeverIsOnItsSide) {
    const Places p = places_of(1);
    // The lever hand is derived from the lever's position, so it is asserted first; with another
    // hand chosen, the check below would say nothing about the left one.
    ASSERT_EQ(p.lever_hand, 1);
    HandSolve hs = hand(0);
    single_hand(hs, fl(-0.3f), fl(-0.5f), p, fl(0.5f), fl(0.5f));
    EXPECT_EQ(bits(hs.rim_weight), 0u);
}

TEST(PlainRules, HandSolvesBitForBit) {
    test::PostureRandom rnd(23);
    for (int n = 0; n < 50000; ++n) {
        const Cockpit c = rnd.cockpit();
        DriverRecord r = rnd.record();
        Places p = driving_posture(c, r, V3{}, rnd.u(3) == 0 ? rnd.v(-3, 3) : V3{}, false, true).places;
        // Now and then the path's end falls on the grip, which makes its second segment zero long.
        p.lever_end = rnd.u(3) == 0 ? p.lever_grip : rnd.v(-1, 1);
        // The draws go past the ordinary values on purpose: lever hands that match no side, holds
        // below 0 and above 1, and blends and phases outside their ranges must all give the same
        // bits in both forms.
        p.lever_hand = static_cast<std::int32_t>(rnd.u(4));
        p.grips = {rnd.v(-1, 1), rnd.v(-1, 1)};
        p.grip_dirs = {rnd.v(-1, 1), rnd.v(-1, 1)};
        HandSolve hs;
        hs.side = static_cast<std::int32_t>(rnd.u(2));
        hs.lever_offset = rnd.v(-0.1f, 0.1f);
        hs.lever_twist = rnd.f(-1, 1);
        hs.rim_offset = rnd.f(-0.05f, 0.05f);
        hs.rim_depth = rnd.f(-0.05f, 0.05f);
        hs.lever_hold = rnd.f(-1, 2);
        hs.grip_kind = static_cast<std::int32_t>(rnd.u(4));
        HandSolve a = hs, b = hs;
        const F from = rnd.f(-3, 3), to = rnd.f(-3, 3), blend = rnd.f(-0.5f, 1.5f), phase = rnd.f(-1.2f, 1.2f);
        ASSERT_EQ(single_hand(a, from, to, p, blend, phase), pp::p_single_hand(b, from, to, p, blend, phase)) << n;
        ASSERT_TRUE(test::same_bits(a, b, "single_hand")) << n;
        // These copies start from the untouched inputs and not from a or b, so nothing solved
        // above can hide a field that a simple hand fails to write.
        HandSolve e = hs, f = hs;
        switch (n % 3) {
        case 0: easy_hand(e, p); pp::p_easy_hand(f, p); break;
        case 1: fixed_hand(e, p); pp::p_fixed_hand(f, p); break;
        default: free_hand(e, p); pp::p_free_hand(f, p); break;
        }
        ASSERT_TRUE(test::same_bits(e, f, "simple hand")) << n;
        // Both outputs start at zero because clear_rim may return false without writing; the
        // comparison after it is then still well defined.
        V3 o1{}, o2{};
        const F w = rnd.f(-0.2f, 1.2f);
        ASSERT_EQ(rim::clear_rim(o1, p, to, w), pp::p_clear_rim(o2, p, to, w)) << n;
        ASSERT_TRUE(test::same_bits(o1, o2, "clear_rim")) << n;
        ASSERT_TRUE(test::same_bits(rim::lever_at(p), pp::p_lever_at(p), "lever_at")) << n;
        // The last two arguments are drawn independently, so they are in general not the sine and
        // cosine of one angle. The two forms must agree without relying on that.
        const F tilt = rnd.f(-2, 2), s = rnd.f(-1, 1), co = rnd.f(-1, 1);
        ASSERT_TRUE(test::same_bits(rim::rim_tangent(p, tilt, s, co), pp::p_rim_tangent(p, tilt, s, co), "tangent"))
            << n;
        ASSERT_EQ(shifts(p, hs.side), pp::p_shifts(p, hs.side));
    }
}

TEST(HostileInput, LeverOnTheCentreAndAZeroColumn) {
    Cockpit c;
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.lever = c.lever_grip = c.wheel_centre;
    // One millimetre-sized step of 0.001 settles which hand shifts, yet leaves the lever well
    // within the 0.005 at which clear_rim already refuses to lift.
    c.lever.x = c.lever.x + fl(1e-3f); // right of the centre, so the right hand shifts
    // A zero column has no direction, so anything built from it has to cope with a vector of
    // length zero.
    c.column = {};
    c.wheel_radius = fl(0.18f);
    DriverRecord r;
    r.lever_travel = fl(0.5f);
    const Places p = driving_posture(c, r, V3{}, V3{}, false, true).places;
    ASSERT_EQ(p.lever_hand, 2);
    V3 out{fl(7), fl(7), fl(7)};
    EXPECT_FALSE(rim::clear_rim(out, p, kZero, fl(0.5f)));
    EXPECT_EQ(host(out.y), 7.0f);
    // The phases take the hand on its way to the lever, on it and on its way back.
    for (float phase : {0.1f, 0.5f, 0.9f}) {
        HandSolve a = hand(1), b = hand(1);
        EXPECT_EQ(single_hand(a, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(phase)),
                  pp::p_single_hand(b, fl(0.3f), fl(0.5f), p, fl(0.5f), fl(phase)));
        EXPECT_TRUE(test::same_bits(a, b, "lever on the centre"));
        // Two forms that agree could still share an infinity or a NaN, so finiteness is checked
        // separately.
        EXPECT_TRUE(std::isfinite(host(a.place.x)) && std::isfinite(host(a.place.z)));
    }
}

TEST(HostileInput, HandsOfOddValues) {
    // The patterns are the host's two infinities, the one with all bits but the sign set, the
    // smallest denormal and negative zero.
    const F odd[] = {F{0x7F800000u}, F{0xFF800000u}, F{0x7FFFFFFFu}, F{0x00000001u}, kNegZero};
    for (F x : odd) {
        Places p = places_of();
        p.wheel_radius = x;
        p.lever_travel = x;
        p.column = {x, x, x};
        for (int side : {0, 1}) {
            HandSolve a = hand(side), b = hand(side);
            a.lever_hold = b.lever_hold = x;
            // The odd value serves as a phase too, but the three ordinary phases make sure the
            // shifting hand also works through its reach, hold and return with odd places. Both
            // hands carry their fields from one phase to the next, so an early difference would
            // stay visible.
            for (F phase : {x, fl(0.1f), fl(0.5f), fl(0.9f)}) {
                EXPECT_EQ(single_hand(a, x, x, p, x, phase), pp::p_single_hand(b, x, x, p, x, phase));
                EXPECT_TRUE(test::same_bits(a, b, "odd"));
            }
        }
    }
}

} // namespace
} // namespace kelv::race::posture
