/*
 * Builds small bodies with flat-coloured textures, runs mark_car_glass and checks which primitives
 * carry kGlassBit. Marking goes in stages: dark grey faces high on the body come first, then faces
 * that share their exact corners, then dark faces close to them, and this last stage can split a
 * primitive in two. The later stages build on the first, so most tests add a dark grey window
 * before the primitive they examine.
 */
#include "engine/car_visuals/car_glass.h"

#include <gtest/gtest.h>

namespace {

using namespace torv;
using V3 = std::array<float, 3>;
using Tri = std::array<V3, 3>;

// The values are indices into the texture list of model_with_textures, so both must keep the same
// order.
enum Texture : std::int32_t { kDarkGrey, kBright, kTinted, kBlack };

// Textures: dark grey (40, 40, 40), grey of brightness 101, a red of brightness 100 and
// colour spread 41, and black (dark share 0).
scene::Model model_with_textures() {
    scene::Model m;
    // Red is the low byte: 0xFF3B3B64 is red 100 with green and blue 59, a spread of 41.
    for (std::uint32_t texel : {0xFF282828u, 0xFF656565u, 0xFF3B3B64u, 0xFF000000u}) {
        scene::Texture t;
        t.width = 2;
        t.height = 2;
        t.texels.assign(4, texel);
        m.textures.push_back(t);
    }
    return m;
}

// Appends a primitive of these triangles (each with its own vertices).
std::size_t add(scene::Mesh& mesh, std::uint32_t flags, std::int32_t texture, const std::vector<Tri>& triangles) {
    scene::Primitive p;
    // Taken before the loop appends, so that the difference afterwards is this primitive's own
    // index count.
    p.first_index = static_cast<std::uint32_t>(mesh.indices.size());
    p.flags = flags;
    p.texture = texture;
    for (const Tri& t : triangles)
        for (const V3& v : t) {
            scene::Vertex vertex;
            vertex.position = v;
            // Corners are not shared between triangles, so equal corners can be found only by
            // position, not by index.
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
            mesh.vertices.push_back(vertex);
        }
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size()) - p.first_index;
    mesh.primitives.push_back(p);
    return mesh.primitives.size() - 1;
}

// A body from y 0 to 1: the glass line is at 0.45.
scene::Mesh body(const char* name = "body") {
    scene::Mesh mesh;
    mesh.name = name;
    // Primitive 0 gives the body its height. With no flags and no texture it is not a candidate
    // for glass, and primitives added later start at 1.
    add(mesh, 0, -1, {{V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}}});
    return mesh;
}

// The lowest corner is at y 0.6, so the limit of 5 cm below the window is 0.55.
const Tri kWindow{V3{0, 0.6f, 0}, V3{1, 0.6f, 0}, V3{0, 0.9f, 0}};

bool glass(const scene::Mesh& mesh, std::size_t primitive) { return (mesh.primitives[primitive].flags & kGlassBit) != 0; }

TEST(CarGlass, FirstPassTakesDarkGreyFacesAboveTheGlassLine) {
    struct Case {
        const char* name;
        std::int32_t texture;
        Tri triangle;
        std::uint32_t flags;
        bool glass;
    };
    // A face counts only if all its corners are above the line: exactly 0.45 is not enough, and
    // one corner at 0.44 rules out the whole face. Flags 3 contain bit 1 and still fail, so the
    // bit alone does not qualify.
    const Case cases[] = {
        {"dark_grey_high", kDarkGrey, kWindow, 1, true},
        {"brightness_101", kBright, kWindow, 1, false},
        {"colour_spread_41", kTinted, kWindow, 1, false},
        {"on_the_glass_line", kDarkGrey, {V3{0, 0.45f, 0}, V3{1, 0.45f, 0}, V3{0, 0.45f, 1}}, 1, false},
        {"dipping_below_the_line", kDarkGrey, {V3{0, 0.44f, 0}, V3{1, 0.6f, 0}, V3{0, 0.9f, 0}}, 1, false},
        {"other_flags", kDarkGrey, kWindow, 3, false},
        {"no_texture", -1, kWindow, 1, false},
    };
    for (const Case& c : cases) {
        scene::Model m = model_with_textures();
        m.meshes.push_back(body());
        const std::size_t p = add(m.meshes[0], c.flags, c.texture, {c.triangle});
        mark_car_glass(m);
        EXPECT_EQ(glass(m.meshes[0], p), c.glass) << c.name;
        EXPECT_FALSE(glass(m.meshes[0], 0)) << c.name;
    }
}

TEST(CarGlass, OnlyMeshesNamedBody) {
    // The name must match in full and in case; a prefix is not enough.
    for (const char* name : {"body2", "wheel", "Body"}) {
        scene::Model m = model_with_textures();
        m.meshes.push_back(body(name));
        const std::size_t p = add(m.meshes[0], 1, kDarkGrey, {kWindow});
        mark_car_glass(m);
        EXPECT_FALSE(glass(m.meshes[0], p)) << name;
    }
}

