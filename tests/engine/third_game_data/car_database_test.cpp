/*
 * Checks the car database against small records laid out byte by byte in memory. A typical test
 * fills a ThirdCarDatabaseBuilder, keeps the ids that its add calls return, builds the database
 * and then queries it by table and id. Tests that need more than the builder takes as arguments
 * edit its contents before constructing the database, or change the finished database in place.
 * The offsets passed to the put helpers spell out the record layout the readers must agree with,
 * so a change to a reader's offset needs the matching change here. Sizes are often the exact
 * minimum, so that a read one byte further fails.
 */
#include "engine/third_game_data/car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/format_error.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>

namespace {

using torv::data::DriverSide;
using torv::data::TableId;
using torv::text::Language;
using namespace kelv::test;

// A part record: its id, the car's id, the level byte and a price at `price_at`.
std::vector<std::uint8_t> part_record(const std::string& label, const std::string& car, std::uint8_t level,
                                      std::size_t size, std::size_t price_at, std::uint32_t price) {
    // At least 24 bytes are allocated even for a smaller record, because the writes below reach
    // byte 16 and, with a price, further. A 22-byte record with its price at 18 fills bytes 18 to
    // 21, and an 8-byte record needs room for the car id and level before both are cut off again
    // by the resize.
    auto r = third_record_bytes(std::max<std::size_t>(size, 24), static_cast<std::uint32_t>(torv::db::id_hash(label)));
    put64(r, 0, torv::db::id_hash(label));
    put64(r, 8, torv::db::id_hash(car));
    r[16] = level;
    // Bytes 0 to 16 hold the two ids and the level, so an offset of 16 or less cannot be a price.
    // Callers pass 0 to leave the price out.
    if (price_at > 16) {
        // The price is stored as two 16-bit halves, low half first. 100 becomes 100 and 0, while
        // 0x12345678 would become 0x5678 and 0x1234.
        put16(r, price_at, static_cast<std::uint16_t>(price));
        put16(r, price_at + 2, static_cast<std::uint16_t>(price >> 16));
    }
    // The cut comes last, so that the fields are written while the buffer still has room for them.
    r.resize(size);
    return r;
}

// An id is unique neither across tables nor within one. The same label gives the same id in the
// brake and steer tables, and the table argument picks the record; within a table the full list
// keeps what a lookup by id hides.
TEST(CarDatabase, FindsRecordsByTableAndIdInTableOrder) {
    ThirdCarDatabaseBuilder b;
    const auto a = b.add(TableId::brake, "brake a", {1, 2, 3});
    b.add_id(TableId::brake, 7, {4});
    b.add_id(TableId::brake, 7, {5}); // a second record of one id: the first answers
    b.add(TableId::steer, "brake a", {9});
    const auto db = b.build();
    EXPECT_EQ(a, torv::db::id_hash("brake a"));
    ASSERT_TRUE(db.record(TableId::brake, a));
    EXPECT_EQ(std::vector<std::uint8_t>(db.record(TableId::brake, a)->begin(), db.record(TableId::brake, a)->end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ((*db.record(TableId::brake, 7))[0], 4);
    EXPECT_EQ((*db.record(TableId::steer, a))[0], 9);
    EXPECT_FALSE(db.record(TableId::chassis, a));
    EXPECT_FALSE(db.record(TableId::brake, 8));
    // A table number outside the known ones must give an empty result, not an index past the
    // tables.
    EXPECT_FALSE(db.record(static_cast<TableId>(99), a));
    const auto brakes = db.records(TableId::brake);
    ASSERT_EQ(brakes.size(), 3u);
    EXPECT_EQ(brakes[0].id, a);
    // The second record with id 7 stays in the list at its own position, although the lookup above
    // answers with the first one's 4.
    EXPECT_EQ(brakes[2].bytes[0], 5);
    EXPECT_TRUE(db.records(static_cast<TableId>(40)).empty());
}

// Each record has the smallest size its reader accepts; the next test takes one byte off each.
// Fields that the test does not set keep the filler from third_record_bytes, so expected values
// for those are read from the same buffer.
TEST(CarDatabase, ReadsTypedRecords) {
    ThirdCarDatabaseBuilder b;
    auto chassis = third_record_bytes(30, 1);
    put16(chassis, 20, 4321);
    put16(chassis, 26, 1250);
    const auto c = b.add(TableId::chassis, "c", chassis);
    auto body = third_record_bytes(72, 2);
    put_float(body, 32, 1100.5f);
    // The frontal area takes bytes 68 to 71, the last four of the 72, so this float sets the
    // minimum size of the record.
    put_float(body, 68, 1.875f);
    put16(body, 54, 1790);
    const auto m = b.add(TableId::racing_modify, "m", body);
    auto engine = third_record_bytes(88, 3);
    // Byte 87 counts the curve points. Torques are 16-bit values from byte 24 and speeds single
    // bytes from 71, so point 2 has its torque at 24 + 2 * 2 = 28 and point 1 its speed at 71 + 1
    // = 72.
    engine[87] = 3;
    put16(engine, 24, 200);
    put16(engine, 28, 240);
    put16(engine, 58, 777);
    const auto e = b.add(TableId::engine, "e", engine);
    auto gear = third_record_bytes(48, 4);
    gear[17] = 6;
    const auto g = b.add(TableId::gear, "g", gear);
    auto drive = third_record_bytes(34, 5);
    drive[20] = 2, drive[21] = 3;
    // The low half goes to byte 30 and the high half to 32, which together read as 0x12345678.
    put16(drive, 30, 0x5678), put16(drive, 32, 0x1234);
    const auto d = b.add(TableId::drivetrain, "d", drive);
    // The size is a record of its own. The tyre stores only its id, and the size label checked
    // below is this record's label found through that id.
    const auto size = b.add(TableId::tire_size, "205/55R16", third_record_bytes(11, 6));
    const auto t = b.add(TableId::rear_tire, "t", third_tyre_record(1, 2, 0, size, {0, 0, 0}, {0, 0, 0}, 96));
    b.add_car("c1", "Car One", torv::data::Parts{c});
    b.add_mod_car("mod", torv::data::Powertrain::electric);
    const auto db = b.build();

    const auto ch = db.chassis(c);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->front_weight_percent, chassis[16]);
    EXPECT_EQ(ch->length, 4321);
    EXPECT_EQ(ch->weight, 1250);
    const auto bo = db.body(m);
    ASSERT_TRUE(bo);
    EXPECT_EQ(bo->front_length, 1100.5f);
    EXPECT_EQ(bo->frontal_area, 1.875f);
    EXPECT_EQ(bo->track_width, 1790);
    const auto en = db.engine(e);
    ASSERT_TRUE(en);
    ASSERT_EQ(en->torque.size(), 3u);
    EXPECT_EQ(en->torque[0].torque, 200);
    EXPECT_EQ(en->torque[2].torque, 240);
    EXPECT_EQ(en->torque[1].speed, engine[72]);
    EXPECT_EQ(en->value58, 777);
    EXPECT_EQ(db.gearbox(g)->gear_count, 6);
    EXPECT_EQ(db.drivetrain(d)->drive_type, 2);
    EXPECT_EQ(db.drivetrain(d)->four_wheel_system, 3);
    EXPECT_EQ(db.drivetrain(d)->price, 0x12345678u) << "the price is the record's last four bytes";
    // The words overlap the price: word 5 is the 16-bit value at byte 32, the price's high half.
    EXPECT_EQ(db.drivetrain(d)->words[5], 0x1234);
    EXPECT_EQ(db.tire(TableId::rear_tire, t)->size_label, "205/55R16");
    // The id exists only in the rear tyre table, and the front table must not borrow it.
    EXPECT_FALSE(db.tire(TableId::front_tire, t));
    EXPECT_FALSE(db.chassis(m));
    ASSERT_NE(db.car("c1"), nullptr);
    EXPECT_EQ(db.car("c1")->name, "Car One");
    EXPECT_EQ(db.car("c1")->parts[0], c);
    EXPECT_EQ(db.car("c2"), nullptr);
    EXPECT_EQ(db.mod_car("mod")->powertrain, torv::data::Powertrain::electric);
    // Cars and variants are looked up separately, so the label of a plain car finds no variant.
    EXPECT_EQ(db.variant("c1"), nullptr);
    EXPECT_TRUE(db.arcade_cars().empty());
}

// Each record is one byte below its reader's minimum: 29 of 30, 71 of 72, 87 of 88, 47 of 48, 33
// of 34 and 95 of 96. The readers must throw instead of returning a partly filled result.
TEST(CarDatabase, ShortRecordsThrowFromTheTypedAccessors) {
    ThirdCarDatabaseBuilder b;
    const auto c = b.add(TableId::chassis, "c", third_record_bytes(29, 1));
    const auto m = b.add(TableId::racing_modify, "m", third_record_bytes(71, 2));
    const auto e = b.add(TableId::engine, "e", third_record_bytes(87, 3));
    const auto g = b.add(TableId::gear, "g", third_record_bytes(47, 4));
    const auto d = b.add(TableId::drivetrain, "d", third_record_bytes(33, 5));
    const auto t = b.add(TableId::front_tire, "t", third_record_bytes(95, 6));
    const auto db = b.build();
    const std::string past = "read past end of buffer";
    EXPECT_EQ(error_of([&] { db.chassis(c); }), past);
    EXPECT_EQ(error_of([&] { db.body(m); }), past);
    EXPECT_EQ(error_of([&] { db.engine(e); }), past);
    EXPECT_EQ(error_of([&] { db.gearbox(g); }), past);
    EXPECT_EQ(error_of([&] { db.drivetrain(d); }), past);
    EXPECT_EQ(error_of([&] { db.tire(TableId::front_tire, t); }), past);
    // The raw lookup does not look at the size, so the same short chassis record comes back
    // without an error.
    EXPECT_EQ(error_of([&] { db.record(TableId::chassis, c); }), "");
}

// The raw record travels with the variant next to its decoded parts and must come back byte for
// byte. The same variant is also put in the arcade list, which is filled and read apart from the
// lookup by label.
TEST(CarDatabase, KeepsVariantsWithTheirRawRecords) {
    ThirdCarDatabaseBuilder b;
    torv::data::CarVariant v{"v", "base", {}, third_record_bytes(272, 9)};
    v.parts[3] = 44;
    b.add_variant(v);
    b.add_arcade_car(v);
    const auto db = b.build();
    ASSERT_NE(db.variant("v"), nullptr);
    EXPECT_EQ(db.variant("v")->base_label, "base");
    EXPECT_EQ(db.variant("v")->parts[3], 44u);
    EXPECT_EQ(db.variant("v")->record, v.record);
    ASSERT_EQ(db.arcade_cars().size(), 1u);
    EXPECT_EQ(db.arcade_cars()[0].label, "v");
}

// The order is by level, and records of equal level stay in table order. Mufflers m_a, m_b and m_c
// have levels 2, 0 and 2, so they come out as m_b, m_a, m_c; a sort that is not stable could swap
// the last two.
TEST(CarDatabase, PartsOfACarComeInLevelOrderKeepingRecordOrder) {
    ThirdCarDatabaseBuilder b;
    b.add(TableId::muffler, "m_a", part_record("m_a", "car", 2, 24, 20, 100));
    // This part belongs to another car and has level 0, so it would show up near the front if the
    // car id were not checked.
    b.add(TableId::muffler, "m_other", part_record("m_other", "other", 0, 24, 20, 1));
    b.add(TableId::muffler, "m_b", part_record("m_b", "car", 0, 24, 20, 200));
    b.add(TableId::muffler, "m_c", part_record("m_c", "car", 2, 24, 20, 300));
    // The engine names the right car, yet the result for its table is empty below, because engines
    // have no part info at all.
    b.add(TableId::engine, "e", part_record("e", "car", 0, 88, 20, 1));
    const auto db = b.build();
    const auto parts = db.parts_for(TableId::muffler, "car");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].label, "m_b");
    EXPECT_EQ(parts[1].label, "m_a");
    EXPECT_EQ(parts[2].label, "m_c");
    EXPECT_EQ(parts[0].level, 0);
    EXPECT_EQ(parts[2].level, 2);
    EXPECT_EQ(parts[1].car, "");  // no record is labelled "car"
    EXPECT_EQ(parts[1].price, 100u);
    EXPECT_TRUE(db.parts_for(TableId::engine, "car").empty());
    EXPECT_TRUE(db.parts_for(TableId::muffler, "nobody").empty());
}

