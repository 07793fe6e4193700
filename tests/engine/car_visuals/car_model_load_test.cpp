// Assembly of car model files into one model: levels, the wheels' placement, rim sources,
// brakes and tyres.

#include "engine/car_visuals/car_model.h"

#include "engine/base/error.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "tests/support/car_model_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace torv {
namespace {

using kelv::test::Bytes;

// A body 4.0 long and 1.8 wide.
Bytes body_model() {
    return kelv::test::strip_model({{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}}});
}

// A rim with a vertex at the wheel's centre.
Bytes rim_file() { return kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}})); }

// The body is the same in each file made here, so the default wheel placement derived from it is
// the same too.
Bytes car(const Bytes& tyre, const Bytes& wheel) {
    return kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, wheel);
}

// Returns the first match or null. A model built with several levels repeats a name once per
// level, so tests that want a certain level walk `meshes` themselves.
const scene::Mesh* mesh(const scene::Model& m, const std::string& name) {
    for (const scene::Mesh& x : m.meshes)
        if (x.name == name) return &x;
    return nullptr;
}

// The tolerance applies to each axis on its own. It absorbs float rounding in sums such as 0.32 +
// 0.245, which the tests write as 0.565.
bool has_vertex(const scene::Mesh& m, float x, float y, float z) {
    for (const scene::Vertex& v : m.vertices)
        if (std::fabs(v.position[0] - x) < 1e-5f && std::fabs(v.position[1] - y) < 1e-5f &&
            std::fabs(v.position[2] - z) < 1e-5f)
            return true;
    return false;
}

CarModelOptions with_wheels() {
    CarModelOptions o;
    // Has to be asked for: options left at their defaults build the body alone.
    o.wheels = true;
    return o;
}

TEST(LoadCarModel, WheelsSitWhereTheBodyPutsThemWithoutASpec) {
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 4.0f), rim_file());
    const scene::Model m = load_car_model(file, with_wheels(), "car");
    ASSERT_NE(mesh(m, "body"), nullptr);
    // Node 0 is the body and takes that name in place of its number.
    EXPECT_EQ(mesh(m, "node0"), nullptr);
    // Track 1.50, wheelbase 2.4, radius 0.32; the rim's centre sits half a width (0.11) outward.
    struct Case {
        const char* name;
        float x, z;
    };
    // x is half the track plus half a width, 0.75 + 0.11 = 0.86, negative on the left. z is half
    // the wheelbase, 2.4 / 2 = 1.2, negative at the front. The height of the centre is the radius.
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
    // -1 is the index of a primitive that draws without a texture.
    for (const scene::Primitive& p : tyre->primitives) EXPECT_EQ(p.texture, -1);
    // 18 segments of the race's first level, two wraps of no texture: the same as a block of count 2.
    const scene::Model two =
        load_car_model(car(kelv::test::vxtr_block(2, 0, 8.0f, {}), rim_file()), with_wheels(), "car");
    ASSERT_NE(mesh(two, "wheel_fl_tyre"), nullptr);
    EXPECT_EQ(mesh(two, "wheel_fl_tyre")->vertices.size(), tyre->vertices.size());
    // Neither the block's exponent 4 nor its two-sided flag: exponent 8, flags 0.
    ASSERT_FALSE(tyre->primitives.empty());
    EXPECT_EQ(tyre->primitives.front().material.shininess, 8.0f);
    // Compares the two models with each other only, so it holds whether or not these tyres get a
    // band.
    EXPECT_EQ(mesh(m, "wheel_fl_band") != nullptr, mesh(two, "wheel_fl_band") != nullptr);
}

TEST(LoadCarModel, ATyreBlockWithATextureSetTexturesTheTyres) {
    const Bytes file = car(kelv::test::vxtr_block(3, 0, 8.0f, kelv::test::plain_texture_set(1)), rim_file());
    const scene::Model m = load_car_model(file, with_wheels(), "car");
    const scene::Mesh* tyre = mesh(m, "wheel_rr_tyre");
    ASSERT_NE(tyre, nullptr);
    ASSERT_FALSE(tyre->primitives.empty());
    const std::int32_t t = tyre->primitives.front().texture;
    // The index is checked at both ends before it is used, since -1 would read outside the vector.
    ASSERT_GE(t, 0);
    ASSERT_LT(t, static_cast<std::int32_t>(m.textures.size()));
    // With a start position of 0, `rfind` can match only at the beginning, which makes this a
    // prefix test.
    EXPECT_EQ(m.textures[t].name.rfind("tyre_", 0), 0u) << m.textures[t].name;
    // u is left unclamped so that the picture can repeat, while v stops at the picture's edge.
    EXPECT_EQ(m.textures[t].clamp_u, 0);
    EXPECT_EQ(m.textures[t].clamp_v, 1);
    EXPECT_EQ(m.textures[t].base_level_only, 1);
}

