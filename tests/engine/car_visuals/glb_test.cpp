// Binary glTF import over files written by python3 (tests/support/glb_writer.py).

#include "engine/car_visuals/glb.h"

#include "engine/base/json.h"
#include "tests/support/format_error.h"
#include "tests/support/glb_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace torv {
namespace {

using kelv::test::error_of;
using kelv::test::write_glb;

// Block 0: a triangle's positions; block 1: its indices as 16-bit words.
const std::string kBlocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]}])";
// Accessor 0 reads block 0 as three float vectors and accessor 1 reads block 1 as three 16-bit
// indices. The bufferView numbers are block numbers, so a test that adds or reorders blocks must
// keep both lists in step.
const std::string kAccessors =
    R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}])";
const std::string kTriangle = R"({"attributes":{"POSITION":0},"indices":1})";

// The parts of one writer recipe, kept as JSON text. The defaults together make a loadable
// one-triangle file, so a test replaces just the parts it is about. Nothing checks that the parts
// agree: accessor numbers in primitives, view numbers in accessors and mesh numbers in nodes have
// to match by hand.
struct Gltf {
    std::string primitives = "[" + kTriangle + "]";
    std::string nodes = R"([{"mesh":0}])";
    std::string accessors = kAccessors;
    std::string blocks = kBlocks;
    std::string more;       // further members of the glTF object, each with a leading comma
    std::string outside;    // further members of the recipe, each with a leading comma

    std::string recipe() const {
        // The parts are pasted in as they are. The text in more follows the finished nodes array
        // inside the glTF object, and outside follows the finished blocks array of the recipe,
        // which is why both have to bring their own leading comma.
        return R"({"gltf":{"asset":{"version":"2.0"},"accessors":)" + accessors + R"(,"meshes":[{"primitives":)" +
               primitives + R"(}],"nodes":)" + nodes + more + R"(},"blocks":)" + blocks + outside + "}";
    }
    // Nothing is cached: each call hands the current members to the writer again, so a changed
    // member shows in the next load. A test that needs the same bytes several times keeps the
    // returned vector.
    std::vector<std::uint8_t> bytes() const { return write_glb(recipe()); }
};

// Serves as the default argument of load and load_error. Tests that need a texture limit,
// reflections or a paint colour fill in their own GlbOptions.
GlbOptions options() {
    return {};
}

// The fixed third argument becomes the name of the model, which ImportsATriangleTurnedToTheCarAxes
// checks.
scene::Model load(const Gltf& g, const GlbOptions& o = options()) {
    return load_glb(g.bytes(), o, "car");
}

std::string load_error(const Gltf& g, const GlbOptions& o = options()) {
    // The file is written before error_of starts, so that a failure of the writer cannot be
    // mistaken for a message of the import.
    const std::vector<std::uint8_t> bytes = g.bytes();
    return error_of([&] { load_glb(bytes, o, "car"); });
}

// Nodes 0..n-1, each the child of the one before, the last with the mesh.
std::string chain(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        // For n = 3 this gives [{"children":[1]},{"children":[2]},{"mesh":0}]. The test i + 1 < n
        // keeps the last node from naming a child that does not exist.
        s += i + 1 < n ? R"({"children":[)" + std::to_string(i + 1) + "]}" : R"({"mesh":0})";
    }
    return s + "]";
}

// One row of the refusal table. The name becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits and underscores; the message is compared in full, not
// searched for.
struct ErrorCase {
    const char* name;
    Gltf gltf;
    std::string message;
};

// Applies the change to a fresh default Gltf and returns it, which lets a table row be written as
// a single expression. What a row does not touch stays valid.
Gltf with(auto&& change) {
    Gltf g;
    change(g);
    return g;
}

