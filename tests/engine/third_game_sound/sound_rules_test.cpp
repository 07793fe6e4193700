/*
 * Checks the rules that turn race state into sound levels, by running tables of inputs against
 * expected results. Positions become left and right gains with a priority, contacts become
 * strengths and clash volumes, and a wheel's surface picks which tyre loops sound. The rules build
 * on each other: the road noise inside wheel_loops has to agree with road_noise. NaN, infinite and
 * out-of-range inputs sit among the ordinary rows and have defined results too.
 */
#include "engine/third_game_sound/sound_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace torv::race {
namespace {

TEST(SoundRules, Placement) {
    // The rows fit a gain of 1 near the listener and 32 / distance farther out: 0.5 at 64, 0.1 at
    // 320. Straight ahead or behind, each side gets 0.7071 of it, so the squares add up to the
    // gain squared. Priority is 255 × (1 - gain), cut to an integer and never below 0: gain 0.5
    // gives 127.5, so 127, and silence gives 255.
    struct Case {
        float x, z, gain;
        float left, right;
        int priority;
        float dir_x, dir_z;
    } cases[] = {
        {0, 0, 1, 0.70710677f, 0.70710677f, 0, 0, -1},   // on the listener: pushed a little behind
        {-64, 0, 1, 0.5f, 0, 127, -1, 0},
        {64, 0, 1, 0, 0.5f, 127, 1, 0},
        {0, 10, 1, 0.70710677f, 0.70710677f, 0, 0, 1},
        {0, -320, 1, 0.070710677f, 0.070710677f, 229, 0, -1},
        {0, 10, 2, 1.4142135f, 1.4142135f, 0, 0, 1},      // loud: priority 0
        {0, 10, NAN, 0, 0, 255, 0, 1},
        {NAN, 0, 1, 0, 0, 255, 0, 1},                     // no place: silent
        {INFINITY, 0, 1, 0, 0, 255, 0, 1},
    };
    for (const Case& c : cases) {
        const VoicePlace p = place_voice(c.x, c.z, c.gain);
        EXPECT_NEAR(p.left, c.left, 2e-6f) << c.x << " " << c.z;
        EXPECT_NEAR(p.right, c.right, 2e-6f) << c.x << " " << c.z;
        EXPECT_EQ(p.priority, c.priority) << c.x << " " << c.z;
        EXPECT_NEAR(p.dir_x, c.dir_x, 1e-6f) << c.x << " " << c.z;
        EXPECT_NEAR(p.dir_z, c.dir_z, 1e-6f) << c.x << " " << c.z;
    }
    struct Distance {
        float x, z, gain;
    } distances[] = {{0, 0, 1}, {30, 0, 1}, {0, 64, 0.5f}, {-120, 160, 0.16f}, {NAN, 1, 0}, {INFINITY, 0, 0}};
    for (const Distance& d : distances) EXPECT_FLOAT_EQ(distance_gain(d.x, d.z), d.gain) << d.x << " " << d.z;
}

TEST(SoundRules, RoadNoiseImpactsAndClashes) {
    // Volume tops out at 0.3 and pitch stays between 0.5 and 1; the fast and the NaN rows reach
    // these ends.
    struct Road {
        float roughness, speed, volume, pitch;
    } roads[] = {{0.245f, 30, 0.172125f, 0.825f}, {1, 100, 0.3f, 1}, {0.1f, -5, 0.0031875f, 0.5f},
                 {NAN, NAN, 0, 0.5f}, {0.5f, INFINITY, 0.3f, 1}};
    for (const Road& r : roads) {
        const RoadNoise n = road_noise(r.roughness, r.speed);
        EXPECT_NEAR(n.volume, r.volume, 1e-6f) << r.roughness << " " << r.speed;
        EXPECT_NEAR(n.pitch, r.pitch, 1e-6f) << r.roughness << " " << r.speed;
    }
    // Only the size of the force counts, not its sign. The wall rule jumps from 0 at 9999 to 0.2
    // at 10000 instead of fading in, and large forces stop at 1.
    struct Strength {
        float (*rule)(float);
        float force, strength;
    } strengths[] = {{wall_strength, 9999, 0}, {wall_strength, 10000, 0.2f}, {wall_strength, -80000, 1},
                     {car_strength, -15000, 1}, {car_strength, 1499, 0}, {car_strength, 3750, 0.5f},
                     {car_strength, NAN, 0}, {wall_strength, INFINITY, 1}};
    for (const Strength& s : strengths) EXPECT_FLOAT_EQ(s.rule(s.force), s.strength) << s.force;

    // Unlike in distance_gain, 32 / distance may exceed 1 here: at 16 units it doubles the volume.
    // The distance counts as at least 0.25, so 0 does not divide by zero, and the final volume is
    // held to 1.
    struct Clash {
        SoundView view;
        float strength, distance, volume;
    } clashes[] = {{SoundView::onboard_own, 1, 0, 1},        // 0.3 × 0.6 × 32 / 0.25 = 23.04
                   {SoundView::onboard_own, 1, 64, 0.09f},    // 0.3 × 0.6 × 32 / 64
                   {SoundView::chase_own, 0.5f, 16, 0.3f},    // 0.5 × 0.5 × 0.6 × 32 / 16
                   {SoundView::chase_other, 1, 1, 0},         // no clash gain in this view
                   {SoundView::tv, 1, NAN, 0}, {SoundView::tv, NAN, 1, 0}};
    for (const Clash& c : clashes)
        EXPECT_NEAR(clash_volume(c.view, c.strength, c.distance), c.volume, 1e-6f) << c.distance;
}

TEST(SoundRules, GainTableAndNames) {
    EXPECT_EQ(sfx_gain(SoundView::onboard_own, SfxChannel::engine), 3.0f);
    EXPECT_EQ(sfx_gain(SoundView::tv, SfxChannel::variant), 3.3f);
    EXPECT_EQ(sfx_gain(SoundView::chase_own, SfxChannel::wind), 1.4f);
    EXPECT_EQ(sfx_gain(SoundView::chase_other, SfxChannel::spare), 0.6f);
    EXPECT_EQ(sfx_gain(SoundView::onboard_own, SfxChannel::off_road), 1.4f);
    // Values outside the enums give a gain of 0.
    EXPECT_EQ(sfx_gain(static_cast<SoundView>(5), SfxChannel::engine), 0.0f);
    EXPECT_EQ(sfx_gain(SoundView::tv, static_cast<SfxChannel>(15)), 0.0f);

    const char* loops[] = {"on_skill", "off_skill", "off_roadnoiz", "rumble", "on_road", "rain_noiz", ""};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(tyre_loop_effect(static_cast<TyreLoop>(i)), loops[i]) << i;
    EXPECT_STREQ(tyre_loop_effect(static_cast<TyreLoop>(-1)), "");
    // An out-of-range mood gives a null pointer while an out-of-range loop gives an empty string,
    // so callers need a different test for each.
    EXPECT_EQ(mood_effect(0), nullptr);
    EXPECT_EQ(mood_effect(11), nullptr);
    EXPECT_STREQ(mood_effect(1), "pod_wink");
    EXPECT_STREQ(mood_effect(8), "pod_kowai1");
    EXPECT_STREQ(mood_effect(10), "pod_nemui");
}

TEST(SoundRules, WheelLoopsBySurface) {
    // touching decides only the road noise: surface 0 off the ground keeps its squeal loop at the
    // same level. Surfaces 10, 15, -3 and 99 leave the loops silent.
    struct Case {
        int surface;
        bool touching;
        int loop;       // the loop that squeals, -1 none
        float gain;     // its kGains entry in the onboard_own view
        bool road;      // road noise sounds
    } cases[] = {
        {0, true, 0, 0.6f, true},   {0, false, 0, 0.6f, false}, {7, true, 0, 0.6f, true},  {9, true, 0, 0.6f, true},
        {1, true, 3, 1.4f, false},  {13, true, 3, 1.4f, false}, {2, true, 1, 0.8f, false}, {4, true, 1, 0.8f, false},
        {5, true, 2, 1.4f, false},  {6, true, 5, 0.9f, false},  {14, true, 5, 0.9f, false},
        {10, true, -1, 0, false},   {15, true, -1, 0, false},   {-3, true, -1, 0, false},  {99, true, -1, 0, false},
    };
    for (const Case& c : cases) {
        // The last two values are speed and roughness, the reverse of road_noise's order; that
        // pair gives the 0.172125 and 0.825 used below.
        const WheelSound wheel{c.surface, c.touching, 0.5f, 1.2f, 30, 0.245f};
        const auto levels = wheel_loops(SoundView::onboard_own, wheel, 2);
        for (int k = 0; k < kTyreLoops; ++k) {
            const LoopLevel& l = levels[static_cast<std::size_t>(k)];
            if (k == c.loop) {
                EXPECT_FLOAT_EQ(l.volume, c.gain * 0.5f) << c.surface;
                EXPECT_FLOAT_EQ(l.pitch, 2.4f) << c.surface;
            } else if (k == static_cast<int>(TyreLoop::on_road) && c.road) {
                EXPECT_NEAR(l.volume, 0.172125f * 0.9f, 1e-6f) << c.surface;
                EXPECT_FLOAT_EQ(l.pitch, 0.825f * 2) << c.surface;
            } else {
                // A silent loop keeps pitch 1; the pitch factor of 2 reaches only loops that
                // sound.
                EXPECT_EQ(l.volume, 0) << c.surface << " loop " << k;
                EXPECT_EQ(l.pitch, 1) << c.surface << " loop " << k;
            }
        }
    }
}

} // namespace
} // namespace torv::race