TEST(LoadCarModel, ABrokenWheelBlockThrowsUnlessTheRimSourceGivesARim) {
    Bytes broken = rim_file();
    broken[28] = 0xF0; // the model offset past the file
    // Byte 31 is the high byte of the little-endian word at 28, so the offset is at least
    // 0x7F0000F0, far beyond any file built here.
    broken[31] = 0x7F;
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 8.0f), broken);
    EXPECT_THROW(load_car_model(file, with_wheels(), "car"), FormatError);

    CarModelOptions o = with_wheels();
    // Asked when the file's own wheel block cannot give a rim. The vertex looked for below is the
    // rim's centre at the default front left position, which shows that the source's rim was
    // really built.
    o.rim_source = [] { return std::optional<std::vector<std::uint8_t>>(rim_file()); };
    const scene::Model m = load_car_model(file, o, "car");
    ASSERT_NE(mesh(m, "wheel_fl"), nullptr);
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_fl"), -0.86f, 0.32f, -1.2f));

    CarModelOptions throwing = with_wheels();
    // An error from the rim source reaches the caller; the car is not built without rims instead.
    // A throwing tyre block source is treated differently, as a later test shows.
    throwing.rim_source = []() -> std::optional<std::vector<std::uint8_t>> { throw FormatError("no rim here"); };
    EXPECT_THROW(load_car_model(file, throwing, "car"), FormatError);
}

TEST(LoadCarModel, AGivenWheelSpecPlacesTheWheels) {
    CarModelOptions o = with_wheels();
    // The pairs hold the front axle first and the rear second, and their values differ so that a
    // mix-up of the axles would show.
    WheelSpec spec;
    spec.wheelbase = 3.0f;
    spec.track = {2.0f, 1.0f};
    spec.width = {0.4f, 0.2f};
    spec.radius = {0.5f, 0.25f};
    spec.sidewall = {0.1f, 0.1f};
    o.wheel_spec = spec;
    const scene::Model m = load_car_model(car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file()), o, "car");
    // Front left: x = 2.0 / 2 + 0.4 / 2 = 1.2, y = the front radius 0.5, z = 3.0 / 2 = 1.5. Rear
    // right: x = 1.0 / 2 + 0.2 / 2 = 0.6, y = 0.25. The wheelbase is split evenly about the
    // origin.
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_fl"), -1.2f, 0.5f, -1.5f));
    EXPECT_TRUE(has_vertex(*mesh(m, "wheel_rr"), 0.6f, 0.25f, 1.5f));
}

TEST(LoadCarModel, EveryLevelOfAOneLevelModelIsLevelZero) {
    CarModelOptions o;
    // -1 asks for every level the model has; with one level the result is a single mesh, not one
    // copy per possible level.
    o.lod = -1;
    const scene::Model m = load_car_model(car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file()), o, "car");
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].name, "body");
    EXPECT_EQ(m.meshes[0].lod, 0);
    EXPECT_EQ(m.name, "car");
}

TEST(LoadCarModel, NotACarModelFileFails) {
    const Bytes rim = rim_file();
    // A wheel file on its own has a valid magic, but not the header of a car file that leads to
    // the four blocks.
    EXPECT_THROW(load_car_model(rim, with_wheels(), "car"), FormatError);
    EXPECT_THROW(load_car_model({}, CarModelOptions{}, "car"), FormatError);
}

