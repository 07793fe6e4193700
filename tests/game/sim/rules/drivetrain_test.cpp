// The drivetrain's tables and leaf steps on hand-worked cases: table bytes, the driven axle
// by drive kind, the gearbox-side speed, clutch moves, brakes and flags, vectoring, and the
// differentials' rim speeds.

#include "game/sim/rules/drivetrain.h"

#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using kelv::test::FakeProgram;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
// Goes back to a host float for tolerance checks and ordering. Exact checks compare the bits
// instead, because a float comparison takes -0 for +0 and never finds a NaN equal to itself.
float host(F f) { return std::bit_cast<float>(f.bits); }

// One byte at each end makes the image span the whole range. The table tests count on bytes that
// were not put reading as zero.
FakeProgram blank() {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}

// Four wheels on two axles: wheels 0, 1 front (end marks +1), 2, 3 rear (-1), partners across.
rules::WheelLayout four_wheels() {
    rules::WheelLayout l;
    auto& b = l.bytes;
    // Byte 1 is the number of wheels and byte 2 the number of axle pairs. Tests lower them to
    // check that wheels or pairs past the count are left alone.
    b[1] = 4;
    b[2] = 2;
    b[7] = 2, b[8] = 2;
    b[11] = 0, b[12] = 2;
    b[15] = 0, b[16] = 1;
    b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1;
    // One end mark per wheel, read as a signed byte, so 0xFF is -1. The handbrake acts on the
    // negative marks.
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF;
    // The partner of each wheel across the axle, by index. A value above 3 means that the wheel
    // has none; tests overwrite byte 59 to take wheel 0's partner away.
    b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;
    return l;
}

// The two radii differ so that a result shows which axle's radius was used, and both are powers of
// two, so the expected products are exact and can be compared bit for bit.
std::unique_ptr<kelv::sim::Record> record() {
    auto r = std::make_unique<kelv::sim::Record>();
    r->layout = four_wheels();
    r->extra.drive.tire_radius = {fl(0.25f), fl(0.5f)};
    return r;
}

TEST(DriveTables, BytesFormTakesItsFieldsAndNothingElse) {
    // Both images get the same fields, but the noisy one also has junk in the gaps between them.
    // Equal results from both prove that the gaps are not read.
    FakeProgram fake = blank(), noisy = blank();
    const auto put = [](FakeProgram& f) {
        f.put8(rules::kCouplingBytes, 7);
        f.put32(rules::kCouplingBytes + 2, 0x7FC00001u);  // any pattern, taken as stored
        // A negative denormal, which arithmetic that flushes small values would turn into a zero.
        // Together with the NaN pattern above, it shows that these words are copied and not
        // computed with.
        f.put32(rules::kCouplingBytes + 10, 0x80000123u);
        f.put8(rules::kRateBytes + 0, 25).put8(rules::kRateBytes + 1, 0);
        f.put8(rules::kRateBytes + 12, 200).put8(rules::kRateBytes + 13, 1);
        f.put8(rules::kShiftBytes + 8, 2).put8(rules::kShiftBytes + 9, 5);
        f.put8(rules::kShiftBytes + 10, 10).put8(rules::kShiftBytes + 11, 255);
    };
    // These offsets avoid the fields that put writes: byte 0, the words at 2 to 5 and 10 to 13,
    // and in the other blocks bytes 0, 1, 12, 13 and 8 to 11. Keep them apart when a field is
    // added, or put will overwrite the junk.
    for (std::uint32_t k : {1u, 6u, 7u, 8u, 9u}) noisy.put8(rules::kCouplingBytes + k, 0xA5);
    for (std::uint32_t k = 2; k < 12; ++k) noisy.put8(rules::kRateBytes + k, 0x5A);
    for (std::uint32_t k = 0; k < 8; ++k) noisy.put8(rules::kShiftBytes + k, 0xC3);
    put(fake);
    put(noisy);
    for (const FakeProgram* f : {&fake, &noisy}) {
        const kelv::sim::Program program = kelv::test::test_program(f->image());
        // Three ways to the same tables, which must agree on the same program: the bytes form
        // itself, the general entry point and the full table set.
        for (const rules::DriveTables& t : {rules::drive_tables_bytes(program), rules::drive_tables(program),
                                            rules::tables(program, torv::sim::exact::Statics{}).drive}) {
            EXPECT_EQ(t.free_on_overrun, 7);
            EXPECT_EQ(t.lat_g_knee.bits, 0x7FC00001u);
            EXPECT_EQ(t.lat_g_share.bits, 0x80000123u);
            // The rate bytes are hundredths: 25 gives 0.25, 200 gives 2.0 and 1 gives 0.01. A
            // tolerance is needed because most hundredths have no exact float.
            EXPECT_NEAR(host(t.cvt_rate_full), 0.25, 1e-7);
            EXPECT_EQ(t.cvt_rate_idle.bits, 0u) << "a zero byte gives +0";
            EXPECT_NEAR(host(t.cvt_rate_lower), 2.0, 1e-6);
            EXPECT_NEAR(host(t.cvt_rate_raise), 0.01, 1e-8);
            EXPECT_EQ(t.shift_override, 2);
            EXPECT_EQ(t.down_rpm_pedal, 5);
            EXPECT_EQ(t.down_rpm_lift, 10);
            EXPECT_EQ(t.down_rpm_brake, 255);
            EXPECT_EQ(t.motor.capacity.bits, 0u);
        }
    }
}

