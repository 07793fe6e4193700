/*
 * Builds small synthetic cars, runs build_spec on them and compares bytes of the resulting
 * ExactSpec at fixed offsets with values worked out by hand or copied from the source records.
 * SpecCar carries most tests: fit stores a record in the database builder and points the matching
 * equipment slot at it, then build makes a database and a fresh spec. Program data comes from
 * program(), which fills two tables with recognisable patterns so that copied entries can be
 * traced back. The last test fills a complete car, pins the spec by hash and hands a text dump to
 * a Python script for a second opinion.
 */
#include "engine/base/bytes.h"
#include "engine/third_game_exact/exact_spec.h"

#include "engine/base/sha256.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/format_error.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using torv::data::TableId;
using torv::sim::Program;
using torv::sim::exact::Equipment;
using torv::sim::exact::ExactSpec;
using torv::sim::exact::ProgramData;
using namespace kelv::test;

// The offset k counts bytes, not 16-bit elements, so neighbouring values in an array are two
// apart.
std::uint16_t u16(const ExactSpec& s, std::size_t k) { return torv::ByteView(s).u16(k); }
std::int16_t s16(const ExactSpec& s, std::size_t k) { return static_cast<std::int16_t>(u16(s, k)); }

// The curve holds 60 to 75, so a spec byte of 68 must have come from entry 8. The classes repeat
// 0, 1, 2. Tests that expect these values in the spec depend on both patterns.
ProgramData program(Program release = Program::ntsc_u) {
    ProgramData pd = ProgramData::synthetic(release);
    for (std::uint32_t i = 0; i < 16; ++i) {
        pd.poke(ProgramData::Table::spec_lock_curve, i, static_cast<std::uint8_t>(60 + i));
        pd.poke(ProgramData::Table::spec_surface_classes, i, static_cast<std::uint8_t>(i % 3));
    }
    return pd;
}

// A car assembled part by part into an equipment.
struct SpecCar {
    // Parts stay in the builder between builds, so a test can build, change a slot or add a part,
    // and build the same car again.
    ThirdCarDatabaseBuilder b;
    Equipment e;
    int n = 0;
    // The car id is the hash of this label. The special car test relies on the same text to get a
    // match, and tyre records take the id to say which car they belong to.
    SpecCar() { e.car = torv::db::id_hash("spec car"); }
    // The running number gives each part its own label, and the table's number doubles as its slot
    // in e.part. Fitting a second part from the same table redirects the slot but leaves the first
    // record in the builder.
    std::uint64_t fit(TableId table, std::vector<std::uint8_t> bytes) {
        const std::uint64_t id = b.add(table, "part" + std::to_string(n++), std::move(bytes));
        e.part[static_cast<std::size_t>(table)] = id;
        return id;
    }
    // The spec starts zeroed, so nothing carries over from an earlier build. The fixed arguments
    // are tyre choice 0 and no tyre swap; tests that need either call build_spec directly.
    ExactSpec build(const ProgramData& pd = program(), int category = 0) {
        ExactSpec spec{};
        torv::sim::exact::build_spec(b.build(), pd, e, 0, category, false, spec);
        return spec;
    }
};

std::vector<std::uint8_t> zeros(std::size_t n) { return std::vector<std::uint8_t>(n); }

// With no parts fitted, what remains are the values the builder sets by itself. Other tests use
// them as a baseline, such as 1000 at offset 164.
TEST(ExactSpec, EmptyCarGetsItsConstantsAndDefaults) {
    SpecCar car;
    const ExactSpec s = car.build();
    EXPECT_EQ(s[15], 9);
    EXPECT_EQ(s[16], 2);
    EXPECT_EQ(s[18], 1);
    EXPECT_EQ(u16(s, 164), 1000);
    EXPECT_EQ(s[166], 100);
    EXPECT_EQ(s[274], 100);
    EXPECT_EQ(s[226], 6);
}

TEST(ExactSpec, PortPolishAppliesTwice) {
    SpecCar car;
    auto polish = zeros(19);
    // 110 percent applied twice takes the default 1000 to 1100 and then 1210, while a single pass
    // would stop at 1100. The 100 in the next byte leaves offset 166 at its default.
    polish[17] = 110, polish[18] = 100;
    car.fit(TableId::port_polish, polish);
    const ExactSpec s = car.build();
    EXPECT_EQ(u16(s, 164), 1210);
    EXPECT_EQ(s[166], 100);
}

