// The per-car start operations: a car put at rest or given a start speed, fresh tyres, the
// configuration's computer-driver overrides with their spread, the electric mod car's
// regeneration, the moving wing and the running order.

#include "engine/third_game_exact/car_start.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/race_start.h"
#include "tests/engine/third_game_exact/start_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;

// Builds a heap-allocated car that follows its release's own rules, North American by default.
// Tests then change single fields or, through set_rule, single rules. The pointer owns the car, so
// a test can copy `*car` for a plain form to work on.
std::unique_ptr<Car> fresh_car(Program release = Program::ntsc_u) {
    auto car = std::make_unique<Car>();
    car->emulation = torv::sim::own_behaviour(release);
    return car;
}

// Overrides one rule's release and leaves the car's other rules as they were. The release is
// narrowed to a byte, and the tests here pass 0 to 7.
void set_rule(Car& car, Rule rule, int release) { car.emulation.overrides[static_cast<std::size_t>(rule)] = static_cast<std::uint8_t>(release); }

TEST(StandingStart, LocksAndShiftLockout) {
    struct Case {
        int control, driver_kind, pedal_style, steps;
        int lockout;
    };
    // The lockout is a fifth of a second in steps: 60 / 5 = 12 and 50 / 5 = 10. Control 1 gets it
    // with pedal style 1. Control 0 gets it with driver kind 3 or with pedal style 0 or 2, but not
    // with kind 0 and style 1. The control 2 row with style 3 gets none.
    const Case cases[] = {{1, 0, 1, 60, 12}, {1, 0, 1, 50, 10}, {0, 0, 1, 60, 0}, {0, 3, 1, 60, 12},
                          {0, 0, 0, 60, 12}, {0, 0, 2, 50, 10}, {2, 0, 3, 60, 0}};
    for (const Case& c : cases) {
        auto car = fresh_car();
        car->emulation.steps_per_second = c.steps;
        car->control = static_cast<std::int8_t>(c.control);
        car->driver_kind = static_cast<std::uint8_t>(c.driver_kind);
        car->pedal_style = static_cast<std::uint8_t>(c.pedal_style);
        // Differential type 3 locks its axle at rest and type 1 does not, so the locks come out as
        // 1 and 0. Layout 5 also locks the centre; the second car below has layout 7, which does
        // not.
        car->p.d.diff_type = {3, 1};
        car->p.d.layout = 5;
        car->p.max_lock = from_host(0.6f);
        car->gear = 4;
        car->omega = from_host(500.0f);
        car->rpm = 5000;
        car->vel = {from_host(30.0f), from_host(1.0f), from_host(2.0f)};
        car->speed = from_host(30.0f);
        car->throttle = from_host(1.0f);
        car->time_scale = from_host(0.9f);
        // The wheels start with values that are neither zero nor the expected results, so a field
        // the start fails to write shows up. Flags and wear are set for the opposite reason: they
        // have to come through unchanged.
        for (Wheel& w : car->w) {
            w.rim_speed = from_host(30.0f);
            w.spin = from_host(3.0f);
            w.flags = 7;
            w.x94 = 9;
            w.wear = from_host(0.5f);
        }
        standing_start(*car);
        EXPECT_EQ(car->shift_lockout, c.lockout) << c.control << " " << c.driver_kind << " " << c.pedal_style;
        EXPECT_EQ(car->diff_lock[0], 1);
        EXPECT_EQ(car->diff_lock[1], 0);
        EXPECT_EQ(car->centre_locked, 1);
        EXPECT_EQ(car->gear, 1);
        EXPECT_EQ(car->omega.bits, 0u);
        EXPECT_EQ(car->rpm, 0);
        // Joining the bits with OR tests five fields at once. The result is zero only if each one
        // is +0, so a field left at -0 would fail too.
        EXPECT_EQ(car->vel.x.bits | car->vel.y.bits | car->vel.z.bits | car->speed.bits | car->throttle.bits, 0u);
        EXPECT_EQ(car->time_scale.bits, 0x3F800000u);
        EXPECT_EQ(car->x420.bits, 0x3F800000u);
        EXPECT_EQ(car->lock_lo.bits, from_host(-0.6f).bits);
        EXPECT_EQ(car->lock_hi.bits, from_host(0.6f).bits);
        EXPECT_EQ(car->steer_force, 128);
        EXPECT_EQ(car->x4e4, 127);
        for (const Wheel& w : car->w) {
            EXPECT_EQ(w.rim_speed.bits | w.spin.bits, 0u);
            EXPECT_EQ(w.x94, 0) << "the byte after the wear level";
            EXPECT_EQ(w.flags, 7) << "the flags are not the start's";
            EXPECT_EQ(w.x28, 255);
            EXPECT_EQ(w.slip_gain.bits, 0x3F800000u);
            EXPECT_EQ(w.skid_pitch.bits, 0x3F800000u);
            EXPECT_EQ(w.wear.bits, from_host(0.5f).bits) << "the tyres are not the start's";
        }
    }
    // The second car swaps in types 4 and 2 and layout 7: the front still locks, but the centre
    // stays open.
    auto car = fresh_car();
    car->p.d.diff_type = {4, 2};
    car->p.d.layout = 7;
    standing_start(*car);
    EXPECT_EQ(car->diff_lock[0], 1);
    EXPECT_EQ(car->centre_locked, 0);
}

