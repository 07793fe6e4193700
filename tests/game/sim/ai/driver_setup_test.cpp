/*
 * Checks how Field::setup turns a line set's 128-byte block, the pace bytes and the tuning tables
 * into a driver's parameters, bit by bit. Rig holds the inputs, and its make builds a Field, puts
 * the tables in and sets the drivers up, so inputs go into the Rig before make is called. A test
 * that then changes a driver's line_set or control has to call setup again before it looks at the
 * result. The expected values come from plain_params, a second conversion of the same block, and
 * from values pinned in the single cases.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/ai/field.h"

#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aid_tables.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

using torv::ee::constants::kOne;
// Given as bit patterns because the results are compared on bits. kKmh is 1/3.6 and kDeg is
// pi/180, both one step below the nearest float, so a literal such as 1.0f / 3.6f would not give
// the same products.
constexpr F kKmh{0x3E8E38E3u};
constexpr F kPct{0x3C23D70Au};
constexpr F kDeg{0x3C8EFA34u};

class LooseCars : public test::FakeCars {
public:
    using FakeCars::FakeCars;
    std::uint8_t loose() const override { return loose_flag; }
    // Read through loose() at setup time, so it must be set before make. It chooses between the
    // two default blocks and also bears on the start phase.
    std::uint8_t loose_flag = 0;
};

using Block = std::array<std::uint8_t, 128>;

struct Rig {
    LooseCars cars{3};
    course::AiData data;
    Pace pace;
    Tables tables;
    Rig() { pace.draw_keep = 1; }
    // A field whose drivers are made again with `tables` in place.
    std::unique_ptr<Field> make(std::vector<std::size_t> list = {0, 1, 2}) {
        // The tables are assigned after construction, which is why setup runs again below. The
        // field holds its own copy: a later change to Rig::tables reaches only fields made
        // afterwards.
        auto f = std::make_unique<Field>(cars, data, Program{}, list, pace);
        f->tables = tables;
        // A car that is not in the list has a null slot here, so the pointer is tested before use.
        for (auto& d : f->drivers)
            if (d) f->setup(*d);
        return f;
    }
};

F pct(std::uint8_t b) { return b == 0 ? F{} : ee::mul(ee::from_int(b), kPct); }
F kmh(std::uint8_t b) { return b == 0 ? F{} : ee::mul(ee::from_int(b), kKmh); }

// The parameters by the table of conversions, one console operation a line.
Params plain_params(const Block& b, const Tables& t, std::size_t set, const torv::sim::exact::Car& rec, const Extra& extra) {
    // Fields that are not written below keep their defaults, and the comparison counts on that for
    // the branches not taken.
    Params p;
    const F b0 = pct(b[0]);
    // Percent first, then the scale. A byte of 80 with a scale of 1.25 gives about 1.0; folding
    // the two factors into one could change the last bit.
    p.brake_factor = ee::mul(b0, t.tuning.brake_factor_scale);
    p.speed_scale = pct(b[1]);
    // The byte is centred on 100: 118 gives +18 km/h and 0 gives -100 km/h. Exactly 100 gives a
    // zero pattern.
    if (b[2] != 100) {
        const F d = ee::from_int(b[2] - 100);
        p.speed_offset = ee::mul(d, kKmh);
    } else {
        p.speed_offset = F{};
    }
    // The product is made in integers before the conversion to float: byte 40 becomes 200 percent,
    // a gain of 2.0.
    const F g = ee::from_int(5 * b[3]);
    p.steer_gain = ee::mul(g, kPct);
    p.sat_throttle = pct(b[4]);
    p.sat_brake = pct(b[5]);
    const F ls = ee::from_int(2 * b[6]);
    const F lsk = ee::mul(ls, kKmh);
    // A reciprocal speed: byte 36 stands for 72 km/h, about 20 m/s, and gives about 0.05. Byte 0
    // divides by zero, for which the cases below expect the pattern 0x7FFFFFFF and not an
    // infinity.
    p.look_speed = ee::div(kOne, lsk);
    p.look_min = ee::from_int(b[7]);
    p.look_max = ee::from_int(b[8]);
    p.front_weight = pct(b[14]);
    p.corner_bonus = kmh(b[15]);
    const F sr = ee::from_int(10 * b[16]);
    p.steer_rate = ee::mul(sr, kDeg);
    // A zero byte means 80 km/h, not a speed of zero.
    const F ps = ee::from_int(b[18] == 0 ? 80 : b[18]);
    p.pit_speed = ee::mul(ps, kKmh);
    p.bonus_ticks = 10 * b[17];
    p.aids = rules::driver_block(std::span<const std::uint8_t, rules::kDriverRecordBytes>(b.data(), rules::kDriverRecordBytes));
    // Both bytes must be set. With one of them zero neither the angle nor the speed is stored and
    // line_aim stays false.
    if (b[28] != 0 && b[29] != 0) {
        p.line_aim = true;
        const F angle = ee::from_int(b[28]);
        p.aim_angle = ee::mul(angle, kDeg);
        const F speed = ee::from_int(b[29]);
        const F v = ee::mul(speed, kKmh);
        const int percent = t.tuning.line_set_percent[set];
        // 0 and 100 both mean unscaled, so a percent of 0 does not stop the car. With 50, a speed
        // byte of 72 gives about 10 m/s in place of 20.
        if (percent != 0 && percent != 100) {
            const F q = ee::from_int(percent);
            const F share = ee::div(q, ee::from_int(100));
            p.aim_speed = ee::mul(v, share);
        } else {
            p.aim_speed = v;
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint8_t v = b[32 + k];
        // Byte 27 must be 32 for the three grip bytes to count, and 0 or 100 leaves the default of
        // one.
        if (b[27] == 32 && v != 0 && v != 100) {
            const F q = ee::from_int(v);
            // A division by 100, not a product with kPct: 50 / 100 is exactly one half, while 50
            // times kPct lies just below it and could end on another bit pattern.
            p.surface_grip[k] = ee::div(q, ee::from_int(100));
        }
    }
    // Tests the exponent bits, so a denormal weight such as 0x00000010 counts as zero. Downforce
    // and grip bonus then both stay at zero and nothing is divided by the weight.
    if (((rec.p.weight.bits >> 23) & 0xFF) != 0) {
        const F sum = ee::add(rec.p.downforce_coef[0], rec.p.downforce_coef[1]);
        p.downforce = ee::div(sum, rec.p.weight);
        if (extra.body.x1077 == 7 && !t.japan) { // the speed part's kind
            // The factor is about 0.8. It is applied before the division by the weight, and the
            // order matters for the last bit: a term of 2.5 at weight 1200 gives about 2.0 / 1200.
            const F share = ee::mul(extra.chassis.aero_term, F{0x3F4CCCCCu});
            p.grip_bonus = ee::div(share, rec.p.weight);
        }
    }
    // throttle_scale is not set here because it comes from the pace bytes, not from the block.
    // Callers that compare whole parameters therefore leave line_pace as the Rig made it.
    return p;
}

void expect_params(const Params& got, const Params& want) {
    EXPECT_EQ(std::memcmp(&got.aids, &want.aids, sizeof(got.aids)), 0);
    // A float added to Params must also be added to this list, or a difference in it goes
    // unnoticed.
    const std::pair<const char*, std::pair<F, F>> fs[] = {
        {"brake_factor", {got.brake_factor, want.brake_factor}}, {"speed_scale", {got.speed_scale, want.speed_scale}},
        {"speed_offset", {got.speed_offset, want.speed_offset}}, {"steer_gain", {got.steer_gain, want.steer_gain}},
        {"sat_throttle", {got.sat_throttle, want.sat_throttle}}, {"sat_brake", {got.sat_brake, want.sat_brake}},
        {"look_speed", {got.look_speed, want.look_speed}},       {"look_min", {got.look_min, want.look_min}},
        {"look_max", {got.look_max, want.look_max}},             {"front_weight", {got.front_weight, want.front_weight}},
        {"corner_bonus", {got.corner_bonus, want.corner_bonus}}, {"steer_rate", {got.steer_rate, want.steer_rate}},
        {"pit_speed", {got.pit_speed, want.pit_speed}},          {"throttle_scale", {got.throttle_scale, want.throttle_scale}},
        {"downforce", {got.downforce, want.downforce}},          {"grip_bonus", {got.grip_bonus, want.grip_bonus}},
        {"aim_angle", {got.aim_angle, want.aim_angle}},          {"aim_speed", {got.aim_speed, want.aim_speed}},
        {"surface_grip[0]", {got.surface_grip[0], want.surface_grip[0]}},
        {"surface_grip[1]", {got.surface_grip[1], want.surface_grip[1]}},
        {"surface_grip[2]", {got.surface_grip[2], want.surface_grip[2]}},
    };
    // Compared as bits, so that +0 and -0 differ and patterns that a float comparison would treat
    // as NaN can still match.
    for (const auto& [name, pair] : fs) EXPECT_EQ(pair.first.bits, pair.second.bits) << name;
    EXPECT_EQ(got.bonus_ticks, want.bonus_ticks);
    EXPECT_EQ(got.line_aim, want.line_aim);
}

// One named case: offset and value pairs laid over a block of zeros, and a check that pins the
// result without going through plain_params.
struct BlockCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    void (*check)(const Params&);
};

class DriverSetupBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DriverSetupBlock, MakesTheParametersOfTheBlock) {
    Rig s;
    Block b{};
    for (const auto& [at, v] : GetParam().bytes) b[at] = v;
    s.data.blocks[0] = b;
    // A driver starts on set 0, so the 50 applies to these cases and the other sets' percents do
    // not.
    s.tables.tuning.line_set_percent = {50, 0, 0, 0};
    s.tables.tuning.brake_factor_scale = ee::from_host(1.25f);
    s.cars.records[0].p.weight = ee::from_int(1200);
    s.cars.records[0].p.downforce_coef = {ee::from_host(0.3f), ee::from_host(0.7f)};
    // The speed part's kind is the body's byte; the chassis part's drag mode is not it.
    s.cars.extras[0].body.x1077 = 7;
    s.cars.extras[0].chassis.aero_mode = 0;
    s.cars.extras[0].chassis.aero_term = ee::from_host(2.5f);
    const auto f = s.make({0});
    const Params& got = f->params(0);
    expect_params(got, plain_params(b, s.tables, 0, s.cars.records[0], s.cars.extras[0]));
    GetParam().check(got);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverSetupBlock,
    ::testing::Values(
        BlockCase{"pit_speed_of_zero_is_80_kmh", {{18, 0}},
                  [](const Params& p) { EXPECT_EQ(p.pit_speed.bits, ee::mul(ee::from_int(80), kKmh).bits); }},
        BlockCase{"speed_offset_100_is_none", {{2, 100}}, [](const Params& p) { EXPECT_EQ(p.speed_offset.bits, 0u); }},
        BlockCase{"speed_offset_118", {{2, 118}},
                  [](const Params& p) { EXPECT_EQ(p.speed_offset.bits, ee::mul(ee::from_int(18), kKmh).bits); }},
        BlockCase{"surface_grip_100_stays_one", {{27, 32}, {32, 100}, {33, 50}},
                  [](const Params& p) {
                      // Byte 32 is 100 and byte 34 is left at zero: two ways to keep the default
                      // of one, with the 50 between them to show that the bytes are read at all.
                      EXPECT_EQ(p.surface_grip[0].bits, kOne.bits);
                      EXPECT_EQ(p.surface_grip[1].bits, 0x3F000000u);
                      EXPECT_EQ(p.surface_grip[2].bits, kOne.bits);
                  }},
        BlockCase{"surface_grip_ignored_unless_32", {{27, 31}, {32, 50}, {33, 50}, {34, 50}},
                  [](const Params& p) {
                      for (const F g : p.surface_grip) EXPECT_EQ(g.bits, kOne.bits);
                  }},
        BlockCase{"line_aim_scaled_by_the_sets_percent", {{28, 10}, {29, 72}},
                  [](const Params& p) {
                      EXPECT_TRUE(p.line_aim);
                      EXPECT_EQ(p.aim_speed.bits, ee::mul(ee::mul(ee::from_int(72), kKmh), F{0x3F000000u}).bits);
                  }},
        BlockCase{"line_aim_needs_both_bytes", {{28, 10}, {29, 0}},
                  [](const Params& p) {
                      EXPECT_FALSE(p.line_aim);
                      EXPECT_EQ(p.aim_angle.bits, 0u);
                  }},
        BlockCase{"zero_look_speed_byte_is_the_largest", {{6, 0}},
                  [](const Params& p) { EXPECT_EQ(p.look_speed.bits, 0x7FFFFFFFu); }},
        BlockCase{"brake_factor_times_the_scale", {{0, 80}},
                  [](const Params& p) { EXPECT_EQ(p.brake_factor.bits, ee::mul(pct(80), ee::from_host(1.25f)).bits); }},
        BlockCase{"aero_kind_7_gives_a_grip_bonus", {},
                  [](const Params& p) {
                      EXPECT_NE(p.grip_bonus.bits, 0u);
                      EXPECT_NE(p.downforce.bits, 0u);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The seed is fixed and std::mt19937 gives the same sequence everywhere, so a failing round can be
// repeated. An extra draw changes the values of the draws after it.
TEST(DriverSetup, RandomBlocksMatchTheTableOfConversions) {
    std::mt19937 rng(11);
    for (int round = 0; round < 64; ++round) {
        Rig s;
        Block b{};
        // About one byte in five is forced to zero, so that the branches for zero bytes are
        // reached often.
        for (auto& v : b) v = rng() % 5 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        // A random byte is seldom 32, so without this the grip bytes would hardly be tested.
        if (round % 4 == 0) b[27] = 32;
        const std::size_t set = rng() % 4;
        s.data.blocks[set] = b;
        for (auto& v : s.tables.tuning.line_set_percent) v = static_cast<std::uint8_t>(rng() % 3 == 0 ? 100 : rng());
        s.tables.tuning.brake_factor_scale = F{static_cast<std::uint32_t>(rng())};
        s.tables.japan = round % 3 == 0;
        s.cars.records[0].p.weight = round % 5 == 0 ? F{0x00000010u} : F{static_cast<std::uint32_t>(rng())};
        s.cars.records[0].p.downforce_coef = {F{static_cast<std::uint32_t>(rng())}, F{static_cast<std::uint32_t>(rng())}};
        // The body's kind and the chassis part's aero_mode take 7 in opposite rounds, so a setup
        // that read the wrong one would fail.
        s.cars.extras[0].body.x1077 = round % 2 == 0 ? 7 : 6;
        s.cars.extras[0].chassis.aero_mode = round % 2 == 0 ? 6 : 7;
        s.cars.extras[0].chassis.aero_term = F{static_cast<std::uint32_t>(rng())};
        auto f = s.make({0});
        // make has already set the driver up on set 0. The set is changed and setup run again, and
        // the result must match the new set alone, with nothing carried over.
        f->drivers[0]->line_set = static_cast<std::int32_t>(set);
        f->setup(*f->drivers[0]);
        SCOPED_TRACE(round);
        expect_params(f->params(0), plain_params(b, s.tables, set, s.cars.records[0], s.cars.extras[0]));
    }
}

TEST(DriverSetup, ZeroWeightKeepsDownforceAndGripBonusAtZero) {
    Rig s;
    s.cars.records[0].p.weight = F{0x00400000u}; // a zero exponent counts as zero
    s.cars.records[0].p.downforce_coef = {kOne, kOne};
    // Kind 7 and a nonzero term would give a bonus, so the weight alone keeps it at zero.
    s.cars.extras[0].body.x1077 = 7;
    s.cars.extras[0].chassis.aero_term = kOne;
    const auto f = s.make({0});
    EXPECT_EQ(f->params(0).downforce.bits, 0u);
    EXPECT_EQ(f->params(0).grip_bonus.bits, 0u);
}

TEST(DriverSetup, WithoutTheSetsBlockTheCoursesDefaultBlockAndZerosAreUsed) {
    for (std::uint8_t loose : {0, 1}) {
        Rig s;
        s.cars.loose_flag = loose;
        // One block rises from 1 to 64 and the other falls from 200 to 137, so a swapped block or
        // a shifted copy shows up. The upper 64 bytes of the expected block stay zero.
        for (std::size_t k = 0; k < 64; ++k) {
            s.tables.default_blocks[0][k] = static_cast<std::uint8_t>(k + 1);
            s.tables.default_blocks[1][k] = static_cast<std::uint8_t>(200 - k);
        }
        Block b{};
        std::copy_n(s.tables.default_blocks[loose].begin(), 64, b.begin());
        s.data.blocks[1] = Block{}; // another set's block stays unused
        const auto f = s.make({0});
        SCOPED_TRACE(int{loose});
        expect_params(f->params(0), plain_params(b, s.tables, 0, s.cars.records[0], s.cars.extras[0]));
    }
}

struct VarietyCase {
    std::int32_t entry;
    int a_loss, o, w_loss;
    std::uint32_t steer_factor_percent;
};

TEST(DriverSetup, VarietySpreadsTheComputerDriversByEntry) {
    // Entry 1 loses 7 from a and 4 from w and gets 103 percent steering; entry 2 loses 14 from a,
    // nothing from w, and gets 97 percent.
    const VarietyCase cases[] = {{0, 0, 0, 0, 100}, {1, 7, -4, 4, 103}, {2, 14, -8, 0, 97}};
    Rig s;
    s.tables.variety = 1;
    s.pace.line_pace = {0, 0, 0, 0, 90, 0, 0, 0, 80, 0, 0, 0}; // a = 90, w = 80 for set 0
    Block b{};
    b[3] = 40; // steer_gain 2.0
    s.data.blocks[0] = b;
    const auto f = s.make();
    for (const VarietyCase& c : cases) {
        SCOPED_TRACE(c.entry);
        const Field::Driver& d = *f->drivers[static_cast<std::size_t>(c.entry)];
        ASSERT_EQ(d.entry, c.entry);
        const F a = ee::mul(ee::from_int(90 - c.a_loss), kPct);
        const F w = ee::mul(ee::from_int(80 - c.w_loss), kPct);
        EXPECT_EQ(d.skill[1].bits, ee::mul(kOne, a).bits);
        EXPECT_EQ(d.skill[0].bits, ee::mul(kOne, w).bits);
        EXPECT_EQ(d.skill[2].bits, kOne.bits);
        const F o = c.o == 0 ? F{} : ee::mul(ee::from_int(c.o), kKmh);
        // Byte 2 is zero in this block, which is -100 km/h, and the variety offset is added to
        // that. For entry 1 it is a sum of two products, not one product of -104.
        EXPECT_EQ(d.params.speed_offset.bits, ee::add(ee::mul(ee::from_int(-100), kKmh), o).bits);
        const F gain = ee::mul(ee::from_int(200), kPct);
        const F factor = ee::mul(ee::from_int(static_cast<std::int32_t>(c.steer_factor_percent)), kPct);
        EXPECT_EQ(d.params.steer_gain.bits, ee::mul(gain, factor).bits);
    }

    // A B-Vex driver, the draws on, or the Japanese release.
    s.tables.tuning.braking_draw = 1;
    s.tables.tuning.corner_draw = 1;
    // With the draws on, entry 2 is back at the full 90 and entry 1 at the full 80.
    const auto g = s.make();
    EXPECT_EQ(g->drivers[2]->skill[1].bits, ee::mul(kOne, ee::mul(ee::from_int(90), kPct)).bits);
    EXPECT_EQ(g->drivers[1]->skill[0].bits, ee::mul(kOne, ee::mul(ee::from_int(80), kPct)).bits);
    s.tables.japan = true;
    const auto j = s.make();
    // In the Japanese release the loss applies although the draws are on: 90 - 14 = 76.
    EXPECT_EQ(j->drivers[2]->skill[1].bits, ee::mul(kOne, ee::mul(ee::from_int(76), kPct)).bits);
    // g was made before japan was set and still has the other tables. Becoming a B-Vex driver
    // takes away the 97 percent and leaves the plain gain of 2.0.
    g->set_bvex(2);
    EXPECT_EQ(g->drivers[2]->params.steer_gain.bits, ee::mul(ee::from_int(200), kPct).bits);
}

TEST(DriverSetup, PaceBytesOfTheLineSet) {
    struct Case {
        std::uint8_t t, a, w;
        std::uint32_t throttle, skill1, skill0;
    };
    const auto p = [](int v) { return ee::mul(ee::from_int(v), kPct).bits; };
    // 0 and 100 both give one. A throttle byte above 100 also gives one, while the other two may
    // exceed it: 120 gives 1.2.
    const Case cases[] = {
        {0, 0, 0, kOne.bits, kOne.bits, kOne.bits},
        {100, 100, 100, kOne.bits, kOne.bits, kOne.bits},
        {101, 120, 30, kOne.bits, ee::mul(kOne, F{p(120)}).bits, ee::mul(kOne, F{p(30)}).bits},
        {55, 1, 99, p(55), ee::mul(kOne, F{p(1)}).bits, ee::mul(kOne, F{p(99)}).bits},
    };
    for (const Case& c : cases) {
        Rig s;
        // The pace bytes lie in three groups of four, indexed by the line set within the group, so
        // set 2 uses 2, 6 and 10.
        s.pace.line_pace[2] = c.t;
        s.pace.line_pace[6] = c.a;
        s.pace.line_pace[10] = c.w;
        auto f = s.make({0});
        f->drivers[0]->line_set = 2;
        f->setup(*f->drivers[0]);
        SCOPED_TRACE(int{c.t});
        EXPECT_EQ(f->params(0).throttle_scale.bits, c.throttle);
        EXPECT_EQ(f->drivers[0]->skill[1].bits, c.skill1);
        EXPECT_EQ(f->drivers[0]->skill[0].bits, c.skill0);
    }
}

TEST(DriverSetup, RandomSeedPaceLevelAndOvertaking) {
    Rig s;
    s.tables.default_pace = {1, 3};
    s.tables.pace_levels[3] = {77, ee::from_int(3), ee::from_int(4), ee::from_int(5)};
    s.pace.solo = 1;
    auto f = s.make();
    // The seed is one step of the generator from entry + 1, since 1103527590 is 1103515245 +
    // 12345. Entries 0, 1 and 2 give 16838, 908 and 17747.
    EXPECT_EQ(f->drivers[0]->random, 16838);
    EXPECT_EQ(f->drivers[1]->random, ((1103515245u + 1103527590u) >> 16) & 0x7FFFu);
    EXPECT_EQ(f->drivers[2]->random, ((2u * 1103515245u + 1103527590u) >> 16) & 0x7FFFu);
    for (const auto& d : f->drivers) {
        EXPECT_EQ(d->pace_level, 3);
        EXPECT_EQ(d->shift_factor, 77);
        EXPECT_EQ(d->pace_braking.bits, ee::from_int(3).bits);
        EXPECT_EQ(d->pace_corner.bits, ee::from_int(4).bits);
        EXPECT_FALSE(d->overtaking);
    }
    // With control 0 the seed no longer depends on the entry: driver 2 gets the value of entry 0.
    f->drivers[2]->control = 0;
    f->setup(*f->drivers[2]);
    EXPECT_EQ(f->drivers[2]->random, 16838);
}

TEST(DriverSetup, StartPhase) {
    struct Case {
        const char* name;
        int control;
        std::uint8_t staggered, loose;
        std::uint32_t speed;
        std::int32_t want;
    };
    // The start code 9 needs a staggered start, a course that is not loose, a control other than 0
    // and a speed up to the limit; otherwise the phase is 1. The two speeds near 8.3333 m/s are
    // neighbouring floats, so they pin the limit to the bit.
    const Case cases[] = {
        {"player", 0, 1, 0, 0, 1},
        {"standing_computer", 2, 1, 0, 0, 9},
        {"bvex_at_the_limit", 1, 1, 0, 0x41055553u, 9},
        {"just_above_the_limit", 2, 1, 0, 0x41055554u, 1},
        {"tiny_counts_as_zero", 2, 1, 0, 0x00000005u, 9},
        {"not_staggered", 2, 0, 0, 0, 1},
        {"loose_course", 2, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        Rig s;
        s.pace.staggered = c.staggered;
        s.pace.start_code = 9;
        s.cars.loose_flag = c.loose;
        s.cars.records[0].speed = F{c.speed};
        auto f = s.make({0});
        f->drivers[0]->control = c.control;
        f->setup(*f->drivers[0]);
        EXPECT_EQ(f->drivers[0]->start_phase, c.want) << c.name;
    }
}

} // namespace
} // namespace kelv::sim::ai
