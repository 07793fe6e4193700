// A car's fuel: the race start's tank, the masses, the burn and the nitrous bottle by engine
// torque, and the economy figure, by tables of cases on a car literal and against plain forms.

#include "game/sim/rules/fuel.h"

#include "game/sim/record/record.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float v) { return torv::ee::from_host(v); }

// The inputs are flag, tank_litres and margin; tank and fuel are the litres expected afterwards. A
// flag of 0 leaves both at zero whatever the size.
struct StartCase {
    const char* name;
    std::uint8_t flag;
    std::uint8_t tank_litres;
    std::uint8_t margin;
    float tank, fuel;
};

TEST(FuelStart, FillsTheTankLessTheMargin) {
    // The margin comes off the tank and stops at empty: 60 less 5 leaves 55, while 60 less 200
    // gives 0 and not -140. The tank size itself stays 60 in both.
    const StartCase cases[] = {
        {"rule_off", 0, 60, 5, 0, 0},
        {"no_tank_size", 1, 0, 5, 0, 0},
        {"margin_zero_full", 1, 60, 0, 60, 60},
        {"margin_taken", 1, 60, 5, 60, 55},
        {"margin_above_tank", 1, 60, 200, 60, 0},
        {"margin_equal_tank", 1, 60, 60, 60, 0},
    };
    for (const StartCase& c : cases) {
        auto r = std::make_unique<kelv::sim::Record>();
        rules::FuelState& s = r->extra.drive.fuel;
        r->car.p.mass = fl(1200.0f);
        s.base_mass = fl(900.0f);
        s.tank_litres = c.tank_litres;
        // Nonzero leftovers from an earlier race, so that each reset checked below is seen to
        // happen and does not pass on a field that was zero already.
        s.burnt = s.burnt_mark = s.distance_mark = fl(3.0f);
        s.economy = 77;
        s.economy_timer = 12;
        s.nitrous_power = fl(2.0f);
        s.nitrous_timer = 4;
        F mass, second;
        rules::fuel_start(r->car, s, c.flag, c.margin, mass, second);
        EXPECT_EQ(s.tank, fl(c.tank)) << c.name;
        EXPECT_EQ(s.fuel, fl(c.fuel)) << c.name;
        // The joined bits are zero only when all three values are +0; a -0 in one of them would
        // fail.
        EXPECT_EQ(s.burnt.bits | s.burnt_mark.bits | s.distance_mark.bits, 0u) << c.name;
        EXPECT_EQ(s.economy, 0) << c.name;
        // The timer starts at 1 and not 0, which makes the first fuel_economy call take a sample.
        // The sampling test below depends on it.
        EXPECT_EQ(s.economy_timer, 1) << c.name;
        EXPECT_EQ(s.nitrous_timer, 0) << c.name;
        EXPECT_EQ(s.nitrous_power.bits, 0u) << c.name;
        // A litre weighs 0.74, so 55 litres add 40.7: the masses become 1240.7 and 940.7. Both go
        // to the output arguments, and the bases are expected unchanged.
        const F fuel_mass = torv::ee::mul(s.fuel, F{0x3F3D70A3u});
        EXPECT_EQ(mass, torv::ee::add(fl(1200.0f), fuel_mass)) << c.name;
        EXPECT_EQ(second, torv::ee::add(fl(900.0f), fuel_mass)) << c.name;
        if (c.fuel == 0) {
            EXPECT_EQ(mass, fl(1200.0f)) << c.name << ": no fuel, the base masses";
            EXPECT_EQ(second, fl(900.0f)) << c.name;
        }
    }
}

// The fuel flag is 0 in both calls, so the bottle is filled by its own condition, a nonzero
// strength, and not by the fuel rule.
TEST(FuelStart, FillsTheBottleOnlyWithNitrousFitted) {
    torv::sim::exact::Car car{};
    rules::FuelState s;
    s.nitrous_capacity = fl(8.0f);
    s.nitrous_left = fl(1.5f);
    F mass, second;
    rules::fuel_start(car, s, 0, 0, mass, second);
    EXPECT_EQ(s.nitrous_left, fl(1.5f)) << "no strength keeps what is left";
    s.nitrous_strength = fl(0.3f);
    rules::fuel_start(car, s, 0, 0, mass, second);
    EXPECT_EQ(s.nitrous_left, fl(8.0f));
}

