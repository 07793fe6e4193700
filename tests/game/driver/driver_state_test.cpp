// The driver state: the resting pose of each cockpit, the frame step's wheel turn, rates,
// hands timer, elbows, clavicles and steering hold, and the grip firmness.

#include "game/driver/driver_state.h"

#include "tests/game/driver/driver_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
using test::driver_plain::speed_table;

// F takes a raw bit pattern here, so no host rounding enters. The value is the float nearest 1/60
// and lies just above it, which matters wherever a test counts steps up to a limit.
constexpr F kDt = 0x3C888889u; // 1/60

F fl(float v) { return ee::from_host(v); }

// The figure kind stays 7; the two arguments choose the cockpit's posture and wheel style. The
// column (0, 0.6, 0.8) and the lever axis (0, 0.8, -0.6) are unit vectors at right angles, so dot
// products with the column are plain distances along it. The lever at x = 0 lies to the right of a
// wheel centred at x = -0.35, which makes the right hand the shifting hand.
Cockpit cockpit_of(std::int32_t posture_kind, std::int32_t wheel_style = 0) {
    Cockpit c;
    c.kind = 7;
    c.posture_kind = posture_kind;
    c.wheel_style = wheel_style;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.column = {0u, fl(0.6f), fl(0.8f)};
    c.wheel_radius = fl(0.18f);
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    c.lever_axis = {fl(0.0f), fl(0.8f), fl(-0.6f)};
    c.lever_grip_radius = fl(0.05f);
    return c;
}

