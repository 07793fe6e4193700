// The driver's body sway: the seat's speed and push on the first frame and after, the rate
// limiters' excess, the dead zone, the six held angles, the roll gain and the bouncing seat;
// the plain rules bit for bit; hostile motions; and a scripted drive's digest.

#include "game/driver/driver_limits.h"
#include "game/driver/driver_state.h"

#include "tests/game/driver/driver_plain.h"
#include "tests/game/driver/driver_drive.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
using test::driver_plain::speed_table;

constexpr F kDt = 0x3C888889u; // 1/60
// Limits in radians, about 0.0698, 0.0873 and 0.2618, kept as bits because the tests ask whether
// an angle sits exactly on its limit.
constexpr F kDeg4 = 0x3D8EFA34u, kDeg5 = 0x3DB2B8C1u, kDeg15 = 0x3E860A90u;

F fl(float v) { return ee::from_host(v); }
float host(F v) { return ee::to_host(v); }

// The geometry is fixed and only the figure kind varies, since the range and rest of the body
// pitch depend on it: kinds 1, 2, 16 and 17 stop at 5 degrees and kinds 3, 7, 32 and 33 at 15.
Cockpit cockpit_of(std::uint8_t kind = 7) {
    Cockpit c;
    c.kind = kind;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.column = {0u, fl(0.6f), fl(0.8f)};
    c.wheel_radius = fl(0.18f);
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    c.lever_axis = {fl(0.0f), fl(0.8f), fl(-0.6f)};
    c.lever_grip_radius = fl(0.05f);
    return c;
}

// A car moving in a straight line with a constant push, stepped through body_step with the
// positions integrated in host doubles.
struct Sway {
    Cockpit cockpit;
    DriverState state;
    // The sums are kept in doubles and narrowed once per step, so rounding does not build up over
    // hundreds of frames and look like a push on the seat.
    double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    float roll = 0;
    // The cockpit is declared before the state, so it is ready when the reset reads it. The reset
    // also sets first_frame, which makes the first step of each object take the first-frame path.
    explicit Sway(std::uint8_t kind = 7) : cockpit(cockpit_of(kind)) { state.reset(cockpit, {}, 0); }
    void step(double ax, double ay, double az, double dt = 1.0 / 60) {
        // The velocity is updated before the position, so the distance moved in a step is exactly
        // the new velocity times dt. From rest, a push of 40 gives a speed of 0.667 and a move of
        // 0.0111, and the position and velocity handed over agree.
        vx += ax * dt;
        vy += ay * dt;
        vz += az * dt;
        x += vx * dt;
        y += vy * dt;
        z += vz * dt;
        DriverMotion m;
        m.position = {fl(float(x)), fl(float(y)), fl(float(z))};
        m.velocity = {fl(float(vx)), fl(float(vy)), fl(float(vz))};
        m.roll = fl(roll);
        // body_step reads the previous record, for the lean that drives the roll gain, and does
        // not save it itself. This copy stands in for the one the full step makes.
        state.previous = state.record;
        state.body_step(cockpit, m, fl(float(dt)));
    }
};

