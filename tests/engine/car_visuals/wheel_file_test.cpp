/*
 * Follows rim data from raw bytes to a scene model: shape wrappers are peeled off, what remains is
 * read as a VXTW wheel file or a binary glTF, and the shapes found on the way then move the
 * vertices, the innermost first. Inputs are built in memory, and the refusal tests damage them and
 * compare the exact error message. The last test covers the lookups that fetch rim and tyre bytes
 * by car or wheel name through a FileAccess callback.
 */
#include "engine/car_visuals/wheel_file.h"

#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"

#include "tests/support/car_model_files.h"
#include "tests/support/format_error.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace torv;
using kelv::test::Bytes;
using kelv::test::error_of;
using kelv::test::poke_u32;

// A rim of two strips: a point on the axle at x 0.1, and points at radius 0.5 (y) and 1 (z).
Bytes rim_model() {
    // The order matters: later tests read index 0 as the point on the axle and index 2 as the one
    // on the lip.
    return kelv::test::strip_model({{{{0.1f, 0, 0}, {0.1f, 0.5f, 0}, {0.1f, 0, 1}}, {}}});
}

// Flattens the vertices mesh by mesh in stored order, so two loads of the same rim can be compared
// index by index.
std::vector<std::array<float, 3>> positions(const scene::Model& m) {
    std::vector<std::array<float, 3>> out;
    for (const auto& mesh : m.meshes)
        for (const auto& v : mesh.vertices) out.push_back(v.position);
    return out;
}

vxm1::Options build_options() {
    vxm1::Options o;
    o.textures = 1;
    return o;
}

TEST(WheelFile, HeaderAndModelBlock) {
    const Bytes model = rim_model();
    Bytes file = kelv::test::vxtw_file(model, 0x1234);
    const WheelFile wheel = WheelFile::parse(file);
    EXPECT_EQ(wheel.header, 0x1234u);
    // The model block is a view into the file's bytes and not a copy, so those bytes must outlive
    // the WheelFile.
    EXPECT_EQ(wheel.model.data(), file.data() + 32);
    EXPECT_EQ(wheel.model.size(), model.size());
    // An end past the file is cut to the file.
    file.resize(file.size() + 8, 0);
    // The word at 12 holds the end of the model block. Cut to the file, the block takes in the 8
    // bytes just added.
    poke_u32(file, 12, 0xFFFFFFFFu);
    EXPECT_EQ(WheelFile::parse(file).model.size(), model.size() + 8);
}

TEST(WheelFile, Refusals) {
    const Bytes good = kelv::test::vxtw_file(rim_model());
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    Bytes wrong_magic = good;
    wrong_magic[3] = 'X';
    Bytes at_end = good;
    // The word at 28 is the model's offset. One equal to the file size would leave no bytes to
    // read.
    poke_u32(at_end, 28, static_cast<std::uint32_t>(good.size()));
    Bytes at_end_word = good;
    // Offset 40 lies inside the file, but the end word is 40 too, so the block would be empty.
    poke_u32(at_end_word, 12, 40);
    poke_u32(at_end_word, 28, 40);
    Bytes near_wrap = good;
    // Adding 16 or more to this offset in 32 bits wraps to a small number, so a range check built
    // on such a sum would accept it.
    poke_u32(near_wrap, 28, 0xFFFFFFF0u);
    // The header takes 32 bytes, so the 31 of the first case are too few even though their magic
    // is right.
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 31), "not a VXTW wheel model"},
        {"wrong_magic", wrong_magic, "not a VXTW wheel model"},
        {"offset_at_file_end", at_end, "VXTW model offset out of range"},
        {"offset_at_end_word", at_end_word, "VXTW model offset out of range"},
        {"offset_near_2_32", near_wrap, "VXTW model offset out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { WheelFile::parse(c.file); }), c.message) << c.name;
}

