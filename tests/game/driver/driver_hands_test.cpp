// The hands on the rim and the gear shifts: the speed profile, reaches, slides, crossings,
// making room and going home, the shifting arm's phases, the hand's twists and the clutch,
// each held against the plain rules as well.

#include "game/driver/driver_state.h"

#include "tests/game/driver/driver_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
namespace plain = test::driver_plain;
using plain::speed_table;
// Used both as the profile scale floor in phase 7 and as the travel at which the reach ends, so
// comparisons against it are made on the exact bits of 0.5.
constexpr F kOneHalf = ee::constants::kHalf;

// Rounded up from 1/60, about 0.016666668. The exact expectations below are built from these bits,
// so another rounding of the step would shift the pinned values.
constexpr F kDt = 0x3C888889u; // 1/60

F fl(float v) { return ee::from_host(v); }

// One fixed cockpit for the hand-picked cases. Only draw() moves the lever and the seat sideways.
Cockpit animated() {
    Cockpit c;
    c.kind = 7;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    return c;
}

// Reset also puts the lever in the given gear, so a request for that same gear is no change and
// any other starts one.
DriverState rested(const GearLayout& layout = {}, std::int32_t gear = 0) {
    DriverState s;
    s.reset(animated(), layout, gear);
    return s;
}

// Every value the hand and gear steps write or read.
bool same_state(const DriverState& a, const DriverState& b) {
    // Compares bits, not values: +0 and -0 differ, and two equal NaN patterns match. A field of
    // DriverState outside record has to be named here by hand, or a difference in it passes
    // unnoticed.
    return std::memcmp(&a.record, &b.record, sizeof a.record) == 0 && a.hand_angle[0].bits == b.hand_angle[0].bits && a.hand_angle[1].bits == b.hand_angle[1].bits &&
           a.hand_travel[0].bits == b.hand_travel[0].bits && a.hand_travel[1].bits == b.hand_travel[1].bits &&
           a.hand_state == b.hand_state && a.lever_speed.bits == b.lever_speed.bits &&
           a.across_speed.bits == b.across_speed.bits && a.row_speed.bits == b.row_speed.bits &&
           a.tilt_speed.bits == b.tilt_speed.bits && a.swing_speed.bits == b.swing_speed.bits &&
           a.hold_time.bits == b.hold_time.bits && a.gate_wait.bits == b.gate_wait.bits &&
           a.lever_gear == b.lever_gear && a.next_gear == b.next_gear && a.shift_phase == b.shift_phase;
}

// A hand in a move: from a towards b, now at h.
DriverState in_move(int hand, std::uint8_t state, float a, float b, float h, float travel) {
    // The other hand keeps its resting state 0. The caller gives the travel, the length of the
    // whole move, separately from the ends, and it must fit them: 0.1 for a move from 0.9 to 1.0,
    // or 0 for a state that has not set off yet.
    DriverState s = rested();
    s.hand_state[hand] = state;
    s.record.rim_angle_a[hand] = fl(a);
    s.record.rim_angle_b[hand] = fl(b);
    s.hand_angle[hand] = fl(h);
    s.hand_travel[hand] = fl(travel);
    return s;
}

TEST(HandSpeed, ProfileEndsMiddleAndRateScale) {
    // The profile is read by the part of the move still to go: all of it gives entry 10, half of
    // it entry 5. The scale is the rate's size times 1.0999999, held between 14.0499 and 28.0998,
    // so a rate of 26 gives 28.6 and is cut to the top.
    const auto table = speed_table();
    struct Case {
        float h;     // where the hand is on a move from 0 to 1
        float rate;  // the wheel's rate
        int entry;   // the profile value expected
        std::uint32_t scale;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 10, 0x4160CC64u},  // the start of a move: p = 1
        {0.5f, 0.0f, 5, 0x4160CC64u},   // half-way: fastest
        {0.0f, 26.0f, 10, 0x41E0CC64u}, // 26 and above take the top scale
        {0.0f, -40.0f, 10, 0x41E0CC64u},
        {0.5f, 5.0f, 5, 0x4160CC64u}, // 5 x 1.0999999 is below 14.0499: the bottom scale
    };
    for (const Case& c : cases) {
        DriverState s = in_move(1, 2, 0.0f, 1.0f, c.h, 1.0f);
        s.hand_step(1, true, 0u, kDt, fl(c.rate), table);
        // For a move at its start with the wheel still, this is 0.261464 x 14.0499, about 3.67 a
        // second, or 0.061 in one step.
        const F v = ee::mul(table[c.entry], F{c.scale});
        EXPECT_EQ(s.hand_angle[1].bits, ee::add(fl(c.h), ee::mul(v, kDt)).bits) << c.h << " " << c.rate;
        // State 2 is a slide, so the grip has to move with the hand, bit for bit.
        EXPECT_EQ(s.record.rim_angle_a[1].bits, s.hand_angle[1].bits);
        EXPECT_EQ(s.hand_state[1], 2);
    }
    // Close to the goal the profile's end again: about 0.261464 x k.
    DriverState s = in_move(1, 2, 0.0f, 1.0f, 0.999f, 1.0f);
    // The tiny step keeps the hand on its way: it moves about 0.00037 of the 0.001 left, where a
    // full 1/60 would land it and the speed could not be read off.
    s.hand_step(1, true, 0u, fl(0.0001f), 0u, table);
    const float end = 0.261464f * 14.0499f * 0.0001f;
    // The 2 percent covers the slight interpolation away from the end value, as 0.001 of the move
    // is still to go, and the rounding of angles near 1.
    EXPECT_NEAR(ee::to_host(ee::sub(s.hand_angle[1], fl(0.999f))), end, end * 0.02f);
}

