/*
 * Checks the results screen from its texts up to a finished picture. ResultPanelFlow is fed clock
 * readings and button presses to see when a panel may end; ResultsOverlay picks the rows to show,
 * places them and draws them with a page built here in memory. finished_field builds its rows
 * through result_time_text, so the layout tests also rely on the time texts. The last test draws
 * one settled frame and has an outside program read it back, so the colours are not judged by the
 * drawing code alone.
 */
#include "engine/third_game_overlays/results_overlay.h"

#include "engine/gs/game_fonts.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/sha256sum.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

using namespace kelv::test;
using torv::race::ResultPanelFlow;
using torv::race::ResultRow;
using torv::race::ResultsOverlay;
using torv::race::result_time_text;

TEST(ResultTimeText, Table) {
    // A gap is the time less the leader's: 92.5 - 80.25 gives +0'12.250. The leader shows the full
    // time after a space where others have a plus sign, laps behind replace the time, and a gap
    // below zero becomes zero. NaN and negative times turn to blank digits. The huge time stops at
    // 1193:02'47.295, which is 4294967295 ms, the largest 32-bit count.
    struct Case {
        bool first, finished;
        double time, leader;
        std::int32_t laps;
        const char* want;
    } cases[] = {
        {false, true, 83.4567, 0, 0, "+1'23.457"},
        {true, true, 83.4567, 0, 0, " 1'23.457"},
        {true, false, 83.4567, 0, 0, "Running..."},
        {false, false, 1, 2, 3, "Running..."},
        {false, true, 90, 80, 1, "+1 lap"},
        {false, true, 90, 80, 2, "+2 laps"},
        {false, true, 80.0004, 80.0006, 0, "+0'00.000"},
        {false, true, 80.0004, 80.0006 + 1, 0, "+0'00.000"},
        {false, true, 92.5, 80.25, 0, "+0'12.250"},
        {false, true, 3700.5, 0.5, 0, "+1:01'40.000"},
        {false, true, NAN, 80, 0, "+\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"},
        {false, true, 80, NAN, 0, "+\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"},
        {true, true, NAN, 0, 0, " \x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"},
        {true, true, -4, 0, 0, " \x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"},
        {false, true, 1e300, 0, 0, "+1193:02'47.295"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(result_time_text(c.first, c.finished, c.time, c.leader, c.laps), c.want)
            << c.first << c.finished << " " << c.time << " " << c.leader << " " << c.laps;
}

TEST(ResultCarName, ThroughVariantsOrTheLabel) {
    torv::data::CarDatabase::Contents contents;
    torv::data::Car skyline;
    skyline.label = "c_sky";
    skyline.name = "Skyline";
    skyline.second_name = "GT-R V-spec";
    // The copies differ from the first car in their label, which lookups go by, and in the one
    // field under test: a second name of spaces, then an empty name.
    torv::data::Car blank = skyline;
    blank.label = "c_blank";
    blank.second_name = "   ";
    torv::data::Car nameless = skyline;
    nameless.label = "c_none";
    nameless.name = "";
    contents.cars = {skyline, blank, nameless};
    torv::data::CarVariant v;
    v.label = "v_sky";
    v.base_label = "c_sky";
    // This variant points to a car that is not in the database, so the lookup has to fall back to
    // the variant's own label.
    torv::data::CarVariant lost;
    lost.label = "v_lost";
    lost.base_label = "c_missing";
    contents.variants = {v, lost};
    const torv::data::CarDatabase cars(contents);
    EXPECT_EQ(torv::race::result_car_name(cars, "c_sky", false), "Skyline");
    EXPECT_EQ(torv::race::result_car_name(cars, "c_sky", true), "Skyline GT-R V-spec");
    EXPECT_EQ(torv::race::result_car_name(cars, "c_blank", true), "Skyline") << "a blank second name is left out";
    EXPECT_EQ(torv::race::result_car_name(cars, "v_sky", true), "Skyline GT-R V-spec");
    EXPECT_EQ(torv::race::result_car_name(cars, "v_lost", false), "v_lost");
    EXPECT_EQ(torv::race::result_car_name(cars, "c_none", false), "c_none");
    EXPECT_EQ(torv::race::result_car_name(cars, "nobody", false), "nobody");
}

TEST(ResultPanelFlow, SinglePanelNeverEndsDuringTheIntro) {
    ResultPanelFlow flow;
    flow.reset(false);
    // A single panel holds for 15 s. The loop below also asks to advance on every update, and none
    // of it counts until the intro is over.
    EXPECT_EQ(flow.hold, 15);
    // 12 rows: the intro is 8 * 0.12 + 7 = 7.96 s.
    for (double t = 0; t < 7.95; t += 1.0 / 60) ASSERT_FALSE(flow.update(t, 12, true, true)) << t;
    EXPECT_TRUE(flow.update(7.97, 12, true, true));
}

TEST(ResultPanelFlow, HoldRunsOnlyOnceCounting) {
    ResultPanelFlow flow;
    flow.reset(false);
    double t = 0;
    // Thirty seconds pass, twice the hold, to show that time before the countdown does not use it
    // up.
    for (; t < 30; t += 0.5) ASSERT_FALSE(flow.update(t, 3, false, false)) << "no countdown yet";
    bool over = false;
    double end = 0;
    for (; t < 60 && !over; t += 0.5) {
        over = flow.update(t, 3, true, false);
        end = t;
    }
    EXPECT_TRUE(over);
    // The step into the first counting update counts: 15 s of hold run out 14.5 s later.
    EXPECT_NEAR(end, 30 + 15, 0.01);
    ResultPanelFlow stalled;
    stalled.reset(false);
    // Puts a real clock reading in place first, so that the NaN arrives as a step from it. Were
    // the hold to become NaN, it could never compare as run out and the panel would stay up.
    EXPECT_FALSE(stalled.update(10, 0, true, false));
    EXPECT_FALSE(stalled.update(NAN, 0, true, false));
    EXPECT_FALSE(std::isnan(stalled.hold)) << "a NaN clock step does not poison the hold";
}

TEST(ResultPanelFlow, ThreePanels) {
    ResultPanelFlow flow;
    flow.reset(true);
    EXPECT_EQ(flow.hold, 10);
    // Ten rows still count as 8 in the intro length, the number of rows that can be shown.
    const double intro0 = 8 * 0.12 + 7;
    EXPECT_FALSE(flow.update(intro0 + 0.01, 10, false, true));
    EXPECT_EQ(flow.leave_start, intro0 + 0.01) << "the first advance fades panel 0";
    // A quarter of a second after leaving began, half the fade is left, so the whole fade takes
    // 0.5 s.
    EXPECT_NEAR(flow.view(intro0 + 0.26).fade, 0.5f, 1e-5);
    EXPECT_FALSE(flow.update(intro0 + 0.3, 10, false, false));
    EXPECT_EQ(flow.panel, 0);
    // Exactly 0.5 s after leave_start: the fade is over, and this update moves on to panel 1 and
    // gives it a new hold.
    const double start1 = intro0 + 0.51;
    EXPECT_FALSE(flow.update(start1, 10, false, false));
    EXPECT_EQ(flow.panel, 1);
    EXPECT_EQ(flow.hold, 10);
    EXPECT_EQ(flow.view(start1 + 1).delay, 0);
    EXPECT_EQ(flow.view(start1 + 1).fade, 1);
    // Panel 1: intro 0.96 + 2 s, then its 10 s hold once counting.
    double t = start1;
    // The time limit ends the loop if the panel never changes, so a broken flow fails the check
    // below instead of hanging.
    while (flow.panel == 1 && t < start1 + 60) {
        t += 0.1;
        ASSERT_FALSE(flow.update(t, 10, true, false));
    }
    EXPECT_EQ(flow.panel, 2);
    // Counting stays on once it has started, although the updates below pass false. The last panel
    // gets the 15 s hold of a single panel, not the 10 s of the two before it.
    EXPECT_TRUE(flow.counting);
    EXPECT_EQ(flow.hold, 15);
    EXPECT_FALSE(flow.update(t + 2.9, 10, false, true)) << "panel 2's intro of 0.96 + 2 s";
    EXPECT_TRUE(flow.update(t + 3, 10, false, true)) << "after panel 2 the results are over";
}

// A fixture result page: a title bar, row bars with a narrow backdrop at their left end and a
// closing bar, in solid colours.
constexpr std::uint32_t kTitle = 0xFF2040C0, kBar = 0xFF30A0E0, kBack = 0xFF101010, kTerm = 0xFF8080FF;

// The same colour goes to all four corners, which leaves no gradient, so any pixel inside the bar
// can be compared with it.
FixElement solid(const std::string& name, float x, float w, float h, std::uint32_t colour) {
    FixElement e{name, x, 0, w, h};
    e.colours = std::array<std::uint32_t, 4>{colour, colour, colour, colour};
    return e;
}

// The overlay finds its parts by these names, so they have to stay as they are.
std::string result_page() {
    FixPage page{"result", {}, {}};
    page.layers.push_back(FixLayer{"bars", {solid("b_title_result", 20, 600, 40, kTitle), solid("b_bar", 40, 560, 30, kBar)}, {}});
    page.elements = {solid("z_8_black1", 40, 60, 30, kBack), solid("b_term", 40, 560, 20, kTerm),
                     solid("z8_black8", 40, 20, 20, kBack), solid("z9_seiko", 300, 40, 10, kBack)};
    return bytes_text(pmb_file({page}));
}

// Twelve cars finishing over a 3-lap race: the player tenth, the last one lapped.
std::vector<ResultRow> finished_field() {
    std::vector<ResultRow> rows;
    const double leader = 300.125;
    for (int place = 0; place < 12; ++place) {
        const double time = leader + place * 1.5;
        // The player is marked by car -1 and carries a name instead of a number. Places are 1.5 s
        // apart, so the tenth is 9 * 1.5 = 13.5 s behind, and the last row shows a lap instead of
        // its time.
        ResultRow r;
        r.player = place == 9;
        r.car = r.player ? -1 : place;
        r.name = r.player ? "You" : "Car " + std::to_string(place);
        r.time = result_time_text(place == 0, true, time, leader, place == 11 ? 1 : 0);
        rows.push_back(r);
    }
    return rows;
}

TEST(ResultsOverlay, ShownRowsKeepThePlayer) {
    const std::vector<ResultRow> rows = finished_field();
    // Eight rows fit. The player, at index 9, would be cut off, so the first seven stay and the
    // player takes the eighth place.
    EXPECT_EQ(ResultsOverlay::shown_rows(rows), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 9}));
    // These eight rows hold no player, so they are shown as they stand.
    EXPECT_EQ(ResultsOverlay::shown_rows(std::span(rows).first(8)), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::vector<ResultRow> many(5000);
    many[4321].player = true;
    EXPECT_EQ(ResultsOverlay::shown_rows(many).back(), 4321u);
    EXPECT_EQ(rows[0].time, " 5'00.125");
    EXPECT_EQ(rows[9].time, "+0'13.500");
    EXPECT_EQ(rows[11].time, "+1 lap");
}

class ResultsDraw : public UiCanvas {
protected:
    std::vector<std::uint8_t> frame_bytes() {
        // The renderer queues its draws; without the flush the surface could still lack some of
        // them.
        SDL_FlushRenderer(renderer);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            // Copies row by row, since the pitch may be larger than width * 4 and the padding must
            // not reach the file or its hash.
            out.insert(out.end(), row, row + surface->w * 4);
        }
        return out;
    }
};