// There is no earlier seat position on the first frame, so the velocity is taken as it is and the
// push is that velocity over one frame. The rate limiters then let part of it through and carry
// the rest.
TEST(BodySway, TheFirstFrameTakesTheCarsVelocityAndCutsItsPush) {
    Sway s;
    s.vx = 6;
    s.vz = -30;
    DriverMotion m;
    m.velocity = {fl(6), fl(0), fl(-30)};
    ASSERT_TRUE(s.state.first_frame);
    s.state.body_step(s.cockpit, m, kDt);
    EXPECT_FALSE(s.state.first_frame);
    EXPECT_EQ(s.state.seat_vel.x.bits, m.velocity.x.bits);
    EXPECT_EQ(s.state.seat_vel.z.bits, m.velocity.z.bits);
    // The push is the velocity over one frame: 360 across and -1800 along.
    EXPECT_NEAR(host(s.state.seat_acc.x), 360, 0.1);
    EXPECT_NEAR(host(s.state.seat_acc.z), -1800, 0.5);
    EXPECT_NEAR(host(s.state.forward_speed), -30, 1e-4);
    // Cut to 4000 dt along and 1000 dt across; the rest is carried (ax is minus the push
    // across).
    EXPECT_NEAR(host(s.state.push_excess), -1800 + 4000.0 / 60, 0.5);
    // Along, 4000/60 = 66.7 of the 1800 is used and -1733.3 is carried. Across, 1000/60 = 16.7 of
    // the 360 is used and -343.3 is carried, with the sign turned.
    EXPECT_NEAR(host(s.state.side_excess), -360 + 1000.0 / 60, 0.5);
    EXPECT_EQ(s.state.bounce_height.bits, s.state.seat_pos.y.bits);

    // A push beyond the stores' reach fills them to 2000 and 500.
    Sway big;
    DriverMotion hard;
    hard.velocity = {fl(-400), fl(0), fl(900)};
    big.state.body_step(big.cockpit, hard, kDt);
    // The pushes here are 900 x 60 = 54000 along and 24000 across, after the change of sign. Both
    // are far beyond what one frame can use, so the stores end exactly on their positive limits.
    EXPECT_EQ(big.state.push_excess.bits, 0x44FA0000u);
    EXPECT_EQ(big.state.side_excess.bits, 0x43FA0000u);
}

// A car at rest is the reference, since the pitch is still settling toward its rest and has no
// fixed value to compare with. The first two steps are the same for both, so the first frame
// cannot cause a difference, and a push of 2.5 must then leave every bit of the two pitches equal.
TEST(BodySway, APushInsideTheDeadZoneGivesNoBodyPitch) {
    Sway still, pushed;
    for (int i = 0; i < 240; ++i) {
        still.step(0, 0, 0);
        pushed.step(0, 0, i < 2 ? 0 : 2.5); // braking at 2.5 a second squared
        ASSERT_EQ(pushed.state.record.body_pitch.bits, still.state.record.body_pitch.bits) << i;
        ASSERT_EQ(pushed.state.record.head_pitch.bits, still.state.record.head_pitch.bits) << i;
    }
    // Beyond it the body pitches forward.
    for (int i = 0; i < 30; ++i) pushed.step(0, 0, 12);
    EXPECT_GT(pushed.state.record.body_pitch, still.state.record.body_pitch);
}

// Each figure is driven against both ends of its pitch range and then left to settle. The rest
// angle is a quarter of the limit for the 5 degree figures, about 0.0218, and a sixth for the 15
// degree ones, about 0.0436.
TEST(BodySway, PitchStaysWithinItsRangeAndSettlesAtRestByFigure) {
    const struct {
        std::uint8_t kind;
        F lim, rest;
    } cases[] = {{16, kDeg5, 0x3CB2B8C1u}, {17, kDeg5, 0x3CB2B8C1u}, {1, kDeg5, 0x3CB2B8C1u},
                 {2, kDeg5, 0x3CB2B8C1u},  {3, kDeg15, 0x3D32B8C1u}, {7, kDeg15, 0x3D32B8C1u},
                 {32, kDeg15, 0x3D32B8C1u}, {33, kDeg15, 0x3D32B8C1u}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int{k.kind});
        Sway s(k.kind);
        bool hit_top = false, hit_bottom = false;
        for (int i = 0; i < 600; ++i) {
            // Hard braking, hard acceleration, then standing.
            s.step(0, 0, i < 120 ? 40 : i < 240 ? -40 : 0);
            const F p = s.state.record.body_pitch;
            ASSERT_GE(p, F{});
            ASSERT_LE(p, k.lim);
            hit_top |= p.bits == k.lim.bits;
            hit_bottom |= ee::is_zero(p);
            // At either end the speed must be cleared as well. A speed left in place would keep
            // pressing against the stop and delay the return when the push turns round.
            if (p.bits == k.lim.bits || ee::is_zero(p)) {
                EXPECT_EQ(s.state.body_pitch_speed.bits, 0u);
            }
            ASSERT_LE(magnitude(s.state.record.head_pitch), kDeg15);
        }
        // These flags show that both ends were reached. Without them the range checks could pass
        // on a body that hardly moved.
        EXPECT_TRUE(hit_top);
        EXPECT_TRUE(hit_bottom);
        EXPECT_NEAR(host(s.state.record.body_pitch), host(k.rest), 1e-5);
    }
}