TEST(HandStep, ASlidingHandIsLiftedMostHalfWayAndACrossingOneATenthAsMuch) {
    const auto table = speed_table();
    // Depth and blend come from where the hand was before the step. Half-way the lift is exactly
    // 0.1 for a slide and 0.1 x 0.1 = 0.01 for crossing state 3, although the hand has moved on by
    // the time they are checked.
    const struct {
        std::uint8_t state;
        float h;
        std::uint32_t depth, blend;
    } cases[] = {
        {2, 0.5f, 0x3DCCCCCCu, 0u},                                          // 0.1 x (1 - 0)
        {5, 0.5f, 0x3DCCCCCCu, 0u},
        {3, 0.5f, ee::mul(F{0x3DCCCCCCu}, F{0x3DCCCCCCu}).bits, 0x3F000000u}, // and blended half-way
        {6, 0.5f, 0u, 0x3F000000u},
        {2, 0.0f, 0u, 0u}, // at the start: no lift
        {8, 0.5f, 0x3DCCCCCCu, 0x3F800000u},
    };
    for (const auto& c : cases) {
        DriverState s = in_move(1, c.state, 0.0f, 1.0f, c.h, 1.0f);
        // Starting from a full blend shows which states write it: 2 and 5 must bring it to 0, 3
        // and 6 to a half, while 8 must still read 1.
        s.record.rim_blend[1] = kOne;
        s.hand_step(1, true, 0u, kDt, 0u, table);
        EXPECT_EQ(s.record.rim_depth[1].bits, c.depth) << int{c.state} << " " << c.h;
        EXPECT_EQ(s.record.rim_blend[1].bits, c.blend) << int{c.state} << " " << c.h;
        // Slides carry the grip with the hand; crossings keep it until they land.
        const bool carried = c.state == 2 || c.state == 5 || c.state == 8;
        // A crossing hand's grip stays at the 0 it set off from, since the other end of the move
        // is only taken over on arrival.
        EXPECT_EQ(s.record.rim_angle_a[1].bits, carried ? s.hand_angle[1].bits : 0u) << int{c.state};
    }
}

TEST(TableSpeed, ReadThroughTheArmsReach) {
    const auto table = speed_table();
    GearInput input;
    // Lever kind 1 is the H gate, the kind that allows an early reach; the last number is its
    // count of gears.
    input.layout = {1, 1, 0, 6};
    input.gear = 2;
    input.up_soon = true;
    // Phase 3 reads the profile at 2W with scale 1.
    const struct {
        float w;
        F expected;
    } reach[] = {{0.0f, table[0]}, {0.25f, table[5]}};
    // W = 0.25 is half of the reach, so 2W = 0.5 reads entry 5. With scale 1 the speed must equal
    // the table entry exactly.
    for (const auto& r : reach) {
        DriverState s = rested(input.layout, 2);
        s.shift_phase = 3;
        s.record.lever_weight_0 = fl(r.w);
        s.gear_step(animated(), input, kDt, table);
        EXPECT_EQ(s.lever_speed.bits, r.expected.bits) << r.w;
    }
    // At 0.95 the mean of the last two values (f is half less the rounding of 0.95).
    DriverState s = rested(input.layout, 2);
    // 2W = 0.95 falls midway between entries 9 and 10, giving about 0.37532.
    s.shift_phase = 3;
    s.record.lever_weight_0 = fl(0.475f);
    s.gear_step(animated(), input, kDt, table);
    EXPECT_NEAR(ee::to_host(s.lever_speed), (0.48918298f + 0.261464f) / 2, 2e-6f);
    // The hold reads it at 2W - 1 = 1 with scale 0.5 (the rim angle 0): the last value.
    s = rested(input.layout, 2);
    s.shift_phase = 7;
    s.record.lever_weight_0 = kOne;
    s.record.rim_angle_a[1] = 0u;
    // The early reach is no longer asked for, so only the hold decides the speed.
    input.up_soon = false;
    s.gear_step(animated(), input, kDt, table);
    EXPECT_EQ(s.lever_speed.bits, ee::mul(table[10], kOneHalf).bits);
}

