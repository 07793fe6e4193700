/*
 * Checks how draw items become draw calls, one stage at a time: collect_visibles culls items into
 * a list of visible meshes, plan_draws orders their primitives into steps, and primitive_key picks
 * the pipeline state for one primitive. Models owns the fake models, item_of makes items that
 * point to them, and Scene supplies the camera and options and runs the collecting stage. Visibles
 * point back into the item vector and the models, so both must stay alive and in place until the
 * last check on them. The later tests add spinning items, which may get extra copies and a screen
 * rectangle.
 */
#include "engine/render/scene_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace torv::render {
namespace {

// The flags are the one thing that varies between test primitives, so a difference in steps or
// keys comes from them or from the item and options.
scene::Primitive primitive(std::uint32_t flags) {
    scene::Primitive p;
    p.index_count = 3;
    p.flags = flags;
    return p;
}

// The defaults give a bounding sphere of radius 1 around the item's own origin. The distances and
// rectangles expected below follow from this sphere and the item's position.
MeshInfo mesh(std::vector<std::uint32_t> flags, Vec3 center = {}, float radius = 1.0f, std::int32_t node = -1) {
    MeshInfo m;
    m.index_count = 3;
    m.node = node;
    m.sphere.center = {center.x, center.y, center.z};
    m.sphere.radius = radius;
    for (std::uint32_t f : flags) m.primitives.push_back(primitive(f));
    return m;
}

// Models with mesh records only; their buffers are stand-ins that are never used.
class Models {
public:
    // Each model sits in its own allocation, so the reference handed out stays valid when a later
    // add makes the vector grow. Tests rely on this when they hold two models at once, and items
    // keep raw pointers to them.
    GpuModel& add(std::vector<MeshInfo> meshes) {
        models_.push_back(std::make_unique<GpuModel>(std::move(meshes)));
        GpuModel& model = *models_.back();
        // The address only has to be non-null: a model without an index buffer is skipped when
        // collecting, so these models need something here to show up at all.
        model.vertex_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in_);
        model.index_buffer = reinterpret_cast<SDL_GPUBuffer*>(&stand_in_);
        return model;
    }
    // Runs before models_ is destroyed, so GpuModel's own cleanup finds null buffers instead of
    // pointers to an int that no GPU device created.
    ~Models() {
        for (auto& model : models_) {
            model->vertex_buffer = nullptr;
            model->index_buffer = nullptr;
        }
    }

private:
    int stand_in_ = 0;
    std::vector<std::unique_ptr<GpuModel>> models_;
};

// Keeps the address of the model, which must outlive the item. The default position lies 10 units
// straight ahead of the Scene camera.
DrawItem item_of(const GpuModel& model, Vec3 at = {0, 0, -10}) {
    DrawItem item;
    item.gpu_model = &model;
    item.transform = translate(at);
    return item;
}

// The camera sits at the origin and looks down -Z, so an item at z = -10 is 10 units ahead and one
// at z = 10 is behind it. The projection reaches from 0.1 to 1000; options.far is a separate limit
// that tests set on their own.
struct Scene {
    Mat4 view = look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    Mat4 projection = perspective(1.0f, 1.0f, 0.1f, 1000.0f);
    DrawOptions options;
    EncodeCounters counters;

    // Clears the counters first, so a check after a second call sees that call's numbers alone. It
    // passes a sample count of 0 and neither a half-width nor a rectangle list, which is why the
    // spin tests call collect_visibles directly.
    std::vector<Visible> collect(const std::vector<DrawItem>& items, ItemsKind kind = ItemsKind::all) {
        counters = {};
        return collect_visibles(items, options, view, projection, {0, 0, 0}, kind, 0, counters);
    }
};