TEST(Masses, AddTheFuelsWeight) {
    torv::sim::exact::Car car{};
    car.p.mass = fl(1000.0f);
    rules::FuelState s;
    s.fuel = fl(50.0f);
    s.base_mass = fl(700.0f);
    F mass, second;
    rules::masses(car, s, mass, second);
    EXPECT_EQ(mass, torv::ee::add(fl(1000.0f), torv::ee::mul(fl(50.0f), F{0x3F3D70A3u})));
    // The check above uses the same constant as the rule, so these two compare against hand
    // figures: 50 litres at 0.74 add 37 to each base mass.
    EXPECT_NEAR(torv::ee::to_host(mass), 1037.0f, 0.01f);
    EXPECT_NEAR(torv::ee::to_host(second), 737.0f, 0.01f);
}

// The burn as the rules give it, one console operation a line.
struct PlainUse {
    static void use(torv::sim::exact::Car& car, rules::FuelState& s, std::uint8_t hybrid_kind, F torque) {
        namespace p = kelv::test::plain;
        // Kind 3 leaves before the first write, so not even the burst timer counts down. The byte
        // comparison of the hybrid test holds the rule to this.
        if (hybrid_kind == 3) return;
        s.nitrous_power = F{};
        // Keeps the timer as it was on entry. The burst is decided from this copy, so a timer of 1
        // drops to 0 and still gives nitrous in this step.
        const std::uint8_t t0 = s.nitrous_timer;
        if (t0 != 0) s.nitrous_timer = static_cast<std::uint8_t>(t0 - 1);
        // The exit comes after the countdown and the reset of nitrous_power: a car without drive
        // torque uses up its burst time but draws nothing from the bottle. p::zero also takes -0
        // and denormals.
        if (p::zero(torque) || p::lt(torque, F{})) return;
        // Radians a second to turns a minute: 628.3185 * 60 / 6.283185 is 6000.
        F rpm = torv::ee::mul(car.omega, F{0x42700000u});
        rpm = torv::ee::div(rpm, F{0x40C90FDAu});
        F power = torv::ee::mul(torque, rpm);
        power = torv::ee::div(power, F{0x45DB5612u});
        if (t0 != 0) {
            // power already includes the nitrous, so its share is strength / (1 + strength) of the
            // whole. A strength of 0.5 gives one third, not one half.
            const F share = torv::ee::mul(power, s.nitrous_strength);
            const F whole = torv::ee::add(s.nitrous_strength, F{0x3F800000u});
            s.nitrous_power = torv::ee::div(share, whole);
            const F drawn = torv::ee::mul(s.nitrous_power, car.dt);
            const F left = torv::ee::sub(s.nitrous_left, drawn);
            // An exact zero counts as empty too. Clearing the timer overrides the countdown above
            // and ends the burst, while nitrous_power keeps this step's full figure.
            if (p::zero(left) || p::lt(left, F{})) {
                s.nitrous_left = F{};
                s.nitrous_timer = 0;
            } else {
                s.nitrous_left = left;
            }
        }
        // The division comes first and every line rounds, so changing the order changes the last
        // bits; a test below looks for consumptions where this shows.
        F burn = torv::ee::div(s.consumption, F{0x4A229900u});
        burn = torv::ee::mul(burn, power);
        burn = torv::ee::mul(burn, car.dt);
        // burnt grows whether or not the tank loses anything. The economy figure is built on it
        // and so works without a tank too.
        s.burnt = torv::ee::add(s.burnt, burn);
        // Fuel is taken only when there is a tank and the car is not held. What is left stops at 0
        // and does not go negative.
        if (p::gt(s.tank, F{}) && !p::zero(s.tank) && car.hold == 0) {
            const F left = torv::ee::sub(s.fuel, burn);
            s.fuel = !p::zero(left) && p::lt(left, F{}) ? F{} : left;
        }
    }
};

