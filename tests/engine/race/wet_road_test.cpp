// The wet road's lamp streaks on the CPU: which lamps streak and with what strength, the
// streak's corners and colour worked by hand, the per-frame limit, and unusable values.
#include "engine/race/wet_road.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using torv::race::CarLampRecord;
using torv::race::CarLampSet;
using torv::race::WetRoad;
using torv::render::Mat4;

// The direction points down -z, away from an eye at the origin, so a lamp ahead gets a positive Q.
// The expected values take Q as direction · p / |p|, with p running from the eye to the lamp: (0,
// 0, -10) gives exactly 1.
CarLampRecord lamp_at(float x, float y, float z) {
    CarLampRecord l;
    l.halo_point = {x, y, z};
    l.direction = {0.0f, 0.0f, -1.0f};
    l.size_a = 0.2f;
    l.tint = {1.0f, 0.5f, 0.0f};
    return l;
}

// These settings leave the geometry easy to work by hand. With full width 1 and none 0, the half
// width is just size_a × Q. The vertex buffer is sized here, before the first make_streaks call,
// and the frame limit test checks that its size stays the same.
WetRoad streaking() {
    WetRoad road;
    road.settings.streak_intensity = 1.0f;
    road.settings.streak_width_full = 1.0f;
    road.settings.streak_width_none = 0.0f;
    road.settings.streak_top = 1.0f;
    road.settings.streak_length = 1.0f;
    road.streak_vertices.resize(WetRoad::kStreakVertices);
    return road;
}

TEST(WetRoadStreaks, CornersAndColourOfOneStreak) {
    WetRoad road = streaking();
    CarLampSet set;
    set.glow_lamps = {lamp_at(1.0f, 0.5f, -10.0f)};
    const std::vector<WetRoad::Car> cars{{&set, Mat4{}, Mat4{}, 0.0f, false}};
    // The road takes the view, the eye position and the cars. The car holds only a pointer to its
    // lamp set, so the set must outlive the call.
    ASSERT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, cars), 1u);
    // |p| = sqrt(101.25) = 10.06231; Q = 10 / |p| = 0.993808; u = 9.5 / 10: centre (0.95, 0.475)
    // at depth -9.5; half width 0.2 Q = 0.198762; top 0.475 + 0.5, bottom 0.475 - 1.
    const float want[4][2] = {{1.148762f, 0.975f}, {0.751238f, 0.975f}, {0.751238f, -0.525f}, {1.148762f, -0.525f}};
    // Corners run right top, left top, left bottom, right bottom, so u is 0 at the right edge and
    // 1 at the left.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        const auto& v = road.streak_vertices[static_cast<std::size_t>(k)];
        EXPECT_NEAR(v.position[0], want[k][0], 1e-5f) << k;
        EXPECT_NEAR(v.position[1], want[k][1], 1e-5f) << k;
        EXPECT_FLOAT_EQ(v.position[2], -9.5f) << k;
        EXPECT_EQ(v.uv[0], uv[k][0]) << k;
        EXPECT_EQ(v.uv[1], uv[k][1]) << k;
        EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 1})) << k;
        // red 0.993808 × 255 + 0.5 = 253.9, green half of it 127.2, blue 0
        EXPECT_EQ(v.color, 0xFF007FFDu) << k;
    }
    // Vertex 4 opens the second quad. A colour of 0 marks a quad that carries no streak this
    // frame.
    EXPECT_EQ(road.streak_vertices[4].color, 0u);

    // Placed by B × A and seen through a moved camera: the same streak, shifted.
    const std::vector<WetRoad::Car> moved{{&set, torv::render::translate({0, 0, 4}), torv::render::translate({3, 0, 0}),
                                           0.0f, false}};
    // The two car matrices add up to (3, 0, 4), which is also the eye, so the lamp keeps its place
    // relative to the camera. Vertices are in world space: corner 0 moves to x = 3 + 1.148762 and
    // z = 4 - 9.5 = -5.5.
    ASSERT_EQ(road.make_streaks(torv::render::translate({-3, 0, -4}), {3, 0, 4}, moved), 1u);
    EXPECT_NEAR(road.streak_vertices[0].position[0], 3.0f + 1.148762f, 1e-5f);
    EXPECT_NEAR(road.streak_vertices[0].position[2], 4.0f - 9.5f, 1e-5f);
}