// "v<visible>p<primitive>k<kind>", "reset" and "wire<visible>" in draw order.
std::vector<std::string> describe(const std::vector<DrawStep>& steps) {
    std::vector<std::string> out;
    for (const DrawStep& s : steps) {
        switch (s.type) {
        case DrawStep::Type::primitive:
            out.push_back("v" + std::to_string(s.visible) + "p" + std::to_string(s.primitive) + "k" +
                          std::to_string(static_cast<int>(s.kind)));
            break;
        case DrawStep::Type::depth_reset: out.push_back("reset"); break;
        case DrawStep::Type::wireframe: out.push_back("wire" + std::to_string(s.visible)); break;
        }
    }
    return out;
}

using Steps = std::vector<std::string>;

TEST(PlanDraws, WireframeTwoDrawsPinnedItemsSolidAndTheRestAsLines) {
    Models models;
    // Both meshes have edges, so the missing wire step for the grid comes from its pinned flag and
    // not from a lack of lines to draw.
    MeshInfo grid = mesh({0});
    grid.edge_count = 8;
    MeshInfo car = mesh({0, prim::kAlphaBlend});
    car.edge_count = 6;
    std::vector<DrawItem> items{item_of(models.add({grid})), item_of(models.add({car}))};
    items[0].pinned = 1;
    Scene s;
    s.options.wireframe = 2;
    auto visibles = s.collect(items);
    ASSERT_EQ(visibles.size(), 2u);
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)), (Steps{"v0p0k0", "wire1"}));
    // The same visibles are planned again, since plan_draws reads the wireframe option itself.
    // With 1 the car is drawn solid and its lines follow, while the pinned grid still gets no
    // lines.
    s.options.wireframe = 1;
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)), (Steps{"v0p0k0", "v1p0k0", "v1p1k0", "wire1"}));
}

// One primitive is planned as two steps, of kinds 1 and 2. Both keys are made from the same item,
// options and flags, so the DrawKind alone decides that the first writes depth and the second does
// not.
TEST(PlanDraws, TwoPassAlphaDrawsOpaqueFirstThenBlendedWithoutDepthWrites) {
    Models models;
    std::vector<DrawItem> items{item_of(models.add({mesh({0x105})}))};
    Scene s;
    auto visibles = s.collect(items);
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)), (Steps{"v0p0k1", "v0p0k2"}));
    const scene::Primitive& p = visibles[0].mesh->primitives[0];
    auto first = primitive_key(items[0], s.options, p, {DrawKind::AlphaFirstPass});
    auto second = primitive_key(items[0], s.options, p, {DrawKind::AlphaSecondPass});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->depth_write, 1);
    EXPECT_EQ(second->depth_write, 0);
    EXPECT_EQ(second->blend, 1);
}

// Within a group the opaque primitives of all meshes come before the translucent ones: v0p0 and
// v1p0 precede v0p1 and v1p1, although plain mesh order would give v0p0, v0p1, v1p0, v1p1. The
// group number alone does not join items; items 0 and 1 both have group 1 but form two groups.
TEST(PlanDraws, GroupsDrawTheirTranslucentPrimitivesTogetherAndResetDepth) {
    Models models;
    GpuModel& two = models.add({mesh({0, prim::kAlphaBlend}), mesh({0, prim::kAdditive})});
    GpuModel& one = models.add({mesh({prim::kAlphaBlend})});
    std::vector<DrawItem> items{item_of(two), item_of(one), item_of(one)};
    items[0].group = 1;
    items[0].reset_depth = 1;
    items[1].group = 1;  // no group_continues: a new group
    // Has no effect on the first plan, because item 2 continues this group and the flag of the
    // group's last item decides. That is why no reset follows v3p0k0 at first.
    items[1].reset_depth = 1;
    items[2].group = 1;
    items[2].group_continues = 1;
    Scene s;
    auto visibles = s.collect(items);
    // The model with two meshes gives visibles 0 and 1; the two items that share the other model
    // give 2 and 3.
    ASSERT_EQ(visibles.size(), 4u);
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)),
              (Steps{"v0p0k0", "v1p0k0", "v0p1k0", "v1p1k0", "reset", "v2p0k0", "v3p0k0"}));
    // The reset follows the last item of a group.
    items[2].reset_depth = 1;
    // No new collect is needed: the visibles point at the items, so the plan sees the changed
    // flag.
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)).back(), "reset");
    // Without the quad buffers there is no reset.
    EXPECT_EQ(describe(plan_draws(visibles, s.options, false)),
              (Steps{"v0p0k0", "v1p0k0", "v0p1k0", "v1p1k0", "v2p0k0", "v3p0k0"}));
}

