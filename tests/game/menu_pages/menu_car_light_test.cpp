// Car face lighting without a GPU: the stage's lights and shadow values, the soft shadow's
// layers and tyre contacts, the shadow settings handed to the visual and the reflection's
// strengths.

#include "game/menu_pages/menu_car_light.h"
#include "game/menu_pages/menu_car_stage.h"
#include "game/menu_widgets/stage_motion.h"
#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv {
namespace {

using torv::render::DrawItem;
using Value = menu::StageMotion::Value;

// Stands for a broken value in a motion. NaN fails each ordered comparison and is not equal to
// itself, so plain clamping or a plain equality check does not handle it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Value constant(float v) { return Value{v, -1}; }

// A light motion whose light 0 sits at `position`, with the named values given.
menu::StageMotion light_motion(std::array<float, 3> position, std::map<std::string, float> named = {}) {
    menu::StageMotion motion;
    menu::StageMotion::Light light;
    for (std::size_t k = 0; k < 3; ++k) {
        light.position[k] = constant(position[k]);
        // Each channel and each kind of colour gets its own value: ambient 0.1, 0.2, 0.3, diffuse
        // 0.2, 0.4, 0.6 and specular 0.3, 0.6, 0.9. A mix-up within one kind is then visible.
        light.ambient[k] = constant(0.1f * float(k + 1));
        light.diffuse[k] = constant(0.2f * float(k + 1));
        light.specular[k] = constant(0.3f * float(k + 1));
    }
    light.has_position = true;
    // Only slot 0 is filled. Tests that need more lights copy it, and the slots left out count as
    // lacking.
    motion.lights[0] = light;
    for (const auto& [name, v] : named) motion.named[name] = constant(v);
    return motion;
}

std::unique_ptr<race::CarVisual> visual() {
    auto car = race::CarVisual::make_unuploaded(nullptr, test::shadowed_box_car(), {}, race::CarSpec{}, {}, "C");
    // Each call uploads one part and returns true while there is more to do, so the empty loop
    // runs the upload to its end. No GPU device is involved: the visual was made with a null one.
    while (car->upload_one()) {
    }
    race::CarVisual::Shadow shadow;
    // Shadows have to be switched on here, since a default Shadow adds no items. This call also
    // counts in shadow_calls(), so tests take the count before they compare.
    shadow.on = true;
    shadow.strength = 1;
    car->set_shadow(shadow);
    return car;
}

// The default pose: the body at ride height over the origin, wheels where the spec puts them.
race::CarState pose() {
    const race::CarSpec spec;
    race::CarState state;
    state.position = {0, 0.13f, 0};
    state.forward = {0, 0, -1}; // front wheels on the negative z side
    const float y = spec.front_tyre_radius;
    // The wheels run front left, front right, rear left, rear right. With the car facing negative
    // z, the front pair has the negative z and the left wheels the negative x.
    state.wheels[0].position = {-spec.front_half_track, y, -spec.wheelbase / 2};
    state.wheels[1].position = {spec.front_half_track, y, -spec.wheelbase / 2};
    state.wheels[2].position = {-spec.rear_half_track, y, spec.wheelbase / 2};
    state.wheels[3].position = {spec.rear_half_track, y, spec.wheelbase / 2};
    return state;
}

// Marked as the stage's floor layers are.
bool stage_layer(const DrawItem& item) {
    DrawItem marked;
    // The expected marks come from mark_stage_layer itself, so the check stays right if the values
    // it sets change.
    mark_stage_layer(marked);
    return item.pinned == marked.pinned && item.backdrop == marked.backdrop;
}

torv::render::Vec3 apply(const torv::render::Mat4& m, torv::render::Vec3 p) { return m.transform_point(p); }

TEST(CarFaceLight, LightAboveTheCarOrLowGivesNoSlant) {
    using P = std::array<float, 3>;
    // The first two lights stand straight overhead, so sideways over height is 0. The last two are
    // low: normalised, their heights are about 0.196 and 0.164, and the slant is dropped instead
    // of growing very long.
    for (const P position : {P{0, 1, 0}, P{0, 5, 0}, P{1, 0.2f, 0}, P{-3, 0.5f, 0}}) {
        menu::FaceView view;
        const menu::StageMotion motion = light_motion(position);
        const CarFaceLight light = stage_light(view, &motion, 0);
        EXPECT_EQ(light.slant, (std::array<float, 3>{0, 0, 0})) << position[0] << "," << position[1];
        // Softness depends on the stage having a light, not on its height, so it stays on even
        // where the slant is dropped.
        EXPECT_TRUE(light.soft);
    }
}

TEST(CarFaceLight, SlantFollowsAHighLightSideways) {
    menu::FaceView view;
    const menu::StageMotion motion = light_motion({3, 4, 0}); // normalised (0.6, 0.8, 0)
    const CarFaceLight light = stage_light(view, &motion, 0);
    EXPECT_NEAR(light.light[0], 0.6f, 1e-6f);
    // The shadow falls away from the light, by its sideways part over its height: -0.6 / 0.8 =
    // -0.75 for each unit of height.
    EXPECT_NEAR(light.slant[0], -0.75f, 1e-6f);
    EXPECT_EQ(light.slant[1], 0);
    EXPECT_EQ(light.slant[2], 0);
}

TEST(CarFaceLight, StageLightsReplaceTheLayoutsAndSwitchOffTheSlotsItLacks) {
    menu::FaceView view;
    view.world_ambient = {0.5f, 0.5f, 0.5f};
    view.lights[1].enabled = true;
    view.lights[1].diffuse = {0.9f, 0.8f, 0.7f};
    view.lights[2].enabled = true;
    menu::StageMotion motion = light_motion({0, 2, 0});
    // Slot 2 is a copy of slot 0 with one diffuse channel changed, so a slot filled from the wrong
    // light would be noticed. Slot 1 is left lacking.
    motion.lights[2] = motion.lights[0];
    motion.lights[2].diffuse[1] = constant(0.75f);
    stage_light(view, &motion, 0);
    EXPECT_EQ(view.world_ambient, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(view.lights[0].enabled);
    // The view gets the motion's position as it is, with a fourth component of 0. Only the
    // direction in the returned light is normalised.
    EXPECT_EQ(view.lights[0].position, (std::array<float, 4>{0, 2, 0, 0}));
    EXPECT_FLOAT_EQ(view.lights[0].ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(view.lights[0].specular[1], 0.6f);
    EXPECT_FALSE(view.lights[1].enabled);
    // A lacking slot is just disabled. Its layout colours are left in place.
    EXPECT_EQ(view.lights[1].diffuse, (std::array<float, 3>{0.9f, 0.8f, 0.7f}));
    EXPECT_TRUE(view.lights[2].enabled);
    EXPECT_FLOAT_EQ(view.lights[2].diffuse[1], 0.75f);
}

TEST(CarFaceLight, WithoutStageLightsTheViewStaysAndNothingIsSoft) {
    menu::FaceView view;
    view.world_ambient = {0.5f, 0.5f, 0.5f};
    const menu::StageMotion empty;
    // A motion without lights has to act like no motion at all, so both go through the same
    // checks.
    for (const menu::StageMotion* motion : {static_cast<const menu::StageMotion*>(nullptr), &empty}) {
        const CarFaceLight light = stage_light(view, motion, 0);
        EXPECT_FALSE(light.soft);
        EXPECT_EQ(light.slant, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(light.darkness, 0);
        EXPECT_EQ(light.blur, 0);
    }
    EXPECT_EQ(view.world_ambient, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct StrengthCase {
    const char* name;
    float bottom;
    float strength;
};

class SoftLayerStrength : public testing::TestWithParam<StrengthCase> {};

TEST_P(SoftLayerStrength, IsAMultipleOfOne64th) {
    menu::FaceView view;
    const menu::StageMotion motion = light_motion({0, 1, 0}, {{"bottomShadow", GetParam().bottom}});
    // Multiples of 1/64 are exact in a float, so the comparison can be exact.
    EXPECT_EQ(stage_light(view, &motion, 0).strength, GetParam().strength);
}

// The value is multiplied by 64, rounded, and kept from 1 to 64. So 0.005 gives 0.32, rounds to 0
// and is raised to 1, and 0.5 + 0.5 / 64 gives 32.5 and rounds up to 33. The lower end never
// reaches 0, which matters because the shadow's factor is one over the strength.
INSTANTIATE_TEST_SUITE_P(Bottoms, SoftLayerStrength,
                         testing::Values(StrengthCase{"almost_none", 0.005f, 1 / 64.0f},
                                         StrengthCase{"half", 0.5f, 32 / 64.0f},
                                         StrengthCase{"above_one", 2.0f, 1.0f},
                                         StrengthCase{"negative", -4.0f, 1 / 64.0f},
                                         StrengthCase{"rounded_half_away", 0.5f + 0.5f / 64, 33 / 64.0f},
                                         StrengthCase{"not_a_number_takes_the_default", kNaN, 45 / 64.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CarFaceLight, StageShadowValuesFallBackToTheirDefaults) {
    menu::FaceView view;
    const menu::StageMotion plain = light_motion({0, 1, 0});
    const CarFaceLight d = stage_light(view, &plain, 0);
    EXPECT_EQ(d.strength, 45 / 64.0f); // 0.7 x 64 = 44.8
    EXPECT_FLOAT_EQ(d.darkness, 0.6f);
    EXPECT_EQ(d.blur, 0);
    const menu::StageMotion odd =
        light_motion({0, 1, 0}, {{"shadowDarkness0", 3}, {"shadowBlur0", -2}});
    // Values out of range are clamped to the nearest end: darkness 3 becomes 1 and blur -2 becomes
    // 0.
    const CarFaceLight o = stage_light(view, &odd, 0);
    EXPECT_EQ(o.darkness, 1);
    EXPECT_EQ(o.blur, 0);
    const menu::StageMotion nan = light_motion({0, 1, 0}, {{"shadowDarkness0", kNaN}, {"shadowBlur0", kNaN}});
    // NaN has no nearest end, so it takes the default instead, as if the value were not named at
    // all.
    const CarFaceLight n = stage_light(view, &nan, 0);
    EXPECT_FLOAT_EQ(n.darkness, 0.6f);
    EXPECT_EQ(n.blur, 0);
}

TEST(CarFaceShadow, PlainShadowTakesLight0sColourAndTheOptionMotionsOpacity) {
    menu::FaceView view;
    // The first three numbers are the shadow's colour and the fourth its strength, which the
    // option motion's opacity replaces when there is one.
    view.lights[0].shadow = {0.1f, 0.2f, 0.3f, 0.4f};
    const CarFaceLight plain;
    const auto from_light = car_face_shadow(view, plain, std::nullopt);
    EXPECT_TRUE(from_light.on);
    EXPECT_EQ(from_light.colour, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(from_light.strength, 0.4f);
    EXPECT_EQ(from_light.factor, 0);
    EXPECT_EQ(car_face_shadow(view, plain, 0.25f).strength, 0.25f);

    CarFaceLight soft;
    soft.soft = true;
    soft.strength = 16 / 64.0f;
    const auto layered = car_face_shadow(view, soft, 0.25f);
    EXPECT_EQ(layered.colour, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(layered.strength, 0.25f);
    // One over the strength: 1 / (16 / 64) = 4. A plain shadow keeps 0 here.
    EXPECT_EQ(layered.factor, 4.0f);
}

TEST(CarFaceShadow, UnchangedSettingsAreGivenOnce) {
    auto car = visual();
    const int before = car->shadow_calls();
    race::CarVisual::Shadow last;
    // The caller keeps both the last settings and whether any were given. The flag makes the first
    // call go through even if the settings happen to equal the untouched `last`.
    bool given = false;
    race::CarVisual::Shadow shadow;
    shadow.on = true;
    // Compared with ==, a NaN would differ from itself and the settings would be handed over in
    // each frame.
    shadow.strength = kNaN; // a NaN member is no change either
    for (int frame = 0; frame < 5; ++frame) give_shadow(*car, shadow, last, given);
    EXPECT_EQ(car->shadow_calls(), before + 1);
    shadow.colour[1] = 0.5f;
    give_shadow(*car, shadow, last, given);
    give_shadow(*car, shadow, last, given);
    EXPECT_EQ(car->shadow_calls(), before + 2);
    EXPECT_EQ(car->shadow().colour[1], 0.5f);
}

TEST(CarFaceReflection, StrengthsOnAndOffTheStage) {
    // A made-up address that is only stored and compared, never followed.
    auto* texture = reinterpret_cast<SDL_GPUTexture*>(0x10);
    torv::render::DrawOptions stage, turntable, none;
    set_reflection(stage, texture, true);
    set_reflection(turntable, texture, false);
    set_reflection(none, nullptr, true);
    EXPECT_EQ(stage.env_sphere, texture);
    EXPECT_EQ(stage.env_amount, 1.5f);
    // 8 / 15 as a float. Off the stage the pair is 1.3 and 11 / 13 instead.
    EXPECT_EQ(stage.reflection_amount, 0.53333336f);
    EXPECT_EQ(turntable.env_amount, 1.3f);
    EXPECT_FLOAT_EQ(turntable.reflection_amount, 11.0f / 13.0f);
    EXPECT_EQ(none.env_sphere, nullptr);
    // Without a texture the options keep their defaults, even with the stage flag set.
    EXPECT_EQ(none.env_amount, torv::render::DrawOptions{}.env_amount);
}

CarFaceLight soft_light(std::array<float, 3> position, float darkness, float blur) {
    menu::FaceView view;
    const menu::StageMotion motion =
        light_motion(position, {{"shadowDarkness0", darkness}, {"shadowBlur0", blur}});
    // Built by stage_light, so the values go through the same clamping as a stage's own.
    // bottomShadow is not named, so the strength is the default 45/64.
    return stage_light(view, &motion, 0);
}

TEST(CarSoftShadow, TwentyLayersWithFourContactsEachThenTheWheelShadows) {
    auto car = visual();
    const race::CarState state = pose();
    std::vector<DrawItem> base;
    car->add_shadow_items(base, state, nullptr);
    // The cast shadow, then the flat one (no under shadow at `under` 0).
    ASSERT_EQ(base.size(), 2u);

    // The address only marks which items are tyre contacts. It is never followed.
    const torv::render::GpuModel* tyre = reinterpret_cast<const torv::render::GpuModel*>(0x20);
    std::vector<DrawItem> items, scratch;
    add_car_shadows(items, *car, state, soft_light({0, 1, 0}, 0.6f, 0), tyre, scratch);
    ASSERT_EQ(items.size(), 20u * 5 + 1);
    float covered = 0;
    for (int n = 0; n < 20; ++n) {
        const DrawItem& layer = items[static_cast<std::size_t>(n * 5 + 4)];
        const int ring = n / 4 + 1;
        // Four layers share a ring and each ring has half the weight of the one before: 1/2, 1/4,
        // down to 1/32. Ring 1 gives 0.6 x 0.5 x 0.25 = 0.075 a layer, ring 5 about 0.0047, and
        // all twenty add up to 0.6 x 31/32 = 0.58125.
        const float a = 0.6f * std::ldexp(1.0f, 7 - ring) / 128 * 0.25f;
        if (n < 4) {
            EXPECT_FLOAT_EQ(a, 0.075f);
        }
        // A later layer only acts on the light that the earlier ones let through, so its opacity
        // is raised to make up for that: the second is 0.075 / 0.925, about 0.081. Where all
        // layers overlap, the total is then the plain sum of the weights.
        EXPECT_FLOAT_EQ(layer.opacity, a / (1 - covered)) << n;
        EXPECT_TRUE(stage_layer(layer));
        EXPECT_NE(layer.gpu_model, tyre);
        // The layer lies at n x 0.0005, just under its contacts at n x 0.0005 + 0.00025.
        EXPECT_NEAR(apply(layer.transform, {0.3f, 0, 0.2f}).y, n * 0.0005f, 1e-6f);
        for (int k = 0; k < 4; ++k) {
            const DrawItem& contact = items[static_cast<std::size_t>(n * 5 + k)];
            EXPECT_EQ(contact.gpu_model, tyre);
            EXPECT_EQ(contact.opacity, layer.opacity);
            EXPECT_TRUE(stage_layer(contact));
            // Contacts sit halfway to the next layer, so heights rise without a tie up to 0.00975
            // for the last contacts. The y of 0.7 put in has no effect, which shows that the tyre
            // model is pressed flat.
            EXPECT_NEAR(apply(contact.transform, {0.5f, 0.7f, -0.2f}).y, n * 0.0005f + 0.00025f, 1e-6f);
        }
        covered += a;
    }
    // The flat shadow follows unchanged.
    for (std::size_t k = 1; k < base.size(); ++k) {
        // base[0] is the cast shadow, whose place the layers take, so the comparison starts at
        // base[1], found at index 100.
        EXPECT_EQ(items[100 + k - 1].transform.m, base[k].transform.m);
        EXPECT_FALSE(stage_layer(items[100 + k - 1]));
    }
}

TEST(CarSoftShadow, ContactsSpanEachTyresWidthAtItsWheel) {
    auto car = visual();
    const race::CarState state = pose();
    const race::CarSpec spec;
    const auto* tyre = reinterpret_cast<const torv::render::GpuModel*>(0x20);
    std::vector<DrawItem> items, scratch;
    add_car_shadows(items, *car, state, soft_light({0, 1, 0}, 0.6f, 0), tyre, scratch);
    for (int k = 0; k < 4; ++k) {
        const auto& wheel = state.wheels[static_cast<std::size_t>(k)].position;
        const DrawItem& contact = items[static_cast<std::size_t>(k)];
        // (0, 0, 0) of the tyre model is the wheel's inner side, (1, 0, 0) its outer.
        const auto lo = apply(contact.transform, {0, 0, 0});
        const auto hi = apply(contact.transform, {1, 0, 0});
        // The model's x from 0 to 1 is stretched to the tyre's width and centred on the wheel:
        // half a width to each side.
        EXPECT_NEAR(lo.x, wheel[0] - spec.front_tyre_width / 2, 1e-6f);
        EXPECT_NEAR(hi.x, wheel[0] + spec.front_tyre_width / 2, 1e-6f);
        EXPECT_NEAR(lo.z, wheel[2], 1e-6f);
        // The model's z axis runs along the car's length, radius long.
        EXPECT_NEAR(apply(contact.transform, {0, 0, 1}).z - lo.z, spec.front_tyre_radius, 1e-6f);
    }
}

TEST(CarSoftShadow, BlurSpreadsTheLayersAcrossTheLightOnly) {
    auto car = visual();
    const race::CarState state = pose();
    std::vector<DrawItem> items, scratch;
    // Light 0 to the side (+x) and above: layers spread along z, the slant's x stays -L.x / L.y.
    const float blur = 16;
    add_car_shadows(items, *car, state, soft_light({3, 4, 0}, 0.6f, blur), nullptr, scratch);
    ASSERT_EQ(items.size(), 20u + 1);
    // The outermost spread is 16 x 15 x 0.0625 = 15 degrees, turned to radians by 0.017453292. Its
    // tangent over the light's height of 0.8 is about 0.335 for each unit of height.
    const float widest = std::tan(blur * 15 * 0.0625f * 0.017453292f) / 0.8f;
    float low = 0, high = 0;
    const torv::render::Vec3 top{0.5f, 0, 0.5f}; // a corner of the body's square
    std::vector<DrawItem> base;
    // Set to the slant without any spread, so `plain` is where the cast shadow would fall with no
    // blur, and the layers are measured from there.
    car->slant = {-0.75f, 0, 0};
    car->add_shadow_items(base, state, nullptr);
    const auto plain = apply(base[0].transform, top);
    for (std::size_t n = 0; n < 20; ++n) {
        // Without a tyre model each layer keeps the plane of the shadow items.
        const auto p = apply(items[n].transform, top);
        EXPECT_NEAR(p.y, race::CarVisual::kShadowHeight, 1e-6f);
        EXPECT_NEAR(p.x, plain.x, 1e-5f) << n;
        low = std::min(low, p.z - plain.z);
        high = std::max(high, p.z - plain.z);
    }
    // The body lies 0.13 above the floor, so the spread on the ground stays under 0.335 x 0.13,
    // about 0.044.
    EXPECT_LT(std::max(high, -low), widest * 0.13f + 1e-6f);
    // Together with the next check, this shows that the layers go to both sides of the unblurred
    // place.
    EXPECT_GT(high, 0);
    EXPECT_LT(low, 0);
}

TEST(CarSoftShadow, ALowLightCastsNoLayers) {
    auto car = visual();
    const race::CarState state = pose();
    std::vector<DrawItem> base;
    car->add_shadow_items(base, state, nullptr);
    std::vector<DrawItem> items, scratch;
    const auto* tyre = reinterpret_cast<const torv::render::GpuModel*>(0x20);
    // The first light's normalised height is about 0.05, too low to cast. The second has a NaN,
    // which must end the same way and not reach the transforms.
    for (const std::array<float, 3> position : {std::array<float, 3>{1, 0.05f, 0}, {kNaN, 1, 0}}) {
        // The list is emptied so that each round's items are counted alone.
        items.clear();
        add_car_shadows(items, *car, state, soft_light(position, 0.6f, 3), tyre, scratch);
        ASSERT_EQ(items.size(), 1u);
        for (std::size_t k = 0; k < 1; ++k) EXPECT_EQ(items[k].gpu_model, base[k + 1].gpu_model);
        // What is left is the flat shadow, base[1], exactly as the plain items have it.
        EXPECT_EQ(items[0].transform.m, base[1].transform.m);
    }
}

TEST(CarSoftShadow, WithoutSoftShadowsThePlainItemsFallAlongTheSlant) {
    auto car = visual();
    const race::CarState state = pose();
    CarFaceLight light;
    light.slant = {0.5f, 0, -0.25f};
    std::vector<DrawItem> items, scratch;
    add_car_shadows(items, *car, state, light, nullptr, scratch);
    ASSERT_EQ(items.size(), 2u);
    // The slant is left on the visual, where add_shadow_items picks it up.
    EXPECT_EQ(car->slant, light.slant);
    // The body's underside at 0.13 lands 0.11 along the slant from straight below.
    const auto p = apply(items[0].transform, {0, 0, 0});
    // The body's origin at height 0.13 moves by the slant times that height: 0.5 x 0.13 = 0.065 in
    // x and -0.25 x 0.13 = -0.0325 in z.
    EXPECT_NEAR(p.x, 0.5f * 0.13f, 1e-6f);
    EXPECT_NEAR(p.z, -0.25f * 0.13f, 1e-6f);
    EXPECT_NEAR(p.y, race::CarVisual::kShadowHeight, 1e-6f);
}

TEST(CarSoftShadow, AShadowSwitchedOffAddsNothing) {
    auto car = visual();
    // A default Shadow is off, which undoes what visual() switched on. The light is still soft, so
    // the switch has to hold back the layers as well as the flat shadow.
    car->set_shadow({});
    std::vector<DrawItem> items, scratch;
    add_car_shadows(items, *car, pose(), soft_light({0, 1, 0}, 0.6f, 0), nullptr, scratch);
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace kelv