// Sixteen points are supplied but byte 87 says ten count. Points past the count must be
// overwritten with speed 255 and value 0, even though the engine record holds real numbers there.
TEST(ExactSpec, EngineBalanceRaisesPointSpeedsModulo256) {
    SpecCar car;
    auto engine = zeros(88);
    for (int i = 0; i < 16; ++i) engine[71 + i] = 100;
    for (int i = 0; i < 16; ++i) engine[24 + 2 * i] = static_cast<std::uint8_t>(50 + i);
    engine[87] = 10;
    engine[69] = 70;
    car.fit(TableId::engine, engine);
    auto balance = zeros(21);
    // Adding 200 to a point speed of 100 gives 300, which wraps in a byte to 44. The 5 raises 70
    // to 75 at offset 111, and the two 100s are percentages that leave the 16-bit point values as
    // they were.
    balance[17] = 200, balance[18] = 5, balance[19] = 100, balance[20] = 100;
    car.fit(TableId::engine_balance, balance);
    const ExactSpec s = car.build();
    EXPECT_EQ(s[113], 10);
    for (int l = 0; l < 10; ++l) {
        EXPECT_EQ(s[114 + l], 44) << l;
        EXPECT_EQ(u16(s, 130 + 2 * l), 50 + l) << l;
    }
    for (int l = 10; l < 16; ++l) {
        EXPECT_EQ(s[114 + l], 255) << l;
        EXPECT_EQ(u16(s, 130 + 2 * l), 0) << l;
    }
    EXPECT_EQ(s[111], 75);
}

TEST(ExactSpec, GearsAboveTheCountBecomeFFFF) {
    for (const std::uint8_t gears : {5, 6, 7, 8}) {
        SpecCar car;
        auto gear = zeros(49);
        gear[17] = gears;
        car.fit(TableId::gear, gear);
        // The set bit above the low 16 checks that the ratio is cut to its low half. Entry 8 is
        // 3000 - 800 = 2200, the final drive, which lies outside the gear count.
        for (std::size_t k = 0; k < 9; ++k) car.e.settings[k] = 0x10000u + 3000 - 100 * k;
        const ExactSpec s = car.build();
        EXPECT_EQ(s[200], gears);
        // Entry 0 sits below the first gear and is kept. With five gears, entries 6 and 7 become
        // 0xFFFF; with seven or eight, no entry is blanked.
        for (std::size_t g = 0; g <= 7; ++g) {
            const std::uint16_t expected = g > gears ? 0xFFFF : static_cast<std::uint16_t>(3000 - 100 * g);
            EXPECT_EQ(u16(s, 182 + 2 * g), expected) << int(gears) << " gear " << g;
        }
        EXPECT_EQ(u16(s, 198), 2200) << "the final drive";
    }
}

TEST(ExactSpec, InterpolatesDamperLevels) {
    struct Case {
        std::uint32_t level;
        std::uint8_t count, low, high, expected;
    };
    // Levels count from 1: level 3 of 5 between 10 and 50 gives 10 + 2 * 40 / 4 = 30. Levels
    // outside the range are not clamped, so level 0 gives 0, and 0xFFFFFFFF, read as -1, gives 10
    // - 80 / 4 = -10, stored as 246.
    const Case cases[] = {
        {3, 5, 10, 50, 30}, {1, 5, 10, 50, 10}, {5, 5, 10, 50, 50}, {3, 1, 10, 50, 10}, {9, 0, 10, 50, 10},
        {2, 3, 50, 10, 30}, {0, 5, 10, 50, 0},  {0xFFFFFFFFu, 5, 10, 50, 246},
        {0x80000000u, 3, 0, 2, 255}, {0x7FFFFFFFu, 2, 0, 200, 112},
    };
    for (const Case& c : cases) {
        SpecCar car;
        auto susp = zeros(124);
        susp[43] = c.count, susp[44] = c.low, susp[45] = c.high;
        car.fit(TableId::suspension, susp);
        car.e.settings[31] = c.level;
        const ExactSpec s = car.build();
        // The plain rule in 64 bits, wrapped to 32 as the console's integers wrap.
        const std::int64_t level = static_cast<std::int32_t>(c.level);
        std::int32_t v = c.low;
        // A count of 0 or 1 takes the low value whatever the level, which also keeps the divisor
        // from being zero.
        if (c.count >= 2) {
            // Multiplying in 64 bits and then cutting to 32 avoids signed overflow in the test
            // itself. For level 0x7FFFFFFF and a span of 200, the product wraps to -400; divided
            // by 1 and stored in a byte, it becomes 112.
            const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>((level - 1) * (c.high - c.low)));
            v = c.low + product / (c.count - 1);
        }
        // The first check compares with the rule recomputed above, the second with a literal from
        // the table, so a mistake in the recomputation cannot hide.
        EXPECT_EQ(s[63], static_cast<std::uint8_t>(v)) << c.level << " " << int(c.count);
        EXPECT_EQ(s[63], c.expected) << c.level << " " << int(c.count);
    }
}

