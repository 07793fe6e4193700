/*
 * Builds small program images byte by byte, has the rules turn them into tables, and checks the
 * resulting fields. Most table cases go through one helper that wraps an image in a program and
 * reads it with default statics. Results that must be exact are compared as bit patterns, and
 * scaled figures within a tolerance. The step parameter, wear and class grip cases skip the image
 * and work on a record or plain bytes. The last case runs the other table readers too, over a
 * wider image, and watches the log for stray reads.
 */
#include "game/sim/rules/tables.h"

#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/wear.h"
#include "game/sim/record/wheel_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kelv::sim::Program;
using kelv::sim::rules::Tables;
using kelv::test::FakeProgram;
using torv::ee::F;

constexpr std::uint32_t kRoadCount = 0x620CE3;
constexpr std::uint32_t kRoadSpeed = 0x620CE4;
constexpr std::uint32_t kRoadFactor = 0x620CEC;
constexpr std::uint32_t kSurface = 0x620D0C;
constexpr std::uint32_t kHeat = 0x620D84;
constexpr std::uint32_t kSlip = 0x620D8C;

// An image over the program's table area, zero but for the bytes given.
FakeProgram blank() {
    FakeProgram fake;
    // Writing the two end bytes stretches the image over the whole range, so a test only has to
    // put the bytes it cares about.
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}

Tables tables_of(const FakeProgram& fake) {
    const Program program = kelv::test::test_program(fake.image());
    return kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
}

// Reinterprets the bits as a host float for tolerance checks only. An exponent-255 pattern would
// turn into an infinity or NaN here, so such words are compared through their bits.
float host(F f) { return std::bit_cast<float>(f.bits); }

TEST(RuleTables, RoadCurveFillsAtMostEightEntriesAndKeepsTheCount) {
    FakeProgram fake = blank();
    fake.put8(kRoadCount, 12);
    // Sixteen bytes in a row cover both curves, since the factors begin eight bytes after the
    // speeds. Speeds get 10 to 17 and factors 18 to 25, so entry 0 is 2 × 10 / 3.6, about 5.56,
    // with factor 0.018.
    for (std::uint32_t k = 0; k < 16; ++k) fake.put8(kRoadSpeed + k, static_cast<std::uint8_t>(10 + k));
    const Tables t = tables_of(fake);
    EXPECT_EQ(t.road.count, 12);
    for (int k = 0; k < 8; ++k) {
        // 2 × byte km/h in m/s, and byte thousandths (bytes 0x620CEC.. are 18 and up here).
        EXPECT_NEAR(host(t.road.curve_speed[k]), 2.0 * (10 + k) / 3.6, 1e-4) << k;
        EXPECT_NEAR(host(t.road.curve_factor[k]), (18 + k) * 0.001, 1e-6) << k;
    }
    // Bytes 0x620CF4 onward belong to other tables; nothing past entry 7 exists to fill.
    EXPECT_EQ(sizeof t.road.curve_speed / sizeof(F), 8u);
}

TEST(RuleTables, ZeroRoadCountReadsNoCurveByte) {
    FakeProgram fake = blank();
    // Fills every speed and factor byte with a non-zero value, so an entry read despite the zero
    // count would show up below.
    for (std::uint32_t a = kRoadSpeed; a <= 0x620CF3; ++a) fake.put8(a, 0x55);
    const Tables t = tables_of(fake);
    EXPECT_EQ(t.road.count, 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(t.road.curve_speed[k].bits, 0u);
        EXPECT_EQ(t.road.curve_factor[k].bits, 0u);
    }
}

TEST(RuleTables, ZeroCurveByteGivesPositiveZeroAndEntriesPastTheCountStayZero) {
    FakeProgram fake = blank();
    // Entry 3 has non-zero bytes in both curves but lies past the count of 3, so it must stay
    // zero. Entry 2 is inside the count and is zero because its byte is.
    fake.put8(kRoadCount, 3).put8(kRoadSpeed, 0).put8(kRoadSpeed + 1, 1).put8(kRoadSpeed + 3, 9);
    fake.put8(kRoadFactor, 7).put8(kRoadFactor + 3, 9);
    const Tables t = tables_of(fake);
    EXPECT_EQ(t.road.curve_speed[0].bits, 0u);
    EXPECT_EQ(t.road.curve_speed[1].bits, 0x3F0E38E2u); // the console product 2.0 × 0x3E8E38E3
    EXPECT_EQ(t.road.curve_speed[2].bits, 0u);
    EXPECT_EQ(t.road.curve_speed[3].bits, 0u);
    EXPECT_EQ(t.road.curve_factor[3].bits, 0u);
    EXPECT_NEAR(host(t.road.curve_factor[0]), 0.007, 1e-7);
}

