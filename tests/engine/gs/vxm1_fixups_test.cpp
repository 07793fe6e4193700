/*
 * Checks the repairs made to textures and meshes after conversion: colours spread into transparent
 * texels, clamp flags and UV regions set from the coordinates in use, and overlay flags set on
 * primitives that lie on others. The fixups edit their argument in place, and the two mesh passes
 * return how many primitives they marked, so the tests check both count and flags. Small builders
 * make textures of a few texels and meshes of a few triangles, which keeps the expected averages
 * and edges easy to work out by hand.
 */
#include "engine/gs/vxm1_fixups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace torv;
using namespace torv::vxm1;

// Red is the lowest byte and alpha the highest. Arguments are not masked, so a value above 255
// would spill into the next channel.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Texels are stored row by row, so (x, y) is at y * w + x. One operand is widened first so that
// the product is not computed in 32 bits.
scene::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
    scene::Texture t;
    t.width = w;
    t.height = h;
    t.texels.assign(std::size_t{w} * h, fill);
    return t;
}

TEST(ColourCut, FullyTransparentOrOpaqueOrMismatchedTexturesStay) {
    // An opaque texture has nothing to fill, and a fully transparent one has no colour to fill
    // from.
    for (std::uint32_t fill : {rgba(10, 20, 30, 0), rgba(10, 20, 30, 255)}) {
        scene::Texture t = texture(3, 3, fill);
        const auto before = t.texels;
        colour_cut_texels(t, true, true);
        EXPECT_EQ(t.texels, before);
    }
    scene::Texture bad = texture(3, 3, rgba(1, 2, 3, 255));
    // The centre texel is made transparent so that there would be work to do. Only the count, 8
    // texels for a 3 x 3 size, makes the function leave the texture alone.
    bad.texels[4] = 0;
    bad.texels.pop_back();
    const auto before = bad.texels;
    colour_cut_texels(bad, true, true);
    EXPECT_EQ(bad.texels, before);
}

// A 3 x 3 texture whose top-left corner is transparent: its neighbours inside are (1,0), (0,1),
// (1,1); with wrapping also the far column and row: (2,0), (2,1), (0,2), (1,2), (2,2).
TEST(ColourCut, CornerTakesColoursAcrossEdgesOnlyWithWrapping) {
    scene::Texture t = texture(3, 3, 0);
    // Red is ten times the texel index, so a sum shows which neighbours were counted: (2,1) is
    // index 5 and adds 50.
    for (std::uint32_t i = 1; i < 9; ++i) t.texels[i] = rgba(i * 10, 0, 0, 255);
    // The function works in place, so each setting of the two wrap flags needs its own texture.
    scene::Texture inner = t;
    colour_cut_texels(inner, false, false);
    // (1,0)=10, (0,1)=30, (1,1)=40: (80 + 1) / 3 = 27.
    EXPECT_EQ(inner.texels[0], rgba(27, 0, 0, 0));
    colour_cut_texels(t, true, true);
    // All eight others: 10+20+...+80 = 360, (360 + 4) / 8 = 45.
    EXPECT_EQ(t.texels[0], rgba(45, 0, 0, 0));
    scene::Texture only_u = texture(3, 3, 0);
    for (std::uint32_t i = 1; i < 9; ++i) only_u.texels[i] = rgba(i * 10, 0, 0, 255);
    colour_cut_texels(only_u, true, false);
    // Adds column 2 of rows 0 and 1: 10+30+40+20+50 = 150, (150 + 2) / 5 = 30.
    EXPECT_EQ(only_u.texels[0], rgba(30, 0, 0, 0));
}

// Each pass must read the colours as they stood when it began. Filled in place, column 2 would
// take red from column 1 before column 3 had any green. Filled texels keep alpha 0 but count as
// sources in the next pass.
TEST(ColourCut, TwoWideBandFillsInTwoPassesFromTheFirstPassColours) {
    scene::Texture t = texture(5, 3, 0);
    // Columns 0 and 4 coloured; 1, 2, 3 transparent: pass one fills columns 1 and 3, pass two
    // column 2 from them.
    for (std::uint32_t y = 0; y < 3; ++y) {
        t.texels[y * 5 + 0] = rgba(100, 0, 0, 255);
        t.texels[y * 5 + 4] = rgba(0, 200, 0, 255);
    }
    colour_cut_texels(t, false, false);
    for (std::uint32_t y = 0; y < 3; ++y) {
        // Column 1 sees only column 0 as coloured: two texels for the border rows and three for
        // the middle one, and the rounded mean is 100 in both cases.
        EXPECT_EQ(t.texels[y * 5 + 1], rgba(100, 0, 0, 0));
        EXPECT_EQ(t.texels[y * 5 + 3], rgba(0, 200, 0, 0));
    }
    // Row 0's middle sees (1,0),(3,0),(1,1),(3,1): R (200+2)/4 = 50, G (400+2)/4 = 100.
    EXPECT_EQ(t.texels[2], rgba(50, 100, 0, 0));
    // Row 1's middle sees six: R (300+3)/6 = 50, G (600+3)/6 = 100.
    EXPECT_EQ(t.texels[7], rgba(50, 100, 0, 0));
}

