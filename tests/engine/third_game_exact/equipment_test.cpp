/*
 * Checks how a car's equipment, one part id per table and 55 setting words, is put together from
 * parts and settings, a console record, stock values or a tuned variant's record, and how a
 * variant record is written back. Each test fills a synthetic database, builds it, and compares
 * words with the record bytes they come from. The last group tests the tyre swap for a course,
 * which edits the equipment in place and must leave it untouched when it reports failure.
 */
#include "engine/third_game_exact/equipment.h"

#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/format_error.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

namespace {

using torv::data::TableId;
using torv::sim::CarSettings;
using torv::sim::exact::Equipment;
using namespace kelv::test;

// Each setting starts as 70000 plus its index, so a word shows both where it came from and whether
// it was cut to 16 bits: word 0 becomes 70000 & 0xFFFF = 4464, while words from 8 up keep the full
// value. Words 47, 49 and 50 have no source and stay 0, which shifts the later ones: word 48 takes
// setting 47, and words 51 to 54 take settings 48 to 51.
TEST(MakeEquipment, PlacesPartsByTableAndSettingsByWord) {
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    for (std::size_t s = 0; s < 27; ++s) parts[s] = 100 + s;
    CarSettings c{};
    for (std::size_t i = 0; i < CarSettings::kCount; ++i) c.at(i) = static_cast<std::int32_t>(70000 + i);
    c.gear_ratios[1] = -1;
    const Equipment e = torv::sim::exact::make_equipment(b.build(), "car a", parts, c);
    EXPECT_EQ(e.car, torv::db::id_hash("car a"));
    // Parts are given by slot but stored by table number, so the slot has to go through
    // kCarPartTables first.
    for (std::size_t s = 0; s < 27; ++s) EXPECT_EQ(e.part[static_cast<std::size_t>(torv::data::kCarPartTables[s])], 100 + s);
    for (std::size_t t = 25; t <= 27; ++t) EXPECT_EQ(e.part[t], 0u) << t;
    EXPECT_EQ(e.settings[1], 0x0000FFFFu);
    EXPECT_EQ(e.settings[0], (70000u) & 0xFFFFu);
    for (std::size_t k = 8; k <= 46; ++k) EXPECT_EQ(e.settings[k], 70000u + k) << k;
    EXPECT_EQ(e.settings[47], 0u);
    EXPECT_EQ(e.settings[48], 70047u);
    EXPECT_EQ(e.settings[49], 0u);
    EXPECT_EQ(e.settings[50], 0u);
    for (std::size_t k = 51; k <= 54; ++k) EXPECT_EQ(e.settings[k], 70000u + k - 3) << k;
}

TEST(EquipmentImage, ReadsTheConsoleRecord) {
    // The layout checked is the car id at 0, 26 part ids from 24 and 55 four-byte words from 240,
    // which end at 460. The full 464 bytes are needed by the test too: u64 reads eight bytes, so
    // the last word, at 456, is read through byte 463 before the mask drops the upper half.
    std::vector<std::uint8_t> record = third_record_bytes(464, 5);
    const Equipment e = torv::sim::exact::equipment_image(record);
    const auto u64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | record[at + i];
        return v;
    };
    EXPECT_EQ(e.car, u64(0));
    // Entry n is the table that the record's n-th part id belongs to. Tables 24 to 27 do not occur
    // in it, so their parts must stay 0.
    const std::size_t tables[26] = {0, 1, 3, 6, 13, 17, 18, 21, 28, 29, 2, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 20, 19, 23, 22};
    for (std::size_t n = 0; n < 26; ++n) EXPECT_EQ(e.part[tables[n]], u64(24 + 8 * n)) << n;
    for (std::size_t t : {24, 25, 26, 27}) EXPECT_EQ(e.part[t], 0u) << t;
    for (std::size_t k = 0; k < 55; ++k)
        EXPECT_EQ(e.settings[k], static_cast<std::uint32_t>(u64(240 + 4 * k) & 0xFFFFFFFFu)) << k;
    // The last four bytes are not read.
    record[460] ^= 0xFF;
    record[463] ^= 0xFF;
    // A record longer than 464 bytes is accepted and the excess ignored.
    record.push_back(9);
    EXPECT_EQ(torv::sim::exact::equipment_image(record), e);
}

