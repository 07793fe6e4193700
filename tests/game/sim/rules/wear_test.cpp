// Tyre wear and grip, brake heat, the random draw and the flaps on hand-worked cases: the
// event bytes and the rule block's checks, the second copy, a new tyre and its climb back to
// full grip, the wear curve's ends and the grip floor, the heat bounds, the spin term, the
// brake heat bounds, the random sequence (with python3 reproducing 100,000 draws from its own
// integer arithmetic) and the flaps at rest and at their stops.

#include "engine/base/ee_constants.h"
#include "game/sim/rules/wear.h"

#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/brake_heat.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
using torv::ee::constants::kOne;

// Builds a program image holding just the given bytes. The full flag matters for the heat rows,
// which are refused without it.
kelv::sim::Program program_with(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> bytes, bool full = true) {
    kelv::test::FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    for (const auto& [a, v] : bytes) fake.put8(a, v);
    kelv::test::ProgramFlags flags;
    flags.full_game = full;
    return kelv::test::test_program(fake.image(), flags);
}

// An event whose wear bytes are in order: 107 (wear 3) 50, 108 (loss 3) 60, 109 (start) 10,
// 110 (new wear) 30, 111 (new loss) 20, 112 (wear 2) 20, 113 (loss 2) 40, 114 (wear 1) 10,
// 115 (loss 1) 30.
std::array<std::uint8_t, 128> event() {
    std::array<std::uint8_t, 128> e{};
    const std::uint8_t v[9] = {50, 60, 10, 30, 20, 20, 40, 10, 30};
    for (int k = 0; k < 9; ++k) e[107 + k] = v[k];
    return e;
}

// Runs the whole path from event bytes through rule bytes and block to rules, with heat off. The
// three program bytes give a wear cap of 0.9, a spin wear of 0.5 and a spin slip of -0.2, which
// later cases rely on.
rules::WearRules event_rules() {
    std::array<std::uint8_t, 64> r{};
    rules::event_wear_bytes(event(), r);
    return rules::wear_rules(rules::wear_rules_block(r, false, program_with({{0x620D96, 90}, {0x620D9A, 50}, {0x620D9B, 20}})));
}

// Holds one record with enough set for wear to happen: wear rate 1, load 3000 and a nonzero tyre
// width, which the heat step divides by.
struct Car {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    // These references point into the record owned by r, so r has to be declared, and thus
    // initialised, before them.
    torv::sim::exact::Car& c = r->car;
    rules::WearExtra& wear = r->extra.wear;
    Car() {
        for (auto& t : r->extra.tire.tire) t.wear_rate = fl(1.0f);
        r->extra.tire.width = {fl(0.2f), fl(0.2f)};
        c.dt = F{0x3C888888u};
        for (auto& w : c.w) w.load = fl(3000.0f);
    }
    bool grip(const rules::WearRules& w) { return rules::wear_grip(c, wear, r->extra.tire, r->layout, w); }
    void step(const rules::WearRules& w) { rules::tire_wear(c, wear, r->extra.tire, r->layout, w); }
};

TEST(EventWearBytes, FirstBreakpointDefaultsToFour) {
    auto e = event();
    e[114] = 0;
    std::array<std::uint8_t, 64> r{};
    rules::event_wear_bytes(e, r);
    EXPECT_EQ(r[49], 4);
    // The default of 4 is compared strictly: a second breakpoint of 4 is refused, while 5 is
    // accepted and gives a wear_1 of 4 * 10000 = 40000.
    for (std::uint8_t wear_2 : {4, 5}) {
        r[51] = wear_2;
        const rules::WearBlock b = rules::wear_rules_block(r, false, program_with({}));
        EXPECT_EQ(b.event_on, wear_2 > 4 ? 1 : 0) << int{wear_2};
        if (b.event_on) {
            EXPECT_EQ(b.wear_1.bits, fl(40000.0f).bits);
        }
    }
    std::array<std::uint8_t, 50> short_rules{};
    // A span of 110 bytes ends after event byte 109, so only the first three wear bytes exist. The
    // 50-byte target is short too, ending before rule bytes 50 to 52.
    rules::event_wear_bytes(std::span<const std::uint8_t>(e.data(), 110), short_rules);
    EXPECT_EQ(short_rules[44], 50) << "bytes the spans hold are copied";
    EXPECT_EQ(short_rules[47], 0) << "event bytes beyond the record read as 0";
}