TEST(RuleTables, SurfaceCoefficientsAreSigned16BitPercent) {
    FakeProgram fake = blank();
    // The words are stored low byte first: 0x9C, 0xFF is 0xFF9C, or -100 as a signed value, which
    // becomes -1.0. Entry 23 sits 46 bytes in, and 0x012C is 300, or 3.0.
    fake.put8(kSurface, 0x9C).put8(kSurface + 1, 0xFF);      // -100
    fake.put8(kSurface + 46, 0x2C).put8(kSurface + 47, 0x01); // 300, entry 23
    const Tables t = tables_of(fake);
    EXPECT_NEAR(host(t.road.surface_coef[0]), -1.0, 1e-6);
    EXPECT_NEAR(host(t.road.surface_coef[23]), 3.0, 1e-6);
    EXPECT_EQ(t.road.surface_coef[1].bits, 0u);
}

TEST(RuleTables, HeatGainTakesOneForAZeroByte) {
    FakeProgram zero = blank(), one = blank();
    // Only the first heat byte differs between the images. The second is zero in both and is also
    // taken as one, which gives 1 / (10 × 1) = 0.1. The last two have no such substitute and stay
    // zero.
    one.put8(kHeat, 1);
    const Tables a = tables_of(zero), b = tables_of(one);
    EXPECT_EQ(a.heat_consts.values[0].bits, b.heat_consts.values[0].bits);
    EXPECT_EQ(a.heat_consts.values[1].bits, b.heat_consts.values[1].bits);
    EXPECT_NEAR(host(a.heat_consts.values[0]), 1.0 / 9800.0, 1e-9);
    EXPECT_NEAR(host(a.heat_consts.values[1]), 0.1, 1e-6);
    EXPECT_EQ(a.heat_consts.values[2].bits, 0u);
    EXPECT_EQ(a.heat_consts.values[3].bits, 0u);
}

TEST(RuleTables, HeatConstantsFromTheirBytes) {
    FakeProgram fake = blank();
    // Each byte has its own scale: 2 gives 1 / (2 × 9800), 5 gives 1 / (5 × 10), 36 gives 36 / 3.6
    // = 10, and 50 gives 50 / 100 = 0.5.
    fake.put8(kHeat, 2).put8(kHeat + 1, 5).put8(kHeat + 2, 36).put8(kHeat + 3, 50);
    const Tables t = tables_of(fake);
    EXPECT_NEAR(host(t.heat_consts.values[0]), 1.0 / 19600.0, 1e-9);
    EXPECT_NEAR(host(t.heat_consts.values[1]), 1.0 / 50.0, 1e-7);
    EXPECT_NEAR(host(t.heat_consts.values[2]), 10.0, 1e-5);
    EXPECT_NEAR(host(t.heat_consts.values[3]), 0.5, 1e-6);
}

TEST(RuleTables, SlipBytesCamberWordsAndClassGrip) {
    FakeProgram fake = blank();
    // Eight different values in a row, so a swapped pair or a shifted offset can't pass. The bytes
    // are laid out as four pairs, one pair per field.
    for (std::uint32_t k = 0; k < 8; ++k) fake.put8(kSlip + k, static_cast<std::uint8_t>(0xA0 + k));
    // Patterns that are not ordinary values: an exponent-255 word and a zero-exponent word.
    fake.put32(0x620764, 0x7FC00001u).put32(0x620768, 0x80000123u);
    const Tables t = tables_of(fake);
    EXPECT_EQ(t.slip.fade_speed[0], 0xA0);
    EXPECT_EQ(t.slip.fade_speed[1], 0xA1);
    EXPECT_EQ(t.slip.gain_mode[0], 0xA2);
    EXPECT_EQ(t.slip.gain_mode[1], 0xA3);
    EXPECT_EQ(t.slip.gain_floor[0], 0xA4);
    EXPECT_EQ(t.slip.gain_floor[1], 0xA5);
    EXPECT_EQ(t.slip.gain_speed[0], 0xA6);
    EXPECT_EQ(t.slip.gain_speed[1], 0xA7);
    // Both words must arrive bit for bit. A float comparison couldn't show this, as a NaN never
    // equals itself.
    EXPECT_EQ(t.slip_force.camber_range.bits, 0x7FC00001u);
    EXPECT_EQ(t.slip_force.camber_gain.bits, 0x80000123u);
    EXPECT_EQ(t.slip_force.slip_average, 1);
    EXPECT_EQ(t.slip_force.steer_mode, t.steer.offset_mode);
    // The image leaves these at their defaults, and the grip comes out as 20 for all four classes
    // rather than 0.
    EXPECT_EQ(t.class_grip, (std::array<std::int8_t, 4>{20, 20, 20, 20}));
}

