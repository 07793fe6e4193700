#include "engine/car_visuals/body_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace torv {
namespace {

using scene::Mesh;
using scene::Model;
using scene::Vertex;

Vertex vertex(std::array<float, 3> p, std::array<float, 3> n) {
    Vertex v;
    v.position = p;
    v.normal = n;
    return v;
}

constexpr float kHalf = 0.70710678f;

// A body along z from -2 to 1.5 m with one normal leaning sideways and one leaning up.
Model body(const std::string& mesh_name = "body") {
    Mesh mesh;
    mesh.name = mesh_name;
    mesh.vertices = {vertex({0.9f, 1.0f, 0.5f}, {kHalf, 0, kHalf}), vertex({0, 0, -1.0f}, {0, 0, 1}),
                     vertex({0, 0, 1.5f}, {kHalf, 0, kHalf}), vertex({-0.9f, 0.2f, -2.0f}, {0, kHalf, kHalf})};
    Model model;
    model.meshes.push_back(mesh);
    model.compute_bounds();
    return model;
}

// 4000 long, 2000 between the axles (a = 1 m), 1800 wide, 1400 high, to 4600, 2400, 1620, 1540:
// the wheelbase ratio is 1.2, the overhangs' 2200 / 2000 = 1.1, width 0.9, height 1.1.
constexpr BodyFit kFit{4000, 2000, 1800, 1400, 4600, 2400, 1620, 1540};

TEST(BodyFit, ScalesBetweenTheAxlesByTheWheelbaseAndTheOverhangsByTheirTotals) {
    Model model = body();
    fit_body(model, kFit);
    const auto& v = model.meshes[0].vertices;
    struct Want {
        std::array<float, 3> position, normal;
    };
    // Normals by hand: (1 / 0.9, 0, 1 / 1.2) normalised is (0.8, 0, 0.6); (1 / 0.9, 0, 1 / 1.1)
    // is (0.773957, 0, 0.633238); (0, 1 / 1.1, 1 / 1.1) keeps its direction.
    const std::vector<Want> want = {
        {{0.81f, 1.1f, 0.6f}, {0.8f, 0, 0.6f}},
        {{0, 0, -1.2f}, {0, 0, 1}},                     // |z| = a lands at half the wanted wheelbase
        {{0, 0, 1.75f}, {0.773957f, 0, 0.633238f}},     // 0.5 past the axle x 1.1, after 1.2
        {{-0.81f, 0.22f, -2.3f}, {0, kHalf, kHalf}},    // 1.0 past the axle x 1.1, after 1.2
    };
    ASSERT_EQ(v.size(), want.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[i].position[k], want[i].position[k], 2e-6f) << "vertex " << i << " axis " << k;
            EXPECT_NEAR(v[i].normal[k], want[i].normal[k], 2e-6f) << "normal " << i << " axis " << k;
        }
    EXPECT_NEAR(model.bounds_min[2], -2.3f, 2e-6f);
    EXPECT_NEAR(model.bounds_max[2], 1.75f, 2e-6f);
    EXPECT_NEAR(model.bounds_max[0], 0.81f, 2e-6f);
    EXPECT_NEAR(model.bounds_max[1], 1.1f, 2e-6f);
}

TEST(BodyFit, OverhangTotalsOfOneMillimetreOrLessUseTheWheelbaseRatio) {
    for (const BodyFit fit : {BodyFit{2001, 2000, 1800, 1400, 4600, 2400, 1800, 1400},
                              BodyFit{4000, 2000, 1800, 1400, 2401, 2400, 1800, 1400}}) {
        Model model = body();
        fit_body(model, fit);
        // 0.5 past the axle x 1.2, after 1.2; the normal (1, 0, 1) has its z divided by 1.2 too,
        // its x by a width ratio of 1: 1 / sqrt(1 + 1 / 1.44).
        EXPECT_NEAR(model.meshes[0].vertices[2].position[2], 1.8f, 2e-6f) << fit.length << " " << fit.wanted_length;
        EXPECT_NEAR(model.meshes[0].vertices[2].normal[0], 0.768221f, 2e-6f) << fit.length;
    }
}

TEST(BodyFit, WheelPartsKeepTheirShape) {
    Model wheel = body("wheel_fl");
    const Model before = wheel;
    fit_body(wheel, kFit);
    for (std::size_t i = 0; i < before.meshes[0].vertices.size(); ++i) {
        EXPECT_EQ(wheel.meshes[0].vertices[i].position, before.meshes[0].vertices[i].position) << i;
        EXPECT_EQ(wheel.meshes[0].vertices[i].normal, before.meshes[0].vertices[i].normal) << i;
    }
    // Only the prefix with its underscore marks a wheel part.
    Model wheels = body("wheels");
    fit_body(wheels, kFit);
    EXPECT_NEAR(wheels.meshes[0].vertices[1].position[2], -1.2f, 2e-6f);
}

TEST(BodyFit, AnUnusableFitChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        BodyFit fit;
    };
    const std::vector<Case> cases = {
        {"zero_wheelbase", {4000, 0, 1800, 1400, 4600, 2400, 1620, 1540}},
        {"negative_width", {4000, 2000, -1800, 1400, 4600, 2400, 1620, 1540}},
        {"zero_height", {4000, 2000, 1800, 0, 4600, 2400, 1620, 1540}},
        {"zero_wanted_wheelbase", {4000, 2000, 1800, 1400, 4600, 0, 1620, 1540}},
        {"nan_wheelbase", {4000, nan, 1800, 1400, 4600, 2400, 1620, 1540}},
        {"infinite_wanted_width", {4000, 2000, 1800, 1400, 4600, 2400, inf, 1540}},
        {"nan_wanted_length", {4000, 2000, 1800, 1400, nan, 2400, 1620, 1540}},
    };
    for (const Case& c : cases) {
        Model model = body();
        model.bounds_min = {-9, -9, -9};
        fit_body(model, c.fit);
        const Model before = body();
        for (std::size_t i = 0; i < before.meshes[0].vertices.size(); ++i) {
            EXPECT_EQ(model.meshes[0].vertices[i].position, before.meshes[0].vertices[i].position) << c.name;
            EXPECT_EQ(model.meshes[0].vertices[i].normal, before.meshes[0].vertices[i].normal) << c.name;
        }
        EXPECT_EQ(model.bounds_min, (std::array<float, 3>{-9, -9, -9})) << c.name;
    }
}

} // namespace
} // namespace torv