TEST(ExactSpec, DirtCourseClearsTheStabilityAndTractionBytesButTheScale) {
    SpecCar car;
    auto ascc = third_record_bytes(40, 1);
    ascc[17] = ascc[24] = ascc[30] = ascc[35] = 0; // counts: each level takes its low byte
    ascc[22] = ascc[23] = ascc[28] = ascc[29] = 1;
    car.fit(TableId::ascc, ascc);
    auto tcsc = third_record_bytes(24, 2);
    // The scale must differ from 100, because exactly 100 would clear offset 272 on the road as
    // well and the nonzero check would fail.
    tcsc[18] = 0, tcsc[21] = 80;
    car.fit(TableId::tcsc, tcsc);
    const ExactSpec road = car.build(program(), 0);
    const ExactSpec dirt = car.build(program(), 2);
    // Checking the road build for nonzero values proves that the zeros on dirt come from the
    // category and not from empty input.
    for (std::size_t k : {265, 268, 269, 270, 271, 272, 273, 276, 277, 278}) {
        EXPECT_EQ(dirt[k], 0) << k;
        EXPECT_NE(road[k], 0) << k;
    }
    EXPECT_EQ(dirt[279], 80);
    EXPECT_EQ(road[279], 80);
}

TEST(ExactSpec, TractionScaleOfExactly100ClearsTheGain) {
    // The neighbours 99 and 101 show that the gain is cleared at one exact value, not above or
    // below a threshold.
    for (const std::uint8_t scale : {99, 100, 101}) {
        SpecCar car;
        auto tcsc = third_record_bytes(24, 2);
        tcsc[18] = 1, tcsc[21] = scale;
        car.fit(TableId::tcsc, tcsc);
        const ExactSpec s = car.build();
        EXPECT_EQ(s[279], scale);
        EXPECT_EQ(s[272], scale == 100 ? 0 : tcsc[19]) << int(scale);
    }
}

// Offset 275 changes between 100 and 90 while offset 274 stays at 100. Setting the spec_builder
// rule to 3 on ntsc_u data gives 90 too, so the default follows the rule rather than the release
// name.
TEST(ExactSpec, BrakeSlipDefaultsFollowTheSpecBuilderRule) {
    SpecCar car;
    EXPECT_EQ(car.build(program(Program::ntsc_j))[275], 100);
    EXPECT_EQ(car.build(program(Program::ombrel_first))[275], 90);
    EXPECT_EQ(car.build(program(Program::ntsc_j))[274], 100);
    ProgramData overridden = program(Program::ntsc_u);
    overridden.behaviour.overrides[static_cast<std::size_t>(torv::sim::Rule::spec_builder)] = 3;
    EXPECT_EQ(car.build(overridden)[275], 90);
}

// The same gear record is built under two releases. Byte 48 reaches offset 225 under ombrel_first
// and is ignored under ntsc_j.
TEST(ExactSpec, GearKindOnlyFromTheGearPartsLaterSpec) {
    SpecCar car;
    auto gear = zeros(49);
    gear[48] = 7;
    car.fit(TableId::gear, gear);
    EXPECT_EQ(car.build(program(Program::ntsc_j))[225], 0);
    EXPECT_EQ(car.build(program(Program::ombrel_first))[225], 7);
}