// Compares bytes, not values: +0 and -0 count as different, and two equal patterns match even
// where a float comparison would not.
bool same_record(const DriverRecord& a, const DriverRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DriverReset, RestingPoseByCockpit) {
    const GearLayout gate{1, 1, 0, 6};
    struct Case {
        std::int32_t kind, style;
        std::uint32_t left, right, lever_a, lever_bc, nod, look_twist;
    };
    const Case cases[] = {
        {0, 0, 0xBF8CBE4Bu, 0x3F8CBE4Bu, 0xBF5F66F1u, 0u, 0u, 0x3F800000u},
        {0, 1, 0xBFC90FDAu, 0x3FC90FDAu, 0u, 0u, 0u, 0x3F800000u},
        {4, 0, 0xC0490FDAu, 0x40490FDAu, 0xBFC90FDAu, 0u, 0u, 0x3F800000u},
        {3, 0, 0xC016CBE3u, 0x4016CBE3u, 0xBF8CBE4Bu, 0xBFC90FDAu, 0u, 0x3F800000u},
        {3, 1, 0xBFC90FDAu, 0x3FC90FDAu, 0u, 0u, 0u, 0x3F800000u},
        {1, 0, 0xBF8CBE4Bu, 0x3F8CBE4Bu, 0xBF5F66F1u, 0u, 0x3FC90FDAu, 0x3F000000u},
        {2, 0, 0xBF8CBE4Bu, 0x3F8CBE4Bu, 0xBF5F66F1u, 0u, 0u, 0x3F800000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " style " << c.style);
        const Cockpit cockpit = cockpit_of(c.kind, c.style);
        DriverState s;
        // These leftovers are put in before the reset so that the zero checks at the end prove the
        // reset clears them, rather than passing on the values of a new object.
        s.shift_phase = 5;
        s.hand_state = {3, 8};
        s.hands_timer = kOne;
        s.reset(cockpit, gate, 3);
        // The expected lever swing comes from gate_place for the same layout and gear. This checks
        // that the reset stores the place of gear 3 in both records, not that the place itself is
        // right.
        F across, row;
        gate_place(gate, 3, across, row);
        // The reset must fill the previous record as well as the current one, since code that
        // reads the earlier frame would otherwise see a jump on the first step.
        for (const DriverRecord* r : {&s.previous, &s.record}) {
            EXPECT_EQ(r->elbow[0].bits, 0x3E999999u);
            EXPECT_EQ(r->elbow[1].bits, 0x3E999999u);
            EXPECT_EQ(r->knee_spread[0].bits, 0x3DCCCCCCu);
            EXPECT_EQ(r->knee_spread[1].bits, 0x3DCCCCCCu);
            EXPECT_EQ(r->grip[0].bits, 0x3F800000u);
            EXPECT_EQ(r->grip[1].bits, 0x3F800000u);
            EXPECT_EQ(r->rim_blend[0].bits, 0x3F800000u);
            EXPECT_EQ(r->rim_blend[1].bits, 0x3F800000u);
            EXPECT_EQ(r->roll_gain.bits, 0x3F000000u);
            EXPECT_EQ(r->look_point.x.bits, cockpit.seat.x.bits);
            EXPECT_EQ(r->look_point.y.bits, cockpit.seat.y.bits);
            // 0xC0C80000 is -6.25, so with the seat at z = 0.5 the look point rests at z = -5.75.
            // The sum uses console addition because the comparison is by bits.
            EXPECT_EQ(r->look_point.z.bits, ee::add(cockpit.seat.z, F{0xC0C80000u}).bits);
            EXPECT_EQ(r->swing_a.bits, across.bits);
            EXPECT_EQ(r->swing_b.bits, row.bits);
            EXPECT_EQ(r->rim_angle_a[0].bits, c.left);
            EXPECT_EQ(r->rim_angle_b[0].bits, c.left);
            EXPECT_EQ(r->rim_angle_a[1].bits, c.right);
            EXPECT_EQ(r->rim_angle_b[1].bits, c.right);
            EXPECT_EQ(r->lever_a.bits, c.lever_a);
            EXPECT_EQ(r->lever_b.bits, c.lever_bc);
            EXPECT_EQ(r->lever_c.bits, c.lever_bc);
            EXPECT_EQ(r->nod.bits, c.nod);
            EXPECT_EQ(r->look_twist.bits, c.look_twist);
            EXPECT_EQ(r->rim_offset[1].bits, 0u);
            EXPECT_EQ(r->rim_depth[1].bits, 0u);
            EXPECT_EQ(r->wheel_turn.bits, 0u);
            EXPECT_EQ(r->clutch.bits, 0u);
        }
        EXPECT_EQ(s.hand_angle[0].bits, c.left);
        EXPECT_EQ(s.hand_angle[1].bits, c.right);
        EXPECT_EQ(s.gaze.mode, 1);
        EXPECT_EQ(s.lever_gear, 3);
        EXPECT_EQ(s.next_gear, 3);
        EXPECT_EQ(s.shift_phase, 0);
        EXPECT_EQ(s.hand_state[0], 0);
        EXPECT_EQ(s.hand_state[1], 0);
        EXPECT_EQ(s.hands_timer.bits, 0u);
        EXPECT_TRUE(s.first_frame);
    }
}