// The distances are 10, 20, 10 and 5, which gives the order 1, 0, 2, 3. Items 0 and 2 tie at 10
// and must keep their list order; otherwise equally distant glass could swap places.
TEST(PlanDraws, SortedTranslucentsGoFarthestFirstAndKeepOrderAtEqualDistance) {
    Models models;
    GpuModel& glass = models.add({mesh({prim::kAlphaBlend})});
    std::vector<DrawItem> items{item_of(glass, {0, 0, -10}), item_of(glass, {0, 0, -20}), item_of(glass, {0, 0, -10}),
                                item_of(glass, {0, 0, -5})};
    items[1].opacity = 0.5f;  // translucent through opacity
    Scene s;
    s.options.sort_translucent = 1;
    auto visibles = s.collect(items);
    EXPECT_EQ(describe(plan_draws(visibles, s.options, true)), (Steps{"v1p0k0", "v0p0k0", "v2p0k0", "v3p0k0"}));
}

// The backdrop is second in the list, yet both of its primitives move ahead of item 0. The visible
// numbers still follow the item list, so only the plan reorders.
TEST(PlanDraws, BackdropsComeFirst) {
    Models models;
    std::vector<DrawItem> items{item_of(models.add({mesh({0})})), item_of(models.add({mesh({0, 0})}))};
    items[1].backdrop = 1;
    Scene s;
    EXPECT_EQ(describe(plan_draws(s.collect(items), s.options, true)), (Steps{"v1p0k0", "v1p1k0", "v0p0k0"}));
}

TEST(CollectVisibles, DropFarDropsTheWholeItemWhenOneMeshCrossesTheFarDistance) {
    Models models;
    // With the item at z = -5 the second sphere is centred 100 units away and spans 90 to 110, so
    // it crosses the limit of 100 set below. The first sphere, 5 units away, is well inside and is
    // dropped only because it belongs to the same item. Both meshes count as culled.
    GpuModel& model = models.add({mesh({0}, {0, 0, 0}), mesh({0}, {0, 0, -95}, 10.0f)});
    std::vector<DrawItem> items{item_of(model, {0, 0, -5})};
    items[0].drop_far = 1;
    Scene s;
    s.options.far = 100.0f;
    EXPECT_TRUE(s.collect(items).empty());
    EXPECT_EQ(s.counters.culled, 2);
    EXPECT_EQ(s.counters.visible, 0);
    items[0].drop_far = 0;  // without the drop the crossing mesh is kept
    EXPECT_EQ(s.collect(items).size(), 2u);
    EXPECT_EQ(s.counters.culled, 0);
}

TEST(CollectVisibles, FrustumAndDistanceCulling) {
    Models models;
    GpuModel& model = models.add({mesh({0})});
    // Each rejected item fails a different test: the second is only 10 units away but behind the
    // camera, and the third is in view but 50 units away, beyond the cull distance of 30.
    std::vector<DrawItem> items{item_of(model, {0, 0, -10}), item_of(model, {0, 0, 10}), item_of(model, {0, 0, -50})};
    Scene s;
    s.options.frustum_cull = 1;
    s.options.cull_distance = 30.0f;
    auto visibles = s.collect(items);
    ASSERT_EQ(visibles.size(), 1u);
    EXPECT_EQ(visibles[0].item, &items[0]);
    EXPECT_EQ(s.counters.culled, 2);
    // Pinning brings back the item behind the camera; the far item stays culled, so two remain.
    items[1].pinned = 1;  // never culled
    EXPECT_EQ(s.collect(items).size(), 2u);
}