TEST(LoadCarModel, MenuBrakesArePlacedPerWheelAndMirroredOnTheRight) {
    using kelv::test::StripMesh;
    const StripMesh body{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const StripMesh other{{{0, 3, 0}, {1, 3, 0}, {0, 4, 0}}, {}};
    const StripMesh front{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    // The same three points as the front brake in the opposite order, so the two triangles face
    // opposite ways.
    const StripMesh rear{{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {}};
    // The position in this list is the node number: the body is node 0 and the two brakes are
    // nodes 2 and 3.
    const Bytes model = kelv::test::node_model({{body}, {other}, {front}, {rear}});
    const Bytes file =
        kelv::test::car_model_file(kelv::test::vxci_block({}), model, kelv::test::vxtr_block(0, 0, 8.0f), rim_file());

    // Without the menu's detail only node 0 is built.
    const scene::Model race = load_car_model(file, with_wheels(), "car");
    for (const scene::Mesh& m : race.meshes) EXPECT_EQ(m.name.find("_brake"), std::string::npos) << m.name;
    EXPECT_EQ(mesh(race, "node1"), nullptr);

    CarModelOptions o = with_wheels();
    o.menu_detail = true;
    const scene::Model m = load_car_model(file, o, "car");
    // Node 1 is left out at the menu's detail too, and the brake nodes appear only as parts of the
    // wheels, not a second time under their own names.
    EXPECT_EQ(mesh(m, "node1"), nullptr);
    EXPECT_EQ(mesh(m, "node2"), nullptr);
    EXPECT_EQ(mesh(m, "node3"), nullptr);
    const scene::Mesh* fl = mesh(m, "wheel_fl_brake");
    const scene::Mesh* fr = mesh(m, "wheel_fr_brake");
    const scene::Mesh* rl = mesh(m, "wheel_rl_brake");
    const scene::Mesh* rr = mesh(m, "wheel_rr_brake");
    ASSERT_TRUE(fl && fr && rl && rr);
    // k = 0.32 - 0.075, h = 0.11: a brake vertex at (0, 1, 0) lands 0.245 above the axle.
    EXPECT_TRUE(has_vertex(*fl, -0.86f, 0.565f, -1.2f));
    EXPECT_TRUE(has_vertex(*fr, 0.86f, 0.565f, -1.2f));
    // The rear brake's vertex (0, 0, 1) lands 0.245 behind the axle: 1.2 + 0.245 = 1.445, at axle
    // height 0.32.
    EXPECT_TRUE(has_vertex(*rl, -0.86f, 0.32f, 1.445f));
    EXPECT_TRUE(has_vertex(*rr, 0.86f, 0.32f, 1.445f)); // z is not turned on the right
    ASSERT_EQ(fl->indices.size(), 3u);
    ASSERT_EQ(fr->indices.size(), 3u);
    // Mirroring in x turns a triangle's facing round, so the right side stores its corners as 0,
    // 2, 1. Without the swap the mirrored brake would face the wrong way.
    EXPECT_EQ(fr->indices[0], fl->indices[0]);
    EXPECT_EQ(fr->indices[1], fl->indices[2]);
    EXPECT_EQ(fr->indices[2], fl->indices[1]);
    ASSERT_FALSE(fr->vertices.empty());
    // The normal is mirrored along with the position; otherwise the right brakes would be lit as
    // if they faced the other side.
    EXPECT_EQ(fr->vertices[0].normal[0], -fl->vertices[0].normal[0]);
    // Menu tyres come with the band.
    EXPECT_NE(mesh(m, "wheel_fl_band"), nullptr);
}

TEST(LoadCarModel, EveryLevelJoinsWithItsOwnTextures) {
    using kelv::test::StripMesh;
    std::vector<StripMesh> levels;
    for (int i = 0; i < 3; ++i) {
        // The level is written into the geometry: its highest vertex is at 1, 2 or 3, so the
        // height alone tells which level a mesh was built from.
        const float s = 1.0f + static_cast<float>(i);
        levels.push_back({{{-s, 0, -s}, {s, 0, -s}, {s, s, s}}, {}});
    }
    const Bytes file = kelv::test::car_model_file(kelv::test::vxci_block({}),
                                                  kelv::test::level_model(levels, kelv::test::plain_texture_set(2)),
                                                  kelv::test::vxtr_block(0, 0, 8.0f), rim_file());
    CarModelOptions o;
    o.lod = -1;
    const scene::Model m = load_car_model(file, o, "car");
    ASSERT_EQ(m.meshes.size(), 3u);
    // Each of the three levels brings its own copy of the set's two pictures. Level i owns
    // textures 2i and 2i + 1, so level 2 must draw from 4 or 5.
    ASSERT_EQ(m.textures.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        const scene::Mesh& x = m.meshes[static_cast<std::size_t>(i)];
        EXPECT_EQ(x.lod, i);
        EXPECT_EQ(x.name, "body");
        ASSERT_FALSE(x.vertices.empty());
        // Starting at 0 is enough, since the shapes have no vertex below y = 0 and each reaches at
        // least 1.
        float top = 0;
        for (const scene::Vertex& v : x.vertices) top = std::max(top, v.position[1]);
        EXPECT_FLOAT_EQ(top, 1.0f + static_cast<float>(i)) << i;
        for (const scene::Primitive& p : x.primitives) {
            EXPECT_GE(p.texture, 2 * i) << i;
            EXPECT_LT(p.texture, 2 * i + 2) << i;
        }
    }
    // The bounds span all the levels joined, so the top is that of level 2, the tallest.
    EXPECT_FLOAT_EQ(m.bounds_max[1], 3.0f);

    o.lod = 1;
    const scene::Model one = load_car_model(file, o, "car");
    ASSERT_EQ(one.meshes.size(), 1u);
    // A level built alone keeps its own number and is not renumbered to 0, but it brings only its
    // own two textures.
    EXPECT_EQ(one.meshes[0].lod, 1);
    EXPECT_EQ(one.textures.size(), 2u);
}

TEST(LoadCarModel, ThePaintResolverIsAskedForTheRightName) {
    // The resolver is global state and the one set below refers to a local vector. The destructor
    // takes it out even when the test leaves early by an exception, so later tests are not asked
    // through a dead reference.
    struct Reset {
        ~Reset() { set_paint_resolver({}); }
    } reset;
    std::vector<std::string> asked;
    set_paint_resolver([&asked](const std::string& car, int paint) -> std::optional<ResolvedPaint> {
        asked.push_back(car + "/" + std::to_string(paint));
        // No paint found is a valid answer: the load goes on and the car is still built, so only
        // the question itself is recorded.
        return std::nullopt;
    });
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file());
    CarModelOptions o;
    o.paint = 3;
    o.resolve_paint = true;
    load_car_model(file, o, "car");
    o.body_mod.fit = BodyFit{};
    load_car_model(file, o, "car"); // an active change without a name asks nothing
    // With a name, the active body change is what the resolver is asked about, in place of the
    // name given to the load.
    o.body_mod.name = "other";
    load_car_model(file, o, "car");
    o.resolve_paint = false;
    load_car_model(file, o, "car");
    CarModelOptions computed;
    computed.resolve_paint = true;
    computed.computed_paint = vxm1::ComputedPaint{};
    load_car_model(file, computed, "car");
    // Five loads put only two questions. The unnamed change, the load with `resolve_paint` off and
    // the one with a computed paint ask nothing; a repeated question would also show here as an
    // extra entry.
    EXPECT_EQ(asked, (std::vector<std::string>{"car/3", "other/3"}));
}

TEST(LoadCarModel, AWheelBlockBrokenAtLevelOneGivesTheLevelZeroRimThere) {
    using kelv::test::StripMesh;
    const StripMesh big{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const StripMesh small{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.0f, 2.0f}}, {}};
    const StripMesh rim{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    // Level 1 of the wheel draws a strip too short for a triangle, or one of 90 vertices whose
    // stored length (one byte) no longer matches its vertices.
    StripMesh long_strip;
    // y alternates between 0 and 1 while z runs on, so any three neighbours form a real triangle.
    // The strip is unusable only because of its length.
    for (int i = 0; i < 90; ++i) long_strip.positions.push_back({0, static_cast<float>(i % 2), static_cast<float>(i)});
    // Two vertices are one short of a triangle, so this level parses to nothing that can be drawn.
    const StripMesh none{{{0, 0, 0}, {0, 1, 0}}, {}};
    for (const StripMesh& level_one : {none, long_strip}) {
        const Bytes file = kelv::test::car_model_file(kelv::test::vxci_block({}), kelv::test::level_model({big, small}),
                                                      kelv::test::vxtr_block(0, 0, 8.0f),
                                                      kelv::test::vxtw_file(kelv::test::level_model({rim, level_one})));
        CarModelOptions o = with_wheels();
        o.lod = -1;
        const scene::Model m = load_car_model(file, o, "car");
        std::vector<int> levels;
        for (const scene::Mesh& x : m.meshes) {
            // Names repeat across levels, so each front left rim is visited and its level noted,
            // in mesh order.
            if (x.name != "wheel_fl") continue;
            levels.push_back(x.lod);
            EXPECT_TRUE(has_vertex(x, -0.86f, 0.32f, -1.2f)) << x.lod;
            EXPECT_TRUE(has_vertex(x, -0.86f, 0.565f, -1.2f)) << x.lod; // the rim's (0, 1, 0)
        }
        // Level 1 must have a rim of its own, not just a missing one tolerated; its vertices equal
        // those of level 0 because that is the rim used in its place.
        EXPECT_EQ(levels, (std::vector<int>{0, 1})) << level_one.positions.size();
    }
}

TEST(LoadCarModel, ANanOrZeroWheelSpecBuildsSoundMeshesOrFails) {
    const Bytes file = car(kelv::test::vxtr_block(0, 0, 8.0f), rim_file());
    const float nan = std::nanf("");
    WheelSpec zero;
    // The fields are wheelbase, track, width, radius and sidewall, each pair front then rear. The
    // next two specs are sound except for one axle: a NaN radius at the front, then a zero radius
    // and sidewall at the rear.
    WheelSpec all_nan{nan, {nan, nan}, {nan, nan}, {nan, nan}, {nan, nan}};
    WheelSpec nan_radius{2.4f, {1.5f, 1.5f}, {0.22f, 0.22f}, {nan, 0.32f}, {0.1f, 0.1f}};
    WheelSpec zero_radius{2.4f, {1.5f, 1.5f}, {0.22f, 0.22f}, {0.32f, 0.0f}, {0.1f, 0.0f}};
    for (const WheelSpec& spec : {zero, all_nan, nan_radius, zero_radius}) {
        for (const bool menu : {false, true}) {
            CarModelOptions o = with_wheels();
            // Both details are run because the menu's also builds the tyre band from the same
            // spec.
            o.menu_detail = menu;
            o.wheel_spec = spec;
            scene::Model m;
            try {
                m = load_car_model(file, o, "car");
            } catch (const FormatError&) {
                // Refusing the spec with a FormatError is as good as building it; another kind of
                // exception is not caught and fails the test.
                continue;
            }
            ASSERT_NE(mesh(m, "body"), nullptr);
            // Whatever is built from such a spec must at least index inside its own vertex list,
            // or drawing it would read past the end.
            for (const scene::Mesh& x : m.meshes)
                for (const std::uint32_t i : x.indices) ASSERT_LT(i, x.vertices.size()) << x.name;
        }
    }
}

// The tyre texture of a model built with these options, or null.
const scene::Texture* tyre_texture(const scene::Model& m) {
    const scene::Mesh* tyre = mesh(m, "wheel_fl_tyre");
    if (tyre == nullptr || tyre->primitives.empty()) return nullptr;
    const std::int32_t t = tyre->primitives.front().texture;
    if (t < 0 || t >= static_cast<std::int32_t>(m.textures.size())) return nullptr;
    // Points into `m.textures`, so the model has to outlive the result; callers keep the model in
    // a named variable for this reason.
    return &m.textures[static_cast<std::size_t>(t)];
}

TEST(LoadCarModel, TyreTexturesAreLookedUpInThePackByContentThenByTheSetsKeys) {
    const Bytes file = car(kelv::test::vxtr_block(3, 0, 8.0f, kelv::test::plain_texture_set(1)), rim_file());
    // The key block's set holds a picture of another colour: its key is not the content's.
    kelv::test::SetPicture other;
    other.texels.assign(16, 0x80000000u | 0x00405060u);
    const Bytes key_set = kelv::test::ct32_set({other});
    const Bytes key_block = kelv::test::vxtr_block(3, 0, 8.0f, key_set);

    const scene::Model plain = load_car_model(file, with_wheels(), "car");
    const scene::Texture* decoded = tyre_texture(plain);
    ASSERT_NE(decoded, nullptr);
    // `key_of` is handed a bare pointer, so the texel count has to match the width and height
    // before the call.
    ASSERT_EQ(decoded->texels.size(), std::size_t{decoded->width} * decoded->height);
    const std::uint64_t by_content = texture_pack::key_of(decoded->width, decoded->height, decoded->texels.data());
    const std::vector<std::uint64_t> set_keys = texture_pack::keys_of_set(key_set, 0);
    ASSERT_EQ(set_keys.size(), 1u);
    // If the two keys were equal, the cases below could not tell which lookup found the picture.
    ASSERT_NE(set_keys[0], by_content);

    // Two pictures told apart by their sizes.
    kelv::test::TempDir dir;
    const auto picture = [&](const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        const std::vector<std::uint8_t> png = encode_png(w, h, std::vector<std::uint32_t>(std::size_t{w} * h, colour));
        // Built from a pair of iterators, because a PNG contains zero bytes that would cut short a
        // string made from a C pointer.
        kelv::test::write_file(dir / name, std::string(png.begin(), png.end()));
        return (dir / name).string();
    };
    const std::string content_png = picture("content.png", 2, 1, 0xFF0000FFu);
    const std::string key_png = picture("key.png", 1, 2, 0xFFFF0000u);

    struct Case {
        const char* what;
        bool content_in_pack;
        bool key_in_pack;
        bool key_block_given;
        std::uint32_t width, height; // of the tyre texture built
    };
    for (const Case& c : {Case{"both in the pack: content wins", true, true, true, 2, 1},
                          Case{"only the set's key", false, true, true, 1, 2},
                          Case{"the set's key without a key block", false, true, false, decoded->width, decoded->height},
                          Case{"only the content, no key block", true, false, false, 2, 1}}) {
        auto pack = std::make_shared<texture_pack::Pack>();
        if (c.content_in_pack) pack->add_file(by_content, content_png, "test");
        if (c.key_in_pack) pack->add_file(set_keys[0], key_png, "test");
        CarModelOptions o = with_wheels();
        o.texture_pack = pack;
        // The set's key is known only through the key block. In the third case the pack does hold
        // key.png, but with no block to take the key from, the decoded picture stays.
        if (c.key_block_given)
            o.tyre_block_source = [&key_block]() -> std::optional<std::vector<std::uint8_t>> { return key_block; };
        const scene::Model m = load_car_model(file, o, "car");
        const scene::Texture* t = tyre_texture(m);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->width, c.width) << c.what;
        EXPECT_EQ(t->height, c.height) << c.what;
        // A size other than the decoded one means a picture from the pack was used, and such a
        // picture is not drawn with nearest sampling. Otherwise the texels must be exactly the
        // decoded ones.
        if (c.width != decoded->width || c.height != decoded->height) EXPECT_EQ(t->nearest, 0) << c.what;
        else EXPECT_EQ(t->texels, decoded->texels) << c.what;
    }
}

// A PNG of one colour in `dir`; its path.
std::string png_file(const kelv::test::TempDir& dir, const std::string& name, std::uint32_t w, std::uint32_t h,
                     std::uint32_t colour) {
    const std::vector<std::uint8_t> png = encode_png(w, h, std::vector<std::uint32_t>(std::size_t{w} * h, colour));
    kelv::test::write_file(dir / name, std::string(png.begin(), png.end()));
    return (dir / name).string();
}

TEST(LoadCarModel, TheFirstLevelsLiveryIsCarriedOntoTheLowerLevels) {
    using kelv::test::StripMesh;
    // Three levels of one shape, level i drawing picture i of the set; the pack holds a livery
    // for picture 0 only, so only level 0 gets one from the builder.
    const std::vector<std::array<float, 3>> shape{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    const std::vector<std::array<float, 2>> uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<StripMesh> levels;
    // The third member picks the picture drawn. Shape and uvs are the same at each level, so a
    // point of a lower level has an exact counterpart on level 0 to take the livery from.
    for (std::uint16_t i = 0; i < 3; ++i) levels.push_back({shape, uvs, i});
    const Bytes set = kelv::test::plain_texture_set(3);
    const Bytes file = kelv::test::car_model_file(kelv::test::vxci_block({}), kelv::test::level_model(levels, set),
                                                  kelv::test::vxtr_block(0, 0, 8.0f), rim_file());

    CarModelOptions o;
    o.lod = -1;
    const scene::Model plain = load_car_model(file, o, "car");
    ASSERT_EQ(plain.meshes.size(), 3u);
    // Three levels with three pictures each: picture p of level i is texture 3i + p. The one that
    // level i draws is therefore 3i + i = 4i, which gives 0, 4 and 8.
    ASSERT_EQ(plain.textures.size(), 9u);
    const scene::Texture& first = plain.textures[0];
    ASSERT_EQ(first.texels.size(), std::size_t{first.width} * first.height);
    // Taken from a load without any pack, so the key is that of the decoded picture and not of one
    // already covered by a livery.
    const std::uint64_t key = texture_pack::key_of(first.width, first.height, first.texels.data());

    kelv::test::TempDir dir;
    auto livery = std::make_shared<texture_pack::Pack>();
    ASSERT_TRUE(livery->add_file(key, png_file(dir, "livery.png", 4, 4, 0xFF0000FFu), "test"));
    o.livery_pack = livery;
    const scene::Model m = load_car_model(file, o, "car");
    ASSERT_EQ(m.meshes.size(), 3u);
    ASSERT_EQ(m.textures.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        const scene::Mesh& level = m.meshes[i];
        ASSERT_EQ(level.lod, static_cast<int>(i));
        ASSERT_EQ(level.primitives.size(), 1u);
        // Level i's own copy of picture i.
        ASSERT_EQ(level.primitives[0].texture, static_cast<std::int32_t>(4 * i)) << i;
        const scene::Texture& t = m.textures[4 * i];
        ASSERT_NE(t.overlay_mask, nullptr) << i;
        // The builder lays the picture over level 0 at its size; the transfer gives the lower
        // levels twice theirs, covered by the livery's red.
        const std::uint32_t side = i == 0 ? 4 : 8;
        EXPECT_EQ(t.width, side) << i;
        EXPECT_EQ(t.height, side) << i;
        ASSERT_EQ(t.texels.size(), std::size_t{side} * side) << i;
        ASSERT_EQ(t.overlay_mask->size(), t.texels.size()) << i;
        // The middle texel: 4 * 2 + 2 = 10 at side 4 and 8 * 4 + 4 = 36 at side 8. Away from the
        // edges it must be fully covered, which the mask writes as 255.
        const std::size_t centre = std::size_t{side} * (side / 2) + side / 2;
        EXPECT_EQ((*t.overlay_mask)[centre], 255) << i;
        // Red is the low byte of a texel and green the next, matching the 0xFF0000FF the livery
        // was written with. Blue is left untested.
        EXPECT_EQ(t.texels[centre] & 0xFFu, 0xFFu) << i;
        EXPECT_EQ(t.texels[centre] & 0xFF00u, 0u) << i;
    }
    // The pictures the lower levels do not draw keep no mask.
    EXPECT_EQ(m.textures[5].overlay_mask, nullptr);

    // Level 1 alone is carried onto too; level 0 alone keeps the builder's textures.
    o.lod = 1;
    const scene::Model one = load_car_model(file, o, "car");
    ASSERT_EQ(one.meshes.size(), 1u);
    ASSERT_EQ(one.textures.size(), 3u);
    // Built alone, level 1 has its drawn picture at index 1 rather than 4. Level 0 is not in the
    // result, yet its livery still reaches this level.
    ASSERT_NE(one.textures[1].overlay_mask, nullptr);
    EXPECT_EQ(one.textures[1].width, 8u);
    o.lod = 0;
    const scene::Model zero = load_car_model(file, o, "car");
    ASSERT_EQ(zero.textures.size(), 3u);
    EXPECT_EQ(zero.textures[0].width, 4u);
    EXPECT_EQ(zero.textures[1].overlay_mask, nullptr);
}

// A rim file whose one triangle reaches up to `top` rim radii.
Bytes rim_reaching(float top) {
    return kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, top, 0}, {0, 0, 1}}, {}}}));
}

