// The modcar command, run as the built kelvtool over a synthetic field disc (two stock cars
// that drive) with mod folders in a temporary folder: which files it takes, the reports it
// prints, the figures of mod cars beside their donors', and its exit statuses; and the
// database it builds them in, against the game's, on a disc whose file table is out of order.

#include "engine/vfs/vfs.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/mod_cars/mod_cars.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"
#include "tool/cmd_modcar.h"
#include "tool/disc_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::ToolRun;

// A final newline adds no empty last line and empty text gives no lines, so the sizes checked
// below count the printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string car_text(const std::string& label, const std::string& donor) {
    return "[car]\nlabel = " + label + "\nname = Mod " + label + "\ndonor = " + donor + "\n";
}

// The columns of a figures line after its label and note.
std::string figures_of(const std::string& line) {
    // The figures start with the weight, whose column takes the five characters before " kg ". A
    // line without a weight gives an empty string.
    const std::size_t kg = line.find(" kg ");
    if (kg == std::string::npos || kg < 5) return "";
    return line.substr(kg - 5);
}

// The disc is built once for the suite and shared by its tests. The mod folders are made anew each
// time, since googletest creates a new fixture object, and with it work_, for each test.
class ModcarCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::FieldDiscSpec spec;
        spec.cars = {"car_a", "car_b"};
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "field.iso", kelv::test::field_disc(spec)));
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete dir_;
    }

    void SetUp() override {
        // alpha holds two cars that the command takes and one that it passes over, car.INI, whose
        // ending is in capitals. beta's car repeats the label mod_two, so reading both mods makes
        // it replace alpha's. gamma stays empty.
        mods_ = work_.path() / "mods";
        kelv::test::write_file(mods_ / "alpha/cars/one.ini", car_text("mod_one", "car_a"));
        kelv::test::write_file(mods_ / "alpha/cars/two.ini", car_text("mod_two", "car_b"));
        kelv::test::write_file(mods_ / "alpha/cars/car.INI", car_text("upper", "car_a"));
        kelv::test::write_file(mods_ / "alpha/makers/m.ini", "[maker]\nkey = m\nname = M\n");
        kelv::test::write_file(mods_ / "beta/cars/again.ini", car_text("mod_two", "car_a"));
        kelv::test::write_file(mods_ / "beta/readme.txt", "x");
        fs::create_directories(mods_ / "gamma");
    }

    ToolRun modcar(std::vector<std::string> args) {
        args.insert(args.begin(), {"modcar", iso_->string()});
        return kelv::test::run_tool(args);
    }

    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
    kelv::test::TempDir work_;
    fs::path mods_;
};
kelv::test::TempDir* ModcarCommand::dir_ = nullptr;
fs::path* ModcarCommand::iso_ = nullptr;