TEST(RimFiles, UnwrapKeepsValidShapesAndRefusesOthers) {
    const Bytes inner = {'V', 'X', 'T', 'W', 1, 2, 3};
    // 9 is out of range for each field, so a value left over from here cannot pass for a parsed
    // one.
    RimShape shape{9, 9, 9};
    const Bytes shaped = kelv::test::shaped_rim(inner, 2, -0.25f, 0.5f);
    const auto out = unwrap_rim(shaped, &shape);
    EXPECT_EQ(Bytes(out.begin(), out.end()), inner);
    EXPECT_EQ(shape.depth, 2);
    EXPECT_EQ(shape.dish, -0.25f);
    EXPECT_EQ(shape.lip, 0.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each entry has one bad field and two valid ones. Depth and lip may run from 0.25 to 4, dish
    // from -0.5 to 0.5. NaN needs its own case because comparisons such as `x < lo` and `x > hi`
    // are both false for it.
    const RimShape bad[] = {{0.24f, 0, 1}, {4.01f, 0, 1}, {1, 0.51f, 1}, {1, -0.51f, 1}, {1, 0, 0.2f},
                            {1, 0, 4.5f},  {nan, 0, 1},   {1, inf, 1},   {1, 0, -inf}};
    for (const RimShape& s : bad) {
        const Bytes file = kelv::test::shaped_rim(inner, s.depth, s.dish, s.lip);
        // Filled again for each case, because a refusal must also reset the caller's shape to
        // neutral and not leave the old values in place.
        shape = RimShape{9, 9, 9};
        EXPECT_EQ(error_of([&] { unwrap_rim(file, &shape); }), "rim shape out of range") << s.depth << " " << s.dish << " " << s.lip;
        EXPECT_TRUE(is_identity(shape));
    }
    // The edges of the ranges are valid.
    EXPECT_NO_THROW(unwrap_rim(kelv::test::shaped_rim(inner, 0.25f, 0.5f, 4), &shape));
    EXPECT_NO_THROW(unwrap_rim(kelv::test::shaped_rim(inner, 4, -0.5f, 0.25f), &shape));
}

TEST(RimFiles, ShortHeadersAndPlainFiles) {
    // The magic and a single float, 1.0: 12 of the 20 header bytes.
    Bytes twelve = {'V', 'X', '3', 'R', 'I', 'M', '1', 0, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(error_of([&] { unwrap_rim(twelve); }), "reshaped rim too short");
    // The eighth byte takes no part in the recognition: with another value there the file still
    // counts as a reshaped rim and is refused for its length.
    Bytes other_eighth = twelve;
    other_eighth[7] = 'X';
    EXPECT_EQ(error_of([&] { unwrap_rim(other_eighth); }), "reshaped rim too short");
    // Seven bytes hold every character that is compared, yet a file this short is passed through
    // as a plain rim instead of being refused.
    const Bytes seven(twelve.begin(), twelve.begin() + 7);
    RimShape shape{2, 0.5f, 2};
    const auto out = unwrap_rim(seven, &shape);
    // The same address comes back, so the result is a view of the caller's bytes, valid as long as
    // they are.
    EXPECT_EQ(out.data(), seven.data());
    EXPECT_EQ(out.size(), 7u);
    // Plain files reset the shape as well, so one from an earlier call cannot be applied to them
    // by mistake.
    EXPECT_TRUE(is_identity(shape));
    const Bytes plain = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0};
    EXPECT_EQ(unwrap_rim(plain).size(), plain.size());
}

TEST(RimFiles, RecognisedKinds) {
    const Bytes wheel = kelv::test::vxtw_file(rim_model());
    const Bytes glb = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0};
    EXPECT_TRUE(is_rim(wheel));
    EXPECT_TRUE(is_rim(glb));
    EXPECT_TRUE(is_rim(kelv::test::shaped_rim(wheel, 1, 0, 1)));
    EXPECT_TRUE(is_rim(kelv::test::shaped_rim(glb, 2, 0, 1)));
    // A binary glTF header is 12 bytes long, so 11 are not enough whatever they say.
    EXPECT_FALSE(is_rim(Bytes(glb.begin(), glb.begin() + 11)));
    // is_rim looks through a single wrapper, although load_wheel_model below accepts several.
    EXPECT_FALSE(is_rim(kelv::test::shaped_rim(kelv::test::shaped_rim(wheel, 1, 0, 1), 1, 0, 1)));
    // is_shaped_rim asks for a whole header and not for contents: 20 bytes pass, 19 do not.
    EXPECT_TRUE(is_shaped_rim(kelv::test::shaped_rim({}, 1, 0, 1)));
    Bytes nineteen = kelv::test::shaped_rim({}, 1, 0, 1);
    nineteen.pop_back();
    EXPECT_FALSE(is_shaped_rim(nineteen));
}

// Builds vertices without indices or primitives, which is enough because the reshaping tests look
// at positions, normals and bounds alone.
scene::Model one_mesh(std::vector<std::array<float, 3>> points) {
    scene::Model m;
    m.meshes.emplace_back();
    for (const auto& p : points) {
        scene::Vertex v;
        v.position = p;
        v.normal = {1, 0, 0};
        m.meshes[0].vertices.push_back(v);
    }
    return m;
}

