// Face model sets without a GPU: the reflection weighing, the anchors around the car, the
// reading of a set's file and the skeleton motions of a page.

#include "engine/base/error.h"
#include "game/menu/project.h"
#include "game/menu_pages/menu_car_models.h"
#include "tests/game/menu_pages/page_project.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv {
namespace {

using test::LogCapture;
using test::PageProject;
using test::text_of;
using Bytes = std::vector<std::uint8_t>;
using torv::scene::Model;
using torv::scene::Primitive;

// The colour bytes all differ, so a mix-up between channels would show, and the alpha is neither 0
// nor 255, so a test can tell that it was left alone.
constexpr std::uint32_t kGrey = 0x40C8'6420u; // alpha 0x40, blue 0xC8, green 0x64, red 0x20

// Positions lie in the plane z = 0, and the tests match reflection to base vertices by x and y
// alone. Texture coordinates matter only for base vertices, which is why they default to 0.
torv::scene::Vertex vertex(float x, float y, float u = 0, float v = 0, std::uint32_t color = kGrey) {
    torv::scene::Vertex out;
    out.position = {x, y, 0};
    out.uv = {u, v};
    out.color = color;
    return out;
}

// The range counts entries of the mesh's index list, not vertices. In these tests texture -1 means
// none, flag 0x10 marks a reflection and 0x01 a blended primitive.
Primitive primitive(std::uint32_t first, std::uint32_t count, std::int32_t texture, std::uint32_t flags) {
    Primitive p;
    p.first_index = first;
    p.index_count = count;
    p.texture = texture;
    p.flags = flags;
    return p;
}

// A 4 x 4 texture whose alphas are 16 x (column + 4 x row) + 15: every texel tells where it is.
torv::scene::Texture telling_texture() {
    torv::scene::Texture t;
    t.width = 4;
    t.height = 4;
    // The alphas run from 15 for texel 0 to 255 for texel 15, so they fit the top byte and no two
    // are alike. The colour is plain white, as only the alpha serves as a weight.
    for (std::uint32_t i = 0; i < 16; ++i) t.texels.push_back(((16 * i + 15) << 24) | 0x00FFFFFFu);
    return t;
}

// The expected colour: alpha kept, each other byte multiplied by the weight and rounded to the
// nearest by adding 0.5 before the cut. The grey above at 15 / 255 gives 12, 6 and 2 for blue,
// green and red, so 0x400C0602.
std::uint32_t scaled(std::uint32_t color, float w) {
    std::uint32_t out = color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<std::uint32_t>(std::fma(static_cast<float>((color >> shift) & 0xFF), w, 0.5f)) << shift;
    return out;
}

TEST(WeighReflections, ReflectionFollowsTheBaseAlphaAtTheSamePlace) {
    Model model;
    model.textures.push_back(telling_texture());
    torv::scene::Mesh mesh;
    // Base: vertices 0 to 2, sampling texels (1, 3), (0, 0), (3, 1).
    mesh.vertices = {vertex(0, 0, 1.25f, -0.25f), vertex(1, 0, 0.1f, 0.1f), vertex(0, 1, 0.9f, 0.3f),
                     // Reflection: two at base positions, one elsewhere.
                     vertex(0, 0), vertex(1, 0), vertex(5, 5)};
    mesh.indices = {0, 1, 2, 3, 4, 5};
    // The first three indices form the textured base, the last three the untextured reflection
    // laid over it.
    mesh.primitives = {primitive(0, 3, 0, 0), primitive(3, 3, -1, 0x10)};
    model.meshes.push_back(mesh);
    weigh_reflections(model);
    const auto& v = model.meshes[0].vertices;
    // Texel (1, 3) is number 13, with alpha 16 * 13 + 15 = 223, so the reflection keeps 223 / 255
    // of its colour.
    const float at_1_3 = static_cast<float>(16 * (1 + 4 * 3) + 15) / 255.0f;
    const float at_0_0 = 15.0f / 255.0f;
    EXPECT_EQ(v[3].color, scaled(kGrey, at_1_3));
    EXPECT_EQ(v[4].color, scaled(kGrey, at_0_0));
    EXPECT_EQ(v[5].color, kGrey & 0xFF000000u); // no base vertex there: black, alpha kept
    // The base is untouched.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].color, kGrey) << i;
}

TEST(WeighReflections, SharedReflectionVerticesWeighedOnce) {
    Model model;
    model.textures.push_back(telling_texture());
    torv::scene::Mesh mesh;
    mesh.vertices = {vertex(0, 0, 0.6f, 0.6f), vertex(0, 0)};
    // Vertex 1 is named twice by the first reflection primitive and once more by the second.
    // Weighing it at each mention would multiply the weight in repeatedly and leave it too dark.
    mesh.indices = {0, 1, 1, 1};
    mesh.primitives = {primitive(0, 1, 0, 0), primitive(1, 2, -1, 0x10), primitive(3, 1, 0, 0x11)};
    model.meshes.push_back(mesh);
    weigh_reflections(model);
    // 0.6 * 4 = 2.4 picks column 2 and row 2, which is texel 10 with alpha 175.
    EXPECT_EQ(model.meshes[0].vertices[1].color, scaled(kGrey, static_cast<float>(16 * 10 + 15) / 255.0f));
}

// The texture and flags of a would-be base primitive, each case ruling it out for a different
// reason.
struct BaseCase {
    const char* name;
    std::int32_t texture;
    std::uint32_t flags;
};

class WeighReflectionsWithoutBase : public testing::TestWithParam<BaseCase> {};

// Primitives that cannot be a base leave the map empty: every reflection vertex goes black.
TEST_P(WeighReflectionsWithoutBase, ReflectionTurnsBlack) {
    Model model;
    model.textures.push_back(telling_texture());
    model.textures.push_back(torv::scene::Texture{}); // 0 by 0
    torv::scene::Mesh mesh;
    mesh.vertices = {vertex(0, 0), vertex(0, 0), vertex(2, 0)};
    // Index 7 points past the three vertices and has to be skipped without disturbing the two
    // valid ones before it.
    mesh.indices = {0, 1, 2, 7};
    mesh.primitives = {primitive(0, 1, GetParam().texture, GetParam().flags), primitive(1, 3, -1, 0x10)};
    model.meshes.push_back(mesh);
    weigh_reflections(model);
    // Vertex 1 shares its position with the would-be base and vertex 2 does not. Both going black
    // shows that the base gave no weight at all, not merely a small one.
    EXPECT_EQ(model.meshes[0].vertices[1].color, 0x40000000u);
    EXPECT_EQ(model.meshes[0].vertices[2].color, 0x40000000u);
    // A reflection primitive is weighed itself, never a base.
    EXPECT_EQ(model.meshes[0].vertices[0].color, (GetParam().flags & 0x10) ? 0x40000000u : kGrey);
}

// Texture 0 is the good one, 1 is the 0 by 0 one and 2 is past the list of two. In the first two
// cases the texture is fine, and the flag alone disqualifies the primitive.
INSTANTIATE_TEST_SUITE_P(Bases, WeighReflectionsWithoutBase,
                         testing::Values(BaseCase{"blended", 0, 0x01}, BaseCase{"reflection", 0, 0x10},
                                         BaseCase{"untextured", -1, 0}, BaseCase{"texture_past_the_end", 2, 0},
                                         BaseCase{"empty_texture", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeighReflections, MeshesAreWeighedApartAndBadIndicesSkipped) {
    Model model;
    model.textures.push_back(telling_texture());
    torv::scene::Mesh base;
    // 0.99 * 4 = 3.96 picks texel 15, whose alpha 255 is a weight of 1. Had this base counted for
    // the other mesh, its reflection would have kept its full colour, so a leak could not go
    // unnoticed.
    base.vertices = {vertex(0, 0, 0.99f, 0.99f)};
    // Index 99 has no vertex, so the base range needs the same check as the reflection range.
    base.indices = {0, 99};
    base.primitives = {primitive(0, 2, 0, 0)};
    torv::scene::Mesh other;
    other.vertices = {vertex(0, 0), vertex(0, 0, 0, 0, 0xFFFFFFFFu)};
    other.indices = {0, 5, 1};
    // The second range runs far past the indices.
    other.primitives = {primitive(0, 2, -1, 0x10), primitive(2, 0xFFFFFFF0u, -1, 0x10)};
    model.meshes = {base, other};
    weigh_reflections(model);
    // The other mesh has no base of its own: the base of the first mesh does not count.
    EXPECT_EQ(model.meshes[1].vertices[0].color, 0x40000000u);
    // This vertex is reached through the range that runs too far: its start is valid, so the range
    // is cut to the indices that exist and not dropped as a whole.
    EXPECT_EQ(model.meshes[1].vertices[1].color, 0xFF000000u);
}

TEST(WeighReflections, CoordinatesThatAreNotFiniteTakeTheFirstTexel) {
    Model model;
    model.textures.push_back(telling_texture());
    torv::scene::Mesh mesh;
    // Converting NaN or infinity to an integer is undefined in C++, so such coordinates must be
    // caught before the texel is computed. Here both fall back to 0, giving alpha 15.
    mesh.vertices = {vertex(0, 0, std::nanf(""), INFINITY), vertex(0, 0)};
    mesh.indices = {0, 1};
    mesh.primitives = {primitive(0, 1, 0, 0), primitive(1, 1, -1, 0x10)};
    model.meshes.push_back(mesh);
    weigh_reflections(model);
    EXPECT_EQ(model.meshes[0].vertices[1].color, scaled(kGrey, 15.0f / 255.0f));
}

TEST(FaceAnchors, ElevenPlacesAroundTheCar) {
    // The side offset is half the track plus half the tyre's width: 0.7 + 0.1 = 0.8 in front and
    // 0.8 + 0.2 = 1 at the rear.
    race::CarSpec spec;
    spec.wheelbase = 2.0f;
    spec.front_half_track = 0.7f;
    spec.front_tyre_width = 0.2f;
    spec.rear_half_track = 0.8f;
    spec.rear_tyre_width = 0.4f;
    const auto a = face_anchors(spec, {1.5f, 2.5f});
    // Each row is x, z and yaw in degrees, with the front at negative z. The axles lie half a
    // wheelbase from the centre, at -1 and 1, anchors 7 and 8 a quarter behind it at 0.5, and the
    // last two at the body's ends. Anchors at positive x are turned by 180.
    const std::array<std::array<float, 3>, kFaceAnchors> expected{{{0, 0, 0},
                                                                   {-0.8f, -1, 0},
                                                                   {0.8f, -1, 180},
                                                                   {-1.0f, 1, 0},
                                                                   {1.0f, 1, 180},
                                                                   {-0.8f, 0, 0},
                                                                   {0.8f, 0, 180},
                                                                   {-0.8f, 0.5f, 0},
                                                                   {0.8f, 0.5f, 180},
                                                                   {0, -1.5f, -90},
                                                                   {0, 2.5f, 90}}};
    for (std::size_t i = 0; i < kFaceAnchors; ++i) {
        EXPECT_FLOAT_EQ(a[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(a[i].z, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(a[i].yaw, expected[i][2]) << i;
    }
}

// The models carry no bytes of their own, which is enough for the tests of counts and names, and
// the file itself is still well formed.
Bytes set_of(std::size_t models) {
    test::MdlsSet set;
    set.models(std::vector<std::vector<std::uint8_t>>(models));
    return set.finish();
}

TEST(BuildModelSet, AtMostSixteenModels) {
    BuiltModelSet built;
    build_model_set(set_of(30), "stands", nullptr, built);
    ASSERT_EQ(built.models.size(), kMaxSetModels);
    // A model is named after the set, with its number after a # sign, counted from 0.
    EXPECT_EQ(built.models[3].name, "stands#3");
    EXPECT_TRUE(built.bones.empty());
    // -1 stands for no skinned model, since 0 is a valid model number.
    EXPECT_EQ(built.skinning, -1);

    BuiltModelSet few;
    build_model_set(set_of(3), "few", nullptr, few);
    EXPECT_EQ(few.models.size(), 3u);
}

TEST(BuildModelSet, SkinningIsTheLastSkinningSymbolOfASetWithBones) {
    test::MdlsSet set;
    set.models(std::vector<std::vector<std::uint8_t>>(3));
    // append_text gives the place of the text inside the set, and symbols and bones refer to names
    // by it. The two SKINNING entries can therefore share one text.
    const std::uint32_t skinning = set.append_text("SKINNING");
    const std::uint32_t body = set.append_text("body");
    // The two SKINNING entries name models 1 and 2 with "body" between them, so taking the first
    // match would give 1 and the test would fail.
    set.symbols({{skinning, 1}, {body, 0}, {skinning, 2}});
    const std::uint32_t bone = set.append_text("hip");
    test::MdlsSet::BoneRecord record;
    record.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    record.name = bone;
    // A bone is needed here for the symbol to count at all, as the second half of the test shows.
    set.bones({record});
    BuiltModelSet built;
    build_model_set(set.finish(), "driver", nullptr, built);
    ASSERT_EQ(built.bones.size(), 1u);
    ASSERT_EQ(built.symbols.size(), 3u);
    EXPECT_EQ(built.symbols[1].first, "body");
    EXPECT_EQ(built.skinning, 2);
    EXPECT_EQ(built.models.size(), 3u);

    // Without bones the symbol means nothing.
    test::MdlsSet plain;
    plain.models(std::vector<std::vector<std::uint8_t>>(1));
    const std::uint32_t name = plain.append_text("SKINNING");
    plain.symbols({{name, 0}});
    BuiltModelSet unskinned;
    build_model_set(plain.finish(), "plain", nullptr, unskinned);
    EXPECT_EQ(unskinned.skinning, -1);
}

TEST(BuildModelSet, DamagedSetsThrowAndKeepWhatWasBuilt) {
    BuiltModelSet built;
    Bytes bytes = set_of(2);
    // Twenty bytes cannot hold the set's header, so reading fails before a model is added to the
    // result.
    bytes.resize(20);
    EXPECT_THROW(build_model_set(bytes, "short", nullptr, built), torv::FormatError);
    EXPECT_TRUE(built.models.empty());
}

// The clip loops from 1 to its end at 4, and its program has one node, "body". Halving these bytes
// gives the damaged motion used below.
Bytes skeleton_file() {
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "idle";
    clip.end = 4;
    clip.loop_start = 1;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = test::Mot1Program().node("body").end(0);
    return test::mot1_file({object}).bytes;
}

TEST(MenuCarModels, SkeletonMotionsLoadedOnceFailuresIncluded) {
    LogCapture log;
    Bytes damaged = skeleton_file();
    damaged.resize(damaged.size() / 2);
    PageProject page({{"idle.mot", text_of(skeleton_file())}, {"bad.mot", text_of(damaged)}, {"text", "hello"}});
    MenuCarModels models(nullptr);
    // The failed lookup without a project is remembered under the file's name, which is why the
    // next call finds nothing even though the project now has the file. A new MenuCarModels is
    // needed to load it.
    EXPECT_EQ(models.skeleton_motion(nullptr, "Menu", "idle.mot"), nullptr);
    EXPECT_EQ(models.skeleton_motion(page.project.get(), "Menu", "idle.mot"), nullptr); // stays empty

    MenuCarModels fresh(nullptr);
    const race::SkeletonMotion* idle = fresh.skeleton_motion(page.project.get(), "Menu", "idle.mot");
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(idle->clips.size(), 1u);
    // The pointer stays the same between calls, so a caller may keep it while the object lives and
    // other motions are loaded on demand.
    EXPECT_EQ(fresh.skeleton_motion(page.project.get(), "Menu", "idle.mot"), idle);
    EXPECT_EQ(fresh.skeleton_motion(page.project.get(), "Menu", "text"), nullptr);
    EXPECT_EQ(fresh.skeleton_motion(page.project.get(), "Menu", "bad.mot"), nullptr);
    // The second request for the damaged motion is answered from memory, so it must not add
    // another log line.
    EXPECT_EQ(fresh.skeleton_motion(page.project.get(), "Menu", "bad.mot"), nullptr);
    EXPECT_EQ(log.starting("Car face motion bad.mot: ").size(), 1u);
    // The three are idle.mot, text and bad.mot: a failure takes up an entry just as a loaded
    // motion does.
    EXPECT_EQ(fresh.motion_count(), 3u);
}

TEST(MenuCarModels, SetsWithoutGpuStayEmpty) {
    PageProject page({{"stands.mdl", text_of(set_of(2))}});
    MenuCarModels models(nullptr);
    FaceModelSet* set = models.model_set(page.project.get(), "Menu", "stands.mdl");
    // Without a GPU the caller still gets a set to look into, not null, and asking again returns
    // that same empty set.
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->gpu_models.empty());
    EXPECT_EQ(set->skinning, -1);
    EXPECT_EQ(models.model_set(page.project.get(), "Menu", "stands.mdl"), set);

    // Without model motions nothing is added for empty sets; with motions, a missing
    // skeleton motion adds nothing either.
    menu::CarFaceSettings settings;
    settings.model_sets = {"stands.mdl", "missing.mdl"};
    menu::CarMotion motion;
    std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    std::vector<torv::render::DrawItem> items;
    models.add_model_motions(slots, settings, motion, page.project.get(), "Menu", {}, {}, {1, 1}, 0.5f, 1, items);
    EXPECT_TRUE(items.empty());
    // The three entries keep their default values and name no motion of the page, yet the slots
    // are still brought to three.
    motion.model_motions.resize(3);
    models.add_model_motions(slots, settings, motion, page.project.get(), "Menu", {}, {}, {1, 1}, 0.5f, 1, items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(slots.size(), 3u);
    motion.model_motions.resize(1);
    models.add_model_motions(slots, settings, motion, page.project.get(), "Menu", {}, {}, {1, 1}, 0.5f, 1, items);
    // Going from three entries to one keeps the extra slots, so an instance already made is not
    // lost when a face has fewer motions for a while.
    EXPECT_EQ(slots.size(), 3u); // never shortened
    // Both names were looked up while adding, and missing.mdl holds an entry as well, so it is not
    // searched for each time.
    EXPECT_EQ(models.set_count(), 2u);
}

} // namespace
} // namespace kelv
