// Speed of the car visuals' engine parts: fitting a body of 100,000 vertices to other
// dimensions (the copy it works on is made outside the timing), and reading a lamp block of
// three full lists of 32 lamps.

#include "engine/base/bytes.h"
#include "engine/base/png.h"
#include "engine/car_visuals/body_fit.h"
#include "engine/car_visuals/car_glass.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/car_visuals/glb.h"
#include "engine/car_visuals/livery_transfer.h"
#include "engine/car_visuals/rim_light.h"
#include "engine/car_visuals/tyre.h"
#include "engine/race/car_lamp_set.h"
#include "tests/support/car_file_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// The fixed seed gives the same body on each run, so timings can be compared. Ten meshes of 10,000
// vertices make the 100,000 that the benchmark below reports as its item count. The last mesh
// carries a wheel's name and the other nine the body's. No mesh has indices or primitives, so this
// model only suits code that works on vertices.
torv::scene::Model big_body() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(-2.4f, 2.4f), across(-0.9f, 0.9f), up(0.0f, 1.4f), unit(-1, 1);
    torv::scene::Model model;
    for (int m = 0; m < 10; ++m) {
        torv::scene::Mesh mesh;
        mesh.name = m == 9 ? "wheel_fl" : "body";
        mesh.vertices.resize(10000);
        for (auto& v : mesh.vertices) {
            v.position = {across(random), up(random), along(random)};
            v.normal = {unit(random), unit(random), unit(random)};
        }
        model.meshes.push_back(std::move(mesh));
    }
    return model;
}