// The highest point of the front left rim of level `lod`, in rim radii above the wheel's centre
// (radius 0.32, sidewall 0.1 of the default placement: 0.245 metres a rim radius); -1 when none.
float rim_top(const scene::Model& m, int lod) {
    // The rims measured here have a vertex at the wheel's centre, which counts as 0, so -1 cannot
    // be confused with a very low rim.
    float top = -1;
    for (const scene::Mesh& x : m.meshes) {
        if (x.name != "wheel_fl" || x.lod != lod) continue;
        for (const scene::Vertex& v : x.vertices) top = std::max(top, (v.position[1] - 0.32f) / 0.245f);
    }
    return top;
}

TEST(LoadCarModel, WheelSourcesTakePrecedenceInTheirOrder) {
    using kelv::test::StripMesh;
    const StripMesh big{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const StripMesh small{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.0f, 2.0f}}, {}};
    const Bytes two_levels = kelv::test::level_model({big, small});
    const Bytes tyre = kelv::test::vxtr_block(0, 0, 8.0f);
    // The car's own rim reaches 0.2, the wheel model 0.4, the other car's wheel block 0.6 and
    // the custom rim 0.8 rim radii.
    const Bytes own = kelv::test::car_model_file(kelv::test::vxci_block({}), two_levels, tyre, rim_reaching(0.2f));
    // A wheel block whose model offset lies past the file.
    Bytes broken = rim_reaching(0.2f);
    broken[28] = 0xF0;
    broken[31] = 0x7F;
    const Bytes broken_own = kelv::test::car_model_file(kelv::test::vxci_block({}), two_levels, tyre, broken);
    const Bytes wheel_model = rim_reaching(0.4f);
    const Bytes other_car = kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, rim_reaching(0.6f));
    const Bytes rim = rim_reaching(0.8f);
    // Longer than the 64 bytes a car file needs at least, so its contents rule it out and not its
    // size.
    const Bytes not_a_car(200, 0x33);

    struct Case {
        const char* name;
        const Bytes* car;
        int lod;
        const Bytes* wheel_model;
        const Bytes* wheel_car;
        const Bytes* rim;
        float top;
    };
    // At level 0 the custom rim comes first, then the wheel model, the other car's block and the
    // car's own; the rim counts only along with a valid wheel car. At level 1 the wheel model
    // comes first, then the car's own block. Only when that one is broken do the custom rim and
    // then the other car's block follow.
    const Case cases[] = {
        {"own_block", &own, 0, nullptr, nullptr, nullptr, 0.2f},
        {"wheel_model_over_own", &own, 0, &wheel_model, nullptr, nullptr, 0.4f},
        {"rim_needs_a_wheel_car", &own, 0, nullptr, nullptr, &rim, 0.2f},
        {"other_cars_block", &own, 0, nullptr, &other_car, nullptr, 0.6f},
        {"wheel_model_over_other_cars_block", &own, 0, &wheel_model, &other_car, nullptr, 0.4f},
        {"rim_over_everything", &own, 0, &wheel_model, &other_car, &rim, 0.8f},
        {"wheel_car_not_a_car_file", &own, 0, nullptr, &not_a_car, &rim, 0.2f},
        {"level_one_takes_own_block", &own, 1, nullptr, &other_car, &rim, 0.2f},
        {"level_one_takes_the_wheel_model", &own, 1, &wheel_model, &other_car, &rim, 0.4f},
        {"level_one_broken_own_then_rim", &broken_own, 1, nullptr, &other_car, &rim, 0.8f},
        {"level_one_broken_own_then_other_block", &broken_own, 1, nullptr, &other_car, nullptr, 0.6f},
    };
    for (const Case& c : cases) {
        CarModelOptions o = with_wheels();
        o.lod = c.lod;
        if (c.wheel_model) o.wheel_model = *c.wheel_model;
        if (c.wheel_car) o.wheel_car = *c.wheel_car;
        if (c.rim) o.rim = *c.rim;
        const scene::Model m = load_car_model(*c.car, o, "car");
        // Each source has its own height, so the measured value names the source that was used.
        EXPECT_NEAR(rim_top(m, c.lod), c.top, 1e-4f) << c.name;
    }
    // Broken at both levels with a wheel model given: the other car's block is not tried, the
    // first error passes out.
    CarModelOptions o = with_wheels();
    o.lod = 1;
    o.wheel_car = other_car;
    o.wheel_model = broken;
    EXPECT_THROW(load_car_model(broken_own, o, "car"), FormatError);
}

