/*
 * Checks SpecDb against made-up folders: which folder it picks, how it caches tables, how it lists
 * cars and courses, and how mod cars are merged into and taken out of tables. Most tests fill a
 * FileTree, whose read counts show what was loaded, and open a database over it. Mods come in
 * through builders that the database calls when the listing in mods/.cars is not empty; FakeMods
 * supplies ready-made sets in their place. The path helpers for mod files are tested on their own,
 * and the last tests read the same kind of folder from a disc image.
 */
#include "game/db/spec_db.h"

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/mod_cars/mod_cars.h"
#include "tests/support/format_error.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::error_of;
using test::FileTree;
using test::LogCapture;
using test::SampleCar;

constexpr const char* kFolder = "specdb/VX4DB/";

// Text with zero bytes inside must come as a std::string with an explicit length, since a plain
// literal ends at its first zero.
DbBytes bytes_of(const std::string& text) { return DbBytes(text.begin(), text.end()); }

std::string text_of(std::span<const std::uint8_t> row) { return std::string(row.begin(), row.end()); }

// A database without mod builders of its own: mods come from the listing only through the
// builders given.
std::unique_ptr<SpecDb> open(FileTree& tree, ModBuilders builders = {}) {
    return std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", std::move(builders));
}

// The order is neither by id nor by name, and two cars share the name Alpha, so the sorted list
// proves both sort keys.
const std::vector<SampleCar> kCars = {
    {"zeta_car", 30, "Alpha", "zeta_car_01", 300, 2},
    {"beta_car", 10, "Beta", "beta_car", 100, 1},
    {"alpha_car", 20, "Alpha", "alpha_car_base_01", 200, 3},
};

FileTree car_tree() {
    FileTree tree;
    test::add_car_tables(tree, kFolder, kCars);
    return tree;
}

std::vector<std::tuple<std::uint32_t, std::string, std::string, std::string, std::uint64_t>> summary(
    const std::vector<CarEntry>& cars) {
    std::vector<std::tuple<std::uint32_t, std::string, std::string, std::string, std::uint64_t>> out;
    for (const CarEntry& c : cars) out.emplace_back(c.id, c.label, c.name, c.model, c.variations);
    return out;
}

// A file directly in specdb does not count as a database, even when it is named like a table.
TEST(SpecDb, NeedsASubFolderOfSpecdb) {
    FileTree tree;
    tree.add("specdb/readme.txt", "x");
    tree.add("specdb/.dbt", "x");
    EXPECT_EQ(error_of([&] { open(tree); }), "This disc has no car database (specdb/).");
    FileTree empty;
    EXPECT_EQ(error_of([&] { open(empty); }), "This disc has no car database (specdb/).");
}

TEST(SpecDb, UsesTheFirstListedSubFolderAndItsTables) {
    // SECOND is added first and so listed first; picking by alphabet would give FIRST. The
    // contents are not valid tables, which also shows that opening does not parse them.
    FileTree tree;
    tree.add("specdb/SECOND/ENGINE.dbt", "x");
    tree.add("specdb/FIRST/ENGINE.dbt", "x");
    tree.add("specdb/SECOND/.dbt", "x");
    tree.add("specdb/SECOND/GEAR.dbt", "x");
    tree.add("specdb/SECOND/COURSE.idi", "x");
    auto db = open(tree);
    EXPECT_EQ(db->folder(), "specdb/SECOND/");
    // A name made of the extension alone is no table, and label files are not counted.
    EXPECT_EQ(db->table_names(), (std::vector<std::string>{"ENGINE", "GEAR"}));
    EXPECT_FALSE(db->forelap());
    EXPECT_EQ(db->language(), "american");
}

