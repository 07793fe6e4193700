/*
 * Checks how a car's stock settings are read out of the byte records of its parts. The
 * slot-to-table mapping and the index order of the settings record are pinned first, because the
 * later tests address slots and values by number. Records go into a database builder, their ids
 * into a parts array, and the settings that come back are compared with values worked out from the
 * same bytes. One table of slots, lengths and offsets drives both the full-length and the
 * one-byte-short test. The last tests cover gear ratios that come from a generator instead of the
 * gear record.
 */
#include "engine/third_game_exact/stock_settings.h"

#include "engine/third_game_data/car_parts.h"
#include "engine/third_game_exact/gear_generator.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using torv::data::TableId;
using torv::sim::CarSettings;
using namespace kelv::test;

TEST(PartSlots, MapSlotsToTables) {
    // Slot numbers and table ids agree only up to slot 16. From there they part: slot 17 (lsd) is
    // table 21, slot 18 (gear) is table 17, and slots 24 and 25 are tables 23 and 22. A slot must
    // therefore go through kCarPartTables and can't be cast to a table id.
    const std::uint32_t expected[27] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                        14, 15, 16, 21, 17, 18, 19, 20, 28, 29, 23, 22, 24};
    const char* names[27] = {"brake",       "brake_controller", "steer",        "chassis",       "lightweight",
                             "racing_modify", "engine",         "port_polish",  "engine_balance", "displacement",
                             "computer",    "na_tune",          "turbine_kit",  "drivetrain",    "flywheel",
                             "clutch",      "propeller_shaft",  "lsd",          "gear",          "suspension",
                             "intercooler", "muffler",          "front_tire",   "rear_tire",     "ascc",
                             "tcsc",        "wheel"};
    for (std::size_t s = 0; s < 27; ++s) {
        EXPECT_EQ(static_cast<std::uint32_t>(torv::data::kCarPartTables[s]), expected[s]) << s;
        EXPECT_STREQ(torv::data::table_name(torv::data::kCarPartTables[s]), names[s]) << s;
    }
    EXPECT_STREQ(torv::data::table_name(TableId::tire_size), "tire_size");
    EXPECT_STREQ(torv::data::table_name(TableId::tire_force_vol), "tire_force_vol");
    EXPECT_STREQ(torv::data::table_name(TableId::tire_compound), "tire_compound");
    EXPECT_STREQ(torv::data::table_name(TableId::car), "car");
    EXPECT_STREQ(torv::data::table_name(TableId::car_variant), "car_variant");
    EXPECT_STREQ(torv::data::table_name(TableId::arcade_car), "arcade_car");
    EXPECT_STREQ(torv::data::table_name(TableId::regulation), "regulation");
    // An id with no name gives a printable placeholder, not a null pointer.
    EXPECT_STREQ(torv::data::table_name(static_cast<TableId>(36)), "?");
}

TEST(CarSettingsRecord, NamesTheValuesInSaveOrder) {
    CarSettings c{};
    // Each value carries its own index, so a mismatch below tells which index was read:
    // camber.front holding 1023 would mean it sits at index 23 instead of 21.
    for (std::size_t i = 0; i < CarSettings::kCount; ++i) c.at(i) = static_cast<std::int32_t>(1000 + i);
    EXPECT_EQ(c.gear_ratios[0], 1000);
    EXPECT_EQ(c.gear_ratios[7], 1007);
    EXPECT_EQ(c.final_drive, 1008);
    EXPECT_EQ(c.gear_slider, 1009);
    EXPECT_EQ(c.drivetrain, 1010);
    EXPECT_EQ(c.brake_controller, (CarSettings::FrontRear{1011, 1012}));
    EXPECT_EQ(c.wing, (CarSettings::FrontRear{1013, 1014}));
    EXPECT_EQ(c.turbo[0], (CarSettings::TurboStage{1015, 1016, 1017}));
    EXPECT_EQ(c.turbo[1], (CarSettings::TurboStage{1018, 1019, 1020}));
    EXPECT_EQ(c.camber, (CarSettings::FrontRear{1021, 1022}));
    EXPECT_EQ(c.ride_height, (CarSettings::FrontRear{1023, 1024}));
    EXPECT_EQ(c.toe, (CarSettings::FrontRear{1025, 1026}));
    EXPECT_EQ(c.spring_rate, (CarSettings::FrontRear{1027, 1028}));
    EXPECT_EQ(c.lever_ratio, (CarSettings::FrontRear{1029, 1030}));
    EXPECT_EQ(c.front_bump, (CarSettings::DamperLevels{1031, 1032}));
    EXPECT_EQ(c.front_rebound, (CarSettings::DamperLevels{1033, 1034}));
    EXPECT_EQ(c.rear_bump, (CarSettings::DamperLevels{1035, 1036}));
    EXPECT_EQ(c.rear_rebound, (CarSettings::DamperLevels{1037, 1038}));
    EXPECT_EQ(c.anti_roll, (CarSettings::FrontRear{1039, 1040}));
    EXPECT_EQ(c.lsd_initial, (CarSettings::FrontRear{1041, 1042}));
    EXPECT_EQ(c.lsd_acceleration, (CarSettings::FrontRear{1043, 1044}));
    EXPECT_EQ(c.lsd_deceleration, (CarSettings::FrontRear{1045, 1046}));
    EXPECT_EQ(c.traction_level, 1047);
    EXPECT_EQ(c.stability_levels, (std::array<std::int32_t, 4>{1048, 1049, 1050, 1051}));
    // Each index names its own value: the record's memory holds them in index order.
    const auto* words = reinterpret_cast<const std::int32_t*>(&c);
    // Reads the struct as a flat array of 32-bit words, so padding or a member declared out of
    // order fails here even if at() still maps every index correctly.
    for (std::size_t i = 0; i < CarSettings::kCount; ++i) EXPECT_EQ(words[i], static_cast<std::int32_t>(1000 + i)) << i;
}

