/*
 * Checks generated scene geometry against values worked out by hand: the ground grid laid under a
 * bounding box, the quad, box and sphere builders, the checker texture and the numbered test
 * models. The builders append to a mesh the caller owns, and add_primitive then turns the new
 * indices into a drawable range, so geometry has to come first. The grid is tested twice over, its
 * placement through a table of boxes and its texture, indices and bounds through one fixed box.
 */
#include "engine/render/test_models.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;

// The extent is half the side of the square. In the rows below it equals 1.5 times s, rounded up
// to a whole number of cells, with s the longest side of the box.
struct GridCase {
    const char* name;
    std::array<float, 3> min, max;
    float s, cell, extent;  // worked by hand
};

class GroundGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(GroundGrid, SizeCellAndQuad) {
    const GridCase& c = GetParam();
    scene::Model grid = make_ground_grid(c.min.data(), c.max.data());
    ASSERT_EQ(grid.meshes.size(), 1u);
    const scene::Mesh& mesh = grid.meshes[0];
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // The texture repeats once per cell, so the uv range is the full side divided by the cell:
    // extent 400 with cell 100 gives n = 8.
    const float e = c.extent, n = 2 * c.extent / c.cell;
    const float mx = (c.min[0] + c.max[0]) / 2, mz = (c.min[2] + c.max[2]) / 2, y = c.min[1];
    // Each row holds x, z, u and v. The square is centred on the box in x and z but lies at the
    // box's lowest y, and v falls from n to 0 as z falls.
    const float want[4][5] = {{mx - e, mz + e, 0, n}, {mx + e, mz + e, n, n}, {mx + e, mz - e, n, 0}, {mx - e, mz - e, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const scene::Vertex& v = mesh.vertices[static_cast<std::size_t>(i)];
        // The tolerance grows with the extent because float rounding does; a fixed one would be
        // too strict for the 400 unit grid or too loose for the 3 unit one.
        EXPECT_NEAR(v.position[0], want[i][0], 1e-6 * e) << "vertex " << i;
        EXPECT_EQ(v.position[1], y);
        EXPECT_NEAR(v.position[2], want[i][1], 1e-6 * e) << "vertex " << i;
        EXPECT_NEAR(v.uv[0], want[i][2], 1e-4) << "vertex " << i;
        EXPECT_NEAR(v.uv[1], want[i][3], 1e-4) << "vertex " << i;
        EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    }
}

// In box_250_wide the sides are 250, 10 and 20, so s = 250 and the cell is 100; 1.5 × 250 = 375
// rounds up to 400. In tall_box the height decides: s = 30, cell 10, and 45 rounds up to 50.
const GridCase kGrids[] = {
    {"box_4_units", {-1, 0, -2}, {1, 1.5f, 2}, 4, 1, 6},
    {"box_250_wide", {0, -3, 10}, {250, 7, 30}, 250, 100, 400},
    {"box_off_centre", {10, 2, 20}, {12, 3, 21}, 2, 1, 3},
    {"tall_box", {0, 0, 0}, {1, 30, 1}, 30, 10, 50},
};
INSTANTIATE_TEST_SUITE_P(Boxes, GroundGrid, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroundGridModel, NamesTextureAndPrimitive) {
    const float min[3] = {-1, 0, -2}, max[3] = {1, 1.5f, 2};
    scene::Model grid = make_ground_grid(min, max);
    EXPECT_EQ(grid.name, "grid");
    ASSERT_EQ(grid.textures.size(), 1u);
    const scene::Texture& t = grid.textures[0];
    EXPECT_EQ(t.name, "grid");
    EXPECT_EQ(grid.meshes[0].name, "grid");
    ASSERT_EQ(t.width, 64u);
    ASSERT_EQ(t.height, 64u);
    ASSERT_EQ(t.texels.size(), 64u * 64u);
    // Or-ing the three flags checks in one line that each is 0. Clamping would stretch the edge
    // texels instead of repeating the cell, as the uv range goes far past 1.
    EXPECT_EQ(t.clamp_u | t.clamp_v | t.base_level_only, 0);
    const std::uint32_t line = 150u | 160u << 8 | 180u << 16 | 200u << 24;
    int lines = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            // Lines cover texels 63, 0 and 1, which meet when the texture repeats and form one
            // line three texels wide around the cell's edge.
            bool on = y == 0 || y == 1 || y == 63 || x == 0 || x == 1 || x == 63;
            EXPECT_EQ(t.texels[y * 64 + x], on ? line : 0u) << x << "," << y;
            lines += on;
        }
    // The blank area is rows and columns 2 to 62, 61 each way, so 4096 - 3721 = 375 texels are
    // lines.
    EXPECT_EQ(lines, 64 * 64 - 61 * 61);
    const scene::Mesh& mesh = grid.meshes[0];
    // Both triangles share the diagonal from vertex 0 to vertex 2 and wind counter-clockwise seen
    // from above, in agreement with the upward normal.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh.lod, 0);
    EXPECT_EQ(mesh.node, -1);
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].flags, 0x69u);
    EXPECT_EQ(mesh.primitives[0].texture, 0);
    EXPECT_EQ(mesh.primitives[0].index_count, 6u);
    // The bounds are those of the square, not of the box passed in: x from -1 to 1 becomes -6 to
    // 6, and y is flat at the box's floor.
    EXPECT_EQ(grid.bounds_min, (std::array<float, 3>{-6, 0, -6}));
    EXPECT_EQ(grid.bounds_max, (std::array<float, 3>{6, 0, 6}));
}