TEST(WearRulesBlock, EventRowsNeedTheOrder) {
    struct Case {
        const char* name;
        int at;
        std::uint8_t value;
    };
    // Each case breaks one condition of a block that otherwise passes. Apart from the first, they
    // use equality, such as wear 2 at 50 against wear 3 at 50, to show the order is strict.
    for (const Case k : {Case{"no wear 3", 44, 0}, Case{"wear 2 not below 3", 51, 50}, Case{"loss 2 not below 3", 52, 60},
                         Case{"wear 1 not below 2", 49, 20}, Case{"loss 1 not below 2", 50, 40},
                         Case{"start not below loss 3", 46, 60}}) {
        std::array<std::uint8_t, 64> r{};
        rules::event_wear_bytes(event(), r);
        r[static_cast<std::size_t>(k.at)] = k.value;
        const rules::WearBlock b = rules::wear_rules_block(r, false, program_with({{0x620D96, 90}}));
        EXPECT_EQ(b.event_on, 0) << k.name;
        // OR-ing the bits gives 0 only if every field is +0, so even a stray -0 in new_wear would
        // fail.
        EXPECT_EQ(b.wear_3.bits | b.wear_1.bits | b.loss_2.bits | b.wear_cap.bits | b.new_wear.bits, 0u) << k.name;
    }
    std::array<std::uint8_t, 64> r{};
    rules::event_wear_bytes(event(), r);
    const rules::WearBlock b = rules::wear_rules_block(r, false, program_with({{0x620D96, 90}, {0x620D9B, 0}}));
    EXPECT_EQ(b.event_on, 1);
    EXPECT_EQ(b.wear_3.bits, fl(500000.0f).bits);
    EXPECT_EQ(b.new_wear.bits, fl(-300000.0f).bits);
    EXPECT_EQ(b.wear_cap.bits, torv::ee::div(fl(90.0f), fl(100.0f)).bits);
    EXPECT_EQ(b.spin_slip.bits, 0x80000000u) << "-0 / 100";
}

TEST(WearRulesBlock, HeatRowsNeedSwitchFullTablesAndTheirByte) {
    // The two bytes E8 03 form 1000, so heat_rate is checked against 1000 times the multiplier,
    // and the byte 50 gives a heat_min of about -0.5.
    const std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> heat = {
        {0x620B60, 1}, {0x620B62, 0xE8}, {0x620B63, 0x03}, {0x620B72, 50}, {0x620B73, 10}};
    std::array<std::uint8_t, 64> r{};
    rules::event_wear_bytes(event(), r);
    struct Case {
        bool on, full, byte, want;
    };
    // The first case has all three conditions; each of the others drops exactly one, which shows
    // that none of them is optional.
    for (const Case k : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                         Case{true, true, false, false}}) {
        kelv::test::FakeProgram fake;
        fake.put8(0x620000, 0).put8(0x623FFF, 0);
        for (const auto& [a, v] : heat) fake.put8(a, v);
        if (!k.byte) fake.put8(0x620B60, 0);
        kelv::test::ProgramFlags flags;
        flags.full_game = k.full;
        const rules::WearBlock b = rules::wear_rules_block(r, k.on, kelv::test::test_program(fake.image(), flags));
        EXPECT_EQ(b.heat_on, k.want ? 1 : 0);
        // The event rows do not depend on the heat conditions, so they must stay on in all four
        // cases.
        EXPECT_EQ(b.event_on, 1);
        if (k.want) {
            EXPECT_EQ(b.heat_rate.bits, torv::ee::mul(fl(1000.0f), F{0x3A83126Eu}).bits);
            EXPECT_EQ(b.heat_min.bits, torv::ee::mul(fl(50.0f), F{0xBC23D70Au}).bits);
            EXPECT_EQ(b.heat_max.bits, kOne.bits);
            EXPECT_EQ(b.new_wear.bits | b.new_loss.bits, 0u) << "the heat rules keep the new tyre's wear off";
        } else {
            EXPECT_EQ(b.heat_rate.bits | b.heat_min.bits | b.heat_max.bits, 0u);
            EXPECT_NE(b.new_wear.bits, 0u);
        }
    }
}