// Tyres keep the price at byte 20 whatever follows, while the other priced tables in this list
// have it in the last four bytes: a brake record of 24 bytes has it at 20 and one of 40 bytes at
// 36. The position therefore depends on the table and on the record's size.
TEST(CarDatabase, PartInfoReadsThePriceWhereEachTableKeepsIt) {
    ThirdCarDatabaseBuilder b;
    const struct {
        TableId table;
        std::size_t size;
        std::size_t price_at; // where the record holds the price; 0 for a table without part info
    } cases[] = {
        {TableId::gear, 48, 44},       {TableId::front_tire, 96, 20}, {TableId::rear_tire, 96, 20},
        {TableId::brake, 24, 20},      {TableId::brake, 40, 36},      {TableId::brake_controller, 30, 26},
        {TableId::lightweight, 24, 20}, {TableId::lsd, 40, 36},       {TableId::port_polish, 22, 18},
        {TableId::engine, 88, 0},      {TableId::chassis, 30, 0},     {TableId::wheel, 24, 0},
        {TableId::steer, 24, 0},       {TableId::racing_modify, 72, 0}, {TableId::car, 264, 0},
    };
    // Each case gets its own price, 1000 plus its index, so the lsd case at index 7 expects 1007
    // and a value read from the wrong record shows up.
    std::uint32_t price = 1000;
    std::vector<std::uint64_t> ids;
    for (const auto& c : cases) {
        const std::string label = std::string("part_") + std::to_string(ids.size());
        ids.push_back(b.add(c.table, label, part_record(label, "c", 3, c.size, c.price_at, price++)));
    }
    // With 16 bytes the two ids fit but the level at byte 16 does not, so reading the part info
    // must throw.
    b.add(TableId::brake, "short", std::vector<std::uint8_t>(16, 1));
    const auto db = b.build();
    price = 1000;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto info = db.part(cases[i].table, ids[i]);
        // The price advances before the skip below, because the loop that built the records also
        // counted the cases without a price. Moving it after the skip would shift later
        // expectations.
        const std::uint32_t expected = price++;
        if (cases[i].price_at == 0) {
            EXPECT_FALSE(info) << torv::data::table_name(cases[i].table);
            continue;
        }
        ASSERT_TRUE(info) << torv::data::table_name(cases[i].table);
        EXPECT_EQ(info->price, expected) << torv::data::table_name(cases[i].table);
        EXPECT_EQ(info->level, 3);
        EXPECT_EQ(info->label, "part_" + std::to_string(i));
    }
    EXPECT_FALSE(db.part(TableId::brake, 999));
    EXPECT_EQ(error_of([&] { db.part(TableId::brake, torv::db::id_hash("short")); }), "read past end of buffer");
    // The car id ends at byte 15, so 15 bytes cannot hold it.
    EXPECT_EQ(error_of([&] { db.part_info(std::vector<std::uint8_t>(15), false, 0); }), "read past end of buffer");
    // Here the ids and the level fit, but four price bytes from 22 would run to 25 in a record
    // that ends at 23.
    EXPECT_EQ(error_of([&] { db.part_info(std::vector<std::uint8_t>(24), false, 22); }), "read past end of buffer");
}

