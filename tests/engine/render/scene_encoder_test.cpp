/*
 * Runs the scene encoder without a GPU and checks the commands, uniform blocks and pipeline keys
 * that come out. mesh() and Models build small fake models, item_of() and frame() place them in
 * front of a camera, and encode_scene() sends its commands to a RecordingSink, whose text log is
 * compared with the expected one. build_clip_stream(), vertex_lighting() and add_draw_keys() are
 * called directly on the same kind of input. A DrawItem points at its model and a clip range is
 * keyed by item and mesh addresses, so models and item vectors have to stay in place until the
 * calls that use them are done.
 */
#include "engine/render/scene_encoder.h"

#include "engine/render/gpu_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace torv::render {
namespace {

// Every command as a line of text, with the last blocks kept for inspection.
class RecordingSink final : public PassSink {
public:
    // log mixes the calls of all kinds in the order they came. The other vectors hold one entry
    // per call of their own kind, so vertex_blocks[1] is the second vertex push, wherever it
    // stands in the log.
    std::vector<std::string> log;
    std::vector<PipelineKey> keys;
    std::vector<VertexUniforms> vertex_blocks;
    std::vector<FragmentUniforms> fragment_blocks;
    std::vector<std::array<TextureBinding, 3>> texture_sets;

    void bind_pipeline(const PipelineKey& key) override {
        keys.push_back(key);
        // Names the flags that are set, then blend and depth write: a wireframe key reads
        // "pipeline lines blend0 depth1". Other fields, such as cull, do not show here, so tests
        // that care about them compare keys.
        log.push_back("pipeline" + std::string(key.lines ? " lines" : "") + (key.depth_reset ? " reset" : "") +
                      (key.clipped ? " clipped" : "") + " blend" + std::to_string(key.blend) + " depth" +
                      std::to_string(key.depth_write));
    }
    void bind_buffers(const BufferBinding& b) override {
        log.push_back(b.source == BufferBinding::Source::model ? "buffers model"
                      : b.source == BufferBinding::Source::quad ? "buffers quad"
                                                                : "buffers clip");
    }
    void push_vertex(const VertexUniforms& block) override {
        vertex_blocks.push_back(block);
        log.push_back("vertex");
    }
    void push_lighting(const VertexLighting&) override { log.push_back("lighting"); }
    void push_fragment(const FragmentUniforms& block) override {
        fragment_blocks.push_back(block);
        log.push_back("fragment");
    }
    void bind_textures(const std::array<TextureBinding, 3>& textures) override {
        texture_sets.push_back(textures);
        log.push_back("textures");
    }
    void draw(std::uint32_t count, std::uint32_t instances, std::uint32_t first, std::int32_t offset) override {
        // Reads as count x instances @ first index + vertex offset, for example "draw 6x1 @30+7".
        log.push_back("draw " + std::to_string(count) + "x" + std::to_string(instances) + " @" + std::to_string(first) +
                      "+" + std::to_string(offset));
    }

    // Keeps the lines that start with draw or pipeline, so expected lists need not name the pushes
    // and bindings between them. rfind with position 0 matches at the start of the line and
    // nowhere else.
    std::vector<std::string> draws() const {
        std::vector<std::string> out;
        for (const auto& line : log) {
            if (line.rfind("draw", 0) == 0 || line.rfind("pipeline", 0) == 0) out.push_back(line);
        }
        return out;
    }
};

// Owns fake models. They are held by unique_ptr, so the reference add() returns, and the pointers
// items keep to it, survive later growth of the vector.
class Models {
public:
    GpuModel& add(std::vector<MeshInfo> meshes) {
        models_.push_back(std::make_unique<GpuModel>(std::move(meshes)));
        GpuModel& model = *models_.back();
        // Any address other than null will do: the encoder skips a model without buffers, and the
        // recording sink does not touch them.
        model.vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in_);
        model.index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in_);
        return model;
    }
    // The addresses are not real buffers, so they are cleared before the models are destroyed.
    ~Models() {
        for (auto& model : models_) model->vertex_buffer = model->index_buffer = nullptr;
    }

