/*
 * Checks the rules that prepare a car for a simulation step, from saving the previous values to
 * the step length, the pit stop, fresh tyres, timers and fuel masses. The cases set fields by
 * hand, call one rule and compare the results, mostly as exact console floats. The pit stop cases
 * share a fixture with worn tyres and move the car's hold count down through pit_step, where the
 * flag bits and the count decide what happens at a step. The last case runs prep as a whole, to
 * show that the pit step depends on the hold while the other rules run regardless.
 */
#include "game/sim/rules/prep.h"

#include "game/sim/record/record.h"
#include "game/sim/rules/fuel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace kelv::sim::rules;
using kelv::sim::Extra;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::exact::Car;

F fl(float v) { return from_host(v); }

// A car with its extra state, a layout and wear rules that are switched off. The worn grip, wear
// and heat differ from the values of a new tyre, so a tyre change shows in them.
struct Held {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    std::unique_ptr<Extra> extra = std::make_unique<Extra>();
    WheelLayout layout = default_wheel_layout();
    WearRules rules;
    Held() {
        // Wheel 0 in front, wheel 1 on both ends, wheels 2 and 3 behind.
        layout.bytes[kWheelEndMarkAt + 0] = 1;
        // Here a mark of 0 belongs to both ends, so this wheel is changed by a front order as well
        // as by a rear one. The two marks below differ to show that the sign decides, not the
        // value -1.
        layout.bytes[kWheelEndMarkAt + 1] = 0;
        layout.bytes[kWheelEndMarkAt + 2] = static_cast<std::uint8_t>(-1);
        layout.bytes[kWheelEndMarkAt + 3] = static_cast<std::uint8_t>(-2);
        for (auto& w : car->w) {
            w.wear_grip = fl(0.5f);
            w.wear = fl(7);
            w.brake_heat = fl(0.8f);
        }
    }
    void step() { pit_step(*car, *extra, layout, rules, nullptr); }
    // Tells a new tyre by a grip of exactly 1, which holds only while the wear rules are off; with
    // them on, a new tyre can start lower, for example at 0.75.
    bool fresh(int w) { return car->w[static_cast<std::size_t>(w)].wear_grip == fl(1); }
};

TEST(SavePrevious, CopiesOnlyTheLayoutsWheels) {
    auto car = std::make_unique<Car>();
    car->pitch = fl(0.1f);
    car->roll = fl(0.2f);
    car->heading = fl(0.3f);
    car->ground_pitch = fl(0.4f);
    car->ground_roll = fl(0.5f);
    car->lag_heading_diff = fl(0.6f);
    car->lag_pitch_diff = fl(0.7f);
    car->f3e4 = fl(123);
    for (int i = 0; i < 4; ++i) {
        // Wheel number plus a different fraction for each field, so that within a wheel two
        // swapped fields cannot match by chance.
        const float v = static_cast<float>(i + 1);
        auto& w = car->w[static_cast<std::size_t>(i)];
        auto& g = car->g[static_cast<std::size_t>(i)];
        w.susp = fl(v);
        w.steer = fl(v + 0.1f);
        w.camber = fl(v + 0.2f);
        w.half_track = fl(v + 0.3f);
        w.spin = fl(v + 0.4f);
        w.brake_heat = fl(v + 0.5f);
        g.attr_a = fl(v + 0.6f);
        g.attr_b = fl(v + 0.7f);
        g.x = fl(v + 0.8f);
        w.ground = fl(v + 0.9f);
        g.z = fl(v + 1.0f);
        w.flap = fl(v + 1.1f);
    }
    WheelLayout two = default_wheel_layout();
    // Byte 1 is the wheel count, so wheels 2 and 3 must keep the zeros of a new car although their
    // live values are set.
    two.bytes[1] = 2;
    save_previous(*car, two);
    const auto& p = car->prev;
    EXPECT_EQ(p.pitch, fl(0.1f));
    EXPECT_EQ(p.roll, fl(0.2f));
    EXPECT_EQ(p.heading, fl(0.3f));
    EXPECT_EQ(p.ground_pitch, fl(0.4f));
    EXPECT_EQ(p.ground_roll, fl(0.5f));
    EXPECT_EQ(p.lag_heading_diff, fl(0.6f));
    EXPECT_EQ(p.lag_pitch_diff, fl(0.7f));
    EXPECT_EQ(p.f3e4, fl(123));
    for (int i = 0; i < 4; ++i) {
        const float v = i < 2 ? static_cast<float>(i + 1) : 0.0f;
        auto on = [&](float add) { return i < 2 ? fl(v + add) : F{}; };
        EXPECT_EQ(p.susp[i], on(0)) << i;
        EXPECT_EQ(p.steer[i], on(0.1f)) << i;
        EXPECT_EQ(p.camber[i], on(0.2f)) << i;
        EXPECT_EQ(p.half_track[i], on(0.3f)) << i;
        EXPECT_EQ(p.spin[i], on(0.4f)) << i;
        EXPECT_EQ(p.brake_heat[i], on(0.5f)) << i;
        EXPECT_EQ(p.attr_a[i], on(0.6f)) << i;
        EXPECT_EQ(p.attr_b[i], on(0.7f)) << i;
        EXPECT_EQ(p.hub[i].x, on(0.8f)) << i;
        EXPECT_EQ(p.hub[i].ground, on(0.9f)) << i;
        EXPECT_EQ(p.hub[i].z, on(1.0f)) << i;
        EXPECT_EQ(p.flap[i], on(1.1f)) << i;
    }
    WheelLayout many = default_wheel_layout();
    // A count past the arrays must stop at wheel 3, whose flap is 4 + 1.1 = 5.1.
    many.bytes[1] = 200;
    save_previous(*car, many);
    EXPECT_EQ(car->prev.flap[3], fl(5.1f)) << "at most four wheels";
}