TEST(RimShapes, LipMapsRadiiAroundTheLipRing) {
    // Radii 0.425, 0.85, 0.925 and 1 (the largest) along y and z.
    const std::vector<std::array<float, 3>> points = {{0, 0.425f, 0}, {0, 0, 0.85f}, {0, 0.925f, 0}, {0, 0, 1}};
    // Depth a hair off neutral, so that the reshaping runs: lip 1 keeps every radius.
    scene::Model keep = one_mesh(points);
    apply_rim_shape(keep, RimShape{1.0001f, 0, 1});
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(positions(keep)[i][1], points[i][1], 1e-6f);
        EXPECT_NEAR(positions(keep)[i][2], points[i][2], 1e-6f);
    }

    scene::Model wide = one_mesh(points);
    // Lip 4 widens the outer 15 % of the radius to 60 %, which leaves 40 % for the rest. Radius
    // 0.425 becomes 0.425 × 0.4 / 0.85 = 0.2, and 0.925, halfway through the lip, becomes 0.4 +
    // 0.5 × 0.6 = 0.7.
    apply_rim_shape(wide, RimShape{1.0001f, 0, 4});
    const auto got = positions(wide);
    // Inner 85 % onto the inner 40 %; the lip stretched over the rest.
    EXPECT_NEAR(got[0][1], 0.2f, 1e-5f);
    EXPECT_NEAR(got[1][2], 0.4f, 1e-5f);
    EXPECT_NEAR(got[2][1], 0.7f, 1e-5f);
    EXPECT_NEAR(got[3][2], 1.0f, 1e-5f);
    // one_mesh sets no bounds, so this value shows that the reshaping works them out from the
    // moved vertices.
    EXPECT_NEAR(wide.bounds_max[2], 1.0f, 1e-5f);
}

TEST(RimShapes, LipOneKeepsRadiiWhileDepthScales) {
    scene::Model m = one_mesh({{0.2f, 0.3f, 0}, {-0.1f, 0, 1}});
    // The normal has to be slanted: one along the axle would come out of the normalising
    // unchanged, whatever the depth had done to it.
    m.meshes[0].vertices[0].normal = {0.6f, 0.8f, 0};
    apply_rim_shape(m, RimShape{2, 0, 1});
    const auto got = positions(m);
    EXPECT_FLOAT_EQ(got[0][0], 0.4f);
    EXPECT_FLOAT_EQ(got[0][1], 0.3f);
    EXPECT_FLOAT_EQ(got[1][0], -0.2f);
    EXPECT_FLOAT_EQ(got[1][2], 1.0f);
    // Normal x halved, then unit length: (0.3, 0.8) / |(0.3, 0.8)|.
    const float len = std::sqrt(0.3f * 0.3f + 0.8f * 0.8f);
    EXPECT_NEAR(m.meshes[0].vertices[0].normal[0], 0.3f / len, 1e-6f);
    EXPECT_NEAR(m.meshes[0].vertices[0].normal[1], 0.8f / len, 1e-6f);
}

TEST(RimShapes, DishMovesTheCentreFullyAndLeavesTheLipRing) {
    // The point at radius 1 sets the scale. Radii count as fractions of the largest one, so
    // without it the lip ring would not lie at 0.85.
    scene::Model m = one_mesh({{0, 0, 0}, {0, 0.425f, 0}, {0, 0, 0.85f}, {0, 0.95f, 0}, {0, 0, 1}});
    apply_rim_shape(m, RimShape{1, 0.3f, 1});
    const auto got = positions(m);
    EXPECT_FLOAT_EQ(got[0][0], 0.3f);
    // The shift shrinks linearly towards the lip ring: 0.3 × (1 - 0.425 / 0.85) = 0.15.
    EXPECT_NEAR(got[1][0], 0.15f, 1e-6f);
    EXPECT_NEAR(got[2][0], 0.0f, 1e-6f);
    // Points beyond the lip ring are not shifted at all, so these comparisons can be exact.
    EXPECT_EQ(got[3][0], 0.0f);
    EXPECT_EQ(got[4][0], 0.0f);
}

TEST(WheelModels, WheelFileBuildsWithTheGivenName) {
    const scene::Model m = load_wheel_model(kelv::test::vxtw_file(rim_model()), build_options(), "rim_fl");
    EXPECT_EQ(m.name, "rim_fl");
    ASSERT_EQ(positions(m).size(), 3u);
    EXPECT_EQ(positions(m)[0], (std::array<float, 3>{0.1f, 0, 0}));
}