// The curve has 16 slots: torques fill bytes 24 to 55 and speeds 71 to 86, directly before the
// count in byte 87. A count of 20 must stop at 16, or the count itself would be read as a speed. A
// count of 0 gives an empty curve and a peak of zero.
TEST(CarDatabase, EngineCurveIsCappedAndItsPeakIsSinglePrecision) {
    ThirdCarDatabaseBuilder b;
    auto many = third_record_bytes(88, 1);
    many[87] = 20;
    auto none = third_record_bytes(88, 2);
    none[87] = 0;
    auto one = third_record_bytes(88, 3);
    one[87] = 2;
    // Torque is in hundredths and speed in hundreds. The first point gives 35 * 6800 / 716.2,
    // about 332.3, and the second 10 * 7000 / 716.2, about 97.7, so the peak is the first point
    // although the second turns faster.
    put16(one, 24, 3500);
    one[71] = 68;
    put16(one, 26, 1000);
    one[72] = 70;
    const auto db_ids = std::array{b.add(TableId::engine, "many", many), b.add(TableId::engine, "none", none),
                                   b.add(TableId::engine, "one", one)};
    const auto db = b.build();
    EXPECT_EQ(db.engine(db_ids[0])->torque.size(), 16u);
    EXPECT_TRUE(db.engine(db_ids[1])->torque.empty());
    EXPECT_EQ(db.engine(db_ids[1])->curve_peak_ps(), 0.0f);
    const auto e = db.engine(db_ids[2]);
    // Volatile makes each step be stored as a float, so that no extra precision is carried from
    // one step to the next. The order of the steps matters too, since another order can round to a
    // different last bit.
    volatile float torque = 3500.0f;
    torque = torque / 100.0f;
    volatile float rpm = 6800.0f;
    volatile float product = torque * rpm;
    volatile float expected = product / 716.2f;
    // The bits are compared, so a result that is merely close does not pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(e->curve_peak_ps()), std::bit_cast<std::uint32_t>(float(expected)));
    EXPECT_EQ(e->torque_kgfm, static_cast<float>(torv::ByteView(one).u16(62)) / 100.0f);
}