TEST(WearRules, EveryReaderTakesTheSecondCopy) {
    const rules::WearRules good = event_rules();
    rules::WearRules spoiled = good;
    auto* bytes = reinterpret_cast<unsigned char*>(&spoiled.block);
    // Fills the first block with a running byte pattern and leaves the copy intact, so any read of
    // the first block would make the two cars diverge.
    for (std::size_t i = 0; i < sizeof spoiled.block; ++i) bytes[i] = static_cast<unsigned char>(0x5A + i);
    Car a, b;
    for (Car* c : {&a, &b}) {
        // The wheels are set up for different branches: 120000 lies between the first two
        // breakpoints, -20000 is still in the new-tyre range, and the third wheel has slip so that
        // it wears.
        c->c.w[0].wear = fl(120000.0f);
        c->c.w[1].wear = fl(-20000.0f);
        c->c.w[2].slip_intensity = fl(0.5f);
    }
    rules::new_tire(a.c, a.wear, 3, good);
    rules::new_tire(b.c, b.wear, 3, spoiled);
    EXPECT_EQ(a.grip(good), b.grip(spoiled));
    a.step(good);
    b.step(spoiled);
    // Comparing the whole records also catches differences in fields that the test does not name.
    EXPECT_EQ(std::memcmp(a.r.get(), b.r.get(), sizeof(kelv::sim::Record)), 0);
}

TEST(NewTire, EventRulesStartWornAndClimbBack) {
    const rules::WearRules w = event_rules();
    Car car;
    rules::new_tire(car.c, car.wear, 1, w);
    EXPECT_EQ(car.c.w[1].wear.bits, fl(-300000.0f).bits);
    EXPECT_EQ(car.c.w[1].wear_level, -63);
    // The starting grip is 1 - 0.2, about 0.8.
    EXPECT_EQ(car.c.w[1].wear_grip.bits, torv::ee::sub(kOne, w.copy.new_loss).bits);
    F last = car.c.w[1].wear_grip;
    // Wear rises from the starting value to zero, and grip should go from about 0.8 through 0.87
    // and 0.93 to 1. At exactly 0 the first worn segment applies with a ratio of 0, so full grip
    // is exact.
    for (float x : {-300000.0f, -200000.0f, -100000.0f, -1.0f, 0.0f}) {
        car.c.w[1].wear = fl(x);
        ASSERT_TRUE(car.grip(w));
        EXPECT_GE(torv::ee::compare(car.c.w[1].wear_grip, last), 0) << x;
        last = car.c.w[1].wear_grip;
    }
    EXPECT_EQ(last.bits, kOne.bits);

    Car perfect;
    perfect.wear.car_category = 4;
    rules::new_tire(perfect.c, perfect.wear, 0, w);
    EXPECT_EQ(perfect.c.w[0].wear_grip.bits, kOne.bits);
    EXPECT_EQ(perfect.c.w[0].wear.bits, 0u);
    // Slip and a level of 9 are set so that a step which ran at all would show: it would clear the
    // level even if it added no wear.
    perfect.c.w[0].slip_intensity = fl(1.0f);
    perfect.c.w[0].wear = fl(7.0f);
    perfect.wear.wear_level[0] = 9;
    perfect.step(w);
    EXPECT_EQ(perfect.c.w[0].wear.bits, fl(7.0f).bits) << "mode 4 stops the wear";
    EXPECT_EQ(perfect.wear.wear_level[0], 9);

    Car off;
    // The odd grip value serves as a marker; a reset of wheel 0 would replace it.
    off.c.w[0].wear_grip = fl(0.3f);
    rules::new_tire(off.c, off.wear, 4, w);
    rules::new_tire(off.c, off.wear, -1, w);
    EXPECT_EQ(off.c.w[0].wear_grip.bits, fl(0.3f).bits) << "wheels outside 0 to 3 are left alone";
}

TEST(WearGrip, OffChangesNothing) {
    for (int k = 0; k < 2; ++k) {
        Car car;
        car.c.w[0].wear_grip = fl(0.3f);
        car.c.w[0].wear_level = 12;
        // The first pass has both rule sets off. The second has valid rules but sets bit 0x10 of
        // x535, so each reason for returning false is tried alone.
        const rules::WearRules w = k == 0 ? rules::WearRules{} : event_rules();
        if (k == 1) car.c.x535 = 0x10;
        EXPECT_FALSE(car.grip(w));
        EXPECT_EQ(car.c.w[0].wear_grip.bits, fl(0.3f).bits);
        EXPECT_EQ(car.c.w[0].wear_level, 12);
    }
}