// The triangle's positions with a second attribute, from block 1, whose accessor holds fewer vertices.
Gltf short_attribute(const std::string& attribute, const std::string& block, int component_type, int count,
                     const std::string& type) {
    Gltf g;
    // Block 1 now holds the attribute instead of the indices, so the primitive below draws without
    // indices.
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},)" + block + "]";
    // The count given fits the data of block 1, so the accessor is sound by itself. It fails by
    // being shorter than the positions: two VEC3 normals fill their 24 bytes exactly, but three
    // vertices ask for 36.
    g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},{"bufferView":1,"componentType":)" +
                  std::to_string(component_type) + R"(,"count":)" + std::to_string(count) + R"(,"type":")" + type +
                  R"("}])";
    g.primitives = R"([{"attributes":{"POSITION":0,")" + attribute + R"(":1}}])";
    return g;
}

// Several rows sit just beyond a limit whose accepted side is tested further down: 66 nodes in a
// chain against 65, a stride of 253 against 252. Others overstep by a little: index 3 where
// positions 0 to 2 exist, accessor offset 37 in a view of 36 bytes, or offset 4, which leaves 32
// of the 36 bytes that three vectors need.
std::vector<ErrorCase> error_cases() {
    // Static, so that the lambdas below can use it without a capture.
    static const std::string pos_only = R"({"attributes":{"POSITION":0}})";
    return {
        {"nineteen_bytes", with([](Gltf& g) { g.outside = R"(,"cut":19)"; }), "not a binary glTF (.glb) file"},
        {"version_one", with([](Gltf& g) { g.outside = R"(,"version":1)"; }), "glTF: only version 2 is supported"},
        {"binary_without_json", with([](Gltf& g) { g.outside = R"(,"no_json":true)"; }), "glTF: no JSON chunk"},
        {"json_array", with([](Gltf& g) { g.outside = R"(,"json_text":"[1,2]")"; }), "glTF: no JSON chunk"},
        {"cut_chunk", with([](Gltf& g) { g.outside = R"(,"cut":40)"; }), "glTF: truncated chunk"},
        {"chain_of_66", with([](Gltf& g) { g.nodes = chain(66); }), "glTF: node hierarchy too deep"},
        {"node_is_own_child", with([](Gltf& g) { g.nodes = R"([{"mesh":0,"children":[0]}])"; }),
         "glTF: node hierarchy too deep"},
        {"lines_only", with([](Gltf& g) { g.primitives = R"([{"attributes":{"POSITION":0},"mode":1}])"; }),
         "glTF: no triangles"},
        {"stride_253", with([](Gltf& g) { g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2],"view":{"byteStride":253}}])"; }),
         "glTF: bad byte stride"},
        {"count_two_and_a_half",
         with([](Gltf& g) { g.accessors = R"([{"bufferView":0,"componentType":5126,"count":2.5,"type":"VEC3"}])"; g.primitives = "[" + std::string(R"({"attributes":{"POSITION":0}})") + "]"; }),
         "glTF: bad accessor count"},
        {"index_past_positions", with([](Gltf& g) { g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,3]}])"; }),
         "glTF: index out of range"},
        {"missing_accessor", with([](Gltf& g) { g.primitives = R"([{"attributes":{"POSITION":7}}])"; }),
         "glTF: missing accessor"},
        {"sparse", with([](Gltf& g) { g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{}}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: sparse accessors are not supported"},
        {"matrix_accessor", with([](Gltf& g) { g.accessors = R"([{"bufferView":0,"componentType":5126,"count":1,"type":"MAT4"}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: unsupported accessor type MAT4"},
        {"four_positions_in_three", with([](Gltf& g) { g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","byteOffset":4}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: accessor out of range"},
        {"missing_view", with([](Gltf& g) { g.accessors = R"([{"bufferView":9,"componentType":5126,"count":3,"type":"VEC3"}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: missing buffer view"},
        {"second_buffer", with([](Gltf& g) { g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0],"view":{"buffer":1}}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: only the GLB binary buffer is supported"},
        {"view_offset_past_binary", with([](Gltf& g) { g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0],"view":{"byteOffset":44}}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: bad buffer view offset"},
        {"view_length_past_binary", with([](Gltf& g) { g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0],"view":{"byteLength":40}}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: bad buffer view length"},
        {"accessor_offset_past_view", with([](Gltf& g) { g.accessors = R"([{"bufferView":0,"componentType":5126,"count":0,"type":"VEC3","byteOffset":37}])"; g.primitives = "[" + pos_only + "]"; }),
         "glTF: bad accessor offset"},
        {"normals_shorter_than_positions", short_attribute("NORMAL", R"({"f32":[0,0,1, 0,0,1]})", 5126, 2, "VEC3"),
         "glTF: accessor out of range"},
        {"uvs_shorter_than_positions", short_attribute("TEXCOORD_0", R"({"f32":[0,0, 1,1]})", 5126, 2, "VEC2"),
         "glTF: accessor out of range"},
        {"colours_shorter_than_positions", short_attribute("COLOR_0", R"({"u8":[1,2,3,4]})", 5121, 1, "VEC4"),
         "glTF: accessor out of range"},
        {"png_past_largest_side",
         with([](Gltf& g) {
             // Nine texels wide, one more than the max_texture_size of 8 that the test body sets.
             g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"png":{"width":9,"height":1,"pixels":[1,2,3,4,5,6,7,8,9]}}])";
             g.primitives = R"([{"attributes":{"POSITION":0},"indices":1,"material":0}])";
             // The import gets to the PNG through a chain of numbers: the primitive's material 0,
             // its texture 0, source image 0 and finally buffer view 2. If one link is missing,
             // the oversized image is not what the case tests.
             g.more = R"(,"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],"textures":[{"source":0}],"images":[{"bufferView":2,"mimeType":"image/png"}])";
         }),
         "PNG: bad size"},
        // 2^40 ways down to the last node: far more placements than the file could hold.
        {"many_paths",
         with([](Gltf& g) {
             std::string nodes = "[";
             // Nodes 0 to 39 each list the next node twice, so the ways down double at each level:
             // 2 to node 1, 4 to node 2, 2^40 to node 40. The depth is just 41 nodes, well inside
             // the accepted 65, so the refusal has to come from the size limit and not from the
             // depth limit.
             for (int i = 0; i < 40; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
             g.nodes = nodes + R"({"mesh":0}])";
             // Makes node 0 the single root. Without a scene list the other nodes would count as
             // starting points too.
             g.more = R"(,"scenes":[{"nodes":[0]}])";
         }),
         "glTF: model too large"},
    };
}

// Carries no state of its own; each row of error_cases() runs as a separate test.
class GlbErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(GlbErrors, RefusesWithItsMessage) {
    GlbOptions o;
    // Set for all rows, though it matters just to png_past_largest_side, the one row with an
    // image.
    o.max_texture_size = 8;
    // The recipe is printed on failure, so the refused file can be written again from the log.
    EXPECT_EQ(load_error(GetParam().gltf, o), GetParam().message) << GetParam().gltf.recipe();
}

// Listing the cases builds recipe text only. The writer runs later, inside each test body, when
// load_error asks for the bytes.
INSTANTIATE_TEST_SUITE_P(Files, GlbErrors, testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Glb, JsonErrorsPassThrough) {
    Gltf g;
    // After the recipe itself is parsed, the chunk text is the five characters {"a": and so takes
    // three spaces of padding. The expected message comes from parsing exactly that padded text,
    // since a message may depend on where the input ends.
    g.outside = R"(,"json_text":"{\"a\":")";
    // The writer pads the chunk with spaces to 8 bytes; the parser sees them.
    const std::string expected = error_of([] { json::Value::parse("{\"a\":   "); });
    // Without this check the comparison below could pass on two empty strings, with neither side
    // having reported anything.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(load_error(g), expected);
}

TEST(Glb, ImportsATriangleTurnedToTheCarAxes) {
    Gltf g;
    g.nodes = R"([{"mesh":0,"translation":[1,2,3]}])";
    const scene::Model m = load(g);
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.name, "car");
    // The file has no image, yet the model has a one-texel white texture at index 0. Primitives
    // without an image draw that one, so images from a file start at index 1 in the tests below.
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0].name, "white");
    EXPECT_EQ(m.textures[0].texels, std::vector<std::uint32_t>{0xFFFFFFFFu});
    const scene::Mesh& body = m.meshes[0];
    EXPECT_EQ(body.name, "body");
    ASSERT_EQ(body.vertices.size(), 3u);
    // (x, y, z) + (1, 2, 3), then x and z negated.
    EXPECT_EQ(body.vertices[1].position, (std::array<float, 3>{-2, 2, -3}));
    EXPECT_EQ(body.vertices[2].position, (std::array<float, 3>{-1, 3, -3}));
    // Face normal of the stored positions: (-1,0,0) x (0,1,0) = (0,0,-1).
    EXPECT_EQ(body.vertices[0].normal, (std::array<float, 3>{0, 0, -1}));
    // Negating both x and z is a half turn about the y axis, not a mirroring, so the order of the
    // corners stays as stored.
    EXPECT_EQ(body.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(body.primitives.size(), 1u);
    EXPECT_EQ(body.primitives[0].texture, 0);
    EXPECT_EQ(body.primitives[0].material.material_lighting, 1);
    EXPECT_FLOAT_EQ(body.primitives[0].material.specular[0], 0.15f);  // 0.4 x (1 - 1) + 0.15
    // The bounds are those of the turned positions (-1,2,-3), (-2,2,-3) and (-1,3,-3). Both z
    // bounds are -3 because the triangle is flat.
    EXPECT_EQ(m.bounds_min, (std::array<float, 3>{-2, 2, -3}));
    EXPECT_EQ(m.bounds_max, (std::array<float, 3>{-1, 3, -3}));
}

TEST(Glb, ChainOf65Loads) {
    Gltf g;
    g.nodes = chain(65);
    // Starts the walk at node 0 alone. Without it each of the 65 nodes would be a starting point
    // that leads down to the mesh, giving 195 indices instead of 3.
    g.more = R"(,"scenes":[{"nodes":[0]}])";
    EXPECT_EQ(load(g).meshes[0].indices.size(), 3u);
}

TEST(Glb, WithoutScenesAChildIsPlacedTwice) {
    Gltf g;
    g.nodes = R"([{"mesh":0,"children":[1]},{"mesh":0}])";
    // Three placements of three vertices: node 0, node 1 as its child, and node 1 once more as a
    // starting point of its own.
    EXPECT_EQ(load(g).meshes[0].vertices.size(), 9u);
    g.more = R"(,"scenes":[{"nodes":[0]}])";
    // With node 0 as the only root, node 1 is reached just once, as a child, which leaves two
    // placements.
    EXPECT_EQ(load(g).meshes[0].vertices.size(), 6u);
}

TEST(Glb, IncompleteTrianglesAreDropped) {
    Gltf g;
    // Seven indices make two whole triangles with one index left over; the two indices of block 2
    // make none.
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2,2,1,0,1]},{"u16":[0,1]}])";
    g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                  R"({"bufferView":1,"componentType":5123,"count":7,"type":"SCALAR"},)"
                  R"({"bufferView":2,"componentType":5123,"count":2,"type":"SCALAR"}])";
    g.primitives = R"([{"attributes":{"POSITION":0},"indices":1},{"attributes":{"POSITION":0},"indices":2}])";
    // A copy, not a reference: the model returned by load is gone at the end of this statement,
    // and a reference into its meshes would dangle.
    const scene::Mesh body = load(g).meshes[0];
    EXPECT_EQ(body.indices.size(), 6u);
    // The second primitive has no whole triangle, so it is left out altogether instead of staying
    // with a count of zero.
    ASSERT_EQ(body.primitives.size(), 1u);
    EXPECT_EQ(body.primitives[0].index_count, 6u);
}

