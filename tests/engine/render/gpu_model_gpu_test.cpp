/*
 * Runs GpuModel on a real device and compares what was uploaded, byte for byte, with the data on
 * the CPU side. Most tests start from two_boxes(), build one or more models on the fixture's
 * context, change them and download their buffers or textures. They cover first uploads, vertex
 * and texture updates, light copies that borrow another model's textures, deferred uploads and
 * input that must be refused. Pointer comparisons show whether a buffer or texture was shared,
 * replaced or kept.
 */
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_buffer;
using kelv::test::download_texture;
using kelv::test::LogCapture;

// The list's raw memory, for comparison with downloaded bytes. An empty list skips the copy, since
// its data() may be null.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& list) {
    std::vector<std::uint8_t> out(list.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), list.data(), out.size());
    return out;
}

scene::Texture solid(const char* name, std::uint32_t size, std::uint32_t color) {
    scene::Texture t;
    t.name = name;
    t.width = t.height = size;
    t.texels.assign(size * size, color);
    return t;
}

// Two meshes, the second on node 1, one primitive each over the first texture.
scene::Model two_boxes(std::uint32_t texture_color = 0xFF2040C0u) {
    // Each box brings 24 vertices, so the model has 48. Calls with the same colour give equal
    // texels, which the test of shared textures relies on.
    scene::Model model;
    model.name = "boxes";
    model.textures.push_back(solid("paint", 8, texture_color));
    for (int i = 0; i < 2; ++i) {
        scene::Mesh mesh;
        mesh.name = "box" + std::to_string(i);
        mesh.node = i;
        append_box(mesh, static_cast<float>(i) * 3, 0, 0, 1, 1, 1, 0xFFFFFFFFu);
        add_primitive(mesh, 0, 0, 0);
        model.meshes.push_back(std::move(mesh));
    }
    return model;
}

// Each test gets its own window and context. A fatal failure in SetUp() keeps the test body from
// running, so bodies may use context() unchecked. Models are locals of the body and so are
// destroyed before the context they were made on.
class GpuModels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }
    ContextOnWindow setup;
    GpuContext& context() { return *setup.context; }
    SDL_GPUDevice* device() { return setup.context->device(); }
};

TEST_F(GpuModels, UploadedBuffersHoldTheAssembledData) {
    scene::Model model = two_boxes();
    // The last argument makes the model keep its CPU copies; the tests that read cpu_vertices or
    // cpu_indices pass true.
    GpuModel gpu(context(), model, true);
    // The expected data comes from assembling the same meshes again on the CPU.
    Assembly a = assemble(model.meshes, model.textures.size(), true);
    ASSERT_NE(gpu.vertex_buffer, nullptr);
    ASSERT_NE(gpu.index_buffer, nullptr);
    EXPECT_EQ(gpu.vertex_count, 48u);
    // A vertex takes 36 bytes, so 48 of them make 1728.
    EXPECT_EQ(download_buffer(device(), gpu.vertex_buffer, 48 * 36), bytes_of(a.vertices));
    EXPECT_EQ(download_buffer(device(), gpu.index_buffer, static_cast<std::uint32_t>(a.indices.size() * 4)),
              bytes_of(a.indices));
    EXPECT_EQ(gpu.cpu_indices, a.indices);
    ASSERT_EQ(gpu.meshes.size(), 2u);
    EXPECT_GT(gpu.meshes[1].edge_count, 0u);
    // Offsets into the node-ordered mesh list: node n owns the entries from node_first[n] up to
    // node_first[n + 1]. Node 1 owns entry 1 alone, and node 2 lies past the table, so its list is
    // empty.
    EXPECT_EQ(gpu.node_first, (std::vector<std::int32_t>{0, 1, 2}));
    ASSERT_EQ(gpu.node_mesh_list(1).size(), 1u);
    EXPECT_EQ(gpu.node_mesh_list(1)[0], 1);
    EXPECT_TRUE(gpu.node_mesh_list(2).empty());
    ASSERT_EQ(gpu.textures.size(), 1u);
    EXPECT_EQ(gpu.textures[0].width, 8u);
    EXPECT_EQ(download_texture(device(), gpu.textures[0].texture, 8, 8), model.textures[0].texels);
}