TEST(SpecDb, RemembersMissingFilesAndRereadsMalformedOnes) {
    FileTree tree;
    tree.add(std::string(kFolder) + "BAD.dbt", "VXDB-broken");
    tree.add(std::string(kFolder) + "GOOD.dbt", test::plain_table(2, {{1, bytes_of("ab")}}));
    auto db = open(tree);
    EXPECT_EQ(db->table("MISSING"), nullptr);
    EXPECT_EQ(db->table("MISSING"), nullptr);
    // A missing file is remembered: two calls, one read.
    EXPECT_EQ(tree.reads(std::string(kFolder) + "MISSING.dbt"), 1u);
    EXPECT_EQ(db->labels("MISSING"), nullptr);
    EXPECT_EQ(db->strings("MISSING"), nullptr);

    EXPECT_EQ(error_of([&] { db->table("BAD"); }), "not a VXDB table");
    EXPECT_EQ(error_of([&] { db->table("BAD"); }), "not a VXDB table");
    // A malformed file is not remembered: each call reads it again and throws again.
    EXPECT_EQ(tree.reads(std::string(kFolder) + "BAD.dbt"), 2u);

    Table* good = db->table("GOOD");
    ASSERT_NE(good, nullptr);
    // A loaded table keeps its address, so callers may hold the pointer across later calls.
    EXPECT_EQ(db->table("GOOD"), good);
    EXPECT_EQ(tree.reads(std::string(kFolder) + "GOOD.dbt"), 1u);
}

using CarRow = std::tuple<std::uint32_t, std::string, std::string, std::string, std::uint64_t>;

TEST(SpecDb, ListsCarsByNameThenIdWithModelsAndVariations) {
    FileTree tree = car_tree();
    auto db = open(tree);
    // Cars sort by name, then id, so 20 comes before 30 under Alpha. The model is the variation
    // label without its last underscore part: alpha_car_base_01 gives alpha_car_base, and beta_car
    // gives beta.
    EXPECT_EQ(summary(db->cars()), (std::vector<CarRow>{{20, "alpha_car", "Alpha", "alpha_car_base", 3},
                                                        {30, "zeta_car", "Alpha", "zeta_car", 2},
                                                        {10, "beta_car", "Beta", "beta", 1}}));
}

TEST(SpecDb, NameRowsShorterThanFourBytesGiveEmptyNames) {
    // A car without a name row, and a name table of 3-byte rows.
    FileTree tree = car_tree();
    tree.add(std::string(kFolder) + "CAR_NAME_american.dbt",
             test::packed_table(4, {{10, bytes_of(std::string("\1\0\0\0", 4))}, {20, bytes_of(std::string("\2\0\0\0", 4))}}));
    // Car 30 has no name row, so its name is empty and sorts before Alpha although its id is the
    // highest.
    EXPECT_EQ(summary(open(tree)->cars()), (std::vector<CarRow>{{30, "zeta_car", "", "zeta_car", 2},
                                                                {20, "alpha_car", "Alpha", "alpha_car_base", 3},
                                                                {10, "beta_car", "Beta", "beta", 1}}));
    tree.add(std::string(kFolder) + "CAR_NAME_american.dbt",
             test::plain_table(3, {{10, bytes_of("\1\0\0")}, {20, bytes_of("\2\0\0")}, {30, bytes_of("\0\0\0")}}));
    // A new database is opened because tables already loaded would not be read again.
    auto cars = open(tree)->cars();
    ASSERT_EQ(cars.size(), 3u);
    for (const CarEntry& car : cars) EXPECT_EQ(car.name, "");
    // With every name empty the id alone decides the order.
    EXPECT_EQ(cars[0].id, 10u);
    EXPECT_EQ(cars[2].id, 30u);
}

TEST(SpecDb, CarsWithoutVariationTablesHaveNoModel) {
    FileTree tree = car_tree();
    // Only the label file goes. The cars are still listed, so variations are optional data for
    // this list.
    tree.remove(std::string(kFolder) + "VARIATIONamerican.idi");
    auto cars = open(tree)->cars();
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_EQ(cars[0].model, "");
    EXPECT_EQ(cars[0].variations, 0u);
}

TEST(SpecDb, NameIndexPastThePoolGivesAnEmptyName) {
    FileTree tree = car_tree();
    // The name rows still hold indexes 0, 1 and 2, but the pool now has one string. Index 0 finds
    // Only; the other two fall outside the pool and give an empty name instead of an error.
    tree.add(std::string(kFolder) + "american_StrDB.sdb", test::string_pool({"Only"}));
    auto db = open(tree);
    auto cars = db->cars();
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_EQ(cars[0].name, "");
    EXPECT_EQ(cars[2].name, "Only");
    EXPECT_EQ(cars[2].label, "zeta_car");
}

TEST(SpecDb, WithoutCarLabelsTheListIsEmpty) {
    FileTree tree = car_tree();
    // The list is driven by the labels of GENERIC_CAR, so without them there are no cars, whatever
    // the other tables hold.
    tree.remove(std::string(kFolder) + "GENERIC_CAR.idi");
    EXPECT_TRUE(open(tree)->cars().empty());
}

