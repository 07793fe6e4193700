// The driveline step, the engine speed and the gear step on hand-filled records: drive marks,
// the open and slipping clutch, the centre couplings by drive kind, the braked axle, the
// electric assist, the variable ratio, a layout whose first pair is the rear axle; the engine
// speed by clutch state and its 16-bit store; the gear for a speed, the kickdown bias, the
// automatic's upshift checks and the sequential lockout.

#include "game/sim/rules/driveline.h"

#include "game/sim/record/record.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/fuel.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }

constexpr F kLock{0x47BF67FFu};

// Wheels 0, 1 front (end marks +1, lever 0), 2, 3 rear (-1, lever 1); pair 0 front, pair 1 rear.
rules::WheelLayout four_wheels() {
    rules::WheelLayout l;
    auto& b = l.bytes;
    b[1] = 4;
    b[2] = 2;
    b[7] = 2, b[8] = 2;
    // Bytes 11 and 12 hold the first wheel of each pair, 0 and 2, and bytes 15 and 16 the axle
    // that pair belongs to. The test with the rear pair first swaps both together, as they have to
    // agree.
    b[11] = 0, b[12] = 2;
    b[15] = 0, b[16] = 1;
    b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1;
    b[35] = 0, b[36] = 0, b[37] = 1, b[38] = 1;
    b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF;
    b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;
    return l;
}

// Owns the record on the heap, while c and x are references into it and so must be declared after
// r. Moving a Fixture, as upshift_ready may do on return, hands over the pointer but leaves the
// record at its address, so the references of the new object stay valid.
struct Fixture {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::DriveTables tables{};
    torv::sim::exact::Car& c = r->car;
    rules::DriveExtra& x = r->extra.drive;

    Fixture() {
        r->layout = four_wheels();
        x.tire_radius = {fl(0.25f), fl(0.5f)};
        x.inv_tire_radius = {fl(4.0f), fl(2.0f)};
        x.d.gears = 6;
        // With ratio 2 in each gear, a clutch torque of 100 arrives at the axle as 200, and an
        // axle speed of 50 puts the gearbox side at 100.
        for (int k = 0; k < 10; ++k) x.d.ratio[k] = fl(2.0f);
        // Together with the time step of 0.5, an inertia of 2 turns a net torque of 20 into a
        // speed change of 20 / 2 x 0.5 = 5. Powers of two keep these sums exact.
        x.d.axle_inertia = {fl(2.0f), fl(2.0f)};
        x.d.diff_type = {1, 1};
        x.ratio_factor = fl(1.0f);
        x.e.rev_limit = 8000;
        x.e.idle = 800;
        c.dt = fl(0.5f);
        c.rpm = 1000;
    }
    void step() { rules::axle_step(c, x, r->layout, tables); }
    // A slipping shift whose clutch passes T = k = `torque` forward: e = ratio x torque.
    void shifting(float torque) {
        c.clutch = 3;
        c.gear = 1;
        x.d.shift_clutch_torque = fl(torque);
        c.clutch_engine = fl(100.0f);
        c.clutch_wheel = fl(50.0f);
    }
};

// In flags, 8 marks a wheel on the main driven axle and 4 a wheel on the axle coupled to it, so
// {4, 4, 8, 8} is a rear main axle with the front joined in.
struct MarkCase {
    const char* name;
    std::uint8_t kind;
    std::array<std::uint8_t, 4> flags;
};

class DriveMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(DriveMarks, ByKindWithTheClutchNotOpen) {
    const MarkCase& k = GetParam();
    for (std::uint8_t clutch : {1, 2, 3, 0}) {
        // Each clutch state needs a new Fixture because the step adds its marks to the flags
        // already there. On a reused car the marks of clutch 1 would still stand when clutch 0 is
        // checked for none.
        Fixture f;
        f.x.d.layout = k.kind;
        for (int i = 0; i < 4; ++i) f.r->layout.bytes[35 + i] = 0; // every lever on the main axle
        f.c.clutch = clutch;
        f.c.gear = 1;
        f.step();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.c.w[i].flags, clutch == 0 ? 0 : k.flags[i]) << "wheel " << i << " clutch " << int{clutch};
    }
}