void BM_FitBody100kVertices(benchmark::State& state) {
    const torv::scene::Model body = big_body();
    const torv::BodyFit fit{4508, 2600, 1800, 1300, 4700, 2700, 1850, 1280};
    torv::scene::Model work;
    for (auto _ : state) {
        state.PauseTiming();
        // The fit writes into the model it is given. Without a fresh copy, the second pass would
        // start from a body that already has the new dimensions and would time a different job.
        work = body;
        state.ResumeTiming();
        torv::fit_body(work, fit);
        benchmark::DoNotOptimize(work.bounds_max);
    }
    // The constant has to follow the mesh and vertex counts in big_body, 10 x 10,000, or the
    // reported rate is wrong.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FitBody100kVertices)->Unit(benchmark::kMillisecond);

void BM_CarLampSetThreeFullLists(benchmark::State& state) {
    std::array<kelv::test::LampList, 3> lists;
    // The argument 32 * l + n runs from 0 to 95, so each of the 96 lamps is built from its own
    // number: list 2, lamp 31 gives 95.
    for (int l = 0; l < 3; ++l)
        for (int n = 0; n < 32; ++n) lists[static_cast<std::size_t>(l)].records.push_back(kelv::test::sample_lamp(32 * l + n));
    const std::vector<std::uint8_t> block = kelv::test::car_lamp_block(lists);
    for (auto _ : state) {
        // The set is created and destroyed inside the loop, so the time covers freeing its lists
        // as well as parsing the block.
        torv::race::CarLampSet set = torv::race::CarLampSet::parse(block);
        benchmark::DoNotOptimize(set.switched_lamps.data());
    }
}
BENCHMARK(BM_CarLampSetThreeFullLists)->Unit(benchmark::kMicrosecond);

// A binary glTF file of one JSON chunk and one binary chunk.
std::vector<std::uint8_t> glb_file(std::string json, std::vector<std::uint8_t> bin) {
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back(0);
    // Both chunks are padded before any length is written, because glTF wants chunks to end on
    // 4-byte boundaries: the JSON with spaces, which a parser skips, and the binary data with
    // zeros. The strings come in by value, so the padding never reaches the caller's copy.
    std::vector<std::uint8_t> out;
    auto word = [&](std::uint32_t w) {
        torv::put_u32(out, w);
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    word(2);
    // The total is the 12-byte file header, two 8-byte chunk headers and the padded chunks. A JSON
    // text of 30 bytes and 10 bytes of data become 32 and 12, which gives 28 + 32 + 12 = 72.
    word(static_cast<std::uint32_t>(28 + json.size() + bin.size()));
    word(static_cast<std::uint32_t>(json.size()));
    word(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    word(static_cast<std::uint32_t>(bin.size()));
    word(0x004E4942u);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// Appends the value's bytes as they lie in memory, so the type of the argument sets the width:
// 0.0f adds four bytes, while a plain 0.0 would add eight and shift all that follows. It suits
// only trivially copyable types, and gives glTF's little-endian order only on a little-endian
// host.
template <class T>
void append(std::vector<std::uint8_t>& bin, const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bin.insert(bin.end(), p, p + sizeof value);
}

// 100,000 triangles over 50,000 vertices with normals and UVs, a paint material, reflections.
std::vector<std::uint8_t> big_glb() {
    // The four arrays lie back to back, and the size of bin before each one is kept as its offset.
    // Positions take 50,000 x 12 = 600,000 bytes, normals as many, UVs 400,000 and indices
    // 1,200,000, so the offsets are 0, 600,000, 1,200,000 and 1,600,000. All are multiples of 4,
    // as the 4-byte components need.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    const std::uint32_t vertices = 50000, triangles = 100000;
    std::vector<std::uint8_t> bin;
    for (std::uint32_t i = 0; i < vertices * 3; ++i) append(bin, unit(random) * 2);
    const std::size_t normals_at = bin.size();
    for (std::uint32_t i = 0; i < vertices; ++i) {
        append(bin, 0.0f);
        append(bin, 1.0f);
        append(bin, 0.0f);
    }
    const std::size_t uvs_at = bin.size();
    // Shifts the range from -1..1 to 0..1, so that no UV falls outside the texture.
    for (std::uint32_t i = 0; i < vertices * 2; ++i) append(bin, (unit(random) + 1) / 2);
    const std::size_t indices_at = bin.size();
    // The upper bound is inclusive, hence the - 1: the highest index is 49,999. Corners are picked
    // at random, so neighbouring triangles share vertices only by chance and the loader gets no
    // help from locality.
    std::uniform_int_distribution<std::uint32_t> pick(0, vertices - 1);
    for (std::uint32_t i = 0; i < triangles * 3; ++i) append(bin, pick(random));
    auto n = [](std::size_t v) { return std::to_string(v); };
    // Views and accessors are matched by position: accessor 0 reads view 0 for the positions, 1
    // the normals, 2 the UVs and 3 the indices. Each view's length is the next offset minus its
    // own. A new array therefore needs its offset, view, accessor and reference added in the same
    // order.
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + n(bin.size()) + R"(}],"bufferViews":[)"
        R"({"buffer":0,"byteOffset":0,"byteLength":)" + n(normals_at) + "},"
        R"({"buffer":0,"byteOffset":)" + n(normals_at) + R"(,"byteLength":)" + n(uvs_at - normals_at) + "},"
        R"({"buffer":0,"byteOffset":)" + n(uvs_at) + R"(,"byteLength":)" + n(indices_at - uvs_at) + "},"
        R"({"buffer":0,"byteOffset":)" + n(indices_at) + R"(,"byteLength":)" + n(bin.size() - indices_at) + "}],"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + n(vertices) + R"(,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":)" + n(vertices) + R"(,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5126,"count":)" + n(vertices) + R"(,"type":"VEC2"},)"
        R"({"bufferView":3,"componentType":5125,"count":)" + n(triangles * 3) + R"(,"type":"SCALAR"}],)"
        R"("materials":[{"name":"body_paint"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]}],)"
        R"("nodes":[{"mesh":0,"translation":[0,0.5,0]}],"scenes":[{"nodes":[0]}]})";
    return glb_file(json, bin);
}

void BM_LoadGlb100kTriangles(benchmark::State& state) {
    const std::vector<std::uint8_t> file = big_glb();
    torv::GlbOptions options;
    options.reflections = true;
    options.paint = std::array<float, 3>{0.8f, 0.1f, 0.1f};
    for (auto _ : state) {
        torv::scene::Model model = torv::load_glb(file, options, "car");
        benchmark::DoNotOptimize(model.bounds_max);
    }
    // The items are triangles here, not the 50,000 vertices, and the constant must match the count
    // in big_glb.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LoadGlb100kTriangles)->Unit(benchmark::kMillisecond);

// Four 1024 x 1024 pictures of noise over smooth gradients.
std::vector<std::vector<std::uint8_t>> four_pngs() {
    // One generator runs through all four pictures, so their noise differs. The lowest byte also
    // shifts by 40 per picture, and both gradients wrap every 256 pixels. The noise fills only the
    // low five bits of the third byte, 0 to 31, so the pictures compress, but not to almost
    // nothing as a pure gradient would.
    std::mt19937 random(9);
    std::vector<std::vector<std::uint8_t>> out;
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint32_t> pixels(1024 * 1024);
        for (std::uint32_t y = 0; y < 1024; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x)
                pixels[y * 1024 + x] = 0xFF000000u | ((x + k * 40) & 0xFF) | ((y & 0xFF) << 8) | ((random() & 0x1F) << 16);
        out.push_back(torv::encode_png(1024, 1024, pixels));
    }
    return out;
}

std::vector<std::uint8_t> glb_with_images(const std::vector<std::vector<std::uint8_t>>& pngs) {
    std::vector<std::uint8_t> bin;
    std::string views, images;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        while (bin.size() % 4) bin.push_back(0);
        // The offset is the size of bin after padding and before this picture is added, so the
        // order of the three steps matters. The length leaves the padding out: after a first
        // picture of 1,001 bytes, the second view starts at 1,004.
        views += (i ? "," : "") + std::string(R"({"buffer":0,"byteOffset":)") + std::to_string(bin.size()) +
                 R"(,"byteLength":)" + std::to_string(pngs[i].size()) + "}";
        // Image i names view i, which holds because each pass adds exactly one of each.
        images += (i ? "," : "") + std::string(R"({"bufferView":)") + std::to_string(i) + R"(,"mimeType":"image/png"})";
        bin.insert(bin.end(), pngs[i].begin(), pngs[i].end());
    }
    return glb_file(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
                        R"(}],"bufferViews":[)" + views + R"(],"images":[)" + images + "]}",
                    bin);
}

// The re-encoding beside decode_png plus encode_png of the same pictures in the same run;
// the counter "x_codec" is the codec's time divided by the re-encoding's.
void BM_ReencodeGlbFourPngs(benchmark::State& state) {
    const auto pngs = four_pngs();
    const std::vector<std::uint8_t> file = glb_with_images(pngs);
    double ours = 0, codec = 0;
    for (auto _ : state) {
        // Both halves run in each iteration, so slow spells of the machine tend to hit both alike.
        // Only t0 to t1 is handed to the library as the iteration's time; the codec half shows up
        // in the counter alone.
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> out = torv::reencode_glb_images(file, 2048);
        benchmark::DoNotOptimize(out.data());
        auto t1 = std::chrono::steady_clock::now();
        for (const auto& png : pngs) {
            const torv::PngImage image = torv::decode_png(png, 2048);
            std::vector<std::uint8_t> again = torv::encode_png(image.width, image.height, image.pixels);
            benchmark::DoNotOptimize(again.data());
        }
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        codec += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Above 1 the re-encoding is the faster: 20 ms against 100 ms for the codec gives 5. The test
    // keeps a zero time from being divided by.
    state.counters["x_codec"] = ours > 0 ? codec / ours : 0;
}
// Without UseManualTime the library would use its own clock, which also covers the codec half.
BENCHMARK(BM_ReencodeGlbFourPngs)->UseManualTime()->Unit(benchmark::kMillisecond);

// 20,000 source triangles on a wavy sheet of 2 x 1 model units with a masked 256 x 256
// texture, carried onto a level-1 sheet of 5,000 triangles with its own 256 x 256 texture.
torv::scene::Mesh sheet(int nx, int ny, int lod, std::uint32_t seed) {
    // Builds a grid of (nx + 1) x (ny + 1) vertices and 2 * nx * ny triangles: 200 x 50 cells give
    // 10,251 vertices and 20,000 triangles. The seed drives only the small jitter in z, so sheets
    // with different seeds lie close together without coinciding.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    torv::scene::Mesh mesh;
    mesh.name = "body";
    mesh.lod = lod;
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x) {
            torv::scene::Vertex v;
            // The same two fractions place the vertex and serve as its UV, so equal places on two
            // sheets have equal UVs whatever their cell counts.
            const float u = static_cast<float>(x) / nx, w = static_cast<float>(y) / ny;
            v.position = {2 * u, w, 0.1f * std::sin(6 * u) + jitter(random)};
            v.normal = {0, 0, 1};
            v.uv = {u, w};
            mesh.vertices.push_back(v);
        }
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // A row holds nx + 1 vertices, so c is one row above a. With nx = 200, the cell x = 0,
            // y = 1 has a = 201, b = 202, c = 402 and d = 403. Both triangles share the diagonal
            // a-d and wind counterclockwise seen from +z, the side the normals point to.
            const std::uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
            for (std::uint32_t i : {a, b, d, a, d, c}) mesh.indices.push_back(i);
        }
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    // The model that takes this mesh must have a texture at index 0.
    p.texture = 0;
    mesh.primitives.push_back(p);
    return mesh;
}

