// The course's ambience: emitters that are always on or wake for a stretch of the course
// (wrapping over the start line), weighted towards the leading cars, placed points with
// their distance law and pan, split-screen levels, tunnels and the reverb.

#include "game/sound/course_sound.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace kelv::audio {
namespace {

using torv::sound::CrssData;
using torv::sound::CrssEmitter;

// Along the course is the point's x.
bool along_x(const CourseSound::V3& p, float* distance) {
    *distance = p[0];
    return true;
}

CrssEmitter emitter(float from_x, float to_x, std::vector<std::array<float, 4>> points) {
    CrssEmitter e;
    e.from = {from_x, 0, 0};
    e.to = {to_x, 0, 0};
    e.points = std::move(points);
    return e;
}

CourseSound::Listener ear(CourseSound::V3 position = {0, 0, 0}) {
    CourseSound::Listener l;
    l.position = position;
    return l;
}

TEST(CourseSound, EffectNamesByLayout) {
    EXPECT_STREQ(CourseSound::effect_name(2, false), "crowds");
    EXPECT_STREQ(CourseSound::effect_name(3, false), "cheer");
    EXPECT_EQ(CourseSound::effect_name(2, true), nullptr);
    EXPECT_STREQ(CourseSound::effect_name(3, true), "crowds");
    EXPECT_EQ(CourseSound::effect_name(5, false), nullptr);
    EXPECT_EQ(CourseSound::effect_name(-1, true), nullptr);
}

TEST(CourseSound, StretchesWakeForCarsWeightedByOrder) {
    CrssData crss;
    crss.lists[2] = {emitter(5, 5, {{0, 0, 10, 1.0f}}), emitter(950, 30, {{0, 0, 10, 1.0f}}), emitter(100, 200, {{0, 0, 10, 1.0f}})};
    CourseSound course;
    course.load(crss, along_x, 1000);
    ASSERT_EQ(course.emitters[2].size(), 3u);
    const auto& e = course.emitters[2];
    EXPECT_EQ(e[0].from, e[0].to); // equal ends: always on
    EXPECT_EQ(e[1].from, 950.0f);
    EXPECT_EQ(e[1].to, 30.0f);
    EXPECT_EQ(e[2].from, 100.0f);

    course.update({ear()}, {990});
    EXPECT_EQ(e[0].fade, 1.0f);
    EXPECT_FLOAT_EQ(e[1].fade, 0.008333334f);
    EXPECT_EQ(e[2].fade, 0.0f);
    for (int i = 0; i < 200; ++i) course.update({ear()}, {10});
    EXPECT_EQ(e[1].fade, 1.0f);
    // Falling: 1/180 a frame.
    course.update({ear()}, {500});
    EXPECT_FLOAT_EQ(e[1].fade, 1.0f - 0.0055555557f);

    // Three cars in the stretch are capped at 1; the second car alone weighs 0.8.
    CourseSound three;
    three.load(crss, along_x, 1000);
    for (int i = 0; i < 200; ++i) three.update({ear()}, {150, 160, 170});
    EXPECT_EQ(three.emitters[2][2].fade, 1.0f);
    CourseSound second;
    second.load(crss, along_x, 1000);
    for (int i = 0; i < 200; ++i) second.update({ear()}, {500, 150});
    EXPECT_FLOAT_EQ(second.emitters[2][2].fade, 0.8f);
    // Without cars a stretch stays quiet.
    CourseSound none;
    none.load(crss, along_x, 1000);
    none.update({ear()}, {});
    EXPECT_EQ(none.emitters[2][2].fade, 0.0f);
}

TEST(CourseSound, PointsFallOffBeyond32MetresAndPan) {
    const auto level_at = [](float distance) {
        CrssData crss;
        crss.lists[4] = {emitter(0, 0, {{0, 0, distance, 0.5f}})};
        CourseSound course;
        course.load(crss, nullptr, 0);
        course.update({ear()}, {});
        return course.outputs[4];
    };
    const CourseSound::Output near = level_at(10);
    const CourseSound::Output far = level_at(64);
    EXPECT_FLOAT_EQ(near.left, 0.5f * std::sin(3.14159265f / 4));
    EXPECT_FLOAT_EQ(near.right, near.left);
    EXPECT_FLOAT_EQ(far.left, near.left / 2);

    CrssData crss;
    crss.lists[3] = {emitter(0, 0, {{20, 0, 0, 0.6f}})};
    CourseSound course;
    course.load(crss, nullptr, 0);
    course.update({ear()}, {});
    EXPECT_NEAR(course.outputs[3].left, 0.0f, 1e-6f); // on the right
    EXPECT_FLOAT_EQ(course.outputs[3].right, 0.6f);
    EXPECT_EQ(course.outputs[3].pitch, 1.0f); // cheering takes no Doppler

    // Beds: the first emitter's first point.
    CrssData beds;
    beds.lists[0] = {emitter(0, 0, {{0, 0, 500, 0.4f}}), emitter(0, 0, {{0, 0, 0, 0.9f}})};
    CourseSound bed;
    bed.load(beds, nullptr, 0);
    bed.update({ear()}, {});
    EXPECT_FLOAT_EQ(bed.outputs[0].left, 0.4f);
    EXPECT_FLOAT_EQ(bed.outputs[0].right, 0.4f);
    bed.float_layout = true;
    bed.update({ear()}, {});
    EXPECT_EQ(bed.outputs[0].left, 1.0f);
}

TEST(CourseSound, SplitScreenTunnelsAndReverb) {
    CrssData crss;
    crss.lists[2] = {emitter(0, 0, {{30, 0, 0, 0.5f}})};
    CourseSound course;
    course.load(crss, nullptr, 0);
    course.update({ear(), ear({60, 0, 0})}, {});
    EXPECT_EQ(course.outputs[2].left, course.outputs[2].right);
    EXPECT_FLOAT_EQ(course.outputs[2].left, 0.5f);
    EXPECT_EQ(course.outputs[2].pitch, 1.0f);

    CourseSound room;
    room.load(CrssData{}, nullptr, 0);
    EXPECT_TRUE(room.empty());
    CourseSound::Listener tunnel = ear();
    tunnel.ground = 1 << 3;
    room.update({tunnel}, {});
    EXPECT_EQ(room.tunnel1, 1.0f);
    EXPECT_FLOAT_EQ(room.reverb, 0.125f + 0.027777778f);
    for (int i = 0; i < 30; ++i) room.update({tunnel}, {});
    EXPECT_EQ(room.reverb, 0.5f);
    tunnel.ground = 2 << 3;
    room.update({tunnel}, {});
    EXPECT_EQ(room.tunnel1, 0.0f);
    EXPECT_EQ(room.tunnel2, 1.0f);
    EXPECT_EQ(room.reverb_target, 0.25f);
    tunnel.ground = 3 << 3 | 7;
    room.update({tunnel}, {});
    EXPECT_EQ(room.tunnel2, 0.0f);
    EXPECT_EQ(room.reverb_target, 0.25f);
    // Two listeners: the reverb goes back to the open air.
    room.update({tunnel, tunnel}, {});
    EXPECT_EQ(room.reverb_target, 0.125f);
}

// A listener moving towards a point at the speed of sound or faster (a hostile replay state)
// takes no Doppler term from it; slower listeners keep theirs.
TEST(CourseSound, AListenerAtOrAboveTheSpeedOfSoundTowardsAPointTakesNoDopplerTerm) {
    struct Case {
        float towards; // m/s along the direction to the point
        float pitch;
    };
    const float away = 1 + (331.45f / (331.45f + 33.145f) - 1) * 0.5f;
    const Case cases[] = {{-33.145f, away}, {331.45f, 1}, {331.4501f, 1}, {400, 1}, {1e30f, 1},
                          {std::numeric_limits<float>::infinity(), 1}};
    for (const Case& c : cases) {
        for (const float level : {0.5f, 0.0f}) {
            CrssData crss;
            crss.lists[2] = {emitter(0, 0, {{0, 0, 10, level}})};
            CourseSound course;
            course.load(crss, along_x, 1000);
            CourseSound::Listener l = ear();
            l.velocity = {0, 0, c.towards};
            course.update({l}, {});
            const float expected = level == 0 ? 1.0f : c.pitch;
            EXPECT_FLOAT_EQ(course.outputs[2].pitch, expected) << c.towards << " " << level;
        }
    }
}

} // namespace
} // namespace kelv::audio
