/*
 * Draws single HUD frames and checks either the rectangles that a measuring pass reports or the
 * pixels read back from the canvas. A test sizes the canvas, loads pictures through the base
 * fixture, takes a baseline HudData and then changes the fields it is about. The show byte selects
 * groups of elements, so one group can be looked at alone. Expected places are given in design
 * coordinates and turned into screen pixels by the shared hud_canvas() mapping, which must belong
 * to the frame under test. Loops that read pixels case by case wipe the canvas before drawing,
 * since frames would otherwise lie on top of each other. The last test pins whole frames by
 * digest.
 */
#include "engine/base/sha256.h"
#include "tests/engine/third_game_menus/hud_draw_fixture.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using torv::race::begin_hud_canvas;
using torv::race::hud_canvas;
using torv::race::HudData;
using torv::race::HudEventLine;
using torv::race::HudMode;

// Orange is expected for ordinary centre lines, the countdown number, the win text and the
// player's map marker; red for the wrong-way line and alert messages.
constexpr Pixel kOrangePx{208, 128, 24, 255};
constexpr Pixel kRedPx{240, 0, 0, 255};

class HudFrame : public HudDraw {
protected:
    // The baseline takes its safe area from the screen as it is at the moment of the call, so
    // after a change of canvas a new baseline is needed; one kept from before would carry the old
    // size as an inset or overhang.
    HudData frame(std::uint8_t show) {
        HudData d;
        d.show = show;
        d.safe_rect = hud->screen();
        d.lap = 2;
        d.total_laps = 3;
        d.lap_time = 31.5;
        d.last_lap = 62.25;
        d.best_lap = 61.75;
        // Negative values keep the countdown and finish pictures out of the frame. Zero would not
        // do: a countdown of exactly 0 still shows the start picture.
        d.countdown = -1;
        d.finish_time = -1;
        return d;
    }
    // Runs a real draw inside hud->measure, so it advances the frame counter and leaves the canvas
    // mapping set for the caller. The order of the rectangles matters: the time group gives the
    // lap counter's two first and the time lines after them.
    std::vector<SDL_FRect> measured(const HudData& d) {
        return hud->measure([&] { hud->draw(renderer, d, nullptr); });
    }
    // Bounding box of the pixels that are not black (or that have some green, for `green`), or w 0.
    SDL_Rect lit_box(int x0, int y0, int x1, int y1, bool green = false) {
        // The minima start at the far edges and the maxima at -1, so the first matching pixel sets
        // all four, and a maximum still at -1 means nothing matched.
        int a = x1, b = y1, c = -1, e = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(x, y);
                // With `green` set, a pixel with any red in it is skipped, so orange text in the
                // same region cannot widen the box, while dimmer green pixels still count.
                if (green ? p.g > 0 && p.r == 0 : p != Pixel{0, 0, 0, 255})
                    a = std::min(a, x), b = std::min(b, y), c = std::max(c, x), e = std::max(e, y);
            }
        // Both ends are inclusive, hence the + 1: a single lit pixel at x 5 gives 5 - 5 + 1 = 1.
        return c < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{a, b, c - a + 1, e - b + 1};
    }
};