// A nonzero byte sits just before and just after each block, which end at offsets 13, 13 and 11. A
// field read one byte too early or too late would pick up a 9 and stop being zero.
TEST(DriveTables, NeighbouringBytesAreNotRead) {
    FakeProgram fake = blank();
    fake.put8(rules::kCouplingBytes - 1, 9).put8(rules::kCouplingBytes + 14, 9);
    fake.put8(rules::kRateBytes - 1, 9).put8(rules::kRateBytes + 14, 9);
    fake.put8(rules::kShiftBytes - 1, 9).put8(rules::kShiftBytes + 12, 9);
    const rules::DriveTables t = rules::drive_tables(kelv::test::test_program(fake.image()));
    for (F f : {t.lat_g_knee, t.lat_g_share, t.cvt_rate_full, t.cvt_rate_idle, t.cvt_rate_lower, t.cvt_rate_raise,
                t.motor.capacity})
        EXPECT_EQ(f.bits, 0u);
    for (std::uint8_t b : {t.free_on_overrun, t.shift_override, t.down_rpm_pedal, t.down_rpm_lift, t.down_rpm_brake})
        EXPECT_EQ(b, 0);
}

TEST(DrivenAxleSpeed, ByDriveKind) {
    auto r = record();
    r->car.axle_speed = {fl(8.0f), fl(2.0f)};
    rules::DriveCopy d;
    d.awd_k = fl(0.25f);
    // With the front at 8 and the rear at 2, each rule gives its own number: 2 is the rear axle, 8
    // the front, 5 the mean, and 3.5 the weighted mix 0.25 x 8 + 0.75 x 2. Kind 11 is past the
    // known ones and gives zero.
    const float want[12] = {2, 8, 8, 5, 2, 2, 2, 2, 3.5f, 8, 5, 0};
    for (int kind = 0; kind < 12; ++kind) {
        d.layout = static_cast<std::uint8_t>(kind);
        EXPECT_EQ(rules::driven_axle_speed(r->car, d).bits, fl(want[kind]).bits) << kind;
    }
    // The largest byte value must also fall through to zero.
    d.layout = 255;
    EXPECT_EQ(rules::driven_axle_speed(r->car, d).bits, 0u);
}