TEST(LoadCarModel, TyreKeysComeFromTheWheelCarAndAThrowingSourceOnlyTurnsThemOff) {
    using kelv::test::StripMesh;
    const StripMesh big{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const StripMesh small{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.0f, 2.0f}}, {}};
    const Bytes own_tyre = kelv::test::vxtr_block(3, 0, 8.0f, kelv::test::plain_texture_set(1));
    const Bytes file = kelv::test::car_model_file(kelv::test::vxci_block({}), kelv::test::level_model({big, small}),
                                                  own_tyre, rim_file());
    kelv::test::SetPicture other;
    other.texels.assign(16, 0x80000000u | 0x00405060u);
    const Bytes other_set = kelv::test::ct32_set({other});
    const Bytes wheel_car = kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(),
                                                       kelv::test::vxtr_block(3, 0, 8.0f, other_set), rim_file());
    const std::vector<std::uint64_t> other_keys = texture_pack::keys_of_set(other_set, 0);
    ASSERT_EQ(other_keys.size(), 1u);

    CarModelOptions o = with_wheels();
    o.lod = 1;
    const scene::Model plain = load_car_model(file, o, "car");
    const scene::Texture* decoded = tyre_texture(plain);
    ASSERT_NE(decoded, nullptr);
    // Computed from the level 1 build, because that is the level whose tyre the loads below look
    // up.
    const std::uint64_t by_content = texture_pack::key_of(decoded->width, decoded->height, decoded->texels.data());

    kelv::test::TempDir dir;
    const std::string key_png = png_file(dir, "key.png", 1, 2, 0xFFFF0000u);
    const std::string content_png = png_file(dir, "content.png", 2, 1, 0xFF0000FFu);

    // At level 1 the car's own tyre is decoded and looked up by the other car's keys.
    auto keyed = std::make_shared<texture_pack::Pack>();
    keyed->add_file(other_keys[0], key_png, "test");
    o.texture_pack = keyed;
    o.wheel_car = wheel_car;
    const scene::Model by_key = load_car_model(file, o, "car");
    const scene::Texture* t = tyre_texture(by_key);
    ASSERT_NE(t, nullptr);
    // key.png is 1 by 2 and content.png 2 by 1, so the size alone says which picture came in.
    EXPECT_EQ(t->width, 1u);
    EXPECT_EQ(t->height, 2u);
    // The other car's keys win over a tyre block source.
    o.tyre_block_source = [&own_tyre]() -> std::optional<std::vector<std::uint8_t>> { return own_tyre; };
    const scene::Model both = load_car_model(file, o, "car");
    ASSERT_NE(tyre_texture(both), nullptr);
    // The source returns the car's own block, but width 1 shows that the picture was still found
    // by the other car's key.
    EXPECT_EQ(tyre_texture(both)->width, 1u);

    // A throwing source: no keys, the content lookup still runs and the car builds.
    o.wheel_car = {};
    // The wheel car is cleared first, since its keys would otherwise be used. Unlike an error from
    // the rim source, this one does not reach the caller and costs only the lookup by keys.
    o.tyre_block_source = []() -> std::optional<std::vector<std::uint8_t>> { throw FormatError("no tyre block"); };
    const scene::Model off = load_car_model(file, o, "car");
    ASSERT_NE(tyre_texture(off), nullptr);
    // The pack still holds only the picture under the other car's key, which can no longer be
    // found, so the decoded tyre is left as it was.
    EXPECT_EQ(tyre_texture(off)->texels, decoded->texels);
    auto by_both = std::make_shared<texture_pack::Pack>();
    by_both->add_file(other_keys[0], key_png, "test");
    by_both->add_file(by_content, content_png, "test");
    o.texture_pack = by_both;
    const scene::Model content = load_car_model(file, o, "car");
    ASSERT_NE(tyre_texture(content), nullptr);
    // Both pictures are in the pack now, and the content's is taken although the key source
    // throws.
    EXPECT_EQ(tyre_texture(content)->width, 2u);
    EXPECT_EQ(tyre_texture(content)->height, 1u);
}