TEST(CollectVisibles, SkipsItemsWithoutModelsOrBuffersAndUnknownParts) {
    Models models;
    GpuModel& model = models.add({mesh({0}, {}, 1.0f, 0), mesh({0}, {}, 1.0f, 1)});
    GpuModel& bare = models.add({mesh({0})});
    bare.index_buffer = nullptr;
    // The model has two meshes, with nodes 0 and 1. Neither 7 nor 65535 matches a mesh, so item 2
    // yields nothing and such a value must not be used as an index unchecked.
    std::vector<std::uint16_t> beyond{7, 65535};
    std::vector<std::uint16_t> second{1};
    std::vector<DrawItem> items{DrawItem{}, item_of(bare), item_of(model), item_of(model)};
    // Items hold pointers to the part lists, so both vectors must outlive the collect call.
    items[2].parts = &beyond;
    items[3].parts = &second;
    Scene s;
    auto visibles = s.collect(items);
    ASSERT_EQ(visibles.size(), 1u);
    EXPECT_EQ(visibles[0].mesh, &model.meshes[1]);
}

// Does not fix whether a mesh with a NaN or infinite position is kept, only that each of the two
// is counted exactly once, as visible or as culled.
TEST(CollectVisibles, NonFiniteTransformsAndCamerasDoNotCrash) {
    Models models;
    GpuModel& model = models.add({mesh({0, prim::kAlphaBlend})});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<DrawItem> items{item_of(model, {nan, 0, 0}), item_of(model, {inf, -inf, 0})};
    items[0].drop_far = 1;
    Scene s;
    s.options.frustum_cull = 1;
    s.options.far = 100.0f;
    s.options.sort_translucent = 1;
    s.view[12] = nan;
    s.projection[0] = inf;
    auto visibles = s.collect(items);
    EXPECT_EQ(s.counters.visible + s.counters.culled, 2);
    // NaN compares false with every number, so a plain less-than on distances is no valid sort
    // order. The call must still return when translucent sorting is on; its result is not checked.
    plan_draws(visibles, s.options, true);
}

// Only the sizes are checked. Asking for all gives two of the three items, as many as scene and
// after_scene give together, so all does not mean the whole list.
TEST(CollectVisibles, ItemKindsSelectTheirItems) {
    Models models;
    GpuModel& model = models.add({mesh({0})});
    std::vector<DrawItem> items{item_of(model), item_of(model), item_of(model)};
    items[1].after_scene = 1;
    items[2].spin_mask = 1;
    Scene s;
    EXPECT_EQ(s.collect(items, ItemsKind::all).size(), 2u);
    EXPECT_EQ(s.collect(items, ItemsKind::scene).size(), 1u);
    EXPECT_EQ(s.collect(items, ItemsKind::after_scene).size(), 1u);
    EXPECT_EQ(s.collect(items, ItemsKind::spin_mask).size(), 0u);  // no fx programs
}

// One row of the key table. Setup is a plain function pointer, so a lambda given for it cannot
// capture anything. The name becomes part of the test name, so it must be unique and made of
// letters, digits or underscores.
struct KeyCase {
    std::string name;
    std::uint32_t flags;
    void (*setup)(DrawItem&, DrawOptions&);
    PipelineKey expected;
};

// Starts from the key of an opaque primitive with default item and options, as the Opaque row
// confirms: cull 1 and depth write 1. Each row then sets only the fields its rule changes, so a
// new default in primitive_key has to be matched here.
PipelineKey key_with(void (*f)(PipelineKey&)) {
    PipelineKey k;
    k.cull = 1;
    k.depth_write = 1;
    f(k);
    return k;
}