// A car at 6000 rpm with 60 of 60 litres, 20 litres of nitrous at strength 0.5.
struct Running {
    // r must stay the first member: car and s are references into the record it owns, and members
    // are initialised in the order they are declared.
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    torv::sim::exact::Car& car = r->car;
    rules::FuelState& s = r->extra.drive.fuel;
    Running() {
        car.omega = fl(628.3185f);
        car.dt = fl(1.0f / 60.0f);
        s.tank = s.fuel = fl(60.0f);
        s.consumption = fl(250.0f);
        s.nitrous_strength = fl(0.5f);
        s.nitrous_left = fl(20.0f);
    }
};

TEST(FuelUse, NoTorqueBurnsNothingAndCountsTheBurstDown) {
    // Four ways of having no drive torque: +0, -0, a denormal that the console arithmetic treats
    // as zero, and a negative torque. Each must count the timer from 3 to 2 and clear the old
    // power of 9.
    for (const F torque : {F{}, F{0x80000000u}, F{0x00012345u}, fl(-50.0f)}) {
        Running k;
        k.s.nitrous_timer = 3;
        k.s.nitrous_power = fl(9.0f);
        k.s.burnt = fl(1.0f);
        rules::fuel_use(k.car, k.s, 1, torque);
        EXPECT_EQ(k.s.nitrous_timer, 2);
        EXPECT_EQ(k.s.nitrous_power.bits, 0u);
        EXPECT_EQ(k.s.burnt, fl(1.0f));
        EXPECT_EQ(k.s.fuel, fl(60.0f));
        EXPECT_EQ(k.s.nitrous_left, fl(20.0f));
    }
}

TEST(FuelUse, BurnsByPowerAndDrainsTheBottleInABurst) {
    Running k;
    k.s.nitrous_timer = 6;
    rules::fuel_use(k.car, k.s, 1, fl(300.0f));
    EXPECT_EQ(k.s.nitrous_timer, 5);
    // 300 Nm at 6000 rpm: 256.46 of power, a third of it the nitrous's.
    EXPECT_NEAR(torv::ee::to_host(k.s.nitrous_power), 85.49f, 0.01f);
    // One step of 1/60 s draws 85.49 / 60, about 1.425, which leaves about 18.575.
    EXPECT_NEAR(torv::ee::to_host(k.s.nitrous_left), 20.0f - 85.49f / 60.0f, 0.001f);
    // 250 / 2664000 * 256.46 / 60 is about 0.0004 litres for the step, so the tolerance is set
    // relative to the burn itself.
    const float burn = 250.0f / 2664000.0f * 256.46f / 60.0f;
    EXPECT_NEAR(torv::ee::to_host(k.s.burnt), burn, burn * 1e-3f);
    // Exact equality holds because burnt started at 0 and so equals this one step's burn.
    EXPECT_EQ(k.s.fuel, torv::ee::sub(fl(60.0f), k.s.burnt));

    Running e;
    e.s.nitrous_timer = 6;
    // Less than the 1.425 that a step draws, so the bottle runs out within this step.
    e.s.nitrous_left = fl(0.5f);
    rules::fuel_use(e.car, e.s, 1, fl(300.0f));
    EXPECT_EQ(e.s.nitrous_left.bits, 0u) << "the bottle empties";
    EXPECT_EQ(e.s.nitrous_timer, 0) << "the burst ends at once";
    // The power is not cut down to what the bottle still held: the last step of a burst counts in
    // full.
    EXPECT_NE(e.s.nitrous_power.bits, 0u);

    Running n;
    rules::fuel_use(n.car, n.s, 1, fl(300.0f));
    EXPECT_EQ(n.s.nitrous_power.bits, 0u) << "no burst running";
    EXPECT_EQ(n.s.nitrous_left, fl(20.0f));
}