TEST(WheelModels, NestedShapesApplyTheInnerFirst) {
    const Bytes wheel = kelv::test::vxtw_file(rim_model());
    // Inner: depth 2. Outer: dish 0.2. The point on the axle: 0.1 × 2 + 0.2 (the other order
    // would give (0.1 + 0.2) × 2).
    const Bytes file = kelv::test::shaped_rim(kelv::test::shaped_rim(wheel, 2, 0, 1), 1, 0.2f, 1);
    const auto got = positions(load_wheel_model(file, build_options(), "rim"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0][0], 0.4f, 1e-6f);
    EXPECT_NEAR(got[2][0], 0.2f, 1e-6f);  // on the lip ring: no dish
}

TEST(WheelModels, NestingIsBoundedAtEightShapes) {
    Bytes file = kelv::test::vxtw_file(rim_model());
    // The depth is slightly off 1 on purpose: a neutral layer would stop the unwrapping early.
    for (int i = 0; i < 8; ++i) file = kelv::test::shaped_rim(file, 1.01f, 0, 1);
    const auto got = positions(load_wheel_model(file, build_options(), "rim"));
    // Each layer multiplies x once, giving about 0.1083. A layer skipped or applied twice would be
    // off by about 0.001, far more than the tolerance.
    EXPECT_NEAR(got[0][0], 0.1f * std::pow(1.01f, 8.0f), 1e-5f);
    // The ninth layer is the first one over the limit.
    file = kelv::test::shaped_rim(file, 1.01f, 0, 1);
    EXPECT_EQ(error_of([&] { load_wheel_model(file, build_options(), "rim"); }), "shaped rims nested too deeply");
    // A neutral shape ends the unwrapping: what it wraps is read as the rim itself.
    const Bytes neutral = kelv::test::shaped_rim(kelv::test::shaped_rim(kelv::test::vxtw_file(rim_model()), 2, 0, 1), 1, 0, 1);
    // What the neutral layer wraps begins with the magic of another wrapper, so the wheel file
    // reader turns it away.
    EXPECT_EQ(error_of([&] { load_wheel_model(neutral, build_options(), "rim"); }), "not a VXTW wheel model");
}

TEST(WheelModels, GltfRimLoadsWithItsMeshesNamed) {
    // One triangle at x 0.1: block 0 holds its float positions (component type 5126), block 1 its
    // 16-bit indices (5123).
    const std::string recipe =
        R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("nodes":[{"mesh":0}]},"blocks":[{"f32":[0.1,0,0, 0.1,1,0, 0.1,0,1]},{"u16":[0,1,2]}]})";
    const Bytes glb = kelv::test::write_glb(recipe);
    ASSERT_FALSE(glb.empty());
    vxm1::Options o = build_options();
    o.reflections = 1;
    const scene::Model plain = load_wheel_model(glb, o, "rim_rr");
    // Without this the loop over the names would pass on a model that has no meshes.
    ASSERT_FALSE(plain.meshes.empty());
    for (const auto& mesh : plain.meshes) EXPECT_EQ(mesh.name, "rim_rr");
    // Shaped as a wheel file is: depth 2 doubles the distance along the axle.
    const scene::Model shaped = load_wheel_model(kelv::test::shaped_rim(glb, 2, 0, 1), o, "rim_rr");
    const auto before = positions(plain);
    const auto after = positions(shaped);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The sign of x is left open. The next check starts from the loaded value, so it holds on
        // either side of the wheel.
        EXPECT_NEAR(std::fabs(before[i][0]), 0.1f, 1e-6f);
        EXPECT_NEAR(after[i][0], 2 * before[i][0], 1e-6f);
    }
}

