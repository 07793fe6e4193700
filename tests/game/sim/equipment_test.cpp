/*
 * Checks the 392-byte equipment record and stock_equipment, which fills it from a car's default
 * parts in a database. golden_record spells out the expected starting bytes, and OneCar sets up a
 * one-car database and runs stock_equipment on a new record. The table-driven settings cases, like
 * several single tests, write their expected changes over the golden bytes and compare the whole
 * array, so a stray write anywhere fails too. Offsets here are mostly plain numbers, so a field
 * moved in the layout must be moved by hand in these tables as well.
 */
#include "game/sim/record/equipment.h"

#include "game/db/parts.h"
#include "game/sim/stock.h"
#include "tests/support/case_name.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace kelv::sim {
namespace {

using db::PartTable;
using test::DbBytes;

// The record at creation, written out from the layout's tables field by field.
std::array<std::uint8_t, 392> golden_record() {
    std::array<std::uint8_t, 392> g{};
    // Writes the low width bytes of value, lowest first, so the expected bytes do not depend on
    // the byte order of the machine running the test.
    auto put = [&](std::uint32_t at, std::uint32_t width, std::uint64_t value) {
        for (std::uint32_t k = 0; k < width; ++k) g[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    // All ones in eight bytes reads back as -1 through a signed id, the same value the later tests
    // expect where nothing is fitted.
    put(0, 8, ~0ull);  // car
    put(8, 8, ~0ull);  // opponent
    put(16, 8, ~0ull); // variation
    put(24, 1, 255);   // paint
    // Thirty adjacent 8-byte places: the last starts at 264 and ends just before 272, where the
    // settings bytes begin.
    const std::uint32_t parts[30] = {32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128, 136, 144,
                                     152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248, 256, 264};
    for (std::uint32_t at : parts) put(at, 8, ~0ull);
    put(352, 1, 255); // front_tire_kind
    put(353, 1, 255); // rear_tire_kind
    put(354, 1, 100); // weight_level
    put(355, 1, 100); // power_level
    put(356, 1, 100);
    put(358, 1, 1);
    put(376, 8, ~0ull); // grip_front_tire
    put(384, 8, ~0ull); // grip_rear_tire
    return g;
}

TEST(Equipment, AtCreationEqualsTheLayoutsValues) {
    EXPECT_EQ(Equipment().bytes, golden_record());
}

TEST(Equipment, PartsRoundTripAtEveryPlace) {
    // Place 8, the opponent, lies apart from the part block, so it is added by hand: 1 + 30 places
    // make the 31 asserted below.
    std::vector<std::uint32_t> places{8};
    for (std::uint32_t at = 32; at <= 264; at += 8) places.push_back(at);
    ASSERT_EQ(places.size(), 31u);
    for (std::uint32_t at : places) {
        Equipment e;
        // Kind and row both follow from the offset, so no two places share an id. The row's top
        // bit is set to exercise the full 32-bit range.
        const std::int64_t id = part_id(at / 8, 0x80000000u | at);
        e.set_part(at, id);
        EXPECT_EQ(e.part(at), id) << at;
        // Little-endian in place, its neighbours untouched.
        auto want = golden_record();
        for (std::uint32_t k = 0; k < 8; ++k) want[at + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * k));
        EXPECT_EQ(e.bytes, want) << at;
    }
}

// The car id and the row id differ, so mixing up the two shows in the expected bytes.
constexpr std::uint32_t kCar = 7;
constexpr std::uint32_t kRow = 5;

// A database with one car whose default parts are the given (kind, row) pairs and the rows.
struct OneCar {
    test::PartDb db;
    // Each part is stored under the same row id, kRow, and is told apart by its kind alone. A kind
    // should therefore appear once in rows.
    OneCar(const std::vector<std::pair<unsigned, DbBytes>>& rows) {
        std::vector<std::pair<unsigned, std::uint32_t>> list;
        for (const auto& [kind, row] : rows) {
            db.row(kind, kRow, row);
            list.emplace_back(kind, kRow);
        }
        db.car_parts("car", kCar, DbBytes(24, 0), 900, list);
    }
    Equipment build() {
        Equipment e;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. After a failure the record is still
        // handed back and the test goes on.
        EXPECT_TRUE(stock_equipment(db.db(), "car", e));
        return e;
    }
};

// Bytes not named stay 0, so a case lists just the offsets it cares about.
DbBytes row_of(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    DbBytes r(size, 0);
    for (auto [at, v] : bytes) r.at(at) = v;
    return r;
}

// One part row and the settings it should give. The want map is laid over golden_record, so
// unlisted bytes 352 to 358 keep their starting values.
struct SettingsCase {
    const char* note;
    unsigned kind;
    DbBytes row;
    std::map<std::uint32_t, std::uint8_t> want; // settings bytes 272..375 not listed are 0
};

// Hand-worked settings of one part; the triple (low, high, start) and pair (count, start) rules.
std::vector<SettingsCase> settings_cases() {
    std::vector<SettingsCase> c;
    // The 16-bit triple at 24, 26 and 28 is low 100, high 0x012C = 300, start 200, which gives 200
    // at both 296 and 300. The byte triple at 38 to 40 is 10, 20, 5: the start lies below low, so
    // 298 gets 10.
    DbBytes gear = row_of(45, {{22, 0x22}, {23, 0x11}, {24, 100}, {26, 44}, {27, 1}, {28, 200}, {38, 10}, {39, 20}, {40, 5}});
    // Row bytes 0 to 21 hold eleven 16-bit values, 0x0A40 upwards, expected unchanged from 274 on.
    for (std::size_t i = 0; i < 11; ++i) gear[2 * i] = static_cast<std::uint8_t>(0x40 + i), gear[2 * i + 1] = 0x0A;
    std::map<std::uint32_t, std::uint8_t> gear_want{{272, 0x22}, {273, 0x11}, {296, 200}, {298, 10}, {300, 200}};
    for (std::uint32_t i = 0; i < 11; ++i) gear_want[274 + 2 * i] = static_cast<std::uint8_t>(0x40 + i), gear_want[275 + 2 * i] = 0x0A;
    c.push_back({"gear row of 45 bytes fills the gear settings", PartTable::Gear, gear, gear_want});
    // The case above holds its own copy of the row, so shrinking gear here affects just the next
    // one. One byte short means no settings at all, not a partial fill.
    gear.resize(44);
    c.push_back({"gear row of 44 bytes leaves them 0", PartTable::Gear, gear, {}});
    // 16-bit triple: start 0x0150 above high 0x0120 gives high.
    c.push_back({"gear start above a 16 bit high gives high", PartTable::Gear,
                 row_of(45, {{24, 0x10}, {25, 1}, {26, 0x20}, {27, 1}, {28, 0x50}, {29, 1}, {38, 9}, {39, 3}, {40, 5}}),
                 {{296, 0x20}, {297, 1}, {300, 0x20}, {301, 1}, {298, 3}}});
    c.push_back({"drivetrain start above high gives high", PartTable::Drivetrain, row_of(21, {{18, 3}, {19, 9}, {20, 12}}),
                 {{302, 9}}});
    c.push_back({"drivetrain row of 20 bytes", PartTable::Drivetrain, row_of(20, {{18, 3}, {19, 9}}), {}});
    // A (count, start) pair acts like a triple with low 1. Count 5 with start 0 gives 1, while
    // count 0 with start 0 gives 0, because the upper limit is applied last.
    c.push_back({"brake controller start 0 gives 1 or 0 with count 0", PartTable::BrakeController,
                 row_of(11, {{3, 5}, {6, 0}, {7, 0}, {10, 0}}), {{303, 1}, {304, 0}}});
    c.push_back({"brake controller start above count", PartTable::BrakeController,
                 row_of(11, {{3, 5}, {6, 4}, {7, 3}, {10, 9}}), {{303, 4}, {304, 3}}});
    c.push_back({"brake controller row of 10 bytes", PartTable::BrakeController, row_of(10, {{3, 5}, {6, 4}}), {}});
    // Low 9, high 3, start 5: raising to low gives 9, then capping at high gives 3. Swapping the
    // two steps would give 9.
    c.push_back({"racing modify low above high gives high", PartTable::RacingModify,
                 row_of(29, {{13, 9}, {14, 3}, {15, 5}, {16, 2}, {17, 8}, {18, 5}}), {{305, 3}, {306, 5}}});
    c.push_back({"racing modify row of 28 bytes", PartTable::RacingModify, row_of(28, {{13, 1}, {14, 3}, {15, 2}}), {}});
    // These bytes are copied without limits. The 99s at 9 and 16 border the copied range and would
    // reveal a read that is off by one.
    c.push_back({"turbine bytes 10 to 15 as they are", PartTable::TurbineKit,
                 row_of(18, {{9, 99}, {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 6}, {16, 99}}),
                 {{307, 1}, {308, 2}, {309, 3}, {310, 4}, {311, 5}, {312, 6}}});
    c.push_back({"turbine row of 17 bytes", PartTable::TurbineKit, row_of(17, {{10, 1}}), {}});
    // Several counts here serve two starts. Count 10 at 72 goes with start 3 at 75 and start 0 at
    // 78, giving 3 and 1 at 326 and 327; count 2 at 79 caps the 5 at 82 to 2.
    DbBytes susp = row_of(111, {{0, 0x10}, {2, 0x30}, {4, 0x20}, {6, 0x10}, {8, 0x30}, {10, 0x40},
                                {15, 2}, {16, 6}, {17, 1}, {18, 2}, {19, 6}, {20, 4}, {41, 41}, {44, 44},
                                {52, 5}, {53, 9}, {54, 7}, {55, 1}, {56, 2}, {57, 3}, {58, 58}, {59, 59},
                                {72, 10}, {75, 3}, {78, 0}, {79, 2}, {82, 5}, {85, 1}, {86, 7}, {89, 7}, {92, 8},
                                {93, 0}, {96, 0}, {99, 4}, {102, 6}, {105, 2}, {106, 9}, {109, 10}});
    c.push_back({"suspension", PartTable::Suspension, susp,
                 {{313, 2}, {314, 4}, {316, 0x20}, {318, 0x30}, {320, 41}, {321, 44}, {322, 7}, {323, 2}, {324, 58}, {325, 59},
                  {326, 3}, {327, 1}, {328, 2}, {329, 1}, {330, 7}, {331, 7}, {332, 0}, {333, 0}, {334, 2}, {335, 9}}});
    susp.resize(110);
    c.push_back({"suspension row of 110 bytes", PartTable::Suspension, susp, {}});
    // The triples alternate between two blocks of the row: those at 4, 16, 8, 20, 12 and 24 fill
    // 336 to 341 in that order. Six different starts make a swapped pair visible.
    c.push_back({"lsd in its byte order", PartTable::Lsd,
                 row_of(27, {{4, 1}, {5, 9}, {6, 1}, {16, 1}, {17, 9}, {18, 2}, {8, 1}, {9, 9}, {10, 3},
                             {20, 1}, {21, 9}, {22, 4}, {12, 1}, {13, 9}, {14, 5}, {24, 1}, {25, 9}, {26, 6}}),
                 {{336, 1}, {337, 2}, {338, 3}, {339, 4}, {340, 5}, {341, 6}}});
    c.push_back({"lsd row of 26 bytes", PartTable::Lsd, row_of(26, {{4, 1}, {5, 9}, {6, 1}}), {}});
    c.push_back({"tcsc", PartTable::Tcsc, row_of(10, {{6, 4}, {9, 9}}), {{342, 4}}});
    c.push_back({"tcsc row of 9 bytes", PartTable::Tcsc, row_of(9, {{6, 4}}), {}});
    c.push_back({"ascc", PartTable::Ascc, row_of(25, {{4, 3}, {7, 2}, {10, 3}, {13, 0}, {15, 0}, {18, 0}, {21, 2}, {24, 7}}),
                 {{343, 2}, {344, 1}, {345, 0}, {346, 2}}});
    c.push_back({"ascc row of 24 bytes", PartTable::Ascc, row_of(24, {{4, 3}, {7, 2}}), {}});
    return c;
}

class PartsEquipmentSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(PartsEquipmentSettings, FillTheSettingsOfTheFittedPart) {
    const SettingsCase& c = GetParam();
    OneCar car({{c.kind, c.row}});
    const Equipment e = car.build();
    auto want = golden_record();
    for (std::uint32_t k = 0; k < 8; ++k) want[k] = static_cast<std::uint8_t>(std::uint64_t{kCar} >> (8 * k));
    const std::int64_t id = part_id(c.kind, kRow);
    // Indexed by part kind, with the car's own place at index 0. The id is expected for short rows
    // too: the part is still fitted and only its settings are left out.
    const std::uint32_t places[27] = {0,   32,  40,  80,  224, 232, 48,  128, 120, 112, 64,  72,  56, 168,
                                      176, 136, 144, 152, 160, 216, 208, 192, 184, 200, 88,  96,  104};
    for (std::uint32_t k = 0; k < 8; ++k)
        want[places[c.kind] + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * k));
    for (auto [at, v] : c.want) want[at] = v;
    EXPECT_EQ(e.bytes, want);
}

// gtest needs unique test names, so two cases must not have notes that case_name turns into the
// same name.
INSTANTIATE_TEST_SUITE_P(Cases, PartsEquipmentSettings, testing::ValuesIn(settings_cases()),
                         [](const auto& info) { return test::case_name(info.param.note); });

TEST(PartsEquipment, EveryKindGoesToItsPlaceAndTheOthersStayNone) {
    // Kinds 1 to 26 in the list, each with a 4-byte row (too short for any settings).
    std::vector<std::pair<unsigned, DbBytes>> rows;
    for (unsigned k = 1; k <= 26; ++k)
        if (k != PartTable::Lsd) rows.emplace_back(k, DbBytes(4, static_cast<std::uint8_t>(k)));
    OneCar car(rows);
    const Equipment e = car.build();
    const std::pair<std::uint32_t, unsigned> places[] = {
        {32, 1},  {40, 2},  {48, 6},  {56, 12}, {64, 10}, {72, 11}, {80, 3},  {96, 25}, {104, 26},
        {112, 9}, {120, 8}, {128, 7}, {136, 15}, {144, 16}, {152, 17}, {160, 18}, {168, 13}, {176, 14},
        {184, 22}, {192, 21}, {200, 23}, {208, 20}, {216, 19}, {224, 4}, {232, 5}};
    for (auto [at, kind] : places) EXPECT_EQ(e.part(at), part_id(kind, kRow)) << at;
    // LSD is missing from the list; wheels, nitrous, wings and superchargers never come from it.
    for (std::uint32_t at : {88u, 240u, 248u, 256u, 264u, 376u, 384u}) EXPECT_EQ(e.part(at), kNoPart) << at;
    EXPECT_EQ(e.part(place::car), kCar);
    // Compared with the golden bytes rather than 0, since 352 to 358 hold nonzero starting values
    // inside this range.
    for (std::uint32_t at = 272; at < 376; ++at) EXPECT_EQ(e.bytes[at], golden_record()[at]) << at;
}

TEST(PartsEquipment, ResetsTheWholeRecordAndClearsTheBallast) {
    OneCar car({{PartTable::Gear, DbBytes(10, 1)}});
    Equipment e;
    // 0x77 matches none of the starting values, so a byte that stock_equipment fails to reset
    // stands out.
    e.bytes.fill(0x77);
    ASSERT_TRUE(stock_equipment(car.db.db(), "car", e));
    auto want = golden_record();
    for (std::uint32_t k = 0; k < 8; ++k) want[k] = static_cast<std::uint8_t>(std::uint64_t{kCar} >> (8 * k));
    for (std::uint32_t k = 0; k < 8; ++k)
        want[72 + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(part_id(PartTable::Gear, kRow)) >> (8 * k));
    EXPECT_EQ(e.bytes, want);
}

TEST(PartsEquipment, GearSettingCopyIsItsOwnField) {
    // The triple (1, 9, 4) puts the start value 4 in both fields. Changing one afterwards must
    // leave the other at 4.
    OneCar car({{PartTable::Gear, row_of(45, {{24, 1}, {26, 9}, {28, 4}})}});
    Equipment e = car.build();
    EXPECT_EQ(e.u16(place::gear_setting_copy), 4);
    EXPECT_EQ(e.u16(place::gear_setting), 4);
    e.set_u16(place::gear_setting, 7);
    EXPECT_EQ(e.u16(place::gear_setting_copy), 4);
}

// With a usable row, variation is its first eight bytes and paint is 0. Otherwise both keep their
// starting values, -1 and 255.
struct VariationCase {
    const char* note;
    std::optional<DbBytes> row; // none: no CAR_VARIATION_american table
    std::uint32_t row_id;
    std::int64_t variation;
    std::uint8_t paint;
};

class PartsEquipmentVariation : public testing::TestWithParam<VariationCase> {};

TEST_P(PartsEquipmentVariation, ComesFromTheCarsRowOfEightBytesOrMore) {
    const VariationCase& c = GetParam();
    OneCar car({});
    if (c.row) car.db.table_row("CAR_VARIATION_american", c.row_id, *c.row);
    const Equipment e = car.build();
    EXPECT_EQ(e.part(place::variation), c.variation);
    EXPECT_EQ(e.u8(place::paint), c.paint);
}

// Stored lowest byte first, so 0x21 ends up as the low byte of 0x7EDCBA0987654321. Differing bytes
// make a wrong order visible.
const DbBytes kEight = {0x21, 0x43, 0x65, 0x87, 0x09, 0xBA, 0xDC, 0x7E};

INSTANTIATE_TEST_SUITE_P(
    Cases, PartsEquipmentVariation,
    testing::Values(VariationCase{"row of 8 bytes", kEight, kCar, 0x7EDCBA0987654321, 0},
                    VariationCase{"row of 12 bytes", DbBytes{0x21, 0x43, 0x65, 0x87, 0x09, 0xBA, 0xDC, 0x7E, 1, 2, 3, 4}, kCar,
                                  0x7EDCBA0987654321, 0},
                    VariationCase{"row of 7 bytes", DbBytes(7, 0x11), kCar, -1, 255},
                    VariationCase{"another cars row", kEight, kCar + 1, -1, 255},
                    VariationCase{"no table", std::nullopt, kCar, -1, 255}),
    [](const auto& info) { return test::case_name(info.param.note); });

TEST(StockEquipment, AnUnknownLabelLeavesTheRecordAsGiven) {
    OneCar car({{PartTable::Gear, DbBytes(45, 3)}});
    Equipment e;
    // Multiplying by 7 gives neighbouring bytes different values, so a partial reset or a shifted
    // copy would not go unnoticed. A failed lookup must return false with the caller's record
    // intact.
    for (std::size_t i = 0; i < e.bytes.size(); ++i) e.bytes[i] = static_cast<std::uint8_t>(i * 7);
    const Equipment before = e;
    EXPECT_FALSE(stock_equipment(car.db.db(), "no such car", e));
    EXPECT_EQ(e.bytes, before.bytes);
}

} // namespace
} // namespace kelv::sim