TEST(StepLength, FromTheTimeScale) {
    Car car;
    car.time_scale = fl(1);
    step_length(car);
    // The bits are 1/60 rounded down, not the nearest float, so the comparison is on bits.
    EXPECT_EQ(car.dt.bits, 0x3C888888u);
    EXPECT_EQ(car.inv_dt, fl(60));
    // Half the time scale halves the step to 1/120, and the inverse must follow to 120.
    car.time_scale = fl(0.5f);
    step_length(car);
    EXPECT_EQ(car.dt.bits, torv::ee::mul(F{0x3C888888u}, fl(0.5f)).bits);
    EXPECT_EQ(car.inv_dt, fl(120));
}

TEST(PitStop, OnlyTheOrderedEndsGetNewTyres) {
    struct Case {
        const char* note;
        std::uint16_t bits;
        std::array<bool, 4> fresh;
    };
    for (const Case& c : {Case{"front", 0x40, {true, true, false, false}}, Case{"rear", 0x80, {false, true, true, true}},
                          Case{"both", 0xC0, {true, true, true, true}}, Case{"none", 0x00, {false, false, false, false}}}) {
        Held h;
        // One above the mark: the tyres are changed by the step that brings the count to 60.
        h.car->hold = 61;
        h.extra->phase.pit_flags = c.bits;
        h.step();
        EXPECT_EQ(h.car->hold, 60);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(h.fresh(w), c.fresh[static_cast<std::size_t>(w)]) << c.note << " " << w;
        // Both order bits are used up by the change, including when only one of them was set.
        EXPECT_EQ(h.extra->phase.pit_flags & 0xC0, 0) << c.note;
    }
}

TEST(PitStop, CountsThroughItsMarks) {
    Held h;
    // Two steps above 644, so the first step shows that the answers are not taken early.
    h.car->hold = 646;
    h.extra->phase.pit_flags = 0x40 | 0x04;
    h.extra->pit_answer = {254, 3};
    h.step();
    EXPECT_EQ(h.extra->pit_answer, (std::array<std::uint8_t, 2>{254, 3}));
    h.step();
    EXPECT_EQ(h.car->hold, 644);
    EXPECT_EQ(h.extra->pit_answer, (std::array<std::uint8_t, 2>{255, 255})) << "choices consumed at 644";
    while (h.car->hold > 60) h.step();
    EXPECT_TRUE(h.fresh(0));
    // The tyre order is gone at 60 while bit 0x04 stays; bit 0x200 joins it only on the next step,
    // at 59.
    EXPECT_EQ(h.extra->phase.pit_flags, 0x04);
    h.step();
    EXPECT_EQ(h.car->hold, 59);
    EXPECT_EQ(h.extra->phase.pit_flags, 0x204);
    // From 59 the count reaches 0 after 59 steps, and the sixtieth wraps the 16-bit value. A
    // caller has to check for a zero hold first, as prep does.
    for (int i = 0; i < 60; ++i) h.step();
    EXPECT_EQ(h.car->hold, 65535) << "the pit step itself does not stop at 0";

    Held none;
    none.car->hold = 645;
    // With 0x80 alone the step to 644 leaves the answers as they are, unlike 0x40 with 0x04 above.
    none.extra->phase.pit_flags = 0x80;
    none.extra->pit_answer = {254, 254};
    none.step();
    EXPECT_EQ(none.extra->pit_answer, (std::array<std::uint8_t, 2>{254, 254})) << "no choice to consume";
}