TEST_F(HudFrame, DialsFollowTheSafeAreaTheTimesDoNotWithoutObstacles) {
    canvas(1280, 720);
    load(false);
    HudData d = frame(0x01);
    const auto dials = measured(d);
    d.show = 0x04;
    const auto times = measured(d);
    ASSERT_FALSE(dials.empty());
    ASSERT_EQ(times.size(), 8u); // lap counter, "Lap", three time lines with labels

    // This area leaves 1280 - (40 + 1200) = 40 pixels at the right and 720 - (20 + 680) = 20 at
    // the bottom. The dials hang from the bottom-right corner, so each rectangle moves 40 left and
    // 20 up.
    d.safe_rect = {40, 20, 1200, 680};
    d.show = 0x01;
    const auto moved = measured(d);
    ASSERT_EQ(moved.size(), dials.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_TRUE(near(moved[i].x, dials[i].x - 40, 1e-2f)) << i;
        EXPECT_TRUE(near(moved[i].y, dials[i].y - 20, 1e-2f)) << i;
    }
    // The inset area is still in force here. With no obstacle in the frame the time group ignores
    // it and stays where the full screen put it.
    d.show = 0x04;
    const auto same = measured(d);
    ASSERT_EQ(same.size(), times.size());
    for (std::size_t i = 0; i < same.size(); ++i) EXPECT_TRUE(near(same[i].x, times[i].x) && near(same[i].y, times[i].y));

    // A 300-pixel safe area on a 640-pixel screen: zoom 300 / 560, raised to 0.7, about the
    // bottom-right corner.
    canvas(640, 360);
    load(false);
    d = frame(0x01);
    const auto full = measured(d);
    // The area ends at (640, 360), the corner of the screen itself, so no margin shift mixes with
    // the zoom and the two frames differ by the scaling alone.
    d.safe_rect = {340, 0, 300, 360};
    const auto zoomed = measured(d);
    ASSERT_EQ(full.size(), zoomed.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        // Debug texts keep their size: the point they hang from (left, centre or right) moves.
        const auto moved_x = [&](float f) { return 640 + 0.7f * (f - 640); };
        // One match out of three is enough, because a text of fixed width can fit the mapping at
        // one point only. A text 40 wide centred on x 540 has its centre mapped to 640 + 0.7 *
        // (540 - 640) = 570 and so runs from 550 to 590, while its old edges 520 and 560 would map
        // to 556 and 584.
        const float w = full[i].w;
        EXPECT_TRUE(near(zoomed[i].x, moved_x(full[i].x), 1e-2f) || near(zoomed[i].x + w / 2, moved_x(full[i].x + w / 2), 1e-2f) ||
                    near(zoomed[i].x + w, moved_x(full[i].x + w), 1e-2f))
            << i;
        EXPECT_TRUE(near(zoomed[i].y, 360 + 0.7f * (full[i].y - 360), 1e-2f)) << i;
    }
    // A screen of 80 pixels or less draws nothing.
    canvas(80, 80);
    load(false);
    d = frame(0xFF);
    EXPECT_TRUE(measured(d).empty());
    hud->draw(renderer, d, nullptr);
    EXPECT_EQ(lit(0, 0, 80, 80), 0);
    // Frames are counted even when the screen is too small to draw on: one for the measuring pass
    // and one for the direct draw.
    EXPECT_EQ(hud->frame_counter(), 2);
}