TEST(WheelSideSpeed, GearIndexAndSign) {
    auto r = record();
    auto& c = r->car;
    c.axle_speed = {F{}, fl(2.0f)};
    rules::DriveCopy d;
    // Ratio k is k + 2, so with an axle speed of 2 the result names the ratio used: 6 is 2 x 3
    // from ratio[1], 14 is 2 x 7 from ratio[5].
    for (int k = 0; k < 10; ++k) d.ratio[k] = fl(static_cast<float>(k + 2));
    d.kind = 2;
    c.gear = 5;
    EXPECT_EQ(rules::wheel_side_speed(c, d).bits, fl(6.0f).bits) << "ratio[1] for a stepped variable gearbox";
    c.gear = 1;
    EXPECT_EQ(rules::wheel_side_speed(c, d).bits, fl(6.0f).bits);
    d.kind = 0;
    c.gear = 5;
    EXPECT_EQ(rules::wheel_side_speed(c, d).bits, fl(14.0f).bits);
    // Gears past the table take the last ratio: 2 x ratio[9] = 2 x 11 = 22. Gear 9 is the last
    // valid index, and 255 the largest the field can hold.
    for (int gear : {12, 9, 255}) {
        c.gear = static_cast<std::uint8_t>(gear);
        EXPECT_EQ(rules::wheel_side_speed(c, d).bits, fl(22.0f).bits) << gear;
    }
    c.gear = 0;
    c.axle_speed[1] = fl(-2.0f);
    EXPECT_EQ(rules::wheel_side_speed(c, d).bits, 0u) << "reversing gives +0";
    // An axle speed of -0 must also come out as +0, which only a comparison of bits can tell.
    c.axle_speed[1] = F{0x80000000u};
    EXPECT_EQ(rules::wheel_side_speed(c, d).bits, 0u);
}

// One row sets up the car and states the outcome. req_cleared says that the clutch request is
// wiped to zero; otherwise it must come back unchanged. engine_side says that the speeds on both
// sides of the clutch are stored; otherwise both must be zero.
struct ClutchCase {
    const char* name;
    std::uint8_t gearbox, clutch, gear;
    float req, speed, throttle;
    std::int16_t rpm;
    std::int8_t control;
    std::uint8_t driver_kind, pedal_style;
    std::uint8_t want_clutch;
    bool req_cleared, engine_side;
    float want_throttle;
};

const ClutchCase kClutch[] = {
    {"standing_at_launch_rpm_stays_open", 0, 0, 1, 1, 0, 1, 1500, 0, 0, 0, 0, true, false, 1},
    {"standing_one_rpm_above_engages", 0, 0, 1, 1, 0, 1, 1501, 0, 0, 0, 2, false, true, 1},
    {"rolling_back_in_gear_is_against_it", 0, 0, 1, 1, -5, 0, 1400, 0, 0, 0, 0, true, false, 0},
    {"fast_in_neutral_gear_is_against_it", 0, 0, 0, 1, 20, 0, 1600, 0, 0, 0, 2, false, true, 0},
    {"moving_quarter_throttle_waits", 0, 0, 2, 1, 20, 0.25f, 1000, 0, 0, 0, 0, false, false, 0.25f},
    {"moving_more_throttle_engages", 0, 0, 2, 1, 20, 0.26f, 1000, 0, 0, 0, 2, false, true, 0.26f},
    {"no_request_stays_open", 0, 0, 1, 0, 0, 1, 3000, 0, 0, 0, 0, false, false, 1},
    {"engaged_opens_without_request", 0, 1, 2, 0, 20, 1, 3000, 0, 0, 0, 0, false, false, 1},
    {"hybrid_box_follows_request", 3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, false, false, 0},
    {"hybrid_box_opens", 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, false, false, 0},
    {"direct_drive_always_engaged", 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, false, false, 0},
    {"shift_cuts_throttle_for_computer", 0, 3, 2, 1, 20, 0.5f, 3000, 1, 0, 3, 3, false, true, 0},
    {"shift_keeps_throttle_for_own_pedals", 0, 3, 2, 1, 20, 0.5f, 3000, 0, 0, 6, 3, false, true, 0.5f},
    {"shift_cuts_throttle_for_plain_pedals", 0, 3, 2, 1, 20, 0.5f, 3000, 0, 0, 0, 3, false, true, 0},
};

