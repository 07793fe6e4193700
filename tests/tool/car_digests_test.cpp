// The car-digests command over synthetic discs made by xorriso: on a full-edition disc whose
// program the test's tables name, called in the test's process; on a Forelap disc and a disc
// whose program cannot be read, run as the built kelvtool.

#include "tool/commands.h"

#include "engine/base/fnv1a.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/net/car_choice.h"
#include "game/program/program.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"
#include "game/db/parts.h"
#include "game/sim/record/equipment.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::Disc;
using kelv::test::lines_of;
using kelvtool::Args;

kelv::test::CallRun digests(Disc& disc, const Args& args) {
    return kelv::test::capture_call([&] { return kelvtool::cmd_car_digests(disc, args); });
}

// Buildable cars in database order, each with its own rows and an engine of another torque.
const std::vector<std::string> kBuildable = {"zeta_01", "alpha_02", "mid_03", "omega_05"};

// A full-edition disc of the field disc's course and program whose database holds the
// buildable cars, a car without stock parts ("bare_04", between mid_03 and omega_05) and
// one whose stock engine row is missing ("lost_06").
kelv::test::GameDiscSpec cars_disc() {
    using namespace kelv;
    test::PartDb parts;
    std::uint32_t id = 900;
    for (std::size_t i = 0; i < kBuildable.size(); ++i) {
        if (i == 3) parts.labels("GENERIC_CAR", {{"bare_04", id++ - 898}});
        const sim::Equipment car = test::driving_db_car(parts, 600 + 100 * static_cast<std::uint32_t>(i),
                                                        static_cast<unsigned>(i + 1));
        test::list_stock(parts, kBuildable[i], id - 898, id, car);
        ++id;
    }
    sim::Equipment lost = test::driving_db_car(parts, 1100, 1);
    lost.set_part(sim::place::engine, sim::part_id(db::PartTable::Engine, 1999));
    test::list_stock(parts, "lost_06", id - 898, id, lost);
    (void)parts.db();
    test::FieldDiscSpec spec;
    std::vector<test::GameFile> files;
    for (const auto& [path, bytes] : parts.tree().files())
        files.push_back({path, std::string(bytes.begin(), bytes.end()), false});
    for (test::GameFile& f : test::field_course_files(spec)) files.push_back(std::move(f));
    test::GameDiscSpec disc = test::full_disc(files);
    disc.program = test::field_program_file(spec);
    return disc;
}

// The test's folder of images, made once and removed when the program ends.
const fs::path& folder() {
    static const kelv::test::TempDir dir;
    return dir.path();
}

// The cars disc's image and the disc opened from it.
const fs::path& cars_iso() {
    static const fs::path iso = kelv::test::make_game_iso(folder() / "cars.iso", cars_disc());
    return iso;
}
Disc& cars() {
    static const std::unique_ptr<Disc> disc = Disc::open(cars_iso().string());
    return *disc;
}

// The cars disc read with the test's tables, which name its program.
class CarDigests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    }
    void TearDown() override { kelv::sim::ai::set_run_tables(nullptr); }
};

// The digest of a car as the command asks it of the online car builder: the label, paint 1,
// no tyre choice, no parts of its own.
std::uint64_t builder_digest(Disc& disc, const std::string& label) {
    kelv::db::SpecDb db = kelv::sim::ai::open_specdb(disc);
    const kelv::sim::Program program = kelv::sim::ai::load_run_program(disc);
    const kelv::net::CarBuilder builder(db, program, kelvtool::disc_reader(disc));
    kelv::net::CarChoice choice;
    choice.label = label;
    choice.paint = 1;
    return builder.digest(choice);
}

std::string line_of(const char* format, const std::string& text, std::uint64_t value) {
    char line[128];
    std::snprintf(line, sizeof line, format, text.c_str(), static_cast<unsigned long long>(value));
    return line;
}

TEST_F(CarDigests, OneLineACarInDatabaseOrderAndTheTotalOverThem) {
    // The database lists the cars in this order (by row, as they have no names), the two that
    // cannot be built among them.
    kelv::db::SpecDb db = kelv::sim::ai::open_specdb(cars());
    std::vector<std::string> listed;
    for (const kelv::db::CarEntry& car : db.cars()) listed.push_back(car.label);
    ASSERT_EQ(listed, (std::vector<std::string>{"zeta_01", "alpha_02", "mid_03", "bare_04", "omega_05", "lost_06"}));

    const kelv::test::CallRun all = digests(cars(), {"all"});
    ASSERT_EQ(all.status, 0) << all.thrown << all.err;
    EXPECT_EQ(kelv::test::errors(all.err), "") << "cars that cannot be built are left out without a message";
    const std::vector<std::string> lines = lines_of(all.out);
    ASSERT_EQ(lines.size(), kBuildable.size() + 1) << all.out;
    std::vector<std::uint64_t> each;
    std::uint64_t total = torv::kFnv1aBasis;
    for (std::size_t i = 0; i < kBuildable.size(); ++i) {
        const std::uint64_t d = builder_digest(cars(), kBuildable[i]);
        ASSERT_GT(d, 1u) << kBuildable[i];
        EXPECT_EQ(lines[i], line_of("%-32s %016llx", kBuildable[i], d));
        each.push_back(d);
        for (int k = 0; k < 8; ++k) total = torv::fnv1a64_step(total, static_cast<std::uint8_t>(d >> (8 * k)));
    }
    EXPECT_EQ(std::set<std::uint64_t>(each.begin(), each.end()).size(), each.size()) << "every car its own digest";
    EXPECT_EQ(builder_digest(cars(), "bare_04"), 0u);
    EXPECT_EQ(builder_digest(cars(), "lost_06"), 0u);
    char want[64];
    std::snprintf(want, sizeof want, "4 cars, digests %016llx", static_cast<unsigned long long>(total));
    EXPECT_EQ(lines.back(), want);

    // Without the word only the total, the same from a second run.
    const kelv::test::CallRun first = digests(cars(), {});
    const kelv::test::CallRun second = digests(cars(), {});
    ASSERT_EQ(first.status, 0) << first.thrown;
    EXPECT_EQ(first.out, lines.back() + "\n");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(digests(cars(), {"all"}).out, all.out);
}