TEST(EquipmentImage, RefusesShortRecords) {
    // One byte under the required 464, although the last four bytes are never used.
    const auto record = third_record_bytes(463, 5);
    EXPECT_EQ(error_of([&] { torv::sim::exact::equipment_image(record); }), "car equipment record too short");
    EXPECT_EQ(error_of([] { torv::sim::exact::equipment_image({}); }), "car equipment record too short");
}

// A car with a gear record whose ranges (slider 18..30, final drive 3000..5000) the stock
// values may leave, and a suspension record.
struct ClampCar {
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    std::vector<std::uint8_t> gear, susp;
    ClampCar(std::uint8_t slider, std::uint8_t generate) {
        const GearCar car = add_gear_car(b, 5, generate);
        parts = car.parts;
        gear = car.gear;
        gear[41] = slider;
        // The slot must hold the id that add returns, or the car would not use the patched slider.
        // A test that edits gear or susp later adds the bytes again under a new label and repoints
        // the slot.
        parts[18] = b.add(TableId::gear, "gear", gear);
        susp = third_record_bytes(124, 4);
        parts[19] = b.add(TableId::suspension, "susp", susp);
    }
};

// Slider 40 is cut to the range's 30 while final drive 4100 is inside 3000 to 5000 and stays. The
// ratios must then come from the clamped slider, not from the stock one.
TEST(StockEquipment, ClampsAnOutOfRangeSliderAndRegeneratesTheRatios) {
    ClampCar car(40, 1);
    const auto db = car.b.build();
    const Equipment e = torv::sim::exact::stock_equipment(db, "car", car.parts);
    EXPECT_EQ(e.settings[9], 30u);
    EXPECT_EQ(e.settings[8], 4100u);
    std::array<short, 8> expected{};
    torv::sim::generate_gear_ratios(*torv::sim::gear_generator(db, car.parts), 4100, 30, expected.data());
    // The cast to 16 bits keeps a negative short from being sign-extended in the comparison with a
    // 32-bit word.
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(e.settings[k], static_cast<std::uint16_t>(expected[k])) << k;
    std::array<short, 8> stock{};
    torv::sim::generate_gear_ratios(*torv::sim::gear_generator(db, car.parts), 4100, 40, stock.data());
    // Guards the test itself: if sliders 30 and 40 gave the same ratio, the loop above could not
    // tell regenerated ratios from stock ones.
    EXPECT_NE(stock[1], expected[1]);
}

TEST(StockEquipment, SliderInsideTheRangeKeepsTheStockRatios) {
    ClampCar car(25, 1);
    const auto db = car.b.build();
    const Equipment e = torv::sim::exact::stock_equipment(db, "car", car.parts);
    const CarSettings stock = torv::sim::stock_settings(db, "car", car.parts);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(e.settings[k], static_cast<std::uint32_t>(stock.gear_ratios[k]) & 0xFFFFu) << k;
    EXPECT_EQ(e.settings[9], 25u);
}

TEST(StockEquipment, ClampedFinalDriveOnFixedRatiosKeepsThem) {
    ClampCar car(25, 0);
    // 6000 is above the range's 5000, so the final drive is clamped, but with generation off the
    // ratio words still come straight from the gear record, low byte first.
    put16(car.gear, 34, 6000);
    car.parts[18] = car.b.add(TableId::gear, "gear2", car.gear);
    const auto db = car.b.build();
    const Equipment e = torv::sim::exact::stock_equipment(db, "car", car.parts);
    EXPECT_EQ(e.settings[8], 5000u);
    EXPECT_EQ(e.settings[1], static_cast<std::uint32_t>(car.gear[20] | car.gear[21] << 8));
}

TEST(StockEquipment, DamperLevelsClampToOneThroughTheCount) {
    struct Case {
        std::uint8_t level, count, expected;
    };
    // The upper bound wins over the lower: with a count of 0, level 4 gives min(max(4, 1), 0) = 0,
    // not 1.
    for (const Case c : {Case{0, 5, 1}, Case{1, 5, 1}, Case{3, 5, 3}, Case{5, 5, 5}, Case{9, 5, 5}, Case{4, 0, 0}}) {
        ClampCar car(25, 0);
        car.susp[43] = c.count;
        car.susp[46] = c.level;
        car.susp[49] = c.level;
        car.parts[19] = car.b.add(TableId::suspension, "susp2", car.susp);
        const Equipment e = torv::sim::exact::stock_equipment(car.b.build(), "car", car.parts);
        EXPECT_EQ(e.settings[31], c.expected) << int(c.level) << "/" << int(c.count);
        EXPECT_EQ(e.settings[32], c.expected);
    }
}