// The 0.7 is below one, so offset 28 takes 4001 / 2 = 2000, rounded down. Other lengths drop their
// fraction toward zero: 1234.9 becomes 1234 and -1700.5 becomes -1700, so the field at 32 keeps a
// negative value instead of falling back.
TEST(ExactSpec, BodyLengthsBelowOneTakeHalfTheChassisLength) {
    SpecCar car;
    auto chassis = zeros(31);
    put16(chassis, 20, 4001);
    put16(chassis, 26, 1200);
    car.fit(TableId::chassis, chassis);
    auto modify = zeros(72);
    put_float(modify, 32, 0.7f);
    put_float(modify, 36, 1234.9f);
    put_float(modify, 40, -1700.5f);
    // The nearest float to 1.9 is slightly smaller, and ordinary round-to-nearest multiplication
    // by 10000 would land on 19000. Cutting the product off instead stays just below, which gives
    // 18999.
    put_float(modify, 68, 1.9f);
    put16(modify, 48, 1000);
    modify[16] = 1;
    car.fit(TableId::racing_modify, modify);
    const ExactSpec s = car.build();
    EXPECT_EQ(s16(s, 28), 2000);
    EXPECT_EQ(s16(s, 30), 1234);
    EXPECT_EQ(s16(s, 32), -1700);
    EXPECT_EQ(s16(s, 22), 18999) << "1.9 × 10000 truncated in console floats";
    EXPECT_EQ(s16(s, 42), 1200);
    EXPECT_EQ(s[45], 1);
}

// The chassis weighs 1300 here, yet the weight stays 0 without a racing modify part. The two body
// lengths still fall back to half of 4400.
TEST(ExactSpec, NoRacingModifyMeansNoWeight) {
    SpecCar car;
    auto chassis = third_record_bytes(31, 4);
    put16(chassis, 20, 4400);
    put16(chassis, 26, 1300);
    car.fit(TableId::chassis, chassis);
    const ExactSpec s = car.build();
    EXPECT_EQ(s16(s, 42), 0);
    EXPECT_EQ(s[46], 0);
    EXPECT_EQ(s[47], 0);
    EXPECT_EQ(s[48], 0);
    EXPECT_EQ(s16(s, 28), 2200);
    EXPECT_EQ(s16(s, 30), 2200);
    EXPECT_EQ(s[45], 0);
}

TEST(ExactSpec, LightweightMissingFromTheDatabaseGivesWeightZero) {
    SpecCar car;
    auto chassis = zeros(31);
    put16(chassis, 26, 1300);
    chassis[28] = 40;
    car.fit(TableId::chassis, chassis);
    auto modify = zeros(72);
    put16(modify, 48, 1000);
    modify[56] = 100;
    car.fit(TableId::racing_modify, modify);
    EXPECT_EQ(s16(car.build(), 42), 1300);
    // An empty slot and an id with no record behave differently: the empty slot kept the weight at
    // 1300, while this unknown id brings it to 0.
    car.e.part[static_cast<std::size_t>(TableId::lightweight)] = 12345;
    const ExactSpec s = car.build();
    EXPECT_EQ(s16(s, 42), 0);
    EXPECT_EQ(s[46], 0);
}

// The shaft bytes act as percentages. -333 at 50 percent is -166.5 and becomes -166, where
// rounding down would give -167. -32768 at 255 percent is -83558, which does not fit in 16 bits
// and wraps to -18022 rather than being clamped.
TEST(ExactSpec, SignedFieldsScaleTowardZero) {
    SpecCar car;
    auto drive = zeros(34);
    put16(drive, 24, static_cast<std::uint16_t>(-333));
    put16(drive, 28, static_cast<std::uint16_t>(-32768));
    car.fit(TableId::drivetrain, drive);
    auto shaft = zeros(22);
    shaft[17] = 100, shaft[18] = 50, shaft[19] = 100, shaft[20] = 255, shaft[21] = 100;
    car.fit(TableId::propeller_shaft, shaft);
    const ExactSpec s = car.build();
    EXPECT_EQ(s16(s, 210), -166);
    EXPECT_EQ(s16(s, 206), static_cast<std::int16_t>(-32768 * 255 / 100));
}