TEST_F(CarDigests, Python3SumsThePrintedDigestsToTheTotal) {
    if (!kelv::test::require_program("python3")) return;
    const kelv::test::CallRun all = digests(cars(), {"all"});
    ASSERT_EQ(all.status, 0) << all.thrown;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "out.txt", all.out);
    const std::string script =
        "import sys\n"
        "lines = open(sys.argv[1]).read().splitlines()\n"
        "h = 0xcbf29ce484222325\n"
        "for line in lines[:-1]:\n"
        "    for b in int(line.split()[-1], 16).to_bytes(8, 'little'):\n"
        "        h = ((h ^ b) * 0x100000001b3) % (1 << 64)\n"
        "print('%d cars, digests %016x' % (len(lines) - 1, h))\n"
        "print(lines[-1])\n";
    kelv::test::write_file(dir / "sum.py", script);
    const std::string command = "python3 '" + (dir / "sum.py").string() + "' '" + (dir / "out.txt").string() + "' > '" +
                                (dir / "sum.txt").string() + "'";
    ASSERT_EQ(kelv::test::run_command(command), 0);
    const std::vector<std::string> sum = lines_of(kelv::test::read_file(dir / "sum.txt"));
    ASSERT_EQ(sum.size(), 2u);
    EXPECT_EQ(sum[0], sum[1]);
    EXPECT_EQ(sum[0].rfind("4 cars, digests ", 0), 0u) << sum[0];
}

TEST_F(CarDigests, OnlyTheExactWordAllListsTheCars) {
    const std::string total = digests(cars(), {}).out;
    ASSERT_EQ(lines_of(total).size(), 1u) << total;
    for (const Args& words : {Args{"ALL"}, Args{"al"}, Args{"all "}, Args{""}, Args{"x", "all"}}) {
        const kelv::test::CallRun run = digests(cars(), words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, total) << words[0];
    }
}

TEST_F(CarDigests, AProgramOfAnotherEditionOrNoneGetsOnlyTheMessage) {
    // A Forelap disc, and the full form whose program cannot be read: run as the built tool.
    const kelv::test::GameDiscSpec cars = cars_disc();
    kelv::test::GameDiscSpec forelap = kelv::test::forelap_disc({{"specdb/DB/GENERIC_CAR.idi", "x", false}});
    forelap.program = cars.program;
    kelv::test::GameDiscSpec unreadable = cars;
    unreadable.program = "not a program";
    for (const auto& [name, spec] : {std::pair{"forelap", forelap}, std::pair{"unreadable", unreadable}}) {
        SCOPED_TRACE(name);
        const fs::path iso = kelv::test::make_game_iso(folder() / (std::string(name) + ".iso"), spec);
        for (const Args& words : {Args{}, Args{"all"}}) {
            Args line = {"car-digests", iso.string()};
            line.insert(line.end(), words.begin(), words.end());
            const kelv::test::ToolRun run = kelv::test::run_tool(line);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(kelv::test::errors(run.err), "error: not a Pistaro 4 program this builds cars from\n") << run.err;
        }
    }
}

TEST_F(CarDigests, TheBuiltToolPrintsTheSameTotalTwice) {
    // The shipped tables do not name the synthetic program, so the tool's cars may build
    // otherwise than the test's; its report is still one total line, the same each run.
    const kelv::test::ToolRun a = kelv::test::run_tool({"car-digests", cars_iso().string()});
    const kelv::test::ToolRun b = kelv::test::run_tool({"car-digests", cars_iso().string()});
    ASSERT_EQ(a.status, 0) << a.err;
    const std::vector<std::string> lines = lines_of(a.out);
    ASSERT_EQ(lines.size(), 1u) << a.out;
    const std::string& line = lines[0];
    int count = -1;
    unsigned long long total = 0;
    char rest = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d cars, digests %16llx%c", &count, &total, &rest), 2) << line;
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 4);
    EXPECT_EQ(b.out, a.out);
}

} // namespace