TEST_F(HudFrame, TimesMoveLeftOfObstaclesOrToTheSafeOffset) {
    canvas(1280, 720);
    load(false);
    HudData d = frame(0x04);
    const auto times = measured(d);
    float right = 0, bottom = 0;
    for (const auto& r : times) right = std::max(right, r.x + r.w), bottom = std::max(bottom, r.y + r.h);
    // Over the right part of the three time lines (the rectangles after the counter's two).
    const float top = times[2].y;
    // The obstacle covers the last 20 pixels of the group. The group stops 4 pixels short of what
    // it avoids, so its right edge goes from `right` to (right - 20) - 4, a move of 24.
    const SDL_FRect q{right - 20, top, 200, bottom - top - 30};
    // A move is accepted while it fits the margin between safe area and screen edge. An area 1000
    // wide leaves 280 pixels, enough for 24. An area 1280 wide leaves none, so the group takes the
    // area's own offset instead, 0 across and 30 down. In the chained case the first obstacle
    // brings the right edge to right - 24, and the second, which starts at right - 60, pushes it
    // on to right - 64.
    const struct {
        const char* name;
        SDL_FRect safe;
        std::vector<SDL_FRect> obstacles;
        float dx, dy; // where the group lands
    } cases[] = {
        {"shift within the safe margin", {0, 0, 1000, 720}, {q}, -(24.0f), 0},
        {"shift beyond it: the safe offset", {0, 30, 1280, 690}, {q}, 0, 30},
        {"below the lowest bottom minus 24: ignored", {0, 0, 1000, 720}, {{right - 20, bottom - 24, 200, 50}}, 0, 0},
        {"two obstacles chained", {0, 0, 1000, 720}, {q, {right - 60, top, 36, 10}}, -(64.0f), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wipe();
        HudData o = d;
        o.safe_rect = c.safe;
        o.obstacles = c.obstacles;
        hud->draw(renderer, o, nullptr);
        const SDL_Rect box = lit_box(0, 0, 1280, 720);
        // The undisturbed frame is drawn anew for comparison, so the check sees the shift alone
        // and does not depend on where the glyphs of the group happen to light their first pixel.
        wipe();
        HudData plain = d;
        hud->draw(renderer, plain, nullptr);
        const SDL_Rect base = lit_box(0, 0, 1280, 720);
        EXPECT_EQ(box.x, base.x + static_cast<int>(c.dx));
        EXPECT_EQ(box.y, base.y + static_cast<int>(c.dy));
    }
    // 32 obstacles over the screen: the passes end.
    HudData many = d;
    many.safe_rect = {0, 0, 1000, 720};
    // The columns are 38 wide at a pitch of 40 and span all 1280 pixels, so each move left meets
    // another obstacle. Nothing is checked afterwards: the draw returning is the result.
    for (int i = 0; i < 32; ++i) many.obstacles.push_back({static_cast<float>(i * 40), 0, 38, 720});
    hud->draw(renderer, many, nullptr);
}

TEST_F(HudFrame, CountdownStartAndFinishPictures) {
    // Colour words hold red in the lowest byte, so 0x0000FF is red and 0xFF0000 blue. "count2" is
    // left out on purpose of the fallback case, where a countdown of 1.5 asks for it and gets a
    // drawn number.
    load(false, {{"count1", 3, 3, 0x0000FF}, {"count3", 3, 3, 0x00FF00}, {"start", 3, 3, 0xFF0000}, {"finish", 4, 3, 0xFFFF00}});
    // A countdown is rounded up and capped at three: 0.01 shows "count1", 1.5 wants "count2" and
    // 3.2 shows "count3". Exactly 0 shows "start", below 0 nothing. The finish picture lasts while
    // the time is under 4. With two players it gives way to the win text, which needs a winner
    // other than 0.
    const struct {
        double countdown, finish;
        std::uint8_t two_player;
        int winner;
        Pixel centre;
        bool number, finish_picture, win_text;
    } cases[] = {
        {3.2, -1, 0, 0, {0, 255, 0, 255}, false, false, false},
        {0.01, -1, 0, 0, {255, 0, 0, 255}, false, false, false},
        {0, -1, 0, 0, {0, 0, 255, 255}, false, false, false},
        {-0.5, -1, 0, 0, {0, 0, 0, 255}, false, false, false},
        {1.5, -1, 0, 0, {0, 0, 0, 255}, true, false, false},
        {-1, 3.99, 0, 0, {0, 0, 0, 255}, false, true, false},
        {-1, 4, 0, 0, {0, 0, 0, 255}, false, false, false},
        {-1, 1, 1, 0, {0, 0, 0, 255}, false, false, false},
        {-1, 1, 1, 2, {0, 0, 0, 255}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countdown);
        SCOPED_TRACE(c.finish);
        wipe();
        // No show bit is set, yet the pictures are expected, so they do not depend on the show
        // byte.
        HudData d = frame(0);
        d.countdown = c.countdown;
        d.finish_time = c.finish;
        d.two_player = c.two_player;
        d.winner = c.winner;
        hud->draw(renderer, d, nullptr);
        // hud_canvas() is shared state. Setting it here for the whole screen fixes the mapping
        // that the three sample points below are computed with.
        begin_hud_canvas(hud->screen(), nullptr, false);
        // This point lies inside the count and start pictures but below the finish picture, so the
        // finish case expects black here and is recognised by the sample at design height 162.
        const SDL_FPoint p = hud_canvas().map(320, 170);
        EXPECT_EQ(at(static_cast<int>(p.x), static_cast<int>(p.y)), c.centre);
        // The missing "count2" gives its number at the screen point (320, 120).
        EXPECT_EQ(count(kOrangePx, 312, 120, 328, 128) > 0, c.number);
        // Race title row (320, 160), centred across, top edge at 160.
        const SDL_FPoint f = hud_canvas().map(320, 162);
        EXPECT_EQ(at(static_cast<int>(f.x), static_cast<int>(f.y)) == (Pixel{0, 255, 255, 255}), c.finish_picture);
        // "PLAYER 2 WIN!" centred on (320, 105): its left part.
        const SDL_FPoint w = hud_canvas().map(320, 105);
        EXPECT_EQ(count(kOrangePx, static_cast<int>(w.x) - 60, static_cast<int>(w.y) - 4, static_cast<int>(w.x) - 10,
                        static_cast<int>(w.y) + 12) > 0,
                  c.win_text);
    }
}

TEST_F(HudFrame, CentreLinePrecedence) {
    load(false);
    // Wrong way beats a message, and a message beats automatic driving. The alert flag changes the
    // colour but not the width. With racing 0 nothing shows, not even the wrong-way line. Widths
    // are 8 pixels a character, so "HELLO" is 40; a width of 0 stands for no line at all.
    const struct {
        std::uint8_t wrong_way;
        const char* message;
        std::uint8_t alert, auto_drive, racing;
        Pixel colour;
        float width;
    } cases[] = {
        {1, "HELLO", 0, 1, 1, kRedPx, 72},    {0, "HELLO", 0, 1, 1, kOrangePx, 40}, {0, "HELLO", 1, 1, 1, kRedPx, 40},
        {0, "", 0, 1, 1, kOrangePx, 80},      {0, "", 0, 0, 1, {}, 0},              {1, "HELLO", 0, 1, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HudData d = frame(0);
        d.wrong_way = c.wrong_way;
        d.message = c.message;
        d.message_alert = c.alert;
        d.auto_drive = c.auto_drive;
        d.racing = c.racing;
        const auto rects = measured(d);
        if (c.width == 0) {
            EXPECT_TRUE(rects.empty());
            continue;
        }
        // Exactly one rectangle shows that the losing lines are dropped and not stacked under the
        // winner.
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].w, c.width);
        // The mapping is the one left by the draw inside measured(), so this must come before
        // anything sets another canvas.
        const SDL_FPoint p = hud_canvas().map(320, 305);
        EXPECT_TRUE(near(rects[0].x, p.x - c.width / 2));
        EXPECT_TRUE(near(rects[0].y, p.y - 6)) << "six pixels up";
        wipe();
        hud->draw(renderer, d, nullptr);
        EXPECT_GT(count(c.colour, 0, 0, 640, 360), 0);
    }
}