TEST_F(GpuModels, SlotsChooseTheirSampler) {
    scene::Model model = two_boxes();
    model.textures[0].clamp_v = 1;
    model.textures[0].base_level_only = 1;
    GpuModel gpu(context(), model);
    EXPECT_EQ(gpu.textures[0].sampler_index(), 6);
}

TEST_F(GpuModels, VerticesOfAnotherCountChangeNothing) {
    scene::Model model = two_boxes();
    GpuModel gpu(context(), model, true);
    const std::vector<std::uint8_t> before = download_buffer(device(), gpu.vertex_buffer, 48 * 36);
    // One vertex short of 48. The update must be refused as a whole, leaving the GPU buffer and
    // the CPU copy as they were.
    std::vector<scene::Vertex> fewer(47);
    EXPECT_FALSE(gpu.update_vertices(fewer));
    EXPECT_EQ(download_buffer(device(), gpu.vertex_buffer, 48 * 36), before);
    ASSERT_EQ(gpu.cpu_vertices.size(), 48u);

    std::vector<scene::Vertex> moved = gpu.cpu_vertices;
    for (scene::Vertex& v : moved) v.position[1] += 5;
    EXPECT_TRUE(gpu.update_vertices(moved));
    EXPECT_EQ(download_buffer(device(), gpu.vertex_buffer, 48 * 36), bytes_of(moved));
    // The CPU copy follows an accepted update.
    EXPECT_EQ(gpu.cpu_vertices[0].position[1], moved[0].position[1]);
}

TEST_F(GpuModels, SharedTextureUpdateGivesThisModelItsOwn) {
    scene::Model model = two_boxes();
    GpuModel a(context(), model);
    GpuModel b(context(), model);
    ASSERT_EQ(a.textures[0].texture, b.textures[0].texture);  // pooled by content
    SDL_GPUTexture* shared = b.textures[0].texture;
    // 64 texels, the full 8x8 of the slot.
    const std::vector<std::uint32_t> fresh(64, 0xFF00FF00u);
    const GpuModel::TextureUpdate update{0, &fresh};
    EXPECT_TRUE(a.update_textures(std::span(&update, 1)));
    // Writing into the pooled texture would have changed model b as well, so a must move to a
    // texture of its own.
    EXPECT_NE(a.textures[0].texture, shared);
    EXPECT_EQ(b.textures[0].texture, shared);
    EXPECT_EQ(download_texture(device(), a.textures[0].texture, 8, 8), fresh);
    EXPECT_EQ(download_texture(device(), shared, 8, 8), model.textures[0].texels);
    // Level 3 of an 8x8 texture is 1x1 (8, 4, 2, 1). It shows the new colour only if the smaller
    // levels were rebuilt too.
    EXPECT_EQ(download_texture(device(), a.textures[0].texture, 1, 1, 3), std::vector<std::uint32_t>{0xFF00FF00u});

    // Now unshared, a second update writes in place.
    SDL_GPUTexture* own = a.textures[0].texture;
    const std::vector<std::uint32_t> again(64, 0xFF0000FFu);
    const GpuModel::TextureUpdate second{0, &again};
    EXPECT_TRUE(a.update_textures(std::span(&second, 1)));
    EXPECT_EQ(a.textures[0].texture, own);
    EXPECT_EQ(download_texture(device(), own, 8, 8), again);
}

TEST_F(GpuModels, TextureUpdatesThatDoNotApplyAnswerFalse) {
    scene::Model model = two_boxes();
    GpuModel gpu(context(), model);
    const std::vector<std::uint32_t> short_list(63, 0u);
    const std::vector<std::uint32_t> right(64, 0xFF112233u);
    // The first has 63 texels where 64 are needed, the second names slot 1 of a model with one
    // texture, the third has no list. The fourth fits and must still be applied after the others
    // failed, although the answer is false.
    const GpuModel::TextureUpdate updates[] = {{0, &short_list}, {1, &right}, {0, nullptr}, {0, &right}};
    EXPECT_FALSE(gpu.update_textures(updates));
    EXPECT_EQ(download_texture(device(), gpu.textures[0].texture, 8, 8), right);  // the one that applied
}