TEST(WearGrip, HeldAtTheLastBreakpointAndNeverBelowTheTyresFloor) {
    const rules::WearRules w = event_rules();
    Car car;
    car.c.w[0].wear = fl(900000.0f);
    car.c.w[1].wear = fl(500000.0f);
    // One unit short of the last breakpoint the wear is not clamped, yet the level is 127 as well:
    // the fraction times about 63.9 truncates to 63, and 64 + 63 = 127.
    car.c.w[2].wear = fl(499999.0f);
    for (auto& t : car.r->extra.tire.tire) t.x68 = fl(0.5f);
    // Record 0 gets no floor, so wheel 0 shows the bare curve value 1 - 0.6 before its index is
    // changed.
    car.r->extra.tire.tire[0].x68 = F{};
    ASSERT_TRUE(car.grip(w));
    for (int i : {0, 1}) {
        EXPECT_EQ(car.c.w[i].wear.bits, fl(500000.0f).bits) << i;
        EXPECT_EQ(car.c.w[i].wear_level, 127) << i;
    }
    EXPECT_EQ(car.c.w[0].wear_grip.bits, torv::ee::sub(kOne, w.copy.loss_3).bits) << "0.4: record 0's floor is 0";
    EXPECT_EQ(car.c.w[2].wear_level, 127);
    car.r->extra.tire.tire_index[0][0] = 1;
    // Grip is worked out afresh from wear on each call, so the earlier 0.4 does not carry over and
    // only the new record's floor of 0.5 shows.
    ASSERT_TRUE(car.grip(w));
    EXPECT_EQ(car.c.w[0].wear_grip.bits, fl(0.5f).bits) << "the floor of the wheel's own record";
}

TEST(TireWear, SurfaceOneNeverWearsAndTheSpinTermNeedsADrivenWheel) {
    const rules::WearRules w = event_rules();
    Car car;
    for (auto& wh : car.c.w) {
        wh.slip_intensity = fl(0.5f);
        // -0.9 is beyond the spin slip of -0.2, so the full factor of 1.5 applies: slip 0.5
        // becomes 0.75, still under the 0.9 cap that would otherwise hide part of the effect.
        wh.slip_ratio = fl(-0.9f);
        wh.wear = F{};
    }
    car.c.p.wear_load_gain = {fl(1.0f), fl(1.0f)};
    car.c.w[0].surface = 1;
    // Either of the bits 0x04 and 0x08 must switch the spin term on, with equal results. The value
    // 0x03 on the last wheel has neither.
    car.c.w[1].flags = 0x04;
    car.c.w[2].flags = 0x08;
    car.c.w[3].flags = 0x03;
    // Nonzero starting levels show that wheel 0's level is cleared even though its surface skips
    // the wear.
    car.wear.wear_level = {7, 7, 7, 7};
    car.step(w);
    EXPECT_EQ(car.c.w[0].wear.bits, 0u);
    EXPECT_EQ(car.wear.wear_level[0], 0);
    EXPECT_EQ(car.c.w[1].wear.bits, car.c.w[2].wear.bits);
    EXPECT_EQ(torv::ee::compare(car.c.w[1].wear, car.c.w[3].wear), 1) << "spin adds wear on a driven wheel only";
    // Without the spin term the rate is 0.5 * 1, so the level is 127.5 truncated to 127.
    EXPECT_EQ(car.wear.wear_level[3], torv::ee::to_int(torv::ee::mul(fl(0.5f), F{0x437F0000u})));
}