// Carries no state; it turns each KeyCase into a test of its own, so one broken rule does not hide
// the others.
class PrimitiveKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PrimitiveKeyTable, FollowsTheKeyRules) {
    const KeyCase& c = GetParam();
    DrawItem item;
    DrawOptions options;
    c.setup(item, options);
    auto key = primitive_key(item, options, primitive(c.flags), {});
    ASSERT_TRUE(key.has_value());
    // Compares every byte, so fields that the message does not print, such as depth_bias or
    // gs_filter, are covered too. This works only while PipelineKey has no padding with unset
    // bytes, since padding would be compared as well.
    EXPECT_EQ(std::memcmp(&*key, &c.expected, sizeof(PipelineKey)), 0)
        << "blend " << int(key->blend) << " cull " << int(key->cull) << " depth " << int(key->depth_write)
        << " alpha " << int(key->alpha) << " coverage " << int(key->coverage) << " keep " << int(key->coverage_keep)
        << " plain " << int(key->plain) << " fx " << int(key->fx);
}

void none(DrawItem&, DrawOptions&) {}

// Several rows show which rule wins when two apply. Mirror swaps cull 1 to 2, but a forced cull of
// 0 stays 0. Depth-only and alpha-only primitives lose the blend their kAlphaBlend flag would
// give. With dest_alpha set, a clear colour alpha of 0 turns alpha 1 into coverage 1. A texture
// override drops fx 2 and selects gs_filter 2, and wheel_blur replaces fx_program 3 with fx 1. An
// item's alpha_blend changes only primitives that already blend, so an opaque one keeps blend 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrimitiveKeyTable,
    ::testing::Values(
        KeyCase{"Opaque", 0, none, key_with([](PipelineKey&) {})},
        KeyCase{"Multiply", 0x203, none, key_with([](PipelineKey& k) { k.blend = 3; })},
        KeyCase{"Additive", 0x3, none, key_with([](PipelineKey& k) { k.blend = 2; })},
        KeyCase{"AlphaBlend", 0x1, none, key_with([](PipelineKey& k) { k.blend = 1; })},
        KeyCase{"OpacityBlends", 0, [](DrawItem& i, DrawOptions&) { i.opacity = 0.5f; },
                key_with([](PipelineKey& k) { k.blend = 1; })},
        KeyCase{"AlphaBlendOne", 0x2, [](DrawItem& i, DrawOptions&) { i.alpha_blend = 1; },
                key_with([](PipelineKey& k) { k.blend = 5; })},
        KeyCase{"AlphaBlendOther", 0x1, [](DrawItem& i, DrawOptions&) { i.alpha_blend = 3; },
                key_with([](PipelineKey& k) { k.blend = 4; })},
        KeyCase{"AlphaBlendOpaqueStays", 0, [](DrawItem& i, DrawOptions&) { i.alpha_blend = 1; },
                key_with([](PipelineKey&) {})},
        KeyCase{"CullForced", 0, [](DrawItem&, DrawOptions& o) { o.cull_forced = 1; o.cull_value = 2; },
                key_with([](PipelineKey& k) { k.cull = 2; })},
        KeyCase{"ItemCullOff", prim::kItemCull, none, key_with([](PipelineKey& k) { k.cull = 0; })},
        KeyCase{"ItemCullBack", prim::kItemCull, [](DrawItem& i, DrawOptions&) { i.cull_back = 3; },
                key_with([](PipelineKey& k) { k.cull = 1; })},
        KeyCase{"MirrorSwaps", 0, [](DrawItem&, DrawOptions& o) { o.mirror = 1; },
                key_with([](PipelineKey& k) { k.cull = 2; })},
        KeyCase{"MirrorForcedNone", 0, [](DrawItem&, DrawOptions& o) { o.mirror = 1; o.cull_forced = 1; },
                key_with([](PipelineKey& k) { k.cull = 0; })},
        KeyCase{"NoDepthWrite", prim::kNoDepthWrite, none, key_with([](PipelineKey& k) { k.depth_write = 0; })},
        KeyCase{"BackdropNoDepthWrite", 0, [](DrawItem& i, DrawOptions&) { i.backdrop = 1; },
                key_with([](PipelineKey& k) { k.depth_write = 0; })},
        KeyCase{"DepthBias", prim::kDepthBias, none, key_with([](PipelineKey& k) { k.depth_bias = 1; })},
        KeyCase{"DepthOnly", prim::kDepthOnly | prim::kAlphaBlend, none,
                key_with([](PipelineKey& k) { k.depth_only = 1; })},
        KeyCase{"AlphaOnly", prim::kAlphaOnly | prim::kAlphaBlend, [](DrawItem& i, DrawOptions&) { i.dest_alpha = 1; },
                key_with([](PipelineKey& k) { k.alpha = 2; })},
        KeyCase{"DestAlphaAdd", 0x1002, [](DrawItem& i, DrawOptions&) { i.dest_alpha = 1; },
                key_with([](PipelineKey& k) { k.blend = 4; })},
        KeyCase{"DestAlphaKey", 0x1, [](DrawItem& i, DrawOptions&) { i.dest_alpha = 1; },
                key_with([](PipelineKey& k) { k.blend = 1; k.alpha = 1; })},
        KeyCase{"DestAlphaNoKey", 0x801, [](DrawItem& i, DrawOptions&) { i.dest_alpha = 1; },
                key_with([](PipelineKey& k) { k.blend = 1; })},
        KeyCase{"DestAlphaInAlphaView", 0x1, [](DrawItem& i, DrawOptions& o) { i.dest_alpha = 1; o.clear_color[3] = 0.0f; },
                key_with([](PipelineKey& k) { k.blend = 1; k.coverage = 1; })},
        KeyCase{"AlphaCutKeepsCoverage", 0, [](DrawItem&, DrawOptions& o) { o.alpha_cut = 1; },
                key_with([](PipelineKey& k) { k.coverage = 1; k.coverage_keep = 1; })},
        KeyCase{"AlphaCutDepthOnly", prim::kDepthOnly, [](DrawItem&, DrawOptions& o) { o.alpha_cut = 1; },
                key_with([](PipelineKey& k) { k.coverage = 1; k.depth_only = 1; })},
        KeyCase{"UnlitPlain", prim::kUnlit, [](DrawItem& i, DrawOptions&) { i.fx_program = 2; },
                key_with([](PipelineKey& k) { k.plain = 1; k.fx = 2; })},
        KeyCase{"PlainFilterWithOverride", prim::kUnlit,
                [](DrawItem& i, DrawOptions&) { i.fx_program = 2; i.texture_override = reinterpret_cast<SDL_GPUTexture*>(&i); },
                key_with([](PipelineKey& k) { k.plain = 1; k.gs_filter = 2; })},
        KeyCase{"FogWithoutVertexFogNotPlain", prim::kUnlit, [](DrawItem&, DrawOptions& o) { o.fog_on = 1; },
                key_with([](PipelineKey&) {})},
        KeyCase{"EnvMappedNeedsSphereEnv", prim::kUnlit | prim::kEnvMapped, none, key_with([](PipelineKey&) {})},
        KeyCase{"WheelBlurFx", prim::kUnlit, [](DrawItem& i, DrawOptions&) { i.wheel_blur = 1; i.fx_program = 3; },
                key_with([](PipelineKey& k) { k.fx = 1; })}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// An empty result means the primitive is not drawn for this item; with dest_alpha set, the
// AlphaOnly row above gets a key. The optional last argument reports whether the key writes
// destination alpha, and here only that flag is of interest.
TEST(PrimitiveKey, AlphaOnlyPrimitivesNeedDestAlphaItems) {
    DrawItem item;
    DrawOptions options;
    EXPECT_FALSE(primitive_key(item, options, primitive(prim::kAlphaOnly), {}).has_value());
    bool written = false;
    item.dest_alpha = 1;
    primitive_key(item, options, primitive(prim::kAlphaBlend), {}, &written);
    EXPECT_TRUE(written);
}

// Blend and depth bias are asked for but must not reach the key; only the cull mode, swapped from
// 1 to 2 by the mirror, carries over. The expected key starts from a plain PipelineKey because the
// key_with baseline would switch depth writes on.
TEST(PrimitiveKey, SpinMaskPassKeepsOnlyCull) {
    DrawItem item;
    DrawOptions options;
    options.mirror = 1;
    KeyContext context;
    context.spin_mask_pass = true;
    auto key = primitive_key(item, options, primitive(prim::kAlphaBlend | prim::kDepthBias), context);
    ASSERT_TRUE(key);
    PipelineKey expected;
    expected.cull = 2;
    expected.spin_copy = 1;
    expected.spin_mask = 1;
    EXPECT_EQ(std::memcmp(&*key, &expected, sizeof(PipelineKey)), 0);
}

// A plane is stored as a normal and an offset, and a point is inside when normal · point + offset
// is positive. With a unit normal that sum is a true distance, which can be compared with a sphere
// radius. No view matrix is applied, so the test point (0, 0, -10) is in camera space.
TEST(FrustumPlanes, AreNormalisedAndFaceInwards) {
    Mat4 vp = perspective(1.0f, 1.0f, 0.1f, 100.0f);
    FrustumPlanes planes = frustum_planes(vp);
    for (const auto& p : planes) {
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f);
        // A point straight ahead is inside every plane.
        EXPECT_GT(p[2] * -10.0f + p[3], 0.0f);
    }
}

} // namespace
} // namespace torv::render