// For posture kind 5 the left hand keeps the usual rim angle while the right hand's angle, offset
// and depth are worked out from the lever's geometry. The same state is reset three times with a
// changed cockpit, so each reset must also replace what the one before it left.
TEST(DriverReset, KindFiveHoldsTheLeverAboveTheRim) {
    Cockpit c = cockpit_of(5);
    DriverState s;
    s.reset(c, {}, 0);
    EXPECT_EQ(s.record.rim_angle_a[0].bits, 0xBF8CBE4Bu);
    // The right grip is the lever axis's angle from the column's upward normal.
    const V3 n = normalized(V3{0u, c.column.z, -c.column.y});
    // With this cockpit the normal is (0, 0.8, -0.6), the same direction as the lever axis, so the
    // angle is about zero. The level column further down gives a clearly different case: the angle
    // between (0, 1, 0) and the axis has cosine 0.8, about 0.6435 radians.
    EXPECT_EQ(s.record.rim_angle_a[1].bits, angle_between(n, c.lever_axis).bits);
    EXPECT_EQ(s.record.lever_a.bits, 0u);
    // The offset is the lever's grip radius less the wheel's radius, 0.05 - 0.18 = -0.13, so a
    // negative value means the hand sits inside the rim.
    EXPECT_EQ(s.record.rim_offset[1].bits, ee::sub(c.lever_grip_radius, c.wheel_radius).bits);
    // Both points are projected on the column and the depth is their distance along it, less 0.04.
    // Here the lever gives 0.21 - 0.04 = 0.17 and the wheel centre 0.36 - 0.08 = 0.28, so the
    // depth is 0.17 - 0.28 - 0.04 = -0.15. The order of the console operations must match the code
    // under test, since each one rounds.
    const F d2 = ee::add(ee::add(ee::mul(c.column.x, c.lever.x), ee::mul(c.column.y, c.lever.y)),
                         ee::mul(c.column.z, c.lever.z));
    const F d1 = ee::add(ee::add(ee::mul(c.column.x, c.wheel_centre.x), ee::mul(c.column.y, c.wheel_centre.y)),
                         ee::mul(c.column.z, c.wheel_centre.z));
    EXPECT_EQ(s.record.rim_depth[1].bits, ee::sub(ee::sub(d2, d1), F{0x3D23D70Au}).bits);
    EXPECT_EQ(s.record.rim_offset[0].bits, 0u);
    EXPECT_EQ(s.record.rim_depth[0].bits, 0u);
    // A level column takes straight up as its normal.
    c.column = {0u, 0u, kOne};
    s.reset(c, {}, 0);
    EXPECT_EQ(s.record.rim_angle_a[1].bits, angle_between(V3{0u, kOne, 0u}, c.lever_axis).bits);
    // The second wheel style wins over the kind.
    c.wheel_style = 1;
    s.reset(c, {}, 0);
    EXPECT_EQ(s.record.rim_angle_a[1].bits, 0x3FC90FDAu);
    // The offset was -0.13 after the earlier resets, so zero here shows that the reset clears it
    // when the style takes over.
    EXPECT_EQ(s.record.rim_offset[1].bits, 0u);
}

TEST(DriverStep, FixedCockpitsOnlyCopyTheRecord) {
    const auto table = speed_table();
    for (std::int32_t kind = 1; kind <= 5; ++kind) {
        const Cockpit c = cockpit_of(kind);
        DriverState s;
        s.reset(c, {}, 0);
        // The turn is changed after the reset so that the previous and current records differ
        // before the step. Only then does the first comparison show that the step really copied
        // the record.
        s.record.wheel_turn = fl(0.5f);
        const DriverState before = s;
        DriverMotion m;
        // A steer of -2 and a motion are both passed so that an ordinary step would have work to
        // do. That first_frame stays true shows the body sway did not run either.
        s.step(c, fl(-2.0f), kDt, table, &m);
        EXPECT_TRUE(same_record(s.previous, before.record));
        EXPECT_TRUE(same_record(s.record, before.record));
        EXPECT_EQ(s.turn_rates[0].bits, 0u);
        EXPECT_TRUE(s.first_frame);
    }
}

// A steer of -9 asks for a turn of about 3.6 and a steer of 9 for about -3.6, both far past a
// quarter turn, so both ends of the range are tried. The bound 1.5707964f is the next float above
// the limit's own bits, and the exact limit is checked after the last step.
TEST(DriverStep, SecondWheelStyleKeepsTheTurnWithinAQuarterAndTheHandsStill) {
    const auto table = speed_table();
    const Cockpit c = cockpit_of(0, 1);
    DriverState s;
    s.reset(c, {}, 0);
    for (int i = 0; i < 200; ++i) {
        s.step(c, fl(i < 100 ? -9.0f : 9.0f), kDt, table, nullptr);
        ASSERT_LE(std::fabs(ee::to_host(s.record.wheel_turn)), 1.5707964f);
        ASSERT_EQ(s.hand_state[0], 0);
        ASSERT_EQ(s.hand_state[1], 0);
        ASSERT_EQ(s.hands_timer.bits, 0u);
    }
    EXPECT_EQ(s.record.wheel_turn.bits, 0xBFC90FDAu);
    // The grips follow the wheel without limit.
    EXPECT_LT(ee::to_host(s.record.rim_angle_a[0]), -1.5707964f);
}

