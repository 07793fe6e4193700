/*
 * Feeds byte buffers built by the flare_file helpers to Flare and checks the meshes, colours and
 * screen vertices that come out. A buffer goes through Flare::parse, or through load, which keeps
 * the result in meshes, and a rejected buffer shows up as an empty result plus a log line read
 * back through LogCapture. The later tests need no file: they call gs_color, disc_mesh and
 * add_mesh directly and work out the expected numbers by hand.
 */
#include "engine/race/flare.h"

#include "tests/support/flare_file.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::race::Flare;
using kelv::test::FlareMeshData;

const std::string kPrefix = "Lamp glows: race/flare.bin: ";

// Makes each value depend on its vertex number and channel, so a swapped channel or shifted vertex
// shows up: vertex 5 is (5, 5.5, 0.25) with colour 15, 25, 35, 45. Positions and colours are
// counted separately so that a test can build a mesh where the two disagree.
FlareMeshData mesh_of(std::size_t positions, std::size_t colours, std::vector<std::uint8_t> strips) {
    FlareMeshData m;
    for (std::size_t i = 0; i < positions; ++i) m.positions.push_back({float(i), float(i) + 0.5f, 0.25f});
    for (std::size_t i = 0; i < colours; ++i)
        m.colours.push_back({std::uint8_t(10 + i), std::uint8_t(20 + i), std::uint8_t(30 + i), std::uint8_t(40 + i)});
    m.strip_sizes = std::move(strips);
    return m;
}

// The one WARN line, or empty when nothing was logged.
std::string warning(kelv::test::LogCapture& log) {
    auto lines = log.starting(kPrefix);
    // A second matching line fails the test here, so a rejected file must be reported once. A test
    // that parses again with the same capture has to clear it first.
    EXPECT_LE(lines.size(), 1u);
    return lines.empty() ? std::string() : lines[0].text.substr(kPrefix.size());
}

TEST(Flare, HeaderBounds) {
    kelv::test::LogCapture log;
    // Twelve bytes are the smallest complete header. All zero means no meshes, which is a valid
    // empty file and logs nothing, and so does an empty buffer; one byte less is an error.
    std::vector<std::uint8_t> twelve(12, 0);
    EXPECT_TRUE(Flare::parse(twelve).empty());
    EXPECT_TRUE(Flare::parse({}).empty());
    EXPECT_EQ(warning(log), "");
    std::vector<std::uint8_t> eleven(11, 0);
    EXPECT_TRUE(Flare::parse(eleven).empty());
    EXPECT_EQ(warning(log), "read past end of buffer");
    // A count of 1 with the table entry missing.
    log.clear();
    twelve[10] = 1;
    EXPECT_TRUE(Flare::parse(twelve).empty());
    EXPECT_EQ(warning(log), "read past end of buffer");
}