TEST(TableSpeed, MatchesThePlainRulesBitForBit) {
    test::EeRandom rng(3198);
    GearInput input;
    input.layout = {1, 1, 0, 6};
    input.gear = 2;
    for (int i = 0; i < 100000; ++i) {
        std::array<F, 11> table = speed_table();
        // Random tables, negative values included, catch a wrong index or weight that the smooth
        // real profile could hide.
        if (rng.u(4) == 0)
            for (F& v : table) v = rng.f(-2.0f, 2.0f);
        DriverState s = rested(input.layout, 2);
        // The two ranges overlap around 0.5 and run past 0 and 1, so both the end of the reach and
        // the clamping at the table's ends are met in either phase.
        const F w = rng.u(2) ? rng.f(-0.1f, 0.55f) : rng.f(0.4f, 1.1f);
        s.record.lever_weight_0 = w;
        // Phase 3 reads the profile at 2W, scale 1; phase 7 at 2W - 1, scale from the grip.
        const bool reach = rng.u(2) == 0;
        s.shift_phase = reach ? 3 : 7;
        input.up_soon = reach;
        const F grip = rng.f(-4.0f, 4.0f);
        s.record.rim_angle_a[1] = grip;
        s.gear_step(animated(), input, kDt, table);
        F expected;
        if (reach) {
            expected = plain::p_table_speed(ee::mul(w, F{0x40000000u}), kOne, table);
            // From W = 0.5 on the hand has reached the lever and phase 3 must stop, whatever the
            // table says there.
            if (w >= kOneHalf) expected = 0u;
        } else {
            // The hold's scale grows with the grip's distance from the top of the rim: 0.0955 x
            // the angle + 0.5, held between 0.5 and 0.8. A grip of 2 gives about 0.69, a grip of 4
            // would give 0.88 and is cut to 0.8, and a grip of 0 gives 0.49999994, which the floor
            // lifts to exactly 0.5.
            const F m = ee::mul(F{0x3DC391CEu}, plain::absval(grip));
            const F k = plain::p_limit(ee::add(m, F{0x3EFFFFFEu}), kOneHalf, F{0x3F4CCCCCu});
            expected = plain::p_table_speed(ee::sub(ee::mul(w, F{0x40000000u}), kOne), k, table);
        }
        ASSERT_EQ(s.lever_speed.bits, expected.bits) << i;
    }
}

TEST(HandStep, WithoutActiveAHoldingHandFollowsTheWheelWithoutLimit) {
    const auto table = speed_table();
    DriverState s = rested();
    // Thirty turns of 0.5 add 15 to a right-hand grip that starts above 0, far past the limit that
    // would make an active hand let go.
    for (int i = 0; i < 30; ++i) s.hand_step(1, false, fl(0.5f), kDt, 0u, table);
    EXPECT_EQ(s.hand_state[1], 0);
    EXPECT_GT(ee::to_host(s.record.rim_angle_a[1]), 15.0f);
    // While a hand holds, both ends of its move follow the wheel together, so a later move starts
    // from the true grip.
    EXPECT_EQ(s.record.rim_angle_b[1].bits, s.record.rim_angle_a[1].bits);
    // Active, the same hand lets go at its limit and reaches in the next step.
    s = rested();
    s.hand_step(1, true, fl(2.5f), kDt, 0u, table);
    EXPECT_EQ(s.hand_state[1], 1);
    // About 2.9845, or 171 degrees. The hand stops at the limit instead of taking the whole turn
    // of 2.5.
    EXPECT_EQ(s.hand_angle[1].bits, 0x403F0242u);
    // Letting go and choosing the new grip take two steps: state 1 is only acted on here, with no
    // further turn of the wheel.
    s.hand_step(1, true, 0u, kDt, 0u, table);
    EXPECT_EQ(s.hand_state[1], 3); // a right hand's grip at or above the left one's is carried
}

TEST(HandStep, AShortReachOrReturnEndsAtOnce) {
    const auto table = speed_table();
    // Rate 0: the new grip is 1.5707963 on the hand's side, 0.07 away.
    DriverState s = in_move(1, 1, 1.5f, 1.5f, 1.5f, 0.0f);
    s.hand_step(1, true, fl(0.01f), kDt, 0u, table);
    EXPECT_EQ(s.hand_state[1], 0);
    // The reach is dropped, not snapped to its goal: the hand goes on holding and follows the
    // wheel from 1.5 to 1.51.
    EXPECT_EQ(s.record.rim_angle_a[1].bits, ee::add(fl(1.5f), fl(0.01f)).bits);
    // Home within 0.1570796.
    s = in_move(0, 7, -1.0f, -1.0f, -1.0f, 0.0f);
    // Home for the left hand is -1.0995573, so -1.0 is only 0.0996 away and the hand stays where
    // it is.
    s.hand_step(0, true, 0u, kDt, 0u, table);
    EXPECT_EQ(s.hand_state[0], 0);
    EXPECT_EQ(s.record.rim_angle_a[0].bits, fl(-1.0f).bits);
    // From further away it sets off.
    s = in_move(0, 7, -0.5f, -0.5f, -0.5f, 0.0f);
    s.hand_step(0, true, 0u, kDt, 0u, table);
    EXPECT_EQ(s.hand_state[0], 8);
    // From -0.5 the way home is about 0.6, so the move starts and its goal is the home angle
    // itself, -1.0995573.
    EXPECT_EQ(s.record.rim_angle_b[0].bits, 0xBF8CBE4Bu);
}

TEST(HandStep, ArrivalMakesTheOtherHandRoomOnlyAfterASlideOrCross) {
    const auto table = speed_table();
    const struct {
        std::uint8_t state;
        bool other_moves;
    } cases[] = {{2, true}, {3, true}, {5, false}, {6, false}, {8, false}};
    for (const auto& c : cases) {
        // Only 0.001 of the move is left while one step covers about 0.06, so the hand must land
        // exactly on the goal and not run past it.
        DriverState s = in_move(1, c.state, 0.9f, 1.0f, 0.999f, 0.1f);
        s.hand_step(1, true, 0u, kDt, 0u, table);
        EXPECT_EQ(s.hand_state[1], 0) << int{c.state};
        EXPECT_EQ(s.record.rim_angle_a[1].bits, fl(1.0f).bits);
        EXPECT_EQ(s.hand_angle[1].bits, fl(1.0f).bits);
        // Lift and blend are cleared on landing; a value left over would hold the resting hand off
        // the rim.
        EXPECT_EQ(s.record.rim_depth[1].bits, 0u);
        EXPECT_EQ(s.record.rim_blend[1].bits, 0u);
        // State 6 is itself a move that makes room, as the next test shows. If it asked the other
        // hand for room in turn, the two hands could keep sending each other round.
        EXPECT_EQ(s.hand_state[0], c.other_moves ? 4 : 0) << int{c.state};
    }
}