// A rim disc of radius 1 in the wheel plane, a fan of 64 triangles drawn as two strips, mapped
// onto a 64 x 64 picture lit from one side (brighter with y): u = (1 + y) / 2, v = (1 + z) / 2.
Bytes lit_rim() {
    using kelv::test::StripMesh;
    std::vector<StripMesh> strips(2);
    for (int half = 0; half < 2; ++half) {
        StripMesh& s = strips[static_cast<std::size_t>(half)];
        for (int i = 0; i <= 32; ++i) {
            const float a = static_cast<float>(32 * half + i) * 2 * 3.14159265f / 64;
            const float y = std::sin(a), z = std::cos(a);
            // Putting the centre before each further point gives the strip P0, C, P1, C, P2 and so
            // on. P0 C P1 is a real triangle, C P1 C has no area, P1 C P2 is real again: 32
            // triangles from 65 vertices in each half.
            if (i > 0) {
                s.positions.push_back({0, 0, 0});
                s.uvs.push_back({0.5f, 0.5f});
            }
            s.positions.push_back({0, y, z});
            s.uvs.push_back({(1 + y) / 2, (1 + z) / 2});
        }
    }
    kelv::test::SetPicture picture;
    picture.width = 64;
    picture.height = 64;
    for (std::uint32_t row = 0; row < 64; ++row)
        for (std::uint32_t col = 0; col < 64; ++col) {
            // The column follows u, and u grows with y, so the light comes from above in the wheel
            // plane. The grey runs from 40 to 40 + 3 * 63 = 229 and never overflows its byte.
            const std::uint32_t v = 40 + 3 * col;
            picture.texels.push_back(0x80000000u | v | v << 8 | v << 16);
        }
    return kelv::test::vxtw_file(kelv::test::strip_model(strips, kelv::test::ct32_set({picture})));
}