TEST(FuelUse, AHeldCarOrNoTankKeepsTheFuel) {
    Running h;
    // hold tests as a flag here: any nonzero value keeps the fuel, and burnt still rises.
    h.car.hold = 5;
    rules::fuel_use(h.car, h.s, 1, fl(300.0f));
    EXPECT_GT(torv::ee::to_host(h.s.burnt), 0.0f);
    EXPECT_EQ(h.s.fuel, fl(60.0f));

    Running t;
    // Without a tank the fuel value is left as it is, here 7, and not cleared.
    t.s.tank = F{};
    t.s.fuel = fl(7.0f);
    rules::fuel_use(t.car, t.s, 1, fl(300.0f));
    EXPECT_GT(torv::ee::to_host(t.s.burnt), 0.0f);
    EXPECT_EQ(t.s.fuel, fl(7.0f));

    Running d;
    // A millionth of a litre is far below the 0.0004 or so that one step burns, so the subtraction
    // would go negative without the stop at 0.
    d.s.fuel = fl(1e-6f);
    rules::fuel_use(d.car, d.s, 1, fl(300.0f));
    EXPECT_EQ(d.s.fuel.bits, 0u) << "an emptied tank holds at 0";
}

TEST(FuelUse, AHybridCarChangesNoByte) {
    Running k;
    k.s.nitrous_timer = 6;
    k.s.nitrous_power = fl(3.0f);
    // The copy is taken after the burst is set up. A running timer and a nonzero power would both
    // change on any other kind, so equal bytes show the early exit.
    const auto before = std::make_unique<kelv::sim::Record>(*k.r);
    rules::fuel_use(k.car, k.s, 3, fl(300.0f));
    EXPECT_EQ(std::memcmp(&before->extra.drive.fuel, &k.s, sizeof k.s), 0);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(&before->car), static_cast<const void*>(&k.car), sizeof k.car), 0);
}

TEST(FuelUse, BurnDividesTheConsumptionFirst) {
    // Find consumptions where multiplying by the power before dividing gives other bits; the
    // burn must follow the division first.
    int differing = 0;
    // Tries consumptions in steps of 0.37 and stops at five useful ones; most of the work is
    // finding values where the two orders round differently.
    for (int i = 1; i <= 400 && differing < 5; ++i) {
        Running k;
        k.s.consumption = fl(0.37f * static_cast<float>(i));
        const F rpm = torv::ee::div(torv::ee::mul(k.car.omega, F{0x42700000u}), F{0x40C90FDAu});
        const F power = torv::ee::div(torv::ee::mul(fl(300.0f), rpm), F{0x45DB5612u});
        const F first = torv::ee::mul(torv::ee::mul(torv::ee::div(k.s.consumption, F{0x4A229900u}), power), k.car.dt);
        const F other = torv::ee::mul(torv::ee::div(torv::ee::mul(k.s.consumption, power), F{0x4A229900u}), k.car.dt);
        // Equal results say nothing about the order, so such a consumption is passed over without
        // calling the rule.
        if (first == other) continue;
        ++differing;
        rules::fuel_use(k.car, k.s, 1, fl(300.0f));
        EXPECT_EQ(k.s.burnt, first) << i;
    }
    // Fails if the search found fewer than five cases, since the loop would otherwise pass with
    // little or nothing checked.
    EXPECT_EQ(differing, 5) << "no case where the order shows";
}

// The ranges reach a little below zero for tank, fuel, bottle and torque, so the empty, negative
// and no torque branches come up next to the ordinary burn. The fixed seed makes a failing n
// repeatable.
TEST(FuelUse, AgreesWithThePlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(115);
    for (int n = 0; n < 100000; ++n) {
        auto a = std::make_unique<kelv::sim::Record>();
        rules::FuelState& s = a->extra.drive.fuel;
        a->car.omega = rnd.f(-100.0f, 1000.0f);
        a->car.dt = rnd.f(0.0f, 0.05f);
        a->car.hold = static_cast<std::uint16_t>(rnd.u(4) == 0 ? 3 : 0);
        s.tank = rnd.f(-1.0f, 80.0f);
        s.fuel = rnd.f(-1.0f, 80.0f);
        s.burnt = rnd.f(0.0f, 50.0f);
        s.consumption = rnd.f(0.0f, 400.0f);
        s.nitrous_strength = rnd.f(0.0f, 1.0f);
        s.nitrous_left = rnd.f(-1.0f, 30.0f);
        s.nitrous_timer = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 0 : rnd.u(7));
        const std::uint8_t kind = static_cast<std::uint8_t>(rnd.u(5));
        const F torque = rnd.f(-100.0f, 600.0f);
        // Copied before either run, so both forms start from the same state. Only the fuel state
        // is compared afterwards.
        auto b = std::make_unique<kelv::sim::Record>(*a);
        rules::fuel_use(a->car, a->extra.drive.fuel, kind, torque);
        PlainUse::use(b->car, b->extra.drive.fuel, kind, torque);
        ASSERT_EQ(std::memcmp(&a->extra.drive.fuel, &b->extra.drive.fuel, sizeof(rules::FuelState)), 0) << n;
    }
}