// Each of the three curves is a count followed by 12 bytes: two runs of six. Without a steer part
// the runs come from program table entries 0 to 5 and 8 to 13.
TEST(ExactSpec, SteeringCurvesFallBackToTheProgramTable) {
    SpecCar car;
    ExactSpec s = car.build();
    EXPECT_EQ(s[226], 6);
    EXPECT_EQ(s[239], 6);
    EXPECT_EQ(s[252], 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s[253 + i], 60 + i);
        EXPECT_EQ(s[259 + i], 68 + i);
        EXPECT_EQ(s[240 + i], 60 + i);
        EXPECT_EQ(s[246 + i], 68 + i);
    }
    auto steer = third_record_bytes(54, 3);
    car.fit(TableId::steer, steer);
    s = car.build();
    // The record's three curves are not stored in spec order: bytes 18, 30 and 42 go to offsets
    // 253, 227 and 240.
    EXPECT_EQ(s[53], steer[17]);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(s[253 + i], steer[18 + i]);
        EXPECT_EQ(s[227 + i], steer[30 + i]);
        EXPECT_EQ(s[240 + i], steer[42 + i]);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s[306 + i], i % 3);
}

TEST(ExactSpec, MissingProgramTablePassesTheErrorThrough) {
    SpecCar car;
    ProgramData pd = program();
    // An emptied table makes the read fail, and build_spec must let the exception out instead of
    // building with defaults.
    pd.tables[static_cast<std::size_t>(ProgramData::Table::spec_surface_classes)].bytes.clear();
    ExactSpec spec{};
    EXPECT_THROW(torv::sim::exact::build_spec(car.b.build(), pd, car.e, 0, 0, false, spec), std::out_of_range);
}

TEST(ExactSpec, SpecialKindOnlyWithTheTableAndTheLaterBuilder) {
    SpecCar car;
    ProgramData late = program(Program::ombrel_third_asia);
    EXPECT_EQ(car.build(late)[17], 0) << "no table of special cars";
    kelv::test::put_special_labels(late, {{64, "spec car"}});
    EXPECT_EQ(car.build(late)[17], 8);
    ProgramData early = late;
    // Only the behaviour is replaced and the table of special cars stays, so the 0 that follows is
    // due to the older rules and not to missing data.
    early.behaviour = torv::sim::own_behaviour(Program::ntsc_j);
    EXPECT_EQ(car.build(early)[17], 0);
    kelv::test::put_special_labels(late, {{64, "other car"}});
    EXPECT_EQ(car.build(late)[17], 0);
}

// The builder changes the equipment it is given. Choice 0 with category 2 picks tyres 12 and 22,
// choice 1 with category 0 picks 11 and 21, and the other two pairs leave the slots alone.
TEST(ExactSpec, SwapFitsTheCarsCourseTyres) {
    struct Case {
        int choice, category;
        std::uint64_t front, rear;
    };
    for (const Case c : {Case{0, 2, 12, 22}, Case{1, 0, 11, 21}, Case{1, 1, 1, 2}, Case{0, 0, 1, 2}}) {
        SpecCar car;
        car.b.add_id(TableId::front_tire, 11, third_tyre_record(11, car.e.car, 11, 0, {0, 0, 0}, {0, 0, 0}));
        car.b.add_id(TableId::front_tire, 12, third_tyre_record(12, car.e.car, 12, 0, {0, 0, 0}, {0, 0, 0}));
        car.b.add_id(TableId::rear_tire, 21, third_tyre_record(21, car.e.car, 11, 0, {0, 0, 0}, {0, 0, 0}));
        car.b.add_id(TableId::rear_tire, 22, third_tyre_record(22, car.e.car, 12, 0, {0, 0, 0}, {0, 0, 0}));
        // No record has id 1 or 2, so finding them after the build shows that the slots were left
        // untouched.
        car.e.part[28] = 1;
        car.e.part[29] = 2;
        ExactSpec spec{};
        torv::sim::exact::build_spec(car.b.build(), program(), car.e, c.choice, c.category, true, spec);
        EXPECT_EQ(car.e.part[28], c.front) << c.choice << " " << c.category;
        EXPECT_EQ(car.e.part[29], c.rear);
    }
    SpecCar car;
    // A 15-byte tyre record is too short for the search to read. The swap must report that, while
    // a build without the swap never reaches the record, as no slot refers to it.
    car.b.add_id(TableId::front_tire, 13, third_record_bytes(15, 1));
    ExactSpec spec{};
    EXPECT_EQ(error_of([&] { torv::sim::exact::build_spec(car.b.build(), program(), car.e, 0, 2, true, spec); }),
              "read past end of buffer");
    // Without the swap the same database builds.
    torv::sim::exact::build_spec(car.b.build(), program(), car.e, 0, 2, false, spec);
}