// The texels of the front left rim's texture; empty when it has none.
std::vector<std::uint32_t> rim_texels(const scene::Model& m) {
    // The texels are returned as a copy, because the tests pass in a model that is gone after the
    // call.
    const scene::Mesh* rim = mesh(m, "wheel_fl");
    if (rim == nullptr || rim->primitives.empty()) return {};
    const std::int32_t t = rim->primitives.front().texture;
    if (t < 0 || t >= static_cast<std::int32_t>(m.textures.size())) return {};
    return m.textures[static_cast<std::size_t>(t)].texels;
}

TEST(LoadCarModel, OnlyCustomRimsHaveTheirLightEvened) {
    const Bytes lit = lit_rim();
    const Bytes tyre = kelv::test::vxtr_block(0, 0, 8.0f);
    const Bytes own = kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, lit);
    Bytes broken = rim_file();
    broken[28] = 0xF0;
    broken[31] = 0x7F;
    const Bytes broken_own = kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, broken);
    const Bytes other_car = kelv::test::car_model_file(kelv::test::vxci_block({}), body_model(), tyre, lit);

    const std::vector<std::uint32_t> plain = rim_texels(load_car_model(own, with_wheels(), "car"));
    // Makes sure the picture came through; two empty results would otherwise compare as equal
    // below.
    ASSERT_EQ(plain.size(), 64u * 64u);

    struct Case {
        const char* name;
        const Bytes* car;
        bool wheel_car, rim, wheel_model, rim_source, even;
        bool evened;
    };
    // Evening is expected only when it is asked for and the rim really comes from the custom rim,
    // another car's wheel block or the rim source. A wheel model keeps its light even with a wheel
    // car given, as does the car's own block.
    const Case cases[] = {
        {"own_block", &own, false, false, false, false, true, false},
        {"own_block_with_a_wheel_model", &own, false, false, true, false, true, false},
        {"other_cars_block", &own, true, false, false, false, true, true},
        {"custom_rim", &own, true, true, false, false, true, true},
        {"wheel_model_with_a_wheel_car", &own, true, false, true, false, true, false},
        {"custom_rim_not_asked", &own, true, true, false, false, false, false},
        {"rim_source", &broken_own, false, false, false, true, true, true},
        {"rim_source_not_asked", &broken_own, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        CarModelOptions o = with_wheels();
        o.even_rim_light = c.even;
        if (c.wheel_car) o.wheel_car = other_car;
        if (c.rim) o.rim = lit;
        if (c.wheel_model) o.wheel_model = lit;
        if (c.rim_source) o.rim_source = [&lit] { return std::optional<std::vector<std::uint8_t>>(lit); };
        const std::vector<std::uint32_t> texels = rim_texels(load_car_model(*c.car, o, "car"));
        ASSERT_EQ(texels.size(), plain.size()) << c.name;
        // All the sources hold the same lit picture, so a difference from `plain` can come only
        // from the evening and not from another rim being chosen.
        EXPECT_EQ(texels != plain, c.evened) << c.name;
    }
}

} // namespace
} // namespace torv