TEST_F(GpuModels, LightCopyDrawsWithItsSourcesTexturesAndItsOwnBuffers) {
    scene::Model model = two_boxes();
    GpuModel source(context(), model);
    // The copy refers to its source's texture list, so the source must outlive it; being declared
    // first, it is destroyed last.
    GpuModel copy(context(), source);
    EXPECT_EQ(copy.vertex_buffer, nullptr);
    EXPECT_TRUE(copy.meshes.empty());
    EXPECT_TRUE(copy.textures.empty());

    scene::Mesh mesh;
    append_quad(mesh, 0, 0, 0, 2, 2, 1, 0xFFFFFFFFu);
    add_primitive(mesh, 0, 0, 0);
    ASSERT_TRUE(copy.update_geometry(std::span(&mesh, 1)));
    EXPECT_EQ(&copy.draw_textures(), &source.textures);
    ASSERT_EQ(copy.meshes.size(), 1u);
    EXPECT_EQ(copy.meshes[0].primitives[0].texture, 0);  // the source's texture count applies
    // Geometry sent through update_geometry gets no edge indices.
    EXPECT_EQ(copy.meshes[0].edge_count, 0u);
    ASSERT_NE(copy.vertex_buffer, nullptr);
    EXPECT_NE(copy.vertex_buffer, source.vertex_buffer);
    EXPECT_NE(copy.index_buffer, source.index_buffer);
    // Capacities are in bytes: 4 vertices of 36 bytes make 144.
    EXPECT_EQ(copy.vertex_capacity, 4u * 36u);
    EXPECT_EQ(download_buffer(device(), copy.vertex_buffer, 4 * 36), bytes_of(mesh.vertices));
    EXPECT_EQ(download_buffer(device(), copy.index_buffer, 24), bytes_of(mesh.indices));
}

TEST_F(GpuModels, UnchangedIndicesAreNotSentAgain) {
    scene::Model model = two_boxes();
    GpuModel source(context(), model);
    GpuModel copy(context(), source);
    scene::Mesh mesh;
    append_quad(mesh, 0, 0, 0, 2, 2, 1, 0xFFFFFFFFu);
    add_primitive(mesh, 0, -1, 0);
    ASSERT_TRUE(copy.update_geometry(std::span(&mesh, 1)));
    // The next update compares its indices with this list to decide whether to send them.
    EXPECT_EQ(copy.last_indices, mesh.indices);

    // Mark the index buffer behind the model's back: an update that resent it would overwrite the mark.
    const std::vector<std::uint32_t> mark = {7, 7, 7, 7, 7, 7};
    GpuModel::Upload poke{copy.index_buffer, mark.data(), 24};
    // Staging directly leaves last_indices alone, so the model still takes the buffer to hold the
    // quad's indices.
    ASSERT_TRUE(copy.stage(&poke, 1));
    // Only vertices change here, so the vertex buffer must be rewritten while the mark in the
    // index buffer survives.
    for (scene::Vertex& v : mesh.vertices) v.position[2] = 1;
    ASSERT_TRUE(copy.update_geometry(std::span(&mesh, 1)));
    EXPECT_EQ(download_buffer(device(), copy.index_buffer, 24), bytes_of(mark));
    EXPECT_EQ(download_buffer(device(), copy.vertex_buffer, 4 * 36), bytes_of(mesh.vertices));

    // Other indices of the same length are sent.
    mesh.indices = {0, 2, 3, 0, 1, 2};
    ASSERT_TRUE(copy.update_geometry(std::span(&mesh, 1)));
    EXPECT_EQ(download_buffer(device(), copy.index_buffer, 24), bytes_of(mesh.indices));

    // A little more geometry grows both buffers by doubling.
    add_vertex(mesh, 5, 5, 0, 0, 0, 1, 0, 0, 0xFFFFFFFFu);
    mesh.indices.insert(mesh.indices.end(), {2, 4, 3});
    // The old primitive covers just the first six indices; a new one takes in the added triangle.
    mesh.primitives.clear();
    add_primitive(mesh, 0, -1, 0);
    ASSERT_TRUE(copy.update_geometry(std::span(&mesh, 1)));
    // Five vertices need 180 bytes, more than 144, so the capacity doubles to 288. Nine indices
    // need 36 bytes, more than 24, and get 48.
    EXPECT_EQ(copy.vertex_capacity, 2u * 4u * 36u);
    EXPECT_EQ(copy.index_capacity, 48u);
    EXPECT_EQ(download_buffer(device(), copy.index_buffer, 36), bytes_of(mesh.indices));
    EXPECT_EQ(download_buffer(device(), copy.vertex_buffer, 5 * 36), bytes_of(mesh.vertices));
}