TEST(CarGlass, ExactCornerMatchesJoin) {
    scene::Model m = model_with_textures();
    m.meshes.push_back(body());
    scene::Mesh& mesh = m.meshes[0];
    add(mesh, 1, kDarkGrey, {kWindow});
    // Bright faces that share the window's corners, with one of the exact-pass bits.
    const std::size_t same = add(mesh, 0x10, kBright, {{kWindow[2], kWindow[0], kWindow[1]}});
    const std::size_t masked = add(mesh, 0x400, kBright, {kWindow});
    // One corner is 0.1 mm off, which already breaks the match.
    const std::size_t off = add(mesh, 0x10, kBright, {{kWindow[0], kWindow[1], V3{0, 0.9001f, 0}}});
    // All corners match here, but the flags lack the needed bits.
    const std::size_t no_bit = add(mesh, 0x1, kBright, {kWindow});
    mark_car_glass(m);
    EXPECT_TRUE(glass(m.meshes[0], same));
    EXPECT_TRUE(glass(m.meshes[0], masked));
    EXPECT_FALSE(glass(m.meshes[0], off));
    EXPECT_FALSE(glass(m.meshes[0], no_bit));
}

TEST(CarGlass, BodyWithoutFirstPassGlassIsUnchanged) {
    scene::Model m = model_with_textures();
    m.meshes.push_back(body());
    // The bright window fails the first stage, so the black face after it, placed like kNear, has
    // no glass to be near to.
    add(m.meshes[0], 1, kBright, {kWindow});
    add(m.meshes[0], 0x4, kBlack, {{V3{0, 0.6f, 0.1f}, V3{0.5f, 0.6f, 0.1f}, V3{0, 0.85f, 0.1f}}});
    const scene::Mesh before = m.meshes[0];
    mark_car_glass(m);
    ASSERT_EQ(m.meshes[0].primitives.size(), before.primitives.size());
    for (std::size_t i = 0; i < before.primitives.size(); ++i) EXPECT_EQ(m.meshes[0].primitives[i].flags, before.primitives[i].flags);
    EXPECT_EQ(m.meshes[0].indices, before.indices);
}

// 10 cm in front of the window, area 0.0625.
const Tri kNear{V3{0, 0.6f, 0.1f}, V3{0.5f, 0.6f, 0.1f}, V3{0, 0.85f, 0.1f}};
// 10 cm in front, area 0.005.
const Tri kSmallNear{V3{0, 0.6f, 0.1f}, V3{0.1f, 0.6f, 0.1f}, V3{0, 0.7f, 0.1f}};
// 50 cm in front.
const Tri kFar{V3{0, 0.6f, 0.5f}, V3{0.5f, 0.6f, 0.5f}, V3{0, 0.85f, 0.5f}};
// Close enough but below the window's bottom less 5 cm.
const Tri kLow{V3{0, 0.5f, 0.05f}, V3{0.5f, 0.54f, 0.05f}, V3{0, 0.7f, 0.05f}};

TEST(CarGlass, SecondPassSplitsNearFromFar) {
    struct Case {
        const char* name;
        std::vector<Tri> triangles;
        std::uint32_t flags;
        std::int32_t texture;
        std::vector<std::pair<std::size_t, bool>> parts;  // triangle count and glass bit per primitive
    };
    // Too little near area leaves the primitive whole and unmarked, as with 0.005. In near_and_far
    // only kNear qualifies: kFar is 50 cm away, and kLow reaches down to 0.5, below the limit of
    // 0.55.
    const Case cases[] = {
        {"all_near", {kNear}, 0x4, kBlack, {{1, true}}},
        {"small_near_area", {kSmallNear, kFar}, 0x4, kBlack, {{2, false}}},
        {"near_and_far", {kFar, kNear, kLow}, 0x4, kBlack, {{2, false}, {1, true}}},
        {"without_bit_4", {kNear}, 0x8, kBlack, {{1, false}}},
        {"with_a_first_pass_bit", {kNear}, 0x4 | 0x2, kBlack, {{1, false}}},
        {"dark_share_high", {kNear}, 0x4, kDarkGrey, {{1, false}}},
    };
    for (const Case& c : cases) {
        scene::Model m = model_with_textures();
        m.meshes.push_back(body());
        add(m.meshes[0], 1, kDarkGrey, {kWindow});
        add(m.meshes[0], c.flags, c.texture, c.triangles);
        const std::vector<std::uint32_t> indices_before = m.meshes[0].indices;
        mark_car_glass(m);
        const scene::Mesh& mesh = m.meshes[0];
        // The first two primitives are the body and the window.
        ASSERT_EQ(mesh.primitives.size(), 2 + c.parts.size()) << c.name;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const scene::Primitive& p = mesh.primitives[2 + i];
            EXPECT_EQ(p.index_count, 3 * c.parts[i].first) << c.name << " " << i;
            EXPECT_EQ((p.flags & kGlassBit) != 0, c.parts[i].second) << c.name << " " << i;
            // Marking may add the glass bit but must keep the other flags, on both halves of a
            // split too.
            EXPECT_EQ(p.flags & ~kGlassBit, c.flags) << c.name;
        }
        if (c.parts.size() == 2) {
            // The far indices, then the near ones, appended after the old list.
            ASSERT_EQ(mesh.indices.size(), indices_before.size() + 9) << c.name;
            const std::uint32_t first = 6;  // the examined primitive's first vertex and index
            EXPECT_EQ(mesh.primitives[2].first_index, indices_before.size());
            EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + static_cast<std::ptrdiff_t>(indices_before.size()), mesh.indices.end()),
                      (std::vector<std::uint32_t>{first + 0, first + 1, first + 2, first + 6, first + 7, first + 8, first + 3, first + 4, first + 5}));
        }
    }
}