TEST(MovingStart, EngineSpeedByGearIdleAndLimit) {
    struct Case {
        float gear_speed;
        int rev_limit, idle;
        std::uint32_t omega;
        int rpm;
    };
    // At 27.78 m/s a factor of 10 gives 277.8 rad/s, which is 2652.6 rpm and is cut to 2652. A
    // factor of 30 would give about 7,957 rpm, so the limit of 7,000 applies, and rounding makes
    // it read back as 6,999. A factor of 1 gives about 265 rpm and is raised to the idle speed of
    // 900.
    const Case cases[] = {
        {10.0f, 7000, 800, 0x438AE38Eu, 2652},
        {30.0f, 7000, 800, 0x44374273u, 6999},
        {1.0f, 7000, 900, 0x42BC7EDDu, 900},
    };
    // 100 km/h in m/s, about 27.7778.
    const F v{0x41DE38E4u};
    for (const Case& c : cases) {
        auto car = fresh_car();
        // Each gear gets the same factor, so the expected engine speed doesn't depend on which
        // gear the start picks.
        car->p.d.gear_speed.fill(from_host(c.gear_speed));
        car->p.e.rev_limit = static_cast<std::uint16_t>(c.rev_limit);
        car->p.e.idle = static_cast<std::uint16_t>(c.idle);
        car->fwd = {F{}, from_host(1.0f), F{}};
        car->p.inv_tire_radius = {from_host(3.0f), from_host(3.0f)};
        moving_start(*car, v);
        EXPECT_EQ(car->omega.bits, c.omega) << c.gear_speed;
        EXPECT_EQ(car->rpm, c.rpm) << c.gear_speed;
        EXPECT_EQ(car->speed.bits, v.bits);
        // The velocity is the forward vector times the speed in console arithmetic, so the
        // expected value is formed with the same multiply and not assumed to be v itself.
        EXPECT_EQ(car->vel.y.bits, torv::ee::mul(from_host(1.0f), v).bits);
        EXPECT_EQ(car->clutch, 1);
        EXPECT_EQ(car->w[2].hub_vx.bits, v.bits);
        EXPECT_EQ(car->axle_speed[0].bits, torv::ee::mul(v, from_host(3.0f)).bits);
    }
}