TEST_F(HudFrame, EventLinesSqueezeToTheirRowAndReserveTheIcon) {
    canvas(640, 480);
    load(true);
    const struct {
        int bytes;
        int width;
    } cases[] = {{80, 320}, {10, 80}, {3000, 320}};
    // At 8 pixels a character, 10 letters take 80 pixels and keep their size, 80 letters would
    // take 640 and are squeezed to the row's 320, and 3000 letters end up about 0.107 pixels wide
    // each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        wipe();
        HudData d = frame(0x04);
        d.mode = HudMode::Endurance; // event row (320, 130), 320 wide
        d.lock_4_3 = 1;
        d.lap = 0;
        d.total_laps = 0;
        d.lap_time = d.last_lap = d.best_lap = d.total_time = -1;
        d.events = {HudEventLine{std::string(static_cast<std::size_t>(c.bytes), 'A'), 0, 0, 255, 0, 0, 0}};
        d.event_icon = 1;
        d.icon_offset = {0, 20};
        hud->draw(renderer, d, nullptr);
        const SDL_Rect box = lit_box(0, 100, 640, 160, true);
        if (c.bytes < 1000) {
            EXPECT_NEAR(box.w, c.width, 1);
            EXPECT_NEAR(box.x + box.w / 2.0, 320, 1);
            EXPECT_GT(count({0, 255, 0, 255}, 0, 100, 640, 160), 0);
        } else if (box.w > 0) {
            // Glyphs a tenth of a pixel wide may not cover any pixel; any that do stay in the row.
            EXPECT_GE(box.x, 159);
            EXPECT_LE(box.x + box.w, 481);
        }
        // The rectangle is the same for all three text lengths. It is 64 wide and centred on 320,
        // hence x 288. Its top is 130 + 20 - 16 = 134 in design lines, which the 480-pixel screen
        // stretches by 480 / 448 to about 143.6.
        const SDL_FRect icon = hud->icon_rect();
        EXPECT_TRUE(near(icon.x, 288) && near(icon.w, 64) && near(icon.y, (130 + 20 - 16) * 480.0f / 448.0f));
    }
}

