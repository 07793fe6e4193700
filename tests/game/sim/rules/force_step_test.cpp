// The force and motion step: prep_tires and dynamics against their leaf steps called by hand
// in the step's order over varied states of the turbocharged test car (drive kinds 0 to 10,
// drivers and class grips of every kind, wear rules on and off), the class grip bonus (who
// gets it, a byte of 0 multiplying nothing, six-wheel layouts), the airborne flag reaching
// both motion steps, and the sign of the aid hold drag.

#include "engine/base/ee_constants.h"
#include "game/sim/rules/tire_prep.h"

#include "game/sim/record/record.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/wear.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;
using torv::sim::exact::Car;

F fl(float f) { return torv::ee::from_host(f); }
using torv::ee::constants::kOne;

// Builds one record and then forces it into a moving state: second gear, speed 12, load on four
// wheels. build_record has to run before the assignments, since it fills the record they change.
// The values need not agree with each other beyond what the step reads, as the tests compare two
// runs from the same start and not against measured figures.
struct Setup {
    rules::Tables tables;
    std::unique_ptr<kelv::sim::Record> base = std::make_unique<kelv::sim::Record>();
    Setup() {
        const kelv::sim::Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
        tables = rules::tables(program, torv::sim::exact::Statics{});
        kelv::sim::build_record(kelv::test::turbo_car(), program, tables, kelv::sim::ConvertIn{}, *base, nullptr, nullptr);
        auto& b = base->layout.bytes;
        // Clears whatever the fixture's row held, so only the bytes set below are nonzero. b[1] is
        // the wheel count that by_hand reads for the class grip bonus.
        b = {};
        b[1] = 4, b[2] = 2, b[7] = 2, b[8] = 2, b[11] = 0, b[12] = 2, b[15] = 0, b[16] = 1;
        b[19] = 0, b[20] = 0, b[21] = 1, b[22] = 1, b[27] = 0, b[28] = 1, b[29] = 0, b[30] = 1;
        b[35] = 0, b[36] = 0, b[37] = 1, b[38] = 1;
        b[43] = 1, b[44] = 1, b[45] = 0xFF, b[46] = 0xFF, b[59] = 1, b[60] = 0, b[61] = 3, b[62] = 2;
        auto& c = base->car;
        c.dt = F{0x3C888888u};
        c.clutch_req = kOne;
        c.throttle = fl(0.8f);
        c.throttle_pedal = fl(0.8f);
        c.speed = fl(12.0f);
        // omega and rpm describe the same engine speed: 300 * 60 / (2 * pi) is 2864.8, stored as
        // 2865.
        c.omega = fl(300.0f);
        c.rpm = 2865;
        c.gear = 2;
        c.clutch = 1;
        // A nonzero z gives the slope product in hold_term a value, so the tests that start from
        // this record do not compare a zero there.
        c.ground_fwd.z = fl(0.05f);
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = fl(3000.0f);
            c.w[i].rim_speed = fl(12.5f);
            c.w[i].slip_ratio = fl(0.05f);
            c.w[i].hub_vx = fl(12.0f);
            c.w[i].hub_vy = fl(0.3f);
        }
    }
};

// Built on first use and shared by the tests. It is const, so each test copies the base record or
// the tables before changing them.
const Setup& setup() {
    static const Setup s;
    return s;
}