// Kind 4 expects nothing on the front because awd_k is left alone here; the kind 4 test further
// down sets it and finds the front marked with 4.
INSTANTIATE_TEST_SUITE_P(Kinds, DriveMarks,
                         ::testing::Values(MarkCase{"kind0", 0, {0, 0, 8, 8}}, MarkCase{"kind4", 4, {0, 0, 8, 8}},
                                           MarkCase{"kind5", 5, {0, 0, 8, 8}}, MarkCase{"kind6", 6, {0, 0, 8, 8}},
                                           MarkCase{"kind1", 1, {8, 8, 0, 0}}, MarkCase{"kind9", 9, {8, 8, 0, 0}},
                                           MarkCase{"kind2", 2, {8, 8, 4, 4}}, MarkCase{"kind3", 3, {4, 4, 8, 8}},
                                           MarkCase{"kind7", 7, {4, 4, 8, 8}}, MarkCase{"kind8", 8, {4, 4, 8, 8}},
                                           MarkCase{"kind10", 10, {4, 4, 8, 8}}, MarkCase{"kind11", 11, {0, 0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AxleStep, MarksAddToTheFlagsOfTheStep) {
    Fixture f;
    f.c.clutch = 1;
    f.c.w[2].flags = 3;
    f.c.w[3].flags = 8;
    f.step();
    EXPECT_EQ(f.c.w[2].flags, 11);
    EXPECT_EQ(f.c.w[3].flags, 8) << "a mark already set is not added twice";
}

TEST(AxleStep, OpenClutchCoastsTheDrivenAxleOnItsWheels) {
    Fixture f;
    f.x.d.layout = 0;
    f.c.clutch = 0;
    f.c.omega = fl(300.0f);
    // A leftover torque and a large engine inertia are planted here. The first must come out as 0.
    // The second must not count: the rear axle gains the full 5 from its wheels' 10 + 10, and
    // would gain less with the engine attached.
    f.c.clutch_torque = fl(55.0f);
    f.x.d.engine_inertia = fl(7.0f);
    f.c.axle_speed = {fl(10.0f), fl(10.0f)};
    f.c.t[2].torque = fl(10.0f);
    f.c.t[3].torque = fl(10.0f);
    f.step();
    EXPECT_EQ(f.c.clutch_torque.bits, 0u);
    EXPECT_EQ(f.c.omega.bits, fl(300.0f).bits);
    EXPECT_EQ(f.c.drive_torque[1].bits, 0u);
    EXPECT_EQ(f.c.axle_speed[1].bits, fl(15.0f).bits) << "20 / 2 x 0.5 on the rear, no engine inertia";
    EXPECT_EQ(f.c.axle_speed[0].bits, fl(10.0f).bits) << "the front has no inertia in kind 0";
}

// Both signs of the clutch torque have to give the same 30 at the front, which is the capacity,
// with the rear axle turning faster at 12 against 10. A coupling of one takes no notice of the
// full handbrake; at 0.5, in the last part, the handbrake counts.
TEST(AxleStep, KindFourLocksAtCouplingOneWhateverTheHandbrake) {
    for (float torque : {100.0f, -100.0f}) {
        Fixture f;
        f.x.d.layout = 4;
        f.x.d.driven_axle = 1;
        f.x.d.awd_k = fl(1.0f);
        f.x.d.awd_capacity = fl(30.0f);
        f.c.handbrake = fl(1.0f);
        f.shifting(torque);
        f.c.axle_speed = {fl(10.0f), fl(12.0f)};
        f.step();
        EXPECT_EQ(f.c.drive_torque[0].bits, fl(30.0f).bits) << "the lock value asks for the lock torque";
        EXPECT_EQ(f.c.w[0].flags & 4, 4) << "the coupled front is marked";

        Fixture g;
        g.x.d.layout = 4;
        g.x.d.driven_axle = 1;
        g.x.d.awd_k = fl(1.0f);
        g.c.handbrake = fl(1.0f);
        // The centre is already locked as the step begins. The axles enter at 10 and 12 and have
        // to leave with the same bits, whatever speed they settle on.
        g.c.centre_locked = 1;
        g.shifting(torque);
        g.c.axle_speed = {fl(10.0f), fl(12.0f)};
        g.step();
        EXPECT_EQ(g.c.axle_speed[0].bits, g.c.axle_speed[1].bits) << "a held centre turns the axles as one";
        EXPECT_EQ(g.c.centre_locked, 1);
    }
    Fixture f;
    f.x.d.layout = 4;
    f.x.d.driven_axle = 1;
    f.x.d.awd_k = fl(0.5f);
    f.x.d.awd_capacity = fl(30.0f);
    f.c.handbrake = F{0x3E4CCCCDu}; // a unit above 0.19999999
    f.c.centre_locked = 1;
    f.shifting(100.0f);
    f.c.axle_speed = {fl(10.0f), fl(12.0f)};
    f.step();
    EXPECT_EQ(f.c.centre_locked, 0) << "the handbrake frees the centre";
    EXPECT_EQ(f.c.drive_torque[0].bits, 0u);
    EXPECT_EQ(f.c.w[0].flags & 4, 0);
}

TEST(AxleStep, KindSixLocksWhenStraightAndCarriesNothingAtFullSteer) {
    Fixture f;
    f.x.d.layout = 6;
    f.x.d.awd_k = fl(1.0f);
    f.x.d.awd_capacity = fl(30.0f);
    f.shifting(100.0f);
    f.c.axle_speed = {fl(10.0f), fl(12.0f)};
    f.step();
    EXPECT_EQ(f.c.drive_torque[0].bits, fl(30.0f).bits) << "y = 1.0 locks";

    // Full steer one way and a command past it the other way give the same answer, so the sign
    // does not matter and -1.5 acts like full steer. The coupling fades to nothing and the
    // clutch's 2 x 100 = 200 stays on the rear.
    for (float steer : {1.0f, -1.5f}) {
        Fixture g;
        g.x.d.layout = 6;
        g.x.d.awd_k = fl(1.0f);
        g.x.d.awd_capacity = fl(30.0f);
        g.c.steer_cmd = fl(steer);
        g.shifting(100.0f);
        g.c.axle_speed = {fl(10.0f), fl(12.0f)};
        g.step();
        EXPECT_TRUE(torv::ee::is_zero(g.c.drive_torque[0])) << steer;
        EXPECT_EQ(g.c.drive_torque[1].bits, fl(200.0f).bits) << "the whole e goes to the rear";
        EXPECT_EQ(g.c.w[0].flags & 4, 0);
    }
}

// The clutch delivers 2 x 100 = 200. With the share held at one, half of that goes to the front
// and the rear keeps the remainder, so the parts still add up to 200.
TEST(AxleStep, KindFiveWithoutLockTorqueCapsTheShareAtOne) {
    Fixture f;
    f.x.d.layout = 5;
    f.x.d.awd_k = fl(1.0f);
    f.shifting(100.0f);
    f.c.axle_speed = {fl(0.0f), fl(10.0f)};
    f.step();
    EXPECT_EQ(f.c.drive_torque[0].bits, fl(100.0f).bits) << "(1.0 x 200) x 0.5";
    EXPECT_EQ(f.c.drive_torque[1].bits, fl(100.0f).bits);
}

// Here e is 200 and L is 50, a quarter of it. The front, the main axle of this kind, receives 200
// + 50 and the rear -50, so the sum stays 200.
TEST(AxleStep, KindNineAtEqualSpeedsGivesTheFrontEPlusL) {
    Fixture f;
    f.x.d.layout = 9;
    f.x.d.awd_k = fl(0.25f);
    f.shifting(100.0f);
    f.c.axle_speed = {fl(10.0f), fl(10.0f)};
    f.step();
    EXPECT_EQ(f.c.drive_torque[0].bits, fl(250.0f).bits);
    EXPECT_EQ(f.c.drive_torque[1].bits, fl(-50.0f).bits);
}

TEST(AxleStep, BrakesStopAnAxleButNeverTurnItBack) {
    struct Case {
        float speed, torque, brake, want;
    };
    // The torque changes the speed by torque / 2 x 0.5, so -20 takes 1 to -4 when no brake is on.
    // With a brake, a speed that would cross zero or leave it becomes 0 instead, even where the
    // torque of 20 exceeds the brake's 5. A speed that keeps its sign is left alone: 3 - 1 = 2.
    for (const Case k : {Case{1.0f, -20.0f, 5.0f, 0.0f}, Case{0.0f, 20.0f, 5.0f, 0.0f}, Case{0.0f, -20.0f, 5.0f, 0.0f},
                         Case{1.0f, -20.0f, 0.0f, -4.0f}, Case{-1.0f, 20.0f, 5.0f, 0.0f}, Case{3.0f, -4.0f, 5.0f, 2.0f}}) {
        Fixture f;
        f.c.clutch = 0;
        f.c.axle_speed = {F{}, fl(k.speed)};
        f.c.t[2].torque = fl(k.torque / 2);
        f.c.t[3].torque = fl(k.torque / 2);
        f.c.t[3].brake_torque = fl(k.brake);
        f.step();
        EXPECT_EQ(f.c.axle_speed[1].bits, fl(k.want).bits) << k.speed << " " << k.torque << " " << k.brake;
    }
}

TEST(AxleStep, SlippingClutchPassesItsOwnTorque) {
    Fixture f;
    f.c.clutch = 2;
    f.c.gear = 1;
    f.c.torque_wot = fl(100.0f);
    f.c.throttle = fl(1.0f);
    f.c.clutch_engine = fl(100.0f);
    f.c.clutch_wheel = F{0x42480000u}; // a slip of 50, within 52.35987
    f.x.d.inv_engine_inertia = fl(0.5f);
    f.c.omega = fl(100.0f);
    f.step();
    // 0x3D4CCCCC is just under 0.05, so the drag part is about 5 and the clutch passes about 105,
    // which the ratio makes about 210 at the axle. The expected value uses the same ee operations
    // because the rounding has to match to the bit.
    const F part = torv::ee::mul(fl(100.0f), F{0x3D4CCCCCu});
    const F k = torv::ee::add(part, torv::ee::mul(fl(1.0f), fl(100.0f)));
    EXPECT_EQ(f.c.clutch_torque.bits, k.bits);
    EXPECT_EQ(f.c.drive_torque[1].bits, torv::ee::mul(fl(2.0f), k).bits);

    Fixture g;
    g.c.clutch = 2;
    g.c.gear = 1;
    g.c.torque_wot = fl(100.0f);
    // No throttle, and the gearbox side now leads by 50. clutch_torque keeps the plain size of
    // about 5 while the axle receives about -10, so the drive torque alone carries the direction
    // of the slip.
    g.c.throttle = F{};
    g.c.clutch_engine = fl(50.0f);
    g.c.clutch_wheel = fl(100.0f);
    g.step();
    EXPECT_EQ(g.c.clutch_torque.bits, part.bits) << "T of zero passes the drag alone";
    EXPECT_EQ(g.c.drive_torque[1].bits, torv::ee::mul(fl(2.0f), -part).bits) << "signed against the slip";
}

TEST(AxleStep, ElectricAssistAddsToTheThrottle) {
    struct Case {
        std::int16_t rpm;
        F k;
    };
    // At the three speeds up to 1000 the assist is a flat 49. At 3000 it is about 95428.4 / 3000 =
    // 31.8. Half throttle then gives 24.5 and about 15.9.
    for (const Case k : {Case{100, F{0x42440000u}}, Case{50, F{0x42440000u}}, Case{1000, F{0x42440000u}},
                         Case{3000, torv::ee::div(F{0x47BA6233u}, fl(3000.0f))}}) {
        Fixture f;
        f.x.d.x247 = 4;
        f.x.d.ratio[1] = fl(1.0f);
        f.c.clutch = 1;
        f.c.gear = 1;
        f.c.rpm = k.rpm;
        f.x.e.rev_limit = 0; // the limiter cuts the engine's own torque
        f.c.throttle = fl(0.5f);
        f.step();
        const F t = torv::ee::mul(fl(0.5f), k.k);
        EXPECT_EQ(f.c.clutch_torque.bits, t.bits) << k.rpm;
        EXPECT_EQ(f.c.drive_torque[1].bits, torv::ee::mul(fl(1.0f), t).bits) << k.rpm;
    }
}

TEST(AxleStep, VariableRatioMovesOneRateStepAndHoldsTheChange) {
    Fixture f;
    f.x.d.kind = 2;
    f.x.d.gears = 3;
    f.x.d.ratio[3] = fl(0.5f);
    f.tables.cvt_rate_lower = fl(0.6f);
    f.c.clutch = 1;
    f.c.gear = 3;
    f.c.omega = fl(80.0f);
    f.c.clutch_wheel = fl(80.0f);
    f.step();
    // 0.6 x 0.5 x 1.0 = 0.3, so the factor drops from 1.0 to about 0.7 in this one step.
    const F s = torv::ee::mul(torv::ee::mul(fl(0.6f), fl(0.5f)), fl(1.0f));
    EXPECT_EQ(f.x.ratio_factor.bits, torv::ee::sub(fl(1.0f), s).bits);
    EXPECT_EQ(f.c.shift_lockout, 1);

    // Clutch states 2 and 3, and a closed clutch in gear 0, put the factor straight back to 1. It
    // starts at 0.7 so that the reset can be seen.
    for (std::uint8_t clutch : {2, 3, 1}) {
        Fixture g;
        g.x.d.kind = 2;
        g.x.ratio_factor = fl(0.7f);
        g.c.clutch = clutch;
        g.c.gear = clutch == 1 ? 0 : 3;
        g.step();
        EXPECT_EQ(g.x.ratio_factor.bits, fl(1.0f).bits) << int{clutch};
    }
    Fixture h;
    h.x.d.kind = 1;
    h.x.ratio_factor = fl(0.7f);
    h.c.clutch = 0;
    h.step();
    EXPECT_EQ(h.x.ratio_factor.bits, fl(0.7f).bits) << "an open clutch keeps the factor";
}

TEST(AxleStep, FuelAsOneEconomyCallAndKindSevenKeepsTheClutchTorque) {
    Fixture f;
    auto* bytes = reinterpret_cast<unsigned char*>(&f.x.fuel);
    // Fills the fuel state, padding included, with varied bytes, so that an unexpected change by
    // the step shows up in the final memcmp. The fields set below then get workable values.
    for (std::size_t i = 0; i < sizeof f.x.fuel; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 5);
    // The engine torque's fuel use then burns nothing and only clears the nitrous power.
    f.x.fuel.nitrous_timer = 0;
    f.x.fuel.consumption = F{};
    f.x.fuel.burnt = fl(3.0f);
    f.x.fuel.fuel = fl(2.0f);
    rules::FuelState copy;
    std::memcpy(static_cast<void*>(&copy), &f.x.fuel, sizeof copy); // the padding too
    copy.nitrous_power = F{};
    rules::fuel_economy(f.c, copy, 0);
    f.x.d.layout = 7;
    f.c.clutch_torque = F{0x12345678u};
    f.shifting(100.0f);
    f.step();
    EXPECT_EQ(std::memcmp(&copy, &f.x.fuel, sizeof copy), 0);
    EXPECT_EQ(f.c.clutch_torque.bits, 0x12345678u);
}

// Pair 0 is the rear axle: its speed is axle_speed[0], moved by the rear wheels' torques, and
// the rim speeds of the rear wheels follow it.
TEST(AxleStep, RearPairFirstKeepsEachPairsSpeedInItsOwnSlot) {
    Fixture f;
    auto& b = f.r->layout.bytes;
    // The per-wheel bytes stay as they were. Wheels 2 and 3 now feed slot 0, which goes to 10 + 20
    // / 2 x 0.5 = 15, while the front wheels, given no torque, leave slot 1 at 10.
    b[11] = 2, b[12] = 0, b[15] = 1, b[16] = 0;
    f.x.d.layout = 2;
    f.c.clutch = 0;
    f.c.axle_speed = {fl(10.0f), fl(10.0f)};
    f.c.t[2].torque = fl(10.0f);
    f.c.t[3].torque = fl(10.0f);
    f.step();
    EXPECT_EQ(f.c.axle_speed[0].bits, fl(15.0f).bits);
    EXPECT_EQ(f.c.axle_speed[1].bits, fl(10.0f).bits);
    rules::wheel_speeds(f.c, f.x, f.r->layout);
    EXPECT_EQ(f.c.w[2].rim_speed.bits, fl(7.5f).bits) << "15 x the rear radius 0.5";
    EXPECT_EQ(f.c.w[0].rim_speed.bits, fl(2.5f).bits) << "10 x the front radius 0.25";
}

// ---- Engine speed ----

TEST(EngineSpeed, RpmFloorAndSixteenBitStore) {
    Fixture f;
    f.c.omega = F{};
    rules::engine_rpm(f.c, f.x);
    // With omega at 0 the floor applies, one below the idle of 800. Kind 4, set next, has no such
    // floor and reaches 0.
    EXPECT_EQ(f.c.rpm, 799);
    f.x.d.kind = 4;
    rules::engine_rpm(f.c, f.x);
    EXPECT_EQ(f.c.rpm, 0);
    f.c.omega = fl(4000.0f); // 38197 rpm
    rules::engine_rpm(f.c, f.x);
    // 38197 does not fit a signed 16-bit field, whose top is 32767, so it wraps to -27339. The
    // next value saturates to 0x7FFFFFFF first, and the low 16 bits of that read as -1.
    EXPECT_EQ(f.c.rpm, 38197 - 65536);
    f.c.omega = F{0x7FFFFFFFu};
    rules::engine_rpm(f.c, f.x);
    EXPECT_EQ(f.c.rpm, -1) << "the saturated integer narrowed";
}

TEST(EngineSpeed, EngagedEngineHeldAtTheRevCap) {
    Fixture f;
    f.c.clutch = 1;
    f.c.gear = 1;
    // The axle asks for 1000 x 2 = 2000 at the engine. The cap lies 10 rpm over the limit of 8000,
    // and 8010 rpm is about 838.8 in the units of omega, so the cap decides.
    f.c.axle_speed = {F{}, fl(1000.0f)};
    f.x.shift_direction = 1;
    rules::engine_speed(f.c, f.x, f.r->layout, &f.tables);
    EXPECT_EQ(f.c.omega.bits, torv::ee::mul(fl(8010.0f), F{0x3DD6774Eu}).bits);
    EXPECT_EQ(f.x.shift_direction, 0);
}

TEST(EngineSpeed, FreeEngineNeverBelowIdle) {
    const rules::DriveTables blank{};
    // The cast gives both entries of the braced list one type, without which the loop could not
    // deduce it. Null tables and blank tables have to lead to the same result.
    for (const rules::DriveTables* t : {static_cast<const rules::DriveTables*>(nullptr), &blank}) {
        Fixture f;
        f.c.clutch = 0;
        f.c.omega = fl(90.0f);
        f.c.torque_wot = F{};
        // Friction alone would take omega from 90 to 90 - 10 x 10 x 0.5 = 40. Idle at 800 rpm is
        // about 83.8, so the floor decides the result.
        f.c.torque_friction = fl(10.0f);
        f.c.throttle = F{};
        f.x.d.inv_engine_inertia = fl(10.0f);
        rules::engine_speed(f.c, f.x, f.r->layout, t);
        EXPECT_EQ(f.c.omega.bits, torv::ee::mul(fl(800.0f), F{0x3DD6774Eu}).bits);
    }
}

TEST(EngineSpeed, KindSevenWithoutTablesUsesTheEngineTorque) {
    Fixture f;
    f.x.d.layout = 7;
    f.c.clutch = 0;
    f.c.omega = fl(200.0f);
    f.c.torque_wot = fl(100.0f);
    f.c.throttle = fl(1.0f);
    f.x.d.inv_engine_inertia = fl(0.5f);
    rules::engine_speed(f.c, f.x, f.r->layout, nullptr);
    EXPECT_EQ(f.c.omega.bits, fl(225.0f).bits) << "200 + 100 x 0.5 x 0.5";
}

TEST(EngineSpeed, EngagingClutchLocksTheStepItMeetsTheGearboxSide) {
    Fixture f;
    f.c.clutch = 2;
    f.c.gear = 1;
    f.c.axle_speed = {F{}, fl(50.0f)}; // 100 at the gearbox side
    // The engine side starts below the gearbox side, 80 against 100, so the clutch closes once
    // omega has risen to 100. At 99 nothing changes yet; at exactly 100 the state goes to 1 and
    // the lockout to 12.
    f.c.clutch_engine = fl(80.0f);
    f.c.clutch_wheel = fl(100.0f);
    f.c.omega = fl(99.0f);
    rules::engine_speed(f.c, f.x, f.r->layout, &f.tables);
    EXPECT_EQ(f.c.clutch, 2);
    EXPECT_EQ(f.c.omega.bits, fl(99.0f).bits);
    f.c.omega = fl(100.0f);
    rules::engine_speed(f.c, f.x, f.r->layout, &f.tables);
    EXPECT_EQ(f.c.clutch, 1);
    EXPECT_EQ(f.c.shift_lockout, 12);
    EXPECT_EQ(f.c.omega.bits, fl(100.0f).bits);
}

TEST(EngineSpeed, ClutchStatesAboveThreeKeepOmega) {
    Fixture f;
    f.c.clutch = 7;
    f.c.omega = fl(123.0f);
    f.c.axle_speed = {fl(10.0f), fl(10.0f)};
    rules::engine_speed(f.c, f.x, f.r->layout, &f.tables);
    EXPECT_EQ(f.c.omega.bits, fl(123.0f).bits);
    EXPECT_EQ(f.c.clutch, 7);
}

// ---- Gears ----

TEST(GearForSpeed, SignedZeroAndNegative) {
    Fixture f;
    f.x.d.up_rpm = 7000;
    // Minus zero counts as standing still and yields gear 1, while a speed truly below zero yields
    // 0. A speed too high for the gears tried returns the gear count itself, 6 and then 200.
    for (int g = 0; g < 10; ++g) f.x.d.gear_speed[g] = fl(static_cast<float>(20 - 2 * g));
    EXPECT_EQ(rules::gear_for_speed(f.c, f.x, F{0x80000000u}), 1);
    EXPECT_EQ(rules::gear_for_speed(f.c, f.x, fl(-1.0f)), 0);
    EXPECT_EQ(rules::gear_for_speed(f.c, f.x, fl(1000.0f)), 6);
    f.x.d.gears = 200;
    EXPECT_EQ(rules::gear_for_speed(f.c, f.x, fl(1000.0f)), 200) << "eight gears tried, then the top";
}

// The bias k the automatic aims at, found as the kickdown value that keeps the count at 0.
int bias(float pedal, float brake) {
    int found = -1;
    // Tries each kickdown value with the count at 5 and looks for the one that brings it to 0. The
    // result is that value, -1 when none did so, or 9 when more than one did.
    for (std::uint8_t kd = 0; kd < 3; ++kd) {
        Fixture f;
        f.c.throttle_pedal = fl(pedal);
        f.c.brake_pedal = fl(brake);
        f.c.kickdown = kd;
        f.c.kickdown_count = 5;
        f.c.shift_lockout = 1;
        rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, true);
        if (f.c.kickdown_count == 0) found = found == -1 ? kd : 9;
    }
    return found;
}

TEST(ShiftAuto, KickdownBiasByPedal) {
    EXPECT_EQ(bias(1.0f, 0.0f), 0);
    EXPECT_EQ(bias(0.5f, 0.0f), 1);
    EXPECT_EQ(bias(0.1f, 0.0f), 2);
    EXPECT_EQ(bias(0.1f, 1.0f), 0);
    EXPECT_EQ(bias(0.0f, 0.0f), 9) << "no target: the count returns to 0 whatever the bias";
}

TEST(ShiftAuto, KickdownMovesAfterThirteenDownOrSixtyOneUp) {
    struct Case {
        float pedal;
        std::uint8_t from, to;
        int steps;
    };
    // The full pedal aims at 0 from 2 and the light pedal at 2 from 0, yet each move goes one
    // level only, to 1. Lowering the value takes 13 steps and raising it 61.
    for (const Case k : {Case{1.0f, 2, 1, 13}, Case{0.1f, 0, 1, 61}}) {
        Fixture f;
        f.c.throttle_pedal = fl(k.pedal);
        f.c.kickdown = k.from;
        for (int s = 1; s < k.steps; ++s) {
            f.c.shift_lockout = 1;
            rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, true);
            ASSERT_EQ(f.c.kickdown, k.from) << s;
        }
        f.c.shift_lockout = 1;
        rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, true);
        EXPECT_EQ(f.c.kickdown, k.to);
        EXPECT_EQ(f.c.kickdown_timer, 60);
        EXPECT_EQ(f.c.kickdown_count, 0);
    }
}

