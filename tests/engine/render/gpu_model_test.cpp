/*
 * Checks the parts of the model code that need no device. Most tests hand small meshes to
 * assemble(), which joins them into one vertex list and one index list and describes each mesh's
 * ranges, edges and bounding spheres. In the index list a mesh's triangles come first and its edge
 * pairs follow, so a mesh's offsets depend on the meshes before it. The rest covers the node
 * table, the model counts and the list of deferred uploads.
 */
#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using Indices = std::vector<std::uint32_t>;

// The vertices zigzag, (0,0), (1,1), (2,0) and so on, so neighbouring ones form real triangles.
// The indices are taken as given and may name vertices that do not exist.
scene::Mesh grid_mesh(int vertices, Indices indices) {
    scene::Mesh mesh;
    for (int i = 0; i < vertices; ++i) add_vertex(mesh, static_cast<float>(i), static_cast<float>(i % 2), 0, 0, 0, 1, 0, 0, 0xFFFFFFFFu);
    mesh.indices = std::move(indices);
    return mesh;
}

scene::Primitive range(std::uint32_t first, std::uint32_t count, std::int32_t texture = -1) {
    scene::Primitive p;
    p.first_index = first;
    p.index_count = count;
    p.texture = texture;
    return p;
}

TEST(Assembly, RangePastTheIndicesIsClampedToWholeTriangles) {
    scene::Mesh mesh = grid_mesh(4, {0, 1, 2, 0, 2, 3, 1, 2});  // 8 indices: two whole triangles
    // A count is cut to the indices left after `first`, then to a multiple of three: 8 - 3 = 5
    // gives 3, and 8 - 0 = 8 gives 6.
    mesh.primitives = {range(3, 100), range(0, 0xFFFFFFFFu)};  // first + count overflows 32 bits
    Assembly a = assemble(std::span(&mesh, 1), 0, false);
    ASSERT_EQ(a.meshes.size(), 1u);
    const MeshInfo& info = a.meshes[0];
    ASSERT_EQ(info.primitives.size(), 2u);
    EXPECT_EQ(info.primitives[0].first_index, 0u);
    EXPECT_EQ(info.primitives[0].index_count, 3u);  // 3..7 holds one whole triangle
    // first_index is the place in the assembled list, behind the 3 indices of the first primitive,
    // not the place in the source mesh.
    EXPECT_EQ(info.primitives[1].first_index, 3u);
    EXPECT_EQ(info.primitives[1].index_count, 6u);
    EXPECT_EQ(a.indices, (Indices{0, 2, 3, 0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(info.index_count, 9u);
    EXPECT_EQ(info.edge_count, 0u);
}

TEST(Assembly, TrianglesNamingMissingVerticesAreDroppedAndEmptyPrimitivesGo) {
    scene::Mesh mesh = grid_mesh(3, {0, 1, 2, 0, 1, 3, 2, 1, 0});
    // The first range holds only the triangle with vertex 3, which a mesh of 3 vertices lacks, and
    // so vanishes. The second loses that triangle and keeps 6 of its 9 indices. The third starts
    // at the end of the list and holds nothing.
    mesh.primitives = {range(3, 3, 0), range(0, 9, 5), range(9, 3)};
    Assembly a = assemble(std::span(&mesh, 1), 2, false);
    const MeshInfo& info = a.meshes[0];
    ASSERT_EQ(info.primitives.size(), 1u);  // the first names vertex 3, the last lies past the list
    EXPECT_EQ(info.primitives[0].index_count, 6u);
    EXPECT_EQ(info.primitives[0].texture, -1);  // 5 is not below the texture count 2
    EXPECT_EQ(a.indices, (Indices{0, 1, 2, 2, 1, 0}));
    // Spheres run parallel to the primitives that were kept; dropped ones leave no entry.
    ASSERT_EQ(info.primitive_spheres.size(), 1u);
}

TEST(Assembly, MeshesKnowTheirVertexRange) {
    scene::Mesh meshes[2] = {grid_mesh(3, {0, 1, 2}), grid_mesh(5, {0, 1, 4})};
    meshes[0].primitives = {range(0, 3)};
    meshes[1].primitives = {range(0, 3)};
    Assembly a = assemble(meshes, 0, false);
    ASSERT_EQ(a.meshes.size(), 2u);
    EXPECT_EQ(a.meshes[0].base_vertex, 0u);
    EXPECT_EQ(a.meshes[0].vertex_count, 3u);
    // The sum of the vertex counts of the meshes before it.
    EXPECT_EQ(a.meshes[1].base_vertex, 3u);
    EXPECT_EQ(a.meshes[1].vertex_count, 5u);
}

TEST(Assembly, TextureNumbersBelowTheCountAreKept) {
    scene::Mesh mesh = grid_mesh(3, {0, 1, 2});
    // With two textures, 0 and 1 are valid; 2 is the first number too high, and any negative
    // number becomes -1.
    mesh.primitives = {range(0, 3, 1), range(0, 3, 2), range(0, 3, -7)};
    Assembly a = assemble(std::span(&mesh, 1), 2, false);
    ASSERT_EQ(a.meshes[0].primitives.size(), 3u);
    EXPECT_EQ(a.meshes[0].primitives[0].texture, 1);
    EXPECT_EQ(a.meshes[0].primitives[1].texture, -1);
    EXPECT_EQ(a.meshes[0].primitives[2].texture, -1);
}

TEST(Assembly, SharedEdgesAppearOnceAfterTheTriangles) {
    // The two triangles of the second mesh name their common edge in opposite directions, 1 to 2
    // and 2 to 1.
    std::vector<scene::Mesh> meshes = {grid_mesh(3, {0, 1, 2}), grid_mesh(4, {0, 1, 2, 2, 1, 3})};
    for (auto& mesh : meshes) add_primitive(mesh, 0, -1, 0);
    Assembly a = assemble(meshes, 0, true);
    ASSERT_EQ(a.meshes.size(), 2u);
    EXPECT_EQ(a.meshes[1].base_vertex, 3u);
    EXPECT_EQ(a.meshes[1].first_index, 9u);  // 3 triangle and 6 edge indices of the first mesh
    EXPECT_EQ(a.meshes[1].edge_count, 10u);  // five edges, (1, 2) once
    // The second mesh starts at 9 and has 6 triangle indices, so its edges start at 15. Each pair
    // has the lower vertex first, in the order the edges are first met, and the numbers stay
    // relative to the mesh.
    Indices edges(a.indices.begin() + 15, a.indices.end());
    EXPECT_EQ(edges, (Indices{0, 1, 1, 2, 0, 2, 1, 3, 2, 3}));
}

TEST(Assembly, OverlappingRangesRepeatAMeshsIndicesOnlySixteenTimes) {
    scene::Mesh mesh = grid_mesh(3, {0, 1, 2});
    // Twenty ranges over 3 indices would give 60; the limit is 16 * 3 = 48, so the last four are
    // dropped. The repeated triangle still adds its three edges only once.
    mesh.primitives.assign(20, range(0, 3));
    Assembly a = assemble(std::span(&mesh, 1), 0, true);
    ASSERT_EQ(a.meshes[0].primitives.size(), 16u);
    EXPECT_EQ(a.meshes[0].index_count, 48u);
    EXPECT_EQ(a.meshes[0].edge_count, 6u);
    EXPECT_EQ(a.meshes[0].primitives[15].first_index, 45u);
}

TEST(Assembly, EdgeTableSizes) {
    // The size is n + n / 2 + 16 rounded up to a power of two; for 0 that is 16 already.
    EXPECT_EQ(edge_table_size(0), 16u);
    EXPECT_EQ(edge_table_size(6), 32u);        // 6 + 3 + 16 = 25
    EXPECT_EQ(edge_table_size(32), 64u);       // 32 + 16 + 16 = 64 exactly
    EXPECT_EQ(edge_table_size(33), 128u);      // 65
    // 1000000 + 500000 + 16 = 1500016, and the next power of two is 2097152.
    EXPECT_EQ(edge_table_size(1000000), 2097152u);
}

TEST(Assembly, SpheresOfMeshAndPrimitives) {
    scene::Mesh mesh;
    add_vertex(mesh, -1, 0, 0, 0, 0, 1, 0, 0, 0);
    add_vertex(mesh, 3, 0, 0, 0, 0, 1, 0, 0, 0);
    add_vertex(mesh, 3, 2, 0, 0, 0, 1, 0, 0, 0);
    add_vertex(mesh, 3, 2, 8, 0, 0, 1, 0, 0, 0);
    // Vertex 0 is left out of the triangle, so the mesh's sphere, taken over all vertices, differs
    // from the primitive's.
    mesh.indices = {1, 2, 3};
    add_primitive(mesh, 0, -1, 0);
    Assembly a = assemble(std::span(&mesh, 1), 0, false);
    const MeshInfo& info = a.meshes[0];
    // The vertices span x -1 to 3, y 0 to 2 and z 0 to 8. The middle is (1, 1, 4), and the
    // farthest vertex is 2, 1 and 4 away along the axes.
    EXPECT_EQ(info.sphere.center, (std::array<float, 3>{1, 1, 4}));
    EXPECT_FLOAT_EQ(info.sphere.radius, std::sqrt(4.0f + 1 + 16));
    EXPECT_EQ(info.primitive_spheres[0].center, (std::array<float, 3>{3, 1, 4}));
    EXPECT_FLOAT_EQ(info.primitive_spheres[0].radius, std::sqrt(1.0f + 16));
}

TEST(Assembly, NanPositionsGiveSpheresWithoutTrapping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    scene::Mesh mesh = grid_mesh(3, {0, 1, 2});
    mesh.vertices[1].position = {nan, nan, nan};
    add_primitive(mesh, 0, -1, 0);
    Assembly a = assemble(std::span(&mesh, 1), 0, true);
    // No sphere values are checked, only that assembly finishes and keeps the triangle and its
    // edges.
    EXPECT_EQ(a.meshes[0].index_count, 3u);
    EXPECT_EQ(a.meshes[0].edge_count, 6u);
}

TEST(NodeIndex, MeshesByNodeInMeshOrder) {
    std::vector<MeshInfo> meshes(5);
    const std::int32_t nodes[5] = {2, -1, 0, 2, 70000};
    for (int i = 0; i < 5; ++i) meshes[static_cast<std::size_t>(i)].node = nodes[i];
    std::vector<std::int32_t> first, list;
    index_nodes(meshes, first, list);
    // Node 0 has one mesh, node 1 none and node 2 two, giving the offsets 0, 1, 1, 3. The mesh
    // with node -1 belongs to no node and is left out.
    EXPECT_EQ(first, (std::vector<std::int32_t>{0, 1, 1, 3}));  // node 70000 is beyond the 16-bit part numbers
    EXPECT_EQ(list, (std::vector<std::int32_t>{2, 0, 3}));
    // The largest node number must neither size the table nor overflow when one is added to it.
    meshes[0].node = std::numeric_limits<std::int32_t>::max();
    meshes[2].node = -1;
    meshes[3].node = -1;
    // No mesh has a usable node now, and the vectors still hold the earlier result, so this also
    // shows that they are emptied.
    index_nodes(meshes, first, list);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(list.empty());
}

TEST(ModelStats, OneLevelCountsOnlyItsMeshes) {
    scene::Model model = make_test_model(2);  // spheres at levels 0, 1 and 2
    // Removes the level 2 sphere, leaving levels 0 and 1.
    model.meshes.pop_back();
    ModelStats one = model_stats(model, 1);
    EXPECT_EQ(one.meshes, 1u);
    EXPECT_EQ(one.primitives, 1u);
    // A sphere has one more column and one more row of vertices than it has segments and rings: 17
    // * 9 = 153.
    EXPECT_EQ(one.vertices, 17u * 9u);      // 16 segments, 8 rings
    EXPECT_EQ(one.triangles, 16u * 8u * 2u);
    EXPECT_EQ(one.textures, 0u);
    EXPECT_EQ(one.max_lod, 1);
    // Level -1 counts the meshes of every level.
    ModelStats all = model_stats(model, -1);
    EXPECT_EQ(all.meshes, 2u);
    EXPECT_EQ(all.vertices, 33u * 17u + 17u * 9u);
}

TEST(DeferredUploads, InstallIsPerThreadAndRunEmptiesTheList) {
    DeferredUploads list;
    // install() returns the list that was in place before, here none, so a caller can put it back.
    EXPECT_EQ(DeferredUploads::install(&list), nullptr);
    EXPECT_EQ(DeferredUploads::current(), &list);
    int ran = 0;
    list.tasks.push_back([&] { ++ran; });
    list.tasks.push_back([&] { ran += 10; });
    list.run();
    EXPECT_EQ(ran, 11);
    EXPECT_TRUE(list.tasks.empty());
    // Taken out before `list` goes out of scope, or the thread would keep a pointer to a dead
    // object.
    EXPECT_EQ(DeferredUploads::install(nullptr), &list);
}

} // namespace