TEST(Glb, MirroringScaleSwapsTheWinding) {
    Gltf g;
    // A negative scale on one axis turns the triangle inside out. Swapping its last two indices,
    // from 0, 1, 2 to 0, 2, 1, keeps the same side in front.
    g.nodes = R"([{"mesh":0,"scale":[-1,1,1]}])";
    EXPECT_EQ(load(g).meshes[0].indices, (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(Glb, EmptyAccessorPassesWhateverItsOffset) {
    Gltf g;
    // Accessor 2 has no elements and starts at byte 6, exactly the end of the view of three 16-bit
    // words. That passes, whereas the row accessor_offset_past_view shows that a start beyond the
    // end is refused even with a count of 0.
    g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                  R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
                  R"({"bufferView":1,"componentType":5123,"count":0,"type":"SCALAR","byteOffset":6}])";
    g.primitives = "[" + kTriangle + R"(,{"attributes":{"POSITION":0},"indices":2}])";
    EXPECT_EQ(load(g).meshes[0].primitives.size(), 1u);
}

TEST(Glb, StrideOf252IsAccepted) {
    // A stride of 252 bytes is 63 floats: three for the position and 60 zeros, which the loops add
    // for i from 3 to 62. Vertex 1 therefore starts at float 63 and vertex 2 at float 126. The
    // last vertex needs no filling, so the block ends at 504 + 12 = 516 bytes.
    std::string floats = "0,0,0";
    for (int i = 3; i < 63; ++i) floats += ",0";
    floats += ",1,0,0";
    for (int i = 3; i < 63; ++i) floats += ",0";
    floats += ",0,1,0";
    Gltf g;
    g.blocks = R"([{"f32":[)" + floats + R"(],"view":{"byteStride":252}},{"u16":[0,1,2]}])";
    const scene::Mesh body = load(g).meshes[0];
    // The zeros match even where turning the axes yields -0.0, because float comparison treats
    // both zeros as equal.
    EXPECT_EQ(body.vertices[1].position, (std::array<float, 3>{-1, 0, 0}));
    EXPECT_EQ(body.vertices[2].position, (std::array<float, 3>{0, 1, 0}));
}

// Makes text for Gltf::more, so it starts with a comma. Materials 0 and 1 use textures 0 and 1,
// which both name image 0; the argument has to be the complete images array.
std::string textured_gltf_more(const std::string& images) {
    return R"(,"materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},)"
           R"({"name":"trim","pbrMetallicRoughness":{"baseColorTexture":{"index":1}}}],)"
           R"("textures":[{"source":0},{"source":0}],"images":)" + images;
}

TEST(Glb, ImageSharedByTwoTexturesIsDecodedOnce) {
    Gltf g;
    // JSON has no hexadecimal numbers, so the texels are written in decimal: 4278190335 is
    // 0xFF0000FF and 4278255360 is 0xFF00FF00.
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}}])";
    g.primitives = R"([{"attributes":{"POSITION":0},"indices":1,"material":0},{"attributes":{"POSITION":0},"indices":1,"material":1}])";
    g.more = textured_gltf_more(R"([{"bufferView":2,"name":"skin"}])");
    const scene::Model m = load(g);
    // The white texture and one decoded image. Decoding once per glTF texture would make three.
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[1].name, "skin");
    EXPECT_EQ(m.textures[1].width, 2u);
    EXPECT_EQ(m.textures[1].texels, (std::vector<std::uint32_t>{0xFF0000FFu, 0xFF00FF00u}));
    EXPECT_EQ(m.meshes[0].primitives[0].texture, 1);
    EXPECT_EQ(m.meshes[0].primitives[1].texture, 1);
}

