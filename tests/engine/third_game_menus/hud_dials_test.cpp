/*
 * Tests the dials, the gear indicator and the instrument cluster, first through static helpers
 * that compute scales, colours and needle passes, then by drawing. A HudData or a Meter goes in;
 * what comes out is read from measured rectangles, surface pixels or needle_angles(), where the
 * HUD keeps the last angle of each needle slot between draws. The canvas must be begun before a
 * drawing call or a map, and load(false) gives a HUD without font files, whose texts appear as SDL
 * debug text with 8 pixel glyphs.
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

class HudDials : public HudDraw {
protected:
    // Draws the gear indicator of a 4:3 canvas at design (200, 100, 60, 40) on black: the ghost
    // glyphs are black too, so only the gear, the suggestion and a lit lamp show.
    void gear(const HudData& d) {
        begin_hud_canvas(hud->screen(), nullptr, true);
        hud->draw_gear(renderer, d, 200, 100, 60, 40, 10, -12);
    }
    // The same text as SDL's debug text at a design point, on a wiped canvas.
    std::vector<std::uint8_t> debug_text(float x, float y, const char* text, SDL_Color c) {
        // Wiping here means that whatever the test drew before is lost, so a caller must take its
        // own pixels first.
        wipe();
        const SDL_FPoint p = hud_canvas().map(x, y);
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderDebugText(renderer, p.x, p.y, text);
        return pixels();
    }
};

TEST_F(HudDials, RevScaleFacesMaximaAndSegments) {
    // The maxima fit the limit rounded to whole thousands, halves up, plus one more: 7400 gives 7
    // + 1, so 8000, and 500 gives 1 + 1, so 2000. Negative and NaN limits count as 0 and give
    // 1000. The segment count is max / unit, which the unit of 1000 keeps at 15 for the 15000
    // scale.
    const struct {
        float rev_limit;
        int face;
        float max, unit;
        std::size_t segments;
    } cases[] = {
        {7400, 8, 8000, 500, 16}, {5000, 6, 6000, 500, 12}, {14000, 18, 15000, 1000, 15}, {11000, 12, 12000, 500, 24},
        {500, 6, 2000, 500, 4},   {-3000, 6, 1000, 500, 2}, {NAN, 6, 1000, 500, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rev_limit);
        const Hud::RevScale s = Hud::rev_scale(c.rev_limit);
        EXPECT_EQ(s.face, c.face);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.unit, c.unit);
        Hud::Meter m;
        m.max = s.max;
        m.unit = s.unit;
        EXPECT_EQ(Hud::segment_colours(m).size(), c.segments);
    }
    Hud::Meter m;
    m.max = 8000;
    m.unit = 500;
    m.redline = 7000;
    const auto colours = Hud::segment_colours(m);
    ASSERT_EQ(colours.size(), 16u);
    // Segment i starts at i × 500, so 14 is the first at the redline of 7000. Green 0 marks a red
    // segment.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(colours[i].g == 0.0f, i >= 14) << i;
    // A redline of 0 means there is none; otherwise all segments would lie above it and turn red.
    m.redline = 0;
    for (const auto& c : Hud::segment_colours(m)) EXPECT_EQ(c.g, 1.0f);
}

TEST_F(HudDials, SegmentsAndNeedleLandOnTheirAngles) {
    canvas(640, 480); // kx 1, ky 480 / 448
    begin_hud_canvas(hud->screen(), nullptr, true);
    // A dial centred on design (320, 200) with radius 100, sweeping from 0 to 320 degrees for
    // values 0 to 8000, with segments of 500 and needle slot 0. The list is positional, so its
    // order must follow the fields of Meter.
    Hud::Meter m{nullptr, 220, 100, 200, 200, 0, 0, 100, 0, 320, 0.1f, 0.9f, 8000, 7000, 500, 0};
    hud->draw_meter(renderer, m, -50);
    // Point at angle a, fraction k: the dial points down at 0 and turns clockwise.
    const auto px = [&](float a, float k) {
        // Screen y grows downwards, so 90 degrees in cos and sin is straight down and growing
        // angles turn clockwise.
        const float t = (a + 90.0f) * 3.1415927f / 180.0f;
        const SDL_FPoint p = hud_canvas().map(320 + std::cos(t) * k * 100, 200 + std::sin(t) * k * 100);
        return at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // Sixteen segments share 320 degrees, 20 each. Half steps hit the middle of a segment (15.5 is
    // 310 degrees), whole steps the gap between two.
    const float step = 320.0f / 16;
    EXPECT_EQ(px(step * 15.5f, 0.965f), (Pixel{240, 0, 0, 255})) << "segment 15 red";
    EXPECT_EQ(px(step * 14.5f, 0.965f), (Pixel{240, 0, 0, 255})) << "segment 14 red";
    const Pixel pale = px(step * 13.5f, 0.965f);
    EXPECT_GT(pale.g, 200) << pale;
    EXPECT_EQ(px(step * 14.0f, 0.965f), (Pixel{0, 0, 0, 255})) << "gap between segments";
    // The needle of a negative value lies at angle 0: straight down.
    // Within two pixels of the needle's line (the rasteriser rounds the thin quads).
    const auto near_needle = [&](float a) {
        const float t = (a + 90.0f) * 3.1415927f / 180.0f;
        const SDL_FPoint p = hud_canvas().map(320 + std::cos(t) * 50, 200 + std::sin(t) * 50);
        int best = 0;
        // Takes the brightest red in a 5 × 5 block at half the radius, well inside the ring of
        // segments, so a hit there comes from the needle.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) best = std::max(best, at(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy).r);
        return best;
    };
    EXPECT_GT(near_needle(0), 60);
    EXPECT_EQ(near_needle(180), 0);
    EXPECT_EQ(hud->needle_angles()[0], 0.0f);

    const struct {
        // Values are limited before they become angles: a huge one stops at 8008, slightly past
        // the end at 320.32 degrees, and negative or NaN ones rest at 0. In between the angle is
        // linear, 4000 / 8000 × 320 = 160.
        float value, angle;
    } stops[] = {{1e9f, (8008.0f / 8000.0f) * 320.0f}, {-1, 0}, {NAN, 0}, {4000, 160}};
    for (const auto& s : stops) {
        hud->draw_meter(renderer, m, s.value);
        EXPECT_TRUE(near(hud->needle_angles()[0], s.angle)) << s.value << " " << hud->needle_angles()[0];
    }
    m.slot = 9;
    hud->draw_meter(renderer, m, 8000);
    EXPECT_EQ(hud->needle_angles()[3], 320.0f) << "slot clamped to 3";
}

TEST_F(HudDials, NeedleBlurFollowsTheLastAngleButNotOnTheFirstFrame) {
    // FLT_MAX as the last angle stands for a needle not drawn yet. All passes then share the
    // current angle, as a difference from FLT_MAX would throw them far off.
    const auto first = Hud::needle_passes(100, FLT_MAX);
    for (const auto& p : first) EXPECT_EQ(p.angle, 100.0f);
    // The step from 60 to 100 is split over eight passes, 40 / 8 = 5 degrees each, and laid on
    // from the current angle: pass 0 at 105, pass 7 at 140.
    const auto moving = Hud::needle_passes(100, 60);
    EXPECT_EQ(moving[0].angle, 105.0f);
    EXPECT_EQ(moving[7].angle, 140.0f);
    EXPECT_EQ(moving[3].ox, -0.5f);
    EXPECT_EQ(moving[6].oy, -0.75f);

    HudData d;
    d.twin_dials = 1;
    d.rev_limit = 7400;
    d.rpm = 3000;
    begin_hud_canvas(hud->screen(), nullptr, false);
    hud->draw_meters(renderer, d);
    const float a0 = hud->needle_angles()[0];
    // The limit of 7400 gives a scale to 8000, and this dial sweeps 215 degrees from 72.5: 72.5 +
    // 0.375 × 215 = 153.125.
    EXPECT_TRUE(near(a0, 72.5f + 3000.0f / 8000.0f * 215.0f)) << a0;
    EXPECT_EQ(hud->needle_angles()[2], FLT_MAX) << "the compact counter was not drawn";
}

TEST_F(HudDials, GearDigitsLettersAndCell) {
    load(false);
    const SDL_Color orange{208, 128, 24, 255};
    // Without the gear font the cell is 24 × 26: the digit starts 24 units left of the centre.
    const float cx = 230, cy = 120 + 13;
    const struct {
        const char* name;
        int gear;
        int suggested;
        const char* shown;
        float x;
        SDL_Color colour;
    } cases[] = {
        {"gear 12 shows 9", 12, 0, "9", cx - 24, orange},
        {"gear 3", 3, 0, "3", cx - 24, orange},
        {"reverse", -1, 0, "R", cx - 24, {240, 0, 0, 255}},
        {"neutral", 0, 0, "N", cx - 24, orange},
        {"suggested 10 shows I", 2, 10, " > I", cx, {240, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HudData d;
        d.gear = c.gear;
        d.gear_lit = 1;
        wipe();
        // This first draw also begins the canvas that debug_text maps through, so it must come
        // before the expected picture is made.
        gear(d);
        const auto want_gear = [&] {
            // A suggestion adds a second text, so its expected picture is built further down
            // instead.
            if (c.suggested) return std::vector<std::uint8_t>{};
            return debug_text(cx - 24, cy, c.shown, c.colour);
        }();
        if (!c.suggested) {
            wipe();
            gear(d);
            EXPECT_EQ(pixels(), want_gear);
            continue;
        }
        d.suggested_gear = c.suggested;
        wipe();
        gear(d);
        // Copied before debug_text wipes the surface.
        const auto got = pixels();
        // The suggestion over the digit: the two debug texts together.
        debug_text(cx - 24, cy, "2", orange);
        const SDL_FPoint p = hud_canvas().map(c.x, cy);
        SDL_SetRenderDrawColor(renderer, 240, 0, 0, 255);
        SDL_RenderDebugText(renderer, p.x, p.y, c.shown);
        EXPECT_EQ(pixels(), got);
    }
    // An unlit gear is drawn in half the colour at half opacity.
    EXPECT_EQ(Hud::gear_colour(false, false).r, 104);
    EXPECT_EQ(Hud::gear_colour(true, false).a, 128);
    // The first argument picks the red, the second says whether the gear is lit. The unlit orange
    // above is 208 / 2 = 104.
    EXPECT_EQ(Hud::gear_colour(true, true).r, 240);
}

TEST_F(HudDials, GearCellComesFromTheGearFontAndNeutralUsesSw20) {
    // The gearr cell of 30 × 26 differs in width from the 24 used without fonts, so the digit's
    // start at 230 - 30 shows that the width came from the font. For neutral, sw_20 at 1.3 is 20 ×
    // 1.3 = 26 high, level with the gearr digits.
    load_fonts({{"gearr", 30, 26}, {"sw_20", 20, 20}});
    begin_hud_canvas(hud->screen(), nullptr, true);
    HudData d;
    d.gear = 0;
    const auto rects = hud->measure([&] { hud->draw_gear(renderer, d, 200, 100, 60, 40, 10, -12); });
    ASSERT_EQ(rects.size(), 4u); // ghost digit, gear, ghost arrow, lamp
    const SDL_FPoint digit = hud_canvas().map(230 - 30, 120 + 13);
    EXPECT_TRUE(near(rects[1].x, digit.x)) << rects[1].x;
    EXPECT_TRUE(near(rects[1].h, 20 * 1.3f * 480.0f / 448.0f, 1e-2f)) << "sw_20 at 1.3: " << rects[1].h;
    EXPECT_TRUE(near(rects[0].h, 26 * 480.0f / 448.0f, 1e-2f));
    d.gear = 4;
    const auto four = hud->measure([&] { hud->draw_gear(renderer, d, 200, 100, 60, 40, 10, -12); });
    EXPECT_TRUE(near(four[1].h, 26 * 480.0f / 448.0f, 1e-2f)) << "gearr";
}

TEST_F(HudDials, ShiftLampLightsOnlyAboveTheRedline) {
    load(false);
    // The lamp needs rpm strictly above the redline, and a redline of 0 keeps it dark at any of
    // these speeds.
    const struct {
        float rpm, redline;
        bool lit;
    } cases[] = {{7000, 7000, false}, {7001, 7000, true}, {9000, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        // A new canvas clears the red of the previous case. It also makes a new HUD, which has to
        // be loaded again.
        canvas(640, 480);
        load(false);
        HudData d;
        d.gear = 1;
        d.rpm = c.rpm;
        d.redline = c.redline;
        gear(d);
        // The lamp ":" at (cx + 10, cy - 12).
        const SDL_FPoint p = hud_canvas().map(230 + 10, 133 - 12);
        // The lamp's pure red 255 differs from the 240 used for reverse and suggestions, so the
        // count sees just the lamp.
        EXPECT_EQ(count({255, 0, 0, 255}, static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.x) + 8,
                        static_cast<int>(p.y) + 8) > 0,
                  c.lit);
    }
}

TEST_F(HudDials, ClusterPlacesItsTextsAndLampsInBothLayouts) {
    canvas(1280, 720);
    load(false);
    HudData d;
    d.rev_limit = 7400;
    d.speed = 123.9f;
    d.odometer = 12.5;
    d.trip = 2500;
    d.lamp1_state = 1;
    d.lamp3_on = 1;
    begin_hud_canvas(hud->screen(), nullptr, false);
    const float m = hud_canvas().margin();
    d.twin_dials = 0;
    auto rects = hud->measure([&] { hud->draw_meters(renderer, d); });
    // glyph, speed, unit, 7 lamp runs, odometer, trip, then the gear's four texts.
    ASSERT_EQ(rects.size(), 16u);
    const auto is_at = [&](const SDL_FRect& r, float x, float y) {
        const SDL_FPoint p = hud_canvas().map(x, y);
        return near(r.x, p.x, 1e-2f) && near(r.y, p.y, 1e-2f);
    };
    EXPECT_TRUE(is_at(rects[0], 538 + m, 348));
    // The speed is cut to whole units, 123.9 to "123". Its debug text is 24 pixels wide whatever
    // the canvas scale, which is 24 / 1.5 = 16 design units.
    EXPECT_TRUE(is_at(rects[1], 580 + m - 24 / 1.5f, 385)) << "\"123\" right-aligned";
    EXPECT_EQ(rects[1].w, 24);
    EXPECT_TRUE(is_at(rects[2], 585 + m, 385));
    EXPECT_EQ(rects[2].w, 32) << "km/h";
    EXPECT_TRUE(is_at(rects[3], 495 + m, 410));
    EXPECT_TRUE(is_at(rects[4], 495 + m + 8, 410)) << "runs advance 8 units a byte";
    EXPECT_EQ(rects[10].w, 48) << "six odometer digits";
    EXPECT_EQ(rects[11].w, 32) << "four trip digits";

    d.twin_dials = 1;
    d.mph = 1;
    rects = hud->measure([&] { hud->draw_meters(renderer, d); });
    ASSERT_EQ(rects.size(), 16u);
    // The twin layout is placed without the margin, while the compact one moves with the right
    // edge.
    EXPECT_TRUE(is_at(rects[0], 425, 366));
    EXPECT_EQ(rects[2].w, 24) << "mph";
    // The lamp runs are centred in design units, half of 7 × 8 taken off before the mapping. The
    // odometer is centred in pixels, half of 48 taken off after it.
    EXPECT_TRUE(is_at(rects[3], 435 - 28, 430)) << "seven bytes centred on 435";
    EXPECT_TRUE(near(rects[10].x, hud_canvas().map(205, 428).x - 24)) << "six digits centred on 205";

    // The lamps: lamp 1 green and lamp 3 red on, the others dark.
    wipe();
    // Back to the compact layout, where the lamp positions below apply. The lamps lie 16 units
    // apart, two runs of one byte.
    d.twin_dials = 0;
    hud->draw_meters(renderer, d);
    const SDL_FPoint lamp1 = hud_canvas().map(495 + m, 410);
    const SDL_FPoint lamp2 = hud_canvas().map(495 + m + 16, 410);
    const SDL_FPoint lamp3 = hud_canvas().map(495 + m + 32, 410);
    const auto has = [&](SDL_FPoint p, Pixel c) {
        return count(c, static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.x) + 8, static_cast<int>(p.y) + 8) > 0;
    };
    EXPECT_TRUE(has(lamp1, {73, 204, 43, 255}));
    EXPECT_FALSE(has(lamp2, {255, 184, 20, 255}));
    EXPECT_TRUE(has(lamp3, {240, 0, 0, 255}));
}

} // namespace
} // namespace kelv::test
