// The photo pause's answers from the race: focus distances, the way a camera is cut short by
// a wall, an eye inside the car, the car's frame on the screen and the roadside places.

#include "game/race/photo/photo_hosting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::race {
namespace {

using torv::render::Mat4;
using torv::render::Vec3;

// A car 4.4 m long, 1.8 m wide and 1.3 m high, front toward -z.
const PhotoBox kBox{-0.9f, -0.2f, -2.2f, 0.9f, 1.3f, 2.2f};

// A wall across the z axis at z = `at`, 20 m on each side.
torv::race::Occluder wall_at(float at) {
    torv::scene::Mesh m;
    for (const auto& c : {std::array<float, 3>{-20, -20, at}, {20, -20, at}, {0, 20, at}}) {
        torv::scene::Vertex v;
        v.position = c;
        m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
        m.vertices.push_back(v);
    }
    torv::scene::Primitive p;
    p.index_count = 3;
    m.primitives.push_back(p);
    torv::race::Occluder o;
    o.add({m});
    o.build();
    return o;
}

// The view of an eye looking along -z.
Mat4 view_from(const Vec3& eye) { return torv::render::look_at(eye, {eye.x, eye.y, eye.z - 1}, {0, 1, 0}); }

TEST(PhotoFocus, AViewThatMissesTheCarWithoutShapesIsFiveHundredMetres) {
    const Mat4 body = torv::render::translate({0, 0, -10});
    const torv::race::Occluder none;
    EXPECT_EQ(photo_focus_at(&none, kBox, body, {5, 1, 0}, view_from({5, 1, 0})), 500.0f);
    EXPECT_EQ(photo_focus_at(nullptr, kBox, body, {5, 1, 0}, view_from({5, 1, 0})), 500.0f);
}

TEST(PhotoFocus, TheCarsNearFaceOrTheFirstWall) {
    const Mat4 body = torv::render::translate({0, 0, -10});
    const torv::race::Occluder none;
    // The rear face is at z = -10 + 2.2.
    EXPECT_NEAR(photo_focus_at(&none, kBox, body, {0, 1, 0}, view_from({0, 1, 0})), 7.8f, 1e-4f);
    // A wall 30 m ahead, the car elsewhere: the wall's distance, found by halving.
    const torv::race::Occluder wall = wall_at(-30);
    EXPECT_NEAR(photo_focus_at(&wall, kBox, body, {5, 1, 0}, view_from({5, 1, 0})), 30.0f, 1e-3f);
    // From inside the box the entry is behind the eye: 0.1.
    EXPECT_EQ(photo_focus_at(&none, kBox, body, {0, 1, -10}, view_from({0, 1, -10})), 0.1f);
}

TEST(PhotoSight, AWayStopsAFifteenthOfAMetreAndMoreShortOfAWall) {
    const torv::race::Occluder wall = wall_at(-10);
    const Vec3 at = photo_sight(&wall, {0, 1, 0}, {0, 1, -20});
    EXPECT_EQ(at.x, 0);
    EXPECT_NEAR(at.z, -10 + 0.15f, 1e-3f);
    // Open ways and shapeless courses give the end.
    const Vec3 open = photo_sight(&wall, {0, 1, 0}, {0, 1, -5});
    EXPECT_EQ(open.z, -5);
    const torv::race::Occluder none;
    EXPECT_EQ(photo_sight(&none, {0, 1, 0}, {0, 1, -20}).z, -20);
}

TEST(PhotoEye, InsideTheWidenedBoxDownToTheGround) {
    // The car turned a quarter about y and moved.
    const Mat4 body = torv::render::translate({10, 0, 0}) * torv::render::rotate_y(1.5707964f);
    struct Case {
        Vec3 point;
        bool inside;
    };
    for (const Case& c : {Case{{10, 0.5f, 0}, true}, Case{{10 + 2.3f, 0.5f, 0}, true}, Case{{10 + 2.6f, 0.5f, 0}, false},
                          Case{{10, 0.5f, 1.1f}, true}, Case{{10, 0.5f, 1.3f}, false}, Case{{10, -0.1f, 0}, true},
                          Case{{10, 1.5f, 0}, true}, Case{{10, 1.7f, 0}, false}})
        EXPECT_EQ(photo_eye_blocked(kBox, body, c.point, 0.25f), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
}

TEST(PhotoCarFrame, ACarAheadIsFramedAndACornerBehindPushesToTheEdge) {
    const Mat4 body = torv::render::translate({0, 0, -20});
    const auto ahead = photo_car_frame(kBox, body, view_from({0, 1, 0}), 1, 1);
    ASSERT_TRUE(ahead);
    EXPECT_NEAR((*ahead)[0], 0, 1e-5f);
    EXPECT_GT((*ahead)[2], -1);
    EXPECT_LT((*ahead)[4], 1);
    EXPECT_NEAR((*ahead)[0], ((*ahead)[2] + (*ahead)[4]) / 2, 1e-6f);
    // The eye beside the car's rear, looking ahead: the rear corners lie behind it, to the
    // left, so the frame reaches the left edge; the nose's corners end it 0.6 m left of the
    // eye, 2.52 m ahead.
    const Mat4 beside = torv::render::translate({-1.5f, 0, 1.0f});
    const auto cut = photo_car_frame(kBox, beside, view_from({0, 1, 0}), 1, 1);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)[2], -1.0f);
    EXPECT_NEAR((*cut)[4], -0.6f / 2.52f, 1e-4f);
    EXPECT_EQ((*cut)[3], -1.0f);
    EXPECT_EQ((*cut)[5], 1.0f);
    // A car well to the side is not framed.
    EXPECT_FALSE(photo_car_frame(kBox, torv::render::translate({50, 0, -20}), view_from({0, 1, 0}), 1, 1));
}

TEST(PhotoSpots, ASpotOverTheStartLineIsFoundOnBothSides) {
    ReplayScript script;
    script.spots.push_back({4, 1, 2, 3, 990, 1010, 0});
    script.spots.push_back({0, 5, 6, 7, 100, 200, 0});
    for (float d : {995.0f, 5.0f}) {
        const auto spots = photo_spots(script, d, 1000);
        ASSERT_EQ(spots.size(), 1u) << d;
        EXPECT_EQ(spots[0].flags, 4);
        EXPECT_EQ(spots[0].position.z, 3);
    }
    // Without a period only the plain range counts.
    EXPECT_TRUE(photo_spots(script, 5, 0).empty());
    EXPECT_EQ(photo_spots(script, 150, 0).size(), 1u);
}

TEST(PhotoSpots, AtMostSixtyThree) {
    ReplayScript script;
    script.spots.assign(100, ReplaySpot{0, 0, 0, 0, 0, 10, 0});
    script.spots[63].word = 9;
    EXPECT_EQ(photo_spots(script, 5, 0).size(), 63u);
}

} // namespace
} // namespace kelv::race