TEST(PitStop, WaitingAndStaying) {
    Held h;
    h.car->hold = 721;
    h.extra->phase.pit_flags = 0x10;
    // Bit 0x10 freezes the hold and counts these wait steps instead. A zero must stay zero and not
    // wrap.
    h.extra->pit_wait_steps = 0;
    h.step();
    EXPECT_EQ(h.car->hold, 721) << "waiting with nothing left to count";
    EXPECT_EQ(h.extra->pit_wait_steps, 0);

    int calls = 0;
    PitHooks hooks;
    hooks.wait_over = [&](Car&, Extra&) { ++calls; };
    // Two wait steps: the hook fires on the second call, when the count reaches 0, and not again
    // on the third, when it is already 0.
    h.extra->pit_wait_steps = 2;
    pit_step(*h.car, *h.extra, h.layout, h.rules, &hooks);
    EXPECT_EQ(calls, 0);
    pit_step(*h.car, *h.extra, h.layout, h.rules, &hooks);
    EXPECT_EQ(calls, 1);
    pit_step(*h.car, *h.extra, h.layout, h.rules, &hooks);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h.car->hold, 721);

    h.extra->phase.pit_flags = 0;
    h.step();
    EXPECT_EQ(h.car->hold, 720) << "without the waiting bit the hold counts";

    Held s;
    s.car->hold = 90;
    // Bit 0x100 also keeps the hold where it is, here at 90, until the bit is cleared.
    s.extra->phase.pit_flags = 0x100;
    s.step();
    EXPECT_EQ(s.car->hold, 90);
    s.extra->phase.pit_flags = 0;
    s.step();
    EXPECT_EQ(s.car->hold, 89);
}

WearRules wear(bool event, bool heat, float new_wear, float new_loss, float heat_min, float cold_loss) {
    WearRules r;
    // The block holds nonsense: the steps read the copy.
    r.block.event_on = 1;
    r.block.heat_on = 1;
    r.block.new_loss = fl(0.9f);
    r.copy.event_on = event;
    r.copy.heat_on = heat;
    r.copy.new_wear = fl(new_wear);
    r.copy.new_loss = fl(new_loss);
    r.copy.heat_min = fl(heat_min);
    r.copy.cold_loss = fl(cold_loss);
    return r;
}

TEST(FreshTires, ByTheWearRules) {
    // The two losses multiply: an event loss of 0.25 leaves 0.75, and a cold loss of 0.5 halves
    // that to 0.375. In mode 4 neither applies, and the tyre starts at full grip without wear.
    struct Case {
        const char* note;
        WearRules rules;
        std::uint8_t mode;
        float grip;
        float wear;
        std::int8_t level;
        float figure;
    };
    for (const Case& c : {
             Case{"no rules", WearRules{}, 1, 1, 0, 0, 0},
             Case{"event wear", wear(true, false, -30000, 0.25f, 0, 0), 1, 0.75f, -30000, -63, 0},
             Case{"event wear of 0", wear(true, false, 0, 0.25f, 0, 0), 1, 0.75f, 0, 0, 0},
             Case{"heat on top", wear(true, true, -30000, 0.25f, -0.5f, 0.5f), 1, 0.375f, -30000, -63, -0.5f},
             Case{"heat at the best", wear(false, true, 0, 0, 0, 0.5f), 1, 0.5f, 0, 0, 0},
             Case{"mode 4", wear(true, true, -30000, 0.25f, -0.5f, 0.5f), 4, 1, 0, 0, 0},
         }) {
        Held h;
        h.extra->wear.car_category = c.mode;
        h.extra->aid.car_category = 4; // the aids' mode byte is not the wear rules'
        // Leftovers of the old tyre on the same wheel, nonzero so that a missed reset shows.
        h.extra->wear.wear_level[2] = 9;
        h.extra->wear.wear[2] = fl(3);
        h.car->w[2].wear_level = 5;
        fresh_tires(*h.car, *h.extra, 2, c.rules);
        const auto& w = h.car->w[2];
        EXPECT_EQ(w.wear_grip, fl(c.grip)) << c.note;
        EXPECT_EQ(w.wear, fl(c.wear)) << c.note;
        EXPECT_EQ(w.wear_level, c.level) << c.note;
        EXPECT_EQ(w.brake_heat.bits, 0u) << c.note;
        EXPECT_EQ(h.extra->wear.wear[2], fl(c.figure)) << c.note;
        EXPECT_EQ(h.extra->wear.wear_level[2], 0) << c.note;
        EXPECT_EQ(h.car->w[1].wear_grip, fl(0.5f)) << c.note << ": other wheels stay";
    }
    Held h;
    // Wheel numbers just outside 0 to 3 must be ignored and leave the four real wheels worn.
    fresh_tires(*h.car, *h.extra, 4, WearRules{});
    fresh_tires(*h.car, *h.extra, -1, WearRules{});
    for (int w = 0; w < 4; ++w) EXPECT_FALSE(h.fresh(w));
}