void BM_LiveryTransfer20kTriangles(benchmark::State& state) {
    torv::scene::Model source, target;
    source.meshes.push_back(sheet(200, 50, 0, 1));
    torv::scene::Texture texture;
    texture.width = 256;
    texture.height = 256;
    texture.texels.assign(256 * 256, 0xFF2040F0u);
    std::vector<std::uint8_t> mask(256 * 256);
    // Keeps the low byte of i * 7. As 7 is odd, each row of 256 texels holds every value from 0 to
    // 255 once, so the mask has fully clear, partial and full texels, and all rows are alike.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(i * 7);
    texture.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(std::move(mask));
    source.textures.push_back(texture);
    target.meshes.push_back(sheet(100, 25, 1, 2));
    torv::scene::Texture plain = texture;
    // The copy shares the mask with the source's texture. Resetting drops only this copy's
    // reference, and the source keeps its mask.
    plain.overlay_mask.reset();
    plain.texels.assign(256 * 256, 0xFF808080u);
    target.textures.push_back(plain);
    torv::scene::Model work;
    for (auto _ : state) {
        state.PauseTiming();
        work = target;
        state.ResumeTiming();
        benchmark::DoNotOptimize(torv::livery_transfer::apply(work, source));
    }
}
BENCHMARK(BM_LiveryTransfer20kTriangles)->Unit(benchmark::kMillisecond);

