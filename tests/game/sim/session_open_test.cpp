#include "game/sim/session.h"

#include "game/disc/disc.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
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
    const Equipment car = test::full_car(parts);
    test::list_stock(parts, "stock_a", 2, 900, car);
    test::list_stock(parts, "stock_b", 3, 901, car);
    (void)parts.db();
    std::vector<test::GameFile> files;
    for (const auto& [path, bytes] : parts.tree().files()) files.push_back({path, text(bytes), false});
    const auto road = test::start_road({{32, 0, 100, 0}}).bytes();
    files.push_back({"crs/good", text(test::course_file({{1, test::bytes_of("VXM1")}, {55, road}}, 64)), false});
    files.push_back({"crs/bare", text(test::course_file({{1, test::bytes_of("VXM1")}, {32, test::env0_block(1.0f, 1.0f)}})), false});
    files.push_back({"crs/junk", "not a course at all", false});
    test::GameDiscSpec spec = test::full_disc(files);
    const auto image = test::marked_release(Release::us, test::race_program_bytes()).image();
    spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
    return Disc::open(test::make_game_iso(dir / "race.iso", spec).string());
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

// The disc's program is a full-edition build that the test's tables name as the US release.
TEST(SessionOpen, TwoStockCarsOnAGoodCourseArePublished) {
    if (!test::require_program("xorriso")) return;
    test::TempDir dir;
    const auto disc = race_disc(dir.path());
    const std::vector<std::string> cars{"stock_a", "stock_b"};
    const auto session = Session::open(*disc, "good", cars, test::fake_spec());
    ASSERT_TRUE(session->rules_on);
    const auto states = session->cars();
    ASSERT_EQ(states.size(), 2u);
    // One start place: the second car stands 8 m behind the first along the place's heading
    // (heading 0 faces +z).
    for (const race::CarState& s : states)
        for (float v : s.position) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(states[0].position[0], states[1].position[0], 0.01f);
    EXPECT_NEAR(states[0].position[2] - states[1].position[2], 8.0f, 0.05f);
    EXPECT_EQ(session->equipments[0].part(place::car), 2);
    EXPECT_EQ(session->equipments[1].part(place::car), 3);
    // Stepped as the tool's state hash runs it: a second of steps, the cars still published.
    session->step({}, 1.0f);
    EXPECT_EQ(session->step_count, 60u);
    for (const race::CarState& s : session->cars())
        for (float v : s.position) EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace kelv::sim