TEST(MovingStart, MatchesThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(31);
    int stepless = 0;
    for (int i = 0; i < 3000; ++i) {
        auto car = fresh_car(static_cast<Program>(rng.u(8)));
        // Half the cars override the moving start and, independently, half override the soft
        // doubles, so mixes of rules that no single release has are tried as well.
        if (rng.u(2) == 0) set_rule(*car, Rule::moving_start, static_cast<int>(rng.u(8)));
        if (rng.u(2) == 0) set_rule(*car, Rule::soft_doubles, static_cast<int>(rng.u(8)));
        for (auto& g : car->p.d.gear_speed) g = rng.f(0, 60);
        for (auto& r : car->p.d.ratio) r = rng.f(0, 3);
        car->p.d.kind = static_cast<std::uint8_t>(rng.u(3));
        car->p.d.gears = static_cast<std::uint8_t>(rng.u(12));
        car->p.d.down_rpm[0] = static_cast<std::uint16_t>(rng.u(9000));
        car->p.e.idle = static_cast<std::uint16_t>(rng.u(1500));
        // A quarter of the cars get a rev limit of 0, an edge that a plain random draw up to
        // 12,000 would hardly ever reach.
        car->p.e.rev_limit = static_cast<std::uint16_t>(rng.u(4) == 0 ? 0 : rng.u(12000));
        const F v = rng.f(0, 90);
        // The copy has to be taken before the start runs, so that both forms begin from the same
        // car.
        auto plain = std::make_unique<Car>(*car);
        moving_start(*car, v);
        // The plain form works out engine speed but not the gear, so it takes the gear the tested
        // code chose. This test therefore says nothing about the choice of gear itself.
        plain->gear = car->gear;
        kelv::test::start_plain::moving_omega(*plain, v);
        ASSERT_EQ(car->omega.bits, plain->omega.bits) << i;
        ASSERT_EQ(car->rpm, plain->rpm) << i;
        ASSERT_EQ(car->later.ratio.bits, plain->later.ratio.bits) << i;
        // Counts the cars whose stepless gearbox settled on a ratio other than 1.0. The check
        // after the loop then proves that the random cars really reached that branch.
        stepless += car->p.d.kind == 1 && car->later.ratio.bits != 0x3F800000u;
    }
    EXPECT_GT(stepless, 50);
}

// A gearbox of kind 0 makes the function return false with both values untouched. Kind 1 aims to
// hold the engine at down_rpm[0]: 3,000 rpm is about 314.2 rad/s, and 314.2 / 400 = 0.785, which
// is above the lowest ratio of 0.5 in ratio[5] and so is used.
TEST(SteplessRatio, OtherGearboxesAreLeftAlone) {
    Driveline d{};
    d.kind = 0;
    F omega = from_host(400.0f), ratio = from_host(2.0f);
    EXPECT_FALSE(stepless_ratio(d, omega, ratio, false));
    EXPECT_EQ(omega.bits, from_host(400.0f).bits);
    EXPECT_EQ(ratio.bits, from_host(2.0f).bits);
    d.kind = 1;
    d.down_rpm[0] = 3000;
    d.gears = 5;
    d.ratio[5] = from_host(0.5f);
    EXPECT_TRUE(stepless_ratio(d, omega, ratio, false));
    EXPECT_EQ(ratio.bits, torv::ee::div(torv::ee::mul(torv::ee::from_int(3000), F{0x3DD67750u}), from_host(400.0f)).bits);
    // 100 rad/s is already below the 314.2 target, so the ratio stays at 1.0 and the engine speed
    // is not changed.
    omega = from_host(100.0f);
    EXPECT_TRUE(stepless_ratio(d, omega, ratio, true));
    EXPECT_EQ(ratio.bits, 0x3F800000u);
    EXPECT_EQ(omega.bits, from_host(100.0f).bits);
}

TEST(TyresStart, FreshOrWornToTheStart) {
    struct Case {
        F start_wear;
        F scale;
        int level;
        std::uint32_t wear, grip;
    };
    const F loss = from_host(0.05f);
    // With a scale of 1.0 the start wear is taken over and the grip drops by the 0.05 loss to
    // about 0.95, even for a wear of -0. With a scale of 0 the wear becomes +0 and the grip stays
    // at exactly 1.0.
    const Case cases[] = {
        {from_host(-0.2f), F{0x3F800000u}, 193, from_host(-0.2f).bits, 0x3F733334u},
        {F{0x80000000u}, F{0x3F800000u}, 0, 0x80000000u, 0x3F733334u},
        {from_host(-0.2f), F{}, 0, 0, 0x3F800000u},
    };
    for (const Case& c : cases) {
        auto car = fresh_car();
        // Values a fresh tyre doesn't have, so a field the start forgets to write fails the checks
        // below.
        for (Wheel& w : car->w) {
            w.wear_byte = 9;
            w.brake_heat = from_host(300.0f);
            w.wear_grip = from_host(0.3f);
        }
        WearParams wear{};
        wear.start_wear = c.start_wear;
        wear.start_grip_loss = loss;
        wear.wear_scale = c.scale;
        tyres_start(*car, wear);
        for (const Wheel& w : car->w) {
            // The level is a signed byte, so the 193 in the table is compared as -63.
            EXPECT_EQ(w.wear_level, static_cast<std::int8_t>(c.level));
            EXPECT_EQ(w.wear.bits, c.wear);
            EXPECT_EQ(w.wear_grip.bits, c.grip);
            EXPECT_EQ(w.wear_byte, 0);
            EXPECT_EQ(w.brake_heat.bits, 0u);
        }
    }
}

