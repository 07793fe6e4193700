#include "game/sim/session.h"

#include "game/disc/disc.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

std::string text(const test::DbBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A disc holding a car database, a course with a road, one without and a file that is no
// course.
std::unique_ptr<Disc> race_disc(const std::filesystem::path& dir) {
    test::PartDb parts;
    (void)test::full_car(parts);
    (void)parts.db();
    std::vector<test::GameFile> files;
    for (const auto& [path, bytes] : parts.tree().files()) files.push_back({path, text(bytes), false});
    const auto road = test::start_road({{32, 0, 100, 0}}).bytes();
    files.push_back({"crs/good", text(test::course_file({{1, test::bytes_of("VXM1")}, {55, road}}, 64)), false});
    files.push_back({"crs/bare", text(test::course_file({{1, test::bytes_of("VXM1")}, {32, test::env0_block(1.0f, 1.0f)}})), false});
    files.push_back({"crs/junk", "not a course at all", false});
    return Disc::open(test::make_game_iso(dir / "race.iso", test::full_disc(files)).string());
}

TEST(SessionOpen, NamesWhatTheDiscLacks) {
    if (!test::require_program("xorriso")) return;
    test::TempDir dir;
    const auto disc = race_disc(dir.path());
    struct Case {
        const char* course;
        std::vector<std::string> cars;
        std::string error;
    };
    for (const Case& c : {Case{"missing", {"any"}, "session: no course missing"},
                          Case{"junk", {"any"}, "session: junk is not a course"},
                          Case{"bare", {"any"}, "session: the course bare has no road"},
                          Case{"good", {"no_such_car"}, "session: no car no_such_car"}}) {
        std::string got = "no error";
        try {
            (void)Session::open(*disc, c.course, c.cars);
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.error) << c.course;
    }
}

} // namespace
} // namespace kelv::sim