TEST(HandStep, MakeRoomWaitsWhileTheOtherHandMoves) {
    const auto table = speed_table();
    for (std::uint8_t other : {2, 3, 5, 6}) {
        DriverState s = rested();
        s.hand_state = {4, other};
        s.hand_step(0, true, 0u, kDt, 0u, table);
        // The request is not kept: the hand falls back to holding, and the moving hand is left
        // untouched.
        EXPECT_EQ(s.hand_state[0], 0) << int{other};
        EXPECT_EQ(s.hand_state[1], other);
    }
    // With the other hand still, it moves 108 degrees away from it.
    DriverState s = rested();
    s.hand_state = {4, 0};
    s.record.rim_angle_a[0] = fl(-0.3f);
    s.record.rim_angle_a[1] = fl(0.8f);
    s.record.rim_blend[1] = 0u;
    s.hand_step(0, true, 0u, kDt, 0u, table);
    // 0.8 - 1.885 is -1.085, which is inside 67.5 degrees (1.1781), so the goal is pushed out to
    // -1.1781.
    EXPECT_EQ(s.record.rim_angle_b[0].bits, 0xBF96CBE3u); // 0.8 - 1.885, no nearer the top than 67.5 degrees
    EXPECT_EQ(s.hand_state[0], 6);
    // Further round, the goal keeps its 108 degrees.
    s = rested();
    s.hand_state = {4, 0};
    s.record.rim_angle_a[1] = fl(0.2f);
    s.record.rim_blend[1] = 0u;
    s.hand_step(0, true, 0u, kDt, 0u, table);
    // 0.2 - 1.885 is -1.685, already beyond the 1.1781 limit, so the plain 108 degrees stand.
    EXPECT_EQ(s.record.rim_angle_b[0].bits, ee::add(fl(0.2f), F{0xBFF14637u}).bits);
    // A moving-home hand gives way to a sliding one and sends it to make room.
    s = in_move(0, 8, -0.5f, -1.0995573f, -0.5f, 0.6f);
    s.hand_state[1] = 2;
    s.hand_step(0, true, 0u, kDt, 0u, table);
    EXPECT_EQ(s.hand_state[0], 0);
    // The sliding hand changes state in the other hand's step. One call of hand_step can therefore
    // write both hands' states, and the order in which the hands are stepped matters.
    EXPECT_EQ(s.hand_state[1], 4);
}

TEST(HandStep, StatesNineAndAboveAndOtherHandsMoveNothing) {
    const auto table = speed_table();
    for (int state : {9, 10, 100, 255}) {
        DriverState s = rested();
        s.hand_state[0] = static_cast<std::uint8_t>(state);
        // An unknown state must not even follow the wheel, so the turn and the rate are not 0 and
        // would show any change.
        const DriverState before = s;
        s.hand_step(0, true, fl(0.3f), kDt, fl(4.0f), table);
        EXPECT_TRUE(same_state(s, before)) << state;
    }
    DriverState s = rested();
    const DriverState before = s;
    // The hand number indexes two-element arrays, so 2 and -1 must be turned away before anything
    // is read or written.
    s.hand_step(2, true, fl(0.3f), kDt, 0u, table);
    s.hand_step(-1, true, fl(0.3f), kDt, 0u, table);
    EXPECT_TRUE(same_state(s, before));
}

GearLayout h_gate() { return {1, 1, 0, 6}; }

// Everything but the layout and the gear stays at GearInput's defaults; tests of the clutch or the
// early reach set their flags afterwards.
GearInput shift_to(const GearLayout& layout, std::int32_t gear) {
    GearInput in;
    in.layout = layout;
    in.gear = gear;
    return in;
}

TEST(GearStep, ChangesThatKeepTheLeversPlaceLeaveTheArmAtRest) {
    const auto table = speed_table();
    // The phase depends on the lever's place, not on the gear number. In the H gate each gear up
    // to the count has its own place and those above share one: with four gears, 5 to 6 moves
    // nothing, but 3 to 6 does.
    const struct {
        GearLayout layout;
        int from, to, phase;
    } cases[] = {
        {{4, 1, 0, 6}, 2, 3, 0},  // sequential: forward gears share a place
        {{4, 1, 0, 6}, 5, 2, 0},
        {{4, 1, 0, 6}, 2, 0, 4},  // into neutral
        {{4, 1, 0, 6}, -1, 1, 4}, // reverse to first
        {{1, 1, 0, 4}, 5, 6, 0},  // both above the gate's gears
        {{1, 1, 0, 4}, 3, 6, 4},
        {{1, 1, 0, 6}, 2, 3, 4},
        {{0, 1, 0, 6}, 2, 3, 0}, // no lever movement
        {{7, 1, 0, 6}, 2, 3, 0},
    };
    for (const auto& c : cases) {
        DriverState s = rested(c.layout, c.from);
        s.gear_step(animated(), shift_to(c.layout, c.to), kDt, table);
        EXPECT_EQ(s.shift_phase, c.phase) << c.layout.lever_kind << " " << c.from << " " << c.to;
        // After one step the lever still counts as being in the old gear, also where the arm stays
        // at rest; the request shows only in next_gear.
        EXPECT_EQ(s.lever_gear, c.from);
        EXPECT_EQ(s.next_gear, c.to);
    }
}