// The turn is the negated steer times 0.4, so -0.25 gives about 0.1, and it is reached in one
// step. The first rate is therefore about 0.1 x 60 = 6, and each later step sees an unchanged turn
// and a rate of exactly zero.
TEST(DriverStep, ConstantSteerGivesRateZeroFromTheSecondStep) {
    const auto table = speed_table();
    const Cockpit c = cockpit_of(0);
    DriverState s;
    s.reset(c, {}, 0);
    const F steer = fl(-0.25f);
    const F t = ee::mul(-steer, F{0x3ECCCCCCu});
    s.step(c, steer, kDt, table, nullptr);
    EXPECT_EQ(s.record.wheel_turn.bits, t.bits);
    // The rate is the turn times the reciprocal of dt. Dividing the turn by dt directly can round
    // to other bits, so the expected value repeats the two operations.
    EXPECT_EQ(s.turn_rates[0].bits, ee::mul(t, ee::div(kOne, kDt)).bits);
    for (int i = 2; i <= 5; ++i) {
        s.step(c, steer, kDt, table, nullptr);
        EXPECT_EQ(s.turn_rates[0].bits, 0u);
        // The average sums the newest rate and the three before it: the first rate leaves it on
        // the fourth zero-rate step.
        const bool clear = s.turn_rates[1].bits == 0 && s.turn_rates[2].bits == 0 && s.turn_rates[3].bits == 0;
        // The first rate is the newest at step 1 and one of the three before it at steps 2, 3 and
        // 4. Step 5 is the first that no longer sees it.
        EXPECT_EQ(clear, i == 5) << i;
    }
}

// The number of the step on which a hand state first changed, with the state right after that
// step. A count of -1 means the limit ran out without a change.
struct Timed {
    int steps;
    DriverState state;
};

// Steps with the wheel still until a hand state changes, at most `limit` steps.
Timed until_state_change(const Cockpit& c, DriverState s, int limit) {
    const auto table = speed_table();
    for (int i = 1; i <= limit; ++i) {
        s.step(c, 0u, kDt, table, nullptr);
        // The state was passed by value, so the caller's copy is untouched and one setup can be
        // run again. The check comes after the step, which makes the count include the step that
        // caused the change.
        if (s.hand_state[0] != 0 || s.hand_state[1] != 0) return {i, s};
    }
    return {-1, s};
}

// How many steps of dt the console sum takes to pass `limit`.
int steps_past(F limit) {
    // The sum is built by repeated console addition because rounding can shift the count by one:
    // 15 steps of 1/60 make 0.25 on paper, and only the rounded sum tells whether the 15th passes
    // it. The comparison is strict, so reaching the limit exactly is not enough.
    F t{};
    for (int i = 1;; ++i) {
        t = ee::add(t, kDt);
        if (t > limit) return i;
    }
}

// The rows are in the order in which the rule is decided: a hand across the top moves first, and
// only when each hand is on its own side do the distances count. For -0.5 and 0.3 the left hand is
// farther from the top, so the right one moves; for -0.2 and 0.5 it is nearer and moves itself.
// The chosen hand enters state 4 after 0.25 seconds and the timer returns to zero.
TEST(DriverStep, HandsCloseTogetherMakeRoomByTheRule) {
    const Cockpit c = cockpit_of(0);
    struct Case {
        float a0, a1;
        int moved;
    };
    const Case cases[] = {
        {0.3f, 1.0f, 0},    // the left hand on the right side
        {-0.5f, -0.2f, 1},  // the right hand on the left side
        {-0.5f, 0.3f, 1},   // the left hand at least as far from the top
        {-0.2f, 0.5f, 0},   // else the left hand
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a0 << " " << k.a1);
        DriverState s;
        s.reset(c, {}, 0);
        // The angles must be set after the reset, which writes its own resting grips. With the
        // wheel still they stay as placed until the timer runs out.
        s.hand_angle = {fl(k.a0), fl(k.a1)};
        const Timed r = until_state_change(c, s, 100);
        EXPECT_EQ(r.steps, steps_past(F{0x3E800000u}));
        EXPECT_EQ(r.state.hand_state[k.moved], 4);
        EXPECT_EQ(r.state.hand_state[1 - k.moved], 0);
        EXPECT_EQ(r.state.hands_timer.bits, 0u);
    }
}