struct EconomyCase {
    const char* name;
    F distance, fuel;
    std::uint16_t want;
};

TEST(EconomyValue, StandingNoFuelTruncatedAndCapped) {
    // The figure is distance * 0.01 / fuel, cut to a whole number. The least distance 0.01 over
    // 0.000003 gives 33.3 and so 33; 99850 over 1 gives 998.5 and so 998; 1000 over 0.01 gives
    // 1000 and is capped at 999. Backward travel counts as standing.
    const EconomyCase cases[] = {
        {"standing", fl(0.005f), fl(1.0f), 0},
        {"zero_distance", F{}, fl(1.0f), 0},
        {"denormal_distance", F{0x00400000u}, fl(1.0f), 0},
        {"backward", fl(-500.0f), fl(1.0f), 0},
        {"least_distance_counts", F{0x3C23D70Au}, fl(3e-6f), 33},
        {"no_fuel", fl(500.0f), F{}, 999},
        {"too_little_fuel", fl(500.0f), fl(1e-7f), 999},
        {"negative_fuel", fl(500.0f), fl(-0.5f), 999},
        {"above_cap", fl(1000.0f), fl(0.01f), 999},
        {"below_cap", fl(99850.0f), fl(1.0f), 998},
        {"truncated", fl(1270.0f), fl(1.0f), 12},
        {"below_one", fl(50.0f), fl(1.0f), 0},
    };
    for (const EconomyCase& c : cases) EXPECT_EQ(rules::economy_value(c.distance, c.fuel, 0), c.want) << c.name;
}

// The figure as the rules give it, one console operation a line.
std::uint16_t plain_economy(F distance, F fuel) {
    namespace p = kelv::test::plain;
    // Distance is tested before fuel, so a car that has neither moved nor burnt anything shows 0
    // and not 999.
    if (p::zero(distance) || p::lt(distance, F{0x3C23D70Au})) return 0;
    // Keeps the division away from zero and tiny divisors: below a millionth of a litre, or below
    // zero, the cap is the answer.
    if (p::zero(fuel) || p::lt(fuel, F{0x358637BDu})) return 999;
    F q = torv::ee::mul(distance, F{0x3C23D70Au});
    q = torv::ee::div(q, fuel);
    // The cap is applied before the conversion, so the integer lies between 0 and 998 and fits the
    // 16 bits.
    if (p::gt(q, F{0x4479BFFFu})) return 999;
    return static_cast<std::uint16_t>(torv::ee::to_int(q));
}

TEST(EconomyValue, AgreesWithThePlainFormOnRandomFigures) {
    kelv::test::EeRandom rnd(201);
    for (int n = 0; n < 100000; ++n) {
        const F distance = rnd.f(-10.0f, 5000.0f);
        const F fuel = rnd.f(-0.1f, 2.0f);
        ASSERT_EQ(rules::economy_value(distance, fuel, 0), plain_economy(distance, fuel)) << n;
    }
}