// The stock source of each settings field: (slot, length, field, byte offset, wide).
struct Source {
    // Index into the parts array and into kCarPartTables.
    std::size_t slot;
    // Full record size in bytes; one byte less and the whole group is expected to stay at its
    // defaults.
    std::size_t length;
    // Index as taken by CarSettings::at.
    std::size_t field;
    std::size_t offset;
    // True for a value of two bytes, low byte first; otherwise the value is one unsigned byte.
    bool wide;
};
// Covers fields 10 to 51. Fields 0 to 9 come from the gear record, which the tests handle
// separately because its ratios may be generated. Fields 11 and 12, the front and rear brake
// controller levels, share byte 20 of one record, and only the two ride heights (23 and 24) are
// wide.
const Source kSources[] = {
    {13, 20, 10, 19, false}, {1, 21, 11, 20, false},  {1, 21, 12, 20, false},  {5, 61, 13, 19, false},
    {5, 61, 14, 60, false},  {12, 24, 15, 18, false}, {12, 24, 16, 19, false}, {12, 24, 17, 20, false},
    {12, 24, 18, 21, false}, {12, 24, 19, 22, false}, {12, 24, 20, 23, false}, {19, 124, 21, 19, false},
    {19, 124, 22, 22, false}, {19, 124, 23, 84, true}, {19, 124, 24, 90, true}, {19, 124, 25, 25, false},
    {19, 124, 26, 28, false}, {19, 124, 27, 35, false}, {19, 124, 28, 38, false}, {19, 124, 29, 39, false},
    {19, 124, 30, 40, false}, {19, 124, 31, 46, false}, {19, 124, 32, 49, false}, {19, 124, 33, 53, false},
    {19, 124, 34, 56, false}, {19, 124, 35, 60, false}, {19, 124, 36, 63, false}, {19, 124, 37, 67, false},
    {19, 124, 38, 70, false}, {19, 124, 39, 74, false}, {19, 124, 40, 78, false}, {17, 35, 41, 18, false},
    {17, 35, 42, 28, false}, {17, 35, 43, 21, false}, {17, 35, 44, 31, false}, {17, 35, 45, 24, false},
    {17, 35, 46, 34, false}, {25, 18, 47, 17, false}, {24, 39, 48, 18, false}, {24, 39, 49, 27, false},
    {24, 39, 50, 33, false}, {24, 39, 51, 38, false},
};

TEST(StockSettings, ReadEveryFieldFromItsRecord) {
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    std::vector<std::vector<std::uint8_t>> records(27);
    for (const Source& s : kSources) {
        // Many rows share a slot. The record is made at the first one, so all fields of a group
        // are checked against the same bytes and the part id isn't replaced.
        if (!records[s.slot].empty()) continue;
        records[s.slot] = third_record_bytes(s.length, static_cast<std::uint32_t>(s.slot));
        parts[s.slot] = b.add(torv::data::kCarPartTables[s.slot], "part" + std::to_string(s.slot), records[s.slot]);
    }
    auto gear = third_record_bytes(44, 99);
    // With this byte zero the ratios are expected straight from the record; the generated case has
    // its own test below.
    gear[40] = 0;
    parts[18] = b.add(TableId::gear, "gear", gear);
    const CarSettings c = torv::sim::stock_settings(b.build(), "ignored", parts);
    for (const Source& s : kSources) {
        const auto& r = records[s.slot];
        // Shift binds tighter than or, so bytes 0x34, 0x12 give 0x1234 = 4660. Nothing is
        // sign-extended: a byte of 0xFF must arrive as 255.
        const std::int32_t v = s.wide ? r[s.offset] | r[s.offset + 1] << 8 : r[s.offset];
        EXPECT_EQ(c.at(s.field), v) << "field " << s.field;
    }
    // The eight ratios are signed 16-bit values at bytes 18 to 33, so 0xFFFF reads as -1. The
    // final drive that follows at byte 34 is unsigned, and the same bytes there would read as
    // 65535.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.gear_ratios[i], static_cast<std::int16_t>(gear[18 + 2 * i] | gear[19 + 2 * i] << 8));
    EXPECT_EQ(c.final_drive, gear[34] | gear[35] << 8);
    EXPECT_EQ(c.gear_slider, gear[41]);
}