// Six blocks of 112 bytes start at offset 322: blocks 0 to 2 for the front tyre's compounds and 3
// to 5 for the rear's. The counts and the 45 are set even where there is no compound, as here.
TEST(TyreBlocks, TyreWithoutCompoundsHasCountsAndDefaults) {
    SpecCar car;
    car.fit(TableId::front_tire, third_tyre_record(1, car.e.car, 0, 0, {0, 0, 0}, {0, 0, 0}));
    const ExactSpec s = car.build();
    for (int k = 0; k < 6; ++k) {
        const std::size_t t = 322 + 112 * k;
        EXPECT_EQ(s[t + 2], 8);
        EXPECT_EQ(s[t + 19], 6);
        EXPECT_EQ(s[t + 38], 6);
        EXPECT_EQ(s[t + 57], 4);
        EXPECT_EQ(s[t + 94], 6);
        EXPECT_EQ(s[t + 1], 45);
        EXPECT_EQ(s[t + 0], 0);
        for (std::size_t j = 75; j <= 90; ++j) EXPECT_EQ(s[t + j], 0);
    }
    EXPECT_EQ(s[288], 4);
    EXPECT_EQ(s[289], 4);
}

TEST(TyreBlocks, CopiesCompoundAndForceRecords) {
    SpecCar car;
    const auto compound = third_record_bytes(83, 1);
    const auto force = third_record_bytes(21, 2);
    const auto size = third_record_bytes(11, 3);
    const auto c = car.b.add(TableId::tire_compound, "c", compound);
    const auto f = car.b.add(TableId::tire_force_vol, "f", force);
    const auto z = car.b.add(TableId::tire_size, "z", size);
    car.fit(TableId::front_tire, third_tyre_record(1, car.e.car, 0, z, {0, c, 0}, {0, f, 0}));
    car.fit(TableId::rear_tire, third_tyre_record(2, car.e.car, 0, 0, {c, 0, 0}, {0, 0, 0}));
    const ExactSpec s = car.build();
    // The front tyre has its compound and force in position 1, so they land in block 1.
    const std::size_t t = 322 + 112;
    EXPECT_EQ(s[t + 0], compound[8]);
    EXPECT_EQ(s[t + 1], compound[9]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s[t + 3 + i], compound[18 + i]);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(s[t + 20 + i], compound[34 + i]);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(s[t + 39 + i], compound[52 + i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[t + 58 + i], compound[10 + i]);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s[t + 95 + i], compound[70 + i]);
    EXPECT_EQ(s[t + 107], compound[82]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s[t + 75 + i], force[8 + i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[t + 87 + i], force[18 + i]);
    EXPECT_EQ(s[322 + 336 + 0], compound[8]) << "block 3: the rear tyre's compound 0";
    // Size bytes 8, 10 and 9 go to 284, 282 and 286. The rear values sit one byte after the front
    // ones, so 285 is 0 because the rear tyre names no size.
    EXPECT_EQ(s[284], size[8]);
    EXPECT_EQ(s[282], size[10]);
    EXPECT_EQ(s[286], size[9]);
    EXPECT_EQ(s[285], 0);
}

// Bytes 19 and 20 of the force record would fill offsets 88 and 89 of the block. When the record
// ends at 19 bytes, these two are taken from bytes 76 and 84 of block 0 instead.
TEST(TyreBlocks, ForceRecordOf19BytesLeavesTheLastTwoToTheDefaults) {
    SpecCar car;
    const auto force = third_record_bytes(19, 5);
    const auto f = car.b.add(TableId::tire_force_vol, "f", force);
    car.fit(TableId::front_tire, third_tyre_record(1, car.e.car, 0, 0, {0, 0, 0}, {f, 0, 0}));
    const ExactSpec s = car.build();
    const std::size_t t0 = 322;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s[t0 + 75 + i], force[8 + i]);
    EXPECT_EQ(s[t0 + 87], force[18]);
    EXPECT_EQ(s[t0 + 88], force[9]) << "block 0's byte 76";
    EXPECT_EQ(s[t0 + 89], force[17]) << "block 0's byte 84";
    // Blocks without a force record of their own inherit the whole range 75 to 90 from block 0,
    // including the two filled-in bytes and across to the rear tyre.
    for (int k = 1; k < 6; ++k)
        for (std::size_t j = 75; j <= 90; ++j) EXPECT_EQ(s[322 + 112 * k + j], s[t0 + j]) << k << " " << j;
}