namespace torv::render {
namespace {

// One spinning sphere of radius 1 at distance 10; the projection's horizontal scale is
// 1 / tan(0.5), so with a half-width of 320 its projected radius is about 58.5 pixels.
struct SpinCase {
    const char* name;
    std::int32_t samples;
    float spin;
    // With 0 the size on screen is unknown: the copies equal the sample count and no rectangle is
    // made.
    float half_width;
    std::int32_t copies;
    std::int32_t level;  // 0: no SpinRect
};

class SpinCopies : public ::testing::TestWithParam<SpinCase> {};

TEST_P(SpinCopies, CopiesDoubleWithTheSweepOnScreen) {
    const SpinCase& c = GetParam();
    Models models;
    std::vector<DrawItem> items{item_of(models.add({mesh({0})}))};
    items[0].spin = c.spin;
    Scene s;
    // Separate counters are used because this call bypasses Scene::collect, which cannot pass
    // samples, a half-width or a rectangle list.
    EncodeCounters counters;
    std::vector<SpinRect> rects;
    const std::vector<Visible> visibles = collect_visibles(items, s.options, s.view, s.projection, {0, 0, 0},
                                                           ItemsKind::scene, c.samples, counters, c.half_width, &rects);
    ASSERT_EQ(visibles.size(), 1u);
    EXPECT_EQ(visibles[0].copies, c.copies);
    // The weight is the number of copies for each sample: 32 copies over 4 samples give 8. It
    // never falls below 1.
    EXPECT_FLOAT_EQ(visibles[0].copy_weight, std::max(1.0f, static_cast<float>(c.copies) / c.samples));
    if (c.level == 0) {
        EXPECT_TRUE(rects.empty());
        return;
    }
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].item, &items[0]);
    EXPECT_EQ(rects[0].level, c.level);
    // The rectangle is in clip units. It takes the radius of 1 times 1.1 and divides by 9, the
    // depth of the sphere's near side (10 - 1), so half is about 0.224.
    const float scale = 1.0f / std::tan(0.5f);
    const float half = scale * 1.1f / 9.0f;
    EXPECT_NEAR(rects[0].rect[0], -half, 1e-5f);
    EXPECT_NEAR(rects[0].rect[1], -half, 1e-5f);
    EXPECT_NEAR(rects[0].rect[2], half, 1e-5f);
    EXPECT_NEAR(rects[0].rect[3], half, 1e-5f);
    // The sweep is in pixels and uses the centre depth of 10, not the near side. Its sign is
    // dropped: a spin of -0.02 gives about +1.17.
    EXPECT_NEAR(rects[0].sweep, std::fabs(c.spin) * scale / 10.0f * c.half_width, 1e-3f);
}