TEST(GearStep, AnticipationNeedsAnHGateNoHardSteeringAndNoHeldClutchAtRest) {
    const auto table = speed_table();
    // Steering is compared with its sign: 0.5 blocks the reach and -0.5 does not. Speed is
    // compared by size, so reversing at 5 frees it too. A held clutch blocks only at a near
    // standstill, with the border between 0.1388 and 0.139.
    const struct {
        std::int32_t kind;
        float steer_hold, speed;
        bool hold_clutch, up, down, skip;
        int phase;
    } cases[] = {
        {1, 0.0f, 0.0f, false, true, false, false, 3},
        {1, 0.0f, 0.0f, false, false, true, false, 3},
        {1, 0.0f, 0.0f, false, false, false, true, 3},
        {1, 0.0f, 0.0f, false, false, false, false, 0},
        {4, 0.0f, 0.0f, false, true, false, false, 0},
        {1, 0.5f, 0.0f, false, true, false, false, 0},
        {1, -0.5f, 0.0f, false, true, false, false, 3},
        {1, 0.0f, 0.0f, true, true, false, false, 0},
        {1, 0.0f, 0.1388f, true, true, false, false, 0},
        {1, 0.0f, 0.139f, true, true, false, false, 3},
        {1, 0.0f, -5.0f, true, true, false, false, 3},
    };
    for (const auto& c : cases) {
        const GearLayout layout{c.kind, 1, 0, 6};
        DriverState s = rested(layout, 2);
        s.steer_hold = fl(c.steer_hold);
        s.forward_speed = fl(c.speed);
        // The requested gear is the one engaged, so no shift can start and phase 3 can only come
        // from the flags.
        GearInput in = shift_to(layout, 2);
        in.hold_clutch = c.hold_clutch;
        in.up_soon = c.up;
        in.down_soon = c.down;
        in.skip_down = c.skip;
        s.gear_step(animated(), in, kDt, table);
        EXPECT_EQ(s.shift_phase, c.phase) << c.kind << " " << c.steer_hold << " " << c.speed << " " << c.hold_clutch;
        if (c.phase == 3) {
            EXPECT_EQ(s.lever_speed.bits, table[0].bits); // scale 1 for an anticipation
        }
    }
}

TEST(GearStep, AChangeOnTheWayBackTurnsTheArmAround) {
    const auto table = speed_table();
    // Travel W runs from 0 to 0.5 on the way to the lever and from 0.5 to 1 on the way back. 0.7
    // and 0.3 are thus equally far from the lever, which lets the arm turn round without a jump.
    const GearLayout gate = h_gate();
    DriverState s = rested(gate, 3);
    s.shift_phase = 9;
    s.record.lever_weight_0 = fl(0.7f);
    s.gear_step(animated(), shift_to(gate, 4), kDt, table);
    EXPECT_EQ(s.shift_phase, 2);
    EXPECT_GT(s.record.lever_weight_0, fl(0.7f)); // the return step still moved it
    // Next step: 0.7 becomes 0.3 and phase 4 runs at once with the profile at 0.6, times 2.5.
    s.record.lever_weight_0 = fl(0.7f);
    // W is set back to 0.7 first, as the step before moved it, so that the turned value can be
    // worked out exactly.
    s.gear_step(animated(), shift_to(gate, 4), kDt, table);
    EXPECT_EQ(s.shift_phase, 4);
    const F w = ee::sub(kOne, fl(0.7f));
    // A real change reaches with scale 2.5, where an early reach takes 1.
    const F speed = plain::p_table_speed(twice(w), F{0x40200000u}, table);
    EXPECT_EQ(s.lever_speed.bits, speed.bits);
    EXPECT_EQ(s.record.lever_weight_0.bits, ee::add(w, ee::mul(speed, kDt)).bits);
}

TEST(GearStep, AHeldClutchAtRestRisesAtFivePerSecond) {
    const auto table = speed_table();
    const GearLayout gate = h_gate();
    DriverState s = rested(gate, 1);
    GearInput in = shift_to(gate, 1);
    in.hold_clutch = true;
    F expected{};
    // Each step adds about 0.0833, so the clutch is down after about 12 steps and the rest check
    // that it stays at 1. The sum is built up step by step because one multiplication would round
    // differently.
    for (int i = 0; i < 20; ++i) {
        s.gear_step(animated(), in, kDt, table);
        expected = ee::add(expected, ee::mul(F{0x40A00000u}, kDt));
        if (expected > kOne) expected = kOne;
        ASSERT_EQ(s.record.clutch.bits, expected.bits) << i;
    }
    EXPECT_EQ(s.record.clutch.bits, 0x3F800000u);
    EXPECT_EQ(s.shift_phase, 0);
    // Released, it falls back at the same rate.
    in.hold_clutch = false;
    // One step after release it is at about 0.9167.
    s.gear_step(animated(), in, kDt, table);
    EXPECT_EQ(s.record.clutch.bits, ee::sub(kOne, ee::mul(F{0x40A00000u}, kDt)).bits);
}