TEST(EventOverrides, ClassBytesOverrideTheDriver) {
    auto car = fresh_car();
    car->control = 0;
    car->ai.brake_factor = from_host(1.25f);
    car->ai.speed_scale = from_host(1.0f);
    car->ai.throttle_scale = from_host(0.9f);
    car->ai.speed_offset = from_host(2.0f);
    // The bytes stand in groups of four, one byte per class: throttle from 12, brake from 16,
    // speed from 20 and offset from 24. Class 2 therefore reads 14, 18, 22 and 26.
    RaceConfig config{};
    config[14] = 50;
    config[18] = 0;
    config[22] = 90;
    config[26] = static_cast<std::uint8_t>(-6);
    config[12] = 10; // another class's bytes are not read
    event_overrides(*car, config, 0, 2);
    // The throttle byte replaces the driver's 0.9 instead of scaling it: 50 times the console's
    // 0.01 falls one bit short of 0.5. The brake byte is 0, so the driver's 1.25 stays. The speed
    // byte multiplies by 0.9, and the offset adds -6 km/h, about -1.667 m/s.
    EXPECT_EQ(car->ai.throttle_scale.bits, 0x3EFFFFFFu);
    EXPECT_EQ(car->ai.brake_factor.bits, from_host(1.25f).bits);
    EXPECT_EQ(car->ai.speed_scale.bits, torv::ee::mul(from_host(1.0f), F{0x3F666666u}).bits);
    EXPECT_EQ(car->ai.speed_offset.bits, torv::ee::add(from_host(2.0f), F{0xBFD55555u}).bits);

    // The second call starts from the values the first one left. A rule that still applied the
    // offset would move it by another -1.667 m/s, so equal bits show that it is dropped.
    set_rule(*car, Rule::drivers_spread, 6);
    const F offset = car->ai.speed_offset;
    event_overrides(*car, config, 0, 2);
    EXPECT_EQ(car->ai.speed_offset.bits, offset.bits) << "a later spread rule drops the offset";
}

