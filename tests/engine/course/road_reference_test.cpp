/*
 * Compares the road and AI line parsers with an independent Python script. For each of four seeds
 * the script writes two binary blocks and a text file of expected answers; the test parses the
 * blocks, then walks the text record by record. A counts record comes first, then records tagged
 * h, line or s, where a line record must precede its s records because it fills the sample list
 * they are checked against.
 */
#include "engine/course/ai_lines.h"
#include "engine/course/road.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// vxrw_reference.py writes a road of three segments (one a bridge) and an AI lines section
// from the layouts on its own, and works out heights and Catmull-Rom samples in double
// precision.
TEST(RoadReference, ParseHeightsAndSamplesAgreeWithPython) {
    // Without python3 there is nothing to compare with, so the test leaves before it creates a
    // directory.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const std::string script = std::string(KELV_COURSE_TEST_DIR) + "/vxrw_reference.py";
    for (int seed = 1; seed <= 4; ++seed) {
        const std::string tag = std::to_string(seed);
        const auto road_path = dir / ("road" + tag), lines_path = dir / ("lines" + tag), expect_path = dir / ("expect" + tag);
        ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' " + tag + " '" + road_path.string() + "' '" +
                                          lines_path.string() + "' '" + expect_path.string() + "'"),
                  0);
        const auto road_bytes = kelv::test::read_bytes(road_path);
        const auto road = torv::course::Road::parse(road_bytes);
        const auto lines = torv::course::AiLines::parse(kelv::test::read_bytes(lines_path));
        std::istringstream in(kelv::test::read_file(expect_path));
        std::string kind;
        std::size_t segments = 0, walls = 0, checkpoints = 0, triangles = 0;
        in >> kind >> segments >> walls >> checkpoints >> triangles;
        ASSERT_EQ(kind, "counts");
        ASSERT_EQ(road.segments.size(), segments);
        EXPECT_EQ(road.walls.size(), walls);
        EXPECT_EQ(road.checkpoints.size(), checkpoints);
        EXPECT_EQ(road.triangle_count(), triangles);
        // The repeated link to segment 2 is expected twice: parsing keeps duplicates and their
        // order.
        EXPECT_EQ(road.segments[1].links, (std::vector<std::uint16_t>{0, 2, 2}));
        int heights = 0, found = 0;
        std::vector<torv::course::Vec3> samples;
        int closed = 0;
        std::size_t sample_count = 0;
        while (in >> kind) {
            if (kind == "h") {
                float x = 0, z = 0;
                // Read as text, because the field holds either a number or the word none.
                std::string h;
                in >> x >> z >> h;
                ++heights;
                // The huge ceiling lets every surface qualify, so the answer is the topmost one at
                // that point.
                const auto answer = road.height_at(x, z, 1e30f);
                if (h == "none") {
                    EXPECT_FALSE(answer.has_value()) << seed << ": " << x << " " << z;
                } else {
                    ++found;
                    ASSERT_TRUE(answer.has_value()) << seed << ": " << x << " " << z;
                    EXPECT_NEAR(*answer, std::stod(h), 1e-4) << seed << ": " << x << " " << z;
                }
            } else if (kind == "line") {
                in >> closed >> sample_count;
                samples = lines.lines[0].sample(3.37f);
                EXPECT_EQ(lines.lines[0].closed, closed == 1);
                ASSERT_EQ(samples.size(), sample_count) << seed;
                EXPECT_TRUE(lines.lines[3].points.size() == 2 && !lines.lines[3].closed);
            } else if (kind == "s") {
                float x = 0, z = 0;
                in >> x >> z;
                ASSERT_FALSE(samples.empty());
                const auto& s = samples.front();
                EXPECT_NEAR(s.x, x, 1e-4) << seed;
                EXPECT_NEAR(s.z, z, 1e-4) << seed;
                // Samples are used up from the front, after the last use of the reference s. Any
                // left at the end mean the script listed fewer than the parser produced.
                samples.erase(samples.begin());
            }
        }
        EXPECT_EQ(heights, 300);
        // Guards against a run where nearly all queries miss the road and agree on none without
        // comparing a height.
        EXPECT_GT(found, 100);
        EXPECT_TRUE(samples.empty());
    }
}

} // namespace