TEST(GearStep, TwistsStopExactlyAtTheirLimits) {
    const auto table = speed_table();
    const GearLayout gate = h_gate();
    const struct {
        int j;
        float x, speed;
        std::uint32_t limit;
    } cases[] = {{0, 0.78f, -100.0f, 0x3F490FDAu},
                 {0, -0.78f, 100.0f, 0xBF490FDAu},
                 {1, 0.03f, -10.0f, 0x3D0EFA35u},
                 {1, -0.03f, 10.0f, 0xBD0EFA35u}};
    // The spring's damping over a step exceeds the speed it had, so the speed turns and
    // carries the twist past its limit.
    for (const auto& c : cases) {
        DriverState s = rested(gate, 1);
        s.record.lever_twist[c.j] = fl(c.x);
        (c.j == 0 ? s.tilt_speed : s.swing_speed) = fl(c.speed);
        s.gear_step(animated(), shift_to(gate, 1), kDt, table);
        // The limits are 0.785398 (45 degrees) for the first twist and 0.0349066 (2 degrees) for
        // the second, the same on both sides.
        EXPECT_EQ(s.record.lever_twist[c.j].bits, c.limit);
        // The speed is dropped at the limit as well, or it would go on pressing against the stop.
        EXPECT_EQ((c.j == 0 ? s.tilt_speed : s.swing_speed).bits, 0u);
    }
}

TEST(GearStep, TheHoldCreepsOnAndPhaseEightGoesStraightToNine) {
    const auto table = speed_table();
    const GearLayout gate = h_gate();
    DriverState s = rested(gate, 3);
    s.shift_phase = 7;
    s.record.lever_weight_0 = kOneHalf;
    s.record.rim_angle_a[1] = 0u; // k = 0.5
    // At W = 0.5 phase 7 reads the profile at 2W - 1 = 0, so the creep is half of the first entry,
    // about 0.0022 of travel a step.
    const F creep = ee::mul(table[0], kOneHalf);
    s.gear_step(animated(), shift_to(gate, 3), kDt, table);
    EXPECT_EQ(s.lever_speed.bits, creep.bits);
    EXPECT_EQ(s.record.lever_weight_0.bits, ee::add(kOneHalf, ee::mul(creep, kDt)).bits);
    int steps = 1;
    // The cap ends the loop if the hold never finishes; the phase check after it then fails.
    while (s.shift_phase == 7 && steps < 100) {
        s.gear_step(animated(), shift_to(gate, 3), kDt, table);
        ++steps;
    }
    EXPECT_EQ(s.shift_phase, 8);
    F held{};
    int expected = 0;
    // The hold lasts until the summed time reaches 0.5. Counting with the same additions avoids
    // guessing on which side of 0.5 the rounded sum lands at step 30.
    while (held < kOneHalf) {
        held = ee::add(held, kDt);
        ++expected;
    }
    EXPECT_EQ(steps, expected);
    const F w = s.record.lever_weight_0;
    s.gear_step(animated(), shift_to(gate, 3), kDt, table);
    EXPECT_EQ(s.shift_phase, 9);
    // W is above 0.5 here, so turning it to 1 - W would make it smaller. The way back simply
    // carries on from where the creep ended.
    EXPECT_GT(s.record.lever_weight_0, w); // not turned to 1 - W
}