TEST_F(ResultsDraw, MissingAndBadPagesDrawNothing) {
    make_canvas(640, 448);
    // The us page exists but cannot be parsed, and the jp page is absent, so the two loads below
    // fail in different ways.
    MemoryVolume volume(std::vector<VolumeFile>{{"menu/us/result1.pmb", "PMB0 not a page"}});
    torv::Vfs vfs(volume.volume.get());
    torv::text::GameFonts fonts;
    ResultsOverlay overlay;
    EXPECT_FALSE(overlay.load(vfs, renderer, "jp"));
    EXPECT_TRUE(logged_line("Results: cannot read menu/jp/result1.pmb"));
    EXPECT_FALSE(overlay.load(vfs, renderer, "us"));
    EXPECT_FALSE(overlay.loaded);
    const std::vector<ResultRow> rows = finished_field();
    std::vector<SDL_FRect> rects;
    overlay.draw(renderer, fonts, rows, {0, 30, 5, 1}, {0, 0, 640, 448}, &rects);
    // Even without a page the caller gets one rectangle for each row, so indexing by row stays
    // valid.
    EXPECT_EQ(rects.size(), rows.size());
    EXPECT_EQ(lit(0, 0, 640, 448), 0);
}

TEST_F(ResultsDraw, FrameOfAFinishedFieldReadByImageMagick) {
    make_canvas(640, 448);
    MemoryVolume volume(std::vector<VolumeFile>{{"menu/us/result1.pmb", result_page()}});
    torv::Vfs vfs(volume.volume.get());
    torv::text::GameFonts fonts;
    ResultsOverlay overlay;
    ASSERT_TRUE(overlay.load(vfs, renderer, "us"));
    const std::vector<ResultRow> rows = finished_field();
    std::vector<SDL_FRect> rects;
    // Before the delay nothing shows.
    overlay.draw(renderer, fonts, rows, {0, 4.9, 5, 1}, {0, 0, 640, 448}, &rects);
    // The delay is 5 s and the clock stands at 4.9 s.
    EXPECT_EQ(lit(0, 0, 640, 448), 0);
    // Well after the intro every bar has settled under the one above it.
    overlay.draw(renderer, fonts, rows, {0, 25, 5, 1}, {0, 0, 640, 448}, &rects);
    // The rectangles follow the full list of rows, not the shown ones; a hidden row is recognised
    // by its width of zero.
    ASSERT_EQ(rects.size(), rows.size());
    const std::vector<std::size_t> shown = ResultsOverlay::shown_rows(rows);
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rects[r].w > 0, std::find(shown.begin(), shown.end(), r) != shown.end()) << "row " << r;
    // Title centre 44 + 20; row k's top edge is 64 + 35 - 15 + 30 k; the player's sits eighth.
    EXPECT_NEAR(rects[0].y, 84 + 5, 0.01);
    EXPECT_NEAR(rects[9].y, 84 + 7 * 30 + 5, 0.01);
    const ResultsOverlay::Frame frame = overlay.frame(rows, {0, 25, 5, 1});
    // Each shown row has three texts: place, name and time. The player is the eighth, so its texts
    // start at 3 * 7 = 21, and the place reads 10, the real one, not the slot on screen.
    ASSERT_EQ(frame.texts.size(), 3 * shown.size());
    EXPECT_EQ(frame.texts[21].text, "10");
    EXPECT_EQ(frame.texts[22].colour.g, 200) << "the player's name in its own colour";

    const std::vector<std::uint8_t> bytes = frame_bytes();
    ASSERT_GT(lit(0, 0, 640, 448), 640 * 200) << "bars were drawn";
    TempDir dir;
    const auto raw = dir.path() / "results.raw";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before convert and the hash read it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    const auto mean = [&](const std::string& crop, const char* channel) {
        // A raw file has no header, so the size, the depth and the rgba order have to be given.
        // The crop reads width x height + left + top.
        const std::string cmd = "convert -size 640x448 -depth 8 rgba:'" + raw.string() + "' -alpha off -crop " + crop +
                                " -format '%[fx:mean." + channel + "]' info: 2>/dev/null";
        std::FILE* p = popen(cmd.c_str(), "r");
        // A mean is never negative, so -1 marks a program that did not start or gave no number.
        // The check before the colour comparisons turns that into a clear message.
        double v = -1;
        if (p) {
            if (std::fscanf(p, "%lf", &v) != 1) v = -1;
            pclose(p);
        }
        return v;
    };
    // Row bars 2 to 6 (top edges 144 to 264), right of the backdrops at x 40..100.
    const std::string bars = "400x140+150+146";
    ASSERT_GE(mean(bars, "r"), 0) << "convert did not run";
    // The lowest byte of the colour is red, then green, then blue: 0xFF30A0E0 gives red 0xE0,
    // green 0xA0 and blue 0x30.
    EXPECT_NEAR(mean(bars, "r"), (kBar & 0xFF) / 255.0, 1.0 / 255);
    EXPECT_NEAR(mean(bars, "g"), (kBar >> 8 & 0xFF) / 255.0, 1.0 / 255);
    EXPECT_NEAR(mean(bars, "b"), (kBar >> 16 & 0xFF) / 255.0, 1.0 / 255);
    // The hash covers every byte of the frame, so any change in layout, colour or blending shows
    // up here, even outside the area measured above.
    EXPECT_EQ(sha256sum_of(raw), "6da3a2521db294430056f5fa75ae2166ed885f76b9663d9f7aed400b6532cfd7");
}

} // namespace
