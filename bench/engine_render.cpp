/*
 * Times the renderer's work from single CPU steps, such as halving images, joining index lists,
 * filling uniforms, clipping, culling and encoding, up to model uploads and whole frames on a real
 * context. Inputs are built before the timed loops, and random ones use fixed seeds, so runs can
 * be compared. Benchmarks that need a GPU share one window made on first use and skip themselves
 * when it has no context; the multisampled frame adds a second window of its own. The culling,
 * encoding and CPU clipping benchmarks run without a GPU: they give their models fake buffer
 * addresses and must take them back before the models are destroyed.
 */
#include "bench/allocation_count.h"
#include "bench/gpu_window.h"
#include "engine/render/gpu_context.h"
#include "engine/render/post_math.h"
#include "engine/render/screen_batch.h"
#include "engine/render/gpu_model.h"
#include "engine/render/guard_clip.h"
#include "engine/render/scene_encoder.h"
#include "engine/render/scene_encoding.h"
#include "engine/render/test_models.h"
#include "engine/render/uniform_blocks.h"
#include "engine/render/uploader.h"
#include "engine/render/view3d.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace torv::render;

// Pixels from a fixed seed, the same on each call. The halving, hashing and model upload
// benchmarks use them, so none of these works on a flat image.
std::vector<std::uint32_t> noise(std::size_t count) {
    std::mt19937 rng(5);
    std::vector<std::uint32_t> pixels(count);
    for (std::uint32_t& p : pixels) p = rng();
    return pixels;
}

void HalfSizeChain1024(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = noise(1024 * 1024);
    for (auto _ : state) {
        std::vector<std::uint32_t> level = half_size(pixels, 1024, 1024);
        std::uint32_t w = 512, h = 512;
        // Goes on until both sides are 1, and the max keeps a side from reaching 0 when the other
        // is longer. From 1024 this makes ten halvings: one above from the full image, then nine
        // from 512 down to 1.
        while (w > 1 || h > 1) {
            level = half_size(level, w, h);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        benchmark::DoNotOptimize(level.data());
    }
}
BENCHMARK(HalfSizeChain1024)->Unit(benchmark::kMillisecond);

void PoolHashes1024(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = noise(1024 * 1024);
    // Runs over 4 MB of pixels each time. The key comes from a static function, so no window or
    // context is needed.
    for (auto _ : state) benchmark::DoNotOptimize(GpuContext::content_key(1024, 1024, pixels));
}
BENCHMARK(PoolHashes1024)->Unit(benchmark::kMillisecond);

// One window and context for the whole program, so SDL quits once.
kelv::bench::GpuWindow& gpu_setup() {
    static kelv::bench::GpuWindow setup{"1280x1024x24"};
    return setup;
}

void CachedPipelineLookup(benchmark::State& state) {
    kelv::bench::GpuWindow& setup = gpu_setup();
    if (!setup.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    const std::vector<PipelineKey> keys = warm_keys();
    // All pipelines are built before the timed loop, so that the loop measures finding a pipeline
    // and not making one.
    for (const PipelineKey& key : keys) setup.context->build_pipeline(key);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.context->pipeline(keys[i]));
        // Steps through the keys in jumps, so neighbouring keys are not asked for one after
        // another. As 97 is prime, the walk reaches every key unless their number is a multiple of
        // 97. The list must not be empty, since the remainder divides by its size.
        i = (i + 97) % keys.size();
    }
}
BENCHMARK(CachedPipelineLookup);

// A sphere-like grid of vertex_side² vertices as one mesh, with one primitive over all its indices.
torv::scene::Mesh grid_mesh(std::uint32_t side) {
    torv::scene::Mesh mesh;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            add_vertex(mesh, static_cast<float>(x), static_cast<float>(y), 0, 0, 0, 1, 0, 0, 0xFFFFFFFFu);
    // Written as y + 1 < side because the numbers are unsigned: with a side of 0, side - 1 would
    // wrap to a huge value and the loop would run far past the grid.
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            // Vertices were added row by row, so a + 1 is the neighbour in the row and b the one
            // in the next row. With a side of 3, the cell at x = 1, y = 1 has a = 4 and b = 7 and
            // gives the triangles 4, 7, 5 and 5, 7, 8.
            std::uint32_t a = y * side + x, b = a + side;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    // Comes after the last index, so that the primitive can cover all of them.
    add_primitive(mesh, 0, -1, 0);
    return mesh;
}