TEST(SpecDb, ListsCoursesById) {
    FileTree tree;
    const std::string f = kFolder;
    // Labels are stored in the order 9, 2, 5 and must come out by id. Course 5 has no name row and
    // stays in the list with an empty name.
    tree.add(f + "COURSE.idi", test::label_list({{"c_nine", 9}, {"c_two", 2}, {"c_five", 5}}));
    tree.add(f + "COURSE_NAME_american.dbt",
             test::packed_table(4, {{2, bytes_of(std::string("\1\0\0\0", 4))}, {9, bytes_of(std::string("\0\0\0\0", 4))}}));
    tree.add(f + "american_StrDB.sdb", test::string_pool({"Nine", "Two"}));
    auto courses = open(tree)->courses();
    ASSERT_EQ(courses.size(), 3u);
    EXPECT_EQ(courses[0].id, 2u);
    EXPECT_EQ(courses[0].name, "Two");
    EXPECT_EQ(courses[1].id, 5u);
    EXPECT_EQ(courses[1].name, "");
    EXPECT_EQ(courses[2].label, "c_nine");
    EXPECT_EQ(courses[2].name, "Nine");
}

TEST(SpecDb, ReadsCarAndRaceFilesByNumber) {
    FileTree tree;
    // File names are two groups of eight upper-case hexadecimal digits, the table number and then
    // the id. Cars use table 0 and races table 0x23, so race 26 is 000000230000001A.
    tree.add(std::string(kFolder) + "CARS/0000000000001234", "car");
    tree.add(std::string(kFolder) + "RACES/000000230000001A", "race");
    tree.add(std::string(kFolder) + "RACES/000000230000001B", "disc race");
    tree.add(std::string(kFolder) + "RACES/00000023F0E1D2C3", "wide race");
    ModCars set;
    // Race 27 is 0x1B, which the disc has as well; the mod's bytes must win.
    set.race_files[27] = bytes_of("mod race");
    set.statuses.push_back({"m1", "mods/m1/cars/a.ini", "a", "", "", "", {}});
    // Each line of the listing is a mod, a tab and a file path. Without a line here the builder
    // would not be called and race 27 would come from the disc.
    tree.add("mods/.cars", "m1\tmods/m1/cars/a.ini\n");
    auto db = open(tree, {[&](SpecDb&, std::string_view, const std::map<int, std::string>&) { return set; }, {}, {}});
    EXPECT_EQ(db->car_file(0x1234), bytes_of("car"));
    EXPECT_EQ(db->car_file(0x1235), std::nullopt);
    EXPECT_EQ(db->race_file(26), bytes_of("race"));
    EXPECT_EQ(db->race_file(27), bytes_of("mod race"));
    EXPECT_EQ(db->race_file(0xF0E1D2C3), bytes_of("wide race"));
    // This id lacks the top digit of the one above, so finding that file would mean part of the id
    // had been lost.
    EXPECT_EQ(db->race_file(0x0E1D2C3), std::nullopt);
    // The mod file is looked up first, so the disc file is not even read.
    EXPECT_EQ(tree.reads(std::string(kFolder) + "RACES/000000230000001B"), 0u);
}

// Mod sets made in memory, handed to the database through its builders.
struct FakeMods {
    ModCars first;
    ModCars more;
    ModMakers makers;
    std::vector<std::string> loaded_while_building;
    bool throw_build = false;
    int builds = 0;

    // The builders keep a pointer to this object, so it must outlive the database; the tests
    // declare it first. Fields are read when a builder runs, not when it is made.
    ModBuilders builders() {
        return {[this](SpecDb& db, std::string_view, const std::map<int, std::string>&) {
                    ++builds;
                    // Calls back into the database while it is still building, as a builder that
                    // looks up disc rows would.
                    for (const std::string& name : loaded_while_building) db.table(name);
                    if (throw_build) throw std::runtime_error("the builder broke");
                    return first;
                },
                [this](SpecDb&, std::string_view, const std::map<int, std::string>&, const ModCars&) { return more; },
                [this](std::string_view, const std::map<int, std::string>&, const std::map<int, std::string>&,
                       const std::map<int, std::string>&, const ModMakers* current) {
                    // Without a current set the prepared makers are returned; otherwise the
                    // current ones are handed back unchanged.
                    ModMakers next = current ? *current : ModMakers();
                    if (!current) next = makers;
                    return next;
                }};
    }
};

