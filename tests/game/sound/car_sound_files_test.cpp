// Which engine sound files belong to a car, from a car database built here: by default parts,
// by the "_a" rows, by fitted parts; a default-parts record without a part leaves it out; a
// short engine row means no engine sound; a mod car of the file system's mods finds its
// donor's files.

#include "engine/audio/voice_mixer.h"
#include "engine/base/ini.h"
#include "engine/vfs/vfs.h"
#include "game/db/parts.h"
#include "game/sim/record/equipment.h"
#include "game/sound/car_sound.h"
#include "game/sound/layer_player.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/field_disc.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// The database's files on a disc volume, with a file of its own beside them.
test::MemoryVolume volume_of(PartDb& db) {
    db.db();
    std::vector<test::VolumeFile> files{{"sound/engine/00042", "x"}};
    for (const auto& [path, bytes] : db.tree().files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
    return test::MemoryVolume(files);
}

TEST(CarSoundFiles, OverTheFileSystem) {
    PartDb db;
    parts(db);
    const test::MemoryVolume volume = volume_of(db);
    torv::Vfs vfs(volume.volume.get());
    EXPECT_EQ(car_sound_files(vfs, "mine").variant_file, "sound/turbo2/00042");
    EXPECT_EQ(car_sound_files(vfs, "stock").engine, 1234u);
    sim::Equipment fitted;
    fitted.set_part(sim::place::engine, sim::part_id(PartTable::Engine, 5));
    EXPECT_EQ(car_sound_files(vfs, fitted).engine_file, "sound/engine/00042");
    // An unfitted engine falls back to nothing (no label lookup).
    sim::Equipment no_engine;
    no_engine.set_part(sim::place::muffler, sim::part_id(PartTable::Muffler, 7));
    EXPECT_TRUE(car_sound_files(vfs, no_engine).engine_file.empty());

    // The car sound's label and equipment forms go through the same lookup.
    torv::VoiceMixer mixer;
    CarSound car(vfs, mixer, nullptr, nullptr);
    EXPECT_TRUE(car.load(std::string("mine")));
    EXPECT_EQ(car.files().variant_file, "sound/turbo2/00042");
    EXPECT_TRUE(car.files().whine);
    EXPECT_FALSE(car.load(no_engine));
    EXPECT_TRUE(car.load(fitted));
    EXPECT_EQ(car.files().engine, 42u);
}

// The race sound lays the file system's mods over the disc's database: a mod car built from a
// disc car finds its donor's sound rows, and finds nothing once its mod is switched off.
TEST(CarSoundFiles, AModCarFindsItsDonorsSoundRows) {
    test::FieldDiscSpec spec;
    spec.cars = {"car_a"};
    spec.engine_labels = true;
    std::vector<test::VolumeFile> files;
    for (const test::GameFile& f : test::field_disc_files(spec)) files.push_back({f.path, f.bytes, f.packed});
    const test::MemoryVolume volume(files);
    torv::Vfs vfs(volume.volume.get());
    const CarSoundFiles donor = car_sound_files(vfs, "car_a");
    ASSERT_FALSE(donor.engine_file.empty());
    EXPECT_TRUE(car_sound_files(vfs, "quick").engine_file.empty()) << "no mod is laid over the disc yet";

    test::TempDir data;
    const std::filesystem::path mods = data.path() / "mods";
    test::make_mod(mods, "alpha", "", {{"cars/quick.ini", "[car]\nlabel = quick\nname = Quick\ndonor = car_a\n"}});
    vfs.scan_mods(mods.string(), nullptr);
    const CarSoundFiles mod = car_sound_files(vfs, "quick");
    EXPECT_EQ(mod.engine, donor.engine);
    EXPECT_EQ(mod.engine_file, donor.engine_file);
    EXPECT_EQ(mod.variant_file, donor.variant_file);
    EXPECT_EQ(mod.muffler, donor.muffler);
    EXPECT_EQ(mod.turbo, donor.turbo);
    EXPECT_EQ(mod.whine, donor.whine);
    EXPECT_EQ(entrant_sound_files(vfs, "quick", nullptr).engine_file, donor.engine_file);

    const torv::IniDocument off = torv::IniDocument::parse("[" + vfs.mods_section() + "]\nalpha = off\n");
    vfs.scan_mods(mods.string(), &off);
    EXPECT_TRUE(car_sound_files(vfs, "quick").engine_file.empty());
    EXPECT_EQ(car_sound_files(vfs, "car_a").engine_file, donor.engine_file);
}

TEST(CarSoundFiles, ADatabaseThatCannotBeOpenedGivesEmptyFiles) {
    const std::vector<std::vector<test::VolumeFile>> discs{
        {{"sound/engine/00042", "x"}},                               // no specdb folder
        {{"specdb/DB/ENGINE.dat", "junk"}, {"specdb/DB/ENGINE.idi", "junk"}}, // broken tables
    };
    sim::Equipment fitted;
    fitted.set_part(sim::place::engine, sim::part_id(PartTable::Engine, 5));
    for (const auto& files : discs) {
        const test::MemoryVolume volume(files);
        torv::Vfs vfs(volume.volume.get());
        CarSoundFiles by_label, by_parts;
        EXPECT_NO_THROW(by_label = car_sound_files(vfs, "mine"));
        EXPECT_NO_THROW(by_parts = car_sound_files(vfs, fitted));
        EXPECT_TRUE(by_label.engine_file.empty());
        EXPECT_TRUE(by_parts.engine_file.empty());
    }
    torv::Vfs nothing(nullptr);
    EXPECT_TRUE(car_sound_files(nothing, "mine").engine_file.empty());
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