// The stored count is reported as it is, here 9, while the list of ratios stops at the seven slots
// in bytes 20 to 33. The final drives follow at once from byte 34, so an eighth ratio would be
// read from them.
TEST(CarDatabase, GearboxRatiosAreSignedThousandthsOfAtMostSevenGears) {
    ThirdCarDatabaseBuilder b;
    auto gear = third_record_bytes(48, 1);
    gear[17] = 9;
    // As a signed 16-bit value 0xF830 is 63536 - 65536 = -2000, which gives a reverse ratio of
    // -2.0. Read as unsigned it would be 63.536.
    put16(gear, 18, 0xF830);
    // The ratios fall from 3000 to 3000 - 250 * 6 = 1500, so the last slot reads as 1.5.
    for (int i = 0; i < 7; ++i) put16(gear, 20 + 2 * i, static_cast<std::uint16_t>(3000 - 250 * i));
    put16(gear, 34, 4100), put16(gear, 36, 5000), put16(gear, 38, 3000);
    gear[40] = 0;
    put16(gear, 44, 777), put16(gear, 46, 0);
    const auto g = b.add(TableId::gear, "g", gear);
    auto few = third_record_bytes(24, 2);
    few[17] = 5;
    const auto f = b.add(TableId::gear, "few", few);
    const auto db = b.build();
    const auto box = db.gearbox(g);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->gear_count, 9);
    EXPECT_EQ(box->reverse, -2.0f);
    ASSERT_EQ(box->ratios.size(), 7u);
    EXPECT_EQ(box->ratios[0], 3.0f);
    EXPECT_EQ(box->ratios[6], 1.5f);
    EXPECT_EQ(box->final_drives, (std::array<float, 3>{4.1f, 5.0f, 3.0f}));
    EXPECT_FALSE(box->flag);
    EXPECT_EQ(box->price, 777u);
    // A record without its price is refused rather than read in part.
    EXPECT_EQ(error_of([&] { db.gearbox(f); }), "read past end of buffer");
}