// About one million indices (409² vertices give 408² × 6 = 998,784).
void AssembleWithEdges1M(benchmark::State& state) {
    const torv::scene::Mesh mesh = grid_mesh(409);
    for (auto _ : state) {
        // The flag asks for the edges as well. AssembleWithoutEdges1M runs the same mesh with
        // false, and the difference between the two times is the price of the edges.
        Assembly a = assemble(std::span(&mesh, 1), 0, true);
        benchmark::DoNotOptimize(a.indices.data());
    }
    state.counters["indices"] = static_cast<double>(mesh.indices.size());
}
BENCHMARK(AssembleWithEdges1M)->Unit(benchmark::kMillisecond);

void AssembleWithoutEdges1M(benchmark::State& state) {
    const torv::scene::Mesh mesh = grid_mesh(409);
    for (auto _ : state) {
        Assembly a = assemble(std::span(&mesh, 1), 0, false);
        benchmark::DoNotOptimize(a.indices.data());
    }
}
BENCHMARK(AssembleWithoutEdges1M)->Unit(benchmark::kMillisecond);

// A lit, alpha-tested, fogged primitive of an item with its own lights.
void FillPrimitiveFragment(benchmark::State& state) {
    DrawOptions options;
    options.fog_on = 1;
    options.extra_lights = 2;
    ItemLights lights;
    lights.count = 3;
    DrawItem item;
    item.lights = &lights;
    item.fade = 0.5f;
    torv::scene::Primitive primitive;
    primitive.flags = 0x104;
    primitive.material.material_lighting = 1;
    primitive.material.specular = {0.5f, 0.5f, 0.5f};
    FragmentUniforms fu;
    // The draw holds the addresses of the item, options and primitive, and the item that of its
    // lights. All of them are locals declared before the loop and outlive it, so the loop measures
    // the fill alone.
    PrimitiveDraw draw{&item, &options, &primitive, true, DrawKind::AlphaSecondPass, 1, false, false, 0.0f};
    for (auto _ : state) {
        fill_primitive_fragment(fu, draw);
        benchmark::DoNotOptimize(fu);
        // The same uniforms are filled with the same values each time. Treating memory as changed
        // keeps the compiler from moving the writes out of the loop or dropping repeated ones.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FillPrimitiveFragment);

void MakeGroundGrid(benchmark::State& state) {
    const float min[3] = {-1, 0, -2}, max[3] = {1, 1.5f, 2};
    for (auto _ : state) {
        torv::scene::Model grid = make_ground_grid(min, max);
        benchmark::DoNotOptimize(grid.meshes.data());
    }
}
BENCHMARK(MakeGroundGrid)->Unit(benchmark::kMicrosecond);

// 100,000 vertices (317² = 100,489) and one 1024² texture, built and uploaded on lavapipe.
void BuildGpuModel100k(benchmark::State& state) {
    kelv::bench::GpuWindow& setup = gpu_setup();
    if (!setup.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    torv::scene::Model model;
    model.meshes.push_back(grid_mesh(317));
    // Points the grid's primitive at the texture added below, which gets index 0 as the first in
    // the model.
    model.meshes[0].primitives[0].texture = 0;
    torv::scene::Texture texture;
    texture.name = "noise";
    texture.width = texture.height = 1024;
    texture.texels = noise(1024 * 1024);
    model.textures.push_back(std::move(texture));
    for (auto _ : state) {
        GpuModel gpu(*setup.context, model);
        // The upload is handed to the GPU and may still be running when the constructor returns.
        // Waiting inside the loop puts its cost into the figure, and the model is destroyed with
        // no work pending on it.
        SDL_WaitForGPUIdle(setup.context->device());
        benchmark::DoNotOptimize(gpu.vertex_buffer);
    }
}
BENCHMARK(BuildGpuModel100k)->Unit(benchmark::kMillisecond);

// Triangles in clip space of which about a third cross the near plane or a side of the band.
void GuardClipTriangles(benchmark::State& state) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> xy(-3.0f, 3.0f);
    std::uniform_real_distribution<float> w(-0.5f, 6.0f);
    std::vector<ClipPos> triangles(4096);
    for (ClipPos& t : triangles) {
        for (std::size_t i = 0; i < 3; ++i) {
            t.v[3 * i] = xy(rng);
            t.v[3 * i + 1] = xy(rng);
            // Each corner takes three floats: x, y and w. With w drawn from -0.5 to 6 and a near
            // distance of 0.1, about 9 in 100 corners lie too near, so roughly a quarter of the
            // triangles have at least one such corner.
            t.v[3 * i + 2] = w(rng);
        }
    }
    // Room for the most corners one call may give. Each call writes over the result of the one
    // before, since just the sum of the returned numbers is kept.
    std::array<ClipCorner, kMaxClipCorners> out{};
    for (auto _ : state) {
        int total = 0;
        for (const ClipPos& t : triangles) total += guard_clip(&t, 0.1f, 100.0f, out.data());
        benchmark::DoNotOptimize(total);
    }
    // Lets the library report triangles per second, counting the 4,096 triangles of each
    // iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangles.size()));
}
BENCHMARK(GuardClipTriangles);

// 5,000 one-mesh items, half of them translucent, culled against the frustum and sorted.
void CollectCullSort5000(benchmark::State& state) {
    MeshInfo opaque;
    opaque.sphere.radius = 1.0f;
    opaque.primitives.resize(1);
    MeshInfo glass = opaque;
    glass.primitives[0].flags = prim::kAlphaBlend;
    GpuModel solid({opaque});
    GpuModel clear({glass});
    // The address of this variable serves as a buffer handle that is not null, so the models look
    // uploaded without a GPU. It must never be handed to SDL, which would take it for a real
    // buffer.
    int stand_in = 0;
    for (GpuModel* m : {&solid, &clear}) {
        m->vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
        m->index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> spread(-200.0f, 200.0f);
    std::vector<DrawItem> items(5000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].gpu_model = i % 2 ? &clear : &solid;
        // The items are spread over 400 m by 400 m and 40 m in height around an eye that looks one
        // way, so a good part of them lies outside the frustum and the culling has work to do.
        items[i].transform = translate({spread(rng), spread(rng) * 0.1f, spread(rng)});
    }
    DrawOptions options;
    options.frustum_cull = 1;
    options.sort_translucent = 1;
    const Mat4 view = look_at({0, 2, 0}, {0, 2, -1}, {0, 1, 0});
    const Mat4 projection = perspective(1.0f, 1.6f, 0.1f, 1000.0f);
    for (auto _ : state) {
        // Fresh counters each time, so they hold the numbers of one pass and do not add up over
        // the run.
        EncodeCounters counters;
        auto visibles = collect_visibles(items, options, view, projection, {0, 2, 0}, ItemsKind::all, 0, counters);
        auto steps = plan_draws(visibles, options, true);
        benchmark::DoNotOptimize(steps.data());
    }
    // Takes the fake handles back before the models go out of scope, so that their clean-up finds
    // no buffer to release.
    for (GpuModel* m : {&solid, &clear}) m->vertex_buffer = m->index_buffer = nullptr;
}
BENCHMARK(CollectCullSort5000)->Unit(benchmark::kMicrosecond);

// Counts commands and nothing else.
class CountingSink final : public PassSink {
public:
    // One number for all kinds of calls. The sink does no work of its own, so the time of
    // Encode2000Primitives is nearly all the encoder's.
    std::uint64_t commands = 0;
    void bind_pipeline(const PipelineKey&) override { ++commands; }
    void bind_buffers(const BufferBinding&) override { ++commands; }
    void push_vertex(const VertexUniforms&) override { ++commands; }
    void push_lighting(const VertexLighting&) override { ++commands; }
    void push_fragment(const FragmentUniforms&) override { ++commands; }
    void bind_textures(const std::array<TextureBinding, 3>&) override { ++commands; }
    void draw(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t) override { ++commands; }
};

// 2,000 primitives of one model and material.
void Encode2000Primitives(benchmark::State& state) {
    MeshInfo mesh;
    mesh.sphere.radius = 1.0f;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        torv::scene::Primitive p;
        // The primitives lie one after another in the index list, one triangle each: number 5
        // starts at index 15. Together they fill the 6,000 indices set on the mesh below.
        p.first_index = 3 * i;
        p.index_count = 3;
        mesh.primitives.push_back(p);
    }
    mesh.index_count = 6000;
    GpuModel model({mesh});
    int stand_in = 0;
    model.vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
    model.index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
    DrawItem item;
    item.gpu_model = &model;
    item.transform = translate({0, 0, -10});
    std::vector<DrawItem> items{item};
    EncodeFrame frame;
    frame.view = look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    frame.projection = perspective(1.0f, 1.0f, 0.1f, 1000.0f);
    DrawOptions options;
    for (auto _ : state) {
        // A new sink for each pass keeps the count to the commands of one encode.
        CountingSink sink;
        EncodeResult result = encode_scene(sink, items, options, frame);
        benchmark::DoNotOptimize(result.counters.triangles);
        benchmark::DoNotOptimize(sink.commands);
    }
    model.vertex_buffer = model.index_buffer = nullptr;
}
BENCHMARK(Encode2000Primitives)->Unit(benchmark::kMicrosecond);

// A floor of 224 × 224 quads (100,352 triangles) ahead of an eye at the origin looking down
// -z; with a near guard distance of 2 about 1 % of its triangles reach nearer than that.
torv::scene::Mesh clip_floor() {
    constexpr std::uint32_t kColumns = 224;
    constexpr std::uint32_t kRows = 224;
    torv::scene::Mesh mesh;
    for (std::uint32_t r = 0; r <= kRows; ++r) {
        for (std::uint32_t c = 0; c <= kColumns; ++c) {
            torv::scene::Vertex v;
            // Rows run from z = -0.95 to -99.95, about 0.44 apart. Rows 0, 1 and 2 are nearer than
            // 2, so three of the 224 strips of quads reach inside the guard distance: 1,344 of the
            // 100,352 triangles.
            v.position = {-1.0f + 2.0f * c / kColumns, -1.0f, -0.95f - 99.0f * r / kRows};
            mesh.vertices.push_back(v);
        }
    }
    for (std::uint32_t r = 0; r < kRows; ++r) {
        for (std::uint32_t c = 0; c < kColumns; ++c) {
            // A row has one vertex more than it has quads, hence the step of 225. Row 1, column 2
            // gives a = 227 and b = 452.
            const std::uint32_t a = r * (kColumns + 1) + c;
            const std::uint32_t b = a + kColumns + 1;
            for (std::uint32_t i : {a, a + 1, b, a + 1, b + 1, b}) mesh.indices.push_back(i);
        }
    }
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.primitives.push_back(p);
    return mesh;
}

// The eye, projection and guard distance for both clipping benchmarks. Sharing them makes the CPU
// time and the upload time figures for the same cut of the same floor.
struct ClipScene {
    DrawOptions options;
    Mat4 view = look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    Mat4 projection = perspective(1.0f, 1.0f, 0.1f, 1000.0f);
    ClipScene() { options.near_guard = 2.0f; }
};

// The CPU side of upload_clipped over the floor.
void ClipStream100kTriangles(benchmark::State& state) {
    const torv::scene::Mesh floor = clip_floor();
    MeshInfo mesh;
    mesh.primitives = floor.primitives;
    mesh.index_count = static_cast<std::uint32_t>(floor.indices.size());
    mesh.vertex_count = static_cast<std::uint32_t>(floor.vertices.size());
    // Has to enclose the whole floor, or culling by the sphere could drop it. The farthest corners
    // are about 49.96 from this centre, inside the radius of 51.
    mesh.sphere = {{0.0f, -1.0f, -50.0f}, 51.0f};
    GpuModel model({mesh});
    int stand_in = 0;
    model.vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
    model.index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in);
    // This model is made from its mesh description without a context, so the copies of the
    // vertices and indices that the cut reads on the CPU are put in by hand.
    model.keep_cpu_copies = true;
    model.cpu_vertices = floor.vertices;
    model.cpu_indices = floor.indices;
    DrawItem item;
    item.gpu_model = &model;
    item.guard_clip = 1;
    std::vector<DrawItem> items{item};
    const ClipScene scene;
    // Kept between iterations, so after the first one the stream can use storage it already has,
    // as it would from frame to frame.
    ClipStream stream;
    for (auto _ : state) {
        build_clip_stream(items, scene.options, scene.view, scene.projection, {0, 0, 0}, stream);
        benchmark::DoNotOptimize(stream.indices.data());
    }
    // Three indices make one triangle, so this is the number of triangles the cut produced, to be
    // read beside the number in the whole model.
    state.counters["pieces"] = static_cast<double>(stream.indices.size() / 3);
    state.counters["triangles"] = static_cast<double>(model.cpu_indices.size() / 3);
    model.vertex_buffer = model.index_buffer = nullptr;
}
BENCHMARK(ClipStream100kTriangles)->Unit(benchmark::kMillisecond);