TEST(StockEquipment, RangesOfEveryClampedGroup) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 8);
    const auto db = b.build();
    const Equipment e = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    const auto rec = [&](std::size_t slot) { return *db.record(torv::data::kCarPartTables[slot], car.parts[slot]); };
    // Returns hi when lo is above hi, a case in which std::clamp would be undefined.
    const auto clamp = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return std::min(std::max(v, lo), hi); };
    const auto lsd = rec(17);
    EXPECT_EQ(e.settings[41], clamp(lsd[18], lsd[19], lsd[20]));
    EXPECT_EQ(e.settings[46], clamp(lsd[34], lsd[35], lsd[36]));
    const auto modify = rec(5);
    EXPECT_EQ(e.settings[13], clamp(modify[19], modify[17], modify[18]));
    EXPECT_EQ(e.settings[14], clamp(modify[60], modify[58], modify[59]));
    const auto tcsc = rec(25);
    EXPECT_EQ(e.settings[48], clamp(tcsc[17], 1, tcsc[18]));
    const auto ascc = rec(24);
    // The maximum comes before the value in this record (bytes 17 and 18), the reverse of the one
    // above it.
    EXPECT_EQ(e.settings[51], clamp(ascc[18], 1, ascc[17]));
    EXPECT_EQ(e.settings[54], clamp(ascc[38], 1, ascc[35]));
    const auto susp = rec(19);
    const std::uint32_t ride = susp[84] | susp[85] << 8, lo = susp[80] | susp[81] << 8, hi = susp[82] | susp[83] << 8;
    EXPECT_EQ(e.settings[23], clamp(ride, lo, hi));
    const auto controller = rec(1);
    EXPECT_EQ(e.settings[12], clamp(controller[20], 1, controller[21]));
    // Not clamped: the turbo stages, toe and lever ratios.
    const auto turbo = rec(12);
    EXPECT_EQ(e.settings[15], turbo[18]);
    EXPECT_EQ(e.settings[25], susp[25]);
    EXPECT_EQ(e.settings[30], susp[40]);
}

// Builds the full 272-byte record first and cuts it last, so a shorter variant has the same
// leading bytes as a full one. The variant's own id goes at 0 and the base car's at 8.
torv::data::CarVariant make_variant(const torv::data::CarDatabase& db, const ThirdCar& car, std::size_t size) {
    torv::data::CarVariant v;
    v.label = car.label + " tuned";
    v.base_label = car.label;
    v.parts = car.parts;
    v.record = third_record_bytes(272, 77);
    put64(v.record, 0, torv::db::id_hash(v.label));
    put64(v.record, 8, torv::db::id_hash(car.label));
    v.record.resize(size);
    (void)db;
    return v;
}

TEST(VariantEquipment, TakesTheVariantRecordsWords) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 9);
    const auto db = b.build();
    const auto v = make_variant(db, car, 272);
    const Equipment e = torv::sim::exact::variant_equipment(db, v);
    const Equipment stock = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    // The equipment names the base car, not the tuned label, although the record holds both ids.
    EXPECT_EQ(e.car, torv::db::id_hash(car.label));
    EXPECT_EQ(e.part, stock.part);
    const auto& r = v.record;
    EXPECT_EQ(e.settings[41], r[232]);
    EXPECT_EQ(e.settings[42], r[235]);
    EXPECT_EQ(e.settings[9], r[238]);
    EXPECT_EQ(e.settings[38], r[247]);
    EXPECT_EQ(e.settings[40], r[255]);
    EXPECT_EQ(e.settings[24], r[258] | r[259] << 8u);
    EXPECT_EQ(e.settings[48], r[264]);
    EXPECT_EQ(e.settings[51], r[265]);
    EXPECT_EQ(e.settings[50], r[266] | r[267] << 8u);
    EXPECT_EQ(e.settings[8], r[268] | r[269] << 8u);
    // Words the record does not carry keep the stock equipment's.
    EXPECT_EQ(e.settings[1], stock.settings[1]);
    EXPECT_EQ(e.settings[15], stock.settings[15]);
    EXPECT_EQ(e.settings[52], stock.settings[52]);
}