// The sweeps are about 29.3 pixels for a spin of 0.5, 2.9 for 0.05 and 1.2 for -0.02. The fast
// rows reach level 4 with either sample count, while the copies grow from 16 to 32 with four
// samples.
INSTANTIATE_TEST_SUITE_P(
    Table, SpinCopies,
    ::testing::Values(SpinCase{"no_half_width", 1, 0.5f, 0.0f, 1, 0}, SpinCase{"no_half_width_msaa", 4, 0.5f, 0.0f, 4, 0},
                      SpinCase{"fast_single_sample", 1, 0.5f, 320.0f, 16, 4},
                      SpinCase{"slow_single_sample", 1, 0.05f, 320.0f, 2, 2},
                      SpinCase{"fast_msaa", 4, 0.5f, 320.0f, 32, 4},
                      SpinCase{"barely_moving", 1, -0.02f, 320.0f, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpinRects, MeshesOfOneItemMergeAndAnotherItemAppends) {
    Models models;
    GpuModel& two = models.add({mesh({0}, {-2, 0, 0}), mesh({0}, {2, 0, 0}, 1.5f)});
    GpuModel& one = models.add({mesh({0})});
    std::vector<DrawItem> items{item_of(two), item_of(one, {0, 0, -20})};
    items[0].spin = 0.5f;
    items[1].spin = 0.02f;
    Scene s;
    EncodeCounters counters;
    std::vector<SpinRect> rects;
    collect_visibles(items, s.options, s.view, s.projection, {0, 0, 0}, ItemsKind::scene, 1, counters, 320.0f, &rects);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].item, &items[0]);
    // Each bound can be met by one mesh only: the right mesh lies wholly at positive x and the
    // left one at negative x. Passing both shows that the rectangle covers the two together.
    EXPECT_LT(rects[0].rect[0], -0.2f);  // the left mesh's edge
    EXPECT_GT(rects[0].rect[2], 0.3f);   // the larger right mesh's edge
    const float scale = 1.0f / std::tan(0.5f);
    // Both meshes are at depth 10, so the radius of 1.5 decides: about 43.9 pixels against 29.3
    // for the left mesh.
    EXPECT_NEAR(rects[0].sweep, 0.5f * 1.5f * scale / 10.0f * 320.0f, 1e-2f);  // the larger sweep
    EXPECT_EQ(rects[1].item, &items[1]);
    // Even a sweep of about 0.6 pixels, from a spin of 0.02 at distance 20, gets a rectangle of
    // its own at the lowest level.
    EXPECT_EQ(rects[1].level, 1);
}

// The centre is 0.5 ahead and the radius is 1, so the near side lies behind the eye, at depth
// -0.5, and dividing by it would give no usable rectangle. The mesh is still drawn, with as many
// copies as samples.
TEST(SpinRects, MeshAcrossTheEyeGetsSampleCopiesAndNoRect) {
    Models models;
    std::vector<DrawItem> items{item_of(models.add({mesh({0})}), {0, 0, -0.5f})};
    items[0].spin = 1.0f;
    Scene s;
    EncodeCounters counters;
    std::vector<SpinRect> rects;
    const auto visibles = collect_visibles(items, s.options, s.view, s.projection, {0, 0, 0}, ItemsKind::scene, 2,
                                           counters, 320.0f, &rects);
    ASSERT_EQ(visibles.size(), 1u);
    EXPECT_EQ(visibles[0].copies, 2);
    EXPECT_TRUE(rects.empty());
}

} // namespace
} // namespace torv::render