TEST(CarGlass, BrokenPrimitivesAreLeftAlone) {
    scene::Model m = model_with_textures();
    m.meshes.push_back(body());
    add(m.meshes[0], 1, kDarkGrey, {kWindow});
    const std::size_t p = add(m.meshes[0], 1, kDarkGrey, {kWindow});
    // The mesh has 9 vertices, so index 999 points past them.
    m.meshes[0].indices.back() = 999;
    scene::Primitive past = m.meshes[0].primitives[1];
    // Starts past the end of the index list, which holds 9 entries.
    past.first_index = 1000;
    m.meshes[0].primitives.push_back(past);
    past.first_index = 0;
    // Four indices do not make whole triangles.
    past.index_count = 4;
    m.meshes[0].primitives.push_back(past);
    mark_car_glass(m);
    // The intact window is still marked, so a broken primitive must not stop work on the rest.
    EXPECT_TRUE(glass(m.meshes[0], 1));
    EXPECT_FALSE(glass(m.meshes[0], p));
    EXPECT_FALSE(glass(m.meshes[0], 3));
    EXPECT_FALSE(glass(m.meshes[0], 4));
}

} // namespace

namespace {

// Windows spread over a 4 m square: each examined face's centroid is 4 cm under the window
// plane and either within reach of one window (about 10 cm beside it) or out of reach of
// every one, in every direction and across the whole square.
TEST(CarGlass, NearnessHoldsAcrossTheWholeBody) {
    scene::Model m = model_with_textures();
    m.meshes.push_back(body());
    scene::Mesh& mesh = m.meshes[0];
    std::vector<std::pair<std::size_t, bool>> examined;
    const float step = 0.5f;
    std::vector<V3> centres;
    // The 81 windows span x -2.03 to 1.97 and z -1.97 to 2.03, so cells on both sides of zero are
    // searched.
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 9; ++k) centres.push_back(V3{-2.03f + step * static_cast<float>(i), 0.8f, -1.97f + step * static_cast<float>(k)});
    for (const V3& c : centres)
        add(mesh, 1, kDarkGrey, {{V3{c[0] - 0.05f, 0.8f, c[2] - 0.05f}, V3{c[0] + 0.05f, 0.8f, c[2] - 0.05f}, V3{c[0], 0.8f, c[2] + 0.05f}}});
    // Each offset pairs with the entry of near at the same place. 0.25 is half the step, midway
    // between two windows, so the neighbour is out of reach as well.
    const V3 offsets[] = {{0.15f, 0, 0}, {-0.15f, 0, 0}, {0, 0, 0.14f}, {0, 0, -0.14f}, {0.25f, 0, 0.25f}, {-0.25f, 0, 0}, {0, 0, 0.25f}};
    const bool near[] = {true, true, true, true, false, false, false};
    for (std::size_t n = 0; n < centres.size(); ++n) {
        for (std::size_t o = 0; o < 7; ++o) {
            // Keeps a third of the pairs, 189 of 567, and still uses every offset at some windows.
            if ((n + o) % 3 != 0) continue;
            const V3 at{centres[n][0] + offsets[o][0], 0.76f, centres[n][2] + offsets[o][2]};
            // Centroid at `at`, area 0.09.
            const std::size_t p = add(mesh, 0x4, kBlack,
                                      {{V3{at[0] - 0.3f, 0.76f, at[2] - 0.1f}, V3{at[0] + 0.3f, 0.76f, at[2] - 0.1f}, V3{at[0], 0.76f, at[2] + 0.2f}}});
            examined.emplace_back(p, near[o]);
        }
    }
    mark_car_glass(m);
    // A single triangle is near or far as a whole, so nothing is split and the noted primitive
    // numbers stay valid.
    ASSERT_EQ(m.meshes[0].primitives.size(), 1 + centres.size() + examined.size());
    int nears = 0;
    for (const auto& [p, expected] : examined) {
        EXPECT_EQ(glass(m.meshes[0], p), expected) << p;
        nears += expected;
    }
    // Of the 189 faces 108 are expected near; the bound shows that the test did not pass on far
    // faces alone.
    EXPECT_GT(nears, 50);
}

} // namespace