// The variant is the muffler's level plus 4 when the turbo's byte 17 is set. The mod sound takes a
// longer way: the engine's car id leads to a car record, that record's label to the mod car, and
// the mod car to its sound.
TEST(CarDatabase, EngineSoundTakesMufflerLevelAndTurboVariant) {
    ThirdCarDatabaseBuilder b;
    auto engine = third_record_bytes(88, 1);
    put64(engine, 8, torv::db::id_hash("modded"));
    put16(engine, 22, 42);
    const auto e = b.add(TableId::engine, "e", engine);
    auto muffler = third_record_bytes(20, 2);
    muffler[16] = 2;
    const auto m = b.add(TableId::muffler, "m", muffler);
    auto turbo_on = third_record_bytes(33, 3);
    turbo_on[17] = 1;
    const auto t_on = b.add(TableId::turbine_kit, "on", turbo_on);
    auto turbo_off = third_record_bytes(33, 4);
    turbo_off[17] = 0;
    const auto t_off = b.add(TableId::turbine_kit, "off", turbo_off);
    auto loud = third_record_bytes(20, 5);
    loud[16] = 254;
    const auto l = b.add(TableId::muffler, "loud", loud);
    b.add(TableId::car, "modded", third_record_bytes(16, 9)); // gives the engine's car its label
    b.add_mod_car("modded", torv::data::Powertrain::engine);
    auto contents = b.contents();
    // The sound is set on the contents because add_mod_car takes only the label and the
    // powertrain. This has to happen before the database is constructed from them.
    contents.mod_cars[0].sound = "v8_bank";
    const torv::data::CarDatabase db(contents);

    // An unknown engine loses its sound id and mod sound, but the muffler and turbo still count: 2
    // + 4 = 6.
    const auto unknown = db.engine_sound(999, m, t_on);
    EXPECT_EQ(unknown.sound_id, 0);
    EXPECT_EQ(unknown.variant, 6);
    EXPECT_EQ(unknown.mod_sound, "");
    // An unknown muffler counts as level 0, and the turbo with its byte at 0 adds nothing.
    const auto known = db.engine_sound(e, 999, t_off);
    EXPECT_EQ(known.sound_id, 42);
    EXPECT_EQ(known.variant, 0);
    EXPECT_EQ(known.mod_sound, "v8_bank");
    EXPECT_EQ(db.engine_sound(0, l, t_on).variant, 2); // 254 + 4 as a byte
}