TEST(Flare, SoundMeshesParse) {
    kelv::test::LogCapture log;
    const std::vector<FlareMeshData> meshes_in{mesh_of(7, 7, {6, 3}), mesh_of(3, 3, {3})};
    const auto meshes = Flare::parse(kelv::test::flare_file(meshes_in));
    EXPECT_EQ(warning(log), "");
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(meshes[0].vertices.size(), 7u);
    // A strip size counts triangle corners, three per triangle, and a strip of n triangles uses n
    // + 2 vertices. Size 6 gives two triangles over vertices 0 to 3, so the strip of size 3 starts
    // at vertex 4; together they use 4 + 3 = 7 vertices.
    EXPECT_EQ(meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
    const Flare::Vertex& v = meshes[0].vertices[5];
    EXPECT_EQ(v.x, 5.0f);
    EXPECT_EQ(v.y, 5.5f);
    EXPECT_EQ(v.z, 0.25f);
    EXPECT_EQ(v.r, 15);
    EXPECT_EQ(v.g, 25);
    EXPECT_EQ(v.b, 35);
    EXPECT_EQ(v.a, 45);
    EXPECT_EQ(meshes[1].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(Flare, ShortStripsAdvanceWithoutTriangles) {
    // A size below 3 gives no triangle but still moves the next strip on by two vertices.
    const std::vector<FlareMeshData> meshes_in{mesh_of(5, 5, {2, 3})};
    const auto meshes = Flare::parse(kelv::test::flare_file(meshes_in));
    ASSERT_EQ(meshes.size(), 1u);
    // Size 2 holds 2 / 3 = 0 triangles and uses 0 + 2 vertices, so the next strip starts at vertex
    // 2.
    EXPECT_EQ(meshes[0].indices, (std::vector<std::uint32_t>{2, 3, 4}));
}

// One bad mesh rejects the whole file: in several cases the first mesh is sound, yet the result
// must still be empty and not hold that first mesh.
TEST(Flare, MalformedMeshesDropEverything) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string message;
    };
    std::vector<Case> cases;
    {
        // The second mesh's size reaches one byte past the end.
        auto stream = kelv::test::flare_mesh_stream(mesh_of(3, 3, {3}));
        std::vector<std::vector<std::uint8_t>> streams{stream, stream};
        auto file = kelv::test::flare_file(streams);
        file.pop_back();
        cases.push_back({"mesh past end", file, "flare mesh out of range"});
        auto far = kelv::test::flare_file(streams);
        // With a value of 0xFFFFFFFF, adding a size in 32 bits would wrap round to a small number
        // and pass a plain end check, so the range test has to hold without wrapping.
        far[24] = 0xFF, far[25] = 0xFF, far[26] = 0xFF, far[27] = 0xFF;
        cases.push_back({"offset near 2^32", far, "flare mesh out of range"});
    }
    {
        std::vector<FlareMeshData> meshes_in{mesh_of(3, 3, {3}), mesh_of(8, 7, {3})};
        cases.push_back({"8 positions, 7 colours", kelv::test::flare_file(meshes_in), "flare mesh incomplete"});
        std::vector<FlareMeshData> none{mesh_of(0, 0, {})};
        cases.push_back({"no positions", kelv::test::flare_file(none), "flare mesh incomplete"});
        // Size 9 means three triangles and so 3 + 2 = 5 vertices, one more than the four present.
        std::vector<FlareMeshData> strip{mesh_of(3, 3, {3}), mesh_of(4, 4, {9})};
        cases.push_back({"strip of 9 over 4", kelv::test::flare_file(strip), "flare strip past the vertices"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelv::test::LogCapture log;
        EXPECT_TRUE(Flare::parse(c.file).empty());
        EXPECT_EQ(warning(log), c.message);
    }
}

TEST(Flare, UnknownVifCommandLogsTheReadersMessage) {
    kelv::test::LogCapture log;
    // The command is the top byte of a little-endian 32-bit word, so the bytes 0, 0, 0, 0x1F give
    // command 0x1F.
    std::vector<std::vector<std::uint8_t>> streams{{0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_TRUE(Flare::parse(kelv::test::flare_file(streams)).empty());
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(warning(log).rfind("unknown VIF command", 0), 0u) << warning(log);
}

TEST(Flare, LoadReplacesMeshes) {
    Flare f;
    const std::vector<FlareMeshData> meshes_in{mesh_of(3, 3, {3}), mesh_of(3, 3, {3})};
    f.load(kelv::test::flare_file(meshes_in));
    EXPECT_EQ(f.meshes.size(), 2u);
    std::vector<std::uint8_t> eleven(11, 0);
    kelv::test::LogCapture log;
    // A failed load also drops the meshes of the earlier one, so f never goes on showing stale
    // data.
    f.load(eleven);
    EXPECT_TRUE(f.meshes.empty());
}

// The packed word holds red in the low byte, then green, blue and alpha. In the third case red is
// 200 * 0.5 = 100 (0x64), green 50 (0x32), blue 200 (0xC8), and alpha floor(0.5 * 255) = 127, then
// 127 * 200 / 255 = 99 (0x63). Products above 255 clamp to 255; negative and NaN factors give 0.
TEST(Flare, GsColor) {
    struct Case {
        std::array<float, 3> rgb;
        float alpha;
        std::uint8_t colour;
        std::uint32_t want;
    };
    const Case cases[] = {
        {{2, 2, 2}, 1.0f, 200, 0xC8FFFFFFu},
        {{2, 2, 2}, -1.0f, 200, 0x00FFFFFFu},
        {{0.5f, 0.25f, 1.0f}, 0.5f, 200, 0x63C83264u},
        {{-1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f}, std::numeric_limits<float>::quiet_NaN(), 200, 0x00C80000u},
    };
    for (const Case& c : cases) {
        Flare::Vertex v{0, 0, 0, c.colour, c.colour, c.colour, c.colour};
        EXPECT_EQ(Flare::gs_color(v, c.rgb, c.alpha), c.want) << std::hex << c.want;
    }
}

TEST(Flare, DiscMesh) {
    const Flare::Mesh& d = Flare::disc_mesh();
    // The counts fit seven groups of four vertices with two triangles each: 7 * 4 = 28 and 7 * 6 =
    // 42. The second group therefore starts at vertex 4 and at index 6.
    ASSERT_EQ(d.vertices.size(), 28u);
    ASSERT_EQ(d.indices.size(), 42u);
    EXPECT_EQ(d.vertices[0].x, 1.0f);
    EXPECT_EQ(d.vertices[0].y, 0.0f);
    EXPECT_EQ(d.vertices[0].z, 0.0f);
    // Alpha 0 on the rim and 255 at the centre make the disc fade outwards.
    EXPECT_EQ(d.vertices[0].a, 0);
    EXPECT_EQ(d.vertices[1].x, 0.0f);
    EXPECT_EQ(d.vertices[1].a, 255);
    EXPECT_EQ(d.vertices[1].r, 255);
    // The last rim point closes the disc at angle 0.
    EXPECT_EQ(d.vertices[27].x, 1.0f);
    EXPECT_EQ(d.vertices[27].y, 0.0f);
    // Angle 2 of 28: 2 * pi / 14 in single precision, cosine in double.
    const float a = 2.0f * 3.14159265f / 14.0f;
    EXPECT_EQ(d.vertices[2].x, static_cast<float>(std::cos(static_cast<double>(a))));
    EXPECT_EQ(d.vertices[2].y, static_cast<float>(std::sin(static_cast<double>(a))));
    EXPECT_EQ((std::vector<std::uint32_t>(d.indices.begin() + 6, d.indices.begin() + 12)),
              (std::vector<std::uint32_t>{4, 5, 6, 5, 6, 7}));
    // Both calls return the same object, so the reference stays usable and the mesh is not rebuilt
    // for each halo.
    EXPECT_EQ(&d, &Flare::disc_mesh());
}

TEST(Flare, AddMeshPlacesVerticesAdditively) {
    Flare::Mesh m;
    m.vertices = {{1.0f, 2.0f, 0.5f, 100, 200, 50, 255}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}};
    m.indices = {0, 1, 2};
    torv::render::ScreenBatch batch;
    const torv::render::Frustum f{-0.5f, 0.5f, -0.25f, 0.25f};
    const SDL_FRect view{10.0f, 20.0f, 640.0f, 448.0f};
    Flare::add_mesh(m, batch, f, view, 3.0f, 4.0f, 10.0f, 2.0f, 3.0f, {2.0f, 1.0f, 0.5f}, 0.5f, 0.75f);
    ASSERT_EQ(batch.vertices.size(), 3u);
    const auto& v = batch.vertices[0];
    // Depth is scaled by the x scale, 2, and not by the y scale, 3: 10 - 0.5 * 2 = 9. A vertex
    // with positive z comes nearer to the eye.
    const float d = 10.0f - 0.5f * 2.0f;
    EXPECT_FLOAT_EQ(v.x, ((1.0f * 2.0f + 3.0f) / d + 0.5f) / 1.0f * 640.0f + 10.0f);
    // Screen y grows downwards, so the projected height is subtracted from the frustum's top edge,
    // 0.25.
    EXPECT_FLOAT_EQ(v.y, (0.25f - (2.0f * 3.0f + 4.0f) / d) / 0.5f * 448.0f + 20.0f);
    EXPECT_EQ(v.r, 200.0f / 255.0f);
    EXPECT_EQ(v.g, 200.0f / 255.0f);
    EXPECT_EQ(v.b, 25.0f / 255.0f);
    EXPECT_EQ(v.a, 127.0f / 255.0f); // floor(0.5 * 255) / 255 of 255, floored
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.depth, 0.75f);
    ASSERT_EQ(batch.draws.size(), 1u);
    EXPECT_EQ(batch.draws[0].repeat, 2);
    EXPECT_EQ(batch.draws[0].mode, torv::render::BlendMode::additive);
    EXPECT_EQ(batch.draws[0].texture, nullptr);
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2}));

    // The matrix form turns x and y and leaves depth unscaled.
    torv::render::ScreenBatch turned;
    // The four numbers are read by columns: x becomes 0 * 1 + -1 * 2 = -2 and y becomes 1 * 1 + 0
    // * 2 = 1, before the centre (3, 4) is added.
    Flare::add_mesh(m, turned, f, view, 3.0f, 4.0f, 10.0f, {0.0f, 1.0f, -1.0f, 0.0f}, {1, 1, 1}, 1.0f, 1.0f);
    const auto& t = turned.vertices[0];
    EXPECT_FLOAT_EQ(t.x, ((3.0f - 2.0f) / 9.5f + 0.5f) * 640.0f + 10.0f);
    EXPECT_FLOAT_EQ(t.y, (0.25f - (4.0f + 1.0f) / 9.5f) / 0.5f * 448.0f + 20.0f);

    torv::render::ScreenBatch empty;
    Flare::add_mesh(Flare::Mesh{}, empty, f, view, 0, 0, 1, 1, 1, {1, 1, 1}, 1, 1);
    EXPECT_TRUE(empty.vertices.empty());
}

} // namespace