class BrakesAndClutch : public testing::TestWithParam<ClutchCase> {};

TEST_P(BrakesAndClutch, MovesTheClutch) {
    const ClutchCase& k = GetParam();
    auto r = record();
    auto& c = r->car;
    auto& d = r->extra.drive.d;
    d.kind = k.gearbox;
    // The rpm values in the rows are chosen against this figure, so changing it moves the edge
    // they test.
    d.launch_rpm = 1500;
    d.layout = 0;
    // All ratios are equal, so the gear of a row affects only the clutch decision and never the
    // gearbox-side speed.
    d.ratio.fill(fl(4.0f));
    c.clutch = k.clutch;
    c.gear = k.gear;
    c.clutch_req = fl(k.req);
    c.speed = fl(k.speed);
    c.throttle = fl(k.throttle);
    c.rpm = k.rpm;
    c.control = k.control;
    c.driver_kind = k.driver_kind;
    c.pedal_style = k.pedal_style;
    c.omega = fl(300.0f);
    c.axle_speed = {F{}, fl(50.0f)}; // gearbox side 200, below the engine
    // Both sides start at 9, a value no case expects, so a zero afterwards proves that they were
    // cleared and not just left alone.
    c.clutch_engine = fl(9.0f);
    c.clutch_wheel = fl(9.0f);
    rules::brakes_and_clutch(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.clutch, k.want_clutch);
    EXPECT_EQ(c.clutch_req.bits, k.req_cleared ? 0u : fl(k.req).bits);
    EXPECT_EQ(c.clutch_engine.bits, k.engine_side ? fl(300.0f).bits : 0u);
    EXPECT_EQ(c.clutch_wheel.bits, k.engine_side ? fl(200.0f).bits : 0u);
    EXPECT_EQ(c.throttle.bits, fl(k.want_throttle).bits);
}

// The row names become the test names. GoogleTest requires them to be unique and made of letters,
// digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, BrakesAndClutch, testing::ValuesIn(kClutch),
                         [](const auto& info) { return std::string(info.param.name); });

// With the clutch already engaged, gearbox kinds 1 and 2 still store the gearbox side, 3 x 10 =
// 30, while kind 0 stores nothing. Kind 2 takes ratio[1] whatever the gear, but with all ratios at
// 3 that makes no difference here.
TEST(BrakesAndClutchSteps, EngagedVariableGearboxKeepsTheGearboxSide) {
    for (std::uint8_t gearbox : {0, 1, 2}) {
        auto r = record();
        auto& c = r->car;
        r->extra.drive.d.kind = gearbox;
        r->extra.drive.d.ratio.fill(fl(3.0f));
        c.clutch = 1;
        c.clutch_req = fl(1.0f);
        c.gear = 3;
        c.axle_speed = {F{}, fl(10.0f)};
        rules::brakes_and_clutch(c, r->extra.drive, r->layout);
        EXPECT_EQ(c.clutch, 1);
        EXPECT_EQ(c.clutch_wheel.bits, gearbox == 0 ? 0u : fl(30.0f).bits) << int{gearbox};
        EXPECT_EQ(c.clutch_engine.bits, 0u);
    }
}