TEST(Glb, JpegImageDrawsWhite) {
    Gltf g;
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"hex":"ffd8ffe000104a464946"}])";
    g.primitives = R"([{"attributes":{"POSITION":0},"indices":1,"material":0}])";
    g.more = textured_gltf_more(R"([{"bufferView":2,"mimeType":"image/jpeg"}])");
    const scene::Model m = load(g);
    // No texture is added for the JPEG; the primitive falls back to the white one at index 0 and
    // the load still succeeds.
    EXPECT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.meshes[0].primitives[0].texture, 0);
}

TEST(Glb, TooManyImagesAreRefused) {
    Gltf g;
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"png":{"width":1,"height":1,"pixels":[1]}}])";
    std::string prims = "[", materials = "[", textures = "[", images = "[";
    // All 257 images point at the same small PNG in view 2. They still count separately, because
    // sharing goes by image entry and not by content.
    for (int i = 0; i < 257; ++i) {
        const std::string c = i ? "," : "", n = std::to_string(i);
        prims += c + R"({"attributes":{"POSITION":0},"indices":1,"material":)" + n + "}";
        materials += c + R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)" + n + "}}}";
        textures += c + R"({"source":)" + n + "}";
        images += c + R"({"bufferView":2})";
    }
    g.primitives = prims + "]";
    g.more = R"(,"materials":)" + materials + R"(],"textures":)" + textures + R"(],"images":)" + images + "]";
    EXPECT_EQ(load_error(g), "glTF: model too large");
    // The last ",{" starts the final primitive, so this removes the only use of image 256. The
    // file still lists 257 images, but 256 are drawn, and with the white texture that makes 257.
    // The limit therefore applies to the images in use.
    g.primitives = prims.substr(0, prims.rfind(",{")) + "]";
    EXPECT_EQ(load(g).textures.size(), 257u);
}

