/*
 * Builds tyre meshes from small fixed shapes and compares them with values worked out by hand. A
 * detail record picks the segment count and the optional parts, and build_tyre combines it with a
 * shape into a tyre mesh and, in some cases, a second mesh for the band. The tests read vertices
 * at fixed offsets, so the order in which strips and discs are appended is part of what they pin.
 * Winding is checked separately, against the vertex normals.
 */
#include "engine/car_visuals/tyre.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv;

// Compares field by field, so a field added to TyreDetail stays unchecked until it gets a line
// here.
void expect_same(const TyreDetail& a, const TyreDetail& b) {
    EXPECT_EQ(a.segments, b.segments);
    EXPECT_EQ(a.shoulders, b.shoulders);
    EXPECT_EQ(a.back_faces, b.back_faces);
    EXPECT_EQ(a.band, b.band);
    EXPECT_EQ(a.inset, b.inset);
}

TEST(TyreDetails, LevelsAndMenu) {
    // Levels outside 0 to 2 are clamped to the nearer end.
    expect_same(race_tyre_detail(-3), race_tyre_detail(0));
    expect_same(race_tyre_detail(7), race_tyre_detail(2));
    expect_same(race_tyre_detail(0), TyreDetail{18, true, true, true, -0.004f});
    expect_same(race_tyre_detail(1), TyreDetail{12, true, true, false, -0.004f});
    expect_same(race_tyre_detail(2), TyreDetail{8, false, false, false, -0.004f});
    expect_same(menu_tyre_detail(), TyreDetail{30, true, true, true, 0.001f});
}