TEST(BrakesAndClutchSteps, BrakeTorquesHandbrakeOnRearMarksAndFlags) {
    auto r = record();
    auto& c = r->car;
    // Pedal times the axle's brake torque, plus handbrake times its torque at the rear: wheel 0
    // gets 0.5 x 1000 = 500, wheel 2 gets 0.25 x 600 + 0.5 x 400 = 350, and wheel 3 gets 200 from
    // the handbrake alone.
    c.p.brake_torque = {fl(1000.0f), fl(600.0f)};
    c.p.handbrake_torque = fl(400.0f);
    c.handbrake = fl(0.5f);
    c.w[0].brake = fl(0.5f);
    c.w[1].brake = F{};
    c.w[2].brake = fl(0.25f);
    c.w[3].brake = F{};
    c.w[0].load = F{};
    c.w[1].load = F{0x00000005u}; // zero exponent counts as zero
    c.w[2].load = fl(3000.0f);
    c.w[3].load = fl(3000.0f);
    // Stale high bits, to show that the flags are written whole and not merged into the old value.
    for (auto& w : c.w) w.flags = 0xF0;
    rules::brakes_and_clutch(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.t[0].brake_torque.bits, fl(500.0f).bits);
    EXPECT_EQ(c.t[1].brake_torque.bits, 0u);
    EXPECT_EQ(c.t[2].brake_torque.bits, fl(350.0f).bits);
    EXPECT_EQ(c.t[3].brake_torque.bits, fl(200.0f).bits);
    // Bit 1 means no load and bit 2 means braked. Wheel 0 has both, wheel 1 only lacks load, and
    // the rear wheels are only braked, wheel 3 through the handbrake.
    EXPECT_EQ(c.w[0].flags, 3);
    EXPECT_EQ(c.w[1].flags, 1);
    EXPECT_EQ(c.w[2].flags, 2);
    EXPECT_EQ(c.w[3].flags, 2);
    // A mark of zero (neither end) takes no handbrake; two counted wheels leave the others.
    r->layout.bytes[1] = 2;
    r->layout.bytes[43] = 0;
    // Wheel 3 now lies past the wheel count, so these two marker values must survive the call.
    c.t[3].brake_torque = fl(7.0f);
    c.w[3].flags = 0xF0;
    rules::brakes_and_clutch(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.t[0].brake_torque.bits, fl(500.0f).bits);
    EXPECT_EQ(c.t[3].brake_torque.bits, fl(7.0f).bits);
    EXPECT_EQ(c.w[3].flags, 0xF0);
}

TEST(WheelTorques, ReactionsAgainstTheRimAndTheBrakeAgainstTheRoll) {
    auto r = record();
    auto& c = r->car;
    // Forwards, backwards and at rest with either sign of zero. The reactions are the same for all
    // four, so only the radius and the brake's direction vary.
    const float rims[4] = {5.0f, -5.0f, 0.0f, -0.0f};
    for (int i = 0; i < 4; ++i) {
        c.t[i].react_drive = fl(300.0f);
        c.t[i].react_brake = fl(100.0f);
        c.t[i].brake_torque = fl(50.0f);
        c.w[i].rim_speed = fl(rims[i]);
    }
    rules::wheel_torques(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.t[0].torque.bits, fl(-150.0f).bits); // -0.25 x 400 - 50
    // The rim turns backwards, so the brake pushes forwards: -0.25 x 400 + 50.
    EXPECT_EQ(c.t[1].torque.bits, fl(-50.0f).bits);
    EXPECT_EQ(c.t[2].torque.bits, fl(-200.0f).bits); // rear radius 0.5, a rim at rest
    // A rim speed of -0 counts as rest as well, so the brake adds nothing.
    EXPECT_EQ(c.t[3].torque.bits, fl(-200.0f).bits);
}