// In gear 2 above the upshift point with the clutch engaged.
Fixture upshift_ready() {
    Fixture f;
    f.c.clutch = 1;
    f.c.gear = 2;
    f.c.speed = fl(10.0f);
    f.c.throttle = fl(1.0f);
    f.c.throttle_pedal = fl(1.0f);
    f.c.rpm = 7000;
    f.x.d.up_rpm = 6000;
    for (int g = 0; g < 10; ++g) f.x.d.gear_speed[g] = fl(1.0f);
    for (int i = 0; i < 4; ++i) f.c.w[i].load = fl(3000.0f);
    return f;
}

TEST(ShiftAuto, UpshiftAndWhatBlocksIt) {
    {
        Fixture f = upshift_ready();
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), 3);
    }
    {
        Fixture f = upshift_ready();
        // Minus zero counts as no load. The rear axle drives here, so wheel 3 blocks the shift
        // while an unloaded wheel 0 does not.
        f.c.w[3].load = F{0x80000000u};
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), -1) << "a driven wheel unloaded";
        f.c.w[3].load = fl(3000.0f);
        f.c.w[0].load = F{};
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), 3) << "a front wheel is not driven";
    }
    {
        Fixture f = upshift_ready();
        f.tables.shift_override = 1;
        f.c.shift_req = -1;
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), -1);
    }
    {
        Fixture f = upshift_ready();
        f.c.gear = 6;
        f.c.rpm = 19999;
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), -1) << "top gear stays";
        for (std::int16_t rpm : {std::int16_t{20001}, std::int16_t{32767}}) {
            f.c.rpm = rpm;
            EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), -1)
                << "no gear past the top, even above top gear's point of 20000";
        }
        f.c.gear = 9;
        EXPECT_EQ(rules::shift_auto(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables, false), -1)
            << "a gear byte beyond the gear count";
    }
}