// The three cars separate the three sources: aus_car has only a country, plain has a mod car that
// sets a side, and nowhere has a maker without a country. The first source that gives a side wins.
TEST(CarDatabase, DriverSideFollowsTheModCarThenThePreferenceThenTheCountry) {
    ThirdCarDatabaseBuilder b;
    ThirdCarRecord aus{.label = "aus_car", .maker = 7};
    ThirdCarRecord plain{.label = "plain", .maker = 8};
    ThirdCarRecord nowhere{.label = "nowhere", .maker = 9};
    b.add_car_record(aus);
    b.add_car_record(plain);
    b.add_car_record(nowhere);
    b.add_mod_car("plain", torv::data::Powertrain::engine);
    auto contents = b.contents();
    contents.mod_cars[0].driver_side = DriverSide::right;
    // The database is not const here, because the countries are filled in through the reference
    // that maker_countries returns.
    torv::data::CarDatabase db(contents);
    db.maker_countries()[7] = "aus";
    db.maker_countries()[8] = "de";
    EXPECT_EQ(db.maker_country(*db.car("aus_car")), "aus");
    EXPECT_EQ(db.driver_side(*db.car("aus_car"), DriverSide::unset), DriverSide::right);
    EXPECT_EQ(db.driver_side(*db.car("aus_car"), DriverSide::left), DriverSide::left);
    // The mod car's right side beats both the player's preference for left and the country, which
    // would also give left.
    EXPECT_EQ(db.driver_side(*db.car("plain"), DriverSide::left), DriverSide::right);
    EXPECT_EQ(db.driver_side(*db.car("nowhere"), DriverSide::unset), DriverSide::unset);
    // The number itself is checked, so reordering the enumerators does not go unnoticed.
    EXPECT_EQ(static_cast<int>(DriverSide::right), 1);
}