TEST(Vectoring, SpeedWindowAndFullLock) {
    const struct {
        std::uint32_t speed;
        // Neighbouring bit patterns find the edges exactly. The lower one lies near 2.78, where
        // one float further up starts to act; the upper one is 50, which is already outside while
        // the float just below it still acts. Reversing and standing still do nothing.
        bool acts;
    } cases[] = {{0x4031C71Au, false}, {0x4031C71Bu, true}, {0x42480000u, false}, {0x4247FFFFu, true},
                 {0xC1200000u, false}, {0u, false}};
    for (const auto& k : cases) {
        auto r = record();
        auto& c = r->car;
        // Type 6 makes the rear axle the vectoring one, and type 0 leaves the front alone. The
        // front's initial torque is 1 and not 100, so using the wrong axle's figure would show.
        r->extra.drive.d.diff_type = {0, 6};
        r->extra.drive.d.diff_initial = {fl(1.0f), fl(100.0f)};
        c.speed = F{k.speed};
        c.steer_cmd = fl(-0.5f); // 1.9 before the cap
        c.w[2].rim_speed = fl(10.0f);
        c.w[3].rim_speed = fl(10.0f);
        rules::vectoring(c, r->extra.drive, r->layout);
        // Target of B: 10 - 1.25; B is above it.
        EXPECT_EQ(c.t[3].torque.bits, k.acts ? fl(-56.25f).bits : 0u) << std::hex << k.speed;
        // At full lock the 100 splits unevenly, 0.5625 taken from wheel 3 and 0.4375 given to
        // wheel 2. The negative steer picks wheel 3 as the loser; with positive steer the first
        // wheel of the pair loses.
        EXPECT_EQ(c.t[2].torque.bits, k.acts ? fl(43.75f).bits : 0u) << std::hex << k.speed;
        EXPECT_EQ(c.t[0].torque.bits, 0u);
    }
}

TEST(Vectoring, PartialSteerAndPartnerless) {
    auto r = record();
    auto& c = r->car;
    r->extra.drive.d.diff_type = {7, 0};
    r->extra.drive.d.diff_initial = {fl(100.0f), F{}};
    c.speed = fl(20.0f);
    c.steer_cmd = F{0x3D800000u}; // 0.0625: g = 0.23873246
    c.w[0].rim_speed = fl(10.0f);
    c.w[1].rim_speed = fl(10.0f);
    rules::vectoring(c, r->extra.drive, r->layout);
    // Below the cap the torque scales with the steer: 100 x 0.23873 = 23.873, of which 0.4375 is
    // about 10.44 for wheel 1 and 0.5625 about 13.43 taken from wheel 0. The factor is not an
    // exact float, hence the tolerance.
    EXPECT_NEAR(host(c.t[1].torque), 100.0 * 0.0625 * 3.8197193 * 0.4375, 1e-4);
    EXPECT_NEAR(host(c.t[0].torque), -100.0 * 0.0625 * 3.8197193 * 0.5625, 1e-4);
    r->layout.bytes[59] = 4; // no partner: skipped
    // Cleared so that the first call's torques cannot pass for new ones. Wheel 1 still names wheel
    // 0 as its partner, yet neither may get any torque.
    c.t[0].torque = c.t[1].torque = F{};
    rules::vectoring(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.t[0].torque.bits, 0u);
    EXPECT_EQ(c.t[1].torque.bits, 0u);
}

TEST(WheelSpeeds, BrakedFreeWheelStopsAndNeverTurnsBack) {
    const struct {
        float rim, torque, brake;
        float want; // +0 bit for bit, otherwise within a few units
    } cases[] = {
        {0.3f, -0.4f, 1.0f, 0},     // would give -0.1: stops at +0
        {0.0f, 5.0f, 1.0f, 0},      // at rest with a brake: stays +0
        {-0.0f, -5.0f, 1.0f, 0},
        {-0.3f, 0.4f, 1.0f, 0},
        {0.3f, -0.2f, 1.0f, 0.1f},  // stays forwards
        {0.3f, -0.4f, 0.0f, -0.1f}, // no brake: turns backwards
    };
    for (const auto& k : cases) {
        auto r = record();
        auto& c = r->car;
        // With a gain of 1 and a time step of 1 the new rim speed is simply rim + torque, for
        // example 0.3 - 0.2 = 0.1.
        r->extra.drive.d.wheel_gain = {fl(1.0f), fl(1.0f)};
        c.dt = fl(1.0f);
        c.w[0].rim_speed = fl(k.rim);
        c.t[0].torque = fl(k.torque);
        c.t[0].brake_torque = fl(k.brake);
        c.w[1].rim_speed = fl(k.rim);
        rules::wheel_speeds(c, r->extra.drive, r->layout);
        // A row that expects zero demands +0 exactly, so a rim left at -0 fails. The others allow
        // for the rounding of tenths.
        if (k.want == 0) {
            EXPECT_EQ(c.w[0].rim_speed.bits, 0u) << k.rim << " " << k.torque << " " << k.brake;
        } else {
            EXPECT_NEAR(host(c.w[0].rim_speed), k.want, 1e-7) << k.rim << " " << k.torque << " " << k.brake;
        }
    }
}