TEST(EventOverrides, SpreadByIndex) {
    struct Case {
        int index;
        std::uint32_t yaw;   // the yaw factor's bits, where pinned
        std::uint32_t ratio; // 100 / b's bits, where pinned
        int offset, brake, speed;
    };
    // Offsets are in km/h, while brake and speed are percentages. For car 1, -4 km/h is about
    // -1.11 m/s, the brake factor becomes 100 / 93 = 1.075 and the speed scale 0.96. An entry of 0
    // in the two bit columns means that nothing is pinned there.
    const Case cases[] = {
        {4, 0, 0x3F89A268u, -6, 93, 100},
        {0, 0x3F7FFFFFu, 0, 0, 100, 100},
        {2, 0, 0, -8, 86, 100},
        {1, 0, 0x3F89A268u, -4, 93, 96},
    };
    for (const Case& c : cases) {
        auto car = fresh_car();
        car->control = 2;
        car->index = static_cast<std::uint8_t>(c.index);
        car->ai.yaw_gain = from_host(1.0f);
        car->ai.brake_factor = from_host(1.0f);
        car->ai.speed_scale = from_host(1.0f);
        car->ai.speed_offset = F{};
        event_overrides(*car, RaceConfig{}, 2, 0);
        // The yaw percentage follows (index + 1) mod 3: a remainder of 0 gives 97, 1 gives 100 and
        // 2 gives 103. Car 4 has a remainder of 2, so it gets 103.
        const int f = (c.index + 1) % 3 == 0 ? 97 : (c.index + 1) % 3 == 1 ? 100 : 103;
        const F factor = torv::ee::mul(torv::ee::from_int(f), F{0x3C23D70Au});
        EXPECT_EQ(car->ai.yaw_gain.bits, torv::ee::mul(from_host(1.0f), factor).bits) << c.index;
        if (c.yaw != 0) {
            EXPECT_EQ(factor.bits, c.yaw);
        }
        if (c.ratio != 0) {
            EXPECT_EQ(torv::ee::div(F{0x42C80000u}, torv::ee::from_int(c.brake)).bits, c.ratio);
        }
        const F k{0x3E8E38E4u};
        EXPECT_EQ(car->ai.speed_offset.bits, c.offset == 0 ? 0u : torv::ee::mul(torv::ee::from_int(c.offset), k).bits);
        // A brake of 100 leaves the factor at exactly 1.0. The yaw factor has no such shortcut:
        // 100 times the console's 0.01 is one bit below 1.0 and is multiplied in all the same.
        const F brake = c.brake == 100 ? from_host(1.0f)
                                       : torv::ee::mul(from_host(1.0f), torv::ee::div(F{0x42C80000u}, torv::ee::from_int(c.brake)));
        EXPECT_EQ(car->ai.brake_factor.bits, brake.bits) << c.index;
        const F speed = c.speed == 100 ? from_host(1.0f)
                                       : torv::ee::mul(from_host(1.0f), torv::ee::mul(torv::ee::from_int(c.speed), F{0x3C23D70Au}));
        EXPECT_EQ(car->ai.speed_scale.bits, speed.bits) << c.index;
    }
    auto pad = fresh_car();
    pad->control = 0;
    pad->ai.yaw_gain = from_host(1.0f);
    event_overrides(*pad, RaceConfig{}, 2, 0);
    EXPECT_EQ(pad->ai.yaw_gain.bits, from_host(1.0f).bits) << "no spread for a pad car";
}

TEST(EventOverrides, SpreadToAZeroBrakeTakesTheSaturatedQuotient) {
    auto car = fresh_car();
    car->control = 2;
    car->index = 2;
    car->ai.brake_factor = from_host(1.0f);
    RaceConfig config{};
    // Car 2's spread takes 14 off the brake percentage, as 100 becomes 86 in the table above. A
    // class byte of 14 therefore leaves 0, and 100 / 0 gives the console's largest magnitude and
    // not an infinity or a trap.
    config[16] = 14;
    event_overrides(*car, config, 2, 0);
    EXPECT_EQ(car->ai.brake_factor.bits, torv::ee::mul(from_host(1.0f), torv::ee::div(F{0x42C80000u}, F{})).bits);
    EXPECT_EQ(car->ai.brake_factor.bits & 0x7F800000u, 0x7F800000u);
}