// A texture 4 wide whose left half is black and right half white.
scene::Texture halves() {
    scene::Texture t = texture(4, 4, rgba(0, 0, 0, 255));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 2; x < 4; ++x) t.texels[y * 4 + x] = rgba(255, 255, 255, 255);
    return t;
}

// The bound is a texture coordinate along one axis, and high tells whether it is the upper or the
// lower end of the used range.
struct EdgeCase {
    const char* name;
    float bound;
    bool high;
    bool differs;
};

class EdgeDiffers : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeDiffers, OnTexelEdgesOnly) {
    const EdgeCase& c = GetParam();
    // Axis 0 is u, and the last two arguments are the used range along the other axis, here the
    // full height.
    EXPECT_EQ(edge_differs(halves(), 0, c.bound, c.high, 0, 1), c.differs);
}

// The bound times the width of 4 gives the place in texels. 0.5 is 2, where black meets white, and
// 0.51 is 2.04, close enough to count as the same edge. 0.25 is 1, with black on both sides, and
// 0.3 is 1.2, inside a texel. 1.0 is the outer border, with no texel beyond it to compare.
INSTANTIATE_TEST_SUITE_P(Vxm1, EdgeDiffers,
                         ::testing::Values(EdgeCase{"upper_at_the_change", 0.5f, true, true},
                                           EdgeCase{"lower_at_the_change", 0.5f, false, true},
                                           EdgeCase{"inside_the_black_half", 0.25f, true, false},
                                           EdgeCase{"off_a_texel_edge", 0.3f, true, false},
                                           EdgeCase{"near_an_edge", 0.51f, false, true},
                                           EdgeCase{"outer_border", 1.0f, true, false},
                                           EdgeCase{"not_a_number", std::numeric_limits<float>::quiet_NaN(), true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeDiffersAxes, QuarterIsAnEdgeOfFourTexelsAndVRunsDown) {
    scene::Texture t = texture(4, 4, rgba(0, 0, 0, 255));
    for (std::uint32_t x = 0; x < 4; ++x) t.texels[x] = rgba(255, 0, 0, 255); // row 0
    // Along v, 0.25 * 4 = 1 is the edge between the red row 0 and the black row 1. Along u the
    // same bound sees no change, since each row has one colour.
    EXPECT_TRUE(edge_differs(t, 1, 0.25f, false, 0, 1));
    EXPECT_FALSE(edge_differs(t, 0, 0.25f, false, 0, 1));
    EXPECT_FALSE(edge_differs(t, 1, 0.3f, false, 0, 1));
    // A used range across that misses the difference sees none.
    scene::Texture one = texture(4, 4, rgba(0, 0, 0, 255));
    one.texels[0] = rgba(255, 255, 255, 255);
    // Only texel (0,0) differs. The range 0 to 0.25 across covers its column, while 0.5 to 1
    // covers columns 2 and 3 and misses it.
    EXPECT_TRUE(edge_differs(one, 1, 0.25f, false, 0, 0.25f));
    EXPECT_FALSE(edge_differs(one, 1, 0.25f, false, 0.5f, 1));
}

// A quad whose UVs equal its x and y, with v running over the full 0 to 1. Only the u range
// varies, so the caller decides what happens on that axis alone.
scene::Mesh strip_mesh(float u0, float u1) {
    scene::Mesh m;
    for (float v : {0.0f, 1.0f})
        for (float u : {u0, u1}) {
            scene::Vertex x;
            x.position = {u, v, 0};
            x.uv = {u, v};
            m.vertices.push_back(x);
        }
    m.indices = {0, 1, 2, 2, 1, 3};
    scene::Primitive p;
    p.texture = 0;
    p.index_count = 6;
    m.primitives.push_back(p);
    return m;
}

TEST(MarkInsideUvs, BorderConfinesTheRegion) {
    const std::vector<scene::Texture> sharp = {halves()};
    scene::Mesh m = strip_mesh(0, 0.5f);
    EXPECT_EQ(mark_inside_uvs(m, nullptr, &sharp), 1);
    EXPECT_EQ(m.primitives[0].flags, kFlagClampU | kFlagClampV);
    // The upper u bound 0.5 lies on the black and white edge, where filtering would bring in the
    // neighbouring colour, so the region stops there. The lower bound 0 and both v bounds lie on
    // the outer border and leave v unconfined.
    EXPECT_EQ(m.primitives[0].uv_region, (std::array<float, 4>{0, 0, 0.5f, 0}));

    const std::vector<scene::Texture> uniform = {texture(4, 4, rgba(9, 9, 9, 255))};
    scene::Mesh u = strip_mesh(0, 0.5f);
    EXPECT_EQ(mark_inside_uvs(u, nullptr, &uniform), 1);
    EXPECT_EQ(u.primitives[0].flags, kFlagClampU | kFlagClampV);
    // Nothing differs across 0.5 in a texture of one colour, so no region is set and the clamp
    // flags are enough.
    EXPECT_EQ(u.primitives[0].uv_region, (std::array<float, 4>{}));
}

TEST(MarkInsideUvs, WrappingCoordinatesAndSkippedPrimitives) {
    scene::Mesh m = strip_mesh(-0.5f, 1.5f);
    std::vector<scene::Vertex> extra = m.vertices;
    EXPECT_EQ(mark_inside_uvs(m, nullptr, nullptr), 1);
    // U runs from -0.5 to 1.5 and needs repeating, so only v, which stays within 0 to 1, may be
    // clamped.
    EXPECT_EQ(m.primitives[0].flags, kFlagClampV);
    // The extra list widens the bounds: v beyond 1 there takes the V flag away.
    scene::Mesh n = strip_mesh(0, 1);
    // The second list is as long as the mesh's own vertices, so the same indices reach into it.
    for (auto& v : extra) v.uv = {0.5f, 2};
    EXPECT_EQ(mark_inside_uvs(n, &extra, nullptr), 1);
    EXPECT_EQ(n.primitives[0].flags, kFlagClampU);
    // Untextured, environment-mapped or empty primitives are left alone; indices past the
    // lists are not read.
    for (int variant = 0; variant < 4; ++variant) {
        scene::Mesh s = strip_mesh(0, 1);
        scene::Primitive& p = s.primitives[0];
        if (variant == 0) p.texture = -1;
        if (variant == 1) p.reflection_mode = 2;
        if (variant == 2) p.flags = kFlagEnvMap;
        if (variant == 3) p.index_count = 0;
        EXPECT_EQ(mark_inside_uvs(s, nullptr, nullptr), 0) << variant;
    }
    scene::Mesh past = strip_mesh(0, 1);
    // Both kinds of overrun at once: a count of 600 over 6 indices, and an index of 99 over 4
    // vertices. The entries that can be read still give bounds, so the primitive is marked.
    past.primitives[0].index_count = 600;
    past.indices[2] = 99;
    EXPECT_EQ(mark_inside_uvs(past, nullptr, nullptr), 1);
}

// A wall quad (z 0, primitive of its own) and a decal quad above it.
scene::Mesh wall_and_decal(float height, bool decal_first) {
    scene::Mesh m;
    auto add_quad = [&](float x0, float x1, float z) {
        // Taken before the four vertices are added, so that the quad's indices refer to its own
        // corners.
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        for (float y : {0.0f, 1.0f})
            for (float x : {x0, x1}) {
                scene::Vertex v;
                v.position = {x, y, z};
                m.vertices.push_back(v);
            }
        scene::Primitive p;
        p.first_index = static_cast<std::uint32_t>(m.indices.size());
        p.index_count = 6;
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) m.indices.push_back(base + i);
        m.primitives.push_back(p);
    };
    // The order of the two calls is the order of the primitives, and that decides which one
    // becomes the overlay.
    if (decal_first) add_quad(0.25f, 0.75f, height);
    add_quad(0, 1, 0);
    if (!decal_first) add_quad(0.25f, 0.75f, height);
    return m;
}

TEST(CoplanarOverlays, LaterPrimitiveOfACoplanarPairIsTheOverlay) {
    scene::Mesh m = wall_and_decal(0.004f, false);
    EXPECT_EQ(mark_coplanar_overlays(m), 1);
    EXPECT_EQ(m.primitives[0].flags, 0u);
    EXPECT_EQ(m.primitives[1].flags, kFlagCoplanarOverlay);

    // At a distance of 0.01 the quads no longer count as lying in one plane, while 0.004 still
    // does.
    scene::Mesh far = wall_and_decal(0.01f, false);
    EXPECT_EQ(mark_coplanar_overlays(far), 0);

    // With the decal first, the larger wall is flagged instead: position in the list decides, not
    // size.
    scene::Mesh first = wall_and_decal(0.004f, true);
    EXPECT_EQ(mark_coplanar_overlays(first), 1);
    EXPECT_EQ(first.primitives[0].flags, 0u);
    EXPECT_EQ(first.primitives[1].flags, kFlagCoplanarOverlay);

    scene::Mesh base_without_depth = wall_and_decal(0.004f, false);
    // A primitive that writes no depth cannot clash with what is drawn over it, so it does not
    // serve as a base.
    base_without_depth.primitives[0].flags = kFlagNoDepthWrite;
    EXPECT_EQ(mark_coplanar_overlays(base_without_depth), 0);
}

using Triangle = std::array<std::array<float, 3>, 3>;

// One primitive per list of triangles, in order.
scene::Mesh from_triangles(const std::vector<std::vector<Triangle>>& primitives) {
    scene::Mesh m;
    for (const auto& tris : primitives) {
        scene::Primitive p;
        p.first_index = static_cast<std::uint32_t>(m.indices.size());
        for (const Triangle& t : tris)
            for (const auto& corner : t) {
                scene::Vertex v;
                v.position = corner;
                m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
                m.vertices.push_back(v);
            }
        p.index_count = static_cast<std::uint32_t>(m.indices.size()) - p.first_index;
        m.primitives.push_back(p);
    }
    return m;
}

const Triangle kWall = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
// Lies within the wall's outline, as its x + y reaches at most 0.7 where the wall goes up to 1,
// and at the height that still counts as coplanar.
const Triangle kDecal = {{{0.1f, 0.1f, 0.004f}, {0.6f, 0.1f, 0.004f}, {0.1f, 0.6f, 0.004f}}};
const Triangle kFar = {{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}};

TEST(CoplanarOverlays, AFlaggedEarlierTwinFlagsTheLaterOne) {
    // Primitive 1 lies on the wall through its decal triangle; primitive 2 holds only the far
    // triangle, which nothing lies under, but primitive 1 holds it too.
    scene::Mesh m = from_triangles({{kWall}, {kDecal, kFar}, {kFar}});
    EXPECT_EQ(mark_coplanar_overlays(m), 2);
    EXPECT_EQ(m.primitives[0].flags, 0u);
    EXPECT_EQ(m.primitives[1].flags, kFlagCoplanarOverlay);
    EXPECT_EQ(m.primitives[2].flags, kFlagCoplanarOverlay);
}

// The flag passes forward only: a primitive that shares a triangle with a later overlay is drawn
// before it and keeps its flags.
TEST(CoplanarOverlays, AFlaggedLaterTwinLeavesTheEarlierOne) {
    scene::Mesh m = from_triangles({{kWall}, {kFar}, {kDecal, kFar}});
    EXPECT_EQ(mark_coplanar_overlays(m), 1);
    EXPECT_EQ(m.primitives[1].flags, 0u);
    EXPECT_EQ(m.primitives[2].flags, kFlagCoplanarOverlay);
}

TEST(CoplanarOverlays, DegenerateAndOutOfRangeTrianglesAreNoOverlays) {
    scene::Mesh m = wall_and_decal(0.004f, false);
    // Indices 6 to 11 belong to the second quad. With all of them on one vertex its triangles have
    // no area and so no plane to compare.
    for (int k = 6; k < 12; ++k) m.indices[static_cast<std::size_t>(k)] = 4; // the decal collapses
    EXPECT_EQ(mark_coplanar_overlays(m), 0);
    scene::Mesh past = wall_and_decal(0.004f, false);
    // Index 7 breaks only the first of the decal's two triangles, and the count of 99 runs past
    // the 12 indices there are. Neither may stop the intact triangle from being tested.
    past.indices[7] = 1000;
    past.primitives[1].index_count = 99;
    EXPECT_EQ(mark_coplanar_overlays(past), 1); // its second triangle still lies on the wall
    scene::Mesh nan = wall_and_decal(0.004f, false);
    // With z as NaN no distance can be found to lie within the limit, so nothing may be flagged.
    for (auto& v : nan.vertices) v.position[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(mark_coplanar_overlays(nan), 0);
}

} // namespace
