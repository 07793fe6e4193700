// The showroom headless over a disc: the car database read from the disc's volume and the
// program loaded from its program file, as the menus open them.

#include "game/sim/showroom.h"

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/mod_cars/mod_cars.h"
#include "game/sim/record/equipment.h"
#include "game/program/program.h"
#include "game/sim/stock.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

// Packs synthetic part tables and a program image into an ISO, opens it as a disc, and checks that
// the showroom works from that disc alone. Table files go from the part tree into the image, come
// back out through the disc's volume into a SpecDb, and meet the Program loaded from the same disc
// in a Showroom. The stock figures of a label are then compared with figures computed from its
// equipment. The database reads through a pointer into the disc, so the disc must stay alive as
// long as the database is used.
std::string text(const test::DbBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The program image is marked for the given release and stored with its load address. The ISO name
// is fixed, so a second call with the same folder writes to the same path.
std::unique_ptr<Disc> showroom_disc(const std::filesystem::path& dir, Release release) {
    test::PartDb parts;
    const Equipment car = test::full_car(parts);
    test::list_stock(parts, "stock_a", 2, 900, car);
    (void)parts.db();
    std::vector<test::GameFile> files;
    for (const auto& [path, bytes] : parts.tree().files()) files.push_back({path, text(bytes), false});
    test::GameDiscSpec spec = test::full_disc(files);
    const auto image = test::marked_release(release, test::race_program_bytes()).image();
    spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
    return Disc::open(test::make_game_iso(dir / "showroom.iso", spec).string());
}

db::SpecDb disc_db(Disc& disc) {
    torv::Volume* volume = disc.volume.get();
    return db::SpecDb(
        [volume](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // A path that is not on the volume gives nullopt, which keeps a missing file distinct
            // from an empty one.
            const auto* entry = volume->find(path);
            if (!entry) return std::nullopt;
            return volume->read(*entry);
        },
        [volume](const std::string& folder) { return volume->list_dir(folder); }, "american", db::standard_mod_builders());
}

TEST(ShowroomDisc, StockFiguresOfALabelOnTheDisc) {
    // Building the ISO needs xorriso; when the check for it fails, the test returns before any
    // expectation.
    if (!test::require_program("xorriso")) return;
    test::TempDir dir;
    // Disc, database and showroom live inside the loop body, so the first release's objects are
    // gone before the second image is written to the same path.
    for (const Release release : {Release::us, Release::japan}) {
        SCOPED_TRACE(static_cast<int>(release));
        const auto disc = showroom_disc(dir.path(), release);
        db::SpecDb db = disc_db(*disc);
        const Program program = Program::load(*disc, test::fake_spec());
        ASSERT_TRUE(program.full_game) << program.note;
        const Showroom showroom(db, program);
        const std::optional<ShowroomFigures> stock = showroom.stock("stock_a");
        ASSERT_TRUE(stock.has_value());
        EXPECT_GT(torv::ee::to_double(stock->power), 0.0);
        EXPECT_GT(stock->torque_rpm, 0);
        EXPECT_GT(torv::ee::to_double(stock->evaluation), 0.0);
        EXPECT_LE(torv::ee::to_double(stock->evaluation), 1.0);
        // The label's stock equipment at condition 1.0, bit for bit.
        Equipment equipment;
        ASSERT_TRUE(stock_car(db, program, "stock_a", equipment));
        const auto figures = showroom.figures(equipment, torv::ee::F{0x3F800000u});
        ASSERT_TRUE(figures.has_value());
        // Comparing bits instead of values allows no rounding tolerance: both routes must perform
        // the same float operations in the same order.
        EXPECT_EQ(stock->power.bits, figures->power.bits);
        EXPECT_EQ(stock->torque.bits, figures->torque.bits);
        EXPECT_EQ(stock->power_rpm, figures->power_rpm);
        EXPECT_EQ(stock->torque_rpm, figures->torque_rpm);
        EXPECT_EQ(stock->evaluation.bits, figures->evaluation.bits);
        EXPECT_EQ(stock->mass.bits, figures->mass.bits);
        EXPECT_EQ(stock->weight, figures->weight);
        EXPECT_FALSE(showroom.stock("no_such_car").has_value());
    }
}

} // namespace
} // namespace kelv::sim