private:
    int stand_in_ = 0;
    std::vector<std::unique_ptr<GpuModel>> models_;
};

// A mesh whose primitives follow each other in the index buffer, 3 indices each.
MeshInfo mesh(std::vector<std::uint32_t> flags, std::uint32_t first_index = 0, std::uint32_t base_vertex = 0) {
    MeshInfo m;
    m.first_index = first_index;
    m.base_vertex = base_vertex;
    m.sphere.radius = 1.0f;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        scene::Primitive p;
        // Relative to the mesh: with first_index 30, the third primitive starts at index 30 + 6 =
        // 36 in the shared buffer.
        p.first_index = static_cast<std::uint32_t>(3 * i);
        p.index_count = 3;
        p.flags = flags[i];
        m.primitives.push_back(p);
    }
    m.index_count = static_cast<std::uint32_t>(3 * flags.size());
    return m;
}

DrawItem item_of(const GpuModel& model) {
    DrawItem item;
    item.gpu_model = &model;
    // Ten units ahead of the eye that frame() puts at the origin, so the sphere of radius 1 from
    // mesh() passes culling.
    item.transform = translate({0, 0, -10});
    return item;
}

// A camera at the origin looking along -z. clip_ranges stays unset, so no clipped pieces are drawn
// until a test points it at a map.
EncodeFrame frame() {
    EncodeFrame f;
    f.view = look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    f.projection = perspective(1.0f, 1.0f, 0.1f, 1000.0f);
    f.quad_ready = true;
    return f;
}

using Lines = std::vector<std::string>;

TEST(EncodeScene, MergesConsecutiveDrawsOfOneMaterialAndCounts) {
    Models models;
    // Four opaque primitives; the third differs in its depth write and breaks the run.
    GpuModel& model = models.add({mesh({0, 0, prim::kNoDepthWrite, 0}, 30, 7)});
    std::vector<DrawItem> items{item_of(model)};
    RecordingSink sink;
    DrawOptions options;
    EncodeResult result = encode_scene(sink, items, options, frame());
    // Primitives 0 and 1 cover indices 30 to 35 and join into one draw of 6. The fourth has the
    // state of the first two again but is not moved up to join them, as drawing order is kept.
    EXPECT_EQ(sink.draws(), (Lines{"pipeline blend0 depth1", "draw 6x1 @30+7", "pipeline blend0 depth0", "draw 3x1 @36+7",
                                   "pipeline blend0 depth1", "draw 3x1 @39+7"}));
    EXPECT_EQ(result.counters.visible, 1);
    EXPECT_EQ(result.counters.culled, 0);
    EXPECT_EQ(result.counters.draw_calls, 3);
    EXPECT_EQ(result.counters.triangles, 4u);
    // One vertex push for the one visible; fragment blocks only when they change.
    EXPECT_EQ(sink.vertex_blocks.size(), 1u);
    // Depth write belongs to the pipeline key, so its change alone needs no new fragment block.
    EXPECT_EQ(sink.fragment_blocks.size(), 1u);
}

TEST(EncodeScene, WireframeTwoDrawsTheGridSolidAndTheModelAsLines) {
    Models models;
    MeshInfo grid = mesh({0});
    grid.edge_count = 4;
    MeshInfo car = mesh({0, 0}, 12, 100);
    car.edge_count = 10;
    GpuModel& grid_model = models.add({grid});
    GpuModel& car_model = models.add({car});
    std::vector<DrawItem> items{item_of(grid_model), item_of(car_model)};
    // pinned keeps an item solid when wireframe is 2; its four edges go unused.
    items[0].pinned = 1;
    DrawOptions options;
    options.wireframe = 2;
    RecordingSink sink;
    EncodeResult result = encode_scene(sink, items, options, frame());
    // The edge list follows the triangles of its mesh: the car starts at 12 and has 6 indices, so
    // its edges begin at 18. They are drawn as one range of 10 for the mesh, not per primitive.
    EXPECT_EQ(sink.draws(), (Lines{"pipeline blend0 depth1", "draw 3x1 @0+0", "pipeline lines blend0 depth1",
                                   "draw 10x1 @18+100"}));
    EXPECT_EQ(result.counters.draw_calls, 2);
    // The overlay's block uses the biased view-projection.
    ASSERT_EQ(sink.vertex_blocks.size(), 2u);
    // Both items have the same transform, so without the bias the two matrices would be equal.
    EXPECT_NE(sink.vertex_blocks[1].mvp.m, sink.vertex_blocks[0].mvp.m);
}