TEST(BodySway, HeadAndLeanStopDeadAtTheirLimits) {
    Sway s;
    bool pitch_held = false, lean_held = false, roll_held = false;
    for (int i = 0; i < 240; ++i) {
        // The push turns round after two seconds, so the angles are driven to both sides and the
        // magnitudes check the two signs.
        const double side = i < 120 ? 60 : -60;
        s.step(side, 0, i < 120 ? 60 : -60);
        const DriverRecord& r = s.state.record;
        ASSERT_LE(magnitude(r.head_pitch), kDeg15) << i;
        ASSERT_LE(magnitude(r.body_lean), kDeg4) << i;
        ASSERT_LE(magnitude(r.head_roll), kDeg5) << i;
        // Equal bits mean the angle was held at its limit on this step, and then its speed must be
        // exactly zero. The three flags make sure each of these branches was entered.
        if (magnitude(r.head_pitch).bits == kDeg15.bits) {
            pitch_held = true;
            EXPECT_EQ(s.state.head_pitch_speed.bits, 0u);
        }
        if (magnitude(r.body_lean).bits == kDeg4.bits) {
            lean_held = true;
            EXPECT_EQ(s.state.body_lean_speed.bits, 0u);
        }
        if (magnitude(r.head_roll).bits == kDeg5.bits) {
            roll_held = true;
            EXPECT_EQ(s.state.head_roll_speed.bits, 0u);
        }
    }
    EXPECT_TRUE(pitch_held);
    EXPECT_TRUE(lean_held);
    EXPECT_TRUE(roll_held);
}

