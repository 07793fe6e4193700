/*
 * Drives ReplayView with one pad state per step and checks the camera state and the result flags
 * that step returns, then checks how ReplayEffectSettings reads the video section of an ini text.
 * The view carries zoom, look, place and style from step to step, so the order of the steps within
 * a test matters and each expectation builds on the presses before it.
 */
#include "game/race/flow/replay_view.h"

#include "engine/base/ini.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelv::race::ReplayEffectSettings;
using kelv::race::ReplayPad;
using kelv::race::ReplayStyle;
using kelv::race::ReplayView;

TEST(ReplayView, HoldingTriangleZoomsToFourAndReleasingShrinksByAFifth) {
    ReplayView v;
    v.begin(ReplayStyle::normal, false);
    ReplayPad hold;
    hold.triangle_held = true;
    // The step limit ends the loop even if the amount never reaches 20, and the check below then
    // fails instead of hanging.
    for (int i = 0; i < 600 && v.zoom_amount < 20; ++i) v.step(hold);
    EXPECT_GE(v.zoom_amount, 20);
    EXPECT_EQ(v.zoom(), 4);
    // The last step may overshoot 20, so the shrinking is measured from the amount actually
    // reached: 0.8 after one step, 0.8 · 0.8 = 0.64 after two.
    const float top = v.zoom_amount;
    v.step({});
    EXPECT_FLOAT_EQ(v.zoom_amount, 0.8f * top);
    v.step({});
    EXPECT_FLOAT_EQ(v.zoom_amount, 0.64f * top);
    ReplayView onboard;
    onboard.begin(ReplayStyle::normal, true);
    onboard.step(hold);
    EXPECT_EQ(onboard.zoom(), 1); // no zoom on board
}

TEST(ReplayView, OnboardLooksAndPlaces) {
    ReplayView v;
    v.begin(ReplayStyle::normal, true);
    EXPECT_EQ(v.mount(), 0);
    ReplayPad r2;
    r2.r2 = true;
    EXPECT_TRUE(v.step(r2).view_changed);
    EXPECT_EQ(v.mount(), 4);
    // The same pad passed twice counts as two presses: the view does not wait for a release, so
    // the caller must set r2 for a single step per press.
    v.step(r2);
    EXPECT_EQ(v.mount(), 0); // the place table's mount again
    ReplayPad right;
    right.right_held = true;
    v.step(r2);
    v.step(right);
    EXPECT_EQ(v.mount(), 11); // held right overrides the look
    EXPECT_EQ(v.look, 1);
    right.r2 = true;
    v.step(right); // while looking aside L2/R2 are not read
    EXPECT_EQ(v.look, 1);
    v.step({});
    EXPECT_EQ(v.mount(), 4);
    // Toggles the look from 1 back to 0, so that the R1 presses below show the mounts of the
    // places themselves.
    v.step(r2);
    ReplayPad left;
    left.left_held = true;
    v.step(left);
    EXPECT_EQ(v.mount(), 10);
    v.step({});
    ReplayPad r1;
    r1.r1 = true;
    // R1 walks through five places and wraps, the fifth press returning to mount 0.
    const int places[] = {1, 20, 7, 5, 0};
    for (int m : places) {
        v.step(r1);
        EXPECT_EQ(v.mount(), m);
    }
    ReplayPad l1;
    l1.l1 = true;
    v.step(l1);
    EXPECT_EQ(v.row, 1);
    EXPECT_TRUE(v.look_back());
    ReplayPad l2;
    l2.l2 = true;
    v.step(l2);
    EXPECT_EQ(v.mount(), 3);
    EXPECT_FALSE(v.look_back());
    // L2 and R2 together cancel out, and the look set by L2 stays.
    ReplayPad both;
    both.l2 = both.r2 = true;
    EXPECT_FALSE(v.step(both).view_changed); // not exactly one
    v.step(r1);                              // clears the look
    EXPECT_EQ(v.look, 0);
    EXPECT_EQ(v.place, 0);
}

TEST(ReplayView, StylesCarsAndToggles) {
    ReplayView v;
    v.begin(ReplayStyle::normal_display, false);
    ReplayPad square;
    square.square = true;
    auto r = v.step(square);
    EXPECT_TRUE(r.style_changed);
    EXPECT_FALSE(r.view_changed); // the old style was 0
    EXPECT_EQ(v.style, ReplayStyle::normal);
    EXPECT_TRUE(v.step(square).view_changed);
    EXPECT_EQ(v.style, ReplayStyle::dive);
    ReplayPad updown;
    updown.up = true;
    EXPECT_EQ(v.step(updown).car_step, 0); // no car switch in the dive style
    // Both buttons go down in one step. In the dive style that gives the cue and leaves music and
    // camera alone; after the style changes, the same pad toggles the music and puts the camera on
    // board.
    ReplayPad cross;
    cross.cross = cross.circle = true;
    r = v.step(cross);
    EXPECT_TRUE(r.dive_cue);
    EXPECT_FALSE(r.music_toggled);
    EXPECT_FALSE(v.onboard);
    v.step(square);
    EXPECT_EQ(v.style, ReplayStyle::normal_display); // three presses: back to the first
    EXPECT_EQ(v.step(updown).car_step, -1);
    ReplayPad down;
    down.down = true;
    EXPECT_EQ(v.step(down).car_step, 1);
    r = v.step(cross);
    EXPECT_TRUE(r.music_toggled);
    EXPECT_TRUE(r.view_changed);
    EXPECT_TRUE(v.onboard);
    ReplayPad l3;
    l3.l3 = true;
    EXPECT_TRUE(v.step(l3).fast_toggled);
    EXPECT_TRUE(v.fast);
}

// The ini text and the settings expected from it. Depth of field is a level: 0 for off, 1 for
// standard, 2 for high.
struct SettingCase {
    const char* name;
    const char* text;
    bool heat_haze, vignette, trail;
    int depth_of_field;
};

class ReplaySettings : public testing::TestWithParam<SettingCase> {};

TEST_P(ReplaySettings, ReadsTheVideoSection) {
    const auto s = ReplayEffectSettings::load(torv::IniDocument::parse(GetParam().text));
    EXPECT_EQ(s.heat_haze, GetParam().heat_haze);
    EXPECT_EQ(s.vignette, GetParam().vignette);
    EXPECT_EQ(s.trail, GetParam().trail);
    EXPECT_EQ(s.depth_of_field, GetParam().depth_of_field);
}

// Case is ignored, and an unknown word leaves the default: yes does not turn the haze on, no does
// not turn the vignette off, and medium stays at level 2. Keys under another section have no
// effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaySettings,
    testing::Values(SettingCase{"defaults", "", false, true, true, 2},
                    SettingCase{"standard_lowered", "[video]\ndepth_of_field = Standard\n", false, true, true, 1},
                    SettingCase{"medium_is_high", "[video]\ndepth_of_field = medium\n", false, true, true, 2},
                    SettingCase{"off_upper", "[video]\ndepth_of_field = OFF\n", false, true, true, 0},
                    SettingCase{"haze_yes_stays_off", "[video]\nheat_haze = yes\n", false, true, true, 2},
                    SettingCase{"haze_on", "[video]\nheat_haze = On\n", true, true, true, 2},
                    SettingCase{"vignette_no_stays_on", "[video]\nreplay_vignette = no\n", false, true, true, 2},
                    SettingCase{"offs", "[video]\nreplay_vignette = off\nreplay_trail = OFF\n", false, false, false, 2},
                    SettingCase{"other_section", "[audio]\nheat_haze = on\n", false, true, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