TEST(EncodeScene, TwoPassAlphaAndDepthResetAndClipPieces) {
    Models models;
    GpuModel& model = models.add({mesh({0x105})});
    std::vector<DrawItem> items{item_of(model)};
    items[0].group = 1;
    items[0].reset_depth = 1;
    items[0].guard_clip = 1;
    ClipRanges ranges;
    // The key is made of addresses, so it matches this very item in this vector, and not a copy.
    // The range is 9 indices from 12 on in the clip stream.
    ranges[ClipKey{&items[0], &model.meshes[0], 0}] = ClipRange{12, 9};
    EncodeFrame f = frame();
    f.clip_ranges = &ranges;
    DrawOptions options;
    options.near_guard = 0.5f;
    RecordingSink sink;
    EncodeResult result = encode_scene(sink, items, options, f);
    // The pending draw goes out before the clipped pipeline is bound.
    EXPECT_EQ(sink.draws(), (Lines{"pipeline blend1 depth1", "draw 3x1 @0+0", "pipeline clipped blend1 depth1",
                                   "draw 9x1 @12+0", "pipeline blend1 depth0", "draw 3x1 @0+0",
                                   "pipeline clipped blend1 depth0", "draw 9x1 @12+0", "pipeline reset blend0 depth0",
                                   "draw 6x1 @0+0"}));
    // Two passes of an ordinary and a clipped draw each, the first writing depth and the second
    // not, plus the quad that resets depth.
    EXPECT_EQ(result.counters.draw_calls, 5);
    // The near guard goes to the vertex program only while the clip stream is ready.
    ASSERT_FALSE(sink.vertex_blocks.empty());
    EXPECT_FLOAT_EQ(sink.vertex_blocks[0].fog[3], 0.5f);
    // The item still asks for guard_clip, but a frame without clip ranges has to fall back to
    // ordinary draws.
    RecordingSink without;
    encode_scene(without, items, options, frame());
    ASSERT_FALSE(without.vertex_blocks.empty());
    EXPECT_FLOAT_EQ(without.vertex_blocks[0].fog[3], 0.0f);
    for (const auto& key : without.keys) EXPECT_EQ(key.clipped, 0);
}

// Stand-in textures (1x1) go on the sampler without anisotropy; real textures keep theirs.
TEST(EncodeScene, StandInTexturesSampleWithoutAnisotropy) {
    int stand_ins[4] = {};
    auto* white = reinterpret_cast<SDL_GPUTexture*>(&stand_ins[0]);
    auto* placeholder = reinterpret_cast<SDL_GPUTexture*>(&stand_ins[1]);
    auto* cube = reinterpret_cast<SDL_GPUTexture*>(&stand_ins[2]);
    auto* picture = reinterpret_cast<SDL_GPUTexture*>(&stand_ins[3]);
    constexpr std::int32_t kFlat = GpuContext::kStandInSampler;
    Models models;
    MeshInfo m = mesh({0, 0});
    // Index into model.textures, filled below; primitive 0 keeps the default and stays untextured.
    m.primitives[1].texture = 0;
    m.edge_count = 2;
    GpuModel& model = models.add({m});
    model.textures.push_back(GpuModel::TextureSlot{picture, true, false, false, 8, 8});
    std::vector<DrawItem> items{item_of(model)};
    EncodeFrame f = frame();
    f.white = white;
    f.placeholder_cube = placeholder;

    RecordingSink sink;
    encode_scene(sink, items, DrawOptions{}, f);
    ASSERT_EQ(sink.texture_sets.size(), 2u);
    // The untextured primitive, then the textured one (clamped in u: sampler 1).
    EXPECT_EQ(sink.texture_sets[0], (std::array<TextureBinding, 3>{TextureBinding{white, kFlat},
                                                                     TextureBinding{placeholder, kFlat},
                                                                     TextureBinding{white, kFlat}}));
    EXPECT_EQ(sink.texture_sets[1][0], (TextureBinding{picture, 1}));

    // A real environment cube and sphere keep the fourth sampler; the overlay's white does not.
    DrawOptions options;
    options.env_cube = cube;
    options.env_sphere = picture;
    options.wireframe = 1;
    RecordingSink env;
    encode_scene(env, items, options, f);
    ASSERT_FALSE(env.texture_sets.empty());
    EXPECT_EQ(env.texture_sets.front()[1], (TextureBinding{cube, 3}));
    EXPECT_EQ(env.texture_sets.front()[2], (TextureBinding{picture, 3}));
    EXPECT_EQ(env.texture_sets.back()[0], (TextureBinding{white, kFlat}));
}