TEST(TireWear, HeatStaysWithinItsBounds) {
    // The pair 10 27 is 10000, so the heating rate and drive factor come out near 10. The bytes 40
    // and 30 give a lower bound of about -0.4 and a knee of about 0.3.
    const kelv::sim::Program program = program_with({{0x620B60, 1}, {0x620B62, 0x10}, {0x620B63, 0x27}, {0x620B64, 0x10},
                                                     {0x620B65, 0x27}, {0x620B6C, 0x10}, {0x620B6E, 0x20},
                                                     {0x620B70, 0x10}, {0x620B71, 0x27}, {0x620B72, 40}, {0x620B74, 30}});
    // All-zero rule bytes fail the event checks, so heat runs alone here.
    const rules::WearRules w = rules::wear_rules(rules::wear_rules_block(std::array<std::uint8_t, 64>{}, true, program));
    ASSERT_EQ(w.copy.heat_on, 1);
    // Zero force leaves only cooling, which presses on the lower bound. A force of 1e30 overflows
    // when squared, so the upper bound has to hold for saturated values too.
    for (float force : {0.0f, 1e6f, 1e30f}) {
        Car car;
        rules::new_tire(car.c, car.wear, 0, w);
        for (int s = 0; s < 200; ++s) {
            car.c.w[0].fx_drive = fl(force);
            car.step(w);
            const F t = car.wear.wear[0];
            ASSERT_GE(torv::ee::compare(t, w.copy.heat_min), 0) << force;
            ASSERT_LE(torv::ee::compare(t, kOne), 0) << force;
        }
    }
}

TEST(BrakeHeat, WithinZeroAndOneAndOnlyCoolsOffThePedal) {
    torv::sim::exact::BrakeHeatConsts k;
    k.values = {fl(0.001f), fl(0.01f), fl(2.0f), fl(0.1f)};
    kelv::sim::Record r;
    auto& c = r.car;
    c.dt = F{0x3C888888u};
    c.p.brake_torque = {fl(3000.0f), fl(2000.0f)};
    for (auto& w : c.w) {
        w.brake = kOne;
        w.rim_speed = fl(40.0f);
    }
    c.brake_pedal = kOne;
    // The first step already reaches the top: heating is 3000 * 40 * 0.001 = 120 against cooling
    // of 0.042, and a sixtieth of that is about 2, clamped to 1.
    for (int s = 0; s < 400; ++s) {
        rules::brake_heat(c, r.layout, k, {kOne, kOne});
        for (const auto& w : c.w) ASSERT_LE(torv::ee::compare(w.brake_heat, kOne), 0);
    }
    EXPECT_EQ(c.w[0].brake_heat.bits, kOne.bits);
    // The brake value and wheel speed stay as they were, so the released pedal alone must stop the
    // heating.
    c.brake_pedal = F{};
    F last = c.w[0].brake_heat;
    // Each step removes about 0.007 * (heat + 0.1), so the heat reaches zero after some 340 steps
    // and the rest of the loop tests that it stays there.
    for (int s = 0; s < 4000; ++s) {
        rules::brake_heat(c, r.layout, k, {kOne, kOne});
        ASSERT_LE(torv::ee::compare(c.w[0].brake_heat, last), 0);
        ASSERT_GE(torv::ee::compare(c.w[0].brake_heat, F{}), 0);
        last = c.w[0].brake_heat;
    }
    EXPECT_LT(torv::ee::to_host(last), 0.01f);
}

// Nothing converts the brake factors; a car's record starts them at 1.0, so braking heats
// its brakes, where zero factors would keep them cold whatever the pedal.
TEST(BrakeHeat, AFreshRecordsBrakeFactorsHeatTheBrakes) {
    torv::sim::exact::BrakeHeatConsts k;
    k.values = {fl(0.001f), fl(0.01f), fl(2.0f), fl(0.1f)};
    // Runs ten braking steps on a new record, so the two calls below differ in nothing but the
    // factors.
    auto heat = [&](const std::array<F, 2>& factors) {
        kelv::sim::Record r;
        auto& c = r.car;
        c.dt = F{0x3C888888u};
        c.p.brake_torque = {fl(3000.0f), fl(2000.0f)};
        for (auto& w : c.w) {
            w.brake = kOne;
            w.rim_speed = fl(40.0f);
        }
        c.brake_pedal = kOne;
        for (int s = 0; s < 10; ++s) rules::brake_heat(c, r.layout, k, factors);
        return c.w;
    };
    const kelv::sim::Record fresh;
    EXPECT_EQ(fresh.extra.brake_factors[0].bits, kOne.bits);
    EXPECT_EQ(fresh.extra.brake_factors[1].bits, kOne.bits);
    const auto warm = heat(fresh.extra.brake_factors);
    const auto cold = heat({F{}, F{}});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(torv::ee::to_host(warm[i].brake_heat), 0.0f) << i;
        // Cooling acts even on a cold brake, so this also shows the lower clamp giving exactly +0.
        EXPECT_EQ(cold[i].brake_heat.bits, 0u) << i;
    }
}

