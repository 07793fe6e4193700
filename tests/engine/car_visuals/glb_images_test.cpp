// Re-encoding a binary glTF file's images, the warnings for images that draw white, and the
// livery textures, over files written by python3 (tests/support/glb_writer.py).

#include "engine/base/bytes.h"
#include "engine/car_visuals/glb.h"

#include "engine/base/json.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "tests/support/format_error.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace torv {
namespace {

using kelv::test::error_of;
using kelv::test::write_glb;

// `at` counts bytes, not words.
std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }

struct Written {
    json::Value json;
    std::vector<std::uint8_t> bin;
};

// Splits a file in the layout the re-encoder writes, checking its header and padding.
Written split(const std::vector<std::uint8_t>& b) {
    Written w;
    // 28 bytes are the 12-byte file header and two 8-byte chunk headers. The function returns here
    // because an EXPECT goes on after a failure, and the reads below would run past the end.
    if (b.size() < 28) {
        ADD_FAILURE() << "a file of " << b.size() << " bytes";
        return w;
    }
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "glTF");
    EXPECT_EQ(word(b, 4), 2u);
    EXPECT_EQ(word(b, 8), b.size());
    const std::uint32_t json_length = word(b, 12);
    EXPECT_EQ(json_length % 4, 0u);
    EXPECT_EQ(word(b, 16), 0x4E4F534Au);
    // Added in 64 bits, since a huge length would wrap a 32-bit sum and pass the check. The JSON
    // text starts at byte 20 and the binary chunk's header follows it directly.
    if (b.size() < 28 + std::uint64_t{json_length}) {
        ADD_FAILURE() << "a JSON chunk of " << json_length << " bytes in a file of " << b.size();
        return w;
    }
    w.json = json::Value::parse(std::string(b.begin() + 20, b.begin() + 20 + json_length));
    const std::uint32_t bin_length = word(b, 20 + json_length);
    EXPECT_EQ(bin_length % 4, 0u);
    EXPECT_EQ(word(b, 24 + json_length), 0x004E4942u);
    EXPECT_EQ(28 + json_length + bin_length, b.size());
    w.bin.assign(b.begin() + 28 + json_length, b.end());
    return w;
}

// Expects the view to lie within `bin`; the offset and length from the JSON aren't checked against
// its size.
std::vector<std::uint8_t> view_bytes(const Written& w, std::size_t view) {
    const json::Value& v = w.json["bufferViews"][view];
    const auto offset = static_cast<std::size_t>(v["byteOffset"].number);
    const auto length = static_cast<std::size_t>(v["byteLength"].number);
    return {w.bin.begin() + offset, w.bin.begin() + offset + length};
}

// Fourteen bytes with a JPEG's start and no picture behind it.
const std::string kJpeg = R"({"hex":"ffd8ffe000104a46494600010100"})";

TEST(GlbImages, JpegBecomesWhitePngAndItsBytesAreZeroed) {
    const auto file = write_glb(R"({"gltf":{"images":[{"bufferView":0,"mimeType":"image/jpeg","name":"skin"}]},"blocks":[)" +
                                kJpeg + "]}");
    const Written w = split(reencode_glb_images(file, 2048));
    const json::Value& image = w.json["images"][0];
    EXPECT_EQ(image["mimeType"].string, "image/png");
    EXPECT_EQ(image["name"].string, "skin");
    // The white picture gets a new view at the end, while view 0 keeps its place and its 14 bytes,
    // now zero, so other view indexes and offsets stay valid. An ASSERT, as view 1 is read next.
    ASSERT_EQ(image["bufferView"].number, 1);
    const PngImage png = decode_png(view_bytes(w, 1), 16);
    EXPECT_EQ(png.width, 1u);
    EXPECT_EQ(png.pixels, std::vector<std::uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(view_bytes(w, 0), std::vector<std::uint8_t>(14, 0));
    // The buffer's length has to grow with the added picture.
    EXPECT_EQ(w.json["buffers"][0]["byteLength"].number, static_cast<double>(w.bin.size()));
}

TEST(GlbImages, SeparateFileBecomesEmbeddedWhitePng) {
    const auto file = write_glb(R"({"gltf":{"images":[{"uri":"skin.png"}]}})");
    const Written w = split(reencode_glb_images(file, 2048));
    const json::Value& image = w.json["images"][0];
    // A glTF image has either a uri or a bufferView, so the uri must go once the picture is
    // embedded. The source has no blocks, which makes the new view number 0.
    EXPECT_FALSE(image.has("uri"));
    ASSERT_EQ(image["bufferView"].number, 0);
    EXPECT_EQ(image["mimeType"].string, "image/png");
    EXPECT_EQ(decode_png(view_bytes(w, 0), 16).pixels, std::vector<std::uint32_t>{0xFFFFFFFFu});
}

TEST(GlbImages, ImageSharingAnAccessorsViewKeepsItsBytes) {
    const auto file = write_glb(
        R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5121,"count":4,"type":"SCALAR"}],)"
        R"("images":[{"bufferView":0,"mimeType":"image/jpeg"}]},"blocks":[)" + kJpeg + "]}");
    const Written w = split(reencode_glb_images(file, 2048));
    // The accessor reads its four values from the same view, so zeroing the replaced image's bytes
    // would destroy them.
    EXPECT_EQ(view_bytes(w, 0), (std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46,
                                                         0x00, 0x01, 0x01, 0x00}));
}

