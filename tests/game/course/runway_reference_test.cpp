/*
 * Six seeds each drive a script that writes a road section and a text file of expected answers
 * into a temporary directory. Runway::parse reads the section; the text gives the table sizes
 * first and then one query point a line. The sizes are compared before the points go through
 * cluster_at and height_at.
 */
#include "game/course/runway.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using kelv::course::Runway;

// python3 writes random RNW4 roads with clusters, a tree and walls, and works out the height
// under points inside their triangles on its own, in double precision.
TEST(RunwayReference, HeightsAgreeWithAPlainBarycentricPass) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const std::string script = std::string(KELV_COURSE_TEST_DIR) + "/rnw4_reference.py";
    for (int seed = 1; seed <= 6; ++seed) {
        const auto section = dir / ("road" + std::to_string(seed) + ".rnw4");
        const auto expect = dir / ("road" + std::to_string(seed) + ".txt");
        ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' " + std::to_string(seed) + " '" + section.string() + "' '" +
                                          expect.string() + "'"),
                  0);
        const Runway r = Runway::parse(kelv::test::read_bytes(section));
        std::istringstream lines(kelv::test::read_file(expect));
        std::size_t vertices = 0, triangles = 0, clusters = 0, walls = 0;
        std::uint32_t depth = 0;
        lines >> vertices >> triangles >> clusters >> walls >> depth;
        EXPECT_EQ(r.vertices.size(), vertices);
        EXPECT_EQ(r.triangles.size(), triangles);
        EXPECT_EQ(r.clusters.size(), clusters);
        EXPECT_EQ(r.walls.size(), walls);
        EXPECT_EQ(r.depth, depth);
        EXPECT_EQ(r.tree.size(), (std::size_t{1} << depth) - 1);
        int points = 0, through_clusters = 0;
        float x, z, ceiling, height;
        int found;
        // Reading stops at the first line that does not give five values, so the count of 300
        // after the loop also catches a text file that is cut short or garbled.
        while (lines >> x >> z >> ceiling >> found >> height) {
            ++points;
            if (r.cluster_at(x, z) >= 0) ++through_clusters;
            float h = -1e9f;
            ASSERT_EQ(r.height_at(x, z, ceiling, h), found == 1) << seed << ": " << x << " " << z;
            if (found == 1) {
                EXPECT_NEAR(h, height, 1e-4) << seed << ": " << x << " " << z;
            }
        }
        EXPECT_EQ(points, 300);
        // Without this floor a seed could pass while cluster_at turned down nearly all its points.
        EXPECT_GT(through_clusters, 200) << seed;
    }
}

} // namespace