// Makes the set for one mod car: rows and a label to add, and in owned the record of what belongs
// to the car. Removal works from that record, so anything added but not recorded would stay
// behind.
ModCars one_car(const std::string& label, const std::string& path, std::uint32_t id) {
    ModCars set;
    set.statuses.push_back({"m1", path, label, "", "", "", {}});
    set.added_rows["ENGINE"].push_back({id, bytes_of("MODROW")});
    set.added_rows["VARIATIONamerican"].push_back({id, bytes_of("VAR")});
    set.added_labels["GENERIC_CAR"].push_back({label, id});
    set.owned[label].rows["ENGINE"] = {id};
    set.owned[label].labels["GENERIC_CAR"] = {label};
    // Variation rows are recorded here and not under rows, so their removal depends on this list.
    set.owned[label].variation_ids = {id};
    set.defs[label].label = label;
    return set;
}

FileTree mod_tree() {
    FileTree tree;
    const std::string f = kFolder;
    // Disc ids 1 and 900 leave room for mod ids 500 and 600 between them, so rows merely appended
    // at the end would show up as a wrong order. Mod rows have the same length as the disc rows.
    tree.add(f + "ENGINE.dbt", test::packed_table(6, {{1, bytes_of("DISC01")}, {900, bytes_of("DISC02")}}));
    tree.add(f + "VARIATIONamerican.dbt", test::packed_table(3, {{1, bytes_of("abc")}}));
    tree.add(f + "GENERIC_CAR.idi", test::label_list({{"disc_car", 1}}));
    tree.add("mods/.cars", "m1\tmods/m1/cars/mine.ini\nm1\tmods/m1/makers/acme.ini\n");
    return tree;
}

TEST(SpecDbMods, TableLoadedWhileBuildingGetsTheModRows) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    // ENGINE is loaded before the builder has returned its set, so the mod rows have to be put
    // into it afterwards. Tables first loaded later, such as the variations, get theirs on
    // loading.
    mods.loaded_while_building = {"ENGINE"};
    auto db = open(tree, mods.builders());
    Table* engine = db->table("ENGINE");
    ASSERT_NE(engine, nullptr);
    // Ids stay sorted after the merge.
    EXPECT_EQ(engine->ids, (std::vector<std::uint32_t>{1, 500, 900}));
    EXPECT_EQ(text_of(engine->row(500)), "MODROW");
    EXPECT_EQ(db->labels("GENERIC_CAR")->id("mine"), 500u);
    Table* variation = db->table("VARIATIONamerican");
    EXPECT_EQ(text_of(variation->row(500)), "VAR");
    // The table call made inside the builder must not start a second build.
    EXPECT_EQ(mods.builds, 1);
    db->table("GEAR");
    EXPECT_EQ(mods.builds, 1);
    EXPECT_NE(db->mod_cars()->def("mine"), nullptr);
}

TEST(SpecDbMods, ProblemsAreLoggedOnceAsWarnings) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    // A status with a problem text is what gets logged; the car mine has none.
    mods.first.statuses.push_back({"m2", "mods/m2/cars/bad.ini", "bad", "", "", "the file is not read", {}});
    mods.makers.statuses.push_back({"m1", "mods/m1/makers/acme.ini", "acme", "", "no name given", {}});
    mods.more.statuses.push_back({"m3", "mods/m3/cars/late.ini", "late", "", "", "no donor", {}});
    LogCapture log;
    auto db = open(tree, mods.builders());
    db->table("ENGINE");
    db->table("GEAR");
    // A car that failed is not reported as added.
    EXPECT_EQ(db->add_mod_cars(), std::vector<std::string>{});
    // Asks for the makers again after the loads and the add, which must not repeat any message.
    db->read_mod_makers(true);
    EXPECT_EQ(log.count("Mod car bad (m2): the file is not read"), 1u);
    EXPECT_EQ(log.count("Mod maker acme (m1): no name given"), 1u);
    EXPECT_EQ(log.count("Mod car late (m3): no donor"), 1u);
    for (const auto& line : log.starting("Mod ")) EXPECT_EQ(line.priority, SDL_LOG_PRIORITY_WARN) << line.text;
}