TEST(GlbImages, PngIsDecodedAndWrittenAgain) {
    const auto file = write_glb(
        R"({"gltf":{"images":[{"bufferView":0}]},"blocks":[{"png":{"width":2,"height":1,"pixels":[4278190335,2164326144]}}]})");
    const Written w = split(reencode_glb_images(file, 2048));
    // The image has no mimeType and is still read as PNG. Texels hold red in the low byte and
    // alpha in the high one, so the second is green with alpha 0x81, which must survive the round
    // trip. Its old bytes are zeroed like a JPEG's.
    EXPECT_EQ(decode_png(view_bytes(w, 1), 16).pixels, (std::vector<std::uint32_t>{0xFF0000FFu, 0x8100FF00u}));
    EXPECT_EQ(view_bytes(w, 0), std::vector<std::uint8_t>(view_bytes(w, 0).size(), 0));
}

TEST(GlbImages, PngLargerThanTheSideFails) {
    std::string pixels = "0";
    // Starts at 1 because the string already holds the first texel. The 4096 x 16 picture has
    // 65536 texels, far fewer than 2048 x 2048, so it is the width that breaks the limit and not
    // the area.
    for (int i = 1; i < 4096 * 16; ++i) pixels += ",0";
    const auto file = write_glb(R"({"gltf":{"images":[{"bufferView":0}]},"blocks":[{"png":{"width":4096,"height":16,"pixels":[)" +
                                pixels + "]}}]}");
    EXPECT_EQ(error_of([&] { reencode_glb_images(file, 2048); }), "PNG: bad size");
}

