#include "game/race/visuals/car_light.h"

#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using kelv::course::Runway;
using kelv::race::CarLight;
using torv::race::SunParams;

// A flat road at height 0 over x and z from -50 to 50 whose vertices all start their lamp
// lists at 0.
Runway road(std::vector<kelv::test::Rnw4::Lamp> lamps, std::vector<std::int16_t> refs, int per_vertex,
            std::uint8_t light = 0, std::uint8_t second = 0) {
    kelv::test::Rnw4 r = kelv::test::flat_road(1, 1, 100.0f, -50, -50);
    kelv::test::face_up(r);
    for (auto& v : r.vertices) {
        v.lamp_start = 0;
        v.light = light;
        v.second_light = second;
    }
    r.lamps = std::move(lamps);
    r.lamp_refs = std::move(refs);
    r.lamps_per_vertex = static_cast<std::uint16_t>(per_vertex);
    return Runway::parse(r.bytes());
}

SunParams sun() {
    SunParams s;
    s.valid = true;
    s.car_ambient = {0.1f, 0.1f, 0.1f};
    s.shadow_length = 2.0f;
    auto& l = s.car_lights[0];
    l.tail[2] = 0; // strength 1 / d
    l.tail[3] = 1;
    l.tail[8] = 0.5f;
    l.ambient = {0.2f, 0, 0};
    l.diffuse = {1, 1, 1};
    l.specular = {0.5f, 0.5f, 0.5f};
    return s;
}

kelv::test::Rnw4::Lamp point(float x, float y, float z, std::uint32_t kind = 0) {
    kelv::test::Rnw4::Lamp l;
    l.kind = kind;
    l.position = {x, y, z};
    l.direction = {0, -1, 0};
    l.positional = 1;
    return l;
}
kelv::test::Rnw4::Lamp flat(float x, float y, float z) {
    kelv::test::Rnw4::Lamp l = point(x, y, z);
    l.positional = 0;
    return l;
}