TEST(WetRoadStreaks, WhichLampsStreak) {
    struct Case {
        const char* name;
        CarLampRecord lamp;
        bool streak;
    };
    CarLampRecord facing_back = lamp_at(0, 0, -10);
    facing_back.direction = {0, 0, 1};
    // Not-a-number compares false with everything, so a rejection test such as depth < 0.5 would
    // let it through. Both the sideways position and the depth are tried.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"in front", lamp_at(0, 0, -10), true},
        {"0.5 in front", lamp_at(0, 0, -0.5f), true},
        {"0.49 in front", lamp_at(0, 0, -0.49f), false},
        {"behind", lamp_at(0, 0, 3), false},
        {"Q below 0", facing_back, false},
        {"not a number", lamp_at(nan, 0, -10), false},
        {"depth not a number", lamp_at(0, 0, nan), false},
    };
    for (const Case& c : cases) {
        WetRoad road = streaking();
        CarLampSet set;
        set.glow_lamps = {c.lamp};
        EXPECT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, {{&set, Mat4{}, Mat4{}, 0.0f, false}}), c.streak ? 1u : 0u)
            << c.name;
    }
    // At the eye (nearer than 0.001; the 0.5 rule already keeps any such lamp out).
    WetRoad road = streaking();
    CarLampSet at_eye;
    at_eye.glow_lamps = {lamp_at(0, 0, 0)};
    EXPECT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, {{&at_eye, Mat4{}, Mat4{}, 0, false}}), 0u);
}

// Streaks come out in list order, switched lamps before halo lamps. A lamp with uses_level takes
// the car's level and streaks even when the car is not lit; the plain one needs lit and then has
// full strength, 255. Level 0 drops both switched lamps, lit or not, while the halo lamp streaks
// in each case.
TEST(WetRoadStreaks, StrengthsByLampList) {
    CarLampSet set;
    CarLampRecord with_level = lamp_at(0, 0, -10);
    with_level.uses_level = true;
    set.switched_lamps = {with_level, lamp_at(0, 0, -10)};
    set.halo_lamps = {lamp_at(0, 0, -10)};
    struct Case {
        float level;
        bool lit;
        std::vector<std::uint32_t> reds;  // per streak
    };
    // Red = trunc(Q a × 255 + 0.5) with Q = 1: level 0.5 gives 128, halo 0.3 gives 77.
    for (const Case& c : {Case{0.5f, true, {128, 255, 77}}, Case{0.5f, false, {128, 77}}, Case{0.0f, true, {77}}}) {
        WetRoad road = streaking();
        const std::size_t n = road.make_streaks(Mat4{}, {0, 0, 0}, {{&set, Mat4{}, Mat4{}, c.level, c.lit}});
        ASSERT_EQ(n, c.reds.size()) << c.level << c.lit;
        // Each streak owns four vertices, so 4 * i is its first corner; red is the low byte of the
        // colour.
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(road.streak_vertices[4 * i].color & 0xFFu, c.reds[i]) << i;
    }
}

TEST(WetRoadStreaks, AtMost128AFrameAndUnusableColoursAreBlack) {
    WetRoad road = streaking();
    CarLampSet set;
    // All thirty lamps are 10 ahead and at most 2.9 to the side, so each one qualifies. Five such
    // cars ask for 150 streaks, and only the limit of 128 can hold the count back.
    for (int i = 0; i < 30; ++i) set.glow_lamps.push_back(lamp_at(0.1f * static_cast<float>(i), 0, -10));
    const std::vector<WetRoad::Car> cars(5, WetRoad::Car{&set, Mat4{}, Mat4{}, 0.0f, false});
    EXPECT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, cars), 128u);
    // A later frame with fewer streaks clears the colours of the rest.
    EXPECT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, {cars[0]}), 30u);
    EXPECT_NE(road.streak_vertices[4 * 29].color, 0u);
    // Slot 30 held the second car's first lamp in the previous frame. Without the clearing, that
    // old streak would still be drawn.
    EXPECT_EQ(road.streak_vertices[4 * 30].color, 0u);
    ASSERT_EQ(road.streak_vertices.size(), WetRoad::kStreakVertices);

    // Converting not-a-number to an integer is undefined in C++, so such a colour has to be caught
    // before packing. The streak still counts and comes out opaque black.
    road.settings.streak_intensity = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(road.make_streaks(Mat4{}, {0, 0, 0}, {cars[0]}), 30u);
    EXPECT_EQ(road.streak_vertices[0].color, 0xFF000000u);
}

} // namespace