// Equal corners give a box with no size, which would leave nothing to derive a cell from, so the
// size has a lower limit.
TEST(GroundGridModel, SinglePointUsesTheSmallestSize) {
    const float p[3] = {0, 4, 0};
    scene::Model grid = make_ground_grid(p, p);
    const scene::Mesh& mesh = grid.meshes[0];
    // s = 0.001 gives a cell of 0.0001 and a half-extent of 15 or 16 cells (0.0015 is not exact).
    const float e = mesh.vertices[1].position[0];
    // The point sits at x = 0, so vertex 1's x is the half-extent itself and its u is the number
    // of cells across the full side. Their ratio gives the cell back whichever way the rounding
    // went.
    const float cells = mesh.vertices[1].uv[0];
    EXPECT_NEAR(2 * e / cells, 0.0001f, 1e-9);
    EXPECT_GE(cells, 30.0f);
    EXPECT_LE(cells, 32.0f);
    EXPECT_EQ(mesh.vertices[0].position[1], 4.0f);
}

// Only element counts are compared, since a NaN coordinate equals nothing, not even itself.
TEST(GroundGridModel, BoundsThatAreNotNumbersBuildAGridAnyway) {
    const float nan = std::nanf("");
    const float min[3] = {nan, 0, nan}, max[3] = {nan, 1, nan};
    scene::Model grid = make_ground_grid(min, max);
    ASSERT_EQ(grid.meshes[0].vertices.size(), 4u);
    EXPECT_EQ(grid.meshes[0].indices.size(), 6u);
}

TEST(MeshBuilders, AddPrimitiveWithoutNewIndicesAddsNothing) {
    scene::Mesh mesh;
    append_quad(mesh, 0, 0, 0, 2, 2, 1, 0xFFFFFFFFu);
    // The second argument is the index count from before the geometry was appended. Starting at 0
    // covers the quad's six indices; starting at 6 in the next call leaves an empty range, so no
    // primitive is added.
    add_primitive(mesh, 0, 3, 0x5);
    add_primitive(mesh, 6, 1, 0x2);
    ASSERT_EQ(mesh.primitives.size(), 1u);
    const scene::Primitive& p = mesh.primitives[0];
    EXPECT_EQ(p.index_count, 6u);
    EXPECT_EQ(p.texture, 3);
    EXPECT_EQ(p.flags, 0x5u);
    EXPECT_EQ(p.alpha_ref, -1.0f);
    EXPECT_EQ(p.material.ambient, (std::array<float, 3>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(p.material.lighting_scale, 1.0f);
    EXPECT_EQ(p.reflection_values, (std::array<float, 2>{1, 0}));
}

TEST(MeshBuilders, QuadFacesPlusZWithVDownwards) {
    scene::Mesh mesh;
    // The centre is (1, 2, -3), the size 4 by 2 and the uv repeat 3. Vertex 0 is therefore the
    // lower left at (1 - 2, 2 - 1), and vertex 2 the upper right.
    append_quad(mesh, 1, 2, -3, 4, 2, 3, 0x11223344u);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3>{-1, 1, -3}));
    EXPECT_EQ(mesh.vertices[0].uv, (std::array<float, 2>{0, 3}));
    EXPECT_EQ(mesh.vertices[2].position, (std::array<float, 3>{3, 3, -3}));
    EXPECT_EQ(mesh.vertices[2].uv, (std::array<float, 2>{3, 0}));
    EXPECT_EQ(mesh.vertices[1].normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(mesh.vertices[3].color, 0x11223344u);
}

TEST(MeshBuilders, BoxFacesPointOutwardsWithCountedCorners) {
    scene::Mesh mesh;
    append_box(mesh, 0, 0, 0, 1, 2, 3, 0xFFFFFFFFu);
    // Corners are not shared between faces, because each face needs its own normal: 6 × 4 vertices
    // and 6 × 6 indices.
    ASSERT_EQ(mesh.vertices.size(), 24u);
    ASSERT_EQ(mesh.indices.size(), 36u);
    for (std::size_t face = 0; face < 6; ++face) {
        const scene::Vertex* v = &mesh.vertices[face * 4];
        // Counter-clockwise seen from outside: the triangle's normal agrees with the face's.
        const auto& a = v[0].position;
        const auto& b = v[1].position;
        const auto& c = v[2].position;
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // A positive dot product means the winding and the stored normal point to the same side; a
        // reversed face would give a negative one.
        const float along = cross[0] * v[0].normal[0] + cross[1] * v[0].normal[1] + cross[2] * v[0].normal[2];
        EXPECT_GT(along, 0.0f) << "face " << face;
        for (int corner = 0; corner < 4; ++corner)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(std::fabs(v[corner].position[static_cast<std::size_t>(axis)]), static_cast<float>(axis + 1));
    }
}

TEST(MeshBuilders, SphereColoursByNormalWhenNoColourIsGiven) {
    scene::Mesh mesh;
    append_sphere(mesh, 0, 0, 0, 2, 4, 2, 0);
    // Four slices and two stacks need 5 × 3 vertices, as the column at the seam is stored twice to
    // carry both ends of u.
    ASSERT_EQ(mesh.vertices.size(), 15u);
    ASSERT_EQ(mesh.indices.size(), 4u * 2u * 6u);
    EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3>{0, 2, 0}));  // the pole
    // The pole's normal is (0, 1, 0). A component of 0 becomes 127 and 1 becomes 254, with full
    // alpha.
    EXPECT_EQ(mesh.vertices[0].color, 127u | 254u << 8 | 127u << 16 | 255u << 24);
    EXPECT_EQ(mesh.vertices[14].uv, (std::array<float, 2>{4, 2}));
}