// The country codes are matched with their case: jp gives right, while JP is treated like an
// unlisted country and gives left. An empty code gives no side at all.
TEST(CarDatabase, SmallNameFunctions) {
    const struct {
        std::string country;
        DriverSide side;
        bool left;
    } countries[] = {{"", DriverSide::unset, false}, {"jp", DriverSide::right, true}, {"uk", DriverSide::right, true},
                     {"aus", DriverSide::right, true}, {"us", DriverSide::left, false}, {"JP", DriverSide::left, false}};
    for (const auto& c : countries) {
        EXPECT_EQ(torv::data::country_driver_side(c.country), c.side) << c.country;
        EXPECT_EQ(torv::data::country_drives_on_left(c.country), c.left) << c.country;
    }
    const char* drives[] = {"FR", "FF", "4WD", "MR", "RR", "?", "?"};
    // Values from 5 up share the name for unknown types. 255 is clamped to index 6 so that the
    // expected array is not read past its end.
    for (std::uint8_t t : {0, 1, 2, 3, 4, 5, 255})
        EXPECT_STREQ(torv::data::drive_type_name(t), drives[std::min<int>(t, 6)]);
    EXPECT_EQ(torv::data::car_name_fields(Language::Japanese), std::make_pair(std::size_t{242}, std::size_t{244}));
    EXPECT_EQ(torv::data::car_name_fields(Language::EnglishUk), std::make_pair(std::size_t{256}, std::size_t{258}));
    EXPECT_EQ(torv::data::car_name_fields(Language::EnglishUs), std::make_pair(std::size_t{228}, std::size_t{230}));
    EXPECT_EQ(torv::data::car_name_fields(Language::French), std::make_pair(std::size_t{228}, std::size_t{230}));
}

// Each string is one region code and each character one language in the order above. Code 1 is
// 00100, so it is offered in UK English alone; code 10 and the unlisted 255 do not restrict the
// car.
TEST(CarDatabase, RegionCodesOfferCarsByLanguage) {
    // Columns JP, US, BR, FR, KR.
    const Language languages[] = {Language::Japanese, Language::EnglishUs, Language::EnglishUk, Language::French,
                                  Language::Korean};
    const char* offered[] = {"11111", "00100", "11011", "01000", "10111",
                             "00111", "11000", "10000", "01111", "11111", "11111"};
    for (std::uint8_t code = 0; code <= 10; ++code)
        for (std::size_t l = 0; l < std::size(languages); ++l)
            EXPECT_EQ(torv::data::car_region_offered(code, languages[l]), offered[code][l] == '1')
                << int(code) << " " << l;
    EXPECT_EQ(torv::data::car_region_offered(255, Language::Japanese), true);
}