TEST(SpecDbMods, ThrowingBuilderLeavesTheDiscDatabase) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.throw_build = true;
    // The table is loaded before the throw, so it is already in the cache when the build fails. It
    // must stay usable with its disc rows only.
    mods.loaded_while_building = {"ENGINE"};
    LogCapture log;
    auto db = open(tree, mods.builders());
    Table* engine = db->table("ENGINE");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->ids, (std::vector<std::uint32_t>{1, 900}));
    // One failure gives one warning, though the table is loaded in the builder and asked for
    // outside it.
    EXPECT_EQ(log.count("Mod cars: the builder broke"), 1u);
    auto lines = log.starting("Mod cars: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    // A failed build leaves an empty set, not a null one.
    ASSERT_NE(db->mod_cars(), nullptr);
    EXPECT_TRUE(db->mod_cars()->statuses.empty());
}

TEST(SpecDbMods, EmptyListingBuildsNothing) {
    FileTree tree = mod_tree();
    // Replaces the listing with an empty one. The builder then has nothing to work on and is not
    // called, even though it has a car ready.
    tree.add("mods/.cars", "");
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    auto db = open(tree, mods.builders());
    EXPECT_EQ(db->table("ENGINE")->size(), 2u);
    EXPECT_EQ(mods.builds, 0);
    EXPECT_TRUE(db->add_mod_cars().empty());
    EXPECT_TRUE(db->remove_mod_cars().empty());
}

TEST(SpecDbMods, AddingCarsExtendsLoadedTables) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.more = one_car("other", "mods/m2/cars/other.ini", 600);
    auto db = open(tree, mods.builders());
    // Fetched before the add on purpose: the same pointer must see row 600 afterwards, so tables
    // are changed in place.
    Table* engine = db->table("ENGINE");
    // Only the new car is returned, while the set itself holds both.
    EXPECT_EQ(db->add_mod_cars(), std::vector<std::string>{"other"});
    EXPECT_EQ(engine->ids, (std::vector<std::uint32_t>{1, 500, 600, 900}));
    EXPECT_EQ(db->labels("GENERIC_CAR")->id("other"), 600u);
    EXPECT_EQ(db->mod_cars()->labels(), (std::vector<std::string>{"mine", "other"}));
}

TEST(SpecDbMods, RemovingAfterTheListingWentRemovesEveryModCar) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.first.merge(one_car("other", "mods/m1/cars/other.ini", 600));
    auto db = open(tree, mods.builders());
    // The tables and labels are held across the removal, so the checks below also prove that rows
    // are taken out in place.
    Table* engine = db->table("ENGINE");
    Table* variation = db->table("VARIATIONamerican");
    Labels* cars = db->labels("GENERIC_CAR");
    EXPECT_EQ(engine->size(), 4u);
    // Removal compares the cars held with the current listing. With the listing gone no car is
    // covered by it any more.
    tree.remove("mods/.cars");
    EXPECT_EQ(db->remove_mod_cars(), (std::vector<std::string>{"mine", "other"}));
    EXPECT_EQ(engine->ids, (std::vector<std::uint32_t>{1, 900}));
    EXPECT_EQ(variation->ids, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(cars->entries, (std::vector<std::pair<std::string, std::uint32_t>>{{"disc_car", 1}}));
    EXPECT_TRUE(db->mod_cars()->statuses.empty());
    // The first call also forgot the cars, so a second one finds nothing to remove.
    EXPECT_TRUE(db->remove_mod_cars().empty());
}

TEST(SpecDbMods, RemovingKeepsCarsStillListed) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.first.merge(one_car("other", "mods/m1/cars/other.ini", 600));
    auto db = open(tree, mods.builders());
    Table* engine = db->table("ENGINE");
    // The listing of mod_tree still names mine.ini but has no other.ini, so only row 600 goes.
    EXPECT_EQ(db->remove_mod_cars(), std::vector<std::string>{"other"});
    EXPECT_EQ(engine->ids, (std::vector<std::uint32_t>{1, 500, 900}));
}

