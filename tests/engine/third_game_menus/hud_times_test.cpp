/*
 * Checks the HUD's text elements: lap counter, time lines, medals, position, course map and title.
 * Most tests install a small table of rows for one mode, collect the rectangles a draw reports
 * through measure(), then draw for real and compare the pixels. The reference picture is made by
 * writing the expected texts with SDL's own debug font at the measured corners, so it proves
 * content and colour, while the rectangles are checked separately against design coordinates. Both
 * pictures share one renderer, so the drawn pixels have to be copied before the reference is made.
 */
#include "tests/engine/third_game_menus/hud_draw_fixture.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv::test {
namespace {

using torv::race::begin_hud_canvas;
using torv::race::Hud;
using torv::race::hud_canvas;
using torv::race::HudData;
using torv::race::HudMode;
using torv::race::rank_ordinal;

constexpr SDL_Color kOrange{208, 128, 24, 255};

// Installs the disc's rows of one mode; the other modes keep their built-in rows.
void install(HudMode mode, const std::vector<HudDetail>& rows) {
    std::vector<std::uint64_t> ids;
    std::vector<std::vector<std::uint8_t>> details;
    // Taken by value because the id is overwritten: callers leave it 0, and ids are handed out
    // from 0x100 in list order.
    for (HudDetail d : rows) {
        d.id = 0x100 + ids.size();
        ids.push_back(d.id);
        details.push_back(hud_detail_record(d));
    }
    // A failed ASSERT returns from this helper only, so the test would go on with the rows that
    // were in force before.
    ASSERT_TRUE(torv::race::set_hud_tables(vxdt_file({hud_mode_record(static_cast<std::uint8_t>(mode), ids)}, 272),
                                           vxdt_file(details, 34)));
}

class HudTimes : public HudDraw {
protected:
    // What SDL's debug texts give at the rectangles' corners, in orange.
    std::vector<std::uint8_t> expected(const std::vector<SDL_FRect>& rects, const std::vector<std::string>& texts) {
        // Clears what the test has drawn, so callers must save their own pixels() first.
        wipe();
        SDL_SetRenderDrawColor(renderer, kOrange.r, kOrange.g, kOrange.b, kOrange.a);
        // Stops at the shorter list, so callers compare the two sizes themselves beforehand.
        for (std::size_t i = 0; i < texts.size() && i < rects.size(); ++i) {
            std::string t = texts[i];
            for (char& c : t)
                if (c == torv::race::kHudDash) c = '-';
            SDL_RenderDebugText(renderer, rects[i].x, rects[i].y, t.c_str());
        }
        return pixels();
    }
    std::vector<SDL_FRect> times(const HudData& d) {
        // Sets the canvas as drawn_times does; with different settings the measured corners would
        // not fit the picture drawn later. The variant passed on is the opposite of the twin_dials
        // flag.
        begin_hud_canvas(hud->screen(), nullptr, d.lock_4_3 != 0);
        return hud->measure([&] { hud->draw_times(renderer, d, d.twin_dials ^ 1); });
    }
    void drawn_times(const HudData& d) {
        wipe();
        begin_hud_canvas(hud->screen(), nullptr, d.lock_4_3 != 0);
        hud->draw_times(renderer, d, d.twin_dials ^ 1);
    }
};

TEST_F(HudTimes, LapCounterText) {
    canvas(1280, 720);
    load(false);
    // The lap is held between 1 and the total: 5 of 3 shows 3/3 and -4 of 5 shows 1/5. Without a
    // total only the lap is shown, up to 9999.
    const struct {
        int lap, total;
        const char* text;
    } cases[] = {{0, 0, "1"}, {5, 3, "3/3"}, {12000, 0, "9999"}, {2, 3, "2/3"}, {-4, 5, "1/5"}};
    install(HudMode::Race, {{0, 2, 0, 0, 0, 127, 600, 40}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HudData d;
        d.lap = c.lap;
        d.total_laps = c.total;
        const auto rects = times(d);
        ASSERT_EQ(rects.size(), 2u);
        const float m = hud_canvas().margin();
        // Right-aligned on the right-anchored row even though the row's flags say left.
        EXPECT_TRUE(near(rects[0].x + rects[0].w, hud_canvas().map(600 + m, 40).x, 1e-2f));
        // The label's right edge is the same for each counter here, from "1" to "9999": 30 units
        // for the counter and a gap of 10.
        EXPECT_TRUE(near(rects[1].x + rects[1].w, hud_canvas().map(600 + m - 30 - 10, 40).x, 1e-2f)) << "\"Lap\" after 30 units";
        drawn_times(d);
        // Saved before expected() wipes the renderer.
        const auto got = pixels();
        EXPECT_EQ(got, expected(rects, {c.text, "Lap"}));
    }
}

TEST_F(HudTimes, LapListTimeLinesRecordMarkAndSpeeds) {
    load(false);
    // The texts are in drawing order, since each one is paired with the rectangle of the same
    // index. A list shows the newest laps under their real numbers, so seven laps in three lines
    // are 5, 6 and 7. Lines without a time show dashes, and a request for 0 lines still gives one.
    const struct {
        const char* name;
        std::uint16_t sub;
        int lines, listed;
        std::vector<double> laps;
        std::uint8_t record_mark;
        std::vector<std::string> texts;
        bool mark;
    } cases[] = {
        {"three lines, two times", 1, 3, 2, {61.0, 62.5}, 0,
         {"1'01.000", "1'02.500", "\x7F'\x7F\x7F.\x7F\x7F\x7F", "1", "2", "3"}, false},
        {"seven times, newest three", 1, 3, 7, {60, 61, 62, 63, 64, 65, 66}, 0,
         {"1'04.000", "1'05.000", "1'06.000", "5", "6", "7"}, false},
        {"no lines asked: one", 1, 0, 1, {70}, 0, {"1'10.000", "1"}, false},
        {"record line with label", 9, 0, 0, {}, 0, {"0'59.000", "P.P."}, false},
        {"record mark 1", 9, 0, 0, {}, 1, {"0'59.000"}, true},
        {"record mark 2", 9, 0, 0, {}, 2, {"0'59.000"}, false},
        {"speed line 11 always dashes", 11, 0, 0, {}, 0, {"km/h", "\x7F\x7F\x7F.\x7F", "Record"}, false},
        {"best speed", 12, 0, 0, {}, 0, {"km/h", "123.4", "Best"}, false},
        {"nothing for 15", 15, 0, 0, {}, 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(HudMode::Race, {{0, 11, c.sub, 0, 0, 127, 600, 100, 100, 20}});
        HudData d;
        d.lock_4_3 = 1;
        d.lap_times = c.laps;
        d.lap_list_lines = c.lines;
        d.laps_listed = c.listed;
        d.record_time = 59;
        d.record_mark = c.record_mark;
        d.best_speed = 123.4f;
        // A new Hud for each case keeps a mark rectangle from an earlier case from passing the
        // check. It knows neither screen nor textures, so both are set again.
        hud = std::make_unique<Hud>();
        hud->set_screen({0, 0, 640, 480});
        load(false);
        auto rects = times(d);
        // Read after measuring but before the real draw, so it shows what the measuring pass
        // recorded.
        const SDL_FRect mark = hud->mark_rect();
        if (c.mark) {
            ASSERT_EQ(rects.size(), c.texts.size() + 1);
            // Time column at least 90 units: the mark's box sits at x - 90 - 10 + w - 64.
            const SDL_FRect want = hud_canvas().map_rect(600 - 90 - 10 + 100 - 64, 100 + 20 - 16, 64, 32);
            EXPECT_TRUE(near(mark.x, want.x) && near(mark.y, want.y) && near(mark.w, 64) && near(mark.h, want.h));
            EXPECT_TRUE(near(rects.back().x, want.x)) << "recorded while measuring";
            // The mark is a picture and comes last. It has no text, so it is taken out before
            // rectangles and texts are paired.
            rects.pop_back();
        } else {
            EXPECT_EQ(mark.w, 0);
            ASSERT_EQ(rects.size(), c.texts.size());
        }
        drawn_times(d);
        const auto got = pixels();
        EXPECT_EQ(got, expected(rects, c.texts));
        if (c.sub == 1 && c.lines > 1) {
            // The canvas is 448 units high on 480 pixels, so 24 units are about 25.7 pixels.
            EXPECT_TRUE(near(rects[1].y - rects[0].y, 24 * 480.0f / 448.0f)) << "24 units a line";
        }
    }
}

TEST_F(HudTimes, HiddenLapLineOnlyBesideALapListOrLastLap) {
    load(false);
    HudData d;
    d.lock_4_3 = 1;
    d.hide_lap_line = 1;
    install(HudMode::Race, {{0, 11, 5, 0, 5, 127, 600, 100}, {0, 11, 4, 0, 5, 127, 600, 130}});
    // Each time line gives two rectangles, so 2 means one line was drawn and 4 means both.
    EXPECT_EQ(times(d).size(), 2u) << "last lap only";
    install(HudMode::Race, {{0, 11, 5, 0, 5, 127, 600, 100}});
    // With no last-lap row beside it, the current lap stays even though hide_lap_line is set.
    EXPECT_EQ(times(d).size(), 2u) << "current lap kept";
    d.hide_lap_line = 0;
    install(HudMode::Race, {{0, 11, 5, 0, 5, 127, 600, 100}, {0, 11, 4, 0, 5, 127, 600, 130}});
    EXPECT_EQ(times(d).size(), 4u);
}

TEST_F(HudTimes, BestThreeWithMedals) {
    // The colours have red in the lowest byte: 0x0000FF is the red counted below for the first
    // medal, and 0xFF0000 is blue.
    load(false, {{"mark_1st", 3, 3, 0x0000FF}, {"mark_2nd", 3, 3, 0xFF0000}, {"mark_3rd", 3, 3, 0x00FF00}});
    // Here the rows' last two values, 8 and -7, shift the medal from its place beside the time
    // instead of giving a size.
    install(HudMode::License, {{0, 8, 0, 0, 5, 127, 600, 100, 8, -7}, {0, 8, 7, 0, 5, 127, 600, 130, 8, -7}});
    HudData d;
    d.mode = HudMode::License;
    d.lock_4_3 = 1;
    d.best_times = {61, 62, 63};
    const auto rects = times(d);
    // Two rows with a time and a medal each; the medal follows its time.
    ASSERT_EQ(rects.size(), 4u);
    const SDL_FRect medal = hud_canvas().map_rect(600 - 100 + 8 - 8, 100 - 7 - 4, 8, 8);
    EXPECT_TRUE(near(rects[1].x, medal.x) && near(rects[1].y, medal.y)) << rects[1].x << " " << rects[1].y;
    drawn_times(d);
    // An 8 × 8 medal covers 64 pixels, so the count also proves that it was drawn once.
    EXPECT_EQ(count({255, 0, 0, 255}, 0, 0, 640, 480), 64);
    EXPECT_EQ(count({0, 0, 255, 255}, 0, 0, 640, 480), 0) << "no second medal: entry 7 takes the third";
    EXPECT_EQ(count({0, 255, 0, 255}, 0, 0, 640, 480), 64);
}

TEST_F(HudTimes, PositionTextAndOrdinals) {
    load(false);
    // The text is not limited by the number of cars, as 11 and 21 are shown with 8 cars. Positions
    // 0 and 102 draw nothing.
    const struct {
        int position;
        const char* text;
    } cases[] = {{11, "11th"}, {21, "21st"}, {102, nullptr}, {1, "1st"}, {3, "3rd"}, {12, "12th"}, {0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        HudData d;
        d.racing = 1;
        d.cars = 8;
        d.position = c.position;
        begin_hud_canvas(hud->screen(), nullptr, false);
        const auto rects = hud->measure([&] { hud->draw_rank(renderer, d, 1); });
        if (!c.text) {
            EXPECT_TRUE(rects.empty());
            continue;
        }
        ASSERT_EQ(rects.size(), 2u);
        // SDL's debug font is 8 pixels a character, so the width shows which text was measured.
        EXPECT_EQ(rects[1].w, 8.0f * std::strlen(c.text));
        EXPECT_TRUE(near(rects[1].x, hud_canvas().map(40 - hud_canvas().margin(), 64).x)) << "left anchor";
        // The shadow is 4 units right and down, and comes first so that the text covers it.
        EXPECT_TRUE(near(rects[0].x, hud_canvas().map(44 - hud_canvas().margin(), 68).x)) << "shadow";
    }
    HudData one;
    one.racing = 1;
    one.cars = 1;
    one.position = 1;
    EXPECT_TRUE(hud->measure([&] { hud->draw_rank(renderer, one, 1); }).empty()) << "alone";
    // The last two digits decide before the last one: 112 and 213 end in th, 101 in st. The
    // function itself has no upper limit at 102; that belongs to draw_rank.
    EXPECT_EQ(rank_ordinal(112), "112th");
    EXPECT_EQ(rank_ordinal(-1), "-1th");
    EXPECT_EQ(rank_ordinal(101), "101st");
    EXPECT_EQ(rank_ordinal(213), "213th");
}

TEST_F(HudTimes, CourseMapDotsFollowRotationAndScale) {
    load(false);
    // A transparent 16 × 16 outline; course (10, 0) with rotation 90° lands 10 units below the centre.
    VxcmSection map;
    map.rotation = 90;
    map.scale = 1;
    // A transparent outline leaves the dots as the only visible pixels, so they can be counted
    // exactly.
    map.set = outline_set(4, 4, [](std::uint32_t, std::uint32_t) { return 0u; });
    const auto bytes = vxcm_section(map);
    hud->set_course_map(renderer, bytes, nullptr);
    ASSERT_NE(hud->course_map(), nullptr);
    install(HudMode::Race, {{0, 9, 0, 0, 0, 127, 100, 100, 200, 200}});
    HudData d;
    d.show = 0x08;
    d.lock_4_3 = 1;
    d.player_pos = {10, 0};
    // The NaN position must be skipped without stopping the loop, since a valid opponent follows
    // it.
    d.opponents = {{NAN, 0}, {0, 0}};
    begin_hud_canvas(hud->screen(), nullptr, true);
    const auto rects = hud->measure([&] { hud->draw_map(renderer, d, 1); });
    ASSERT_EQ(rects.size(), 1u) << "only the picture is measured";
    // The 16-pixel picture is drawn at 2 units a pixel, although the 200-unit row has room for
    // more.
    EXPECT_TRUE(near(rects[0].w, 32));
    // Neither the dots nor anything else may reach the screen during the measuring pass.
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
    hud->draw_map(renderer, d, 1);
    // k = 2: the picture's centre (8, 8) is design (116, 116); the player at picture (8, 18).
    const SDL_FPoint player = hud_canvas().map(100 + 8 * 2, 100 + 18 * 2);
    const SDL_FPoint centre = hud_canvas().map(116, 116);
    EXPECT_EQ(count({208, 128, 24, 255}, static_cast<int>(player.x) - 3, static_cast<int>(player.y) - 3,
                    static_cast<int>(player.x) + 3, static_cast<int>(player.y) + 3),
              16);
    EXPECT_EQ(count({208, 128, 24, 255}, static_cast<int>(centre.x) - 3, static_cast<int>(centre.y) - 3,
                    static_cast<int>(centre.x) + 3, static_cast<int>(centre.y) + 3),
              16)
        << "the opponent at the origin; the NaN one is not drawn";
    // Two dots of 16 pixels each; a third would mean that the NaN opponent was drawn somewhere.
    EXPECT_EQ(count({208, 128, 24, 255}, 0, 0, 640, 480), 32);
    d.show = 0;
    wipe();
    hud->draw_map(renderer, d, 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0) << "needs show bit 0x08";
}

TEST_F(HudTimes, OverWideTitleSqueezesOnlyAcross) {
    load(true);
    // Draws one title and returns the box around its lit pixels. The + 1 makes the inclusive
    // bounds a size, and an empty picture gives a negative width, which fails the checks below.
    const auto extent = [&](const std::string& title) {
        HudData d;
        d.lock_4_3 = 1;
        d.title = title;
        d.title_alpha = 2;
        wipe();
        hud->draw_title(renderer, d, nullptr);
        int x0 = 9999, x1 = -1, y0 = 9999, y1 = -1;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (at(x, y).r) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    };
    // Race title row: centre 320, width 500. 40 bytes at 1.6 are 512 units: squeezed to 500.
    const SDL_Rect wide = extent(std::string(40, 'A'));
    const SDL_Rect narrow = extent(std::string(10, 'A'));
    EXPECT_NEAR(wide.w, 500, 2);
    EXPECT_NEAR(wide.x + wide.w / 2.0, 320, 2);
    // The short title fits, so it keeps the plain scale: 10 × 8 × 1.6 = 128 pixels.
    EXPECT_NEAR(narrow.w, 10 * 8 * 1.6, 2);
    // Equal heights show that the squeeze by 500 / 512 acts on the width alone.
    EXPECT_EQ(wide.h, narrow.h);
    // The picture still holds the narrow title, drawn last. It is centred on 320 too, so the wide
    // title's top row serves for the probe.
    EXPECT_EQ(at(320, wide.y + 2), (Pixel{208, 208, 208, 255})) << "opacity capped at 1";
}

} // namespace
} // namespace kelv::test
