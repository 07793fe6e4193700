// Assembly of car model files into one model: levels, the wheels' placement, rim sources,
// brakes and tyres.

#include "engine/car_visuals/car_model.h"

#include "engine/base/error.h"
#include "tests/support/car_model_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torv {
namespace {

using kelv::test::Bytes;

// A body 4.0 long and 1.8 wide.
Bytes body_model() {
    return kelv::test::strip_model({{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}}});
}

// A rim with a vertex at the wheel's centre.
Bytes rim_file() { return kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}})); }

Bytes car(const Bytes& tyre, const Bytes& wheel) {
    return kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, wheel);
}

const scene::Mesh* mesh(const scene::Model& m, const std::string& name) {
    for (const scene::Mesh& x : m.meshes)
        if (x.name == name) return &x;
    return nullptr;
}

bool has_vertex(const scene::Mesh& m, float x, float y, float z) {
    for (const scene::Vertex& v : m.vertices)
        if (std::fabs(v.position[0] - x) < 1e-5f && std::fabs(v.position[1] - y) < 1e-5f &&
            std::fabs(v.position[2] - z) < 1e-5f)
            return true;
    return false;
}

CarModelOptions with_wheels() {
    CarModelOptions o;
    o.wheels = true;
    return o;
}

TEST(LoadCarModel, WheelsSitWhereTheBodyPutsThemWithoutASpec) {
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 4.0f), rim_file());
    const scene::Model m = load_car_model(file, with_wheels(), "car");
    ASSERT_NE(mesh(m, "body"), nullptr);
    EXPECT_EQ(mesh(m, "node0"), nullptr);
    // Track 1.50, wheelbase 2.4, radius 0.32; the rim's centre sits half a width (0.11) outward.
    struct Case {
        const char* name;
        float x, z;
    };
    for (const Case& c : {Case{"wheel_fl", -0.86f, -1.2f}, Case{"wheel_fr", 0.86f, -1.2f}, Case{"wheel_rl", -0.86f, 1.2f},
                          Case{"wheel_rr", 0.86f, 1.2f}}) {
        const scene::Mesh* rim = mesh(m, c.name);
        ASSERT_NE(rim, nullptr) << c.name;
        EXPECT_TRUE(has_vertex(*rim, c.x, 0.32f, c.z)) << c.name;
        ASSERT_NE(mesh(m, std::string(c.name) + "_tyre"), nullptr) << c.name;
        EXPECT_EQ(mesh(m, std::string(c.name) + "_brake"), nullptr) << c.name;
    }
    for (const scene::Mesh& x : m.meshes) EXPECT_EQ(x.lod, 0) << x.name;
}

TEST(LoadCarModel, TyresWithoutAUsableBlockHaveNoTexture) {
    // The block is 32 bytes long: no texture set in it.
    const scene::Model m = load_car_model(car(kelv::test::vxtr_block(5, 2, 4.0f), rim_file()), with_wheels(), "car");
    const scene::Mesh* tyre = mesh(m, "wheel_fl_tyre");
    ASSERT_NE(tyre, nullptr);
    for (const scene::Primitive& p : tyre->primitives) EXPECT_EQ(p.texture, -1);
    // 18 segments of the race's first level, two wraps of no texture: the same as a block of count 2.
    const scene::Model two =
        load_car_model(car(kelv::test::vxtr_block(2, 0, 8.0f, {}), rim_file()), with_wheels(), "car");
    ASSERT_NE(mesh(two, "wheel_fl_tyre"), nullptr);
    EXPECT_EQ(mesh(two, "wheel_fl_tyre")->vertices.size(), tyre->vertices.size());
}

TEST(LoadCarModel, ATyreBlockWithATextureSetTexturesTheTyres) {
    const Bytes file = car(kelv::test::vxtr_block(3, 0, 8.0f, kelv::test::plain_texture_set(1)), rim_file());
    const scene::Model m = load_car_model(file, with_wheels(), "car");
    const scene::Mesh* tyre = mesh(m, "wheel_rr_tyre");
    ASSERT_NE(tyre, nullptr);
    ASSERT_FALSE(tyre->primitives.empty());
    const std::int32_t t = tyre->primitives.front().texture;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, static_cast<std::int32_t>(m.textures.size()));
    EXPECT_EQ(m.textures[t].name.rfind("tyre_", 0), 0u) << m.textures[t].name;
    EXPECT_EQ(m.textures[t].clamp_u, 0);
    EXPECT_EQ(m.textures[t].clamp_v, 1);
    EXPECT_EQ(m.textures[t].base_level_only, 1);
}

TEST(LoadCarModel, ABrokenWheelBlockThrowsUnlessTheRimSourceGivesARim) {
    Bytes broken = rim_file();
    broken[28] = 0xF0; // the model offset past the file
    broken[31] = 0x7F;
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 8.0f), broken);
    EXPECT_THROW(load_car_model(file, with_wheels(), "car"), FormatError);

    CarModelOptions o = with_wheels();
    o.rim_source = [] { return std::optional<std::vector<std::uint8_t>>(rim_file()); };
    const scene::Model m = load_car_model(file, o, "car");
    ASSERT_NE(mesh(m, "wheel_fl"), nullptr);
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_fl"), -0.86f, 0.32f, -1.2f));

    CarModelOptions throwing = with_wheels();
    throwing.rim_source = []() -> std::optional<std::vector<std::uint8_t>> { throw FormatError("no rim here"); };
    EXPECT_THROW(load_car_model(file, throwing, "car"), FormatError);
}

TEST(LoadCarModel, AGivenWheelSpecPlacesTheWheels) {
    CarModelOptions o = with_wheels();
    WheelSpec spec;
    spec.wheelbase = 3.0f;
    spec.track = {2.0f, 1.0f};
    spec.width = {0.4f, 0.2f};
    spec.radius = {0.5f, 0.25f};
    spec.sidewall = {0.1f, 0.1f};
    o.wheel_spec = spec;
    const scene::Model m = load_car_model(car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file()), o, "car");
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_fl"), -1.2f, 0.5f, -1.5f));
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_rr"), 0.6f, 0.25f, 1.5f));
}

TEST(LoadCarModel, EveryLevelOfAOneLevelModelIsLevelZero) {
    CarModelOptions o;
    o.lod = -1;
    const scene::Model m = load_car_model(car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file()), o, "car");
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].name, "body");
    EXPECT_EQ(m.meshes[0].lod, 0);
    EXPECT_EQ(m.name, "car");
}

TEST(LoadCarModel, NotACarModelFileFails) {
    const Bytes rim = rim_file();
    EXPECT_THROW(load_car_model(rim, with_wheels(), "car"), FormatError);
    EXPECT_THROW(load_car_model({}, CarModelOptions{}, "car"), FormatError);
}

} // namespace
} // namespace torv
