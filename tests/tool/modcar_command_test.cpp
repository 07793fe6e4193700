// The modcar command, run as the built kelvtool over a synthetic field disc (two stock cars
// that drive) with mod folders in a temporary folder: which files it takes, the reports it
// prints, the figures of mod cars beside their donors', and its exit statuses.

#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::ToolRun;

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
    const std::size_t kg = line.find(" kg ");
    if (kg == std::string::npos || kg < 5) return "";
    return line.substr(kg - 5);
}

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
    const ToolRun run = modcar({(mods_ / "alpha").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], "mod_one (alpha, " + (mods_ / "alpha/cars/one.ini").string() + ")");
    EXPECT_EQ(lines[1], "  donor car_a");
    char expected[80];
    std::snprintf(expected, sizeof expected, "  %-32s %-28s ", "mod_one", "Mod mod_one");
    EXPECT_EQ(lines[2].substr(0, 64), std::string(expected)) << lines[2];
    std::snprintf(expected, sizeof expected, "  %-32s %-28s ", "car_a", "(its donor)");
    EXPECT_EQ(lines[3].substr(0, 64), std::string(expected)) << lines[3];
    // A car built from its donor without changes has the donor's figures.
    EXPECT_NE(figures_of(lines[2]), "");
    EXPECT_EQ(figures_of(lines[2]), figures_of(lines[3]));
    EXPECT_NE(lines[2].find(" gears  tires "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[4], "mod_two (alpha, " + (mods_ / "alpha/cars/two.ini").string() + ")");
    EXPECT_EQ(lines[5], "  donor car_b");
    EXPECT_EQ(figures_of(lines[6]), figures_of(lines[7]));
    EXPECT_EQ(run.out.find("upper"), std::string::npos);

    const ToolRun slashed = modcar({(mods_ / "alpha").string() + "//"});
    EXPECT_EQ(slashed.status, 0);
    EXPECT_EQ(slashed.out, run.out);
}

TEST_F(ModcarCommand, AModsFolderTakesItsModsInNameOrderAndAReplacedCarFails) {
    const ToolRun run = modcar({mods_.string() + "/", "disc:car_b", "other", "disc:nobody"});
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
    EXPECT_EQ(missing[0], "no car files under " + (mods_ / "absent").string());
    EXPECT_EQ(missing[1], lines[1]);
    EXPECT_EQ(kelv::test::errors(absent.err), "");
}

TEST_F(ModcarCommand, AFailedCarPrintsItsWarningsAndError) {
    kelv::test::write_file(mods_ / "delta/cars/bad.ini",
                           car_text("bad_one", "nobody") + "colour = red\n");
    const ToolRun run = modcar({(mods_ / "delta").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "bad_one (delta, " + (mods_ / "delta/cars/bad.ini").string() +
                           ")\n  warning: [car] unknown key 'colour'\n  not loaded: the donor 'nobody' is not a car of "
                           "this disc\n");
    EXPECT_NE(run.err.find("Mod car bad_one (delta): the donor 'nobody' is not a car of this disc"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("error: 1 of the 1 car files are not loaded (each says why above)\n"), std::string::npos)
        << run.err;
}

TEST_F(ModcarCommand, NoFolderIsTheUsage) {
    const ToolRun run = kelv::test::run_tool({"modcar", iso_->string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
}

} // namespace