TEST(FuelEconomy, SamplesOnTheFirstStepThenEveryThirtieth) {
    Running k;
    F mass, second;
    // fuel_start fills the tank from tank_litres, which Running leaves alone, so it has to be set
    // first. The same call puts the timer at 1.
    k.s.tank_litres = 60;
    rules::fuel_start(k.car, k.s, 1, 0, mass, second);
    std::vector<int> sampled;
    for (int step = 1; step <= 70; ++step) {
        k.car.dist_total = fl(10.0f * static_cast<float>(step));
        k.s.burnt = fl(0.01f * static_cast<float>(step));
        const F mark = k.s.distance_mark;
        rules::fuel_economy(k.car, k.s, 0);
        // A sample moves distance_mark to the present distance. dist_total grows at every step, so
        // a changed mark means that a sample was taken.
        if (k.s.distance_mark != mark) sampled.push_back(step);
    }
    EXPECT_EQ(sampled, (std::vector<int>{1, 31, 61}));
    // The last sample, at step 61, set the timer to 30, and the nine steps to 70 bring it to 21.
    EXPECT_EQ(k.s.economy_timer, 21);
    EXPECT_EQ(k.s.burnt_mark, fl(0.61f));
    // 300 m on 0.3 litres over the last 30 steps: 1 km a litre, in tenths.
    EXPECT_EQ(k.s.economy, rules::economy_value(torv::ee::sub(fl(610.0f), fl(310.0f)),
                                                torv::ee::sub(fl(0.61f), fl(0.31f)), 0));
    // The exact value is 10, but 0.61 - 0.31 is rounded in single precision and the result is cut,
    // so 9 is possible as well.
    EXPECT_NEAR(k.s.economy, 10, 1);
}

// python3 computes the figure in double for cases away from whole numbers, and its struct
// reads the constants' patterns as the decimals the rules name.
TEST(EconomyValue, AgreesWithAnOutsideCheck) {
    // Without python3 the test returns early and counts as passed.
    if (!kelv::test::require_program("python3")) return;
    // The results are about 17.6, 242.4, 2.8, 307.7 and 31.25. None is close enough to a whole
    // number for single and double precision to cut it differently.
    const float cases[][2] = {{1234.5f, 0.7f}, {8000.0f, 0.33f}, {250.0f, 0.9f}, {40000.0f, 1.3f}, {12.5f, 0.004f}};
    std::string ours;
    // near accepts a pattern equal to the nearest float of the decimal or one below it, which is
    // what cutting instead of rounding gives. The last value on that line must be exactly 3600 *
    // 740.
    std::string script = "import struct\n"
                         "def f(b): return struct.unpack('<f', struct.pack('<I', b))[0]\n"
                         "def near(b, d): return struct.unpack('<I', struct.pack('<f', d))[0] - b in (0, 1)\n"
                         "print(all(near(b, d) for b, d in ((0x3F3D70A3, 0.74), (0x42700000, 60.0),\n"
                         "      (0x40C90FDA, 6.2831850), (0x45DB5612, 7018.7588), (0x4A229900, 2664000.0),\n"
                         "      (0x3F800000, 1.0), (0x3C23D70A, 0.01), (0x358637BD, 0.000001),\n"
                         "      (0x4479BFFF, 998.99994))), f(0x4A229900) == 3600 * 740)\n"
                         "def q(d, l):\n"
                         "    v = d * 0.01 / l\n"
                         "    return 999 if v > 998.99994 else int(v)\n";
    for (const auto& c : cases) {
        const F d = fl(c[0]), l = fl(c[1]);
        char line[80];
        // Nine significant digits are enough to carry a float through text and back, so the script
        // works on the same inputs as the rule.
        std::snprintf(line, sizeof line, "print(q(%.9g, %.9g))\n", static_cast<double>(torv::ee::to_host(d)),
                      static_cast<double>(torv::ee::to_host(l)));
        script += line;
        ours += std::to_string(rules::economy_value(d, l, 0)) + "\n";
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "q.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "q.py").string() + "' > '" + (dir / "out.txt").string() + "'"), 0);
    const std::string out = kelv::test::read_file(dir / "out.txt");
    // The first output line holds the verdict on the constants and the rest one figure per case.
    // If no line end is found, npos + 1 wraps to 0, constants is empty and the next check fails.
    const std::string constants = out.substr(0, out.find('\n') + 1);
    EXPECT_EQ(constants, "True True\n") << "each pattern is its decimal, rounded or cut to a float";
    EXPECT_EQ(out.substr(constants.size()), ours);
}

} // namespace
