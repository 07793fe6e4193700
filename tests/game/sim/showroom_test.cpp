// The showroom over the synthetic full car: the edition gate, cars that cannot be built, the
// weight rule, the condition factor, the setting byte and the stock figures.

#include "engine/base/ee_constants.h"
#include "game/sim/showroom.h"

#include "game/db/parts.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/param_block.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelv::sim {
namespace {

using torv::ee::F;
using torv::ee::constants::kOne;

// Checks the showroom's figures, charts, droop and stock lookups on a synthetic car held in
// memory. Expected values come from building the same equipment with the showroom's own record
// call and repeating the last steps by hand, so figures are compared bit for bit instead of
// against stored numbers. Tests that need a faulty or special car change the part rows or the
// equipment first and create the showroom afterwards. The 128 program bytes filled here follow i *
// 7 + 1 cut to eight bits, so they differ from one another: index 36 gives 253 and index 37 wraps
// to 4.
std::map<std::uint32_t, std::uint8_t> showroom_bytes() {
    auto bytes = test::full_car_program_bytes();
    for (std::uint32_t i = 0; i < 128; ++i) bytes[0x6203C8 + i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// What a showroom is built from, kept together. Tests declare the Car before the Showroom, so the
// database and program outlive it.
struct Car {
    test::PartDb parts;
    Equipment equipment;
    Program program;
    // The program is built in the initializer list; the equipment is filled in the body, from
    // parts that are already constructed. The label "full" given here is the one the stock tests
    // look up.
    explicit Car(const test::ProgramFlags& flags = {}) : program(test::spec_program(showroom_bytes(), flags)) {
        equipment = test::full_stock_car(parts, "full");
    }
};

TEST(Showroom, ForelapProgramGivesNothing) {
    Car car(test::ProgramFlags{false, true, Release::us});
    const Showroom s(car.parts.db(), car.program);
    EXPECT_EQ(s.droop(car.equipment), std::nullopt);
    EXPECT_FALSE(s.figures(car.equipment, kOne).has_value());
    EXPECT_FALSE(s.charts(car.equipment, kOne, -1).has_value());
    EXPECT_FALSE(s.stock("full").has_value());
    EXPECT_EQ(s.tables().condition.oil_wear_start.bits, 0u); // the default tables
    // `record` checks no edition.
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    // The same car and program that gave no figures still build a record, so the refusals above
    // come from the edition and not from a car that cannot be built.
    EXPECT_TRUE(s.record(car.equipment, *spec, *record, -1, nullptr));
}

TEST(Showroom, FullProgramGivesFigures) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    const auto f = s.figures(car.equipment, kOne);
    ASSERT_TRUE(f.has_value());
    EXPECT_GT(torv::ee::to_double(f->power), 0.0);
    EXPECT_GT(torv::ee::to_double(f->torque), 0.0);
    EXPECT_GT(f->power_rpm, 0);
    EXPECT_GT(torv::ee::to_double(f->evaluation), 0.0);
    EXPECT_LE(torv::ee::to_double(f->evaluation), 1.0);
    // The figures are the record's own, built by `record`.
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    ASSERT_TRUE(s.record(car.equipment, *spec, *record, -1, nullptr));
    const EngineFigures e = engine_figures(record->extra.drive.e, kOne);
    // Shown power is the engine's peak plus the extra power, while torque is the engine's alone.
    // The sum uses ee::add, since the comparison is on bits.
    EXPECT_EQ(f->power.bits, torv::ee::add(e.max_power, extra_power(record->extra.drive.d, car.program)).bits);
    EXPECT_EQ(f->torque.bits, e.max_torque.bits);
    EXPECT_EQ(f->mass.bits, record->car.p.mass.bits);
    // The evaluation takes the shown power, with the extra already added, and not the bare engine
    // peak.
    EXPECT_EQ(f->evaluation.bits, evaluation(*record, f->power, f->torque).bits);
    EXPECT_NE(s.tables().condition.oil_wear_start.bits, 1u);
}

// A car of category 5 has the extra-power kind 4 and shows the fixed 10 kW of it (13.596193 PS)
// on top of its engine's peak; a car of another category shows the peak alone.
TEST(Showroom, TheExtraPowerKindFourAddsTenKilowatts) {
    for (const std::uint8_t category : {0, 5}) {
        Car car;
        // Both generic car rows get the category, and this happens before the database is handed
        // to the showroom.
        for (std::uint32_t id : {1u, 2u}) car.parts.set_byte(db::PartTable::GenericCar, id, 19, category);
        const Showroom s(car.parts.db(), car.program);
        auto spec = std::make_unique<Spec>();
        auto record = std::make_unique<Record>();
        ASSERT_TRUE(s.record(car.equipment, *spec, *record, -1, nullptr));
        // Ties the category to the kind in the built record, so a wrong power below can be told
        // apart from a wrong kind.
        ASSERT_EQ(record->extra.drive.d.x247 == 4, category == 5);
        const auto f = s.figures(car.equipment, kOne);
        ASSERT_TRUE(f.has_value());
        const F peak = engine_figures(record->extra.drive.e, kOne).max_power;
        // 0x41598A02 is 13.596193 as a float. The other category adds a zero, so both expected
        // values go through the same single addition.
        const F want = category == 5 ? torv::ee::add(peak, F{0x41598A02u}) : torv::ee::add(peak, F{});
        EXPECT_EQ(f->power.bits, want.bits) << int{category};
    }
}

TEST(Showroom, NoCurvePointsOrNoWeightBuildsNothing) {
    for (const char* fault : {"points", "weight"}) {
        SCOPED_TRACE(fault);
        Car car;
        Equipment e = car.equipment;
        // A second engine row (or chassis row) fitted in place of the car's own.
        test::DbBytes row(std::string(fault) == "points" ? 120 : 40, 0);
        if (std::string(fault) == "points") {
            car.parts.row(db::PartTable::Engine, 99, row);
            // Only the copy is refitted; car.equipment keeps its own engine and chassis for the
            // last check of the loop.
            e.set_part(place::engine, part_id(db::PartTable::Engine, 99));
        } else {
            test::put16(row, 0, 4460);
            car.parts.row(db::PartTable::Chassis, 99, row);
            e.set_part(place::chassis, part_id(db::PartTable::Chassis, 99));
        }
        const Showroom s(car.parts.db(), car.program);
        auto spec = std::make_unique<Spec>();
        auto record = std::make_unique<Record>();
        // A marker value: a failed build has to return before it writes the mass, so a caller's
        // earlier record is not left half overwritten.
        record->car.p.mass = F{0x12345678u};
        EXPECT_FALSE(s.record(e, *spec, *record, -1, nullptr));
        EXPECT_EQ(record->car.p.mass.bits, 0x12345678u); // untouched
        EXPECT_FALSE(s.figures(e, kOne).has_value());
        EXPECT_FALSE(s.charts(e, kOne, 3).has_value());
        EXPECT_FALSE(s.droop(e).has_value());
        // The same showroom still builds the car's own equipment, so the refusals are due to the
        // fitted row and not to the database.
        EXPECT_TRUE(s.figures(car.equipment, kOne).has_value());
    }
}

TEST(Showroom, WeightLevelAndBallast) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    struct Case {
        std::uint8_t level, ballast;
    };
    // Levels 0 and 100 both mean unscaled weight. 33 makes the division truncate for weights that
    // do not divide evenly, and two cases add ballast on top of a scaled weight.
    for (const Case c : {Case{0, 0}, Case{100, 0}, Case{50, 0}, Case{50, 30}, Case{33, 7}}) {
        SCOPED_TRACE(int{c.level});
        Equipment e = car.equipment;
        e.set_u8(place::weight_level, c.level);
        e.set_u8(place::ballast, c.ballast);
        ASSERT_TRUE(s.record(e, *spec, *record, -1, nullptr));
        const int w = spec->i16(spec_at::weight);
        ASSERT_GT(w, 0);
        // Multiplies before dividing, in integers: a weight of 1001 at level 33 gives 33033 / 100
        // = 330. Dividing first would give 10 * 33 = 330 here, but 0 for a weight below 100.
        const int scaled = c.level == 0 || c.level == 100 ? w : w * c.level / 100;
        const auto f = s.figures(e, kOne);
        ASSERT_TRUE(f.has_value());
        // Ballast is added after the scaling, so the level does not reduce it. It is read from the
        // built spec, not from the case.
        EXPECT_EQ(f->weight, scaled + spec->u8(spec_at::ballast));
        if (c.level == 50) {
            EXPECT_EQ(f->weight - spec->u8(spec_at::ballast), w / 2);
        }
    }
}

// The condition scales every torque before the power cap: without the cap half the condition
// gives exactly half of every torque (the exponent one lower); with it, the capped halves.
TEST(Showroom, HalfConditionHalvesTheTorque) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    const F half_factor{0x3F000000u};
    const auto full = s.charts(car.equipment, kOne, -1);
    const auto half = s.charts(car.equipment, half_factor, -1);
    ASSERT_TRUE(full && half);
    ASSERT_EQ(full->engine.curve_torque.size(), half->engine.curve_torque.size());
    ASSERT_FALSE(full->engine.curve_torque.empty());
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    ASSERT_TRUE(s.record(car.equipment, *spec, *record, -1, nullptr));
    // A copy, so that switching the cap off leaves the record's engine capped for the last
    // comparison.
    rules::EngineCopy uncapped = record->extra.drive.e;
    uncapped.power_cap_on = 0;
    const EngineFigures plain_half = engine_figures(uncapped, half_factor);
    const EngineFigures plain_full = engine_figures(uncapped, kOne);
    // Bit 23 is the lowest exponent bit of a float, so subtracting 1 << 23 halves a normal number:
    // 0x43000000 (128.0) becomes 0x42800000 (64.0). This needs non-zero torques, as zero has no
    // exponent to lower.
    for (std::size_t i = 0; i < plain_full.curve_torque.size(); ++i)
        EXPECT_EQ(plain_half.curve_torque[i].bits, plain_full.curve_torque[i].bits - (1u << 23)) << i;
    const auto figures = s.figures(car.equipment, half_factor);
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->torque.bits, half->engine.max_torque.bits);
    // With the cap on, the halved curve need not be half of the full one, so the expected value is
    // computed again from the capped engine.
    EXPECT_EQ(figures->torque.bits, engine_figures(record->extra.drive.e, half_factor).max_torque.bits);
}