TEST(RuleTables, ConditionIsTheProgramsConditionTable) {
    FakeProgram fake = blank();
    for (std::uint32_t k = 0; k < 9; ++k) fake.put8(0x620DA8 + k, static_cast<std::uint8_t>(3 + k));
    const Program program = kelv::test::test_program(fake.image());
    const Tables t = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
    // Reads the same program directly, so this case checks that the table is passed on unchanged,
    // not how its figures are worked out.
    const kelv::sim::ConditionTable want = kelv::sim::condition_table(program);
    const F got_f[] = {t.condition.engine_break_in, t.condition.engine_break_in_loss, t.condition.engine_wear_start,
                       t.condition.engine_wear_end, t.condition.engine_wear_loss, t.condition.oil_fresh,
                       t.condition.oil_effect, t.condition.oil_wear_start, t.condition.oil_wear_end};
    const F want_f[] = {want.engine_break_in, want.engine_break_in_loss, want.engine_wear_start, want.engine_wear_end,
                        want.engine_wear_loss, want.oil_fresh, want.oil_effect, want.oil_wear_start, want.oil_wear_end};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(got_f[k].bits, want_f[k].bits) << k;
    EXPECT_EQ(t.condition.oil_wear_off, want.oil_wear_off);
    // Guards against an empty match: two all-zero tables would satisfy every comparison above.
    EXPECT_NE(t.condition.engine_wear_start.bits, 0u);
}

TEST(RuleTables, WearAndBumpStayZero) {
    FakeProgram fake = blank();
    // The image holds real table contents here, so zero wear and bump members mean that building
    // the tables leaves them alone, not that there was nothing to read.
    kelv::test::put_reference_tables(fake, 7);
    const Tables t = tables_of(fake);
    const Tables zero{};
    EXPECT_EQ(std::memcmp(&t.wear, &zero.wear, sizeof zero.wear), 0);
    EXPECT_EQ(std::memcmp(&t.bump, &zero.bump, sizeof zero.bump), 0);
}

TEST(StepParams, CopiesTheSteeringCurvesSetsTheClassFlagAndClearsTheSpeedPart) {
    // 149 and 150 sit on either side of the threshold. 255 must also set the flag, which fails if
    // the byte is read as signed, since it would then be -1.
    for (int byte : {150, 149, 255, 0}) {
        auto r = std::make_unique<kelv::sim::Record>();
        auto& p = r->car.p;
        p.steer_a.n = 3;
        p.steer_b.n = 4;
        p.steer_c.n = 5;
        for (int k = 0; k < 6; ++k) {
            // Neighbouring entries differ only in their lowest bits and each curve has its own
            // base, so a mixed-up index, axis or curve changes the compared bits.
            p.steer_a.x[k] = F{0x3F800000u + static_cast<std::uint32_t>(k)};
            p.steer_b.x[k] = F{0x40000000u + static_cast<std::uint32_t>(k)};
            p.steer_c.x[k] = F{0x40400000u + static_cast<std::uint32_t>(k)};
            p.steer_a.y[k] = F{0x3E000000u + static_cast<std::uint32_t>(k)};
            p.steer_b.y[k] = F{0x3D000000u + static_cast<std::uint32_t>(k)};
            p.steer_c.y[k] = F{0x3C000000u + static_cast<std::uint32_t>(k)};
        }
        // Non-zero starting values make the clearing visible. Likewise the 7 below is neither 0
        // nor 1, so the flag has to be written in both cases.
        r->extra.near.x1078 = {F{0x3F800000u}, F{0x40000000u}, F{0x40400000u}};
        r->extra.input.x10d3 = 7;
        kelv::sim::Spec spec;
        spec.set8(528, static_cast<std::uint32_t>(byte));
        kelv::sim::rules::step_params(spec, *r);
        const auto& in = r->extra.input;
        EXPECT_EQ(in.steer_b.n, 4);
        EXPECT_EQ(in.steer_c.n, 5);
        EXPECT_EQ(in.steer_a.n, 3);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(in.steer_b.x[k].bits, p.steer_b.x[k].bits);
            EXPECT_EQ(in.steer_c.y[k].bits, p.steer_c.y[k].bits);
            EXPECT_EQ(in.steer_a.y[k].bits, p.steer_a.y[k].bits);
        }
        EXPECT_EQ(in.x10d3, byte > 149 ? 1 : 0) << byte;
        for (const F& f : r->extra.near.x1078) EXPECT_EQ(f.bits, 0u);
    }
}