TEST_F(HudFrame, TyreGaugeColoursItsAreasByWear) {
    // "tire_gage": the left half area 1 (console alpha 5), the right half outline.
    const auto set = outline_set(4, 3, [](std::uint32_t x, std::uint32_t) { return x < 8 ? 0x05FFFFFFu : 0x80FFFFFFu; });
    HudDisc disc({{"race/US/display.imgs", str_of(imgs_file({{"tire_gage", 0}}, {set}))}});
    hud->load(disc.vfs, renderer, "US", nullptr);
    ASSERT_NE(hud->tyre_outline().texture, nullptr);
    // Level 0 paints the area green and level 200 red. The gauge needs both its own flag and show
    // bit 0x20; with either missing, area and outline stay black.
    const struct {
        std::int32_t level;
        std::uint8_t gauge, show;
        Pixel area;
    } cases[] = {{0, 1, 0x20, {0, 252, 0, 255}}, {200, 1, 0x20, {252, 0, 0, 255}}, {0, 0, 0x20, {0, 0, 0, 255}},
                 {0, 1, 0x00, {0, 0, 0, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        wipe();
        HudData d = frame(c.show);
        d.tyre_gauge = c.gauge;
        d.tyre_levels = {c.level, 0, 0, 0};
        hud->draw(renderer, d, nullptr);
        // Race row (20, 435), bottom-aligned: the 16 × 8 gauge spans design 427 to 435.
        const SDL_FRect r = hud_canvas().map_rect(hud_canvas().left(20), 427, 16, 8);
        // Two pixels in from the left is inside the first tyre's half and three in from the right
        // is inside the outline half, both at mid height and clear of the edges.
        EXPECT_EQ(at(static_cast<int>(r.x + 2), static_cast<int>(r.y + r.h / 2)), c.area);
        const Pixel outline = c.area == Pixel{0, 0, 0, 255} ? c.area : Pixel{32, 32, 32, 255};
        EXPECT_EQ(at(static_cast<int>(r.x + r.w - 3), static_cast<int>(r.y + r.h / 2)), outline);
    }
}

TEST_F(HudFrame, NaNAndInfiniteValuesDrawEveryModeWithoutHarm) {
    canvas(1280, 720);
    load(true, {{"ecar_dot", 2, 2, 0xFFFFFF}, {"meter_mini", 4, 3, 0xFFFFFF}, {"steering", 4, 4, 0xFFFFFF}});
    VxcmSection map;
    map.scale = 0; // every car at the picture's centre
    map.set = outline_set(4, 4, [](std::uint32_t, std::uint32_t) { return 0u; });
    hud->set_course_map(renderer, vxcm_section(map), nullptr);
    const float nan = NAN, inf = INFINITY;
    HudData d = frame(0xFF);
    d.racing = 1;
    d.speed = nan;
    d.rpm = inf;
    d.rev_limit = -inf;
    d.redline = nan;
    d.top_speed = inf;
    d.boost = nan;
    d.has_boost = 1;
    d.steering = nan;
    d.throttle = inf;
    d.brake = nan;
    d.throttle_ref = nan;
    d.lap_time = nan;
    d.total_time = inf;
    d.lap_times = {nan, inf, -inf};
    // A line count this large has to be bounded before it drives a loop, or the frame would not
    // end in reasonable time.
    d.lap_list_lines = 2000000000;
    d.countdown = nan;
    d.finish_time = inf;
    d.player_pos = {nan, 0};
    d.opponents = {{inf, 1}, {1, 2}};
    d.safe_rect = {nan, inf, nan, -inf};
    d.obstacles = {{nan, 0, 100, 100}, {-inf, 0, inf, 720}};
    d.title = "T";
    d.title_alpha = inf;
    d.events = {{std::string(5000, 'E'), 1, 255, 0, 0, nan, inf}};
    d.icon_offset = {nan, nan};
    d.event_icon = 1;
    d.odometer = inf;
    d.trip = nan;
    d.capacity_level = nan;
    d.capacity_shown = 1;
    // Each mode goes through all three entry points with the same bad values, and odd mode numbers
    // also switch on the twin dials, so both dial layouts are reached.
    for (int mode = 0; mode <= 16; ++mode) {
        d.mode = static_cast<HudMode>(mode);
        d.twin_dials = static_cast<std::uint8_t>(mode & 1);
        hud->draw(renderer, d, nullptr);
        hud->draw_logger(renderer, d, nan, nullptr);
        hud->draw_split(renderer, d, {0, 0, 640, 720}, mode & 1);
    }
    // Bad values must not blank the frame either: the elements that can still be placed are
    // expected to light pixels.
    EXPECT_GT(lit(0, 0, 1280, 720), 1000);
    EXPECT_TRUE(std::isfinite(hud->icon_rect().x));
    // The scale-0 map puts every car on the picture's centre: the opponent's 7-unit dot under
    // the player's 4-pixel square (the race row's 16 × 16 picture at design (16, 80)).
    wipe();
    HudData m = frame(0x08);
    m.opponents = {{1, 2}};
    hud->draw(renderer, m, nullptr);
    // Half of the 16-unit picture is 8, so the centre is at design (24, 88). The samples step
    // outwards: 0 is on the player's square, 3 is past its half width of 2 but on the white dot,
    // -5 is still on the dot, and 8 is beyond both.
    const SDL_FPoint centre = hud_canvas().map(hud_canvas().left(16) + 8, 80 + 8);
    EXPECT_EQ(at(static_cast<int>(centre.x), static_cast<int>(centre.y)), kOrangePx);
    EXPECT_EQ(at(static_cast<int>(centre.x) + 3, static_cast<int>(centre.y)), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(static_cast<int>(centre.x) - 5, static_cast<int>(centre.y)), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(static_cast<int>(centre.x) + 8, static_cast<int>(centre.y)), (Pixel{0, 0, 0, 255}));
}

// One frame of every built-in mode with everything shown, pinned by its digest once it is
// known to have drawn the mode's elements.
TEST_F(HudFrame, BuiltInModeFramesAtHdArePinned) {
    canvas(1280, 720);
    VxcmSection map;
    // Red grows with x and green with y, so a map drawn shifted, mirrored or turned changes the
    // digest.
    map.set = outline_set(4, 4, [](std::uint32_t x, std::uint32_t y) { return 0x80000000u | (x * 16) | (y * 16) << 8; });
    // Faces of about their rectangles' sizes, so the dials keep to the cluster.
    std::vector<HudPicture> pictures = {{"rev_08", 7, 7, 0x202020},  {"revb_08", 7, 7, 0x303030}, {"speed_240km", 7, 7, 0x404040},
                                        {"boost", 6, 6, 0x505050},   {"ecar_dot", 2, 2, 0x00FFFF}, {"1pcar_dot", 2, 2, 0xFF00FF},
                                        {"meter_mini", 4, 3, 0x8080FF}, {"steering", 5, 5, 0xC0C0C0}};
    load(true, pictures);
    hud->set_course_map(renderer, vxcm_section(map), nullptr);
    const struct {
        HudMode mode;
        const char* digest;
    } cases[] = {
        {HudMode::Race, "2588f40cfaa5e380cfd61fd9d8cc959e0e4f6ae4a0b55f2d783b8ab503d8031d"},
        {HudMode::Endurance, "009aed86f90e722d96b8088a8a31357da1f451bac74138d82f37989a406177b9"},
        {HudMode::License, "3287f5ddbecd314f8f30bc3954c02a748cebe156dbb8c1de044e5b0b755c9a06"},
        {HudMode::MachineTime, "9662fb93a20c1c30197d3157c96575c583f397a2fedcda7f2267f9e9451c50ec"},
        {HudMode::FreeRun, "da9de307432ae100612e1a647f87a2262b834b567f1a00fc695d1470bbc56160"},
        {HudMode::Battle, "013ea0dc8e51d5020fc756ab5636482affe111aeac28e4c8486b9338ecc8c88e"},
        {HudMode::BattleWide, "4d9e7608422339e631b1b5ee9b214ec558fa087e9b839e815a46f18750c37c4f"},
        {HudMode::MachineSpeed, "363e30e44bb292bf0ead0b669c536e2263135a3cd312a50e8b191a6c77ccc0a9"},
        {HudMode::Replay, "be053c6e0f850802c0a334d5d60ac974649bdfe911b926a9c9d45afa40714f4e"},
        {HudMode::Demo, "9ab2ffd073461570f3682b494359dd42e852b067f9d7d4f19e4db93d98365b09"},
        {HudMode::FreePractice, "529646c4cc79deb65a6579dab06f1723b1385ab2eb0ce9b5a9ce19036ff39064"},
        {HudMode::TimeTrial, "fe53a9ddba05f12ff9d286f65205a75e0568572cd471bf7f9fcd4ae7472e7634"},
        {HudMode::Logger, "5b2dc6bd12214940b6e4d5950ec3bab7c36c6699a10400f6ff74503040df2344"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        wipe();
        HudData d = frame(0xFF);
        d.mode = c.mode;
        d.racing = 1;
        d.speed = 142;
        d.rpm = 6100;
        d.rev_limit = 7400;
        d.redline = 7000;
        d.top_speed = 250;
        d.gear = 4;
        d.gear_lit = 1;
        // The demonstration's event row is only in the first variant.
        d.twin_dials = c.mode == HudMode::Demo ? 1 : static_cast<int>(c.mode) % 2;
        d.events = {HudEventLine{"EVENT", 1, 255, 255, 0, 0, 0}};
        d.position = 3;
        d.cars = 6;
        d.lap_times = {62.25, 61.75};
        d.laps_listed = 2;
        d.lap_list_lines = 3;
        d.player_pos = {3, -2};
        d.opponents = {{-4, 1}};
        d.title = "TEST TRACK";
        d.title_alpha = 1;
        d.info_text = "INFO";
        d.steering = 0.25f;
        d.throttle = 0.7f;
        d.brake_ref = -1;
        d.throttle_ref = -1;
        hud->draw(renderer, d, nullptr);
        ASSERT_GT(lit(0, 0, 1280, 720), 500) << "the frame drew its elements";
        // The digest covers all the canvas bytes, so one pixel of different colour is enough to
        // change it, including a change in how the renderer rasterises.
        const auto bytes = pixels();
        const std::string digest = torv::sha256_hex(bytes);
        // A mismatch does not stop the loop, so one run lists the new digest of each mode that
        // changed.
        EXPECT_EQ(digest, c.digest);
    }
}

} // namespace
} // namespace kelv::test