// upload_clipped of the floor on lavapipe: the cut and the stream's copy recorded into a
// command buffer and submitted (the GPU's copy is waited for outside the timing).
void UploadClipped100kTriangles(benchmark::State& state) {
    kelv::bench::GpuWindow& setup = gpu_setup();
    if (!setup.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    torv::scene::Model model;
    model.meshes.push_back(clip_floor());
    GpuModel gpu(*setup.context, model, true);
    DrawItem item;
    item.gpu_model = &gpu;
    item.guard_clip = 1;
    const std::vector<DrawItem> items{item};
    const ClipScene scene;
    View3D view(*setup.context);
    for (auto _ : state) {
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(setup.context->device());
        const bool uploaded = view.upload_clipped(commands, scene.view, scene.projection, {0, 0, 0}, items, scene.options);
        // Submitted whether or not the upload reported success: SDL wants each acquired command
        // buffer to be submitted or cancelled.
        SDL_SubmitGPUCommandBuffer(commands);
        benchmark::DoNotOptimize(uploaded);
        // The wait keeps the copy of this iteration from running on into the next one's timing; on
        // a software GPU it would compete for the same processor.
        state.PauseTiming();
        SDL_WaitForGPUIdle(setup.context->device());
        state.ResumeTiming();
    }
    state.counters["ranges"] = static_cast<double>(view.clip_ranges().size());
}
BENCHMARK(UploadClipped100kTriangles)->Unit(benchmark::kMillisecond);

// The screen batches' conversion into the GPU layout (the CPU half of upload_screen).
void ScreenVertices10k(benchmark::State& state) {
    ScreenBatch batch;
    batch.size[0] = 1280;
    batch.size[1] = 720;
    batch.vertices.resize(10000);
    for (std::size_t i = 0; i < batch.vertices.size(); ++i) {
        auto& v = batch.vertices[i];
        v.x = static_cast<float>(i % 1280);
        v.y = static_cast<float>(i % 720);
        v.r = static_cast<float>(i % 7) / 6.0f;
        v.a = 0.5f;
    }
    std::vector<torv::scene::Vertex> out;
    // Room for all vertices at once, and clear keeps it, so the timing holds the conversion
    // without any growth of the output, provided it gives one vertex for each input.
    out.reserve(batch.vertices.size());
    for (auto _ : state) {
        out.clear();
        convert_screen_vertices(batch, false, 1280, 720, 1280, 720, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ScreenVertices10k)->Unit(benchmark::kMicrosecond);

void AddRect1000(benchmark::State& state) {
    SpriteTexture sprite;
    ScreenBatch batch;
    const float color[4] = {1, 0.5f, 0.25f, 1};
    long long allocations = 0;
    for (auto _ : state) {
        // Clearing keeps the storage, so after the first iteration the batch need not grow and the
        // allocation count should stay still.
        batch.vertices.clear();
        batch.indices.clear();
        batch.draws.clear();
        const long long before = allocation_count();
        for (int i = 0; i < 1000; ++i)
            batch.add_rect(&sprite, SDL_FRect{static_cast<float>(i), 10.0f, 8.0f, 8.0f}, color);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(batch.indices.data());
    }
    // An average over iterations, where one call stands for a whole pass of 1,000 rectangles.
    // Twelve allocations in the first of 1,000 iterations would show as 0.012.
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(AddRect1000)->Unit(benchmark::kMicrosecond);

void DofLayers(benchmark::State& state) {
    DrawOptions::DepthOfField dof;
    dof.f_number = 2.8f;
    dof.film_height = 24.0f;
    dof.focus = 20.0f;
    for (auto _ : state) benchmark::DoNotOptimize(dof_layers(dof, 11.4f, 0.1f));
}
BENCHMARK(DofLayers)->Unit(benchmark::kNanosecond);

// One streaked 640 x 512 frame with 4 samples, an after-scene item and no depth of field or
// screen-under layer, on lavapipe; the GPU's work is waited for inside the timing. Argument 1:
// the scene goes through the post chain's copy target; 0: its samples are kept and loaded
// again (the test hook), as before the copy target was used.
void StreakedMsaaFrame640(benchmark::State& state) {
    // Besides the check, this call brings up the shared window before the second one is made, and
    // that one stays alive to the program's end.
    if (!gpu_setup().context) {
        state.SkipWithError("no GPU context");
        return;
    }
    // A 4-sample context on a second hidden window, made and destroyed here: a GPU context
    // left for the program's end would be torn down after the driver's compiler is gone.
    struct MsaaWindow {
        SDL_Window* window = SDL_CreateWindow("bench msaa", 64, 64, SDL_WINDOW_HIDDEN);
        std::unique_ptr<GpuContext> context;
        MsaaWindow() {
            GpuOptions options;
            options.msaa = 4;
            if (window) context = GpuContext::create(window, options);
        }
        // The context was made on the window, so it goes first. The model and the view are
        // declared after this object and are therefore destroyed before the context they use.
        ~MsaaWindow() {
            context.reset();
            if (window) SDL_DestroyWindow(window);
        }
    } msaa;
    GpuContext* context = msaa.context.get();
    // Asking for 4 samples does not mean getting them. With one sample there would be nothing to
    // resolve and both arguments would time the same path. A failed window ends here too, as it
    // leaves the context null.
    if (!context || context->sample_count() == SDL_GPU_SAMPLECOUNT_1) {
        state.SkipWithError("no 4-sample GPU context");
        return;
    }
    GpuModel scenery(*context, make_test_model(0));
    std::vector<DrawItem> items(2);
    items[0].gpu_model = &scenery;
    items[0].lod = -1;
    // The second item is a copy of the first, moved 1 m down and marked to be drawn after the
    // scene, which makes the frame go through that later step as well.
    items[1] = items[0];
    items[1].after_scene = 1;
    items[1].transform = translate({0.0f, -1.0f, 0.0f});
    DrawOptions options;
    options.fixed_width = 640;
    options.fixed_height = 512;
    options.streak = 1;
    options.streak_taps = 6;
    options.streak_length = 0.1f;
    options.streak_weight = 0.4f;
    options.streak_dir = {0.0f, 1.0f};
    View3D view(*context);
    const Mat4 eye_view = look_at({0.0f, 2.0f, 6.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f});
    // The aspect of 1.25 matches the fixed size, 640 / 512. The 64 x 64 rectangle passed to draw
    // is the place in the window, not the size the scene is rendered at.
    const Mat4 projection = perspective(0.9f, 1.25f, 0.1f, 200.0f);
    SDL_Renderer* renderer = context->renderer();
    const auto frame = [&] {
        const bool drawn = view.draw(renderer, SDL_FRect{0, 0, 64, 64}, eye_view, projection, {0.0f, 2.0f, 6.0f},
                                     items, options);
        SDL_WaitForGPUIdle(context->device());
        return drawn;
    };
    // Set before the warm-up frames, so the targets they make are already those of the path to be
    // timed.
    gpu_test_hooks().keep_scene_samples = state.range(0) == 0;
    for (int i = 0; i < 3; ++i) frame(); // pipelines and targets made
    for (auto _ : state) benchmark::DoNotOptimize(frame());
    // The 2D renderer's queued drawing runs before the context goes.
    SDL_FlushRenderer(renderer);
    // The flush sends off the renderer's drawing and the wait lets it finish; model, view and
    // context are destroyed soon after.
    SDL_WaitForGPUIdle(context->device());
    // Tells which path really ran: 1 when the scene was resolved straight into the copy target, 0
    // when it went elsewhere.
    state.counters["moved"] = view.scene_resolve_target() == view.copy_target() ? 1 : 0;
    // The hooks are shared by the whole program, so they go back to their defaults here; otherwise
    // benchmarks run later would inherit this setting.
    gpu_test_hooks() = GpuTestHooks{};
}
// Real time is used because the drawing happens on the software driver's own threads, and this
// thread's processor time would leave out most of what it waits for.
BENCHMARK(StreakedMsaaFrame640)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