TEST(Showroom, ChartSettingGoesIntoTheSpec) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    ASSERT_TRUE(s.record(car.equipment, *spec, *record, -1, nullptr));
    // A setting of -1 leaves this byte at 0, while 3 is stored as given.
    EXPECT_EQ(spec->u8(342), 0);
    ASSERT_TRUE(s.record(car.equipment, *spec, *record, 3, nullptr));
    EXPECT_EQ(spec->u8(342), 3);
    const auto charts = s.charts(car.equipment, kOne, -1);
    ASSERT_TRUE(charts.has_value());
    EXPECT_EQ(charts->gears.gears, record->extra.drive.d.gears);
    // The first gear's line ends at the rev limit. The record compared here was built with setting
    // 3 and the charts with -1, so neither gear count nor rev limit may depend on the setting.
    EXPECT_EQ(charts->gears.to_rpm[0], record->extra.drive.e.rev_limit);
    const auto figures = s.figures(car.equipment, kOne);
    EXPECT_EQ(charts->engine.max_power.bits, figures->power.bits);
}

TEST(Showroom, StockIsTheStockEquipmentAtFullCondition) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    Equipment stock;
    ASSERT_TRUE(stock_car(car.parts.db(), car.program, "full", stock));
    // Takes the label alone; the equipment lookup and the condition of 1.0 that the next line
    // spells out happen inside. An unknown label gives an empty result.
    const auto a = s.stock("full");
    const auto b = s.figures(stock, kOne);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->power.bits, b->power.bits);
    EXPECT_EQ(a->torque.bits, b->torque.bits);
    EXPECT_EQ(a->evaluation.bits, b->evaluation.bits);
    EXPECT_EQ(a->weight, b->weight);
    EXPECT_FALSE(s.stock("nobody").has_value());
}

TEST(Showroom, DroopIsTheBlocksHang) {
    Car car;
    const Showroom s(car.parts.db(), car.program);
    const auto droop = s.droop(car.equipment);
    ASSERT_TRUE(droop.has_value());
    auto spec = std::make_unique<Spec>();
    auto record = std::make_unique<Record>();
    auto block = std::make_unique<ParamBlock>();
    // Passing a block instead of nullptr makes the build hand out the parameter block that the
    // droop is checked against.
    ASSERT_TRUE(s.record(car.equipment, *spec, *record, -1, block.get()));
    // The order of the subtraction fixes the sign. The second pair of offsets lies 88 bytes after
    // the first: 784 and 792 become 872 and 880.
    EXPECT_EQ(droop->first.bits, torv::ee::sub(block->f(784), block->f(792)).bits);
    EXPECT_EQ(droop->second.bits, torv::ee::sub(block->f(872), block->f(880)).bits);
}

} // namespace
} // namespace kelv::sim
