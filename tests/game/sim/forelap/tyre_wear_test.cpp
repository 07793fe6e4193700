/*
 * Checks the tyre and flap steps in two ways: random cars go through each step and its plain
 * counterpart and must end up identical, and small fixed setups are compared with values worked
 * out by hand. The steps change a car in place, reading part, wear, pit or step settings passed
 * beside it. The fixed cases start from tyres(), and the flap cases from flapping(), which quiets
 * tyres() further. The flap step also advances a random register handed in by the caller, so the
 * order of calls on one register is part of the result. Many expectations compare bit patterns, so
 * a last-bit rounding change or a zero of the other sign counts as a failure.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/forelap/forelap.h"

#include "engine/sim/exact/vu0_random.h"
#include "tests/game/sim/forelap/step_cars.h"
#include "tests/game/sim/forelap/step_plain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using test::StepCase;
using test::StepRandom;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::to_host;
using torv::sim::exact::first_difference;

using torv::ee::constants::kOne;

TEST(ForelapTyres, WearStepsEqualTheirPlainFormsOnRandomCars) {
    // The fixed seed makes a failing n reproducible. The draws at the end of each round come from
    // this same generator, so adding or removing one changes every later case.
    StepRandom rnd(0x142u);
    for (int n = 0; n < 4000; ++n) {
        const StepCase c = rnd.step_case();
        {
            // Both sides get a fresh copy of c in each block, so one step's output never feeds the
            // next and a mismatch points at the step named in the message.
            StepCase a = test::copy(c), b = test::copy(c);
            tyres_start(*a.car, a.part, a.wear);
            plain::tyres_start(*b.car, b.part, b.wear);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "tyres_start " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            tire_wear(*a.car, a.part, a.wear);
            plain::tire_wear(*b.car, b.part, b.wear);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "tire_wear " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            wear_flags(*a.car, a.part, a.wear, a.pit);
            plain::wear_flags(*b.car, b.part, b.wear, b.pit);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "wear_flags " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            torv::Vu0Random ra, rb;
            // The OR keeps sign and exponent at those of 1.0 and randomises just the 23 mantissa
            // bits, so the register reads as a float from 1 up to but not including 2. Both sides
            // must start from the same value.
            ra.r = rb.r = 0x3F800000u | (rnd.word() & 0x7FFFFFu);
            flaps(*a.car, a.part, a.step, ra);
            plain::flaps(*b.car, b.part, b.step, rb);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "flaps " << n;
            // Equal cars are not enough: a draw that happened to push nothing would leave no trace
            // in the car, but it would move the register.
            ASSERT_EQ(ra.r, rb.r) << n;
        }
    }
}

// Four wheels on surface 2, wear on with limits -1000, 5000, 20000, 40000.
StepCase tyres() {
    // Fields not overwritten below keep the random values of this seed. A test that comes to
    // depend on another field should set it here or in its own body.
    StepRandom rnd(11);
    StepCase c = rnd.step_case();
    Car& car = *c.car;
    c.part.layout = rules::default_wheel_layout();
    // The values are matched to fields by position, so reordering the fields of the wear settings
    // would silently change their meaning here.
    c.wear = {from_int(-1000), from_host(0.1f), from_int(5000), from_host(0.05f), from_int(20000),
              from_host(0.2f),  from_int(40000), from_host(0.6f), from_host(0.7f), from_int(1)};
    car.x535 = 0;
    car.control = 0;
    // With a step of one second, the wear added by a call equals the rate per second.
    car.dt = kOne;
    for (auto& r : c.part.tire.tire) r.wear_rate = from_host(0.5f);
    car.p.wear_load_offset = {F{}, F{}};
    car.p.wear_load_gain = {from_host(0.5f), from_host(0.5f)};
    for (auto& w : car.w) {
        w.surface = 2;
        w.load = from_int(1000);
        w.slip_intensity = from_host(0.5f);
        w.wear = F{};
        w.wear_grip = kOne;
        w.x28 = 0;
    }
    c.pit = PitRule{};
    return c;
}

TEST(ForelapTyres, StartAtTheBottomOfTheEarlyStage) {
    StepCase c = tyres();
    for (auto& w : c.car->w) {
        // Nonzero leftovers, so that the zeros expected below prove a reset and not an untouched
        // field.
        w.wear_byte = 9;
        w.brake_heat = from_int(3);
    }
    tyres_start(*c.car, c.part, c.wear);
    for (const auto& w : c.car->w) {
        EXPECT_EQ(w.wear.bits, from_int(-1000).bits);
        EXPECT_EQ(w.wear_level, -63);
        // The expected grip goes through the same emulated subtraction, since host rounding could
        // differ in the last bit.
        EXPECT_EQ(w.wear_grip.bits, torv::ee::sub(kOne, from_host(0.1f)).bits);
        EXPECT_EQ(w.wear_byte, 0);
        EXPECT_EQ(w.brake_heat.bits, 0u);
    }
    // Without wear: new tyres of full grip.
    c.wear.wear_limit = F{};
    // The same car is used again, so the -1000 and the lowered grip of the first start must be
    // overwritten, not merely left alone.
    tyres_start(*c.car, c.part, c.wear);
    for (const auto& w : c.car->w) {
        EXPECT_EQ(w.wear.bits, 0u);
        EXPECT_EQ(w.wear_grip.bits, kOne.bits);
        EXPECT_EQ(w.wear_level, 0);
    }
}

TEST(ForelapTyres, WearGrowsWithLoadAndSlip) {
    StepCase c = tyres();
    tire_wear(*c.car, c.part, c.wear);
    // r = 0.5 x 0.5, d = 1000 x 0.5: 125 a second; shown 0.25 x 255.
    for (const auto& w : c.car->w) {
        EXPECT_EQ(w.wear.bits, from_int(125).bits);
        // 0.25 x 255 is 63.75, and the byte drops the fraction.
        EXPECT_EQ(w.wear_byte, 63);
    }
    // The slip cap below the slip caps the rate.
    StepCase capped = tyres();
    // The slip of 0.5 is held to 0.25, so r = 0.25 x 0.5 = 0.125 and the wear is 0.125 x 500 =
    // 62.5.
    capped.wear.wear_scale = from_host(0.25f);
    tire_wear(*capped.car, capped.part, capped.wear);
    EXPECT_EQ(capped.car->w[0].wear.bits, from_host(62.5f).bits);
    // The byte saturates.
    StepCase hot = tyres();
    for (auto& w : hot.car->w) w.slip_intensity = from_int(100);
    // The cap has to be raised too, or it would hold the slip down. With it out of the way r = 100
    // x 0.5 = 50, and 50 x 255 is far beyond a byte.
    hot.wear.wear_scale = from_int(1000);
    tire_wear(*hot.car, hot.part, hot.wear);
    EXPECT_EQ(hot.car->w[0].wear_byte, 255);
}

TEST(ForelapTyres, WheelsThatDoNotWear) {
    StepCase c = tyres();
    c.car->w[0].surface = 1;
    // This is negative zero: a wheel with no load must be recognised whichever sign its zero
    // carries.
    c.car->w[1].load = F{0x80000000u};
    c.car->p.wear_load_offset[1] = from_int(-5000); // rear: a negative load line
    for (auto& w : c.car->w) w.wear_byte = 77;
    tire_wear(*c.car, c.part, c.wear);
    for (int i = 0; i < 4; ++i) {
        // The old 77 must go in both cases. Wheels 0 and 1 drop to 0, while the rear pair has a
        // load line of 1000 x 0.5 - 5000 = -4500, which adds no wear but still shows 0.25 x 255.
        EXPECT_EQ(c.car->w[i].wear.bits, 0u) << i;
        // The negative load line still shows its slip.
        EXPECT_EQ(c.car->w[i].wear_byte, i < 2 ? 0 : 63) << i;
    }
    // Wear off: nothing is touched, not even the bytes.
    StepCase off = tyres();
    off.wear.wear_limit = F{};
    for (auto& w : off.car->w) w.wear_byte = 77;
    // A copy of the whole car, so a write to any compared field shows up, not just one to wear or
    // the bytes.
    const Car before = *off.car;
    tire_wear(*off.car, off.part, off.wear);
    EXPECT_EQ(first_difference(*off.car, before), "");
    // Flagged ground clears the bytes and wears nothing.
    StepCase flagged = tyres();
    flagged.car->x535 = 0x10;
    for (auto& w : flagged.car->w) w.wear_byte = 77;
    tire_wear(*flagged.car, flagged.part, flagged.wear);
    for (const auto& w : flagged.car->w) {
        EXPECT_EQ(w.wear_byte, 0);
        EXPECT_EQ(w.wear.bits, 0u);
    }
}

TEST(ForelapTyres, PitFlags) {
    // wear and grip go to all four wheels, x28 to wheel 3 alone. x535 is the flag byte before the
    // call and expect the same byte after it, so bits already set, such as 0x01, must survive.
    struct Row {
        const char* what;
        float wear, grip;
        std::int8_t control;
        std::uint32_t mode;
        std::uint8_t x28, on, x535, expect;
    };
    const Row rows[] = {
        {"usable", 100.0f, 0.9f, 0, 0, 0, 1, 0, 0},
        {"worn", 100.0f, 0.5f, 0, 0, 0, 1, 0, 0x04},
        {"worn computer", 100.0f, 0.5f, 2, 0, 0, 1, 0, 0x0C},
        {"worn computer 1", 100.0f, 0.5f, 1, 0, 0, 1, 0x01, 0x0D},
        {"worn other control", 100.0f, 0.5f, 3, 0, 0, 1, 0, 0x04},
        {"early stage any grip", -10.0f, 0.1f, 0, 0, 0, 1, 0, 0},
        {"taken in hand", 100.0f, 0.5f, 0, 0, 0, 1, 0x08, 0x08},
        {"rule off", 100.0f, 0.5f, 0, 0, 0, 0, 0, 0},
        {"mode 4 player marked", 100.0f, 0.9f, 0, 4, 1, 1, 0, 0x04},
        {"mode 4 computer marked", 100.0f, 0.9f, 1, 4, 1, 1, 0, 0},
        {"mode 0 player marked", 100.0f, 0.9f, 0, 0, 1, 1, 0, 0},
    };
    for (const Row& r : rows) {
        StepCase c = tyres();
        for (auto& w : c.car->w) {
            w.wear = from_host(r.wear);
            w.wear_grip = from_host(r.grip);
        }
        // One marked wheel out of four has to be enough to flag the car in mode 4.
        c.car->w[3].x28 = r.x28;
        c.car->control = r.control;
        c.car->x535 = r.x535;
        c.pit = {r.on, r.mode};
        wear_flags(*c.car, c.part, c.wear, c.pit);
        EXPECT_EQ(c.car->x535, r.expect) << r.what;
    }
    // Without wear every tyre is usable.
    StepCase off = tyres();
    off.wear.wear_limit = F{};
    for (auto& w : off.car->w) w.wear_grip = F{};
    wear_flags(*off.car, off.part, off.wear, off.pit);
    EXPECT_EQ(off.car->x535, 0);
    // Once bits 2 and 3 are set the car is not checked again.
    StepCase twice = tyres();
    twice.car->control = 2;
    for (auto& w : twice.car->w) w.wear_grip = F{};
    wear_flags(*twice.car, twice.part, twice.wear, twice.pit);
    // Bit 2 is taken away by hand while bit 3 stays. A call that raised bit 2 again would give
    // 0x0C.
    twice.car->x535 = 0x08;
    wear_flags(*twice.car, twice.part, twice.wear, twice.pit);
    EXPECT_EQ(twice.car->x535, 0x08);
}

// Removes the pushes, spring and damping from tyres(), so a flap moves by its own rate alone and
// each test switches on just what it measures. The step is still one second unless the test
// changes it.
StepCase flapping() {
    StepCase c = tyres();
    c.step.flap_accel = F{};
    c.step.flap_kick_chance = F{};
    c.step.flap_rough_chance = F{};
    c.step.flap_spring = F{};
    c.step.flap_damping = F{};
    c.car->a_x = F{};
    for (auto& row : c.part.tire.tire_index) row.fill(0);
    return c;
}

TEST(ForelapFlaps, StopsAtTheEnds) {
    StepCase c = flapping();
    // Over one second 0.9 + 1 would reach 1.9, so the flap is put back on the end at 1 and its
    // rate is cleared. Wheel 1 mirrors this at -1.
    c.car->w[0].flap = from_host(0.9f);
    c.car->w[0].flap_v = from_int(1);
    c.car->w[1].flap = from_host(-0.9f);
    c.car->w[1].flap_v = from_int(-1);
    c.car->w[2].flap = kOne;
    c.car->w[2].flap_v = F{};
    c.car->w[3].flap = F{0xBF800000u};
    c.car->w[3].flap_v = F{};
    torv::Vu0Random r;
    r.init(0.1f);
    flaps(*c.car, c.part, c.step, r);
    EXPECT_EQ(c.car->w[0].flap.bits, kOne.bits);
    EXPECT_EQ(c.car->w[0].flap_v.bits, 0u);
    EXPECT_EQ(c.car->w[1].flap.bits, 0xBF800000u);
    EXPECT_EQ(c.car->w[1].flap_v.bits, 0u);
    // Landing exactly on an end (a rate too small to move it): it stays, its rate kept.
    const F tiny = from_host(1e-9f);
    c.car->w[2].flap = kOne;
    c.car->w[2].flap_v = tiny;
    c.car->w[3].flap = F{0xBF800000u};
    c.car->w[3].flap_v = -tiny;
    flaps(*c.car, c.part, c.step, r);
    EXPECT_EQ(c.car->w[2].flap.bits, kOne.bits);
    EXPECT_EQ(c.car->w[2].flap_v.bits, tiny.bits);
    EXPECT_EQ(c.car->w[3].flap.bits, 0xBF800000u);
    EXPECT_EQ(c.car->w[3].flap_v.bits, (-tiny).bits);
}

TEST(ForelapFlaps, AKickPushesAlongTheHubSpeed) {
    StepCase c = flapping();
    c.step.flap_kick_chance = from_int(10); // every draw kicks
    c.step.flap_kick = from_host(0.01f);
    c.car->dt = F{0x3C888888u};
    for (auto& w : c.car->w) {
        w.flap = F{};
        w.flap_v = F{};
        w.hub_vx = from_int(10);
    }
    // The one reversed wheel shows that the kick takes its sign from the hub speed.
    c.car->w[1].hub_vx = from_int(-10);
    torv::Vu0Random r;
    r.init(0.1f);
    flaps(*c.car, c.part, c.step, r);
    EXPECT_GT(to_host(c.car->w[0].flap_v), 0.0f);
    EXPECT_LT(to_host(c.car->w[1].flap_v), 0.0f);
}

// The draws of two cars of four wheels, replayed from the seed: each wheel's kick (worth 1)
// and rough push (worth 2) show which draws it took, so the order is car, wheel, kick, rough.
TEST(ForelapFlaps, DrawsComeByCarThenWheelKickBeforeRough) {
    std::vector<StepCase> cars;
    for (int k = 0; k < 2; ++k) {
        StepCase c = flapping();
        c.step.flap_kick_chance = from_host(0.5f);
        c.step.flap_rough_chance = from_host(0.5f);
        c.step.flap_kick = from_host(0.25f);
        c.step.flap_rough = kOne;
        // A kick adds 0.25 x 4 x 1/64 and a rough push 1 x 2 x 1/64 to the rate. A power of two
        // keeps both exact, so multiplying by 64 later gives back whole numbers.
        c.car->dt = F{0x3C800000u}; // 1/64
        for (auto& row : c.part.tire.tire_index) row.fill(1); // rough everywhere
        for (auto& w : c.car->w) {
            w.flap = F{};
            w.flap_v = F{};
            w.hub_vx = from_int(4);
            w.rim_speed = from_int(2);
            w.load = from_int(100);
        }
        // Car 0's wheel 1 and car 1's wheel 2 are lifted: no rough draw.
        c.car->w[k == 0 ? 1 : 2].load = F{};
        cars.push_back(std::move(c));
    }
    torv::Vu0Random r;
    r.init(0.1f);
    // One register runs through both cars, so the second car's draws continue where the first
    // car's ended.
    for (StepCase& c : cars) flaps(*c.car, c.part, c.step, r);

    torv::Vu0Random replay;
    replay.init(0.1f);
    // Each call advances replay, so it must be called exactly once per draw expected from the
    // step.
    const auto below_half = [&] { return to_host(torv::sim::exact::vu0_random(replay)) < 0.5f; };
    std::vector<int> expected, seen;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) {
            const bool lifted = i == (k == 0 ? 1 : 2);
            int code = below_half() ? 1 : 0;
            // The lifted test has to come first: short-circuiting then skips the draw itself.
            // Swapping the operands would consume a draw for a lifted wheel and shift all later
            // ones.
            if (!lifted && below_half()) code += 2;
            expected.push_back(code);
            // The readout is 0 for no push, 1 for a kick, 2 for a rough push and 3 for both.
            seen.push_back(static_cast<int>(to_host(cars[static_cast<std::size_t>(k)].car->w[i].flap_v) * 64.0f));
        }
    EXPECT_EQ(seen, expected);
    // Catches surplus draws after the last wheel, which the codes cannot show.
    EXPECT_EQ(r.r, replay.r);
    // Both pushes occur among these draws, so the readout tells them apart.
    EXPECT_NE(std::count(expected.begin(), expected.end(), 1) + std::count(expected.begin(), expected.end(), 3), 0);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 2) + std::count(expected.begin(), expected.end(), 3), 0);
}

TEST(Vu0Random, FirstDrawFromTheSessionSeed) {
    torv::Vu0Random r;
    r.init(0.1f);
    // Seeding keeps the mantissa of 0.1f, 0x4CCCCD, under the exponent of 1.0.
    ASSERT_EQ(r.r, 0x3FCCCCCDu);
    const F u = torv::sim::exact::vu0_random(r);
    EXPECT_EQ(r.r, 0x3F99999Bu);
    // m x 2^-23 for m = 0x19999B, exactly.
    EXPECT_EQ(static_cast<double>(to_host(u)), static_cast<double>(0x19999B) / 8388608.0);
    // A register of mantissa 0 gives +0 and stays.
    torv::Vu0Random z;
    // With no mantissa bit set the register has nothing to feed back, so a seed such as 1.0 would
    // yield zero on every draw.
    z.r = 0x3F800000u;
    EXPECT_EQ(torv::sim::exact::vu0_random(z).bits, 0u);
    EXPECT_EQ(z.r, 0x3F800000u);
}

} // namespace
} // namespace kelv::sim::forelap