void expect_default(const CarLight& l) {
    EXPECT_FALSE(l.lit);
    EXPECT_FALSE(l.lamp_mode);
    EXPECT_EQ(l.scales, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(l.shade, 1.0f);
    EXPECT_EQ(l.lights.count, 0);
    EXPECT_TRUE(l.shadow_casts.empty());
}

TEST(CarLight, AnInvalidSunOrAConvertedRoadGiveTheDefaults) {
    const Runway r = road({point(0, 2, 0)}, {0}, 1);
    SunParams s = sun();
    s.valid = false;
    expect_default(kelv::race::car_light(r, s, {0, 0, 0}, 1));
    Runway converted = r;
    converted.road = std::make_shared<torv::course::Road>();
    expect_default(kelv::race::car_light(converted, sun(), {0, 0, 0}, 1));
    // Off the road there is no triangle.
    expect_default(kelv::race::car_light(r, sun(), {500, 0, 0}, 1));
}

TEST(CarLight, TheFourStrongestLampsLightInListOrderOnTies) {
    // Strengths: 0.5, 1 (not a point lamp), 0.25, 1, 0.8.
    const Runway r = road({point(0, 2, 0), flat(0, 1, 0), point(0, 4, 0), flat(1, 0, 0), point(0.75f, 1, 0)},
                          {0, 1, 2, 3, 4}, 5);
    const SunParams s = sun();
    const CarLight l = kelv::race::car_light(r, s, {0, 0, 0}, 1);
    EXPECT_TRUE(l.lit);
    EXPECT_TRUE(l.lamp_mode);
    ASSERT_EQ(l.lights.count, 4);
    EXPECT_EQ(l.lights.dir[0], (std::array<float, 3>{0, 1, 0})); // lamp 1
    EXPECT_EQ(l.lights.dir[1], (std::array<float, 3>{1, 0, 0})); // lamp 3
    EXPECT_FLOAT_EQ(l.lights.dir[2][0], 0.6f);                  // lamp 4, at 1.25
    EXPECT_FLOAT_EQ(l.lights.diffuse[2][0], 0.8f);
    EXPECT_FLOAT_EQ(l.lights.dir[3][1], 1.0f);                  // lamp 0, at 2
    EXPECT_FLOAT_EQ(l.lights.diffuse[3][0], 0.5f);
    EXPECT_FLOAT_EQ(l.lights.specular[3][0], 0.25f);
    EXPECT_FLOAT_EQ(l.lights.ambient[0], 0.1f + 1 * 0.2f + 1 * 0.2f + 0.8f * 0.2f + 0.5f * 0.2f);
    EXPECT_FLOAT_EQ(l.lights.ambient[1], 0.1f);
    ASSERT_EQ(l.shadow_casts.size(), 4u);
    EXPECT_FLOAT_EQ(l.shadow_casts[1][0], -2.0f);
    EXPECT_EQ(l.shadow_casts[1][1], 0.0f);
    EXPECT_FLOAT_EQ(l.shadow_casts[1][3], 0.5f);
    EXPECT_FLOAT_EQ(l.shadow_casts[2][0], -0.6f * 2.0f);
    EXPECT_FLOAT_EQ(l.shadow_casts[2][3], 0.5f * 0.8f);
    EXPECT_EQ(l.scales, (std::array<float, 3>{1, 1, 1}));
}

TEST(CarLight, NoLampInRangeStillLightsWithTheAmbient) {
    // Negative entries, entries past the lamps, a kind past 3 and a list shorter than the count.
    const Runway r = road({point(0, 2, 0, 7)}, {-1, 5, 0}, 9);
    const CarLight l = kelv::race::car_light(r, sun(), {0, 0, 0}, 1);
    EXPECT_TRUE(l.lit);
    EXPECT_TRUE(l.lamp_mode);
    EXPECT_EQ(l.lights.count, 0);
    EXPECT_EQ(l.lights.ambient, (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
    EXPECT_TRUE(l.shadow_casts.empty());
}

TEST(CarLight, ConeAnglesCutSpotLamps) {
    // A spot lamp 2 above a car at x = d, its axis given from the lit place toward the lamp (the
    // test takes its dot with the way from the car to the lamp): 180 never cuts, 0 passes only
    // on the axis.
    SunParams s = sun();
    s.car_lights[0].tail[0] = 2; // exponent
    auto strength = [&](float cone, float x) {
        s.car_lights[0].tail[1] = cone;
        auto lamp = point(0, 2, 0);
        lamp.direction = {0, 1, 0};
        const Runway r = road({lamp}, {0}, 1);
        const CarLight l = kelv::race::car_light(r, s, {x, 0, 0}, 1);
        return l.lights.count == 0 ? -1.0f : l.lights.diffuse[0][0];
    };
    EXPECT_FLOAT_EQ(strength(180, 3), 1 / std::sqrt(13.0f));
    EXPECT_FLOAT_EQ(strength(0, 0), 0.5f);
    EXPECT_EQ(strength(0, 0.01f), 0.0f);
    // Cone 60 passes c = 2 / sqrt(5) (26.6 degrees off the axis) with c squared.
    const float c = 2 / std::sqrt(5.0f);
    EXPECT_FLOAT_EQ(strength(60, 1), 1 / std::sqrt(5.0f) * c * c);
}

TEST(CarLight, SunModeWithoutCarAmbientGivesScalesAndShade) {
    const Runway r = road({}, {}, 0, 128, 64);
    SunParams s = sun();
    s.car_ambient = {0, 0, 0};
    s.car_light_mask = 1;
    s.car_light_directions[0] = {0, 1, 0};
    s.light_scale_pairs = {{{0.2f, 0.6f}, {0.45f, 0.1f}, {0.9f, 0.33f}}};
    s.shadow_level_0 = 0.3f;
    s.shadow_level_1 = 0.8f;
    float a = 0, b = 0;
    ASSERT_TRUE(r.light_at(0, 0, 1, a, b));
    const auto want = s.light_scale(a, b);
    const CarLight l = kelv::race::car_light(r, s, {0, 0, 0}, 1);
    EXPECT_FALSE(l.lit);
    EXPECT_FALSE(l.lamp_mode);
    EXPECT_EQ(l.scales, want);
    const float k = 0.3f + (0.8f - 0.3f);
    const float levels = std::fma(0.8f - 0.3f, a, 0.3f);
    EXPECT_EQ(l.shade, std::clamp(levels * b / k, 0.0f, 1.0f));

    // With a car ambient and a road darker than full light, the sun's car light is placed.
    s.car_ambient = {0.05f, 0.05f, 0.05f};
    const CarLight lit = kelv::race::car_light(r, s, {0, 0, 0}, 1);
    ASSERT_LT(want[0], 1.0f);
    EXPECT_TRUE(lit.lit);
    EXPECT_EQ(lit.lights.count, 1);
    EXPECT_FLOAT_EQ(lit.lights.diffuse[0][0], want[1]);
    EXPECT_FLOAT_EQ(lit.lights.specular[0][0], 0.5f * want[2]);
    EXPECT_EQ(lit.scales, (std::array<float, 3>{1, 1, 1}));
}

} // namespace