TEST(GearStep, ShiftFromSecondToThirdPassesEveryPhase) {
    const auto table = speed_table();
    const GearLayout gate = h_gate();
    DriverState s = rested(gate, 2);
    // Copied after the reset, so both versions start from identical bits and any difference comes
    // from a step.
    DriverState p = s;
    const GearInput in = shift_to(gate, 3);
    // One unbroken stretch in a phase, with the travel after its first and last step. The first
    // stretch below starts at 0.010894, which is 0.261464 x 2.5 / 60, and ends at 0.50019, just
    // past the lever.
    struct Run {
        int phase, steps;
        std::uint32_t first_w, last_w;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
    float most_clutch = 0.0f;
    // The state starts in phase 0, so phase 0 ends the loop only after the first step; 400 steps
    // bound a shift that gets stuck.
    for (int i = 0; i < 400 && !(i > 0 && s.shift_phase == 0); ++i) {
        s.gear_step(animated(), in, kDt, table);
        plain::p_gear_step(p, animated(), in, kDt, table);
        ASSERT_TRUE(same_state(s, p)) << i;
        const std::uint32_t w = s.record.lever_weight_0.bits;
        if (runs.empty() || runs.back().phase != s.shift_phase)
            runs.push_back({s.shift_phase, 1, w, w});
        else {
            ++runs.back().steps;
            runs.back().last_w = w;
        }
        most_clutch = std::max(most_clutch, ee::to_host(s.record.clutch));
    }
    // Progress first: the lever reached third, the clutch went down and the arm came back.
    ASSERT_EQ(s.lever_gear, 3);
    // These two stop the test, because a shift that never finished would make the comparison of
    // stretches below meaningless.
    ASSERT_EQ(s.shift_phase, 0);
    EXPECT_EQ(most_clutch, 1.0f);
    EXPECT_EQ(s.record.clutch.bits, 0u);
    // Phase 2 runs into 4 in the first step; 8 shows for the step in which the hold ends. The
    // travel creeps on from 0.5 through the hold and turns to 0 when phase 9 ends.
    const std::vector<Run> expected = {{4, 16, 0x3C327E25u, 0x3F000C7Au}, {6, 44, 0x3F000000u, 0x3F000000u},
                                       {7, 31, 0x3F000000u, 0x3F3008D5u}, {8, 1, 0x3F33C0F9u, 0x3F33C0F9u},
                                       {9, 36, 0x3F37AFFDu, 0x3F80426Fu}, {0, 1, 0u, 0u}};
    EXPECT_EQ(runs.size(), expected.size());
    // Going only to the shorter length still shows where the stretches part when their counts
    // differ, without reading past an end.
    for (std::size_t i = 0; i < std::min(runs.size(), expected.size()); ++i) {
        EXPECT_EQ(runs[i].phase, expected[i].phase) << i;
        EXPECT_EQ(runs[i].steps, expected[i].steps) << i;
        EXPECT_EQ(runs[i].first_w, expected[i].first_w) << i;
        EXPECT_EQ(runs[i].last_w, expected[i].last_w) << i;
    }
}

// A random state and input for the plain comparisons: most values in range, some at the edges.
struct Drawn {
    DriverState state;
    Cockpit cockpit;
    GearInput input;
    std::array<F, 11> table;
    F dt, turn, rate;
    int hand;
    bool active;
};

// The order of the draws is part of the test data: adding, removing or moving one changes every
// later value for the same seed. The braced lists are evaluated left to right, so their order is
// fixed too.
Drawn draw(test::EeRandom& rng) {
    Drawn d;
    d.cockpit = animated();
    d.cockpit.lever.x = rng.f(-1.0f, 1.0f);
    d.cockpit.seat.x = rng.f(-1.0f, 1.0f);
    DriverState& s = d.state;
    // The reset comes before the random values, which it would otherwise overwrite.
    s.reset(d.cockpit, {}, 0);
    auto& r = s.record;
    for (int i = 0; i < 2; ++i) {
        r.rim_angle_a[i] = rng.f(-3.5f, 3.5f);
        // One time in three the move has no length, and likewise the hand sits exactly on its
        // grip. Purely random angles would hardly ever meet these cases.
        r.rim_angle_b[i] = rng.u(3) == 0 ? r.rim_angle_a[i] : rng.f(-3.5f, 3.5f);
        r.rim_blend[i] = rng.f(-0.2f, 1.2f);
        r.rim_depth[i] = rng.f(-0.2f, 0.2f);
        r.lever_twist[i] = rng.f(-0.9f, 0.9f);
        s.hand_angle[i] = rng.u(3) == 0 ? r.rim_angle_a[i] : rng.f(-3.5f, 3.5f);
        s.hand_travel[i] = rng.f(0.0f, 4.0f);
        // Mostly the states 0 to 8; one time in eight any byte, to reach the states that must do
        // nothing.
        s.hand_state[i] = static_cast<std::uint8_t>(rng.u(8) == 0 ? rng.u(256) : rng.u(9));
    }
    r.lever_weight_0 = rng.f(-0.2f, 1.2f);
    r.swing_a = rng.f(-1.0f, 1.0f);
    r.swing_b = rng.f(-1.2f, 1.2f);
    r.clutch = rng.f(-0.2f, 1.2f);
    s.lever_speed = rng.f(-3.0f, 3.0f);
    s.across_speed = rng.f(-20.0f, 20.0f);
    s.row_speed = rng.f(-40.0f, 40.0f);
    s.tilt_speed = rng.f(-10.0f, 10.0f);
    s.swing_speed = rng.f(-10.0f, 10.0f);
    s.hold_time = rng.f(0.0f, 0.6f);
    s.gate_wait = rng.f(0.0f, 1.2f);
    s.steer_hold = rng.f(-0.2f, 1.0f);
    s.forward_speed = rng.f(-1.0f, 1.0f);
    // Mostly phases 0 to 9; one time in ten from -5 to 14, so unknown phases on both sides are
    // compared too.
    s.shift_phase = rng.u(10) == 0 ? static_cast<int>(rng.u(20)) - 5 : static_cast<int>(rng.u(10));
    s.lever_gear = static_cast<int>(rng.u(10)) - 2;
    const int kinds[] = {1, 1, 1, 4, 4, 0, 7};
    d.input.layout = {kinds[rng.u(7)], static_cast<int>(rng.u(9)) - 4, static_cast<int>(rng.u(5)) - 2,
                      static_cast<int>(rng.u(9))};
    // One time in three there is no change of gear, so rest, early reaches and the held clutch get
    // their share of the trials.
    d.input.gear = rng.u(3) == 0 ? s.lever_gear : static_cast<int>(rng.u(12)) - 3;
    if (rng.u(50) == 0) d.input.gear = rng.u(2) ? 1000000 : -1000000;
    d.input.up_soon = rng.u(3) == 0;
    d.input.down_soon = rng.u(5) == 0;
    d.input.skip_down = rng.u(7) == 0;
    d.input.hold_clutch = rng.u(3) == 0;
    d.table = speed_table();
    // Seven in ten trials keep the real profile; the others take all zeros, random values or the
    // largest bit pattern without a sign.
    const unsigned t = rng.u(10);
    if (t == 0) d.table.fill(F{});
    if (t == 1)
        for (F& v : d.table) v = rng.f(-2.0f, 2.0f);
    if (t == 2) d.table.fill(F{0x7FFFFFFFu});
    // One step in four is random and may be negative or near 0.
    d.dt = rng.u(4) == 0 ? rng.f(-0.1f, 0.1f) : kDt;
    d.turn = rng.f(-0.5f, 0.5f);
    d.rate = rng.f(-40.0f, 40.0f);
    // One time in twenty the hand is drawn from -1 to 2, so numbers outside the two hands come up
    // as well.
    d.hand = rng.u(20) == 0 ? static_cast<int>(rng.u(4)) - 1 : static_cast<int>(rng.u(2));
    d.active = rng.u(4) != 0;
    return d;
}

TEST(HandStep, MatchesThePlainRulesBitForBit) {
    test::EeRandom rng(1198);
    for (int i = 0; i < 100000; ++i) {
        Drawn d = draw(rng);
        // Copied before either version runs, as both change the state in place.
        DriverState expected = d.state;
        plain::p_hand_step(expected, d.hand, d.active, d.turn, d.dt, d.rate, d.table);
        d.state.hand_step(d.hand, d.active, d.turn, d.dt, d.rate, d.table);
        // Stops at the first difference; with the fixed seed, the trial number is enough to find
        // the same case again.
        ASSERT_TRUE(same_state(d.state, expected)) << i;
    }
}

TEST(GearStep, MatchesThePlainRulesBitForBit) {
    test::EeRandom rng(2198);
    for (int i = 0; i < 100000; ++i) {
        Drawn d = draw(rng);
        DriverState expected = d.state;
        plain::p_gear_step(expected, d.cockpit, d.input, d.dt, d.table);
        d.state.gear_step(d.cockpit, d.input, d.dt, d.table);
        ASSERT_TRUE(same_state(d.state, expected)) << i;
    }
}

TEST(DriverStep, HostileValuesStayWithinTheirLimits) {
    const auto filled = [](std::uint32_t bits) {
        std::array<F, 11> t;
        t.fill(F{bits});
        return t;
    };
    const std::array<F, 11> tables[] = {speed_table(), filled(0u), filled(0xFFFFFFFFu), filled(0x7FFFFFFFu)};
    const F dts[] = {kDt, 0u, fl(-0.5f), F{0x7FFFFFFFu}};
    // As host floats the second is a NaN and the third minus infinity.
    const F steers[] = {fl(0.2f), F{0x7FFFFFFFu}, F{0xFF800000u}, 0u};
    GearInput gears;
    gears.layout = {1, -100, 100, 1000};
    gears.gear = 1 << 30;
    test::EeRandom rng(98);
    int stepped = 0;
    for (const auto& table : tables)
        for (F dt : dts)
            for (F steer : steers) {
                DriverState s = rested(h_gate(), 3);
                DriverMotion m;
                m.gear_input = &gears;
                m.velocity = {F{0x7FFFFFFFu}, 0u, 0u};
                for (int i = 0; i < 50; ++i) {
                    // Steps 5, 15, 25, 35 and 45 break into the run with random states and phases,
                    // leaving the steps between to carry on from them.
                    if (i % 10 == 5) {
                        s.hand_state = {static_cast<std::uint8_t>(rng.u(256)), static_cast<std::uint8_t>(rng.u(256))};
                        s.shift_phase = static_cast<int>(rng.u(40)) - 10;
                    }
                    s.step(animated(), steer, dt, table, &m);
                    ++stepped;
                    for (int k = 0; k < 2; ++k) {
                        ASSERT_GE(s.record.grip[k], F{});
                        ASSERT_LE(s.record.grip[k], kOne);
                        // Clearing the sign bit gives the size, so one check covers both
                        // directions. These are the limits of 45 and 2 degrees at which the twists
                        // stop.
                        ASSERT_LE(ee::F{s.record.lever_twist[0].bits & 0x7FFFFFFFu}, F{0x3F490FDAu});
                        ASSERT_LE(ee::F{s.record.lever_twist[1].bits & 0x7FFFFFFFu}, F{0x3D0EFA35u});
                        ASSERT_TRUE(std::isfinite(ee::to_host(s.record.elbow[k])));
                    }
                    // About 8.37758, or 480 degrees to either side.
                    ASSERT_LE(ee::F{s.record.wheel_turn.bits & 0x7FFFFFFFu}, F{0x41060A91u});
                    ASSERT_LE(s.steer_hold, kOne);
                }
            }
    // 3200 steps: shows that no table, step length or steering value was skipped.
    EXPECT_EQ(stepped, 4 * 4 * 4 * 50);
    // The race world's form with host infinities and NaN.
    DriverState s = rested(h_gate(), 3);
    MotionInput in;
    in.position = {std::nanf(""), INFINITY, -INFINITY};
    in.steer = NAN;
    in.roll = INFINITY;
    in.gaze_on = true;
    in.gaze = {NAN, NAN, NAN};
    in.gear_input = &gears;
    // The same state takes ten steps with a NaN step length and then ten with an infinite one, so
    // anything bad kept from the first ten is carried into the second.
    for (int i = 0; i < 10; ++i) s.step(animated(), F{0x7FFFFFFFu}, NAN, speed_table(), in);
    for (int i = 0; i < 10; ++i) s.step(animated(), 0u, INFINITY, speed_table(), in);
    EXPECT_LE(s.record.grip[0], kOne);
}

} // namespace
} // namespace kelv::race::posture