// A body of 20,000 triangles: 2,000 window triangles (dark grey, high), 10,000 dark triangles
// around and below them that the second pass examines, 8,000 others.
torv::scene::Model glass_body() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> along(-2.2f, 2.2f), across(-0.85f, 0.85f), jitter(-0.05f, 0.05f);
    torv::scene::Model model;
    // The order sets the indices that the add calls below pass as their texture: 0 dark grey, 1
    // black, 2 mid grey.
    for (std::uint32_t texel : {0xFF282828u, 0xFF000000u, 0xFF808080u}) {
        torv::scene::Texture t;
        t.width = 8;
        t.height = 8;
        t.texels.assign(64, texel);
        model.textures.push_back(t);
    }
    torv::scene::Mesh mesh;
    mesh.name = "body";
    // Adds one primitive of loose triangles. Each has three vertices of its own, within 0.05 per
    // axis of a random centre, so y0 and y1 bound the centres and a corner can lie slightly
    // outside. The primitive's first index is taken before the loop and its count after it, so
    // nothing else may add indices in between.
    auto add = [&](std::uint32_t flags, std::int32_t texture, int count, float y0, float y1) {
        std::uniform_real_distribution<float> up(y0, y1);
        torv::scene::Primitive p;
        p.first_index = static_cast<std::uint32_t>(mesh.indices.size());
        p.flags = flags;
        p.texture = texture;
        for (int i = 0; i < count; ++i) {
            const float x = across(random), y = up(random), z = along(random);
            for (int k = 0; k < 3; ++k) {
                torv::scene::Vertex v;
                v.position = {x + jitter(random), y + jitter(random), z + jitter(random)};
                mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
                mesh.vertices.push_back(v);
            }
        }
        p.index_count = static_cast<std::uint32_t>(mesh.indices.size()) - p.first_index;
        mesh.primitives.push_back(p);
    };
    add(0, 2, 4000, 0.0f, 0.6f);
    // The windows come as 20 primitives of 100 triangles and the dark parts as 100 of 100, with
    // one large primitive before and one after: 122 primitives and 20,000 triangles in all.
    for (int w = 0; w < 20; ++w) add(1, 0, 100, 0.95f, 1.3f);
    for (int e = 0; e < 100; ++e) add(4, 1, 100, 0.5f, 1.35f);
    add(0, 2, 4000, 0.1f, 1.0f);
    // The lambda holds a reference to mesh, so the move has to come after the last add.
    model.meshes.push_back(std::move(mesh));
    return model;
}