TEST(StockSettings, RecordsOneByteShortGiveNothing) {
    // Each group needs its record at its full length; the brake controller levels stay 1.
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    std::set<std::size_t> slots;
    // The set lets only the first row of each slot add a record, cut to one byte under the length
    // the row states.
    for (const Source& s : kSources)
        if (slots.insert(s.slot).second)
            parts[s.slot] = b.add(torv::data::kCarPartTables[s.slot], "short" + std::to_string(s.slot),
                                  third_record_bytes(s.length - 1, 7));
    // The gear record is missing from kSources, so its short form, 43 bytes of 44, is added by
    // hand.
    parts[18] = b.add(TableId::gear, "gear43", third_record_bytes(43, 8));
    CarSettings expected{};
    expected.brake_controller = {1, 1};
    EXPECT_EQ(torv::sim::stock_settings(b.build(), "", parts), expected);
}

TEST(StockSettings, EmptyCarHasZerosAndBrakeControllerLevelsOne) {
    ThirdCarDatabaseBuilder b;
    CarSettings expected{};
    expected.brake_controller = {1, 1};
    // With no records at all the result equals the one for short records: zeros, except for the
    // two brake controller levels.
    EXPECT_EQ(torv::sim::stock_settings(b.build(), "", torv::data::Parts{}), expected);
}

TEST(StockSettings, NoSuspensionPartMeansNoSuspensionValues) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 3);
    auto parts = car.parts;
    // Id 0 marks a slot as empty. The other parts keep their ids, so only these two groups may
    // fall back.
    parts[19] = 0;
    parts[1] = 0;
    const CarSettings c = torv::sim::stock_settings(b.build(), car.label, parts);
    // Fields 21 to 40 are the ones kSources takes from slot 19, camber to anti-roll.
    for (std::size_t f = 21; f <= 40; ++f) EXPECT_EQ(c.at(f), 0) << f;
    EXPECT_EQ(c.brake_controller, (CarSettings::FrontRear{1, 1}));
    // Shows that the other slots were still read; without it a result that is zero throughout
    // would pass.
    EXPECT_NE(c.lsd_initial.front, 0);
}

TEST(StockSettings, TractionAndStabilityRecordsAreReadEvenForAnEmptySlot) {
    ThirdCarDatabaseBuilder b;
    auto tcsc = third_record_bytes(18, 1);
    auto ascc = third_record_bytes(39, 2);
    // These records are stored under id 0, the very id an empty slot holds, so a lookup that
    // doesn't test for an empty slot first will find them.
    b.add_id(TableId::tcsc, 0, tcsc);
    b.add_id(TableId::ascc, 0, ascc);
    auto susp = third_record_bytes(124, 3);
    b.add_id(TableId::suspension, 0, susp); // not read: the suspension slot is empty
    const CarSettings c = torv::sim::stock_settings(b.build(), "", torv::data::Parts{});
    EXPECT_EQ(c.traction_level, tcsc[17]);
    EXPECT_EQ(c.stability_levels, (std::array<std::int32_t, 4>{ascc[18], ascc[27], ascc[33], ascc[38]}));
    EXPECT_EQ(c.camber.front, 0);
}

// A car whose gear record asks for generated ratios (or not).
struct GeneratedCar {
    // Members are initialised in declaration order: the builder must exist before the car adds its
    // records to it, and parts is copied from the finished car.
    ThirdCarDatabaseBuilder b;
    GearCar car;
    torv::data::Parts parts{};
    explicit GeneratedCar(std::uint8_t gears, std::uint8_t generate = 1) : car(add_gear_car(b, gears, generate)), parts(car.parts) {}
    // The ratio as stored in the gear record, signed and low byte first, to tell kept ratios from
    // generated ones.
    std::int16_t record_ratio(int i) const { return static_cast<std::int16_t>(car.gear[18 + 2 * i] | car.gear[19 + 2 * i] << 8); }
};

// A count of three replaces indices 0 to 3, four values in all, and leaves 4 to 7 as the record
// has them.
TEST(StockSettings, GeneratorGearCountOfThreeWritesFieldsZeroToThree) {
    GeneratedCar car(3);
    const auto db = car.b.build();
    const CarSettings c = torv::sim::stock_settings(db, "", car.parts);
    std::array<short, 8> generated{};
    // Runs the generator directly with the final drive the settings ended up with, so the expected
    // ratios rest on the same input.
    torv::sim::generate_gear_ratios(*torv::sim::gear_generator(db, car.parts), c.final_drive, 25, generated.data());
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(c.gear_ratios[i], generated[i]) << i;
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(c.gear_ratios[i], car.record_ratio(i)) << i;
    // Guards the loop above: if generated and stored ratios happened to agree, the test would
    // prove nothing.
    EXPECT_NE(c.gear_ratios[1], car.record_ratio(1));
}

TEST(StockSettings, GearRecordNotAskingKeepsItsRatios) {
    GeneratedCar car(5, 0);
    const CarSettings c = torv::sim::stock_settings(car.b.build(), "", car.parts);
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(c.gear_ratios[i], car.record_ratio(i)) << i;
}

} // namespace