// Copies raw bytes, padding included, which a member by member assignment need not do. same()
// depends on this: two records that start from copy() differ only where a step wrote different
// bytes. Both hold only while Record is plain data.
void copy(kelv::sim::Record& to, const kelv::sim::Record& from) { std::memcpy(&to, &from, sizeof to); }
// Compares bits and not values, so +0 against -0 counts as a difference, and so does a stray write
// to a field that no test names.
bool same(const kelv::sim::Record& a, const kelv::sim::Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The step by hand in its order.
void by_hand(kelv::sim::Record& r, const rules::Tables& t, const std::array<F, 3>* grips, int airborne = -1) {
    // airborne picks the source of the flag: the default -1 asks rules::airborne, while 0 and 1
    // force it, so a test can run the same step with either answer.
    auto& c = r.car;
    auto& x = r.extra;
    rules::engine_torques(c, x.drive, rules::condition_figures(t.condition), t.condition.oil_wear_off != 0);
    // rolling and drag are read before rolling_resistance runs further down, so the sum takes the
    // values present at this point of the step. Moving these lines below that call could change
    // the operands.
    const F rr = torv::ee::add(c.rolling, c.drag);
    // The mass is multiplied in first and the constant second. Each product is rounded by itself,
    // so another grouping can give other bits and fail the byte comparison.
    const F m1 = torv::ee::mul(c.ground_fwd.z, c.p.mass);
    const F m = torv::ee::mul(m1, F{0x411CCCCCu});
    const F d = torv::ee::sub(rr, m);
    // Negates by flipping the sign bit after the subtraction. Swapping the operands is not the
    // same: with both at zero the swapped form gives +0, this one 0x80000000.
    x.aid.hold_term = F{d.bits ^ 0x80000000u};
    // wear_grip has to come before peak_force, which takes its result as an argument.
    const bool g = rules::wear_grip(c, x.wear, x.tire, r.layout, t.wear);
    rules::peak_force(c, x.tire, r.layout, g, grips);
    rules::slip_angles(c, r.layout);

    // The steps above match prep_tires; dynamics starts here. The class grip test relies on this
    // split when it runs the next three calls on a copy taken after prep_tires.
    rules::brakes_and_clutch(c, x.drive, r.layout);
    rules::rolling_resistance(c, r.layout, t.road);
    rules::tire_curves(c, x.tire, r.layout);
    // Control codes 1 and 2 ask for the bonus, and a nonzero driver_kind asks for it under every
    // code. Codes 0 and 3 with driver_kind 0 go without.
    if (c.control == 1 || c.control == 2 || c.driver_kind != 0) {
        // The mask keeps the index within the four entries whatever byte drive_class holds; the
        // random test feeds it full-range bytes. The entry is signed, so a grip can fall as well
        // as rise.
        const int a = t.class_grip[c.p.drive_class & 3];
        if (a != 0) {
            // The byte is a percentage: 20 gives a factor of about 1.2, -100 one of about 0, and
            // -128 one of about -0.28, which turns the sign. Nothing clamps it.
            const F s = torv::ee::mul(torv::ee::from_int(a), F{0x3C23D70Au});
            const F l = torv::ee::add(kOne, s);
            // The layout may name six wheels, but at most the first four are scaled.
            const int n = r.layout.bytes[1] > 4 ? 4 : r.layout.bytes[1];
            for (int i = 0; i < n; ++i) {
                // The place of this loop matters: tire_curves above sets circle, so a scale
                // applied earlier would be lost, and the force steps below must already see the
                // scaled values.
                c.w[i].slip_fade = torv::ee::mul(c.w[i].slip_fade, l);
                c.w[i].circle = torv::ee::mul(c.w[i].circle, l);
            }
        }
    }
    rules::tire_long_force(c, r.layout, t.slip);
    rules::tire_slip_force(c, x.tire, r.layout, t.slip_force);
    rules::forward_step(c, x.chassis, x.tire, r.layout);
    rules::wheel_torques(c, x.drive, r.layout);
    // Only layout 7 runs this step. The random test cycles the layout from 0 to 11, so 50 of its
    // 600 cases come through here.
    if (x.drive.d.layout == 7) rules::front_motors(c, x.drive, x.tire, r.layout, t.drive.motor);
    rules::vectoring(c, x.drive, r.layout);
    rules::axle_step(c, x.drive, r.layout, t.drive);
    rules::wheel_speeds(c, x.drive, r.layout);
    rules::engine_speed(c, x.drive, r.layout, &t.drive);
    rules::gear_step(c, x.drive, r.layout, x.tire, t.drive);
    // The flag is worked out once, after the driveline steps, and the same answer goes to
    // lateral_yaw and stop_hold, so the two cannot disagree within a step.
    const bool f = airborne < 0 ? rules::airborne(c, r.layout) : airborne != 0;
    rules::lateral_yaw(c, x.chassis, x.tire, r.layout, f, t.slip_force, grips);
    rules::stop_hold(c, r.layout, f);
}

// Both halves must get the same grips pointer, because by_hand gives one pointer to peak_force in
// the first half and to lateral_yaw in the second.
void whole(kelv::sim::Record& r, const rules::Tables& t, const std::array<F, 3>* grips) {
    rules::prep_tires(r.car, r.extra, r.layout, t, grips);
    rules::dynamics(r.car, r.extra, r.layout, t, grips);
}

TEST(ForceStep, EqualsItsLeafStepsInOrder) {
    // The fixed seed makes a failing n repeatable. Adding, removing or reordering a draw changes
    // every case after it.
    std::mt19937 rng(0x5EED1072u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto a = std::make_unique<kelv::sim::Record>();
    auto b = std::make_unique<kelv::sim::Record>();
    rules::Tables t = setup().tables;
    std::array<std::uint8_t, 64> bytes{};
    bytes[44] = 50, bytes[45] = 60, bytes[51] = 20, bytes[52] = 40, bytes[49] = 10, bytes[50] = 30, bytes[47] = 20;
    const rules::WearRules event = rules::wear_rules(rules::wear_rules_block(bytes, false, kelv::sim::Program{}));
    const std::array<F, 3> grips{fl(1.1f), fl(0.9f), fl(1.3f)};
    int scaled = 0, shifted = 0;
    for (int n = 0; n < 600; ++n) {
        copy(*a, *setup().base);
        auto& c = a->car;
        // 12 and 13 share no factor, so layouts and wheel counts do not move in step: each layout
        // meets both the four and the six wheel count.
        a->extra.drive.d.layout = static_cast<std::uint8_t>(n % 12);
        a->layout.bytes[1] = static_cast<std::uint8_t>(n % 13 == 0 ? 6 : 4);
        c.control = static_cast<std::int8_t>(rng() % 4);
        c.driver_kind = static_cast<std::uint8_t>(rng() % 3 == 0);
        c.p.drive_class = static_cast<std::uint8_t>(rng());
        t.class_grip = {static_cast<std::int8_t>(rng() % 3 == 0 ? 0 : rng()), 20, -100, -128};
        t.wear = rng() % 2 ? event : rules::WearRules{};
        c.throttle = fl(0.5f + 0.5f * u(rng));
        c.brake_pedal = fl(rng() % 4 == 0 ? 0.5f + 0.5f * u(rng) : 0.0f);
        c.speed = fl(20.0f + 20.0f * u(rng));
        c.steer_cmd = fl(0.3f * u(rng));
        c.rpm = static_cast<std::int16_t>(4000 + 3500 * u(rng));
        c.omega = fl(0.1047f * static_cast<float>(c.rpm));
        c.gear = static_cast<std::uint8_t>(rng() % 7);
        c.clutch = static_cast<std::uint8_t>(rng() % 4);
        c.pedal_style = static_cast<std::uint8_t>(rng() % 7);
        for (int i = 0; i < 4; ++i) {
            c.w[i].slip_ratio = fl(0.2f * u(rng));
            c.w[i].rim_speed = fl(20.0f + 20.0f * u(rng));
            c.w[i].hub_vy = fl(2.0f * u(rng));
            // Each wheel has about one chance in nine of no load, so all four at once comes up
            // about once in 6561 cases. That is why the airborne state has its own test below.
            c.w[i].load = rng() % 9 == 0 ? F{} : fl(3000.0f + 1000.0f * u(rng));
            c.w[i].brake = c.brake_pedal;
            c.w[i].wear = fl(200000.0f * u(rng));
        }
        const std::array<F, 3>* g = rng() % 2 ? &grips : nullptr;
        // Taken after the last draw and before either run, so both sides start from identical
        // bytes.
        copy(*b, *a);
        // Saved because whole() may change the gear in place; the count of shifts below compares
        // against it.
        const std::uint8_t gear = c.gear;
        whole(*a, t, g);
        by_hand(*b, t, g);
        ASSERT_TRUE(same(*a, *b)) << n;
        scaled += (c.control == 1 || c.control == 2 || c.driver_kind != 0) && t.class_grip[c.p.drive_class & 3] != 0;
        shifted += gear != a->car.gear;
    }
    // These counts keep the loop from passing without reaching the interesting branches. About two
    // thirds of the cases ask for the bonus and about eleven in twelve of those find a nonzero
    // byte, so some 367 are expected.
    EXPECT_GT(scaled, 100);
    EXPECT_GT(shifted, 20);
}

TEST(ForceStep, ClassGripOnlyForTheCodesThatAskAndByItsByte) {
    struct Case {
        const char* name;
        std::int8_t control;
        std::uint8_t driver_kind;
        std::int8_t grip;
        bool scaled;
    };
    for (const Case k : {Case{"player", 0, 0, 20, false}, Case{"code 3", 3, 0, 20, false}, Case{"code 1", 1, 0, 20, true},
                         Case{"code 2", 2, 0, -100, true}, Case{"driver kind", 0, 1, -128, true},
                         Case{"byte 0", 1, 0, 0, false}}) {
        auto r = std::make_unique<kelv::sim::Record>();
        copy(*r, *setup().base);
        rules::Tables t = setup().tables;
        // With all four entries equal, the result does not depend on the drive class of the built
        // car.
        t.class_grip = {k.grip, k.grip, k.grip, k.grip};
        r->car.control = k.control;
        r->car.driver_kind = k.driver_kind;
        // Six wheels in the layout make the limit of four take part in every case.
        r->layout.bytes[1] = 6;
        rules::prep_tires(r->car, r->extra, r->layout, t, nullptr);
        // A copy taken between the two halves and run through tire_curves gives circle as it
        // stands just before the bonus, which dynamics itself does not expose.
        auto curves = std::make_unique<kelv::sim::Record>();
        copy(*curves, *r);
        rules::brakes_and_clutch(curves->car, curves->extra.drive, curves->layout);
        rules::rolling_resistance(curves->car, curves->layout, t.road);
        rules::tire_curves(curves->car, curves->extra.tire, curves->layout);
        const F l = torv::ee::add(kOne, torv::ee::mul(torv::ee::from_int(k.grip), F{0x3C23D70Au}));
        std::array<F, 4> fade{};
        // dynamics scales slip_fade in place, so the value left by prep_tires has to be saved
        // first.
        for (int i = 0; i < 4; ++i) fade[i] = r->car.w[i].slip_fade;
        rules::dynamics(r->car, r->extra, r->layout, t, nullptr);
        for (int i = 0; i < 4; ++i) {
            const F want_fade = k.scaled ? torv::ee::mul(fade[i], l) : fade[i];
            const F want_circle = k.scaled ? torv::ee::mul(curves->car.w[i].circle, l) : curves->car.w[i].circle;
            EXPECT_EQ(r->car.w[i].slip_fade.bits, want_fade.bits) << k.name << " wheel " << i;
            EXPECT_EQ(r->car.w[i].circle.bits, want_circle.bits) << k.name << " wheel " << i;
        }
    }
}

TEST(ForceStep, ClassGripByteZeroMultipliesNothing) {
    auto r = std::make_unique<kelv::sim::Record>();
    copy(*r, *setup().base);
    // A curve of one point whose value is the smallest denormal makes tire_curves set circle to
    // exactly that pattern, a number that no product with 1.0 would keep.
    for (auto& tire : r->extra.tire.tire) {
        tire.curve_c.n = 1;
        tire.curve_c.x[0] = F{};
        tire.curve_d[0] = F{0x00000001u};
    }
    rules::Tables t = setup().tables;
    t.class_grip = {};
    r->car.control = 1;
    rules::prep_tires(r->car, r->extra, r->layout, t, nullptr);
    rules::dynamics(r->car, r->extra, r->layout, t, nullptr);
    EXPECT_EQ(r->car.w[0].circle.bits, 0x00000001u);
    // Shows that the check above can tell the two apart: had a byte of 0 led to a multiplication
    // by 1.0, circle would be 0.
    EXPECT_EQ(torv::ee::mul(F{0x00000001u}, kOne).bits, 0u) << "a product with 1.0 would flush it";
}

// "When a is 0, nothing more is done in this step": the bonus's step, not the whole call.
TEST(ForceStep, ClassGripByteZeroStillRunsTheRestOfTheStep) {
    auto a = std::make_unique<kelv::sim::Record>();
    auto b = std::make_unique<kelv::sim::Record>();
    copy(*a, *setup().base);
    rules::Tables t = setup().tables;
    t.class_grip = {};
    a->car.control = 1;
    a->car.vel = {fl(12.0f), F{}, F{}};
    a->car.fwd = {kOne, F{}, F{}};
    copy(*b, *a);
    whole(*a, t, nullptr);
    by_hand(*b, t, nullptr);
    EXPECT_TRUE(same(*a, *b));
    // These two checks show that the steps did change the record, so the equality above is not
    // between two untouched copies.
    EXPECT_NE(a->car.speed.bits, setup().base->car.speed.bits) << "the forward step ran";
    EXPECT_NE(a->car.axle_speed[1].bits, setup().base->car.axle_speed[1].bits) << "the driveline ran";
}

TEST(ForceStep, EveryLoadZeroIsAirborneForBothMotionSteps) {
    auto a = std::make_unique<kelv::sim::Record>();
    copy(*a, *setup().base);
    for (auto& w : a->car.w) w.load = F{};
    // Sideways speed and lateral acceleration give the flag something to act on. If both flag
    // values led to the same motion, the last check would fail.
    a->car.vel = {fl(12.0f), fl(1.0f), F{}};
    a->car.a_y = fl(3.0f);
    auto up = std::make_unique<kelv::sim::Record>();
    auto down = std::make_unique<kelv::sim::Record>();
    copy(*up, *a);
    copy(*down, *a);
    whole(*a, setup().tables, nullptr);
    by_hand(*up, setup().tables, nullptr, 1);
    by_hand(*down, setup().tables, nullptr, 0);
    EXPECT_TRUE(same(*a, *up));
    EXPECT_FALSE(same(*a, *down)) << "the flag changes the motion";
}

TEST(ForceStep, HoldDragIsTheNegatedDifference) {
    auto r = std::make_unique<kelv::sim::Record>();
    copy(*r, *setup().base);
    // With every term zero the difference is +0, and flipping its sign gives the pattern checked
    // below. A plain subtraction with swapped operands would leave 0 here.
    r->car.rolling = F{};
    r->car.drag = F{};
    r->car.ground_fwd.z = F{};
    rules::prep_tires(r->car, r->extra, r->layout, setup().tables, nullptr);
    EXPECT_EQ(r->extra.aid.hold_term.bits, 0x80000000u);
    r->car.rolling = fl(100.0f);
    r->car.ground_fwd.z = fl(0.5f);
    rules::prep_tires(r->car, r->extra, r->layout, setup().tables, nullptr);
    // Repeats the step's grouping, slope times mass and then the constant. drag is still zero from
    // above, so the sum of resistances is exactly 100.
    const F m = torv::ee::mul(torv::ee::mul(fl(0.5f), r->car.p.mass), F{0x411CCCCCu});
    EXPECT_EQ(r->extra.aid.hold_term.bits, (-torv::ee::sub(fl(100.0f), m)).bits);
}

} // namespace
