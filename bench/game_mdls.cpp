// Converting a 1 MiB model set of 2,000 packed 16-bit packets to VXM1. Skinned model sets: the skin table of 10,000 packed skin vertices, and posing a mesh of
// 10,000 vertices that all blend four bones in console float arithmetic.

#include "game/mdls/convert.h"
#include "game/mdls/skin.h"
#include "game/car/car_file.h"
#include "game/mdls/registers.h"
#include "game/mdls/script.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/vif_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

using namespace kelv::test;

// 40 packets of 250 packed vertices with normals, each following four bones.
std::vector<std::uint8_t> skinned_10000() {
    // `serial` runs on across packets and groups, from 0 to 40 x 2 x 125 - 1 = 9,999.
    // pose_inputs() repeats the position and normal arithmetic below for its mesh, so a change
    // here must be made there too.
    std::vector<std::vector<std::uint8_t>> blocks;
    int serial = 0;
    for (int p = 0; p < 40; ++p) {
        std::vector<PackedGroup> groups;
        for (int g = 0; g < 2; ++g) {
            // The first byte holds the vertex count in its low seven bits, so a group can't exceed
            // 127. The first group of a packet also has the top bit set: 0x80 | 125 = 253.
            PackedGroup group{static_cast<std::uint8_t>(g == 0 ? 0x80 | 125 : 125), {0, 1, 2, 3}, {}};
            for (int i = 0; i < 125; ++i, ++serial) {
                PackedVertex v;
                // x and y together are different for each serial, as 200 columns x 50 rows =
                // 10,000. Serial 4,321 gives x = 121 - 100 = 21, y = 21 and z = 2.
                v.position = {static_cast<std::int16_t>(serial % 200 - 100), static_cast<std::int16_t>(serial / 200),
                              static_cast<std::int16_t>(serial % 7)};
                v.normal = {static_cast<std::int8_t>(serial % 90), 90, static_cast<std::int8_t>(-(serial % 50))};
                // The weights add up to 127, the largest signed byte, and none is zero, so all
                // four bones take part in each vertex.
                v.weights = {64, 32, 20, 11};
                group.vertices.push_back(v);
            }
            groups.push_back(group);
        }
        // 250 is the packet's vertex count and must equal the two groups of 125. The scale 0.01
        // comes back in pose_inputs() as the factor on its positions.
        blocks.push_back(packed_skin_block(0.01f, 250, 1, groups));
    }
    MdlsSet set;
    set.shape_table({set.skinned_shape(0xA000, blocks)});
    return set.finish();
}

// The set is built once outside the loop, so only reading the table out of it is timed.
void BM_SkinTableOf10000(benchmark::State& state) {
    const auto bytes = skinned_10000();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::SkinTable::of(bytes).size());
}
BENCHMARK(BM_SkinTableOf10000)->Unit(benchmark::kMillisecond);

struct PoseInputs {
    kelv::mdls::SkinTable table;
    std::vector<torv::render::Mat4> bones;
    std::vector<torv::scene::Mesh> in;
};