void BM_MarkCarGlass20kTriangles(benchmark::State& state) {
    const torv::scene::Model body = glass_body();
    torv::scene::Model work;
    for (auto _ : state) {
        state.PauseTiming();
        work = body;
        state.ResumeTiming();
        torv::mark_car_glass(work);
        benchmark::DoNotOptimize(work.meshes[0].primitives.data());
    }
}
BENCHMARK(BM_MarkCarGlass20kTriangles)->Unit(benchmark::kMillisecond);

// A rim disc of 128 triangles over a 512 x 512 texture lit from one side.
torv::scene::Model lit_rim() {
    // In the texel formula below, the lowest byte rises from 40 at column 0 to 40 + 511 * 200 /
    // 512 = 239 at the last. It must stay below 256, or it would spill into the byte above it.
    constexpr std::uint32_t side = 512;
    torv::scene::Model m;
    torv::scene::Texture t;
    t.width = side;
    t.height = side;
    for (std::uint32_t row = 0; row < side; ++row)
        for (std::uint32_t col = 0; col < side; ++col) t.texels.push_back(0xFF000000u | (40 + col * 200 / side) | (90u << 8) | (60u << 16));
    m.textures.push_back(std::move(t));
    torv::scene::Mesh mesh;
    for (int i = 0; i < 128; ++i) {
        // Each triangle is the centre, marked by -1, and two neighbouring points on the rim. For i
        // = 127 the last point is number 128, a full turn, which closes the disc. Corners are not
        // shared, so there are 384 vertices.
        for (int k : {-1, i, i + 1}) {
            const float a = static_cast<float>(k) * 2 * 3.14159265f / 128;
            const float y = k < 0 ? 0 : std::sin(a), z = k < 0 ? 0 : std::cos(a);
            torv::scene::Vertex v;
            v.position = {0, y, z};
            // Maps -1..1 to 0..1: the centre falls on (0.5, 0.5) and the disc covers the largest
            // circle that fits in the texture, leaving its corners unused.
            v.uv = {(1 + y) / 2, (1 + z) / 2};
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
            mesh.vertices.push_back(v);
        }
    }
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    p.texture = 0;
    mesh.primitives.push_back(p);
    m.meshes.push_back(std::move(mesh));
    return m;
}

void BM_EvenRimLight512(benchmark::State& state) {
    const torv::scene::Model rim = lit_rim();
    torv::scene::Model work;
    for (auto _ : state) {
        state.PauseTiming();
        work = rim;
        state.ResumeTiming();
        benchmark::DoNotOptimize(torv::even_rim_light(work));
    }
}
BENCHMARK(BM_EvenRimLight512)->Unit(benchmark::kMillisecond);

void BM_BuildTyre30Segments(benchmark::State& state) {
    const torv::TyreShape shape{0.32f, 0.22f, 0.1f, 0, 3.0f, 8.0f};
    for (auto _ : state) {
        // The input is only read, so no copy or pause is needed; the time includes freeing the
        // meshes.
        auto meshes = torv::build_tyre(shape, torv::menu_tyre_detail(), 0, false, 0.25f);
        benchmark::DoNotOptimize(meshes.data());
    }
}
BENCHMARK(BM_BuildTyre30Segments)->Unit(benchmark::kMicrosecond);