TEST(Prep, MessageCountdownAndHybridCounter) {
    PhaseExtra p;
    // Both 0 and 255 stay put, so 255 works as a message without an end, while 254 counts down
    // normally.
    for (const auto& [before, after] : {std::pair{0, 0}, {255, 255}, {1, 0}, {254, 253}}) {
        p.message_steps = static_cast<std::uint8_t>(before);
        message_timer(p);
        EXPECT_EQ(p.message_steps, after);
    }
    Car car;
    auto extra = std::make_unique<Extra>();
    extra->drive.hybrid.charge_word = 0x12345678u;
    layout7_step(car, *extra);
    // Nothing happens before the layout is 7; after that, bits 8 to 15 are cleared and the rest of
    // the word is kept.
    EXPECT_EQ(extra->drive.hybrid.charge_word, 0x12345678u);
    car.p.d.layout = 7;
    layout7_step(car, *extra);
    EXPECT_EQ(extra->drive.hybrid.charge_word, 0x12340078u);
}

TEST(Prep, MassesAddTheFuel) {
    Car car;
    car.p.mass = fl(1200);
    FuelState fuel;
    fuel.fuel = fl(50);
    fuel.base_mass = fl(1000);
    F mass, second;
    masses(car, fuel, mass, second);
    // Plain form: fuel x 0.74 added to each base.
    const F fuel_mass = torv::ee::mul(fl(50), F{0x3F3D70A3u});
    // The bit checks pin the order and rounding of the operations; the rough checks below guard
    // the constant itself, as 50 × 0.74 = 37.
    EXPECT_EQ(mass.bits, torv::ee::add(fl(1200), fuel_mass).bits);
    EXPECT_EQ(second.bits, torv::ee::add(fl(1000), fuel_mass).bits);
    EXPECT_NEAR(torv::ee::to_host(mass), 1237.0f, 0.001f);
    EXPECT_NEAR(torv::ee::to_host(second), 1037.0f, 0.001f);
}

TEST(Prep, RunsThePitStepOnlyWhenHeld) {
    for (std::uint16_t hold : {0, 61}) {
        Held h;
        Tables tables;
        h.car->hold = hold;
        h.car->time_scale = fl(1);
        h.car->p.mass = fl(1000);
        h.extra->drive.fuel.fuel = fl(100);
        h.extra->drive.fuel.base_mass = fl(900);
        // Both ends are ordered in both rounds, so the hold alone decides whether wheel 3 gets a
        // new tyre.
        h.extra->phase.pit_flags = 0xC0;
        h.extra->phase.message_steps = 9;
        prep(*h.car, *h.extra, h.layout, tables, nullptr, nullptr);
        EXPECT_EQ(h.car->hold, hold ? 60 : 0);
        EXPECT_EQ(h.fresh(3), hold != 0);
        EXPECT_EQ(h.extra->phase.message_steps, 8);
        EXPECT_EQ(h.car->dt.bits, 0x3C888888u);
        // The fuel adds 100 × 0.74 = 74 to two separate bases: the car's own mass of 1000 for the
        // chassis and the fuel state's 900 for the body.
        EXPECT_NEAR(torv::ee::to_host(h.extra->chassis.mass_with_fuel), 1074.0f, 0.001f);
        EXPECT_NEAR(torv::ee::to_host(h.extra->body.body_mass_with_fuel), 974.0f, 0.001f);
    }
}

} // namespace
