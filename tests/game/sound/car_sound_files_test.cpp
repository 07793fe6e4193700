// Which engine sound files belong to a car, from a car database built here: by default parts,
// by the "_a" rows, by fitted parts; a default-parts record without a part leaves it out; a
// short engine row means no engine sound.

#include "game/db/parts.h"
#include "game/sim/equipment.h"
#include "game/sound/layer_player.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

namespace kelv::audio {
namespace {

using db::PartTable;
using test::DbBytes;
using test::PartDb;

DbBytes row_with(std::size_t size, std::size_t at, std::uint8_t value) {
    DbBytes b(size, 0);
    b[at] = value;
    return b;
}

DbBytes engine_row(std::uint16_t sound) {
    DbBytes b(32, 0);
    b[24] = static_cast<std::uint8_t>(sound);
    b[25] = static_cast<std::uint8_t>(sound >> 8);
    return b;
}

void parts(PartDb& db) {
    db.row(PartTable::Engine, 5, engine_row(42))
        .row(PartTable::Engine, 6, engine_row(1234))
        .row(PartTable::Muffler, 7, row_with(8, 6, 0x0E)) // kind 2 (AND 3)
        .row(PartTable::TurbineKit, 8, row_with(12, 9, 1))
        .row(PartTable::Gear, 9, row_with(40, 34, 1))
        .labels("ENGINE", {{"en_mine_a", 5}, {"en_stock_a", 5}}, PartTable::Engine)
        .labels("MUFFLER", {{"mu_mine_a", 7}, {"mu_stock_a", 7}}, PartTable::Muffler)
        .labels("TURBINEKIT", {{"tk_mine_a", 8}}, PartTable::TurbineKit)
        .labels("GEAR", {{"ge_mine_a", 9}}, PartTable::Gear)
        .car_parts("stock", 30, DbBytes(24, 0), 300, {{PartTable::Engine, 6}})
        .labels("DEFAULT_PARTS", {{"df_pt_stock", 300}});
}

TEST(CarSoundFiles, FromTheCarsRowsByLabel) {
    PartDb db;
    parts(db);
    const CarSoundFiles mine = car_sound_files(db.db(), "mine");
    EXPECT_EQ(mine.engine, 42u);
    EXPECT_EQ(mine.muffler, 2u);
    EXPECT_TRUE(mine.turbo);
    EXPECT_TRUE(mine.whine);
    EXPECT_EQ(mine.variant, "turbo2");
    EXPECT_EQ(mine.engine_file, "sound/engine/00042");
    EXPECT_EQ(mine.variant_file, "sound/turbo2/00042");

    // The default part wins; a default-parts record without a muffler has none, whatever
    // "_a" rows exist.
    const CarSoundFiles stock = car_sound_files(db.db(), "stock");
    EXPECT_EQ(stock.engine, 1234u);
    EXPECT_EQ(stock.muffler, 0u);
    EXPECT_FALSE(stock.turbo);
    EXPECT_EQ(stock.variant_file, "sound/normal0/01234");

    EXPECT_TRUE(car_sound_files(db.db(), "nobody").engine_file.empty());
}

TEST(CarSoundFiles, FromFittedPartsAndShortRows) {
    PartDb db;
    parts(db);
    sim::Equipment fitted;
    fitted.set_part(sim::place::engine, sim::part_id(PartTable::Engine, 6));
    fitted.set_part(sim::place::muffler, sim::part_id(PartTable::Muffler, 7));
    const CarSoundFiles f = car_sound_files(db.db(), fitted);
    EXPECT_EQ(f.engine, 1234u);
    EXPECT_EQ(f.variant, "normal2");
    EXPECT_FALSE(f.whine);
    EXPECT_TRUE(car_sound_files(db.db(), sim::Equipment{}).engine_file.empty());

    PartDb short_engine;
    parts(short_engine);
    short_engine.short_rows(PartTable::Engine, 25);
    EXPECT_TRUE(car_sound_files(short_engine.db(), "mine").engine_file.empty());
    PartDb short_gear;
    parts(short_gear);
    short_gear.short_rows(PartTable::Gear, 34);
    EXPECT_FALSE(car_sound_files(short_gear.db(), "mine").whine);
    EXPECT_EQ(car_sound_files(short_gear.db(), "mine").engine, 42u);
}

TEST(CarSoundFiles, VariantNames) {
    const std::pair<int, const char*> names[] = {{-3, "normal0"}, {0, "normal0"}, {3, "normal3"}, {4, "turbo0"},
                                                 {5, "turbo1"},   {7, "turbo3"},  {9, "turbo3"}};
    for (auto [variant, name] : names) EXPECT_EQ(CarSoundFiles::variant_name(variant), name) << variant;
    const CarSoundFiles direct = car_sound_files(7, 6);
    EXPECT_EQ(direct.engine_file, "sound/engine/00007");
    EXPECT_EQ(direct.variant_file, "sound/turbo2/00007");
    EXPECT_TRUE(direct.turbo);
    EXPECT_EQ(direct.muffler, 2u);
}

} // namespace
} // namespace kelv::audio