void BM_CarFileParse(benchmark::State& state) {
    // The file is zero except for four offsets, from byte 4 on, and a four-letter tag at each
    // offset. The blocks start at 64, 1,064, 2,064 and 3,064, which leaves each at least 1,000
    // bytes before the next block or the end.
    std::vector<std::uint8_t> file(4096, 0);
    const char* magics[] = {"VXCI", "VXM1", "VXTR", "VXTW"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t at = 64 + 1000 * i;
        // Writes the offset low byte first, whatever the host's order: for i = 1, 1,064 is 0x428,
        // so bytes 8 to 11 become 28 04 00 00 in hex.
        for (int b = 0; b < 4; ++b) file[4 + 4 * i + static_cast<std::uint32_t>(b)] = static_cast<std::uint8_t>(at >> (8 * b));
        std::memcpy(file.data() + at, magics[i], 4);
    }
    for (auto _ : state) {
        const torv::CarFile car = torv::CarFile::parse(file);
        benchmark::DoNotOptimize(car.wheel.data());
    }
}
BENCHMARK(BM_CarFileParse)->Unit(benchmark::kNanosecond);

} // namespace

#include "engine/car_visuals/car_model.h"
#include "tests/support/car_model_files.h"

namespace {

// Three levels of 250 strips of 80 triangles over a body 4.0 long and 1.8 wide, a rim and a
// tyre block: four wheels with the race's 18-segment tyres.
std::vector<std::uint8_t> three_level_car() {
    std::vector<std::vector<kelv::test::StripMesh>> levels(3);
    for (std::size_t l = 0; l < levels.size(); ++l)
        for (int k = 0; k < 250; ++k) {
            // A strip of n points gives n - 2 triangles, so 82 points give 80. Points run in
            // pairs: j % 2 steps 0.01 across and j / 2, an integer division, goes from 0 to 40,
            // taking z from -2 to 2. The height varies with k % 7 and with the level, so
            // neighbouring strips and the three levels do not lie in one plane.
            kelv::test::StripMesh strip;
            for (int j = 0; j < 82; ++j)
                strip.positions.push_back({-0.9f + 1.8f * static_cast<float>(k) / 249.0f + 0.01f * static_cast<float>(j % 2),
                                           0.2f + 0.005f * static_cast<float>(l) + 0.01f * static_cast<float>(k % 7),
                                           -2.0f + 4.0f * static_cast<float>(j / 2) / 40.0f});
            levels[l].push_back(std::move(strip));
        }
    const auto rim = kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}}));
    return kelv::test::car_model_file(kelv::test::vxci_block({}), kelv::test::level_model(levels),
                                      kelv::test::vxtr_block(0, 0, 8.0f), rim);
}

void BM_LoadCarModelThreeLevels20kTriangles(benchmark::State& state) {
    const std::vector<std::uint8_t> file = three_level_car();
    torv::CarModelOptions options;
    // With -1 the load is expected to return all three levels, which the triangle check after the
    // loop relies on.
    options.lod = -1;
    options.wheels = true;
    std::size_t triangles = 0;
    for (auto _ : state) {
        const torv::scene::Model model = torv::load_car_model(file, options, "car");
        // Starts again for each load, or the sum would grow with the number of iterations and the
        // check below would fail.
        triangles = 0;
        for (const torv::scene::Mesh& m : model.meshes)
            if (m.name == "body") triangles += m.indices.size() / 3;
        benchmark::DoNotOptimize(model.meshes.data());
    }
    // Guards the meaning of the figure: if the loader drops a level or the test file changes, the
    // run reports an error instead of a time for less work. Wheel meshes have other names and are
    // not counted.
    if (triangles != 60000) state.SkipWithError("the body is not 3 x 20,000 triangles");
}
BENCHMARK(BM_LoadCarModelThreeLevels20kTriangles)->Unit(benchmark::kMillisecond);

} // namespace
