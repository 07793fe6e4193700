/*
 * Exports one car of a synthetic database into a temporary mod folder and compares what lands
 * there with the expected names and texts. A case adjusts the database tree before opening it,
 * then goes through one helper that fixes the identity, so the written names end in _ab12x. Later
 * cases make the export stop early: an unusable label, no model, a blocked path, a size limit.
 * What is left on disk then shows the order of its steps: label check, mod.ini, model, pictures,
 * records, car ini.
 */
#include "game/db/car_export.h"

#include "game/db/car_records.h"
#include "tests/game/db/car_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace kelv::db {
namespace {

namespace fs = std::filesystem;
using test::DbBytes;
using test::FileTree;
using test::TempDir;

// The suffix keeps ASCII letters, made lower case, and digits: Ab-12 x loses its hyphen and blank
// and gives ab12x. The two UTF-8 bytes after SLUS-20 are dropped as well. When nothing is left,
// the word disc stands in, so the mod id still has a suffix.
TEST(CarExport, SuffixAndModIdFromTheIdentity) {
    EXPECT_EQ(export_suffix("Ab-12 x"), "ab12x");
    EXPECT_EQ(export_mod_id("Ab-12 x"), "cars_ab12x");
    EXPECT_EQ(export_suffix("-_. !"), "disc");
    EXPECT_EQ(export_mod_id("-_. !"), "cars_disc");
    EXPECT_EQ(export_mod_id(""), "cars_disc");
    EXPECT_EQ(export_suffix("SLUS-20\xC3\xA9"), "slus20");
}

// The disc's files beside the database: the car's model files and two of its pictures.
FileTree disc_files() {
    FileTree disc;
    // Model files go by the variation label without its _01: the fixture's mycar_body_01 leads to
    // mycar_body. Pictures go by the car's label instead. Each file has its own text, so a copy
    // under the wrong name is seen.
    disc.add("car/lod/mycar_body", "LOD");
    disc.add("car/lod/mycar_body.pat", "LODPAT");
    disc.add("car/menu/mycar_body.pat", "MENUPAT");
    disc.add("piece/car_mini/my_car.img", "MINI");
    disc.add("piece/car_logo2/my_car.img", "LOGO2");
    return disc;
}

struct Exported {
    std::optional<CarExport> result;
    std::string error;
};

// The fixed identity is where ab12x in the expected names comes from. The folder is the mod folder
// itself and need not exist yet; the title goes into mod.ini and the first line of the car's ini.
Exported run(SpecDb& db, FileTree& disc, const std::string& label, const fs::path& folder,
             const std::string& title = "Pistaro Test") {
    Exported e;
    e.result = export_car(db, disc.reader(), label, folder.string(), "Ab-12 x", title, &e.error);
    return e;
}

// The numbers come from the fixture's GENERIC_CAR row: the year is 0xCF and 0x07 at bytes 12 and
// 13 (7 * 256 + 207 = 1999), the maker is byte 15, category 2 reads as tuning and dealer 0 as for
// sale. The stored name has a line feed between My and Car; it becomes a blank, since a raw one
// would break the ini line. The donor keeps the disc's label, while label, records and model_name
// carry the suffix.
const char* const kCarText =
    "; My Car from Pistaro Test, exported whole by the Car database: a disc that has my_car builds it from that "
    "car, another takes its rows from the records file.\n"
    "[car]\n"
    "label = my_car_ab12x\n"
    "name = My Car\n"
    "maker = Maker Seven\n"
    "year = 1999\n"
    "price = 12345\n"
    "category = tuning\n"
    "donor = my_car\n"
    "records = my_car_ab12x.records\n"
    "model_name = mycar_body_ab12x\n"
    "[dealer]\n"
    "for_sale = yes\n";

TEST(CarExport, WritesTheModFolderInOrder) {
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    // The fixture's tables give no makers, so they are set by hand; the entry for 6 would show a
    // lookup by the wrong number.
    db->makers = {{6, "Maker Six"}, {7, "Maker Seven"}};
    TempDir dir;
    const fs::path mod = dir / "mods" / "cars_ab12x";
    Exported e = run(*db, disc, "my_car", mod);
    ASSERT_TRUE(e.result) << e.error;
    EXPECT_EQ(e.result->label, "my_car_ab12x");
    // Paths are relative to the mod folder and stand in the order of writing, which the counts in
    // BlockedCase rely on.
    EXPECT_EQ(e.result->files, (std::vector<std::string>{"mod.ini", "files/car/lod/mycar_body_ab12x",
                                                         "files/car/lod/mycar_body_ab12x.pat",
                                                         "files/car/menu/mycar_body_ab12x.pat",
                                                         "files/piece/car_mini/my_car_ab12x.img",
                                                         "files/piece/car_logo2/my_car_ab12x.img",
                                                         "cars/my_car_ab12x.records", "cars/my_car_ab12x.ini"}));
    EXPECT_EQ(test::read_file(mod / "mod.ini"),
              "[mod]\nname = Cars from Pistaro Test\nversion = 1\nauthor = exported from Pistaro Test\n");
    EXPECT_EQ(test::read_file(mod / "cars/my_car_ab12x.ini"), kCarText);
    EXPECT_EQ(test::read_file(mod / "files/car/lod/mycar_body_ab12x.pat"), "LODPAT");
    EXPECT_EQ(test::read_file(mod / "files/piece/car_logo2/my_car_ab12x.img"), "LOGO2");
    const std::string records = test::read_file(mod / "cars/my_car_ab12x.records");
    auto parsed = CarRecords::parse(DbBytes(records.begin(), records.end()), nullptr);
    ASSERT_TRUE(parsed);
    // The records keep the disc's label my_car, not the new one, so they equal a fresh collection
    // from the same database.
    EXPECT_EQ(parsed, collect_car_records(*db, "my_car", nullptr));
    // Nothing else was written, no half-written file is left.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mod)) files += entry.is_regular_file();
    EXPECT_EQ(files, 8u);
}

TEST(CarExport, ASecondExportLeavesModIniAlone) {
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    ASSERT_TRUE(run(*db, disc, "my_car", dir.path()).result);
    test::write_file(dir / "mod.ini", "[mod]\nname = Mine\n");
    Exported again = run(*db, disc, "my_car", dir.path(), "Other Title");
    ASSERT_TRUE(again.result);
    // The list names what this run wrote, so mod.ini is missing from it and the model comes first;
    // the other seven files are written again.
    EXPECT_EQ(again.result->files.front(), "files/car/lod/mycar_body_ab12x");
    EXPECT_EQ(again.result->files.size(), 7u);
    EXPECT_EQ(test::read_file(dir / "mod.ini"), "[mod]\nname = Mine\n");
}

struct DealerCase {
    const char* name;
    std::uint8_t category;
    std::uint8_t dealer;
    const char* category_text;
    const char* for_sale;
};

class CarExportDealer : public testing::TestWithParam<DealerCase> {};

TEST_P(CarExportDealer, CategoryAndSale) {
    FileTree tree = test::car_db_tree(GetParam().category, GetParam().dealer);
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    ASSERT_TRUE(run(*db, disc, "my_car", dir.path()).result);
    const std::string text = test::read_file(dir / "cars/my_car_ab12x.ini");
    EXPECT_NE(text.find(std::string("\ncategory = ") + GetParam().category_text + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nfor_sale = ") + GetParam().for_sale + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("maker = "), std::string::npos); // the database holds no makers
}

// Dealer bytes 0 and 2 put the car on sale, 1 and 3 do not. Category 102 gives tuning just as 2
// does, and 104 gives normal.
INSTANTIATE_TEST_SUITE_P(Cases, CarExportDealer,
                         testing::Values(DealerCase{"normal", 0, 0, "normal", "yes"},
                                         DealerCase{"racing_not_for_sale", 1, 1, "racing", "no"},
                                         DealerCase{"byte102_tuning", 102, 2, "tuning", "yes"},
                                         DealerCase{"concept", 3, 3, "concept", "no"},
                                         DealerCase{"byte104_normal", 104, 0, "normal", "yes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CarExport, YearAndPriceOfZeroWriteNoLines) {
    FileTree tree = test::car_db_tree();
    // This replaces the fixture's table. The new row sets word 0, the link to DEFAULT_PARTS 100,
    // and leaves price, year and the maker byte at zero.
    tree.add(std::string(test::kCarFolder) + "GENERIC_CAR.dbt", test::plain_table(24, {{1, test::db_row(24, {{0, 100}})}}));
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    // Maker 0 is a valid key, not a sign for no maker. The carriage return and the line feed each
    // turn into one blank, hence the two blanks expected below.
    db->makers = {{0, "Line\r\nMaker"}};
    TempDir dir;
    ASSERT_TRUE(run(*db, disc, "my_car", dir.path()).result);
    const std::string text = test::read_file(dir / "cars/my_car_ab12x.ini");
    EXPECT_EQ(text.find("year = "), std::string::npos);
    EXPECT_EQ(text.find("price = "), std::string::npos);
    EXPECT_NE(text.find("\nmaker = Line  Maker\n"), std::string::npos) << text;
}

TEST(CarExport, CarWithoutANameTakesItsNewLabel) {
    FileTree tree = test::car_db_tree();
    tree.add(std::string(test::kCarFolder) + "american_StrDB.sdb", test::string_pool({"", "Other"}));
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    ASSERT_TRUE(run(*db, disc, "my_car", dir.path(), "Two\nLines").result);
    const std::string text = test::read_file(dir / "cars/my_car_ab12x.ini");
    // The first line holds the name, the title and then a comma, so the cut isolates both texts. A
    // line feed kept in the title would end the comment early and leave the rest to be read as ini
    // text.
    EXPECT_EQ(text.substr(0, text.find(',')), "; my_car_ab12x from Two Lines");
    EXPECT_NE(text.find("\nname = my_car_ab12x\n"), std::string::npos);
    EXPECT_EQ(test::read_file(dir / "mod.ini"),
              "[mod]\nname = Cars from Two Lines\nversion = 1\nauthor = exported from Two Lines\n");
}

TEST(CarExport, CarWithoutAModelLeavesItsFolderAndModIni) {
    FileTree tree = test::car_db_tree();
    // The variation rows are still there, but no label is left to take a model name from.
    tree.remove(std::string(test::kCarFolder) + "VARIATIONamerican.idi");
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    const fs::path mod = dir / "cars_ab12x";
    Exported e = run(*db, disc, "my_car", mod);
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.error, "my_car has no model");
    // The cars folder and mod.ini are made before the model is looked up, and a failure does not
    // take them back.
    EXPECT_TRUE(fs::is_directory(mod / "cars"));
    EXPECT_TRUE(fs::is_regular_file(mod / "mod.ini"));
    EXPECT_FALSE(fs::exists(mod / "files"));
}

TEST(CarExport, ModCarsAndUnknownLabelsFailBeforeAnyFolder) {
    FileTree tree = test::car_db_tree();
    tree.add("mods/.cars", "m1\tmods/m1/cars/mod_car.ini\n");
    ModBuilders builders;
    // The builder ignores its arguments and returns one finished definition, so mod_car counts as
    // a mod's car although the tree holds no such ini.
    builders.build = [](SpecDb&, std::string_view, const std::map<int, std::string>&) {
        ModCars set;
        set.defs["mod_car"].label = "mod_car";
        return set;
    };
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree, builders);
    TempDir dir;
    const fs::path mod = dir / "cars_ab12x";
    Exported e = run(*db, disc, "mod_car", mod);
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.error, "a mod car is not exported (its mod is shared as it is)");
    e = run(*db, disc, "nope", mod);
    EXPECT_EQ(e.error, "nope is not a car of this disc");
    // One look after both calls covers both refusals, since either would have left the folder
    // behind.
    EXPECT_FALSE(fs::exists(mod));
}

// Texts a mod may put in the database never become paths: bad labels and model names fail.
struct NameCase {
    const char* name;
    std::string label;
    std::string model;
    std::string error;
};

class CarExportNames : public testing::TestWithParam<NameCase> {};

TEST_P(CarExportNames, AreRefusedWithoutWritingOutside) {
    const NameCase& c = GetParam();
    FileTree tree = test::car_db_tree();
    const std::string f = test::kCarFolder;
    // The id stays 1, so the car's rows are still found and the label alone can be the reason for
    // a refusal.
    tree.add(f + "GENERIC_CAR.idi", test::label_list({{c.label, 1}}));
    tree.add(f + "VARIATIONamerican.idi", test::label_list({{c.model + "_01", 300}}));
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    const fs::path mod = dir / "mods" / "cars_ab12x";
    Exported e = run(*db, disc, c.label, mod);
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.error, c.error);
    // The walk starts at the temporary folder to catch files that climbed out of the mod. With the
    // label ../../evil, the path cars/../../evil_ab12x.ini would land in mods, beside cars_ab12x.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        // The mod folder, what lies in it, or the folders it lies in.
        const std::string path = entry.path().string();
        // The added slash matters: a stray mods/cars is a prefix of mods/cars_ab12x but not a
        // folder it lies in.
        EXPECT_TRUE(path.starts_with(mod.string()) || mod.string().starts_with(path + "/")) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarExportNames,
    testing::Values(NameCase{"label_slash", "../../evil", "mycar_body", "../../evil is not a car of this disc"},
                    NameCase{"label_backslash", "a\\b", "mycar_body", "a\\b is not a car of this disc"},
                    NameCase{"label_dot", ".hidden", "mycar_body", ".hidden is not a car of this disc"},
                    NameCase{"label_line_feed", "my\ncar", "mycar_body", "my\ncar is not a car of this disc"},
                    NameCase{"model_dots", "my_car", "../../up", "my_car has no model"},
                    NameCase{"model_slash", "my_car", "a/b", "my_car has no model"},
                    NameCase{"model_cr", "my_car", "body\r", "my_car has no model"},
                    NameCase{"model_dot", "my_car", ".x", "my_car has no model"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails: a folder stands at the file's path.
struct BlockedCase {
    const char* name;
    std::string blocked;
    std::string error;
    std::size_t written;
};

class CarExportBlocked : public testing::TestWithParam<BlockedCase> {};

TEST_P(CarExportBlocked, GivesItsText) {
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    // A folder at the path makes the write fail whatever rights the test runs with; permissions
    // alone would not stop root.
    fs::create_directories(dir / GetParam().blocked);
    Exported e = run(*db, disc, "my_car", dir.path());
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.error, GetParam().error);
    // Files before the failure stay; the car ini is never there without its records.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, GetParam().written);
    EXPECT_FALSE(fs::is_regular_file(dir / "cars/my_car_ab12x.ini"));
}

// The last number counts the files written ahead of the blocked one: mod.ini and two lod files
// make 3 when the menu file fails, menu and car_mini make 5 when car_logo2 fails, then 6 before
// the records and 7 before the ini. A folder named mod.ini does not pass for an existing mod.ini,
// so the first case stops at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarExportBlocked,
    testing::Values(BlockedCase{"mod_ini", "mod.ini", "mod.ini is not written", 0},
                    BlockedCase{"model", "files/car/menu/mycar_body_ab12x.pat", "its model is not written", 3},
                    BlockedCase{"pictures", "files/piece/car_logo2/my_car_ab12x.img", "its pictures are not written", 5},
                    BlockedCase{"records", "cars/my_car_ab12x.records", "its records are not written", 6},
                    BlockedCase{"car_file", "cars/my_car_ab12x.ini", "its car file is not written", 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CarExport, ModFolderBelowAPlainFileFails) {
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    test::write_file(dir / "plain", "x");
    // No folder can be made below a file. This comes back as the error of the first write, not as
    // an exception.
    Exported e = run(*db, disc, "my_car", dir / "plain" / "cars_ab12x");
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.error, "mod.ini is not written");
    EXPECT_EQ(test::read_file(dir / "plain"), "x");
}

TEST(CarExport, AFailedRewriteKeepsTheEarlierFile) {
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    ASSERT_TRUE(run(*db, disc, "my_car", dir.path()).result);
    const fs::path model = dir / "files/car/lod/mycar_body_ab12x";
    const std::string model_before = test::read_file(model);
    const std::string records_before = test::read_file(dir / "cars/my_car_ab12x.records");
    // The second export cannot write its model, the first file it writes: no file may grow
    // past one byte (and the signal of a write past the limit is ignored).
    test::in_child([&] {
        ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
        // An unprivileged process cannot raise its hard limit again, so this runs in a child and
        // leaves the other tests alone. The first export left mod.ini, which is skipped now; the
        // model is the three bytes LOD, so it does not fit.
        const rlimit limit{1, 1};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        Exported e = run(*db, disc, "my_car", dir.path());
        EXPECT_EQ(e.error, "its model is not written");
    });
    // A write straight into the old file would have cut it to one byte at most, so the new bytes
    // must not touch this path until they are complete.
    EXPECT_EQ(test::read_file(model), model_before);
    EXPECT_EQ(test::read_file(dir / "cars/my_car_ab12x.records"), records_before);
}

// The outside check: Python's configparser reads what we wrote.
TEST(CarExport, ConfigparserReadsTheIniFiles) {
    if (!test::require_program("python3")) return;
    FileTree tree = test::car_db_tree();
    FileTree disc = disc_files();
    auto db = test::open_car_db(tree);
    TempDir dir;
    const fs::path mod = dir / "cars_ab12x";
    ASSERT_TRUE(run(*db, disc, "my_car", mod).result);
    // A failed assert or a missing section ends the script with a nonzero status. ConfigParser
    // skips the car file's first line as a comment and gives the values as strings, so the numbers
    // are compared as text.
    test::write_file(dir / "check.py", R"(import configparser, sys
mod = configparser.ConfigParser()
mod.read(sys.argv[1] + '/mod.ini')
assert dict(mod['mod']) == {'name': 'Cars from Pistaro Test', 'version': '1',
                            'author': 'exported from Pistaro Test'}, dict(mod['mod'])
car = configparser.ConfigParser(inline_comment_prefixes=None)
car.read(sys.argv[1] + '/cars/my_car_ab12x.ini')
c = car['car']
assert c['label'] == 'my_car_ab12x' and c['name'] == 'My Car', dict(c)
assert c['category'] == 'tuning' and c['donor'] == 'my_car', dict(c)
assert c['records'] == 'my_car_ab12x.records' and c['model_name'] == 'mycar_body_ab12x', dict(c)
assert c['year'] == '1999' and c['price'] == '12345', dict(c)
assert car['dealer']['for_sale'] == 'yes'
assert car.sections() == ['car', 'dealer'], car.sections()
)");
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + mod.string() + "'"), 0);
}

} // namespace
} // namespace kelv::db