// A glTF rim's picture takes the texture pack's picture of its key from the build options; the
// loader's "white" stays, and without a pack the rim keeps its own picture.
TEST(WheelModels, GltfRimTakesTheOptionsTexturePack) {
    // Sixteen differing texels, counting up from 0xff102030, so the first one tells whether the
    // picture arrived in order.
    std::string pixels;
    for (int i = 0; i < 16; ++i) pixels += (i ? "," : "") + std::to_string(0xff102030u + std::uint32_t(i));
    const Bytes glb = kelv::test::write_glb(
        R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"},)"
        R"({"bufferView":2,"componentType":5123,"count":3,"type":"SCALAR"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
        R"("nodes":[{"mesh":0}],"materials":[{"name":"Rim","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":3}]},)"
        R"("blocks":[{"f32":[0.1,0,0, 0.1,1,0, 0.1,0,1]},{"f32":[0,0, 1,0, 0,1]},{"u16":[0,1,2]},)"
        R"({"png":{"width":4,"height":4,"pixels":[)" + pixels + "]}}]}");
    ASSERT_FALSE(glb.empty());
    const scene::Model own = load_wheel_model(glb, build_options(), "rim");
    ASSERT_EQ(own.textures.size(), 2u);
    const scene::Texture& picture = own.textures[1];
    ASSERT_EQ(picture.width, 4u);
    EXPECT_EQ(picture.texels.front(), 0xff102030u);

    const kelv::test::TempDir dir;
    const std::string path = (dir / "rim.png").string();
    // The replacement differs from the 4 × 4 original in both size and colour, so a swap cannot be
    // missed.
    const Bytes png = encode_png(8, 8, std::vector<std::uint32_t>(64, 0xffff0000u));
    kelv::test::write_file(path, std::string(png.begin(), png.end()));
    auto pack = std::make_shared<texture_pack::Pack>();
    // The key is computed from the picture as the loader delivered it, size and texels together,
    // because the lookup during the second load has to arrive at the same key.
    pack->add_file(texture_pack::key_of(picture.width, picture.height, picture.texels.data()), path, "pics");
    vxm1::Options o = build_options();
    // The options hold a plain pointer, so `pack` has to stay alive until the load is done.
    o.texture_pack = pack.get();
    const scene::Model packed = load_wheel_model(glb, o, "rim");
    ASSERT_EQ(packed.textures.size(), 2u);
    EXPECT_EQ(packed.textures[0].width, 1u);
    EXPECT_EQ(packed.textures[0].texels, std::vector<std::uint32_t>{0xffffffffu});
    EXPECT_EQ(packed.textures[1].width, 8u);
    EXPECT_EQ(packed.textures[1].height, 8u);
    EXPECT_EQ(packed.textures[1].texels.front(), 0xffff0000u);
}

// A file store in memory. The callback from access() captures `this`, so the object must stay in
// place while the callback is in use. It reads the map at each call, which lets a test replace a
// file after taking the callback.
struct Files {
    std::map<std::string, Bytes> files;
    FileAccess access() const {
        return [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(RimLookups, BlocksOnlyFromCarModelFiles) {
    const Bytes wheel_block = kelv::test::vxtw_file(rim_model(), 5);
    const Bytes tyre_block = kelv::test::vxtr_block(3, 2, 9);
    kelv::test::CarModelLayout layout;
    const Bytes car = kelv::test::car_model_file(kelv::test::vxci_block({}), rim_model(), tyre_block, wheel_block, true, &layout);
    Files f;
    f.files["cars/day/a"] = car;
    f.files["menu/cars/b"] = car;
    f.files["wheel/w1"] = Bytes{1, 2, 3};
    f.files["menu/wheel/w2"] = Bytes{4, 5};
    f.files["cars/day/junk"] = Bytes(100, 0);
    const auto access = f.access();

    // With no wheel named, the rim is the car file's own wheel section, which runs to the end of
    // the file.
    EXPECT_EQ(race_rim(access, "a", std::nullopt), Bytes(car.begin() + layout.wheel, car.end()));
    // A named wheel is returned as stored, without a look at its contents: three arbitrary bytes
    // are enough.
    EXPECT_EQ(race_rim(access, "a", std::string("w1")), (Bytes{1, 2, 3}));
    // w2 exists under the menu's folder alone. The race lookup neither searches there nor falls
    // back to the car's own wheel.
    EXPECT_EQ(race_rim(access, "a", std::string("w2")), std::nullopt);
    EXPECT_EQ(race_rim(access, "junk", std::nullopt), std::nullopt);
    EXPECT_EQ(race_rim(access, "b", std::nullopt), std::nullopt);
    EXPECT_EQ(menu_rim(access, "b", std::nullopt), Bytes(car.begin() + layout.wheel, car.end()));
    EXPECT_EQ(menu_rim(access, "b", std::string("w2")), (Bytes{4, 5}));
    // The tyre section has no end of its own here: it stops where the wheel section starts.
    EXPECT_EQ(race_tyre(access, "a"), Bytes(car.begin() + layout.tyre, car.begin() + layout.wheel));
    EXPECT_EQ(race_tyre(access, "junk"), std::nullopt);
    EXPECT_EQ(menu_tyre(access, "a"), std::nullopt);
    EXPECT_EQ(menu_tyre(access, "b"), Bytes(car.begin() + layout.tyre, car.begin() + layout.wheel));

    Bytes disordered = car;
    poke_u32(disordered, 20, layout.wheel - 16);
    f.files["cars/day/a"] = disordered;
    // A file that is not a car model yields no value, as junk does above, but a car model with
    // inconsistent sections is an error.
    EXPECT_EQ(error_of([&] { race_tyre(access, "a"); }), "car model sections out of order");
}

} // namespace