TEST(EncodeScene, AlphaOnlyPrimitivesOfOrdinaryItemsDrawNothing) {
    Models models;
    GpuModel& model = models.add({mesh({prim::kAlphaOnly})});
    std::vector<DrawItem> items{item_of(model)};
    RecordingSink sink;
    EncodeResult result = encode_scene(sink, items, DrawOptions{}, frame());
    EXPECT_TRUE(sink.draws().empty());
    EXPECT_EQ(result.counters.draw_calls, 0);
    items[0].dest_alpha = 1;
    RecordingSink with;
    result = encode_scene(with, items, DrawOptions{}, frame());
    EXPECT_EQ(result.counters.draw_calls, 1);
}

} // namespace
} // namespace torv::render

namespace torv::render {
namespace {

TEST(BuildClipStream, ClipsOnlyTrianglesLeavingTheGuardBandOfClippedItems) {
    Models models;
    MeshInfo m;
    m.index_count = 6;
    m.sphere.radius = 20.0f;
    scene::Primitive crossing;
    crossing.index_count = 3;
    scene::Primitive inside;
    inside.first_index = 3;
    inside.index_count = 3;
    m.primitives = {crossing, inside};
    GpuModel& model = models.add({m});
    // The clipper takes its triangles from the cpu_vertices and cpu_indices filled below, not from
    // the GPU buffers, which are fake here.
    model.keep_cpu_copies = true;
    // Triangle 0 reaches behind the eye; triangle 1 lies in front.
    auto vertex = [](float x, float y, float z) {
        scene::Vertex v;
        v.position = {x, y, z};
        return v;
    };
    // The third corner, at z = 5, is behind the eye. Cutting it off leaves the two front corners
    // and adds one new corner on each cut side: four in all.
    model.cpu_vertices = {vertex(-0.2f, 0, -5), vertex(0.2f, 0, -5), vertex(0, 0, 5),
                          vertex(-1, 0, -5), vertex(1, 0, -5), vertex(0, 1, -5)};
    model.cpu_indices = {0, 1, 2, 3, 4, 5};
    DrawItem item;
    item.gpu_model = &model;
    item.guard_clip = 1;
    std::vector<DrawItem> items{item};
    DrawOptions options;
    options.near_guard = 0.5f;
    EncodeFrame f = frame();
    ClipStream stream;
    build_clip_stream(items, options, f.view, f.projection, {0, 0, 0}, stream);
    ASSERT_EQ(stream.ranges.size(), 1u);
    const ClipRange range = stream.ranges.at(ClipKey{&items[0], &model.meshes[0], 0});
    EXPECT_EQ(range.first, 0u);
    EXPECT_EQ(range.count, 6u);  // four corners, two pieces
    EXPECT_EQ(stream.vertices.size(), 4u);

    // The same stream is passed again, so these checks also show that a build drops what the last
    // one left.
    items[0].guard_clip = 0;
    build_clip_stream(items, options, f.view, f.projection, {0, 0, 0}, stream);
    EXPECT_TRUE(stream.ranges.empty());
    EXPECT_TRUE(stream.indices.empty());

    // An index beyond the kept vertices is skipped, not read.
    items[0].guard_clip = 1;
    // 99 is in triangle 0, the one that would be clipped; triangle 1 needs no pieces, so ranges
    // ends up empty.
    model.cpu_indices = {0, 1, 99, 3, 4, 5};
    build_clip_stream(items, options, f.view, f.projection, {0, 0, 0}, stream);
    EXPECT_TRUE(stream.ranges.empty());

    // A mesh that knows its vertex count clips the same; an index past that count is skipped.
    model.cpu_indices = {0, 1, 2, 3, 4, 5};
    model.meshes[0].vertex_count = 6;
    build_clip_stream(items, options, f.view, f.projection, {0, 0, 0}, stream);
    EXPECT_EQ(stream.indices.size(), 6u);
    EXPECT_EQ(stream.vertices.size(), 4u);
    // Triangle 0 uses indices 0, 1 and 2, and with a count of 2 the last is out of range although
    // cpu_vertices still holds six.
    model.meshes[0].vertex_count = 2;
    build_clip_stream(items, options, f.view, f.projection, {0, 0, 0}, stream);
    EXPECT_TRUE(stream.ranges.empty());
}

} // namespace
} // namespace torv::render