TEST(MeshBuilders, CheckerCellsAndBorder) {
    // The 8 texel side is split into 2 cells of 4 texels, so (1, 1) and (5, 5) share a colour and
    // (5, 1) has the other. The border is one texel wide and covers the cells.
    scene::Texture t = checker("c", 8, 2, 0xAAu, 0xBBu, true);
    EXPECT_EQ(t.name, "c");
    EXPECT_EQ(t.clamp_u, 1);
    EXPECT_EQ(t.clamp_v, 1);
    const std::uint32_t border = 220u | 40u << 8 | 40u << 16 | 255u << 24;
    EXPECT_EQ(t.texels[0], border);
    EXPECT_EQ(t.texels[7 * 8 + 3], border);
    EXPECT_EQ(t.texels[1 * 8 + 1], 0xAAu);
    EXPECT_EQ(t.texels[1 * 8 + 5], 0xBBu);
    EXPECT_EQ(t.texels[5 * 8 + 5], 0xAAu);
}

TEST(TestModels, IndicesWrapModuloThree) {
    // C++ gives -1 % 3 = -1, so a plain remainder would not do for negative indices; -1 has to
    // land on model 2, as 3 lands on 0.
    EXPECT_EQ(test_model_name(-1), "LOD spheres");
    EXPECT_EQ(test_model_name(3), "Materials (cube, sphere, blend modes)");
    EXPECT_EQ(test_model_name(4), "Environment map + unlit pyramid");
    scene::Model lod = make_test_model(-1);
    EXPECT_EQ(lod.name, "LOD spheres");
    ASSERT_EQ(lod.meshes.size(), 3u);
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(lod.meshes[static_cast<std::size_t>(level)].name, "sphere lod" + std::to_string(level));
        EXPECT_EQ(lod.meshes[static_cast<std::size_t>(level)].lod, level);
    }
    // A higher lod number means a coarser sphere, so vertex counts must fall strictly from level
    // to level.
    EXPECT_GT(lod.meshes[0].vertices.size(), lod.meshes[1].vertices.size());
    EXPECT_GT(lod.meshes[1].vertices.size(), lod.meshes[2].vertices.size());
    scene::Model materials = make_test_model(0);
    ASSERT_EQ(materials.textures.size(), 4u);
    EXPECT_EQ(materials.textures[0].name, "checker_clamp");
    EXPECT_EQ(materials.textures[3].name, "checker_wrap");
    EXPECT_EQ(materials.textures[3].width, 32u);
    EXPECT_EQ(make_test_model(1).meshes[1].name, "unlit pyramid");
}

} // namespace
