/*
 * Checks how a replay's lens effects are switched into the draw options. Each case runs setup with
 * a course's sun parameters first, because that call fills the course switches and the focus floor
 * that apply later combines with the pose, the view and the player's settings. An effect that any
 * one of these refuses must leave its part of the options alone. The expected results sit in
 * tables, one named row to a case, so a failure prints the row's name.
 */
#include "game/race/flow/replay_effects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kelv::race::EffectView;
using kelv::race::ReplayEffects;
using kelv::race::ReplayEffectSettings;
using kelv::race::ViewPose;
using torv::render::DrawOptions;

// The floor is the nearest focus the course allows in a replay, and it counts only while valid is
// set.
torv::race::SunParams sun(bool valid, bool haze, bool vignette, float floor = 4.0f) {
    torv::race::SunParams s;
    s.valid = valid;
    s.haze_on = haze;
    s.vignette_on = vignette;
    s.replay_focus_min = floor;
    return s;
}

// Haze is on here so that the depth of field cases differ only in the dof flag; the lens test
// overwrites it for each row.
ViewPose shot(bool dof, float focus = 12, float f_number = 2.8f) {
    ViewPose p;
    p.depth_of_field = dof;
    p.focus = focus;
    p.f_number = f_number;
    p.haze = true;
    return p;
}

TEST(ReplayEffects, SetupTakesTheCoursesSwitchesOnlyWithItsSunBlock) {
    ReplayEffects fx;
    fx.setup(sun(true, true, true, 6));
    EXPECT_TRUE(fx.haze_on);
    EXPECT_TRUE(fx.vignette_on);
    EXPECT_EQ(fx.focus_floor, 6);
    // Indices put in by hand stand for a batch left from an earlier course; the second setup has
    // to empty it along with the switches.
    fx.lens_batch.indices = {1, 2, 3};
    fx.setup(sun(false, true, true, 6));
    EXPECT_FALSE(fx.haze_on);
    EXPECT_FALSE(fx.vignette_on);
    EXPECT_EQ(fx.focus_floor, 0);
    EXPECT_TRUE(fx.lens_batch.indices.empty());
}

TEST(ReplayEffects, DepthOfFieldFollowsThePoseTheSettingAndTheView) {
    struct Case {
        const char* name;
        bool pose_dof;
        int setting;
        EffectView view;
        bool on;
        std::uint8_t standard;
    };
    // The view's first flag has to be true and its second false for the effect to run. Setting 1
    // gives console_levels 1 and setting 2 gives 0, while setting 0 turns the effect off.
    const std::vector<Case> cases = {
        {"standard", true, 1, {true, false}, true, 1},
        {"high", true, 2, {true, false}, true, 0},
        {"setting_off", true, 0, {true, false}, false, 0},
        {"pose_without_flag", false, 2, {true, false}, false, 0},
        {"pose_without_flag_standard", false, 1, {true, false}, false, 0},
        {"not_a_replay_view", true, 2, {false, false}, false, 0},
        {"plain", true, 2, {true, true}, false, 0},
    };
    for (const Case& c : cases) {
        ReplayEffects fx;
        fx.setup(sun(true, false, false, 20));
        DrawOptions options;
        // A copy of the defaults, so that the off rows can show focus and far were not written at
        // all.
        const DrawOptions untouched = options;
        ReplayEffectSettings settings;
        settings.depth_of_field = c.setting;
        fx.apply(options, shot(c.pose_dof), {}, c.view, settings, 3000);
        EXPECT_EQ(options.dof.enabled, c.on ? 1 : 0) << c.name;
        if (c.on) {
            EXPECT_EQ(options.dof.console_levels, c.standard) << c.name;
            EXPECT_EQ(options.dof.f_number, 2.8f) << c.name;
            EXPECT_EQ(options.dof.film_height, 24) << c.name;
            EXPECT_EQ(options.dof.focus, 20) << c.name; // the course's floor above the pose's 12
            EXPECT_EQ(options.dof.far, 3000) << c.name;
        } else {
            EXPECT_EQ(options.dof.focus, untouched.dof.focus) << c.name;
            EXPECT_EQ(options.dof.far, untouched.dof.far) << c.name;
        }
    }
    ReplayEffects fx;
    fx.setup(sun(true, false, false, 4));
    DrawOptions options;
    // Default settings leave depth of field on, since the pose's focus arrives; of 55 and the
    // floor 4 the larger is taken.
    fx.apply(options, shot(true, 55), {}, {true, false}, {}, 800);
    EXPECT_EQ(options.dof.focus, 55); // the pose's focus above the floor
}

TEST(ReplayEffects, LensesGoUnderTheSceneAndTheVignetteAfterIt) {
    struct Case {
        const char* name;
        bool course_haze, course_vignette, pose_haze, setting_haze, setting_vignette, points;
        EffectView view;
        bool lenses, vignette;
    };
    // Each row after the first takes away one condition. The race view loses only the vignette,
    // while the plain view loses both effects.
    const std::vector<Case> cases = {
        {"all_on", true, true, true, true, true, true, {true, false}, true, true},
        {"haze_setting_off", true, true, true, false, true, true, {true, false}, false, true},
        {"shot_without_haze", true, true, false, true, true, true, {true, false}, false, true},
        {"course_without_haze", false, true, true, true, true, true, {true, false}, false, true},
        {"a_haze_without_points", true, true, true, true, true, false, {true, false}, false, true},
        {"vignette_setting_off", true, true, true, true, false, true, {true, false}, true, false},
        {"course_without_vignette", true, false, true, true, true, true, {true, false}, true, false},
        {"race_view", true, true, true, true, true, true, {false, false}, true, false},
        {"plain", true, true, true, true, true, true, {true, true}, false, false},
    };
    for (const Case& c : cases) {
        ReplayEffects fx;
        fx.setup(sun(true, c.course_haze, c.course_vignette));
        if (c.points) fx.haze.points.resize(3);
        DrawOptions options;
        ReplayEffectSettings settings;
        settings.heat_haze = c.setting_haze;
        settings.vignette = c.setting_vignette;
        ViewPose pose = shot(false);
        pose.haze = c.pose_haze;
        fx.apply(options, pose, {}, c.view, settings, 1000);
        // The options hold plain pointers to batches that are members of fx, so fx has to outlive
        // any use of them; null means the effect is not drawn.
        EXPECT_EQ(options.screen_under, c.lenses ? &fx.lens_batch : nullptr) << c.name;
        EXPECT_EQ(options.screen_post, c.vignette ? &fx.vignette_batch : nullptr) << c.name;
    }
}

} // namespace