TEST_F(ModcarCommand, OneModsFolderNamesEveryCarAfterTheFolder) {
    // alpha holds a cars folder itself, so it is taken as one mod. Each loaded car prints four
    // lines: its label with mod and file, its donor, its own figures and the donor's.
    const ToolRun run = modcar({(mods_ / "alpha").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], "mod_one (alpha, " + (mods_ / "alpha/cars/one.ini").string() + ")");
    EXPECT_EQ(lines[1], "  donor car_a");
    char expected[80];
    // Two spaces, a column of 32, a space, a column of 28 and a space make 64 characters, the part
    // compared here; the figures come after it.
    std::snprintf(expected, sizeof expected, "  %-32s %-28s ", "mod_one", "Mod mod_one");
    EXPECT_EQ(lines[2].substr(0, 64), std::string(expected)) << lines[2];
    std::snprintf(expected, sizeof expected, "  %-32s %-28s ", "car_a", "(its donor)");
    EXPECT_EQ(lines[3].substr(0, 64), std::string(expected)) << lines[3];
    // A car built from its donor without changes has the donor's figures.
    EXPECT_NE(figures_of(lines[2]), "");
    // The check that the figures are not empty has to come first: two lines without a weight would
    // both give an empty string and match.
    EXPECT_EQ(figures_of(lines[2]), figures_of(lines[3]));
    EXPECT_NE(lines[2].find(" gears  tires "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[4], "mod_two (alpha, " + (mods_ / "alpha/cars/two.ini").string() + ")");
    EXPECT_EQ(lines[5], "  donor car_b");
    EXPECT_EQ(figures_of(lines[6]), figures_of(lines[7]));
    EXPECT_EQ(run.out.find("upper"), std::string::npos);

    // A path that ends in slashes has an empty last part. The mod must still get its name from the
    // folder, so the output has to be the same to the letter.
    const ToolRun slashed = modcar({(mods_ / "alpha").string() + "//"});
    EXPECT_EQ(slashed.status, 0);
    EXPECT_EQ(slashed.out, run.out);
}

TEST_F(ModcarCommand, AModsFolderTakesItsModsInNameOrderAndAReplacedCarFails) {
    // The twelve lines are four for mod_one, two for the replaced mod_two, four for the car that
    // replaces it and one for each disc: argument. The argument without that prefix adds no line.
    const ToolRun run = modcar({mods_.string() + "/", "disc:car_b", "other", "disc:nobody"});
    // The replaced car makes the status 1. A disc car that is not built does not, as the next test
    // shows.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 12u) << run.out;
    EXPECT_EQ(lines[0], "mod_one (alpha, " + (mods_ / "alpha/cars/one.ini").string() + ")");
    EXPECT_EQ(lines[4], "mod_two (alpha, " + (mods_ / "alpha/cars/two.ini").string() + ")");
    EXPECT_EQ(lines[5], "  not loaded: replaced by " + (mods_ / "beta/cars/again.ini").string());
    EXPECT_EQ(lines[6], "mod_two (beta, " + (mods_ / "beta/cars/again.ini").string() + ")");
    EXPECT_EQ(lines[7], "  donor car_a");
    char expected[80];
    std::snprintf(expected, sizeof expected, "  %-32s %-28s ", "car_b", "");
    EXPECT_EQ(lines[10].substr(0, 64), std::string(expected)) << lines[10];
    std::snprintf(expected, sizeof expected, "  %-32s not built", "nobody");
    EXPECT_EQ(lines[11], std::string(expected));
    // The replacing car wears car_a's figures now.
    const std::vector<std::string> own = lines_of(modcar({(mods_ / "beta").string()}).out);
    ASSERT_GE(own.size(), 4u);
    EXPECT_EQ(figures_of(own[2]), figures_of(own[3]));
}

TEST_F(ModcarCommand, ADiscCarThatCannotBeBuiltSaysSoAndFailsNothing) {
    // gamma has no cars, so no mod car can affect the status: nobody is reported on a line of its
    // own and the status stays 0.
    const ToolRun run = modcar({(mods_ / "gamma").string(), "disc:car_a", "disc:nobody"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "no car files under " + (mods_ / "gamma").string());
    EXPECT_NE(figures_of(lines[1]), "");
    char expected[80];
    std::snprintf(expected, sizeof expected, "  %-32s not built", "nobody");
    EXPECT_EQ(lines[2], std::string(expected));
    EXPECT_EQ(kelv::test::errors(run.err), "");
}

TEST_F(ModcarCommand, AFolderWithoutCarFilesStillPrintsTheDiscsCars) {
    const std::string none = "no car files under " + (mods_ / "gamma").string();
    const ToolRun run = modcar({(mods_ / "gamma").string(), "disc:car_a"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], none);
    EXPECT_NE(figures_of(lines[1]), "");
    EXPECT_EQ(kelv::test::errors(run.err), "");

    // Finding no car is no failure, with disc cars to show or without.
    const ToolRun alone = modcar({(mods_ / "gamma").string()});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, none + "\n");
    EXPECT_EQ(kelv::test::errors(alone.err), "");

    // A folder that does not exist holds no car files either; the disc's cars still print.
    const ToolRun absent = modcar({(mods_ / "absent").string() + "/", "disc:car_a"});
    EXPECT_EQ(absent.status, 0) << absent.err;
    const std::vector<std::string> missing = lines_of(absent.out);
    ASSERT_EQ(missing.size(), 2u) << absent.out;
    // The message names the folder without the slash it was given with, and the car_a line is the
    // same as in the run over the empty folder.
    EXPECT_EQ(missing[0], "no car files under " + (mods_ / "absent").string());
    EXPECT_EQ(missing[1], lines[1]);
    EXPECT_EQ(kelv::test::errors(absent.err), "");
}

TEST_F(ModcarCommand, AFailedCarPrintsItsWarningsAndError) {
    // car_text ends inside [car], so the appended key belongs to that section. The unknown key is
    // reported as a warning, and the donor that the disc lacks as the reason the car is not
    // loaded.
    kelv::test::write_file(mods_ / "delta/cars/bad.ini",
                           car_text("bad_one", "nobody") + "colour = red\n");
    const ToolRun run = modcar({(mods_ / "delta").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "bad_one (delta, " + (mods_ / "delta/cars/bad.ini").string() +
                           ")\n  warning: [car] unknown key 'colour'\n  not loaded: the donor 'nobody' is not a car of "
                           "this disc\n");
    // stderr carries the reason as well, with the car's label and mod, and a summary that counts
    // the car files not loaded.
    EXPECT_NE(run.err.find("Mod car bad_one (delta): the donor 'nobody' is not a car of this disc"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("error: 1 of the 1 car files are not loaded (each says why above)\n"), std::string::npos)
        << run.err;
}

// The field disc's cars with names and a body variation, the database's files given in
// reverse name order: its file table lists VARIATIONamerican before CAR_NAME_american, which
// share the string pool american_StrDB.
std::vector<kelv::test::GameFile> unsorted_named_field_files() {
    using kelv::test::DbBytes;
    const auto text = [](const DbBytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string f = "specdb/DB/";
    kelv::test::FieldDiscSpec spec;
    spec.cars = {"car_a", "car_b"};
    spec.extra = {
        {f + "CAR_NAME_american.dbt", text(kelv::test::plain_table(4, {{2, {0, 0, 0, 0}}, {3, {1, 0, 0, 0}}})), false},
        {f + "american_StrDB.sdb", text(kelv::test::string_pool({"Alpha", "Bravo"})), false},
        {f + "CAR_VARIATION_american.dbt", text(kelv::test::plain_table(4, {{2, {44, 1, 0, 0}}, {3, {44, 1, 0, 0}}})),
         false},
        {f + "VARIATIONamerican.idi", text(kelv::test::label_list({{"body_var", 300}}, 2)), false},
    };
    std::vector<kelv::test::GameFile> files = kelv::test::field_disc_files(spec);
    std::vector<kelv::test::GameFile> database;
    // The predicate also copies each database file out as it marks it for removal. erase_if asks
    // it once for each file, so none is copied twice.
    std::erase_if(files, [&](const kelv::test::GameFile& file) {
        if (!file.path.starts_with(f)) return false;
        database.push_back(file);
        return true;
    });
    // Descending order puts VARIATIONamerican ahead of CAR_NAME_american, since V comes after C.
    // The database files then go in front of all the others.
    std::sort(database.begin(), database.end(), [](const auto& a, const auto& b) { return a.path > b.path; });
    files.insert(files.begin(), database.begin(), database.end());
    return files;
}

// modcar builds its cars in the database the game opens: tables in the volume's sorted order,
// so a painted car's name and paint names take the pool's places the game gives them, not
// the places of the disc's stored order.
TEST(ModcarDatabase, BuildsTheCarsInTheDatabaseTheGameOpens) {
    kelv::test::TempDir dir;
    const fs::path iso = kelv::test::make_game_iso(dir / "unsorted.iso", kelv::test::full_disc(unsorted_named_field_files()));
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());
    const std::vector<std::string> stored = kelvtool::disc_lister(*disc)("specdb/DB/");
    // The index of a name in the stored listing; a name that is not listed gives the listing's
    // size.
    const auto place = [&](const std::string& name) { return std::find(stored.begin(), stored.end(), name) - stored.begin(); };
    // Were the file table already in sorted order, the two databases could agree without the tool
    // sorting anything, and the comparisons below would prove nothing about the order.
    ASSERT_LT(place("VARIATIONamerican.dbt"), place("CAR_NAME_american.dbt"))
        << "the fixture's file table keeps the order its files were given in";

    const fs::path car = dir / "mods/paint/cars/painted.ini";
    kelv::test::write_file(car, "[car]\nlabel = painted\nname = Painted Car\ndonor = car_a\n[model]\nfile = body.bin\n"
                                "[paints]\ncrimson = #C00000\nglacier = #80C0FF\n");
    // A line holds the mod's name, a tab and the path of the car file. Both databases are given
    // this same text, so a difference between them comes from how each is opened.
    const std::string list = "paint\t" + car.string() + "\n";

    torv::Vfs vfs(disc->volume.get());
    kelv::db::SpecDb game(
        [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // The game's database asks for its list of mod cars under the path mods/.cars. That
            // one is answered from memory, and every other path is read from the disc.
            if (path == "mods/.cars") return std::vector<std::uint8_t>(list.begin(), list.end());
            return vfs.read(path);
        },
        [&vfs](const std::string& path) { return vfs.list_dir(path); }, "american", kelv::db::standard_mod_builders());
    kelv::db::SpecDb tool = kelvtool::modcar_database(*disc, list);

    const kelv::db::ModCars* game_cars = game.mod_cars();
    const kelv::db::ModCars* tool_cars = tool.mod_cars();
    ASSERT_TRUE(game_cars && tool_cars);
    // Sizes are asserted before the first element is read: a failed ASSERT ends the test, where a
    // failed EXPECT would go on to index an empty list.
    ASSERT_EQ(tool_cars->statuses.size(), 1u);
    EXPECT_EQ(tool_cars->statuses[0].error, "");
    ASSERT_EQ(tool_cars->paint_groups.size(), 1u);
    EXPECT_EQ(tool_cars->paint_groups[0].paint_names.size(), 1u) << "the paints are named in VARIATIONamerican";

    // The game's database is the measure. The same order of tables has to give the same order of
    // strings added to the shared pool, so names, strings, rows and labels are all compared.
    EXPECT_EQ(tool.table_names(), game.table_names());
    EXPECT_EQ(tool_cars->added_strings, game_cars->added_strings);
    ASSERT_EQ(game_cars->paint_groups.size(), 1u);
    EXPECT_EQ(tool_cars->paint_groups[0].paint_names, game_cars->paint_groups[0].paint_names);
    EXPECT_EQ(tool_cars->added_rows, game_cars->added_rows);
    EXPECT_EQ(tool_cars->added_labels, game_cars->added_labels);
}

TEST_F(ModcarCommand, NoFolderIsTheUsage) {
    const ToolRun run = kelv::test::run_tool({"modcar", iso_->string()});
    // 2 is for a call without the arguments it needs, here a folder after the disc, and is kept
    // apart from the 1 of a run in which a car file did not load.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
}

} // namespace
