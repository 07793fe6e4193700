// Cost of checking a received mod-car package of an ini, a 1 MB PNG and a 4 MB GLB beside
// decode_png and load_glb of those two files alone in the same iterations (counter
// validate_over_readers, the ratio of the two times).

#include "engine/base/bytes.h"
#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "game/db/spec_db.h"
#include "game/net/mod_package.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Builds one synthetic mod package in memory, then in each iteration times its validation and,
// straight after, the two plain readers on the same bytes. glb() writes the model file, while
// BM_ValidateVsReaders holds the package, the spec database and the two sums of seconds. The
// random sources have fixed seeds, so a repeated run works on the same data. Results are checked
// inside the loop, so a refused package or an empty read ends the run with an exception instead of
// giving a ratio.
void put32(Bytes& b, std::uint32_t v) { torv::put_u32(b, v); }

// A binary glTF of `triangles` separate triangles (positions f32, indices u32).
Bytes glb(std::uint32_t triangles) {
    // No vertex is shared, so a triangle costs 3 x 12 bytes of positions and 3 x 4 bytes of
    // indices, 48 in all. The caller divides by that 48 to reach its size: 4,194,304 / 48 gives
    // 87,381 triangles.
    const std::uint32_t vertices = triangles * 3;
    Bytes bin;
    std::mt19937 random(3);
    for (std::uint32_t v = 0; v < vertices * 3; ++v) {
        const float f = static_cast<float>(random() % 2000) / 1000.0f - 1.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(bin, bits);
    }
    // Taken between the two loops, because it is both the length of the position view and the byte
    // offset of the index view. One triangle gives 36 here and 12 for the indices.
    const std::uint32_t positions = static_cast<std::uint32_t>(bin.size());
    for (std::uint32_t i = 0; i < vertices; ++i) put32(bin, i);
    const std::uint32_t indices = static_cast<std::uint32_t>(bin.size()) - positions;
    std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
                       R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positions) +
                       R"(},{"buffer":0,"byteOffset":)" + std::to_string(positions) + R"(,"byteLength":)" +
                       std::to_string(indices) + R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                       std::to_string(vertices) + R"(,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},{"bufferView":1,"componentType":5125,"count":)" +
                       std::to_string(vertices) + R"(,"type":"SCALAR"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}]})";
    while (json.size() % 4) json += ' ';
    Bytes out;
    put32(out, 0x46546C67);
    put32(out, 2);
    // The total counts the 12-byte header, an 8-byte head for each of the two chunks and both
    // bodies. The JSON was padded with spaces to a multiple of four before its size is used; the
    // binary body is made of 32-bit words and needs no padding.
    put32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put32(out, static_cast<std::uint32_t>(json.size()));
    put32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put32(out, static_cast<std::uint32_t>(bin.size()));
    put32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

void BM_ValidateVsReaders(benchmark::State& state) {
    kelv::test::FileTree tree;
    tree.add("specdb/DB/GENERIC_CAR.idi", kelv::test::label_list({{"g1", 1}}));
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    std::mt19937 random(5);
    // 512 x 512 pixels of 4 bytes are 1,048,576 bytes, and random values leave compression almost
    // nothing to gain, so the PNG stays near 1 MB.
    std::vector<std::uint32_t> pixels(512 * 512);
    for (auto& p : pixels) p = random();
    torv::game::ModPackage package;
    package.name = "abc";
    const std::string ini = "[car]\nlabel = abc\nname = A\ndonor = g1\n[dealer]\npicture = p.png\n[model]\nfile = b.glb\n";
    package.files.push_back({"cars/abc.ini", Bytes(ini.begin(), ini.end())});
    package.files.push_back({"p.png", torv::encode_png(512, 512, pixels)});
    package.files.push_back({"b.glb", glb(4u * 1024 * 1024 / 48)});
    // These references point into package.files, so they are taken after the last push_back; a
    // later one could move the elements and leave them dangling.
    const Bytes& png = package.files[1].data;
    const Bytes& model = package.files[2].data;
    double validate_s = 0, readers_s = 0;
    for (auto _ : state) {
        std::string err;
        const auto t0 = Clock::now();
        const bool ok = kelv::net::validate_package(package, db, "abc", &err);
        const auto t1 = Clock::now();
        torv::GlbOptions options;
        options.max_texture_size = 2048;
        const auto image = torv::decode_png(png, 2048);
        const auto loaded = torv::load_glb(model, options, "b.glb");
        const auto t2 = Clock::now();
        // The checks stand after t2, so their cost enters neither sum.
        if (!ok) throw std::runtime_error("the package was refused: " + err);
        if (image.width != 512 || loaded.meshes.empty()) throw std::runtime_error("the readers failed");
        validate_s += std::chrono::duration<double>(t1 - t0).count();
        readers_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of sums, not a mean of ratios: 30 s of validation over 24 s of reading gives 1.25.
    // The time the benchmark itself reports covers both halves.
    state.counters["validate_over_readers"] = validate_s / readers_s;
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.counters["glb_bytes"] = static_cast<double>(model.size());
}
BENCHMARK(BM_ValidateVsReaders)->Unit(benchmark::kMillisecond);

} // namespace