TEST(EventOverrides, MatchesThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(47);
    for (int i = 0; i < 5000; ++i) {
        auto car = fresh_car(static_cast<Program>(rng.u(8)));
        if (rng.u(2) == 0) set_rule(*car, Rule::drivers_spread, static_cast<int>(rng.u(8)));
        if (rng.u(2) == 0) set_rule(*car, Rule::soft_doubles, static_cast<int>(rng.u(8)));
        car->control = static_cast<std::int8_t>(rng.u(3));
        car->index = static_cast<std::uint8_t>(rng.u(32));
        car->ai.yaw_gain = rng.f(0, 3);
        car->ai.brake_factor = rng.f(0, 3);
        car->ai.speed_scale = rng.f(0, 2);
        car->ai.throttle_scale = rng.f(0, 1);
        car->ai.speed_offset = rng.f(-5, 5);
        RaceConfig config{};
        // Bytes 12 to 27 are the four groups of class bytes. A quarter of them are forced to 0,
        // the value that leaves the driver's own figure alone.
        for (int b = 12; b < 28; ++b) config[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(rng.u(4) == 0 ? 0 : rng.u(256));
        const int mode = static_cast<int>(rng.u(4));
        const int cls = static_cast<int>(rng.u(4));
        auto plain = std::make_unique<Car>(*car);
        event_overrides(*car, config, mode, cls);
        kelv::test::start_plain::event_overrides(*plain, config, mode, cls);
        // Compares the whole driver block byte by byte, so a change to a field the overrides
        // should not touch fails as well.
        ASSERT_EQ(std::memcmp(&car->ai, &plain->ai, sizeof(Driver)), 0) << i;
    }
}

TEST(WingStep, MatchesThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(59);
    int moved = 0;
    for (int i = 0; i < 20000; ++i) {
        auto car = fresh_car(static_cast<Program>(rng.u(8)));
        if (rng.u(2) == 0) set_rule(*car, Rule::special2_wing, static_cast<int>(rng.u(8)));
        const int specials[] = {0, 1, 2, 8, 9, 10, 11};
        car->p.special = static_cast<std::uint8_t>(specials[rng.u(7)]);
        car->speed = rng.f(0, 40);
        // Three quarters of the steps last 1/60 s; the others run up to 2 s, so that the wing can
        // reach the ends of its travel in one step.
        car->dt = rng.u(4) == 0 ? rng.f(0, 2) : F{0x3C888889u};
        set_wing(*car, rng.f(0, 1));
        // The flag is mostly 0 or 1, but a quarter of the cars get a random byte, to check that
        // both forms read other values alike.
        set_wing_up(*car, static_cast<std::uint8_t>(rng.u(4) == 0 ? rng.u(256) : rng.u(2)));
        auto plain = std::make_unique<Car>(*car);
        const auto before = car->later.special;
        wing_step(*car);
        kelv::test::start_plain::wing_step(*plain);
        ASSERT_EQ(car->later.special, plain->later.special) << i;
        // Without this count the test could pass on cars whose wing stood still throughout.
        moved += before != car->later.special;
    }
    EXPECT_GT(moved, 5000);
}

TEST(WingStep, EarlyShortEditionThresholds) {
    struct Case {
        std::uint32_t speed;
        std::uint8_t up_before, up_after;
    };
    // The thresholds differ by direction. A raised wing stays up above 16.67 m/s (60 km/h) and
    // comes down at or below it; a lowered wing rises only above 22.22 m/s (80 km/h). The pairs
    // are one bit apart, so they pin on which side equality falls.
    const Case cases[] = {{0x41855555u, 1, 0}, {0x41855556u, 1, 1}, {0x41B1C71Cu, 0, 0}, {0x41B1C71Du, 0, 1}, {0u, 1, 0}};
    for (const Case& c : cases) {
        auto car = fresh_car(Program(3));
        car->p.special = 2;
        car->speed = F{c.speed};
        car->dt = F{0x3C888889u};
        set_wing_up(*car, c.up_before);
        set_wing(*car, from_host(0.5f));
        wing_step(*car);
        EXPECT_EQ(wing_up(*car), c.up_after) << std::hex << c.speed;
        // The wing moves by half its travel per second: in 1/60 s it goes 1/120 up or down from
        // 0.5, in the direction of the flag as it stands after the step.
        const F step = torv::ee::mul(F{0x3C888889u}, F{0x3F000000u});
        EXPECT_EQ(wing(*car).bits, (c.up_after == 1 ? torv::ee::add(from_host(0.5f), step) : torv::ee::sub(from_host(0.5f), step)).bits);
    }
    auto other = fresh_car(Program(3));
    other->p.special = 8;
    other->speed = from_host(40.0f);
    wing_step(*other);
    EXPECT_EQ(wing_up(*other), 0) << "the early short edition moves only special car 2's wing";
}

TEST(ElectricDrive, NoDatabaseOrNoElectricModCarGivesZeros) {
    const Electric none = electric_drive(nullptr, Equipment{});
    EXPECT_EQ(none.on, 0);
    EXPECT_EQ(none.max_torque.bits | none.power.bits, 0u);

    kelv::test::ThirdCarDatabaseBuilder b;
    const kelv::test::ThirdCar donor = kelv::test::add_donor_third_car(b, 5);
    torv::data::CarDatabase db = b.build();
    db.decode();
    const torv::data::Car* car = db.car(donor.label);
    ASSERT_NE(car, nullptr);
    db.names().add(donor.label);
    Equipment eq;
    eq.car = torv::db::id_hash(donor.label);
    // The car is fitted with its stock engine. The regeneration needs both a matching mod car and
    // this same engine part.
    eq.part[static_cast<std::size_t>(torv::data::TableId::engine)] = car->parts[torv::data::slot::engine];
    EXPECT_EQ(electric_drive(&db, eq).on, 0) << "no mod car";

    torv::data::ModCar mod;
    mod.label = donor.label;
    mod.powertrain = torv::data::Powertrain::electric;
    mod.regen_torque_nm = 123.456f;
    mod.regen_kw = 55.5555f;
    db.add_mod_car(mod);
    const Electric on = electric_drive(&db, eq);
    EXPECT_EQ(on.on, 1);
    // The figures are rounded on the way in: 123.456 Nm becomes 123.46, and 55.5555 kW becomes
    // 55,556 W.
    EXPECT_EQ(on.max_torque.bits, 0x42F6EB85u);
    EXPECT_EQ(on.power.bits, 0x47590400u);
    EXPECT_EQ(on.shift_held, 0);

    Equipment other = eq;
    other.part[static_cast<std::size_t>(torv::data::TableId::engine)] += 1;
    EXPECT_EQ(electric_drive(&db, other).on, 0) << "another engine fitted";
}

TEST(ElectricDrive, ValuesNoConsoleFloatHoldsGiveZeros) {
    kelv::test::ThirdCarDatabaseBuilder b;
    const kelv::test::ThirdCar donor = kelv::test::add_donor_third_car(b, 5);
    torv::data::CarDatabase db = b.build();
    db.decode();
    db.names().add(donor.label);
    Equipment eq;
    eq.car = torv::db::id_hash(donor.label);
    eq.part[static_cast<std::size_t>(torv::data::TableId::engine)] = db.car(donor.label)->parts[torv::data::slot::engine];
    torv::data::ModCar mod;
    mod.label = donor.label;
    mod.powertrain = torv::data::Powertrain::electric;
    // An infinite torque has no console float, so the result is switched off as a whole. The power
    // comes out as 0 too, although its own 1 kW could be held.
    mod.regen_torque_nm = std::numeric_limits<float>::infinity();
    mod.regen_kw = 1.0f;
    db.add_mod_car(mod);
    const Electric e = electric_drive(&db, eq);
    EXPECT_EQ(e.on, 0);
    EXPECT_EQ(e.max_torque.bits | e.power.bits, 0u);
}

// One car's standing in the order. The laps that count are laps minus base; progress goes to f3e4,
// and start goes to x530, which decides between finished cars.
struct RankCar {
    int laps, base, finished;
    float progress;
    std::uint32_t start;
};

std::vector<std::unique_ptr<Car>> rank_cars(const std::vector<RankCar>& spec) {
    std::vector<std::unique_ptr<Car>> cars;
    for (const RankCar& r : spec) {
        auto c = fresh_car();
        c->laps = static_cast<std::int16_t>(r.laps);
        c->lap_base = static_cast<std::uint8_t>(r.base);
        c->finished = static_cast<std::uint8_t>(r.finished);
        c->f3e4 = from_host(r.progress);
        c->x530 = r.start;
        cars.push_back(std::move(c));
    }
    return cars;
}

// Ranks the cars and returns their indices, leader first. rank_reset has to come before rank
// because it fills the order that rank then sorts. Each car's own rank is checked against its
// place, counting from 1.
std::vector<int> ranked(const std::vector<RankCar>& spec) {
    auto owned = rank_cars(spec);
    std::vector<Car> cars;
    for (auto& c : owned) cars.push_back(*c);
    std::array<std::int32_t, 32> order{};
    rank_reset(cars, order);
    rank(cars, order);
    std::vector<int> out;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        out.push_back(order[i]);
        EXPECT_EQ(cars[static_cast<std::size_t>(order[i])].rank, static_cast<int>(i) + 1);
    }
    return out;
}