// These hands are 1.7 apart, too far for the quarter-second rule, but one of them is on the wrong
// side of the top. That hand goes to state 7 after two seconds, about 120 steps, so the limit of
// 200 leaves ample room.
TEST(DriverStep, AHandLeftOnTheOtherSideGoesHomeAfterTwoSeconds) {
    const Cockpit c = cockpit_of(0);
    const struct {
        float a0, a1;
        int home;
    } cases[] = {{-2.0f, -0.3f, 1}, {0.3f, 2.0f, 0}};
    for (const auto& k : cases) {
        DriverState s;
        s.reset(c, {}, 0);
        s.hand_angle = {fl(k.a0), fl(k.a1)};
        const Timed r = until_state_change(c, s, 200);
        EXPECT_EQ(r.steps, steps_past(F{0x40000000u}));
        EXPECT_EQ(r.state.hand_state[k.home], 7);
        EXPECT_EQ(r.state.hand_state[1 - k.home], 0);
    }
    // Both on their own sides, far apart: the timer stays at zero.
    DriverState s;
    s.reset(c, {}, 0);
    s.hand_angle = {fl(-2.0f), fl(0.3f)};
    // The timer starts at one so that the final zero proves it is cleared when neither rule
    // applies, not merely left alone.
    s.hands_timer = kOne;
    const Timed r = until_state_change(c, s, 200);
    EXPECT_EQ(r.steps, -1);
    EXPECT_EQ(r.state.hands_timer.bits, 0u);
}

TEST(DriverStep, SteerHoldIsSetByAHardTurnAndFallsOverFourSeconds) {
    const auto table = speed_table();
    const Cockpit c = cockpit_of(0);
    DriverState s;
    s.reset(c, {}, 0);
    // Both steers are multiplied by 0.4, so the two steps bracket the threshold: it lies above
    // 0.312 and at or below 0.32.
    s.step(c, fl(-0.78f), kDt, table, nullptr); // a turn of 0.312: not hard
    EXPECT_EQ(s.steer_hold.bits, 0u);
    s.step(c, fl(-0.8f), kDt, table, nullptr); // 0.32
    EXPECT_EQ(s.steer_hold.bits, 0x3F800000u);
    int steps = 0;
    // The cap of 1000 ends the loop if the hold never falls, and the upper bound below then fails
    // instead of the test hanging.
    while (s.steer_hold > F{} && steps < 1000) {
        s.step(c, 0u, kDt, table, nullptr);
        ++steps;
    }
    // 0.25 a second from 1: about 240 steps.
    EXPECT_GE(steps, 238);
    // Each step takes away 0.25/60, so 240 steps are expected. Two either way allow for rounding
    // in the repeated subtraction.
    EXPECT_LE(steps, 242);
}