TEST(Glb, RolesFollowTheLowerCasedName) {
    // Names that contain several keywords fix the order of the tests: chrome wins over headlight,
    // body over glass, and glass over headlight. A name without a keyword, such as seat, is Plain.
    const std::pair<const char*, GlbRole> cases[] = {
        {"Headlight_Chrome", GlbRole::Chrome}, {"body_glass", GlbRole::Paint}, {"tail_light", GlbRole::BrakeLamp},
        {"headlight_glass", GlbRole::Glass},   {"WINDOW", GlbRole::Glass},    {"gunmetal", GlbRole::Chrome},
        {"Lamp", GlbRole::HeadLamp},           {"seat", GlbRole::Plain},
    };
    for (const auto& [name, role] : cases) EXPECT_EQ(glb_role(name), role) << name;
}

TEST(Glb, ColoursAreFactorTimesVertexColour) {
    Gltf g;
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"f32":[0.5,0.5,0.5, 0.5,0.5,0.5, 0.5,0.5,0.5]}])";
    g.accessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                  R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
                  R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"}])";
    g.primitives = R"([{"attributes":{"POSITION":0,"COLOR_0":2},"indices":1,"material":0}])";
    g.more = R"(,"materials":[{"name":"seat","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.4]}}])";
    // The alpha is 0.4 x 255 = 102 = 0x66, as a VEC3 colour brings no alpha of its own. Each
    // colour channel is 1 x 0.5 x 255 = 127.5, rounded up to 128 = 0x80.
    EXPECT_EQ(load(g).meshes[0].vertices[0].color, 0x66808080u);
}