TEST(TyreMaterial, GreyLitRubber) {
    // 12.5 is none of the fixed values below, so finding it in the shininess shows that the
    // argument was passed on.
    const scene::Material m = tyre_material(12.5f);
    EXPECT_EQ(m.ambient, (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(m.diffuse, (std::array<float, 3>{0.15f, 0.15f, 0.15f}));
    EXPECT_EQ(m.specular, (std::array<float, 3>{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(m.emission, (std::array<float, 3>{}));
    EXPECT_EQ(m.emission2, (std::array<float, 3>{}));
    EXPECT_EQ(m.shininess, 12.5f);
    EXPECT_EQ(m.lighting_scale, 1.0f);
    EXPECT_EQ(m.material_lighting, 1);
    EXPECT_EQ(m.sheen, 0);
}

// The expected numbers below derive from this shape: radius 0.32 and half the width, 0.11, place
// the tread, 3 is the span of u once round the wheel, and 9 becomes the tread's shininess. Tests
// that need the two-sided kind copy it and set the flags.
const TyreShape kShape{0.32f, 0.22f, 0.1f, 0, 3.0f, 9.0f};

TEST(Tyre, EightSegmentsCloseTheStripAtTheFirstRing) {
    for (bool mirrored : {false, true}) {
        // The final 0.25 is an offset on u: round the wheel u runs from 3.25 down to 0.25, or the
        // other way when mirrored.
        const auto meshes = build_tyre(kShape, race_tyre_detail(2), 4, mirrored, 0.25f);
        ASSERT_EQ(meshes.size(), 1u);
        const scene::Mesh& tyre = meshes[0];
        EXPECT_EQ(tyre.name, "tyre");
        // Tread and outer sidewall (9 rings of 2), the disc (8).
        ASSERT_EQ(tyre.vertices.size(), 18u + 18u + 8u);
        // With two vertices a ring, the ninth ring starts at vertex 16. It repeats the first
        // ring's position instead of reusing its vertices, because u differs by the whole span
        // there.
        const auto& first = tyre.vertices[0];
        const auto& ninth = tyre.vertices[16];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ninth.position[k], first.position[k], 1e-6f);
        EXPECT_FLOAT_EQ(first.uv[0], mirrored ? 0.25f : 3.25f);
        EXPECT_FLOAT_EQ(ninth.uv[0], mirrored ? 3.25f : 0.25f);
        // Ring 0 at angle 0 (+z), ring 2 at a quarter turn (+y); tread at radius 0.32.
        EXPECT_NEAR(tyre.vertices[0].position[2], 0.32f, 1e-6f);
        EXPECT_NEAR(tyre.vertices[4].position[1], 0.32f, 1e-6f);
        // The outer face lies at inset - width / 2, the inner at width / 2.
        EXPECT_FLOAT_EQ(tyre.vertices[0].position[0], -0.004f - 0.11f);
        EXPECT_FLOAT_EQ(tyre.vertices[1].position[0], 0.11f);
        // The sidewall ignores mirroring.
        EXPECT_FLOAT_EQ(tyre.vertices[18].uv[0], 3.25f);
        ASSERT_EQ(tyre.primitives.size(), 2u);
        EXPECT_EQ(tyre.primitives[0].texture, 4);
        EXPECT_EQ(tyre.primitives[0].flags, 0u);
        EXPECT_EQ(tyre.primitives[0].material.shininess, 9.0f);
        EXPECT_EQ(tyre.primitives[0].material.material_lighting, 1);
        // Two strips of 8 quads with 6 indices each make 96, which is also where the black disc's
        // indices must start.
        EXPECT_EQ(tyre.primitives[0].index_count, 2u * 8u * 6u);
        EXPECT_EQ(tyre.primitives[1].texture, -1);
        EXPECT_EQ(tyre.primitives[1].flags, kTyreBlackFlags);
        EXPECT_EQ(tyre.primitives[1].first_index, 96u);
        // 8 points round the disc and no centre vertex give 8 - 2 = 6 triangles.
        EXPECT_EQ(tyre.primitives[1].index_count, 6u * 3u);
        EXPECT_EQ(tyre.primitives[1].material.material_lighting, 0);
        EXPECT_EQ(tyre.primitives[1].material.ambient, (std::array<float, 3>{0.2f, 0.2f, 0.2f}));
        EXPECT_EQ(tyre.vertices[36].color, 0xFF000000u);
    }
}

// Every triangle faces the way its vertex normals point.
TEST(Tyre, TrianglesFaceAlongTheirNormals) {
    TyreShape two = kShape;
    two.flags = kTyreTwoSided;
    for (const TyreShape& shape : {kShape, two})
        for (const TyreDetail& detail : {menu_tyre_detail(), race_tyre_detail(0), race_tyre_detail(1), race_tyre_detail(2)})
            for (bool mirrored : {false, true}) {
                const auto meshes = build_tyre(shape, detail, -1, mirrored, 0);
                // Just the tyre mesh is examined; a band, where the detail adds one, is left out.
                const scene::Mesh& m = meshes[0];
                int checked = 0;
                for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
                    const auto& a = m.vertices[m.indices[i]];
                    const auto& b = m.vertices[m.indices[i + 1]];
                    const auto& c = m.vertices[m.indices[i + 2]];
                    const float e1[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
                    const float e2[3] = {c.position[0] - a.position[0], c.position[1] - a.position[1], c.position[2] - a.position[2]};
                    // The cross product of two edges, whose direction follows from the winding
                    // order.
                    const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                    float dot = 0;
                    for (int k = 0; k < 3; ++k) dot += f[k] * (a.normal[k] + b.normal[k] + c.normal[k]);
                    // Zero passes, so a triangle without area does not fail.
                    EXPECT_GE(dot, 0.0f) << "triangle " << i / 3 << " segments " << detail.segments;
                    ++checked;
                }
                // Keeps an empty index list from passing unnoticed.
                EXPECT_GT(checked, 0);
            }
}

TEST(Tyre, TwoSidedTyreHasInnerWallsAndNoBand) {
    TyreShape two = kShape;
    two.flags = kTyreTwoSided;
    // Level 0 asks for a band, yet a two-sided tyre comes back as a single mesh.
    const auto meshes = build_tyre(two, race_tyre_detail(0), 0, false, 0);
    ASSERT_EQ(meshes.size(), 1u);
    // Tread, outer shoulder, outer sidewall, inner shoulder, inner sidewall: 5 strips of 19 rings;
    // two discs of 18; black tread, inner shoulder and inner sidewall strips.
    ASSERT_EQ(meshes[0].vertices.size(), 5u * 38u + 2u * 18u + 3u * 38u);
    // The disc is at the rim's radius: 0.32 - 0.075.
    const auto& disc = meshes[0].vertices[5 * 38];
    EXPECT_NEAR(disc.position[2], 0.245f, 1e-6f);
    // The outer face is on the negative x side, so this first disc faces the inner side.
    EXPECT_EQ(disc.normal, (std::array<float, 3>{1, 0, 0}));
}

TEST(Tyre, BandOfThirtySegmentsPeaksAtRingEight) {
    const auto meshes = build_tyre(kShape, menu_tyre_detail(), 0, false, 0);
    ASSERT_EQ(meshes.size(), 2u);
    const scene::Mesh& band = meshes[1];
    EXPECT_EQ(band.name, "band");
    ASSERT_EQ(band.vertices.size(), 16u * 3u);
    // Weights 256 - 4 (i - 8)^2 capped at 255; alpha of min(w, 128) / 128 × 255.
    const std::uint32_t alpha[16] = {0, 120, 223, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 223, 0};
    // The band spans the tyre's width shifted by 0.02 along the axle; the detail's inset does not
    // enter.
    const float xa = -0.11f + 0.02f, xb = 0.11f + 0.02f;
    std::size_t narrowest = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(band.vertices[3 * i].color, 0u) << i;
        // Ring 1 has weight 256 - 4 × 49 = 60 and alpha 60 / 128 × 255 = 119.5, stored as 120.
        // Ring 15 has the same weight by the formula but is expected at 0, so the band is
        // transparent at both ends.
        EXPECT_EQ(band.vertices[3 * i + 1].color, alpha[i] << 24) << i;
        EXPECT_EQ(band.vertices[3 * i + 2].color, alpha[i] << 24) << i;
        EXPECT_FLOAT_EQ(band.vertices[3 * i].position[0], xa);
        EXPECT_FLOAT_EQ(band.vertices[3 * i + 2].position[0], xb);
        // The middle vertex lies 128 / weight of the way across, so the largest weight brings it
        // nearest to xa: 128 / 255 = 0.502 at ring 8 against 128 / 252 = 0.508 at rings 7 and 9.
        if (band.vertices[3 * i + 1].position[0] < band.vertices[3 * narrowest + 1].position[0]) narrowest = i;
    }
    EXPECT_EQ(narrowest, 8u);
    EXPECT_NEAR(band.vertices[3 * 8 + 1].position[0], xa + (xb - xa) * 128.0f / 255.0f, 1e-6f);
    // Ring 3: weight 156.
    EXPECT_NEAR(band.vertices[3 * 3 + 1].position[0], xa + (xb - xa) * 128.0f / 156.0f, 1e-6f);
    // Ring 0 at angle 0: z on the wider radius, y lifted 3 mm.
    EXPECT_NEAR(band.vertices[0].position[2], std::sqrt(0.32f * 0.32f + 0.11f * 0.11f), 1e-6f);
    EXPECT_NEAR(band.vertices[0].position[1], 0.003f, 1e-7f);
    ASSERT_EQ(band.primitives.size(), 1u);
    EXPECT_EQ(band.primitives[0].flags, kTyreBandFlags);
    EXPECT_EQ(band.primitives[0].texture, -1);
    // 16 rings leave 15 gaps, each with two quads of 6 indices.
    EXPECT_EQ(band.primitives[0].index_count, 15u * 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(band.indices.begin(), band.indices.begin() + 12),
              (std::vector<std::uint32_t>{0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}));
}

} // namespace
