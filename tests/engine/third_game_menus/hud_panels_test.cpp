/*
 * Draws the pause menus, replay mark, steering wheel, pedal boxes, capacity gauge and rev bar into
 * the fixture's renderer and compares single pixels or lit areas with worked-out values. Probe
 * positions are mostly in design units and pass through the shared hud_canvas() mapping, so the
 * canvas must be set before a pixel is read. The row-level steering, pedal and capacity draws
 * therefore follow an explicit begin_hud_canvas call. Table cases that draw wipe the picture
 * first, since pixels left by the previous case would otherwise be counted.
 */
#include "tests/engine/third_game_menus/hud_draw_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using torv::race::begin_hud_canvas;
using torv::race::Hud;
using torv::race::hud_canvas;
using torv::race::HudData;
using torv::race::HudRow;

constexpr Pixel kLight{253, 168, 112, 255};
constexpr Pixel kDark{253, 101, 0, 255};

class HudPanels : public HudDraw {
protected:
    // Uses whatever mapping the canvas holds at this moment, so call it after the draw it checks.
    // The casts drop the fraction, and a probe right on an edge may fall on either side of it.
    Pixel design(float x, float y) {
        const SDL_FPoint p = hud_canvas().map(x, y);
        return at(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    void white() {
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
    }
};

TEST_F(HudPanels, PauseButtonsHighlightOnlyTheSelectedOne) {
    load(false);
    // An index that matches no button highlights none: 2 is past the end of the two-button menu
    // but is the third button of the replay menu, and -1 and 5 match nothing. The third colour is
    // compared only in replay cases.
    const struct {
        int selected;
        Pixel first, second, third;
        bool replay;
    } cases[] = {
        {1, kDark, kLight, {}, false}, {-1, kDark, kDark, {}, false}, {2, kDark, kDark, {}, false},
        {0, kLight, kDark, {}, false}, {2, kDark, kDark, kLight, true}, {5, kDark, kDark, kDark, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        wipe();
        if (c.replay) {
            hud->draw_replay_pause(renderer, c.selected, nullptr, true);
            EXPECT_EQ(design(130, 194), c.first);
            EXPECT_EQ(design(250, 194), c.second);
            EXPECT_EQ(design(370, 194), c.third);
        } else {
            hud->draw_pause(renderer, c.selected, nullptr, true);
            EXPECT_EQ(design(210, 201), c.first);
            EXPECT_EQ(design(330, 201), c.second);
            EXPECT_EQ(design(321, 201), (Pixel{0, 0, 0, 255})) << "the gap between the boxes";
        }
    }
    // The labels in the dark brown, centred on their boxes.
    wipe();
    hud->draw_pause(renderer, -1, nullptr, true);
    const SDL_FPoint exit = hud_canvas().map(380, 220);
    // The searched box reaches 16 pixels to each side of the label's centre, half of four 8-pixel
    // glyphs. Asking for more than 10 matching pixels proves there is text without fixing the
    // glyph shapes.
    EXPECT_GT(count({40, 24, 10, 255}, static_cast<int>(exit.x) - 16, static_cast<int>(exit.y),
                    static_cast<int>(exit.x) + 16, static_cast<int>(exit.y) + 8),
              10);
    EXPECT_EQ(count({40, 24, 10, 255}, static_cast<int>(exit.x) + 17, 0, 640, 480), 0) << "\"EXIT\" is 32 pixels wide";
}

TEST_F(HudPanels, ReplayPauseDarkensTheWholeScreenUnderASmallerTarget) {
    load(false);
    // Dimming can only be measured on a bright picture; on black it would leave no trace.
    white();
    const SDL_FRect target{320, 240, 320, 240};
    hud->draw_replay_pause(renderer, 0, &target, false);
    // Black at opacity 110 over white leaves 255 - 110 = 145. The tolerance of 1 absorbs rounding
    // in the blend.
    const int dim = 255 - 110 * 255 / 255;
    EXPECT_NEAR(at(5, 5).r, dim, 1) << "outside the target";
    EXPECT_NEAR(at(630, 470).r, dim, 1);
    // The band (96, 183, 440, 57) in the target: darker again.
    EXPECT_LT(design(100, 185).r, dim - 20);
    EXPECT_EQ(design(130, 194), kLight);
    // The target covers the lower right quarter of the screen, so no selected-button colour may
    // appear left of x 320.
    EXPECT_EQ(count(kLight, 0, 0, 320, 480), 0) << "the buttons stay in the target";
}

TEST_F(HudPanels, ReplayMarkOpacityAndPlace) {
    canvas(1280, 720);
    load(false, {{"vx_logo_mini", 4, 3, 0xFFFFFF}});
    // Opacity is limited to the range 0 to 1 and NaN counts as 0: 3 gives the full 255, 0.5 gives
    // about 128 and -1 gives nothing.
    const struct {
        float opacity;
        int value;
    } cases[] = {{3, 255}, {1, 255}, {0.5f, 128}, {0, 0}, {-1, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        wipe();
        hud->draw_replay_mark(renderer, c.opacity, nullptr, false);
        // 16 × 8 design units: 24 × 12.9 pixels ending 20 units (30 pixels) from the right edge,
        // its bottom at design 420 (675 pixels).
        EXPECT_NEAR(at(1240, 670).r, c.value, 1);
        if (c.value) {
            // The right edge is at 1280 - 30 = 1250 and the width is 24, so the mark starts at
            // 1226. Column 1249 must be lit, while the columns from 1250 on and those before 1225
            // stay dark.
            EXPECT_EQ(lit(1250, 0, 1280, 720), 0);
            EXPECT_GT(lit(1249, 0, 1250, 720), 0);
            EXPECT_EQ(lit(0, 0, 1225, 720), 0);
        } else {
            EXPECT_EQ(lit(0, 0, 1280, 720), 0);
        }
    }
}

TEST_F(HudPanels, SteeringWheelTurnsAboutTheRowPoint) {
    // Steering is limited to -1 to 1 and scaled by 90 degrees, so 0.5 gives 45 and -3 gives -90.
    // NaN gives 0, which leaves the wheel upright.
    EXPECT_EQ(Hud::steering_angle(0.5f), 45.0f);
    EXPECT_EQ(Hud::steering_angle(-3), -90.0f);
    EXPECT_EQ(Hud::steering_angle(2), 90.0f);
    EXPECT_EQ(Hud::steering_angle(NAN), 0.0f);
    EXPECT_EQ(Hud::steering_angle(-1), -90.0f);

    load(false, {{"steering", 4, 6, 0xFFFFFF}}); // 16 × 64
    const HudRow row{12, 0, 127, 320, 240, 100, 100, 2, 0};
    // The side probes lie 35 units from the row point, within reach of the 43-unit end but not of
    // the 21-unit end, so a quarter turn lights one side only. The probe 15 units below is covered
    // by the upright wheel's short end and is left bare once the wheel lies flat.
    const struct {
        float steering;
        bool right, left, below;
    } cases[] = {{0, false, false, true}, {2, true, false, false}, {-3, false, true, false}, {NAN, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steering);
        wipe();
        begin_hud_canvas(hud->screen(), nullptr, true);
        HudData d;
        d.steering = c.steering;
        hud->draw_steering_row(renderer, d, row, 0);
        // The wheel spans 43 units above the row point and 21 below; turned clockwise the top goes right.
        EXPECT_EQ(design(355, 240).r == 255, c.right);
        EXPECT_EQ(design(285, 240).r == 255, c.left);
        EXPECT_EQ(design(324, 255).r == 255, c.below);
    }
}

TEST_F(HudPanels, PedalBoxesSolidUpToTheLowerLevelAndFadeToTheHigher) {
    // The inner width is the box width less 4, and the bar height is the box height less the icon
    // and 8 more: 100 - 16 - 8 = 76. A box only 4 wide has no inner width and no icon, yet keeps a
    // bar of 20 - 8 = 12.
    const struct {
        float w, h;
        int iw, icon;
        float bar;
    } sizes[] = {{26, 100, 22, 16, 76}, {4, 20, 0, 0, 12}, {60, 120, 56, 40, 72}};
    for (const auto& s : sizes) {
        const auto m = Hud::pedal_box_metrics(s.w, s.h);
        EXPECT_EQ(m.iw, s.iw);
        EXPECT_EQ(m.icon, s.icon);
        EXPECT_EQ(m.bar, s.bar);
    }
    EXPECT_EQ(Hud::capacity_metrics(20, 50).iw, 16);
    EXPECT_EQ(Hud::capacity_metrics(20, 50).icon, 11);

    load(false);
    // The bar is solid up to the lower of the two levels and fades up to the higher, so swapping
    // 0.3 and 0.6 must give the same picture. A second level of -1 adds no fade, NaN leaves the
    // bar empty, and levels above 1 fill it. The at_45 colour is unused where faded_45 is set.
    const struct {
        float level, second;
        Pixel at_20, at_45, at_70;
        bool faded_45;
    } cases[] = {
        {0.8f, -1, {240, 0, 0, 255}, {240, 0, 0, 255}, {240, 0, 0, 255}, false},
        {0.3f, 0.6f, {240, 0, 0, 255}, {}, {32, 32, 32, 255}, true},
        {0.6f, 0.3f, {240, 0, 0, 255}, {}, {32, 32, 32, 255}, true},
        {NAN, -1, {32, 32, 32, 255}, {32, 32, 32, 255}, {32, 32, 32, 255}, false},
        {5, 9, {240, 0, 0, 255}, {240, 0, 0, 255}, {240, 0, 0, 255}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        wipe();
        begin_hud_canvas(hud->screen(), nullptr, true);
        HudData d;
        d.brake = c.level;
        d.brake_ref = c.second;
        hud->draw_pedal_boxes(renderer, d, 100, 50, 26, 100);
        // Bar from y 52 to 128 (76 units); a fraction f of it is at 128 - 76 f.
        const auto bar = [&](float f) { return design(112, 128 - 76 * f); };
        EXPECT_EQ(bar(0.2f), c.at_20);
        EXPECT_EQ(bar(0.7f), c.at_70);
        if (c.faded_45) {
            const Pixel p = bar(0.45f);
            // Halfway between 0.3 and 0.6 an even fade from 240 to 32 gives about 136. The wide
            // bounds rule out both solid red and the empty background.
            EXPECT_GT(p.r, 60);
            EXPECT_LT(p.r, 230);
        } else {
            EXPECT_EQ(bar(0.45f), c.at_45);
        }
        EXPECT_EQ(design(140, 60), (Pixel{32, 32, 32, 255})) << "the throttle box at x + w + 4, empty";
    }
}

TEST_F(HudPanels, CapacityGaugeAndMiniRevBar) {
    load(false, {{"meter_mini", 4, 3, 0xFFFFFF}});
    HudData d;
    d.capacity_level = 0.5f;
    d.capacity_active = 1;
    begin_hud_canvas(hud->screen(), nullptr, true);
    hud->draw_capacity(renderer, d, 100, 100, 20, 100);
    // Icon 11 units: t = 187; the bar rises from 185 by trunc((185 - 102) * 0.5) = 41 units.
    EXPECT_EQ(design(110, 182), (Pixel{0, 69, 204, 255}));
    // The bar's top is at 185 - 41 = 144, so 146 is filled and 142 shows the background.
    EXPECT_EQ(design(110, 146), (Pixel{0, 69, 204, 255}));
    EXPECT_EQ(design(110, 142), (Pixel{32, 32, 32, 255}));
    d.capacity_active = 0;
    // Drawn over the first gauge without a wipe. The probe at 150 is inside the bar at the same
    // level, so the changed colour comes from capacity_active alone.
    hud->draw_capacity(renderer, d, 100, 100, 20, 100);
    EXPECT_EQ(design(110, 150), (Pixel{140, 25, 63, 255}));

    // The logger's rev bar row (24, 200, 48 × 25): full above the scale, dim beyond the ratio.
    const struct {
        float rpm;
        int right_end;
    } cases[] = {{20000, 255}, {8000, 255}, {4000, 70}, {NAN, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        wipe();
        d.rpm = c.rpm;
        d.rev_limit = 6500; // scale 8000
        d.lock_4_3 = 1;
        hud->draw_logger(renderer, d, 0, nullptr);
        EXPECT_NEAR(design(70, 212).r, c.right_end, 1);
        EXPECT_NEAR(design(40, 212).r, std::isnan(c.rpm) ? 70 : 255, 1);
    }
}

} // namespace
} // namespace kelv::test