namespace torv::render {
namespace {

// Input for vertex_lighting() with easy numbers. The eye is at (1, 2, 3) and the view has no
// rotation, so its rows are the unit axes with -1, -2 and -3 in the fourth place. The lights and
// emission differ, so a value copied from the wrong field shows.
struct LightingSetup {
    DrawItem item;
    DrawOptions options;
    scene::Primitive primitive;
    FragmentUniforms fu;
    Mat4 view = look_at({1, 2, 3}, {1, 2, -7}, {0, 1, 0});  // looking along -z
    Vec3 eye{1, 2, 3};

    LightingSetup() {
        fu.light_dir = {0.0f, 1.0f, 0.0f, 0.35f};
        fu.light2_dir = {1.0f, 0.0f, 0.0f, 1.0f};
        fu.light_diffuse = {0.9f, 0.8f, 0.7f, 0.0f};
        fu.light3_specular = {0.5f, 0.5f, 0.5f, 0.0f};
        fu.mat_emission = {0.1f, 0.2f, 0.3f, 1.0f};
    }
    VertexLighting run(bool textured = true) const {
        return vertex_lighting(fu, item, primitive, textured, options, view, eye);
    }
};

TEST(VertexLightingBlock, ZeroWithoutVertexWorkButForDoubledColours) {
    LightingSetup s;
    const VertexLighting none = s.run();
    const VertexLighting zero{};
    // Compares the whole block, so a field set by mistake anywhere in it fails the test.
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof zero), 0);
    s.primitive.flags = prim::kDoubleColor;
    VertexLighting expected{};
    expected.vertex_color[0] = 1.0f;
    const VertexLighting got = s.run();
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof expected), 0);
}