TEST_F(GpuModels, EmptyGeometrySucceedsWithoutUploading) {
    scene::Model model = two_boxes();
    GpuModel source(context(), model);
    GpuModel copy(context(), source);
    scene::Mesh empty;
    // A mesh without vertices and a list without meshes both count as success, and not even the
    // staging buffer is made.
    EXPECT_TRUE(copy.update_geometry(std::span(&empty, 1)));
    EXPECT_TRUE(copy.update_geometry({}));
    EXPECT_EQ(copy.vertex_buffer, nullptr);
    EXPECT_EQ(copy.stream_buffer, nullptr);
    EXPECT_EQ(copy.vertex_count, 0u);
}

TEST_F(GpuModels, TexturesWithTooFewPixelsAreLoggedAndLeftEmpty) {
    // Capturing starts before the model is built, because the messages come from its construction.
    LogCapture log;
    scene::Model model = two_boxes();
    model.textures[0].name = "short";
    model.textures[0].width = 4;
    model.textures[0].height = 5;
    // 4x5 needs 20 texels, so one is missing.
    model.textures[0].texels.resize(19);
    scene::Texture huge = solid("huge", 1, 0);
    huge.width = 0x10000;
    huge.height = 0x10001;  // the product overflows 32 bits
    model.textures.push_back(huge);
    GpuModel gpu(context(), model);
    EXPECT_EQ(gpu.textures[0].texture, nullptr);
    EXPECT_EQ(gpu.textures[0].width, 0u);
    EXPECT_EQ(gpu.textures[1].texture, nullptr);
    int found = 0;
    for (const std::string& line : log.texts()) {
        // One bit for each message, so their order and any other log lines do not matter; 3 means
        // both were seen.
        if (line == "Texture 'short' (4x5) not uploaded") found |= 1;
        if (line == "Texture 'huge' (65536x65537) not uploaded") found |= 2;
    }
    EXPECT_EQ(found, 3);
    EXPECT_NE(gpu.vertex_buffer, nullptr);  // the geometry still draws
}

TEST_F(GpuModels, DeferredUploadsWaitForTheirListAndSkipDestroyedModels) {
    DeferredUploads list;
    // While a list is installed, models built on this thread queue their upload in it instead of
    // doing it at once.
    DeferredUploads::install(&list);
    scene::Model model = two_boxes();
    auto waiting = std::make_unique<GpuModel>(context(), model, true);
    auto dropped = std::make_unique<GpuModel>(context(), model);
    DeferredUploads::install(nullptr);
    EXPECT_EQ(list.tasks.size(), 2u);
    EXPECT_EQ(waiting->vertex_buffer, nullptr);
    EXPECT_NE(waiting->pending_upload, nullptr);
    // The CPU copies are filled during construction, before the upload has run.
    EXPECT_EQ(waiting->cpu_vertices.size(), 48u);
    // Its task is still in the list, so run() has to notice that the model is gone and not touch
    // it.
    dropped.reset();
    list.run();
    EXPECT_EQ(waiting->pending_upload, nullptr);
    ASSERT_NE(waiting->vertex_buffer, nullptr);
    EXPECT_EQ(download_buffer(device(), waiting->vertex_buffer, 48 * 36), bytes_of(waiting->cpu_vertices));
    EXPECT_NE(waiting->textures[0].texture, nullptr);
}

TEST_F(GpuModels, GroundGridUploadsWithItsTexture) {
    const float min[3] = {-1, 0, -2}, max[3] = {1, 1.5f, 2};
    GpuModel grid(context(), make_ground_grid(min, max));
    ASSERT_NE(grid.vertex_buffer, nullptr);
    ASSERT_NE(grid.textures[0].texture, nullptr);
    EXPECT_EQ(grid.meshes[0].primitives[0].flags, 0x69u);
    // edge_count counts indices, two for each edge: 5 edges make 10.
    EXPECT_EQ(grid.meshes[0].edge_count, 10u);  // four sides and the diagonal
}

} // namespace