TEST(DriverStep, ElbowsMoveAtABoundedSpeedAndLandOnTheirTargets) {
    const auto table = speed_table();
    const Cockpit c = cockpit_of(0, 1); // hands stay where they are put
    DriverState s;
    s.reset(c, {}, 0);
    s.hand_angle = {0u, fl(0.5f)};
    // The greatest elbow change in one step, as a share of a quarter turn: 1.8326 x (1/60) /
    // 1.5708, about 0.0194. From the resting 0.3 the left elbow needs about 16 steps to reach 0.6
    // and the right one about 6 to reach 0.409, so 40 steps are enough for both.
    const F speed = ee::div(ee::mul(F{0x3FEA927Fu}, kDt), F{0x3FC90FDAu});
    const F share = 0x3F199999u;
    // The target is the angle's share of a quarter turn times 0.6. An angle of 0 gives (0 +
    // 1.5708) x 0.6 / 1.5708 = 0.6 for the left elbow, and 0.5 gives 1.0708 x 0.6 / 1.5708, about
    // 0.409, for the right.
    const F e0 = ee::div(ee::mul(ee::add(F{}, F{0x3FC90FDAu}), share), F{0x3FC90FDAu});
    const F e1 = ee::div(ee::mul(ee::sub(F{0x3FC90FDAu}, fl(0.5f)), share), F{0x3FC90FDAu});
    std::array<bool, 2> landed{};
    for (int i = 0; i < 40; ++i) {
        const std::array<F, 2> before = s.record.elbow;
        s.step(c, 0u, kDt, table, nullptr);
        for (int k = 0; k < 2; ++k) {
            const F moved = ee::sub(s.record.elbow[k], before[k]);
            // The small factor allows for rounding when the difference of two elbow values is
            // taken.
            EXPECT_LE(std::fabs(ee::to_host(moved)), ee::to_host(speed) * 1.000001f);
            // The clavicle's base: (max((elbow x quarter turn) - 0.76794475, 0)) x 0.175.
            const F lifted = ee::sub(ee::mul(s.record.elbow[k], F{0x3FC90FDAu}), F{0x3F449807u});
            const F base = lifted < F{} ? F{} : lifted;
            // Below the threshold the clavicle stays at zero. At the left target 0.6 the lift is
            // 0.9425 - 0.7679 = 0.1745 and the base about 0.0305; at the right target 0.409 the
            // product 0.6425 is under the threshold and the base is zero.
            EXPECT_EQ(s.record.clavicle_base[k].bits, ee::mul(base, F{0x3E333333u}).bits);
            landed[k] = landed[k] || s.record.elbow[k].bits == (k == 0 ? e0 : e1).bits;
        }
    }
    EXPECT_TRUE(landed[0]);
    EXPECT_TRUE(landed[1]);
    EXPECT_EQ(s.record.elbow[0].bits, e0.bits);
    EXPECT_EQ(s.record.elbow[1].bits, e1.bits);
    // The left hand's target rises with its grip angle, the right hand's falls.
    EXPECT_GT(ee::to_host(e0), 0.3f);
    EXPECT_LT(ee::to_host(e1), ee::to_host(e0));
}

// Case 0 is the ordinary driver, case 1 a figure of kind 16 and case 2 the second seat. The lever
// rests in gear 2 while the input asks for gear 3, so the ordinary driver begins a shift at once
// and shows that the input would have an effect. The grips start at 0.5 so that a move either way
// would be seen.
TEST(DriverStep, GripStaysForFigureClassTwoAndTheSecondPosition) {
    const auto table = speed_table();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 3;
    for (int which = 0; which < 3; ++which) {
        Cockpit c = cockpit_of(0);
        if (which == 1) c.kind = 16;
        DriverState s;
        s.reset(c, gears.layout, 2);
        s.record.grip = {fl(0.5f), fl(0.5f)};
        DriverMotion m;
        m.second_seat = which == 2;
        m.gear_input = &gears;
        s.step(c, 0u, kDt, table, &m);
        if (which == 0) {
            EXPECT_GT(s.record.grip[0], fl(0.5f));
            EXPECT_NE(s.shift_phase, 0);
        } else {
            EXPECT_EQ(s.record.grip[0].bits, fl(0.5f).bits);
            EXPECT_EQ(s.record.grip[1].bits, fl(0.5f).bits);
        }
        if (which == 2) {
            // The second seat ignores the gear input altogether: no phase begins and the lever
            // keeps the gear it was reset with.
            EXPECT_EQ(s.shift_phase, 0);
            EXPECT_EQ(s.lever_gear, 2);
        }
    }
}