TEST(SpecDbMods, ModCarFilesAnswerOnlyOncePrepared) {
    FileTree tree = mod_tree();
    // 500 is 0x1F4, so disc and mod both have a file for this id.
    tree.add(std::string(kFolder) + "CARS/00000000000001F4", "disc file");
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.first.car_files[500] = bytes_of("mod file");
    auto db = open(tree, mods.builders());
    // mod_car_file answers from the set already built and does not start a build. car_file does
    // build it, after which the same question gets the mod's bytes.
    EXPECT_EQ(db->mod_car_file(500), std::nullopt);
    EXPECT_EQ(db->car_file(500), bytes_of("mod file"));
    EXPECT_EQ(db->mod_car_file(500), bytes_of("mod file"));
    EXPECT_EQ(db->mod_car_file(501), std::nullopt);
    EXPECT_EQ(tree.reads(std::string(kFolder) + "CARS/00000000000001F4"), 0u);
}

TEST(SpecDbMods, TablesLoadedWhileAddingGetBothSets) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    mods.more = one_car("other", "mods/m2/cars/other.ini", 600);
    // The second builder loads ENGINE for the first time.
    ModBuilders b = mods.builders();
    auto db = open(tree, {b.build, [&](SpecDb& d, std::string_view, const std::map<int, std::string>&, const ModCars&) {
                              // At this moment the first set is in place and the second is not yet
                              // returned. The table takes row 500 while loading and needs row 600
                              // added afterwards.
                              d.table("ENGINE");
                              return mods.more;
                          }, b.read_makers});
    // Builds the first set without loading ENGINE, so that the add step is the first to load it.
    db->mod_cars();
    EXPECT_EQ(db->add_mod_cars(), std::vector<std::string>{"other"});
    // The exact list also rules out a row being added twice.
    EXPECT_EQ(db->table("ENGINE")->ids, (std::vector<std::uint32_t>{1, 500, 600, 900}));
}

TEST(SpecDbMods, ForelapFolderTakesNoModCars) {
    // A forelap folder ignores mods altogether: the listing is there and the builder has a car,
    // yet neither is used, and the disc tables still load.
    FileTree forelap;
    forelap.add("specdb/VX4_FORELAP1000/ENGINE.dbt", test::plain_table(4, {{1, bytes_of("abcd")}}));
    forelap.add("mods/.cars", "m1\tmods/m1/cars/mine.ini\n");
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    auto db = open(forelap, mods.builders());
    EXPECT_TRUE(db->forelap());
    EXPECT_TRUE(db->add_mod_cars().empty());
    EXPECT_TRUE(db->remove_mod_cars().empty());
    EXPECT_NE(db->table("ENGINE"), nullptr);
    EXPECT_EQ(forelap.reads("mods/.cars"), 0u);
    EXPECT_EQ(mods.builds, 0);
}

TEST(SpecDbMods, PicturesComeFromCarsThenMakers) {
    FileTree tree = mod_tree();
    FakeMods mods;
    mods.first = one_car("mine", "mods/m1/cars/mine.ini", 500);
    ModCarDef& def = mods.first.defs["mine"];
    // Pictures are found relative to the mod's folder, which is this path without cars/mine.ini:
    // mods/m1/ plus pict.png.
    def.path = "mods/m1/cars/mine.ini";
    def.donor = "disc_car";
    def.picture = "pict.png";
    mods.makers.defs.push_back({.key = "acme", .name = "Acme", .icon = "icon.png", .logo = "logo.png", .mod = "m1", .path = "mods/m1/makers/acme.ini"});
    mods.makers.statuses.push_back({"m1", "mods/m1/makers/acme.ini", "acme", "Acme", "", {}});
    auto db = open(tree, mods.builders());
    // The answer pairs the disc path of the donor's picture with the mod's own file. Only the
    // car's name changes in the disc path, from mine to disc_car.
    EXPECT_EQ(db->mod_picture("image/piece/car_pict/mine.png"),
              (ModPicture{"image/piece/car_pict/disc_car.png", "mods/m1/pict.png"}));
    // A maker has no donor, so the first part is empty. The leading slash and the missing image/
    // prefix do not matter for the match.
    EXPECT_EQ(db->mod_picture("/piece/tuner_logo/acme.img"), (ModPicture{"", "mods/m1/logo.png"}));
    EXPECT_EQ(db->mod_picture("piece/tuner_logo/other.img"), std::nullopt);
}

struct FolderCase {
    const char* path;
    const char* folder;
    const char* result;
};