TEST(Rank, RunningOrderRules) {
    struct Case {
        const char* name;
        std::vector<RankCar> cars;
        std::vector<int> order;
    };
    // In the lap base row car 0 counts 3 - 2 = 1 lap against 2, so car 1 leads. In the wrap row
    // 0x10 - 0xFFFFFFF0 is 0x20 in 32 bits, so car 1 started 32 ticks earlier and leads, though
    // its number is larger.
    const Case cases[] = {
        {"more laps first", {{2, 0, 0, 10, 0}, {3, 0, 0, 5, 0}}, {1, 0}},
        {"lap base counts", {{3, 2, 0, 10, 0}, {2, 0, 0, 5, 0}}, {1, 0}},
        {"further along", {{2, 0, 0, 10, 0}, {2, 0, 0, 50, 0}}, {1, 0}},
        {"running before finished", {{2, 0, 1, 90, 5}, {2, 0, 0, 10, 9}}, {1, 0}},
        {"finished by start time", {{2, 0, 1, 0, 900}, {2, 0, 1, 0, 500}}, {1, 0}},
        {"start time across the wrap", {{2, 0, 1, 0, 0x00000010u}, {2, 0, 1, 0, 0xFFFFFFF0u}}, {1, 0}},
        {"ties keep order", {{1, 0, 0, 7, 0}, {1, 0, 0, 7, 0}, {1, 0, 1, 0, 4}, {1, 0, 1, 0, 4}}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ranked(c.cars), c.order) << c.name;
}

TEST(Rank, ZeroExponentProgressTies) {
    auto owned = rank_cars({{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
    std::vector<Car> cars{*owned[0], *owned[1]};
    // Both values have a zero exponent, which the console reads as 0. Car 1 has the larger bit
    // pattern but must not pass car 0.
    cars[0].f3e4 = F{0x00000001u};
    cars[1].f3e4 = F{0x00400000u};
    std::array<std::int32_t, 32> order{};
    rank_reset(cars, order);
    rank(cars, order);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
}

TEST(RankReset, CarOrderAndEmptyPlaces) {
    auto owned = rank_cars({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
    std::vector<Car> cars{*owned[0], *owned[1], *owned[2]};
    std::array<std::int32_t, 32> order;
    // Filled with 9 so that a place the reset skips can't pass for an index or for the -1 of an
    // empty place.
    order.fill(9);
    rank_reset(cars, order);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    for (std::size_t i = 3; i < order.size(); ++i) EXPECT_EQ(order[i], -1);
    EXPECT_EQ(cars[2].rank, 3);
}

TEST(Rank, AgreesWithAStableSortInPython) {
    kelv::test::EeRandom rng(71);
    std::ostringstream out;
    for (int row = 0; row < 2000; ++row) {
        const std::size_t n = 2 + rng.u(31);
        std::vector<Car> cars(n);
        for (std::size_t i = 0; i < n; ++i) {
            Car& c = cars[i];
            // Small ranges make ties frequent: three lap counts, progress in whole numbers below
            // 50, and half the cars at a progress that reads as zero. The start times straddle the
            // 32-bit wrap.
            c.laps = static_cast<std::int16_t>(rng.u(3));
            c.lap_base = static_cast<std::uint8_t>(rng.u(4) == 0 ? 1 : 0);
            c.finished = static_cast<std::uint8_t>(rng.u(3) == 0);
            const std::uint32_t kind = rng.u(4);
            c.f3e4 = kind == 0 ? F{rng.u(0x800000)} : kind == 1 ? F{} : from_host(static_cast<float>(rng.u(50)));
            c.x530 = 0xFFFFFF00u + rng.u(0x200);
            // One row lists the cars, separated by commas, as counted laps, finished flag,
            // progress bits and start time. The order found follows after a bar.
            out << (i ? "," : "") << (c.laps - c.lap_base) << " " << int{c.finished} << " " << c.f3e4.bits << " " << c.x530;
        }
        std::array<std::int32_t, 32> order{};
        rank_reset(cars, order);
        rank(cars, order);
        out << " |";
        for (std::size_t i = 0; i < n; ++i) out << " " << order[i];
        out << "\n";
    }
    // Without Python the test ends here, with the ranking run but its order unchecked.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "rank.txt", out.str());
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "rank_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "rank.txt").string() + "'"), 0);
}

} // namespace