TEST(GlbImages, FileWithoutImagesIsWrittenAfresh) {
    const auto file = write_glb(
        R"({"gltf":{"scene":0, "buffers":[{"uri":"data.bin","byteLength":5,"name":"b"}],"asset":{"version":"2.0"}},)"
        R"("blocks":[{"u8":[1,2,3,4,5]}]})");
    const std::vector<std::uint8_t> out = reencode_glb_images(file, 2048);
    const Written w = split(out);
    const std::uint32_t json_length = word(out, 12);
    // The JSON is written anew: keys sorted, spaces gone, and the buffer's uri and name dropped.
    // The view keeps its 5 bytes while the buffer is padded to 8, and three spaces bring the 125
    // characters of JSON to 128, a multiple of 4.
    EXPECT_EQ(std::string(out.begin() + 20, out.begin() + 20 + json_length),
              R"({"asset":{"version":"2.0"},"bufferViews":[{"buffer":0,"byteLength":5,"byteOffset":0}],)"
              R"("buffers":[{"byteLength":8}],"scene":0})"
              "   ");
    EXPECT_EQ(w.bin, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(GlbImages, NotGltfIsRefused) {
    // Forty bytes are more than the 28 that the headers take, so the contents are refused and not
    // just the length.
    const std::vector<std::uint8_t> junk(40, 'x');
    EXPECT_EQ(error_of([&] { reencode_glb_images(junk, 2048); }), "not a binary glTF (.glb) file");
}

// `images` is the JSON array put into the file, `warnings` the expected texts in order, and `name`
// the test's suffix, for which googletest takes only letters, digits and underscores.
struct WarningCase {
    const char* name;
    std::string images;
    std::vector<std::string> warnings;
};

class GlbWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(GlbWarnings, NameTheImagesThatDrawWhite) {
    // The file gets no blocks although some images name view 0, so the warnings have to come from
    // the JSON alone.
    const auto file = write_glb(R"({"gltf":{"images":)" + GetParam().images + "}}");
    EXPECT_EQ(glb_image_warnings(file), GetParam().warnings);
}

// Longer than the 40 characters of a name that a warning shows.
const std::string kFifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";

// Only the exact types image/jpeg and image/jpg are reported as "JPEG"; others, such as
// image/JPEG, are quoted as written. A missing or empty name is replaced by the image's index, and
// a missing or empty type gives no warning.
INSTANTIATE_TEST_SUITE_P(
    Images, GlbWarnings,
    testing::Values(
        WarningCase{"jpeg", R"([{"bufferView":0,"mimeType":"image/jpeg"}])", {"texture 0: JPEG, shows white (use PNG)"}},
        WarningCase{"jpg", R"([{"bufferView":0,"mimeType":"image/jpg","name":"rim"}])",
                    {"texture \"rim\": JPEG, shows white (use PNG)"}},
        WarningCase{"upper_case_jpeg", R"([{"bufferView":0,"mimeType":"image/JPEG"}])",
                    {"texture 0: image/JPEG, shows white (use PNG)"}},
        WarningCase{"webp", R"([{"bufferView":0,"mimeType":"image/webp"}])",
                    {"texture 0: image/webp, shows white (use PNG)"}},
        WarningCase{"separate", R"([{"bufferView":0},{"uri":"a.png","name":""}])",
                    {"texture 1: separate file, shows white (embed it)"}},
        WarningCase{"long_name", R"([{"uri":"a.png","name":")" + kFifty + R"("}])",
                    {"texture \"" + kFifty.substr(0, 40) + "\": separate file, shows white (embed it)"}},
        WarningCase{"png_and_untyped", R"([{"bufferView":0,"mimeType":"image/png"},{"bufferView":0,"mimeType":""}])", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlbWarnings, CutOrUnreadableFilesGiveNone) {
    std::vector<std::uint8_t> file = write_glb(R"({"gltf":{"images":[{"uri":"a.png"}]}})");
    // Makes sure that the whole file does warn, or the empty results below would prove nothing.
    ASSERT_EQ(glb_image_warnings(file).size(), 1u);
    // Tries each shorter length, from no bytes to all but the last, so the cuts fall in the
    // headers as well as in the chunks.
    for (std::size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_TRUE(glb_image_warnings(std::span(file).first(cut)).empty()) << cut;
    // Byte 20 is the first of the JSON text; with its opening brace replaced, the text no longer
    // parses though the lengths still fit.
    file[20] = '[';
    EXPECT_TRUE(glb_image_warnings(file).empty());
}

// A paint triangle and a "stripe" triangle (texture 2, image 1) with the same UVs; the paint
// draws texture 0 (no image: white) unless `texture_members` names texture 1 (image 0).
std::string paint_file(const std::string& uvs, const std::string& texture_members, const std::string& blocks_after) {
    // The arguments are pasted in as text: `texture_members` and `blocks_after` must be empty or
    // start with a comma. Block 0 holds the positions and block 1 the UVs, so `blocks_after` has
    // to supply blocks 2 and 3, the two images.
    return R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
           R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0},)"
           R"({"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":1}]}],"nodes":[{"mesh":0}],)"
           R"("materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorFactor":[1,0.5,1,1])" + texture_members +
           R"(}},{"name":"stripe","pbrMetallicRoughness":{"baseColorTexture":{"index":2}}}])" +
           R"(,"textures":[{},{"source":0},{"source":1}],"images":[{"bufferView":2,"name":"skin"},{"bufferView":3}]},)"
           R"("blocks":[{"f32":[0,0,0, 1,0,0, 0,1,0]},{"f32":)" + uvs + "}" + blocks_after + "]}";
}

// The same red and green picture twice, for the paint and for the stripe.
const std::string kTwoPngs =
    R"(,{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}},{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}})";
// The stripe's picture is a single blue texel here, so it can't share a group with the paint's.
const std::string kOtherPng =
    R"(,{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}},{"png":{"width":1,"height":1,"pixels":[4294901760]}})";

TEST(GlbLiveryTextures, WhitePaintWithoutLayoutGivesNone) {
    // The stripe draws a 1 x 1 texture of its own; the paint draws white with every UV at 0.
    const auto file = write_glb(paint_file("[0,0,0,0,0,0]", "", kOtherPng));
    const auto textures = glb_livery_textures(file, std::nullopt, 8192);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_FALSE(textures[0].paint);
    // Image 1 has no name, so the material's is used.
    EXPECT_EQ(textures[0].name, "stripe");
    // These UVs span an area, so the white paint gets an entry too: one white texel times the
    // file's factor (1, 0.5, 1), where green becomes 127.5 and rounds up to 0x80.
    const auto laid = glb_livery_textures(write_glb(paint_file("[0,0,1,0,0,1]", "", kOtherPng)), std::nullopt, 8192);
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_TRUE(laid[0].white);
    EXPECT_EQ(laid[0].name, "Paint");
    EXPECT_EQ(laid[0].pixels, std::vector<std::uint32_t>{0xFFFF80FFu});
}

TEST(GlbLiveryTextures, RealTextureGivesAnEntryWithoutLayout) {
    const auto file = write_glb(paint_file("[0,0,0,0,0,0]", R"(,"baseColorTexture":{"index":1})", kOtherPng));
    // The colour given here takes the place of the file's own factor (1, 0.5, 1), which would have
    // halved green instead of red.
    const auto textures = glb_livery_textures(file, std::array<float, 3>{0.5f, 1, 1}, 8192);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_TRUE(textures[0].paint);
    EXPECT_FALSE(textures[0].white);
    EXPECT_EQ(textures[0].name, "skin");
    // (255, 0, 0) and (0, 255, 0) times the paint colour (0.5, 1, 1): 127.5 rounds up.
    EXPECT_EQ(textures[0].pixels, (std::vector<std::uint32_t>{0xFF000080u, 0xFF00FF00u}));
    ASSERT_EQ(textures[0].triangles.size(), 1u);
    // Three unit normals added up. The corners as written wind towards +z, and the sum points to
    // -z.
    EXPECT_EQ(textures[0].triangles[0].normal_sum, (std::array<float, 3>{0, 0, -3}));
    const std::uint32_t pixels[2] = {0xFF0000FFu, 0xFF00FF00u};
    // The key is taken over the untinted pixels, so it stays the same whatever the paint colour.
    EXPECT_EQ(textures[0].key, texture_pack::key_of(2, 1, pixels));
}

TEST(GlbLiveryTextures, EqualPixelsFormOneGroup) {
    const auto file = write_glb(paint_file("[0,0,1,0,0,1]", R"(,"baseColorTexture":{"index":1})", kTwoPngs));
    const auto textures = glb_livery_textures(file, std::nullopt, 8192);
    // The triangles are grouped by their pictures' pixels, not by image or material: images 0 and
    // 1 are separate but equal. One paint triangle is enough to mark the group as paint.
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].triangles.size(), 2u);
    EXPECT_TRUE(textures[0].paint);
}

TEST(GlbLivery, PackPictureRecoloursThePaint) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The picture differs from the tinted template in its first texel only.
    const std::vector<std::uint8_t> picture = encode_png(2, 1, {0xFFFFFFFFu, 0xFF00FF00u});
    kelv::test::write_file(dir / "livery.png", std::string(picture.begin(), picture.end()));
    texture_pack::Pack pack;
    const std::uint32_t pixels[2] = {0xFF0000FFu, 0xFF00FF00u};
    // Filed under the key of the file's own pixels, not the picture's, since that is how the
    // livery is matched to the texture it replaces.
    pack.add_file(texture_pack::key_of(2, 1, pixels), (dir / "livery.png").string(), "test");
    GlbOptions o;
    o.livery_pack = &pack;
    // A white base leaves the template at red and green. With the file's factor its green would be
    // 0x80, and the second texel would differ from the picture as well.
    o.livery_base = std::array<float, 3>{1, 1, 1};
    const auto file = write_glb(paint_file("[0,0,1,0,0,1]", R"(,"baseColorTexture":{"index":1})", kOtherPng));
    const scene::Model m = load_glb(file, o, "car");
    // The file's three textures keep their numbers and the recoloured one is added as number 3, so
    // the stripe still draws texture 2.
    ASSERT_EQ(m.textures.size(), 4u);
    const scene::Mesh& body = m.meshes[0];
    EXPECT_EQ(body.primitives[0].texture, 3);
    EXPECT_EQ(body.primitives[1].texture, 2);
    ASSERT_TRUE(m.textures[3].overlay_mask);
    // 255 where the picture differs from the template, red against white, and 0 where both are
    // green.
    EXPECT_EQ(*m.textures[3].overlay_mask, (std::vector<std::uint8_t>{255, 0}));
    EXPECT_EQ(m.textures[3].texels[0], 0xFFFFFFFFu);
    // The factor moved into the texture: the vertices keep their own (white) colours.
    EXPECT_EQ(body.vertices[0].color, 0xFFFFFFFFu);
    // Vertex 3 is the first of the stripe's triangle, after the paint's three.
    EXPECT_EQ(body.vertices[3].color, 0xFFFFFFFFu);
}

} // namespace
} // namespace torv