TEST(GearStep, SequentialStylesAndTheLockout) {
    Fixture f;
    f.c.pedal_style = 5;
    f.c.control = 0;
    f.c.gear = 1;
    f.c.clutch = 1;
    f.c.shift_req = -1;
    // Going down from gear 1 enters gear 0 with clutch state 2 and sets the lockout. The second
    // call still sees the request, and the lockout stays at 1 until the request is released, so
    // one press gives one change.
    rules::gear_step(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables);
    EXPECT_EQ(f.c.gear, 0);
    EXPECT_EQ(f.c.clutch, 2);
    EXPECT_EQ(f.c.shift_lockout, 1);
    rules::gear_step(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables);
    EXPECT_EQ(f.c.shift_lockout, 1) << "held while the request is";
    f.c.shift_req = 0;
    rules::gear_step(f.c, f.x, f.r->layout, f.r->extra.tire, f.tables);
    EXPECT_EQ(f.c.shift_lockout, 0);

    Fixture g;
    g.c.pedal_style = 1;
    g.c.gear = 1;
    g.c.clutch = 1;
    g.c.shift_req = -1;
    rules::gear_step(g.c, g.x, g.r->layout, g.r->extra.tire, g.tables);
    EXPECT_EQ(g.c.gear, 1) << "style 1 refuses gear 0";
    EXPECT_EQ(g.c.shift_lockout, 0);
    g.c.shift_req = 1;
    rules::gear_step(g.c, g.x, g.r->layout, g.r->extra.tire, g.tables);
    EXPECT_EQ(g.c.gear, 2);
    EXPECT_EQ(g.c.clutch, 3);
    EXPECT_EQ(g.x.shift_direction, 1);

    Fixture h;
    h.c.pedal_style = 5;
    h.c.shift_lockout = 3;
    h.c.shift_req = 1;
    // The lockout counts down from 3 and then waits at 1 for as long as the request is held, so
    // the gear does not change when the count runs out.
    for (int want : {2, 1, 1, 1}) {
        rules::gear_step(h.c, h.x, h.r->layout, h.r->extra.tire, h.tables);
        EXPECT_EQ(h.c.shift_lockout, want);
    }
    EXPECT_EQ(h.c.gear, 0) << "no change while the lockout runs";
}

} // namespace