// The named folder is dropped only if it is the last one before the file, matches in full and has
// a separator before it. So scars is not cars, and a path without that folder gives the file's own
// folder. Separators keep the kind they came with.
TEST(ModPaths, FolderOfAModFile) {
    const FolderCase cases[] = {
        {"mods/m1/cars/a.ini", "cars", "mods/m1/"},
        {"mods/m1/a.ini", "cars", "mods/m1/"},
        {"mods\\m1\\cars\\a.ini", "cars", "mods\\m1\\"},
        {"mods\\m1\\a.ini", "cars", "mods\\m1\\"},
        {"mods/m1/makers/acme.ini", "makers", "mods/m1/"},
        {"mods/m1/scars/a.ini", "cars", "mods/m1/scars/"},
        {"a.ini", "cars", ""},
        {"/cars/a.ini", "cars", "/"},
    };
    for (const FolderCase& c : cases) EXPECT_EQ(mod_folder_of(c.path, c.folder), c.result) << c.path;
    // Both kinds of separator count, even mixed in one path: the name begins after the last one,
    // at 5 + 3 + 5 = 13.
    EXPECT_EQ(mod_file_name_at("mods/m1\\cars/a.ini"), 13u);
    EXPECT_EQ(mod_file_name_at("a.ini"), 0u);
    EXPECT_TRUE(mod_file_in("mods\\m1\\makers\\x.ini", "makers"));
    // Nothing comes before makers here, so there is no mod folder it could belong to.
    EXPECT_FALSE(mod_file_in("makers/x.ini", "makers"));
}

// The same database on a synthetic disc, read through the file system.
class SpecDbOnDisc : public testing::Test {
protected:
    // Turns the files of a tree into the form the disc image maker takes, so both ways of reading
    // start from the same bytes.
    static std::vector<test::GameFile> files_of(const FileTree& tree) {
        std::vector<test::GameFile> files;
        for (const auto& [path, bytes] : tree.files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
        return files;
    }
};

TEST_F(SpecDbOnDisc, FullEditionGivesTheSameCars) {
    FileTree tree = car_tree();
    test::TempDir dir;
    auto iso = test::make_game_iso(dir / "full.iso", test::full_disc(files_of(tree)));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    // Works on the volume through a pointer, so the disc has to stay open as long as this is used.
    // The database in turn reads through this object, which the order of declarations allows for.
    torv::Vfs vfs(disc->volume.get());
    SpecDb db([&](const std::string& p) { return vfs.read(p); }, [&](const std::string& p) { return vfs.list_dir(p); },
              "american", standard_mod_builders());
    EXPECT_EQ(db.folder(), kFolder);
    EXPECT_FALSE(db.forelap());
    auto expected = summary(open(tree)->cars());
    // Guards the comparison below, which two empty lists would also pass.
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(summary(db.cars()), expected);
}

TEST_F(SpecDbOnDisc, ForelapEditionConvertsItsTables) {
    FileTree tree;
    const std::string f = "specdb/VX4_FORELAP1000/";
    // Rows of this edition are 8 bytes here: an id of 7 and the table number 0x1e, which is 30.
    // The length is given because the text contains zero bytes.
    tree.add(f + "GENERIC_CAR.dbt", test::plain_table(8, {{1, bytes_of(std::string("\7\0\0\0\x1e\0\0\0", 8))}}));
    tree.add(f + "GENERIC_CAR.idi", test::label_list({{"car_one", 1}}, 30));
    test::TempDir dir;
    auto iso = test::make_game_iso(dir / "forelap.iso", test::forelap_disc(files_of(tree)));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    torv::Vfs vfs(disc->volume.get());
    SpecDb db([&](const std::string& p) { return vfs.read(p); }, [&](const std::string& p) { return vfs.list_dir(p); },
              "american", standard_mod_builders());
    EXPECT_TRUE(db.forelap());
    Table* cars = db.table("GENERIC_CAR");
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->row_size, 24u);
    // The row grows from 8 to 24 bytes. The first number stays 7, the table number goes from 30 to
    // 34 (0x22), and the 16 new bytes are zero.
    EXPECT_EQ(text_of(cars->row(1)), std::string("\7\0\0\0\x22\0\0\0", 8) + std::string(16, '\0'));
    // The table number stored with the labels is converted as well, so rows and labels agree.
    EXPECT_EQ(db.labels("GENERIC_CAR")->table_id, 34u);
}

} // namespace
} // namespace kelv::db