// One sequence on one record: the lock state left by each call is the starting point of the next,
// so the steps cannot be reordered.
TEST(WheelSpeeds, LimitedSlipLocksHoldsAndUnlocks) {
    auto r = record();
    auto& c = r->car;
    auto& d = r->extra.drive.d;
    d.diff_type = {3, 0};
    d.diff_initial = {fl(10.0f), F{}};
    d.diff_accel = {fl(0.5f), F{}};
    // The drive torque is negative, so this share applies: 0.25 x 8 = 2. The accelerating share
    // would give 4, and the initial 10 wins over either.
    d.diff_decel = {fl(0.25f), F{}};
    d.wheel_gain = {fl(1.0f), fl(1.0f)};
    c.dt = fl(1.0f);
    c.axle_speed = {fl(4.0f), F{}};
    c.drive_torque = {fl(-8.0f), F{}}; // L = 2, below the initial torque: F = 10
    c.w[0].rim_speed = fl(2.0f);
    c.w[1].rim_speed = fl(1.0f);
    // d = 1: 10 goes from wheel 0 to wheel 1; n = 0.5 + (-20 x 0.5) turns over: locked at 0.25 x 4.
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.diff_lock[0], 1);
    EXPECT_EQ(c.w[0].rim_speed.bits, fl(1.0f).bits);
    EXPECT_EQ(c.w[1].rim_speed.bits, fl(1.0f).bits);
    // The transfer stays in the wheel torques after the call, which is why the steps below set
    // them afresh.
    EXPECT_EQ(c.t[0].torque.bits, fl(-10.0f).bits);
    EXPECT_EQ(c.t[1].torque.bits, fl(10.0f).bits);
    // Locked: a torque difference of exactly 2 x F either way keeps it.
    for (float q : {20.0f, -20.0f, 0.0f}) {
        // Here 2 x F is 20, so both signs of the limit are tried, and zero. The rims follow the
        // axle at 0.25 x 8 = 2.
        c.t[0].torque = fl(q);
        c.t[1].torque = F{};
        c.axle_speed[0] = fl(8.0f);
        rules::wheel_speeds(c, r->extra.drive, r->layout);
        EXPECT_EQ(c.diff_lock[0], 1) << q;
        EXPECT_EQ(c.w[0].rim_speed.bits, fl(2.0f).bits);
        EXPECT_EQ(c.w[1].rim_speed.bits, fl(2.0f).bits);
        EXPECT_EQ(c.t[0].torque.bits, fl(q).bits) << "no transfer while locked";
    }
    // Beyond it unlocks; d is zero, so nothing moves and the rims split by the torque.
    c.t[0].torque = F{0x41A00001u};
    c.t[1].torque = F{};
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.diff_lock[0], 0);
    EXPECT_EQ(c.t[0].torque.bits, 0x41A00001u);
    // Both rims start at 2. Wheel 0 carries all the torque, so it ends above that speed and wheel
    // 1 below it.
    EXPECT_GT(host(c.w[0].rim_speed), 2.0f);
    EXPECT_LT(host(c.w[1].rim_speed), 2.0f);
}