// With 240 bytes the record still covers bytes 232 to 238, which feed words 41, 46 and 9 here.
// Words whose bytes lie at 240 or later become 0 rather than falling back to stock; only words
// that the record format has no place for, such as 2, keep the stock value.
TEST(VariantEquipment, ShortRecordClearsTheWordsItDoesNotReach) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 9);
    const auto db = b.build();
    const auto v = make_variant(db, car, 240);
    const Equipment e = torv::sim::exact::variant_equipment(db, v);
    EXPECT_EQ(e.settings[41], v.record[232]);
    EXPECT_EQ(e.settings[46], v.record[237]);
    EXPECT_EQ(e.settings[9], v.record[238]);
    for (std::size_t k : {31, 32, 33, 34, 35, 36, 37, 38, 13, 14, 21, 22, 25, 26, 39, 40, 23, 24, 27, 28, 48, 51, 50, 8})
        EXPECT_EQ(e.settings[k], 0u) << k;
    const Equipment stock = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    EXPECT_EQ(e.settings[2], stock.settings[2]);
}

TEST(VariantRecord, WritesTheStockWordsAndGoesBackToTheSameEquipment) {
    ThirdCarDatabaseBuilder b;
    const ThirdCar car = add_full_third_car(b, 10);
    const auto db = b.build();
    const auto record = torv::sim::exact::variant_record(db, "tuned", car.label, car.parts);
    ASSERT_EQ(record.size(), 272u);
    torv::data::CarVariant v{"tuned", car.label, car.parts, record};
    const Equipment stock = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    Equipment back = torv::sim::exact::variant_equipment(db, v);
    EXPECT_EQ(back.car, torv::db::id_hash(car.label));
    // Byte-wide words keep only their low byte; the stock values here fit.
    for (std::size_t k = 0; k < 55; ++k) {
        EXPECT_EQ(back.settings[k], stock.settings[k]) << k;
    }
    EXPECT_EQ(record[0] | std::uint64_t{record[1]} << 8, torv::db::id_hash("tuned") & 0xFFFF);
    for (std::size_t s = 0; s < 27; ++s) {
        std::uint64_t id = 0;
        // Assembles a little-endian id from its top byte down. The 27 ids start at 16 and end at
        // 231, just before the first setting byte at 232.
        for (int i = 7; i >= 0; --i) id = id << 8 | record[16 + 8 * s + i];
        EXPECT_EQ(id, car.parts[s]) << s;
    }
    // Bytes that carry no setting are written as 0: 270 follows the last 16-bit word at 268, and
    // 239 follows the single byte at 238.
    EXPECT_EQ(record[270], 0);
    EXPECT_EQ(record[239], 0);
}