TEST(WearOff, IsTheLowestByteOfTheSecondConditionWord) {
    auto r = std::make_unique<kelv::sim::Record>();
    r->car.x408[1] = F{0x12345678u};
    // The words on either side are all ones, so picking the wrong one would return 0xFF instead of
    // 0x78.
    r->car.x408[0] = F{0xFFFFFFFFu};
    r->car.x408[2] = F{0xFFFFFFFFu};
    EXPECT_EQ(kelv::sim::rules::wear_off(r->car), 0x78);
}

TEST(ClassGrip, SingleRaceFillsZeroBytesWith20) {
    using G = std::array<std::int8_t, 4>;
    // Only an exact zero is replaced. Negative values are kept, down to the lowest signed byte in
    // the next check.
    EXPECT_EQ(kelv::sim::rules::single_race_class_grip(G{0, 5, 0, -3}), (G{20, 5, 20, -3}));
    EXPECT_EQ(kelv::sim::rules::single_race_class_grip(G{-128, 127, 1, -1}), (G{-128, 127, 1, -1}));
}

TEST(ClassGrip, TheEventRowsFourSignedBytesAtEightyThree) {
    using G = std::array<std::int8_t, 4>;
    // The four bytes occupy offsets 83 to 86, so a row needs at least 87. A row of 86 holds three
    // of them, yet the result is all zeros rather than a partial read, which would show as 17.
    for (const std::size_t length : {0u, 83u, 86u}) {
        const std::vector<std::uint8_t> short_row(length, 0x11);
        EXPECT_EQ(kelv::sim::rules::event_class_grip(short_row), (G{0, 0, 0, 0})) << length;
    }
    std::vector<std::uint8_t> row(87, 0x11);
    // A zero in the row stays zero here; filling in 20 belongs to the single race function. The
    // others check sign: 0xFB is -5 and 0x80 is -128.
    row[83] = 0;
    row[84] = 0xFB;
    row[85] = 0x80;
    row[86] = 0x7F;
    EXPECT_EQ(kelv::sim::rules::event_class_grip(row), (G{0, -5, -128, 127}));
}

// A program of 0xFF bytes: every table reads, every figure stays inside its array.
TEST(RuleTables, AProgramOfFFBytes) {
    FakeProgram fake;
    for (std::uint32_t a = 0x620000; a < 0x623000; ++a) fake.put8(a, 0xFF);
    const Tables t = tables_of(fake);
    // The count byte is unsigned and kept as 255 although the curve has eight entries. The surface
    // word 0xFFFF is signed, so it reads as -1 and gives -0.01.
    EXPECT_EQ(t.road.count, 255);
    EXPECT_NEAR(host(t.road.curve_speed[7]), 510.0 / 3.6, 1e-3);
    EXPECT_NEAR(host(t.road.surface_coef[5]), -0.01, 1e-7);
    EXPECT_EQ(t.slip_force.camber_range.bits, 0xFFFFFFFFu);
    EXPECT_NEAR(host(t.heat_consts.values[0]), 1.0 / (255 * 9800.0), 1e-10);
}

// Every reader of the car step's tables reads inside the catalogue's tables: over an image of
// the whole table area with them in place, none logs a read outside them. The run logs its
// first misses only, so this runs in a child process.
TEST(RuleTables, EveryReaderReadsInsideTheCataloguesTables) {
    kelv::test::in_child([] {
        FakeProgram fake;
        // Reaches well past the end of the blank image, because the readers below also use
        // addresses such as 0x69F4C8.
        fake.put8(0x620000, 0).put8(0x6A7FFF, 0);
        kelv::test::put_reference_tables(fake, 112);
        const Program program = kelv::test::test_program(fake.image());
        ASSERT_TRUE(program.full_game);
        // Set up before the first reader runs, so that a miss in any of the calls below is
        // captured.
        kelv::test::LogCapture log;
        const Tables t = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        for (std::uint8_t row = 0; row < 12; ++row) (void)kelv::sim::rules::wheel_layout(program, row);
        for (std::uint8_t kind = 0; kind < 3; ++kind) (void)kelv::sim::rules::bump_tables(program, kind);
        for (std::uint8_t kind = 0; kind < 4; ++kind) (void)kelv::sim::rules::speed_tables(program, kind);
        const std::array<std::uint8_t, 64> rules_bytes{};
        (void)kelv::sim::rules::wear_rules_block(rules_bytes, true, program);
        EXPECT_EQ(log.starting("Program tables: a read at ").size(), 0u);
        // The feel and slide members are filled from those tables.
        EXPECT_EQ(t.feel.follow_spring.bits, program.u32(0x69F4C8));
        EXPECT_EQ(t.feel.jolt_bytes[6], program.b(0x6202C0));
        EXPECT_EQ(t.slide.records[2][3].lateral.count, 4);
    });
}

} // namespace