TEST(WheelSpeeds, LockedViscousOpenAndOneWheelPairs) {
    auto r = record();
    auto& c = r->car;
    auto& d = r->extra.drive.d;
    d.wheel_gain = {fl(1.0f), fl(1.0f)};
    c.dt = fl(1.0f);
    c.axle_speed = {fl(12.0f), fl(6.0f)};
    d.diff_type = {1, 9}; // locked front; a kind above 7 leaves the rear rims
    // Starting values that differ from the expected results. Had the rear pair been handled, it
    // would have gone to 0.5 x 6 = 3 instead of keeping 7 and 8.
    c.w[0].rim_speed = fl(1.0f);
    c.w[2].rim_speed = fl(7.0f);
    c.w[3].rim_speed = fl(8.0f);
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.w[0].rim_speed.bits, fl(3.0f).bits);
    EXPECT_EQ(c.w[1].rim_speed.bits, fl(3.0f).bits);
    EXPECT_EQ(c.w[2].rim_speed.bits, fl(7.0f).bits);
    EXPECT_EQ(c.w[3].rim_speed.bits, fl(8.0f).bits);
    // Linked: the main axle's radius (rear, 0.5) for both pairs.
    d.unequal = 1;
    d.driven_axle = 3; // its lowest bit
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    // Only the radius is taken from the main axle. The speed is still the front's own 12, so 0.5 x
    // 12 = 6; the rear's speed would have given 3.
    EXPECT_EQ(c.w[0].rim_speed.bits, fl(6.0f).bits);
    // Viscous rear: s = 1, o = min(4, 1); 0.5 x 1 from the faster wheel 3 to wheel 2.
    d.unequal = 0;
    // The rear rims still stand at 7 and 8, because kind 9 left them alone in both calls above.
    // That is where the slip of 1 comes from.
    d.diff_type = {1, 5};
    d.diff_initial = {F{}, fl(4.0f)};
    d.diff_accel = {F{}, fl(0.5f)};
    c.t[2].torque = c.t[3].torque = F{};
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.t[2].torque.bits, fl(0.5f).bits);
    EXPECT_EQ(c.t[3].torque.bits, fl(-0.5f).bits);
    // n = -0.5 + (1 x 0.5) = 0: both at 0.5 x 6.
    EXPECT_EQ(c.w[2].rim_speed.bits, fl(3.0f).bits);
    EXPECT_EQ(c.w[3].rim_speed.bits, fl(3.0f).bits);
    // A partner above 3: the front pair is wheel 0 alone; wheel 1 keeps its rim.
    d.diff_type = {2, 9};
    // The first index past the last wheel, then the largest signed and unsigned byte values. As a
    // signed byte 255 is -1, so a check for large values alone would let it through if the type
    // changed.
    for (std::uint8_t partner : {4, 127, 255}) {
        r->layout.bytes[59] = partner;
        c.w[1].rim_speed = fl(99.0f);
        // A lone wheel follows its axle at 0.25 x 12 = 3. If this torque counted, the rim would
        // move away from 3.
        c.t[0].torque = fl(5.0f);
        rules::wheel_speeds(c, r->extra.drive, r->layout);
        EXPECT_EQ(c.w[0].rim_speed.bits, fl(3.0f).bits) << int{partner};
        EXPECT_EQ(c.w[1].rim_speed.bits, fl(99.0f).bits) << int{partner};
    }
}

// With a single pair the rear axle must be skipped even though its type is set to locked and its
// axle turns; handled, wheel 2 would go from 7 to 0.5 x 4 = 2.
TEST(WheelSpeeds, OnePairLayoutLeavesTheSecond) {
    auto r = record();
    auto& c = r->car;
    r->layout.bytes[2] = 1;
    r->extra.drive.d.diff_type = {1, 1};
    c.axle_speed = {fl(4.0f), fl(4.0f)};
    c.w[2].rim_speed = fl(7.0f);
    rules::wheel_speeds(c, r->extra.drive, r->layout);
    EXPECT_EQ(c.w[0].rim_speed.bits, fl(1.0f).bits);
    EXPECT_EQ(c.w[2].rim_speed.bits, fl(7.0f).bits);
}

} // namespace