// Adding an entry under an existing key replaces the old entry instead of adding a second one. For
// events the key is the second field, while the lookup goes by race names and by the last field.
TEST(CarDatabase, ModRegistriesReplaceInPlaceByKey) {
    torv::data::CarDatabase db;
    db.add_mod_car({"a", torv::data::Powertrain::engine, "s1"});
    db.add_mod_car({"b", torv::data::Powertrain::engine, "s2"});
    db.add_mod_car({"a", torv::data::Powertrain::electric, "s3"});
    ASSERT_NE(db.mod_car("a"), nullptr);
    EXPECT_EQ(db.mod_car("a")->sound, "s3");
    EXPECT_EQ(db.mod_car("a")->powertrain, torv::data::Powertrain::electric);
    EXPECT_EQ(db.mod_car("c"), nullptr);
    db.add_mod_maker({"m"});
    db.add_mod_maker({"m"});
    EXPECT_EQ(db.mod_makers().size(), 1u);

    db.add_mod_event({{}, "k1", {"X1_race", "X1_race2"}, "X1"});
    db.add_mod_event({{}, "k2", {"X2_race"}, "X1_race2"});
    db.add_mod_event({{}, "k3", {"Y_race"}, "Y"});
    // X1 is not a race but the last field of k1, which has two races. The same kind of name on k3,
    // which has one race, finds nothing below.
    EXPECT_EQ(db.mod_event("X1")->key, "k1");
    EXPECT_EQ(db.mod_event("X1_race2")->key, "k1"); // the first in registration order
    EXPECT_EQ(db.mod_event("X2_race")->key, "k2");
    EXPECT_EQ(db.mod_event("Y"), nullptr);
    EXPECT_EQ(db.mod_event(""), nullptr);
    EXPECT_EQ(db.mod_event("x1"), nullptr);
    db.add_mod_event({{}, "k1", {"X9"}, "X8"});
    // The replaced k1 must leave none of its old names behind, so X1 no longer finds anything.
    EXPECT_EQ(db.mod_event("X1"), nullptr);
    EXPECT_EQ(db.mod_event("X9")->key, "k1");
    db.add_mod_car_error("bad");
    db.add_mod_car_warning("odd");
    EXPECT_EQ(db.mod_car_errors().size(), 1u);
    EXPECT_EQ(db.mod_car_warnings()[0], "odd");
}

// The table's size is 8 here, so a stored record is just its id. Shorter input is filled with
// zeros, longer input is cut, and a known id overwrites its record where it stands.
TEST(CarDatabase, PutRecordPadsToTheTableSizeAndKeepsReplacedPositions) {
    ThirdCarDatabaseBuilder b;
    b.set_record_size(TableId::brake, 8);
    b.add(TableId::brake, "first", part_record("first", "c", 0, 8, 0, 0));
    b.add(TableId::brake, "second", part_record("second", "c", 0, 8, 0, 0));
    torv::data::CarDatabase db = b.build();

    std::vector<std::uint8_t> six(6, 0x11);
    db.put_record(TableId::brake, six);
    ASSERT_EQ(db.records(TableId::brake).size(), 3u);
    EXPECT_EQ(db.records(TableId::brake)[2].bytes, (std::vector<std::uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0}));
    // The id is the first eight bytes, lowest first, after padding. Six bytes of 0x11 and two
    // zeros make 0x0000111111111111.
    EXPECT_TRUE(db.record(TableId::brake, 0x111111111111ull));

    db.put_record(TableId::steer, six); // size 0: nothing
    EXPECT_TRUE(db.records(TableId::steer).empty());

    // The label gives the same id as the first record, so the 12 bytes replace position 0 and the
    // count stays at 3.
    auto replacement = part_record("first", "d", 5, 12, 0, 0);
    db.put_record(TableId::brake, replacement);
    ASSERT_EQ(db.records(TableId::brake).size(), 3u);
    EXPECT_EQ(db.records(TableId::brake)[0].id, torv::db::id_hash("first"));
    EXPECT_EQ((*db.record(TableId::brake, torv::db::id_hash("first")))[7], replacement[7]);
    EXPECT_EQ(db.record(TableId::brake, torv::db::id_hash("first"))->size(), 8u); // cut to the size
    // A table number out of range must be ignored; an exception here would fail the test.
    db.put_record(static_cast<TableId>(40), replacement);
}

} // namespace