TEST(DriverStep, TheShiftingHandLetsGoWhileTheArmIsAway) {
    const auto table = speed_table();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 3;
    Cockpit c = cockpit_of(0);
    DriverState s;
    s.reset(c, gears.layout, 2);
    s.record.grip = {fl(0.5f), fl(0.5f)};
    DriverMotion m;
    m.gear_input = &gears;
    s.step(c, 0u, kDt, table, &m);
    // The lever lies right of the wheel: the right hand opens, the left closes.
    EXPECT_EQ(s.record.grip[1].bits, ee::sub(fl(0.5f), ee::mul(F{0x40A00000u}, kDt)).bits);
    EXPECT_EQ(s.record.grip[0].bits, ee::add(fl(0.5f), ee::mul(F{0x40A00000u}, kDt)).bits);
    // Figures that never reach for the lever keep both hands closing.
    for (std::uint8_t kind : {0, 15, 32}) {
        c.kind = kind;
        // The reset puts the lever back in gear 2 for each figure. Without it the shift begun by
        // the previous step would carry over.
        s.reset(c, gears.layout, 2);
        s.record.grip = {fl(0.5f), fl(0.5f)};
        s.step(c, 0u, kDt, table, &m);
        EXPECT_GT(s.record.grip[1], fl(0.5f)) << int{kind};
    }
}

TEST(DriverStep, TheRaceWorldsFormConvertsItsHostValues) {
    const auto table = speed_table();
    const Cockpit c = cockpit_of(0);
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 3;
    MotionInput in;
    in.steer = -0.1f;
    in.seat = 0;
    in.gear_input = &gears;
    in.position = {1.0f, 2.0f, std::numeric_limits<float>::infinity()};
    in.rotation = {0, std::numeric_limits<float>::quiet_NaN(), 0, 1};
    const DriverMotion m = driver_motion(in);
    // An infinity or a NaN from the host becomes 0x7FFFFFFF, the largest magnitude in the
    // console's format.
    EXPECT_EQ(m.position.z.bits, 0x7FFFFFFFu);
    EXPECT_EQ(m.rotation.y.bits, 0x7FFFFFFFu);
    EXPECT_EQ(m.steer.bits, ee::from_host(-0.1f).bits);
    EXPECT_FALSE(m.second_seat);
    // The motion carries the caller's pointer, so the gear input must live for as long as the
    // motion is used.
    EXPECT_EQ(m.gear_input, &gears);
    in.seat = 1;
    in.gaze_on = true;
    in.gaze = {3.0f, 4.0f, 5.0f};
    const DriverMotion second = driver_motion(in);
    EXPECT_TRUE(second.second_seat);
    EXPECT_TRUE(second.road_valid);
    EXPECT_EQ(second.road_point.y.bits, ee::from_host(4.0f).bits);

    DriverState a, b;
    a.reset(c, gears.layout, 2);
    b = a;
    in.seat = 0;
    // One state takes the host form and the other the converted motion, both from copies of the
    // same reset. The infinity, the NaN and the gaze point are still in the input, so they pass
    // through the whole step as well.
    a.step(c, fl(0.3f), 1.0f / 60.0f, table, in);
    const DriverMotion converted = driver_motion(in);
    b.step(c, fl(0.3f), kDt, table, &converted);
    EXPECT_TRUE(same_record(a.record, b.record));
    EXPECT_EQ(a.shift_phase, b.shift_phase);
    // A shift under way shows that the gear input came through the host form; without this the
    // records could match because neither state did anything.
    EXPECT_NE(a.shift_phase, 0);
    EXPECT_FALSE(a.first_frame);
}

// One call of rim_hold: the shift phase, the hand's state, its two travel weights and the grip
// before the step.
struct HoldCase {
    int busy, state;
    float w0, w1, grip;
    float expected; // the grip after a step of 0.1 s (k = 0.5)
};