// Tyres of one car in several compounds, and another car's.
struct TyreCar {
    ThirdCarDatabaseBuilder b;
    Equipment e;
    // Records 1 and 2 are the fitted tyres with the compounds under test. The others are
    // candidates: 30 has the right compound but belongs to another car, 31 and 32 are equal
    // matches that show which one is taken, and 51 and 52 carry compound 12 for dirt.
    TyreCar(std::uint8_t front_compound, std::uint8_t rear_compound) {
        e.car = torv::db::id_hash("tyre car");
        const std::uint64_t other = torv::db::id_hash("other car");
        b.add_id(TableId::front_tire, 1, third_tyre_record(1, e.car, front_compound, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::rear_tire, 2, third_tyre_record(2, e.car, rear_compound, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::front_tire, 30, third_tyre_record(30, other, 24, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::front_tire, 31, third_tyre_record(31, e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::front_tire, 32, third_tyre_record(32, e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::rear_tire, 41, third_tyre_record(41, e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::front_tire, 51, third_tyre_record(51, e.car, 12, 0, {0, 0, 0}, {0, 0, 0}));
        b.add_id(TableId::rear_tire, 52, third_tyre_record(52, e.car, 12, 0, {0, 0, 0}, {0, 0, 0}));
        e.part[28] = 1;
        e.part[29] = 2;
    }
};

// Compound 11 + 13 = 24. The scan has to pass record 30, which is another car's, and stop at 31
// before reaching 32.
TEST(CourseTires, CategoryOneLooksForTheCompoundThirteenUp) {
    TyreCar car(11, 11);
    const auto db = car.b.build();
    ASSERT_TRUE(torv::sim::exact::course_tires(db, car.e, 1));
    EXPECT_EQ(car.e.part[28], 31u) << "the first record of this car with compound 24";
    EXPECT_EQ(car.e.part[29], 41u);
}

// The target is compound 12 whatever is fitted, so compound 3 does not enter into the result.
TEST(CourseTires, CategoryTwoFitsDirtTyres) {
    TyreCar car(3, 3);
    ASSERT_TRUE(torv::sim::exact::course_tires(car.b.build(), car.e, 2));
    EXPECT_EQ(car.e.part[28], 51u);
    EXPECT_EQ(car.e.part[29], 52u);
}

TEST(CourseTires, LeavesTheEquipmentAloneWhenNothingFits) {
    const auto unchanged = [](std::uint8_t front, std::uint8_t rear, std::uint8_t category) {
        TyreCar car(front, rear);
        // The copy lets the whole equipment be compared, so a failed call that changed only one
        // tyre would show.
        const Equipment before = car.e;
        EXPECT_FALSE(torv::sim::exact::course_tires(car.b.build(), car.e, category));
        EXPECT_EQ(car.e, before);
    };
    unchanged(12, 12, 2); // already on dirt tyres
    unchanged(12, 12, 1); // compound above 11
    unchanged(10, 10, 1); // no compound 23 for this car
    unchanged(11, 11, 0);
    unchanged(11, 11, 3);
}

// The front has a match in record 31 but this database holds no rear tyre at all. Both matches
// must therefore be found before either part is written, or the car would be left with mixed
// tyres.
TEST(CourseTires, MissingRearMatchChangesNothing) {
    TyreCar car(11, 11);
    ThirdCarDatabaseBuilder b;
    b.add_id(TableId::front_tire, 1, third_tyre_record(1, car.e.car, 11, 0, {0, 0, 0}, {0, 0, 0}));
    b.add_id(TableId::front_tire, 31, third_tyre_record(31, car.e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
    const Equipment before = car.e;
    EXPECT_FALSE(torv::sim::exact::course_tires(b.build(), car.e, 1));
    EXPECT_EQ(car.e, before);
}

TEST(CourseTires, ShortTyreRecordsWhileScanning) {
    // A record under 16 bytes, or under 17 with the car's id, stops the scan.
    {
        TyreCar car(10, 10); // looks for compound 23, which no record has: the scan reaches the end
        // The search must not succeed early, or it would never reach this 15-byte record; compound
        // 10 asks for 23, which keeps it going.
        car.b.add_id(TableId::front_tire, 60, third_record_bytes(15, 1));
        EXPECT_EQ(error_of([&] { torv::sim::exact::course_tires(car.b.build(), car.e, 1); }), "read past end of buffer");
    }
    {
        TyreCar car(11, 11);
        // Sixteen bytes hold the record's id and the car's id. Since the car matches, the compound
        // in the next byte is needed as well, and that read fails.
        auto r = third_tyre_record(61, car.e.car, 0, 0, {0, 0, 0}, {0, 0, 0}, 16);
        ThirdCarDatabaseBuilder b;
        b.add_id(TableId::front_tire, 61, r);
        Equipment e = car.e;
        EXPECT_EQ(error_of([&] { torv::sim::exact::course_tires(b.build(), e, 2); }), "read past end of buffer");
    }
    {
        // 16 bytes of another car's tyre are enough.
        TyreCar car(11, 11);
        ThirdCarDatabaseBuilder b;
        b.add_id(TableId::front_tire, 62, third_tyre_record(62, 999, 0, 0, {0, 0, 0}, {0, 0, 0}, 16));
        EXPECT_FALSE(torv::sim::exact::course_tires(b.build(), car.e, 2));
    }
}

TEST(CourseTires, MatchWithOwnIdZeroIsNoMatch) {
    TyreCar car(11, 11);
    ThirdCarDatabaseBuilder b;
    b.add_id(TableId::front_tire, 1, third_tyre_record(1, car.e.car, 11, 0, {0, 0, 0}, {0, 0, 0}));
    // Stored under id 70, but the id inside the record is 0, which the search treats as nothing
    // found. The rear record 71 is a proper match, so the front alone causes the refusal.
    b.add_id(TableId::front_tire, 70, third_tyre_record(0, car.e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
    b.add_id(TableId::rear_tire, 71, third_tyre_record(71, car.e.car, 24, 0, {0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(torv::sim::exact::course_tires(b.build(), car.e, 1));
    EXPECT_EQ(car.e.part[28], 1u);
}

} // namespace