TEST(Glb, PaintGlassAndChromeGetAReflectionLayer) {
    Gltf g;
    g.primitives = R"([{"attributes":{"POSITION":0},"indices":1,"material":0},{"attributes":{"POSITION":0},"indices":1,"material":1},)"
                   R"({"attributes":{"POSITION":0},"indices":1,"material":2},{"attributes":{"POSITION":0},"indices":1,"material":3}])";
    g.more = R"(,"materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorFactor":[0.2,0.4,0.6,1]}},)"
             R"({"name":"window","alphaMode":"BLEND"},{"name":"chrome","alphaMode":"MASK","alphaCutoff":2},{"name":"tail","doubleSided":true}])";
    GlbOptions o;
    o.reflections = true;
    o.paint = std::array<float, 3>{1, 0, 0};
    const scene::Model m = load(g, o);
    // The body and, because reflections are on, a second mesh for the layer.
    ASSERT_EQ(m.meshes.size(), 2u);
    const scene::Mesh& body = m.meshes[0];
    ASSERT_EQ(body.primitives.size(), 4u);
    EXPECT_EQ(body.vertices[0].color, 0xFF0000FFu);  // the paint colour replaces the factor's RGB
    EXPECT_EQ(body.primitives[0].flags, 0x80u);
    EXPECT_EQ(body.primitives[0].material.shininess, 24.0f);
    EXPECT_EQ(body.primitives[1].flags, 0x10041u);
    EXPECT_EQ(body.primitives[2].flags, 0x04u);
    // The file's cutoff of 2 is limited to 1.
    EXPECT_EQ(body.primitives[2].alpha_ref, 1.0f);
    EXPECT_EQ(body.primitives[3].flags, 0x08u);
    EXPECT_EQ(body.primitives[3].material.emission2, (std::array<float, 3>{1.2f, 0.25f, 0.0f}));
    // The masked chrome takes no part in the layer.
    const scene::Mesh& env = m.meshes[1];
    EXPECT_EQ(env.name, "body_env");
    ASSERT_EQ(env.primitives.size(), 2u);
    // The layer has its own vertices, three for each of its two primitives: 0 to 2 belong to the
    // paint and 3 to 5 to the window. The indices are numbered anew to match.
    ASSERT_EQ(env.vertices.size(), 6u);
    EXPECT_EQ(env.vertices[0].color, 0xFF525252u);
    EXPECT_EQ(env.vertices[3].color, 0xFF8C8C8Cu);
    EXPECT_EQ(env.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(env.primitives[0].flags, 0x72u);
    EXPECT_EQ(env.primitives[1].flags, 0x10072u);
    // Not an index into m.textures: code that looks up a layer primitive's texture has to test for
    // -1 first. Untextured body primitives use 0, the white texture, instead.
    EXPECT_EQ(env.primitives[1].texture, -1);
    EXPECT_EQ(env.primitives[1].view_angle, 1);
}

TEST(Glb, EightThreadsLoadEqualModels) {
    Gltf g;
    g.blocks = R"([{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]},{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}}])";
    g.primitives = R"([{"attributes":{"POSITION":0},"indices":1,"material":0},{"attributes":{"POSITION":0},"indices":1,"material":1}])";
    g.more = textured_gltf_more(R"([{"bufferView":2,"name":"skin"}])");
    // Written once before the threads start. They share these bytes and the options for reading
    // only, and each writes to its own model.
    const std::vector<std::uint8_t> bytes = g.bytes();
    GlbOptions o;
    o.reflections = true;
    const scene::Model first = load_glb(bytes, o, "car");
    // Given its full size up front, since the threads hold references to the elements and growth
    // would move them.
    std::vector<scene::Model> models(8);
    std::vector<std::thread> threads;
    // Here m is itself a reference, so the capture refers to the vector's element and remains
    // valid after the loop has moved on.
    for (auto& m : models) threads.emplace_back([&] { m = load_glb(bytes, o, "car"); });
    for (auto& t : threads) t.join();
    for (const auto& m : models) {
        ASSERT_EQ(m.meshes.size(), first.meshes.size());
        for (std::size_t i = 0; i < m.meshes.size(); ++i) {
            EXPECT_EQ(m.meshes[i].indices, first.meshes[i].indices);
            EXPECT_EQ(0, std::memcmp(m.meshes[i].vertices.data(), first.meshes[i].vertices.data(),
                                     first.meshes[i].vertices.size() * sizeof(scene::Vertex)));
        }
        ASSERT_EQ(m.textures.size(), first.textures.size());
        // The last texture is the decoded PNG; the first is the plain white one, which would show
        // no difference in decoding.
        EXPECT_EQ(m.textures.back().texels, first.textures.back().texels);
    }
}

} // namespace
} // namespace torv
