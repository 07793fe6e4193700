/*
 * Applies a CarBodyMod to small hand-made cars and checks which meshes go, which stay, and where
 * the new body's meshes and textures land. mesh() and car() build the car, and glb_body() gives
 * the replacement as the bytes of a binary glTF.
 */
#include "engine/car_visuals/body_mod.h"

#include "tests/support/format_error.h"
#include "tests/support/glb_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace torv {
namespace {

// A paint triangle drawing an embedded 1 x 1 PNG, y from 1 to 2.
std::shared_ptr<const std::vector<std::uint8_t>> glb_body() {
    // The first block holds the three positions, the second the picture. Its one pixel,
    // 4278190335, is 0xFF0000FF, the texel looked for after the mod is applied.
    return std::make_shared<const std::vector<std::uint8_t>>(kelv::test::write_glb(
        R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],"nodes":[{"mesh":0}],)"
        R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":1}]},)"
        R"("blocks":[{"f32":[0,1,0, 1,1,0, 0,2,0]},{"png":{"width":1,"height":1,"pixels":[4278190335]}}]})"));
}

scene::Mesh mesh(const std::string& name, int lod) {
    scene::Mesh m;
    m.name = name;
    m.lod = lod;
    m.vertices.resize(3);
    m.indices = {0, 1, 2};
    scene::Primitive p;
    p.index_count = 3;
    p.texture = 0;
    m.primitives.push_back(p);
    return m;
}

// Two blank textures come first, so an index that was not shifted past them shows up as wrong.
scene::Model car(std::vector<scene::Mesh> meshes) {
    scene::Model m;
    m.meshes = std::move(meshes);
    m.textures.resize(2);
    return m;
}

TEST(BodyMod, GltfBodyReplacesEveryLevel) {
    // body, body_lod1, glass and body_lod2 must go, while the wheel and the node stay in their
    // order. The new body then follows as a pair of meshes for each of the levels 0, 1 and 2.
    scene::Model model = car({mesh("body", 0), mesh("wheel_fl", 0), mesh("body_lod1", 1), mesh("glass", 0),
                              mesh("body_lod2", 2), mesh("node3", 1)});
    CarBodyMod mod;
    mod.glb = glb_body();
    mod.lift = 0.25f;
    ASSERT_TRUE(mod.active());
    apply_body_mod(model, mod, "car");
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& m : model.meshes) seen.emplace_back(m.name, m.lod);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"wheel_fl", 0}, {"node3", 1}, {"body", 0}, {"body_env", 0},
                                                               {"body", 1}, {"body_env", 1}, {"body", 2}, {"body_env", 2}}));
    // Two textures before; the glTF's white and picture come after them.
    ASSERT_EQ(model.textures.size(), 4u);
    EXPECT_EQ(model.textures[3].texels, std::vector<std::uint32_t>{0xFF0000FFu});
    EXPECT_EQ(model.meshes[2].primitives[0].texture, 3);
    EXPECT_EQ(model.meshes[3].primitives[0].texture, -1);
    EXPECT_EQ(model.meshes[6].primitives[0].texture, 3);
    // The lift is subtracted from y: 1 - 0.25 = 0.75, and the top corner 2 - 0.25 = 1.75.
    EXPECT_FLOAT_EQ(model.meshes[2].vertices[0].position[1], 0.75f);
    EXPECT_FLOAT_EQ(model.meshes[6].vertices[2].position[1], 1.75f);
    EXPECT_FLOAT_EQ(model.meshes[3].vertices[2].position[1], 1.75f);
}

TEST(BodyMod, OnlyWheelsAndNodesGetTheBodyOnce) {
    // Nothing here is replaced, and the node's level 2 must not call for a body of its own: one
    // pair is added, at level 0.
    scene::Model model = car({mesh("wheel_fl", 0), mesh("node_axle", 2)});
    CarBodyMod mod;
    mod.glb = glb_body();
    apply_body_mod(model, mod, "car");
    ASSERT_EQ(model.meshes.size(), 4u);
    EXPECT_EQ(model.meshes[2].name, "body");
    EXPECT_EQ(model.meshes[2].lod, 0);
    EXPECT_EQ(model.meshes[3].lod, 0);
}

TEST(BodyMod, BadGltfPassesItsErrorAndFitAloneIsActive) {
    scene::Model model = car({mesh("body", 0)});
    CarBodyMod mod;
    EXPECT_FALSE(mod.active());
    // Even a default fit makes the mod active, without a glTF.
    mod.fit = BodyFit{};
    EXPECT_TRUE(mod.active());
    mod.glb = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(kelv::test::error_of([&] { apply_body_mod(model, mod, "car"); }), "not a binary glTF (.glb) file");
    // The failure must come before the old body is removed.
    EXPECT_EQ(model.meshes.size(), 1u);
}

} // namespace
} // namespace torv