TEST(RandomFloat, SequenceZeroDrawAndBitRule) {
    std::uint32_t s = 0;
    // By hand from state 0: 17 * 0 + 17 = 17, 17 * 17 + 17 = 306 and 17 * 306 + 17 = 5219.
    for (std::uint32_t want : {17u, 306u, 5219u}) {
        (void)rules::random_float(s, kOne);
        EXPECT_EQ(s, want);
    }
    // A state whose next value has equal halves draws x = 0: 17 p + 17 = 0xABCDABCD.
    std::uint32_t inverse = 17;
    // Newton's iteration for the inverse of 17 modulo 2^32. 17 * 17 = 289 is 1 modulo 32, so the
    // start has 5 correct bits and each round doubles them; three rounds pass 32 and further ones
    // change nothing.
    for (int k = 0; k < 5; ++k) inverse *= 2 - 17 * inverse;
    const std::uint32_t before = (0xABCDABCDu - 17u) * inverse;
    // A zero draw keeps the scale's sign, so -2 gives -0 and 3 gives +0.
    for (const F scale : {fl(-2.0f), fl(3.0f)}) {
        std::uint32_t t = before;
        EXPECT_EQ(rules::random_float(t, scale).bits, scale.bits & 0x80000000u);
        EXPECT_EQ(t, 0xABCDABCDu);
    }
    // Outside check: python3 draws 100,000 from state 0 in its own integer arithmetic.
    if (!kelv::test::require_program("python3")) return;
    std::string lines;
    // The script counts from state 0, so the state must start again here.
    s = 0;
    char buf[16];
    for (int k = 0; k < 100000; ++k) {
        // The raw bits are written in hex, so the comparison is exact and no decimal rounding
        // comes in.
        std::snprintf(buf, sizeof buf, "%08X\n", rules::random_float(s, kOne).bits);
        lines += buf;
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "draws.txt", lines);
    kelv::test::write_file(dir / "check.py", R"(
import sys
s = 0
bad = 0
for k, line in enumerate(open(sys.argv[1])):
    s = (s * 17 + 17) % 2**32
    x = s ^ (((s << 16) | (s >> 16)) % 2**32)
    if x == 0:
        want = 0
    else:
        n = x.bit_length() - 1
        m = 0
        for b in range(23):
            pos = n - 2 - b
            if pos >= 0 and (x >> pos) & 1:
                m |= 1 << (22 - b)
        want = ((95 + n) << 23) | m
    if int(line, 16) != want:
        bad += 1
        if bad < 5: print('draw', k, line.strip(), 'not', '%08X' % want)
sys.exit(1 if bad or k != 99999 else 0)
)");
    // The script also fails unless it read exactly 100,000 lines, so a truncated file cannot pass.
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "draws.txt").string() + "'"), 0);
}

TEST(Flaps, StandingCarDrawsAndRestsAtItsStop) {
    kelv::sim::Record r;
    auto& c = r.car;
    for (auto& w : c.w) {
        // At zero speed the random target shrinks to -1, the lower stop where the flaps already
        // are, so there is no force on them.
        w.hub_vx = F{};
        w.flap = fl(-1.0f);
        w.flap_v = F{};
    }
    std::uint32_t s = 0, t = 0;
    rules::flaps(c, r.layout, s);
    // Four draws on a second state must land on the same value, which holds only if a standing
    // wheel still uses up its draw.
    for (int k = 0; k < 4; ++k) (void)rules::random_float(t, kOne);
    EXPECT_EQ(s, t) << "one draw per wheel";
    for (const auto& w : c.w) {
        EXPECT_EQ(w.flap.bits, fl(-1.0f).bits);
        EXPECT_TRUE(torv::ee::is_zero(w.flap_v));
    }
    // A speed of 200 carries the flap past its stop whatever is drawn. For the upper stop the
    // strongest pull back still leaves a velocity of about 150, a move of 2.5 in one step.
    for (float v : {200.0f, -200.0f}) {
        c.w[0].flap = fl(v > 0 ? 0.99f : -0.99f);
        c.w[0].flap_v = fl(v);
        c.w[0].hub_vx = fl(30.0f);
        rules::flaps(c, r.layout, s);
        EXPECT_EQ(c.w[0].flap.bits, fl(v > 0 ? 1.0f : -1.0f).bits);
        EXPECT_EQ(c.w[0].flap_v.bits, 0u);
    }
}

} // namespace