TEST(BodySway, TheSeatBouncesAtMostTwoHundredthsAboveTheRealSeat) {
    // Falling faster than gravity pulls the bounce down: held 0.02 above the real seat (above
    // the ground, where the sum of the seat's height and 0.02 rounds down).
    Sway s;
    // One second of falling at 40 covers about 20, so a start at 50 keeps the car above the ground
    // throughout. The still step that follows uses up the first frame before the fall begins.
    s.y = 50;
    s.step(0, 0, 0);
    double top = 0;
    for (int i = 0; i < 60; ++i) {
        s.step(0, -40, 0);
        const F b = s.state.record.bounce;
        ASSERT_GE(b, F{}) << i;
        ASSERT_LE(b, F{0x3CA3D70Au}) << i;
        top = std::max(top, double(host(b)));
    }
    EXPECT_NEAR(top, 0.02, 1e-4);
    // Landing: the seat rises again and the bounce takes the car's vertical speed.
    s.vy = 0;
    // One step at 300 gives an upward speed of 5, and the next step keeps it with no push. By then
    // the bounce height has met the real seat.
    s.step(0, 300, 0);
    s.step(0, 0, 0);
    // The mask drops the sign bit, so either zero is accepted.
    EXPECT_EQ(s.state.record.bounce.bits & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(s.state.bounce_height.bits, s.state.seat_pos.y.bits);
    EXPECT_EQ(s.state.bounce_speed.bits, s.state.seat_vel.y.bits);
    EXPECT_GT(s.state.bounce_speed, F{});
}

// The gain starts at 0.5 and may move 0.5 a second, so it needs 15 steps down to 0.375 and 75 from
// there up to 1. The 30 and 150 steps below leave room to land and to show that it stays.
TEST(BodySway, RollGainFollowsItsTargetAtABoundedRate) {
    // No roll: the target 0.37499994 is held to 0.375, approached at 0.5 a second from 0.5.
    Sway s;
    ASSERT_EQ(s.state.record.roll_gain.bits, 0x3F000000u);
    s.step(0, 0, 0);
    EXPECT_NEAR(host(s.state.record.roll_gain), 0.5 - 0.5 / 60, 1e-6);
    for (int i = 0; i < 30; ++i) s.step(0, 0, 0);
    EXPECT_EQ(s.state.record.roll_gain.bits, 0x3EC00000u);
    // A roll of one radian: the target 0.375 + 0.796 is held to 1, reached and kept.
    s.roll = 1;
    for (int i = 0; i < 150; ++i) {
        s.step(0, 0, 0);
        ASSERT_GE(s.state.record.roll_gain, F{0x3EC00000u});
        ASSERT_LE(s.state.record.roll_gain, F{0x3F800000u});
    }
    EXPECT_EQ(s.state.record.roll_gain.bits, 0x3F800000u);
    // A quickly leaning body speeds the gain up to at most 5 a second.
    s.roll = 0;
    // The lean is planted in the previous record and body_step is called directly, because
    // Sway::step would overwrite it. A lean change of about 1 in a single frame is some 60 a
    // second, far more than needed to reach the cap, so the gain falls by 5/60 = 0.0833.
    s.state.previous.body_lean = fl(-1);
    const F before = s.state.record.roll_gain;
    DriverMotion m;
    // The position is worked back from the stored seat position with no rotation, so the seat
    // stays where it was and the lean is what drives the change.
    m.position = s.state.seat_pos - rotate(Quat{0u, 0u, 0u, kOne}, s.cockpit.seat);
    s.state.body_step(s.cockpit, m, kDt);
    EXPECT_NEAR(host(before) - host(s.state.record.roll_gain), 5.0 / 60, 1e-5);
}

// Braced lists are evaluated from left to right, so a seed gives the same motion with every
// compiler. The rotation is not normalised, which puts non-unit input through both
// implementations.
DriverMotion random_motion(test::EeRandom& rnd) {
    DriverMotion m;
    m.position = {rnd.f(-500, 500), rnd.f(-20, 20), rnd.f(-500, 500)};
    m.rotation = {rnd.f(-1, 1), rnd.f(-1, 1), rnd.f(-1, 1), rnd.f(-1, 1)};
    m.roll = rnd.f(-1, 1);
    m.velocity = {rnd.f(-80, 80), rnd.f(-10, 10), rnd.f(-80, 80)};
    m.steer = rnd.f(-0.7f, 0.7f);
    m.road_point = {rnd.f(-500, 500), rnd.f(-20, 20), rnd.f(-500, 500)};
    m.road_valid = rnd.u(2) == 0;
    m.second_seat = rnd.u(4) == 0;
    return m;
}

TEST(BodySway, MatchesThePlainRulesBitForBit) {
    test::EeRandom rnd(1990);
    static constexpr std::uint8_t kinds[] = {0, 1, 2, 3, 7, 16, 17, 32, 33};
    int pitched = 0, bounced = 0;
    for (int i = 0; i < 100000; ++i) {
        Cockpit c = cockpit_of(kinds[rnd.u(std::size(kinds))]);
        c.seat = {rnd.f(-1, 1), rnd.f(-1, 1), rnd.f(-1, 1)};
        DriverState st;
        // The reset gives every field a defined start, and the draws below overwrite those that
        // feed the sway. The bounce and roll gain are drawn past both ends of their ranges so that
        // the limiting is compared as well.
        st.reset(c, {}, 0);
        st.first_frame = rnd.u(4) == 0;
        st.seat_pos = {rnd.f(-500, 500), rnd.f(-20, 20), rnd.f(-500, 500)};
        st.seat_vel = {rnd.f(-80, 80), rnd.f(-10, 10), rnd.f(-80, 80)};
        st.push_excess = rnd.f(-2000, 2000);
        st.side_excess = rnd.f(-500, 500);
        for (F* f : {&st.body_pitch_speed, &st.head_pitch_speed, &st.roll_target_speed, &st.body_roll_speed,
                     &st.body_lean_speed, &st.head_roll_speed, &st.bounce_speed})
            *f = rnd.f(-40, 40);
        st.roll_target = rnd.f(-0.1f, 0.1f);
        st.bounce_height = rnd.f(-20, 20);
        DriverRecord& r = st.record;
        for (F* f : {&r.head_roll, &r.head_pitch, &r.body_lean, &r.body_pitch, &r.body_roll}) *f = rnd.f(-0.4f, 0.4f);
        r.bounce = rnd.f(-0.01f, 0.03f);
        r.roll_gain = rnd.f(0.3f, 1.1f);
        st.previous.body_lean = rnd.f(-0.1f, 0.1f);
        const DriverMotion m = random_motion(rnd);
        const F dt = rnd.u(3) == 0 ? rnd.f(0, 0.5f) : kDt;

        // The copy is taken after all the draws and before either implementation runs, so both
        // start from the same bits.
        DriverState plain = st;
        st.body_step(c, m, dt);
        test::driver_plain::p_body_step(plain, c, m, dt);
        ASSERT_EQ(std::memcmp(&st.record, &plain.record, sizeof st.record), 0) << i;
        // These fields lie outside the record, so the memory comparison does not cover them. Both
        // lists must keep the same order, since a failure reports only the position in them.
        const F got[] = {st.seat_pos.x, st.seat_pos.y, st.seat_pos.z, st.seat_vel.x, st.seat_vel.y,
                         st.seat_vel.z, st.seat_acc.x, st.seat_acc.y, st.seat_acc.z, st.push_excess,
                         st.side_excess, st.body_pitch_speed, st.head_pitch_speed, st.roll_target_speed,
                         st.body_roll_speed, st.body_lean_speed, st.head_roll_speed, st.roll_target,
                         st.bounce_speed, st.bounce_height, st.forward_speed};
        const F want[] = {plain.seat_pos.x, plain.seat_pos.y, plain.seat_pos.z, plain.seat_vel.x, plain.seat_vel.y,
                          plain.seat_vel.z, plain.seat_acc.x, plain.seat_acc.y, plain.seat_acc.z, plain.push_excess,
                          plain.side_excess, plain.body_pitch_speed, plain.head_pitch_speed,
                          plain.roll_target_speed, plain.body_roll_speed, plain.body_lean_speed,
                          plain.head_roll_speed, plain.roll_target, plain.bounce_speed, plain.bounce_height,
                          plain.forward_speed};
        for (std::size_t k = 0; k < std::size(got); ++k) ASSERT_EQ(got[k].bits, want[k].bits) << i << " " << k;
        ASSERT_FALSE(st.first_frame);
        if (!ee::is_zero(st.record.body_pitch) && st.record.body_pitch.bits != 0x3E860A90u) ++pitched;
        if (st.record.bounce > F{}) ++bounced;
    }
    // The floors show that many of the random cases gave a body pitch other than zero or 15
    // degrees, and a bounce above zero. Agreement on limited values alone would say little.
    EXPECT_GT(pitched, 10000);
    EXPECT_GT(bounced, 10000);
}

// The limits every step keeps, whatever the motion.
void expect_limits(const DriverState& st, int i) {
    // A failed ASSERT leaves this function but not the caller's loop, so a broken limit can be
    // reported again on later steps.
    const DriverRecord& r = st.record;
    ASSERT_LE(magnitude(r.head_roll), kDeg5) << i;
    ASSERT_LE(magnitude(r.head_pitch), kDeg15) << i;
    ASSERT_LE(magnitude(r.body_lean), kDeg4) << i;
    ASSERT_GE(r.body_pitch, F{}) << i;
    ASSERT_LE(r.body_pitch, kDeg15) << i;
    ASSERT_GE(r.bounce, F{}) << i;
    ASSERT_GE(r.roll_gain, F{0x3EC00000u}) << i;
    ASSERT_LE(r.roll_gain, kOne) << i;
    for (F v : {st.gaze.velocity.x, st.gaze.velocity.y, st.gaze.velocity.z})
        ASSERT_LE(magnitude(v), F{0x40F00000u}) << i;
    // The record is read as a plain run of F, which relies on it holding nothing else. A member of
    // another type would be checked as if it were a number.
    const F* f = reinterpret_cast<const F*>(&r);
    for (std::size_t k = 0; k < sizeof r / sizeof(F); ++k) ASSERT_FALSE(std::isnan(ee::to_host(f[k]))) << i;
}

TEST(BodySway, HostileMotionsKeepEveryLimit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f, -0.0f, 3.0f, 1e-40f};
    const Cockpit c = cockpit_of();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    const std::int32_t gear_values[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                        0, 3};
    // A step of zero length, an ordinary one, an endless one and one that is not a number each get
    // a new state, so trouble left by one cannot hide in the next.
    for (float dt : {0.0f, 1.0f / 60, inf, nan}) {
        DriverState st;
        st.reset(c, gears.layout, 1);
        ShownRpm rpm;
        rpm.start(gear_values[0]);
        for (int i = 0; i < 200; ++i) {
            // Rev counts of -2^31 and 2^31 - 1 reach the shift timing through the shown count.
            rpm.step(gear_values[(i + 1) % 2], ee::from_host(dt));
            ShiftInputs shift;
            shift.rpm = rpm.whole();
            shift.top_gear = 6;
            shift.gear = gear_values[i % 4];
            shift.up_rpm = gear_values[(i / 2) % 2];
            const ShiftReach reach = shift_reach(shift);
            MotionInput m;
            // The first value changes on every step and the second on every third, so their pairs
            // repeat after 27 steps and the 200 steps pass through them several times.
            const float w = wild[i % std::size(wild)], u = wild[(i / 3) % std::size(wild)];
            m.position = {w, u, -w};
            m.velocity = {u, w, u};
            m.rotation = {w, 2.0f, u, 0.5f}; // not a unit rotation
            m.roll = u;
            m.steer = w;
            m.gaze_on = true;
            m.gaze = {1e30f, -u, -1e30f};
            // The gear input is changed in place before each step, and the motion holds only its
            // address. The values include the lowest and highest integers, which would overflow
            // plain arithmetic on gear numbers.
            gears.gear = gear_values[i % 4];
            gears.up_soon = reach.up_soon || i % 2 == 0;
            gears.down_soon = reach.down_soon;
            m.gear_input = &gears;
            st.step(c, ee::from_host(w), dt, speed_table(), m);
            // The limits are checked after every step rather than at the end, so a value that
            // leaves its range and comes back is still caught.
            expect_limits(st, i);
        }
    }
}

// The digest shows that something in the drive changed but not what. The floors before it show
// that the drive really looked around, shifted, pitched, leaned and bounced, so a digest of a
// drive in which little happened cannot pass for a good one.
TEST(DriverDrive, AScriptedDriveKeepsItsDigest) {
    const test::DriverDrive d = test::driver_drive(speed_table());
    // The drive did what it stands for before its digest counts.
    EXPECT_GT(d.look_moves, 500);
    EXPECT_GT(d.road_frames, 300);
    EXPECT_GT(d.shifting, 60);
    EXPECT_GT(d.max_pitch, 0.1f);
    EXPECT_GT(d.max_lean, 0.03f);
    EXPECT_GT(d.max_bounce, 0.005f);
    EXPECT_GT(d.max_turn, 0.05f);
    EXPECT_EQ(d.lever_gear, 3);
    EXPECT_EQ(d.digest, test::kDriverDriveDigest);
}

} // namespace
} // namespace kelv::race::posture