// Gives both pose benchmarks the same table, bones and mesh. They stop with an error unless pose()
// reports 10,000 blended vertices, which guards the match between this mesh and the packed set.
PoseInputs pose_inputs() {
    PoseInputs inputs{kelv::mdls::SkinTable::of(skinned_10000()), std::vector<torv::render::Mat4>(4), {}};
    std::vector<torv::render::Mat4>& bones = inputs.bones;
    // Bones turned about oblique axes and moved, as a posed figure's are.
    for (std::size_t i = 0; i < 4; ++i) {
        // The four bones turn by 0.3, 0.5, 0.7 and 0.9 radians, so blending them is never a blend
        // of equal matrices.
        const float a = 0.3f + 0.2f * float(i);
        const float c = std::cos(a), s = std::sin(a);
        // 0.2304 + 0.36 + 0.4096 = 1. The formula below gives a pure rotation only for an axis of
        // length one.
        const float rx = 0.48f, ry = 0.6f, rz = 0.64f;  // a unit axis
        const float t = 1.0f - c;
        // The axis-angle rotation matrix, written row by row.
        const float r[9] = {t * rx * rx + c,      t * rx * ry - s * rz, t * rx * rz + s * ry,
                            t * rx * ry + s * rz, t * ry * ry + c,      t * ry * rz - s * rx,
                            t * rx * rz - s * ry, t * ry * rz + s * rx, t * rz * rz + c};
        // Copies the 3 x 3 part into the first three groups of four. Elements 3, 7, 11 and 15 keep
        // what a new Mat4 holds, and the translation goes in 12 to 14.
        for (std::size_t row = 0; row < 3; ++row)
            for (std::size_t col = 0; col < 3; ++col) bones[i].m[4 * row + col] = r[3 * row + col];
        bones[i].m[12] = 0.37f * float(i + 1);
        bones[i].m[13] = -0.21f * float(i + 1);
        bones[i].m[14] = 0.13f;
    }
    // The mesh holds the skin vertices' rest positions, as a converted skinned shape does.
    inputs.in.resize(1);
    for (std::uint32_t serial = 0; serial < 10000; ++serial) {
        torv::scene::Vertex v;
        // `serial` is unsigned here, so the conversion to int must come before the subtraction:
        // serial 0 has to give -100, hence x = -1.0, and not a huge wrapped number. The normal's
        // negation needs it too.
        v.position = {0.01f * float(int(serial % 200) - 100), 0.01f * float(serial / 200), 0.01f * float(serial % 7)};
        v.normal = {float(serial % 90) / 127.0f, 90.0f / 127.0f, float(-int(serial % 50)) / 127.0f};
        inputs.in[0].vertices.push_back(v);
    }
    return inputs;
}

void BM_Pose10000FourBones(benchmark::State& state) {
    const PoseInputs inputs = pose_inputs();
    std::vector<torv::scene::Mesh> out;
    // This untimed call checks the count and also fills `out`, which the timed calls then reuse.
    if (kelv::mdls::pose(inputs.in, inputs.table, inputs.bones, out) != 10000) state.SkipWithError("not every vertex blended");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::pose(inputs.in, inputs.table, inputs.bones, out));
}
BENCHMARK(BM_Pose10000FourBones)->Unit(benchmark::kMillisecond);

// The same pose held to narrower vectors, as processors without the widest run it.
void BM_Pose10000FourBonesNarrower(benchmark::State& state) {
    // The benchmark's argument is the Lanes value itself, so the registered 8 and 1 must be valid
    // values of that type.
    const auto lanes = static_cast<kelv::mdls::Lanes>(state.range(0));
    const PoseInputs inputs = pose_inputs();
    std::vector<torv::scene::Mesh> out;
    if (kelv::mdls::pose(inputs.in, inputs.table, inputs.bones, out, lanes) != 10000)
        state.SkipWithError("not every vertex blended");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::pose(inputs.in, inputs.table, inputs.bones, out, lanes));
}
BENCHMARK(BM_Pose10000FourBonesNarrower)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

// 2,000 packets of 22 vertices: 16-bit positions, 8-bit normals, 32-bit texture
// coordinates, colours and strips, in 100 shapes of 20 packets drawn by one program.
std::vector<std::uint8_t> packed_set_1mib() {
    VifWriter w;
    std::vector<std::uint8_t> head(12, 0);
    head[0] = 22;
    w.command(unpack_code(2, 0, 192, 1), head);
    // Sizes are vertices times bytes each: three 16-bit numbers make 6, three 8-bit ones 3, two
    // 32-bit ones 8, and four colour bytes 4.
    std::vector<std::uint8_t> positions(22 * 6), normals(22 * 3), uv(22 * 8, 0), colours(22 * 4, 0x80);
    // The pattern wraps at 256, so the bytes vary without random numbers: i = 37 gives 259, stored
    // as 3.
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < normals.size(); ++i) normals[i] = static_cast<std::uint8_t>(i * 13);
    w.command(unpack_code(2, 1, 0, 22), positions);
    w.command(unpack_code(2, 2, 128, 22), normals);
    w.command(unpack_code(1, 0, 64, 22), uv);
    w.command(unpack_code(3, 2, 136, 22), colours);
    // The two strips must add up to the 22 vertices unpacked above.
    const std::array<std::uint32_t, 2> strips{11, 11};
    w.strips(strips);
    const std::vector<std::uint8_t> packet = w.packet();
    MdlsSet set;
    std::vector<std::uint32_t> shapes;
    for (int s = 0; s < 100; ++s)
        shapes.push_back(set.shape(0, 0.01f, std::vector<MdlsSet::Packet>(20, MdlsSet::Packet{packet, 512, {}})));
    set.shape_table(shapes);
    set.materials({1.0f});
    std::vector<std::uint8_t> program;
    // Two bytes for each shape, the second being its index, then a single 0 to end the program.
    // The index is one byte, which the 100 shapes fit.
    for (std::uint8_t s = 0; s < 100; ++s) program.insert(program.end(), {4, s});
    program.push_back(0);
    set.models({program});
    return set.finish();
}