TEST(RimHold, ClosesOpensOrKeepsByStateAndTravel) {
    const F dt = fl(0.1f);
    // The step is taken with console multiplication, as in the code under test, and comes to 0.5.
    // A grip of 0.25 that opens by it would reach -0.25 and is held at 0.
    const float k = ee::to_host(ee::mul(F{0x40A00000u}, dt));
    const HoldCase cases[] = {
        // At rest every hand closes, whatever its state.
        {0, 0, 0, 0, 0.25f, 0.25f + k},
        {0, 3, 0, 0, 0.25f, 0.25f + k},
        {0, 8, 0, 0, 0.25f, 0.25f + k},
        {0, 40, 0, 0, 0.25f, 0.25f + k},
        {0, 8, 0, 0, 1.0f, 1.0f},
        // The shifting hand opens in phases 1 to 8 and keeps its grip in phase 9.
        {1, 0, 0, 0, 0.75f, 0.75f - k},
        {8, 0, 0, 0, 0.75f, 0.75f - k},
        {9, 0, 0, 0, 0.75f, 0.75f},
        {4, 0, 0, 0, 0.25f, 0.0f},
        // With the arm away: states 3 and 4 loosen until 0.25 or less.
        {0, 3, 0.3f, 0, 0.6f, 0.6f - k},
        {0, 4, 0.3f, 0, 0.25f, 0.25f},
        // States 5 to 7 close even for the shifting hand.
        {5, 6, 0.3f, 0, 0.25f, 0.25f + k},
        // State 8 opens until the travel reaches 0.95, then follows the rest rule.
        {0, 8, 0.5f, 0, 0.75f, 0.75f - k},
        {0, 8, 0.95f, 0, 0.25f, 0.25f + k},
        {3, 8, 0.95f, 0, 0.75f, 0.75f - k},
        // States 0 to 2 follow the rest rule; 9 to 13 do nothing.
        {0, 2, 0.3f, 0, 0.25f, 0.25f + k},
        {0, 10, 0.3f, 0, 0.25f, 0.25f},
        // From state 14 on the second weight selects.
        {0, 16, 0.0f, 0.3f, 0.75f, 0.75f - k},
        {0, 16, 0.3f, 0.0f, 0.25f, 0.25f + k},
        // Above 35 the kind is 0.
        {0, 36, 0.3f, 0.3f, 0.5f, 0.5f},
        {0, 255, 0.3f, 0.3f, 0.5f, 0.5f},
    };
    for (const HoldCase& c : cases) {
        const F got = DriverState::rim_hold(c.busy, c.state, fl(c.w0), fl(c.w1), fl(c.grip), dt);
        EXPECT_FLOAT_EQ(ee::to_host(got), c.expected) << c.busy << " " << c.state << " " << c.w0;
    }
    // The result is limited to [0, 1]: a zero-exponent grip gives +0.
    EXPECT_EQ(DriverState::rim_hold(9, 0, 0u, 0u, F{0x00000005u}, dt).bits, 0u);
    // Phase 9 keeps the grip at rest, so in these calls nothing but the final limiting can change
    // the value.
    EXPECT_EQ(DriverState::rim_hold(9, 0, 0u, 0u, fl(-0.5f), dt).bits, 0u);
    EXPECT_EQ(DriverState::rim_hold(9, 0, 0u, 0u, fl(1.5f), dt).bits, 0x3F800000u);
}

TEST(RimHold, MatchesThePlainRulesBitForBit) {
    test::EeRandom rng(198);
    for (int i = 0; i < 100000; ++i) {
        // The draws run past the known phases and states at both ends, and the weights and grip
        // past [0, 1], so the limits and fallbacks are compared too. Some steps have a negative
        // dt. The fixed seed repeats the same cases on every run, and the printed index finds a
        // failing one.
        const int busy = static_cast<int>(rng.u(13)) - 1;
        const int state = static_cast<int>(rng.u(40)) - 1;
        const F w0 = rng.f(-0.5f, 1.5f), w1 = rng.f(-0.5f, 1.5f), grip = rng.f(-0.5f, 1.5f), dt = rng.f(-0.1f, 0.2f);
        ASSERT_EQ(DriverState::rim_hold(busy, state, w0, w1, grip, dt).bits,
                  test::driver_plain::p_rim_hold(busy, state, w0, w1, grip, dt).bits)
            << i;
    }
}

} // namespace
} // namespace kelv::race::posture
