#include "engine/third_game_data/car_database.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/format_error.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

namespace {

using torv::data::TableId;
using namespace kelv::test;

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
    EXPECT_FALSE(db.record(static_cast<TableId>(99), a));
    const auto brakes = db.records(TableId::brake);
    ASSERT_EQ(brakes.size(), 3u);
    EXPECT_EQ(brakes[0].id, a);
    EXPECT_EQ(brakes[2].bytes[0], 5);
    EXPECT_TRUE(db.records(static_cast<TableId>(40)).empty());
}

TEST(CarDatabase, ReadsTypedRecords) {
    ThirdCarDatabaseBuilder b;
    auto chassis = third_record_bytes(28, 1);
    put16(chassis, 20, 4321);
    put16(chassis, 26, 1250);
    const auto c = b.add(TableId::chassis, "c", chassis);
    auto body = third_record_bytes(72, 2);
    put_float(body, 32, 1100.5f);
    put_float(body, 68, 1.875f);
    put16(body, 54, 1790);
    const auto m = b.add(TableId::racing_modify, "m", body);
    auto engine = third_record_bytes(88, 3);
    engine[87] = 3;
    put16(engine, 24, 200);
    put16(engine, 28, 240);
    put16(engine, 58, 777);
    const auto e = b.add(TableId::engine, "e", engine);
    auto gear = third_record_bytes(18, 4);
    gear[17] = 6;
    const auto g = b.add(TableId::gear, "g", gear);
    auto drive = third_record_bytes(22, 5);
    drive[20] = 2, drive[21] = 3;
    const auto d = b.add(TableId::drivetrain, "d", drive);
    const auto size = b.add(TableId::tire_size, "205/55R16", third_record_bytes(11, 6));
    const auto t = b.add(TableId::rear_tire, "t", third_tyre_record(1, 2, 0, size, {0, 0, 0}, {0, 0, 0}, 32));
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
    EXPECT_EQ(db.tire(TableId::rear_tire, t)->size_label, "205/55R16");
    EXPECT_FALSE(db.tire(TableId::front_tire, t));
    EXPECT_FALSE(db.chassis(m));
    ASSERT_NE(db.car("c1"), nullptr);
    EXPECT_EQ(db.car("c1")->name, "Car One");
    EXPECT_EQ(db.car("c1")->parts[0], c);
    EXPECT_EQ(db.car("c2"), nullptr);
    EXPECT_EQ(db.mod_car("mod")->powertrain, torv::data::Powertrain::electric);
    EXPECT_EQ(db.variant("c1"), nullptr);
    EXPECT_TRUE(db.arcade_cars().empty());
}

TEST(CarDatabase, ShortRecordsThrowFromTheTypedAccessors) {
    ThirdCarDatabaseBuilder b;
    const auto c = b.add(TableId::chassis, "c", third_record_bytes(27, 1));
    const auto m = b.add(TableId::racing_modify, "m", third_record_bytes(71, 2));
    const auto e = b.add(TableId::engine, "e", third_record_bytes(87, 3));
    const auto g = b.add(TableId::gear, "g", third_record_bytes(17, 4));
    const auto d = b.add(TableId::drivetrain, "d", third_record_bytes(21, 5));
    const auto t = b.add(TableId::front_tire, "t", third_record_bytes(31, 6));
    const auto db = b.build();
    const std::string past = "read past end of buffer";
    EXPECT_EQ(error_of([&] { db.chassis(c); }), past);
    EXPECT_EQ(error_of([&] { db.body(m); }), past);
    EXPECT_EQ(error_of([&] { db.engine(e); }), past);
    EXPECT_EQ(error_of([&] { db.gearbox(g); }), past);
    EXPECT_EQ(error_of([&] { db.drivetrain(d); }), past);
    EXPECT_EQ(error_of([&] { db.tire(TableId::front_tire, t); }), past);
    EXPECT_EQ(error_of([&] { db.record(TableId::chassis, c); }), "");
}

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

} // namespace