void BM_ToVxm1PackedMiB(benchmark::State& state) {
    const auto bytes = packed_set_1mib();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::to_vxm1(bytes, nullptr, {}).size());
    // Reports the real size of the set, as the 1 MiB in the name is only approximate.
    state.counters["set_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ToVxm1PackedMiB)->Unit(benchmark::kMillisecond);

// A loop of five instructions that never returns: the run stops at the instruction limit.
void BM_RunScript10000(benchmark::State& state) {
    ScriptSet s;
    s.code = ScriptCode().op16(0x12, cell_ref(0)).push(1).op(0x30).op16(0x14, cell_ref(0)).op16(0x24, 0).bytes;
    s.cells = 1;
    const auto script = kelv::mdls::Script::parse(script_model_set(s));
    // The state is kept between runs, so the cell carries its value from one run into the next.
    kelv::mdls::ScriptState run_state(script);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::run_script(script, 0, run_state));
}
BENCHMARK(BM_RunScript10000)->Unit(benchmark::kMicrosecond);

// 64 KiB of pushes, translations, register turns and pops.
void BM_RegisterReads64KiB(benchmark::State& state) {
    std::vector<std::uint8_t> program;
    std::uint16_t r = 0;
    // A round adds 18 bytes and the closing 0 one more, hence 19. The last round starts at 65,502
    // bytes and ends at 65,520, so the finished program has 65,521 bytes and 3,640 turns.
    while (program.size() + 19 < 65536) {
        program.push_back(12);
        program.push_back(17);
        for (float f : {1.0f, 2.0f, 3.0f}) {
            // Puts the float's bytes in the program in the host's own byte order.
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            program.insert(program.end(), b, b + 4);
        }
        // The register number goes low byte first: 3,639 becomes 55, 14. Each round names a new
        // register.
        program.insert(program.end(), {68, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8), 13});
        ++r;
    }
    program.push_back(0);
    MdlsSet set;
    set.models({program});
    const auto bytes = set.finish();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::mdls::register_reads(bytes, 0).turns.size());
    state.counters["program_bytes"] = double(program.size());
}
BENCHMARK(BM_RegisterReads64KiB)->Unit(benchmark::kMillisecond);

// 256 patches of 256 bytes spread over a 1 MiB body.
void BM_ApplyPaint256Patches1MiB(benchmark::State& state) {
    const std::string body = model_set(1u << 20);
    std::vector<Patch> patches;
    // Patches start 4,096 bytes apart and are 256 long, so they never overlap. The last covers
    // 1,044,608 up to 1,044,864, short of 1 MiB.
    for (std::uint32_t i = 0; i < 256; ++i) patches.push_back({4096 * i + 128, std::string(256, static_cast<char>(i))});
    const std::string paints = paint_block({patches});
    // The spans only point into `body` and `paints`, so both strings must outlive the loop.
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    const std::span<const std::uint8_t> p(reinterpret_cast<const std::uint8_t*>(paints.data()), paints.size());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::car::apply_paint(b, p, 0).size());
}
BENCHMARK(BM_ApplyPaint256Patches1MiB)->Unit(benchmark::kMillisecond);

} // namespace