TEST(TyreBlocks, MissingRearTyreLeavesCountsOnly) {
    SpecCar car;
    const auto size = third_record_bytes(11, 3);
    const auto z = car.b.add(TableId::tire_size, "z", size);
    const auto c = car.b.add(TableId::tire_compound, "c", third_record_bytes(83, 1));
    car.fit(TableId::front_tire, third_tyre_record(1, car.e.car, 0, z, {c, c, c}, {0, 0, 0}));
    // No record has id 999. The rear blocks must then look like those of an empty tyre, with
    // nothing taken over from the front compounds.
    car.e.part[29] = 999;
    const ExactSpec s = car.build();
    for (int k = 3; k < 6; ++k) {
        const std::size_t t = 322 + 112 * k;
        EXPECT_EQ(s[t + 0], 0);
        EXPECT_EQ(s[t + 1], 45);
        EXPECT_EQ(s[t + 2], 8);
        EXPECT_EQ(s[t + 3], 0);
        EXPECT_EQ(s[t + 107], 0);
    }
    EXPECT_EQ(s[283], 0);
    EXPECT_EQ(s[285], 0);
    EXPECT_EQ(s[287], 0);
    EXPECT_EQ(s[288], 4);
    EXPECT_EQ(s[289], 4);
}

// The complete synthetic car, written out for the outside check.
std::string dump(const torv::data::CarDatabase::Contents& contents, const Equipment& e, const ExactSpec& spec) {
    // The Python script receives this text, so a change to the line names or field order has to be
    // made on both sides.
    std::ostringstream out;
    const auto hex = [&](std::span<const std::uint8_t> bytes) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        for (std::uint8_t b : bytes) h += digits[b >> 4], h += digits[b & 15];
        // An empty byte string is written as a dash so that the line keeps its number of fields.
        return h.empty() ? std::string("-") : h;
    };
    for (std::size_t t = 0; t < contents.tables.size(); ++t)
        for (const auto& r : contents.tables[t]) out << "record " << t << " " << r.id << " " << hex(r.bytes) << "\n";
    out << "parts";
    for (auto p : e.part) out << " " << p;
    out << "\nsettings";
    for (auto w : e.settings) out << " " << w;
    out << "\nspec " << hex(spec) << "\n";
    return out.str();
}

TEST(ExactSpec, CompleteCarIsPinnedAndCheckedFromOutside) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 285);
    const auto db = b.build();
    Equipment e = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    for (std::size_t t = 0; t < 30; ++t)
        if (t < 25 || t > 27) {
            EXPECT_NE(e.part[t], 0u) << "every slot is filled: table " << t;
        }
    ExactSpec spec{};
    torv::sim::exact::build_spec(db, program(Program::ombrel_first), e, 0, 0, false, spec);
    // The car is one: weight, torque gain, gears and tyres all came through.
    ASSERT_GT(s16(spec, 42), 500);
    // 1000 is the value an empty car gets, so anything else proves that an engine part took
    // effect. These checks stop the test before the hash comparison if the car is only partly
    // built, which is easier to understand than a differing hash.
    ASSERT_NE(u16(spec, 164), 1000);
    ASSERT_GT(spec[200], 3);
    ASSERT_NE(spec[282], 0);
    ASSERT_NE(spec[322 + 0], 0);
    ASSERT_NE(u16(spec, 184), 0);
    // The hash covers the whole spec, so a change to any byte, or to the synthetic car or program
    // data behind it, shows up here.
    EXPECT_EQ(torv::sha256_hex(spec), "25c3d02e1d92716a7a31119e8a5e6781e6e16273a52609dd9a16e87f898d7585");

    // Without python3 the test ends here, with the hash already compared but no outside check.
    if (!require_program("python3")) return;
    TempDir dir;
    write_file(dir / "car.txt", dump(b.contents(), e, spec));
    // The environment variable must name the directory that holds exact_spec_check.py; the test
    // fails if it is unset.
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "exact_spec_check.py").string();
    // The script signals agreement by exit status 0. The single quotes keep a path with spaces
    // together as one argument.
    EXPECT_EQ(run_command("python3 '" + script + "' '" + (dir / "car.txt").string() + "'"), 0);
}

} // namespace