TEST(VertexLightingBlock, MaterialLightingCopiesTheFragmentLights) {
    LightingSetup s;
    s.primitive.material.material_lighting = 1;
    // The fourth value of eye_dir tells which vertex work is on. In these tests 0 is none, 1
    // material lighting, 2 sheen, 3 sphere reflection and 4 panorama.
    const VertexLighting vl = s.run();
    // The view's third row, w 1.
    EXPECT_EQ(vl.eye_dir, (Vec4{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(vl.light_dir[0], (Vec4{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(vl.light_dir[1], s.fu.light2_dir);
    EXPECT_EQ(vl.light_diffuse[0], s.fu.light_diffuse);
    EXPECT_EQ(vl.light_specular[2], s.fu.light3_specular);
    EXPECT_EQ(vl.mat_emission, s.fu.mat_emission);

    // Unlit, or reflection-only (environment mapped with 0x2, untextured) without sheen: no
    // vertex lighting. Textured, the same flags shade generally and keep it, as does the
    // reflection-only discard flag on its own.
    s.primitive.flags = prim::kUnlit;
    EXPECT_EQ(s.run().eye_dir[3], 0.0f);
    s.primitive.flags = prim::kEnvMapped | prim::kAdditive;
    EXPECT_EQ(s.run(false).eye_dir[3], 0.0f);
    EXPECT_EQ(s.run(true).eye_dir[3], 1.0f);
    s.primitive.flags = prim::kOpaqueDiscard;
    EXPECT_EQ(s.run().eye_dir[3], 1.0f);
    // Sheen keeps the vertex work on a reflection-only primitive and lifts the eye along the
    // view's second row.
    s.primitive.flags = prim::kEnvMapped | prim::kAdditive;
    s.primitive.material.sheen = 1;
    s.item.size_scale = 2.0f;
    s.options.sheen_lift = 0.5f;
    // At size_scale 2 the eye (1, 2, 3) comes out four times as large, (4, 8, 12), and the lift
    // adds 0.5 × 2 = 1 along y, the view's second row.
    const VertexLighting sheen = s.run(false);
    EXPECT_EQ(sheen.eye_dir, (Vec4{4.0f, 8.0f + 1.0f, 12.0f, 2.0f}));
}

TEST(VertexLightingBlock, ReflectionMappingForSphereEnvironmentItems) {
    LightingSetup s;
    s.item.sphere_env = 1;
    s.primitive.flags = prim::kEnvMapped;
    s.primitive.reflection_mode = 2;
    s.primitive.reflection_color1 = {0.5f, 0.6f, 0.7f};
    s.primitive.reflection_color2 = {0.1f, 0.2f, 0.3f};
    s.primitive.reflection_values = {0.25f, 0.75f};
    // Without the texture the fragment stage maps it.
    EXPECT_EQ(s.run(false).eye_dir[3], 0.0f);

    VertexLighting vl = s.run();
    // Here eye_dir holds the eye position itself. The two reflection_values travel as the fourth
    // values of the two colours, 0.25 and 0.75.
    EXPECT_EQ(vl.eye_dir, (Vec4{1.0f, 2.0f, 3.0f, 3.0f}));
    EXPECT_EQ(vl.env_c0, (Vec4{0.5f, 0.6f, 0.7f, 0.25f}));
    EXPECT_EQ(vl.env_c1, (Vec4{0.1f, 0.2f, 0.3f, 0.75f}));
    EXPECT_EQ(vl.env_rows[2], (Vec4{0.0f, 0.0f, 1.0f, -3.0f}));  // the view's third row

    // Panorama: the view looks along -z, so d sums below 0 and the rotation is 5 × 45 degrees.
    s.primitive.reflection_mode = 3;
    vl = s.run();
    EXPECT_EQ(vl.eye_dir[3], 4.0f);
    EXPECT_NEAR(vl.env_rows[0][0], std::cos(5 * 0.78539816f), 1e-6f);
    EXPECT_NEAR(vl.env_rows[0][2], -std::sin(5 * 0.78539816f), 1e-6f);
    EXPECT_FLOAT_EQ(vl.env_pano[0], 0.875f - 5.0f / 8.0f);
    EXPECT_FLOAT_EQ(vl.env_pano[1], s.options.pano_scale / 6.0f);
    EXPECT_FLOAT_EQ(vl.env_pano[2], s.options.pano_offset + 0.5f);
    // A reflection point ahead and up turns it by 45 degrees.
    s.primitive.has_reflection_point = 1;
    s.primitive.reflection_point = {10.0f, 10.0f, 10.0f};
    vl = s.run();
    // 0.875 - 1 / 8 = 0.75, so the step is now 1, seen from the eye at (1, 2, 3) towards a point
    // at (10, 10, 10).
    EXPECT_FLOAT_EQ(vl.env_pano[0], 0.75f);
    EXPECT_NEAR(vl.env_rows[2][0], std::sin(0.78539816f), 1e-6f);
}

} // namespace
} // namespace torv::render

namespace torv::render {
namespace {

// Primitives of the same drawing state reuse the last blocks; any field that differs, even
// one the key ignores, makes fresh ones.
TEST(EncodeScene, OnlyAChangedDrawingStatePushesNewBlocks) {
    Models models;
    MeshInfo m = mesh({0, 0, 0, 0});
    m.primitives[1].material.emission = {0.5f, 0.0f, 0.0f};
    m.primitives[2].material.emission = {0.5f, 0.0f, 0.0f};
    m.primitives[3].material.emission = {0.5f, 0.0f, 0.0f};
    // lighting_scale ends up in mat_diffuse[3]. NaN is unequal to everything, itself included, so
    // the check below uses isnan.
    m.primitives[3].material.lighting_scale = std::numeric_limits<float>::quiet_NaN();
    GpuModel& model = models.add({m});
    std::vector<DrawItem> items{item_of(model)};
    RecordingSink sink;
    const EncodeResult result = encode_scene(sink, items, DrawOptions{}, frame());
    ASSERT_EQ(sink.fragment_blocks.size(), 3u);
    EXPECT_EQ(sink.fragment_blocks[0].mat_emission[0], 0.0f);
    EXPECT_EQ(sink.fragment_blocks[1].mat_emission[0], 0.5f);
    EXPECT_TRUE(std::isnan(sink.fragment_blocks[2].mat_diffuse[3]));
    // Primitives 1 and 2 share a state and join into 6 indices from 3. There is one pipeline line
    // because emission and lighting_scale are not in the key.
    EXPECT_EQ(sink.draws(), (Lines{"pipeline blend0 depth1", "draw 3x1 @0+0", "draw 6x1 @3+0", "draw 3x1 @9+0"}));
    EXPECT_EQ(result.counters.draw_calls, 3);
    EXPECT_EQ(result.counters.triangles, 4u);
}

} // namespace
} // namespace torv::render

namespace torv::render {
namespace {

// The keys a sink saw, as a set.
PipelineKeySet seen(const RecordingSink& sink) { return {sink.keys.begin(), sink.keys.end()}; }

// add_draw_keys() has to list at least the keys that encode_scene() binds, so listed is made once,
// and the keys of several encodes that reach different paths are gathered in bound and looked up
// in it.
TEST(DrawKeys, HoldEveryKeyTheEncoderBindsWhateverTheFrameDraws) {
    Models models;
    MeshInfo near = mesh({0, prim::kAlphaBlend, prim::kTwoPassAlpha | prim::kAlphaTest});
    MeshInfo far = mesh({prim::kAdditive, prim::kMultiply | prim::kItemCull, prim::kDepthOnly});
    // Two levels of detail in one model; items[0] draws one at a time, but the keys of both must
    // be listed.
    far.lod = 1;
    near.edge_count = 3;
    GpuModel& levels = models.add({near, far});
    GpuModel& masked = models.add({mesh({prim::kAlphaOnly, prim::kDestAlphaAdd | prim::kAdditive, prim::kNoDepthWrite})});
    GpuModel& spinning = models.add({mesh({0, prim::kUnlit})});
    GpuModel& mask = models.add({mesh({0, prim::kAlphaBlend})});
    std::vector<DrawItem> items{item_of(levels), item_of(masked), item_of(spinning), item_of(mask)};
    items[0].lod = 0;
    items[0].cull_back = 1;
    items[1].dest_alpha = 1;
    items[1].guard_clip = 1;
    items[1].reset_depth = 1;
    items[1].group = 1;
    items[2].spin = 2.0f;
    items[3].spin_mask = 1;
    DrawOptions options;
    options.alpha_cut = 1;

    PipelineKeySet listed;
    add_draw_keys(items, options, true, true, listed);

    PipelineKeySet bound;
    const auto encode = [&](const std::vector<DrawItem>& drawn, const DrawOptions& o, const EncodeFrame& f) {
        RecordingSink sink;
        encode_scene(sink, drawn, o, f);
        const PipelineKeySet keys = seen(sink);
        bound.insert(keys.begin(), keys.end());
    };
    EncodeFrame f = frame();
    f.spin_samples = 2;
    encode(items, options, f);
    // The level the item does not draw now, the items faded, the wheel standing still.
    std::vector<DrawItem> other = items;
    other[0].lod = 1;
    other[0].opacity = 0.5f;
    other[1].opacity = 0.5f;
    other[2].spin = 0.0f;
    encode(other, options, f);
    // The guard-band pieces of every primitive of the clipped item.
    ClipRanges ranges;
    // Keyed to &items[1], so the encode below must be given items itself and not the copy in
    // other.
    for (std::uint32_t p = 0; p < 3; ++p) ranges[ClipKey{&items[1], &masked.meshes[0], p}] = ClipRange{0, 3};
    EncodeFrame clipped = f;
    clipped.clip_ranges = &ranges;
    encode(items, options, clipped);
    EncodeFrame spin_mask = f;
    spin_mask.kind = ItemsKind::spin_mask;
    encode(items, options, spin_mask);

    // Without this the loop could pass on an empty or nearly empty set.
    ASSERT_GT(bound.size(), 10u);
    for (const PipelineKey& key : bound) {
        EXPECT_TRUE(listed.contains(key)) << "blend " << int(key.blend) << " cull " << int(key.cull) << " depth write "
                                          << int(key.depth_write) << " alpha " << int(key.alpha) << " clipped "
                                          << int(key.clipped) << " spin copy " << int(key.spin_copy) << " spin mask "
                                          << int(key.spin_mask) << " plain " << int(key.plain);
    }
    PipelineKey reset;
    reset.depth_reset = 1;
    EXPECT_TRUE(listed.contains(reset));

    // The wireframe overlay's key only with the overlay on.
    DrawOptions wire = options;
    wire.wireframe = 1;
    RecordingSink overlay;
    encode_scene(overlay, items, wire, f);
    PipelineKey lines;
    lines.depth_write = 1;
    lines.lines = 1;
    ASSERT_TRUE(seen(overlay).contains(lines));
    EXPECT_FALSE(listed.contains(lines));
    PipelineKeySet with_overlay;
    add_draw_keys(items, wire, true, true, with_overlay);
    EXPECT_TRUE(with_overlay.contains(lines));
}

TEST(DrawKeys, FadedFormsOnlyWhenItemsMayFadeAndSpinMasksOnlyWithTheCopyPrograms) {
    Models models;
    GpuModel& model = models.add({mesh({0})});
    std::vector<DrawItem> items{item_of(model)};
    // What an ordinary item needs at full opacity; fading changes blend alone.
    PipelineKey opaque;
    opaque.cull = 1;
    opaque.depth_write = 1;
    PipelineKey faded = opaque;
    faded.blend = 1;
    PipelineKeySet steady;
    // The two flags say whether the copy programs are there and whether items may fade. The sets
    // must be equal, so a surplus key fails as well as a missing one.
    add_draw_keys(items, DrawOptions{}, true, false, steady);
    EXPECT_EQ(steady, (PipelineKeySet{opaque}));
    PipelineKeySet fading;
    add_draw_keys(items, DrawOptions{}, true, true, fading);
    EXPECT_EQ(fading, (PipelineKeySet{opaque, faded}));

    items[0].spin_mask = 1;
    PipelineKeySet without;
    // With no copy programs a spin mask cannot be drawn, and it must not fall back to the ordinary
    // key.
    add_draw_keys(items, DrawOptions{}, false, false, without);
    EXPECT_TRUE(without.empty());
    PipelineKeySet with;
    add_draw_keys(items, DrawOptions{}, true, false, with);
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with.begin()->spin_mask, 1);
    // An item without buffers is never drawn and lists nothing.
    items[0].spin_mask = 0;
    model.vertex_buffer = nullptr;
    PipelineKeySet none;
    add_draw_keys(items, DrawOptions{}, true, true, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace torv::render
