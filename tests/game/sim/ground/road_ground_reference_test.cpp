/*
 * Checks the single-precision ground lookups against a script that works out the same values in
 * double precision. The test builds one random course of a bumpy mesh and a ring of gates, writes
 * it with the query points to a text file, runs the script on that file and reads the answers
 * back. Answers are matched by position, so the heights have to come first and the ring distances
 * after them, each in the order the points were written.
 */
#include "game/sim/ground/road_ground.h"

#include "game/course/runway.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

namespace {

using kelv::course::Runway;
using kelv::course::Vec3;

// python3 (road_ground_reference.py) works out plane heights under 1,000 points of a hilly
// mesh, and distances along a ring of gates, in double precision on its own.
TEST(RoadGroundReference, HeightsAndDistancesAgreeWithAPlainDoublePrecisionPass) {
    if (!kelv::test::require_program("python3")) return;
    // The fixed seed repeats the same draws on each run with a given standard library, so the
    // order of the calls on g is part of the test's data.
    std::mt19937 g(23);
    std::uniform_real_distribution<float> bump(0, 5);
    Runway r;
    const int n = 12;
    const float step = 7.5f;
    for (int zi = 0; zi <= n; ++zi)
        for (int xi = 0; xi <= n; ++xi) r.vertices.push_back({xi * step, bump(g), zi * step, -1, 0, 0});
    const auto id = [&](int xi, int zi) { return static_cast<std::uint16_t>(zi * (n + 1) + xi); };
    std::ostringstream text;
    const auto put_tri = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        r.triangles.push_back({a, b, c, 0, 0, 0});
        text << "tri";
        for (std::uint16_t k : {a, b, c}) text << " " << r.vertices[k].x << " " << r.vertices[k].y << " " << r.vertices[k].z;
        text << "\n";
    };
    // Nine significant digits give back any 32-bit float exactly, so the script works on the very
    // coordinates the ground holds. This has to come before the first put_tri call, since the
    // default of six digits would round them.
    text.precision(9);
    for (int zi = 0; zi < n; ++zi)
        for (int xi = 0; xi < n; ++xi) {
            put_tri(id(xi, zi), id(xi, zi + 1), id(xi + 1, zi));
            put_tri(id(xi + 1, zi), id(xi, zi + 1), id(xi + 1, zi + 1));
        }
    r.clusters.emplace_back();
    for (std::size_t i = 0; i < r.triangles.size(); ++i) r.clusters[0].triangles.push_back(static_cast<std::uint16_t>(i));
    r.bounds_min = {0, 0, 0};
    r.bounds_max = {n * step, 5, n * step};
    // The margin of 0.01 keeps points off the mesh's outer edge: with 12 x 7.5 = 90 they lie
    // between 0.01 and 89.99.
    std::uniform_real_distribution<float> across(0.01f, n * step - 0.01f);
    std::vector<Vec3> points;
    for (int i = 0; i < 1000; ++i) {
        points.push_back({across(g), 20, across(g)});
        text << "point " << points.back().x << " " << points.back().z << "\n";
    }
    // A ring of twelve gates with uneven spacing, left outside, distance by the centre line.
    const int gates = 12;
    double along = 0;
    std::vector<Vec3> centres;
    for (int k = 0; k < gates; ++k) {
        const double a = (k + 0.3 * std::sin(k)) * 2 * std::numbers::pi / gates;
        const auto p = [&](double radius) {
            return std::array<float, 3>{static_cast<float>(radius * std::cos(a)), 0, static_cast<float>(radius * std::sin(a))};
        };
        const auto c = p(50);
        if (k > 0) along += std::hypot(c[0] - centres.back().x, c[2] - centres.back().z);
        centres.push_back({c[0], 0, c[2]});
        r.checkpoints.push_back({p(58), c, p(42), static_cast<float>(along)});
        const auto& cp = r.checkpoints.back();
        text << "gate " << cp.first_side[0] << " " << cp.first_side[2] << " " << cp.centre[0] << " " << cp.centre[2] << " "
             << cp.second_side[0] << " " << cp.second_side[2] << " " << cp.distance << "\n";
    }
    // Distances are sums of straight chords between centres, so gate 0 has 0, and the lap adds the
    // chord from gate 11 back to gate 0.
    r.lap_length = static_cast<float>(along + std::hypot(centres[0].x - centres.back().x, centres[0].z - centres.back().z));
    text << "lap " << r.lap_length << "\n";
    std::uniform_real_distribution<float> radius(43, 57), angle(0, 2 * std::numbers::pi_v<float>);
    std::vector<Vec3> ring;
    for (int i = 0; i < 300; ++i) {
        const float a = angle(g), rr = radius(g);
        ring.push_back({rr * std::cos(a), 0, rr * std::sin(a)});
        text << "ring " << ring.back().x << " " << ring.back().z << "\n";
    }

    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "mesh.txt", text.str());
    const std::string script = std::string(KELV_SIM_TEST_DIR) + "/road_ground_reference.py";
    ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "mesh.txt").string() + "' '" +
                                      (dir / "expect.txt").string() + "'"),
              0);
    std::istringstream lines(kelv::test::read_file(dir / "expect.txt"));
    // The runway is moved away here, so r must not be read after this; points and ring already
    // hold what the comparison needs.
    const kelv::sim::RoadGround ground(std::make_shared<const Runway>(std::move(r)));
    int heights = 0, distances = 0;
    for (const Vec3& p : points) {
        std::string kind;
        ASSERT_TRUE(lines >> kind);
        ASSERT_EQ(kind, "h");
        double h = 0;
        lines >> h;
        kelv::sim::GroundHit hit;
        ASSERT_TRUE(ground.cast_down(p, hit)) << p.x << " " << p.z;
        EXPECT_NEAR(hit.height, h, 1e-4) << p.x << " " << p.z;
        ++heights;
    }
    for (const Vec3& p : ring) {
        std::string kind;
        ASSERT_TRUE(lines >> kind);
        float d = -1;
        int gate = -1;
        const bool found = ground.distance_along(p, d, &gate);
        ASSERT_EQ(found, kind == "d") << p.x << " " << p.z;
        // A miss that both sides agree on is skipped, so the count of 300 at the end is what
        // demands an answer for each ring point.
        if (!found) continue;
        double want = 0;
        int want_gate = 0;
        lines >> want >> want_gate;
        EXPECT_NEAR(d, want, 1e-3) << p.x << " " << p.z;
        EXPECT_EQ(gate, want_gate) << p.x << " " << p.z;
        ++distances;
    }
    EXPECT_EQ(heights, 1000);
    EXPECT_EQ(distances, 300);
}

} // namespace
