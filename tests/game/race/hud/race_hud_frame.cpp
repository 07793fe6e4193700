// The race HUD's frame drawn on SDL's software renderer over a pack whose pictures are flat
// colours of their own, fonts whose glyph widths tell the characters apart, and layouts from
// a fake program image; probes read the pixels at the places the drawing puts things.

#include "game/race/hud/race_hud.h"

#include "game/display/game_area.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/ui_canvas.h"
#include "tests/support/vxcm_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kelv::HudState;
using kelv::RaceHud;
using kelv::test::GameFile;
using kelv::test::Pixel;
using kelv::test::PlaceRow;
using kelv::test::text_of;
namespace hud = kelv::hud;

using kelv::test::frame_pictures;
using kelv::test::NamedPicture;
using kelv::test::rgb;
using kelv::test::usual_places;

// Red sits in the lowest byte, then green, then blue, as rgb() packs them. The top byte holds the
// console alpha and is dropped for 255, because the probes compare with opaque window pixels:
// 0x80282828 becomes {40, 40, 40, 255}.
Pixel pixel_of(std::uint32_t c) { return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), 255}; }

// Canvas point to window pixel at W = 640 (k 0.75, free width 106.67, no free height).
int wx(float x) { return static_cast<int>(0.75f * (106.666672f + x)); }
// The cast in both helpers drops the fraction, so wy(105) is 78, from 78.75. The probes therefore
// aim a few units inside a picture, not at its edge.
int wy(float y) { return static_cast<int>(0.75f * y); }

// Builds one RaceHud over the flat-colour disc for each test and offers pixel probes on the
// window. A test fills a HudState, draws it and compares pixels. Drawing adds to what is already
// on the canvas, so a test with several frames calls wipe() between them.
class RaceHudFrame : public kelv::test::UiCanvas {
protected:
    // Declared before hud, so it is destroyed after it. make() hands the RaceHud a plain pointer
    // to this disc's vfs, which must stay valid as long as the hud is in use.
    kelv::test::HudDisc disc = kelv::test::hud_disc(kelv::test::frame_hud_files());
    std::unique_ptr<RaceHud> hud;

    // The canvas state, the display adjustments and g_width live outside the RaceHud, so they are
    // put to known values before each test. The width of 640 is the one that wx() and wy() are
    // worked out for.
    void SetUp() override {
        UiCanvas::SetUp();
        hud::reset_canvas_state();
        kelv::race::reset_display_adjustments();
        kelv::game_area::g_width = 640;
        hud = make(usual_places());
        // A hud that isn't ready would make each "nothing drawn" check pass for the wrong reason,
        // so the test stops here and shows the last logged line.
        ASSERT_TRUE(hud->ready()) << (logged.empty() ? std::string() : logged.back());
    }
    void TearDown() override {
        // The hud goes first because it was built on the renderer of the base class, whose own
        // teardown runs last. The shared values are then reset so that a test which changed them
        // leaves nothing behind.
        hud.reset();
        hud::reset_canvas_state();
        kelv::race::reset_display_adjustments();
        kelv::game_area::g_width = 640;
        UiCanvas::TearDown();
    }

    // Layouts enter only through the program image, so a test that changes a place table must make
    // a new hud from it. The disc and the renderer are shared with the fixture's own hud.
    std::unique_ptr<RaceHud> make(const kelv::test::PlaceTables& places) {
        RaceHud::Sources s;
        s.renderer = renderer;
        s.vfs = disc.vfs.get();
        s.program = kelv::test::program_with(places);
        s.region = "eu";
        return std::make_unique<RaceHud>(s, kelv::test::frame_course_map());
    }

    // The extent of the matching pixels, with both ends included: x0 = 10 and x1 = 12 give a width
    // of 3. It starts inside out, so the first pixel found sets all four bounds, and w() returns 0
    // while nothing has been found.
    struct Box {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, n = 0;
        int w() const { return n ? x1 - x0 + 1 : 0; }
    };
    // Pixels of the region whose channel (0 red, 1 green, 2 blue) exceeds the level.
    Box where(int x0, int y0, int x1, int y1, int channel, int level) {
        // The region excludes x1 and y1, while the returned box includes its last pixel. The level
        // itself doesn't count, so level 0 finds any pixel that has some of the channel.
        Box b;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(x, y);
                const int v = channel == 0 ? p.r : channel == 1 ? p.g : p.b;
                if (v > level) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
                    b.y1 = std::max(b.y1, y);
                    ++b.n;
                }
            }
        return b;
    }
    // Looks up the expected colour by picture name. An unknown name doesn't fail here but gives a
    // default Pixel, so names must match frame_pictures() exactly.
    Pixel picture_pixel(const char* name) const {
        for (const NamedPicture& p : frame_pictures())
            if (std::string(p.name) == name) return pixel_of(p.colour);
        return {};
    }
};

const Pixel kBlackPixel{0, 0, 0, 255};

TEST_F(RaceHudFrame, NothingWhenNotReadyOrInAReplayAtOpacityZero) {
    HudState s;
    RaceHud::Sources none;
    none.renderer = renderer;
    // These sources have a renderer but no vfs and no program, and the course map is empty. draw()
    // has to accept such a hud and leave the window black.
    RaceHud empty(none, {});
    empty.draw(s, kelv::race::wide_push());
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
    s.replay = true;
    s.replay_hud = true;
    // NaN compares false with everything, so a test for opacity <= 0 alone would let it through.
    // It has to count as invisible, like zero and negative values.
    for (float opacity : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        s.opacity = opacity;
        hud->draw(s, kelv::race::wide_push());
        EXPECT_EQ(lit(0, 0, 640, 360), 0) << opacity;
    }
}

TEST_F(RaceHudFrame, TheLayoutFollowsTheRace) {
    // Each table in usual_places() puts the position picture at its own x, which shows the table
    // in use: 100 for the single race, 200 for the long race and 300 for B-Vex. The case with both
    // flags expects 300, so B-Vex outranks the long race.
    struct Case {
        bool bvex, long_race;
        float position_x;
    };
    for (const Case c :
         {Case{false, false, 100}, Case{true, false, 300}, Case{false, true, 200}, Case{true, true, 300}}) {
        wipe();
        HudState s;
        s.bvex = c.bvex;
        s.long_race = c.long_race;
        hud->draw(s, kelv::race::wide_push());
        EXPECT_EQ(at(wx(c.position_x + 5), wy(105)), picture_pixel("position_base")) << c.bvex << c.long_race;
        // The places of the other two layouts must stay black, so drawing two layouts over each
        // other would fail too.
        for (float other : {100.0f, 200.0f, 300.0f})
            if (other != c.position_x) { EXPECT_EQ(at(wx(other + 5), wy(105)), kBlackPixel) << other; }
    }
    // Without a mode-one table a B-Vex race keeps the single-race layout.
    kelv::test::PlaceTables places = usual_places();
    places.mode1.clear();
    const auto plain = make(places);
    wipe();
    HudState s;
    s.bvex = true;
    plain->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(105), wy(105)), picture_pixel("position_base"));
}

TEST_F(RaceHudFrame, ALicenceTestShowsTargetsInsteadOfPositionAndLastLap) {
    HudState s;
    hud->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(105), wy(105)), picture_pixel("position_base"));
    EXPECT_EQ(at(wx(110), wy(170)), picture_pixel("JP/position"));
    EXPECT_EQ(at(wx(260), wy(30)), picture_pixel("JP/last_time"));
    // The gold target's place is checked while it is still empty, so finding mark_1st there in the
    // second frame shows that the licence flag and the gold time brought it.
    EXPECT_EQ(at(wx(485), wy(100)), kBlackPixel);
    wipe();
    s.license = true;
    s.gold_ms = 60000;
    hud->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(105), wy(105)), kBlackPixel);
    EXPECT_EQ(at(wx(110), wy(170)), kBlackPixel);
    EXPECT_EQ(at(wx(260), wy(30)), kBlackPixel);
    EXPECT_EQ(at(wx(485), wy(100)), picture_pixel("mark_1st"));
    EXPECT_EQ(at(wx(210), wy(30)), picture_pixel("JP/best_time"));
}

TEST_F(RaceHudFrame, AtOpacityZeroOnlyTheWordsShowAtTheirOwnAlphas) {
    HudState s;
    // Opacity 0 hides the HUD, but the event, centre and points words follow their own alphas. The
    // message also has alpha 1 here and must still stay hidden.
    s.opacity = 0;
    s.event_text = "AAA";
    s.event_alpha = 1;
    s.center_text = "BBB";
    s.center_alpha = 0.5f;
    s.points_title = "CC";
    s.points_alpha = 1;
    s.message = "DDD";
    s.message_alpha = 1;
    hud->draw(s, kelv::race::wide_push());
    // The event line at (320, 360), the centre text at (320, 400), the points title at (320, 264).
    const Box event = where(wx(280), wy(340), wx(360), wy(380), 0, 150);
    // The level is lower than for the other two lines because this text is drawn at half alpha: it
    // leaves red near 100 on black, which a level of 150 would miss.
    const Box centre = where(wx(280), wy(380), wx(360), wy(420), 0, 50);
    const Box points = where(wx(280), wy(244), wx(360), wy(284), 0, 150);
    EXPECT_GT(event.n, 0);
    EXPECT_GT(points.n, 0);
    ASSERT_GT(centre.n, 0);
    // The box's middle falls inside the middle glyph, which is solid, so this pixel shows the
    // blended colour without any edge effect.
    EXPECT_NEAR(at((centre.x0 + centre.x1) / 2, (centre.y0 + centre.y1) / 2).r, 100, 3);
    EXPECT_EQ(at(wx(105), wy(105)), kBlackPixel);
    // The message (320, 430) is not among them.
    EXPECT_EQ(where(wx(250), wy(415), wx(390), wy(445), 0, 0).n, 0);
}

TEST_F(RaceHudFrame, AReplayWithoutItsHudShowsLogoCaptionAndPlateThenTheSmallLogo) {
    const std::string logo = kelv::test::flat_picture(rgb(0, 0, 200));
    hud->set_course_logo(std::span(reinterpret_cast<const std::uint8_t*>(logo.data()), logo.size()));
    HudState s;
    s.replay = true;
    s.logo_alpha = 1;
    s.music_title = "AB";
    s.music_alpha = 1;
    s.plate_text = "A";
    s.plate_alpha = 1;
    hud->draw(s, kelv::race::wide_push());
    // The small logo over the course logo at {604, 441, right, bottom}, at 0.6 of its alpha.
    const Pixel both = at(wx(602), wy(439));
    // The course logo is pure blue 200, so the green can only come from the small logo: 0.6 * 128
    // is about 77. Blue mixes both, 153 + 80 = 233. These values hold only if the small logo is
    // drawn second.
    EXPECT_NEAR(both.g, 0.6 * 128, 3);
    EXPECT_NEAR(both.b, 0.6 * 255 + 0.4 * 200, 3);
    // The plate (its default place, side-anchored: 96 left) in its colour, with its text.
    const Pixel plate = at(wx(20 - 96 + 4), wy(24));
    // The place's x of 20 moves 96 to the left, to -76, which is still inside the window: wx(-72)
    // is 26.
    EXPECT_NEAR(plate.r, 230, 1);
    EXPECT_NEAR(plate.g, 134, 1);
    EXPECT_EQ(plate.b, 0);
    // The plate has no blue at all, so any blue above 100 in this region belongs to its text.
    EXPECT_GT(where(wx(-76 + 50), wy(22), wx(-76 + 82), wy(42), 0, 100).n, 0);
    // The music caption at the side place (42, 432).
    EXPECT_GT(where(wx(42 - 96), wy(420), wx(42 - 96 + 40), wy(450), 0, 100).n, 0);
    // Nothing of the HUD itself.
    EXPECT_EQ(at(wx(575), wy(35)), kBlackPixel);
    EXPECT_EQ(at(wx(105), wy(105)), kBlackPixel);

    // With its HUD and no plate: the replay mark instead.
    wipe();
    // The logo and caption alphas carry over from the first frame; only the replay's HUD and the
    // plate change. The position picture stays away even with the replay's HUD on.
    s.replay_hud = true;
    s.plate_alpha = 0;
    hud->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(575), wy(35)), picture_pixel("JP/replay"));
    EXPECT_EQ(at(wx(105), wy(105)), kBlackPixel);
}

TEST_F(RaceHudFrame, APlateTextWithTheGlyphPrefixIsDrawnInTheGlyphFont) {
    HudState s;
    s.replay = true;
    s.plate_alpha = 1;
    // Counts the text's pixels on the plate. The plate is 230 red and 134 green, so only the
    // darker text passes both limits. The region stays the same for both texts, which makes the
    // two counts comparable.
    auto dark = [&](const std::string& text) {
        wipe();
        s.plate_text = text;
        hud->draw(s, kelv::race::wide_push());
        int n = 0;
        for (int y = wy(22); y < wy(42); ++y)
            for (int x = wx(-76); x < wx(56); ++x)
                if (at(x, y).r < 100 && at(x, y).g < 60) ++n;
        return n;
    };
    // "A" is 8 wide in "hm_16" and 4 wide in "Gaiji"; the prefix itself is not drawn.
    const int plain = dark("A"), glyph = dark("%FGaiji A");
    // The plain count is the divisor below, so it must not be zero. Both glyphs are 16 high, so
    // the ratio of the counts is the ratio of the widths, 4 / 8. Drawing the prefix as text would
    // push it well above 0.5.
    ASSERT_GT(plain, 0);
    EXPECT_NEAR(static_cast<double>(glyph) / plain, 0.5, 0.2);
}

TEST_F(RaceHudFrame, TheSimplePauseCoversTheBottomBandAndSaysItsWord) {
    // The band is black, so it can only be told from an empty canvas on a white background.
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    HudState s;
    s.simple_pause = true;
    // Keeps the meters away from the lower part of the window, where the band and its word are
    // probed.
    s.show_meters = false;
    hud->draw(s, kelv::race::wide_push());
    // The band's top edge lies between canvas y 436 and 440, window rows 327 and 330, and the band
    // runs down to the last row, 359.
    EXPECT_EQ(at(200, wy(436)), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(200, wy(440)), kBlackPixel);
    EXPECT_EQ(at(200, 359), kBlackPixel);
    // "PAUSE" in grey 0x80a7a5a5 around (320, 461).
    int grey = 0;
    // Both limits are needed: above 100 leaves out the black band and below 240 leaves out white.
    // The word's grey has red 0xa5, which is 165.
    for (int y = wy(440); y < 360; ++y)
        for (int x = 240; x < 400; ++x)
            if (at(x, y).r > 100 && at(x, y).r < 240) ++grey;
    EXPECT_GT(grey, 20);
}

TEST_F(RaceHudFrame, TouchControlsMoveTheRightLowerPanelOnlyWhenTheyReachInto) {
    HudState s;
    // The first frame gathers the lower panel's box; the remote speed picture lies at canvas
    // x 628..710 (pushed 96 outwards), y 420..446.
    hud->draw(s, kelv::race::wide_push());
    const Pixel speed = picture_pixel("remote_speed_kmph");
    EXPECT_EQ(at(wx(670), wy(433)), speed);
    // A control reaching only 20 units into the panel's bottom.
    s.touch_boxes = {{500, 330, 40, 30}};
    wipe();
    hud->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(670), wy(433)), speed);
    // A deeper one: the panel moves left past it by 4 units and shrinks (to 0.756).
    s.touch_boxes = {{500, 300, 40, 60}};
    wipe();
    // The frame is drawn twice with a wipe between, so the measurements below see only the second
    // one, drawn after the hud has already met this control.
    hud->draw(s, kelv::race::wide_push());
    wipe();
    hud->draw(s, kelv::race::wide_push());
    EXPECT_NE(at(wx(670), wy(433)), speed);
    // The moved picture is found by its exact colour over the whole window, since its new place
    // isn't fixed beforehand. Its right edge must end just left of the control at x 500, and its
    // width is 0.75 * 82 * 0.756, about 46 pixels.
    Box moved;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            if (at(x, y) == speed) moved.x0 = std::min(moved.x0, x), moved.x1 = std::max(moved.x1, x), ++moved.n;
    ASSERT_GT(moved.n, 0);
    EXPECT_NEAR(moved.x1 + 1, 496, 1.5);
    EXPECT_NEAR(moved.w(), 0.75 * 82 * 0.756, 2);
}

TEST_F(RaceHudFrame, ALapCounterNarrowerThanItsTextSqueezesIt) {
    HudState s;
    s.lap = 999;
    s.laps = 1234567;
    // With the other groups off, the strip that is measured below across the full window width
    // holds nothing but the counter.
    s.show_place = s.show_times = s.show_map = s.show_meters = false;
    kelv::test::PlaceTables places = usual_places();
    auto width_at = [&](std::uint32_t place_width) {
        // The counter's place must stay the first row of the common table. A width of 0 there
        // means no limit, so the text keeps its natural width.
        places.common[0].w = place_width;
        const auto h = make(places);
        wipe();
        h->draw(s, kelv::race::wide_push());
        return where(0, wy(280), 640, wy(320), 0, 100).w();
    };
    const int natural = width_at(0);
    // More than 40 pixels is wider than the 30 that a place of 40 units allows, so the last check
    // is a real squeeze. The one before it shows that a place wider than the text doesn't stretch
    // it.
    EXPECT_GT(natural, 40);
    EXPECT_EQ(width_at(400), natural);
    EXPECT_NEAR(width_at(40), 0.75 * 40, 2.5);
}

TEST_F(RaceHudFrame, SplitHalvesDrawInTheirFrames) {
    // Mode 1 puts the halves one above the other, the second 240 lower; the first is expected 10
    // lower than the table says. Mode 2 puts them side by side: half of the full canvas width,
    // (640 + 2 * 106.67) / 2, is 426.67.
    struct Case {
        int mode, player;
        float dx, dy;
    };
    for (const Case c : {Case{1, 0, 0, 10}, Case{1, 1, 0, 240}, Case{2, 0, 0, 0}, Case{2, 1, 320 + 106.666672f, 0}}) {
        wipe();
        HudState s;
        s.split_mode = c.mode;
        s.split_player = c.player;
        s.show_meters = false;
        hud->draw(s, kelv::race::wide_push());
        EXPECT_EQ(at(wx(105 + c.dx), wy(105 + c.dy)), picture_pixel("position_base")) << c.mode << c.player;
        float x = 0, y = 0;
        // A split half has no event line place to report. The single race below must report one,
        // at (320, 360), where the event text is drawn.
        EXPECT_FALSE(hud->event_line_at(s, x, y));
    }
    HudState one;
    float x = 0, y = 0;
    ASSERT_TRUE(hud->event_line_at(one, x, y));
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 360);
}

TEST_F(RaceHudFrame, DrawPutsTheCanvasStateBack) {
    std::mt19937 random(7);
    // Each state sends draw() down another path that may change the shared canvas values: touch
    // panels, both splits, opacity 0, a replay with and without its HUD, and a licence test. State
    // 0 is the plain race.
    std::vector<HudState> states(8);
    states[1].touch_boxes = {{500, 300, 40, 60}, {0, 300, 60, 60}};
    states[2].split_mode = 1;
    states[3].split_mode = 2;
    states[3].split_player = 1;
    states[4].opacity = 0;
    states[5].replay = true;
    states[6].replay = true;
    states[6].replay_hud = true;
    states[6].replay_fade = 0;
    states[7].license = true;
    states[7].gold_ms = 1000;
    // The 640 x 480 canvas fits 360 rows exactly at a width of 480. The widths 640 and 800 are
    // therefore wider than the canvas needs, and 400 is narrower.
    for (float width : {640.0f, 800.0f, 400.0f})
        for (const HudState& s : states) {
            kelv::game_area::g_width = width;
            // None of these values is a default and they differ from one another, so a draw() that
            // resets the state instead of restoring it fails, and so does one that mixes two of
            // them up. They are set again for each state, which keeps one failure from spreading
            // to the next.
            hud::set_shrink({0.9f, 1, 2, 3});
            hud::set_canvas_lift(7);
            hud::set_canvas_push({3, 4});
            kelv::race::DisplayFrame f = kelv::race::single_frame(12);
            f.y_shift = 5;
            hud::set_hud_frame(f);
            kelv::race::set_wide_push(50);
            kelv::race::set_half_extra(2);
            kelv::race::set_touch_shift(1, 2);
            hud->draw(s, kelv::race::wide_push());
            EXPECT_EQ(hud::shrink(), (hud::Shrink{0.9f, 1, 2, 3}));
            EXPECT_EQ(hud::canvas_lift(), 7);
            EXPECT_EQ(hud::canvas_push(), (hud::Push{3, 4}));
            // Stops the test if the frame is gone, since the next two lines read through the
            // optional.
            ASSERT_TRUE(hud::hud_frame().has_value());
            EXPECT_EQ(hud::hud_frame()->left, f.left);
            EXPECT_EQ(hud::hud_frame()->y_shift, 5);
            EXPECT_EQ(kelv::race::wide_push(), 50);
            EXPECT_EQ(kelv::race::half_extra(), 2);
            // The first amount is set as 1 and reads back as -1: the left side's shift has its
            // sign turned, the right side's does not.
            EXPECT_EQ(kelv::race::touch_shift(true), -1);
            EXPECT_EQ(kelv::race::touch_shift(false), 2);
        }
}

TEST_F(RaceHudFrame, TheGearShowsItsCharacter) {
    // Meter glyphs: 'R' 6, 'K' 24, 'C' 8, '9' 20, '5' 12 wide; the gear sits at canvas
    // (610, 434) in the chase panel.
    struct Case {
        int gear;
        bool c_mark;
        int width;
    };
    for (const Case c :
         {Case{-1, false, 6}, Case{0, false, 24}, Case{5, true, 8}, Case{12, false, 20}, Case{5, false, 12}}) {
        wipe();
        HudState s;
        s.gear = c.gear;
        s.gear_c_mark = c.c_mark;
        s.gear_flash = 1;
        hud->draw(s, kelv::race::wide_push());
        const Box b = where(wx(585), wy(415), wx(635), wy(452), 1, 200);
        EXPECT_NEAR(b.w(), 0.75 * c.width, 1.5) << c.gear << " " << c.c_mark;
    }
}

TEST_F(RaceHudFrame, ASuggestedGearOutsideOneToNineDrawsNothing) {
    // The numbers just outside the range, 0 and 10, and a negative one must leave the box empty.
    // Gear 5 shows that the region probed is the right one.
    for (const auto& [gear, drawn] : {std::pair{0, false}, {10, false}, {5, true}, {-1, false}}) {
        wipe();
        HudState s;
        s.suggested_gear = gear;
        hud->draw(s, kelv::race::wide_push());
        // The suggested gear's box is canvas x 549..593, y 419..451, in red.
        EXPECT_EQ(where(wx(550), wy(420), wx(592), wy(450), 0, 100).n > 0, drawn) << gear;
    }
}

TEST_F(RaceHudFrame, AWarningLampStaysLitOneFrameAfterGoingOut) {
    // The driving-aid lamp at canvas (23, 452) after the 96 push, tinted light blue.
    HudState s;
    // The hud remembers the lamp between draws, so all three frames must use the same hud in this
    // order. The state's clock stands still throughout, so the extra lit frame can't come from it.
    const int states[] = {2, 0, 0};
    const int red[] = {0x96, 0x96, 0};
    for (int i = 0; i < 3; ++i) {
        wipe();
        s.signs[0] = states[i];
        hud->draw(s, kelv::race::wide_push());
        EXPECT_EQ(at(wx(23), wy(452)).r, red[i]) << i;
    }
}

TEST_F(RaceHudFrame, TheTimingLampNeedsARedline) {
    // At canvas (590, 440) in the chase panel.
    struct Case {
        float redline, rpm;
        bool lit;
    };
    for (const Case c : {Case{7000, 6790, true}, Case{7000, 6789, false}, Case{0, 1e9f, false}, Case{-5, 0, false}}) {
        wipe();
        HudState s;
        s.redline_rpm = c.redline;
        s.rpm = c.rpm;
        hud->draw(s, kelv::race::wide_push());
        EXPECT_EQ(at(wx(590), wy(440)).g == 255, c.lit) << c.redline << " " << c.rpm;
    }
}

TEST_F(RaceHudFrame, DialFacesFollowTopSpeedAndRevLimit) {
    // The speed face fills canvas x 152..282, the rev face 358..488, y 352..452.
    struct Case {
        float top_speed, max_rpm;
        const char *speed, *rev;
    };
    for (const Case c : {Case{30, 7500, "speed_160", "rev_b"}, Case{70, 6000, "speed_320", "rev_a"},
                         Case{45, 7099, "speed_240", "rev_a"}}) {
        wipe();
        HudState s;
        s.driver_view = true;
        s.top_speed = c.top_speed;
        s.max_rpm = c.max_rpm;
        hud->draw(s, kelv::race::wide_push());
        // The probe is the face's upper left corner. The speed needle rests at 146 degrees, which
        // points down and left on a canvas whose y grows downwards, so it doesn't cover this
        // pixel.
        EXPECT_EQ(at(wx(160), wy(360)), picture_pixel(c.speed)) << c.top_speed;
        EXPECT_EQ(at(wx(365), wy(360)), picture_pixel(c.rev)) << c.max_rpm;
    }
}

TEST_F(RaceHudFrame, ANeedleJumpLeavesFiveGhostsAndTheFirstPanelNone) {
    // Without the speed face pictures the needles show on black. The speed dial's centre is
    // canvas (218, 417); 0 km/h points at 146 degrees, and 261.8 km/h (of 0..320 over 220
    // degrees) at 326.
    kelv::test::PlaceTables places = usual_places();
    // No picture in the pack has such a name, so the face isn't drawn, while its scale still
    // drives the needle.
    for (auto& f : places.speed_kmh) f.name = "speed_unseen_" + std::to_string(f.up_to);
    const auto dial = make(places);
    auto red_at = [&](float degrees) {
        // Canvas y grows downwards, so angles run clockwise from the right. Radius 45 is where the
        // outside script's needle points are taken as well.
        const float a = degrees * 3.14159265f / 180;
        // The needle is about a pixel wide there: the brightest of the 3 x 3 pixels around.
        const int x = wx(218 + 45 * std::cos(a)), y = wy(417 + 45 * std::sin(a));
        int r = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) r = std::max(r, at(x + dx, y + dy).r);
        return r;
    };
    HudState s;
    s.driver_view = true;
    s.top_speed = 70;
    // The hud has no earlier angle on its first panel, so it must not sweep in from somewhere
    // else. This draw also sets the angle from which the jump below starts.
    dial->draw(s, kelv::race::wide_push());
    // The first panel: all five needles on one angle.
    const int stacked = red_at(146);
    EXPECT_GT(stacked, 100);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(red_at(146 + 36 * i), 0) << i;
    wipe();
    // 261.8181 / 320 * 220 is 180 degrees, so the needle goes from 146 to 326. Five needles share
    // that way in steps of 36 degrees, at 182, 218, 254, 290 and 326.
    s.speed = 261.8181f / 3.6f;
    dial->draw(s, kelv::race::wide_push());
    EXPECT_EQ(red_at(146), 0);
    for (int i = 1; i <= 5; ++i) {
        // One ghost must be visible yet clearly dimmer than five needles on one angle. The check
        // halfway between two ghosts shows separate needles, not a filled sweep.
        EXPECT_GT(red_at(146 + 36 * i), 25) << i;
        EXPECT_LT(red_at(146 + 36 * i), stacked * 0.6) << i;
        EXPECT_EQ(red_at(146 + 36 * i - 18), 0) << i;
    }
}

// An outside check: a python3 script works out the window rectangles of pictures placed on the
// canvas under several widths, shrinks, pushes and lifts, and the points where needles of given
// values cross radius 45; the drawn pixels lie in those rectangles and on those points.
TEST_F(RaceHudFrame, PlacesAndNeedlesLandWhereAnOutsideScriptPutsThem) {
    // Without python3 the test ends here and checks nothing.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    struct Rect {
        float width;
        hud::Shrink shrink;
        hud::Push push;
        float lift;
        kelv::race::DisplayRect rect;
    };
    // The cases change one thing at a time: width with lift up and down, a narrow and a wide
    // window, a shrink about two different points, and the two pushes of the split halves.
    const Rect rects[] = {
        {640, {}, {}, 0, {0, 0, 100, 60}},
        {640, {}, {}, 0, {300, 400, 40, 80}},
        {400, {}, {}, 48, {100, 100, 200, 100}},
        {400, {}, {}, -48, {10, 50, 60, 60}},
        {300, {}, {}, 0, {320, 240, 320, 240}},
        {800, {}, {}, 0, {-200, 0, 100, 100}},
        {640, {0.7f, 640, 464, 0}, {}, 0, {500, 400, 140, 64}},
        {640, {0.8f, 207, 464, -30}, {}, 0, {0, 380, 207, 84}},
        {640, {}, {320 + 106.666672f, 0}, 0, {0, 0, 100, 100}},
        {640, {}, {0, 240}, 0, {50, 0, 100, 100}},
    };
    // The ends, the inside and a value past the end of the face. For example, 160 km/h is half the
    // scale: 56 + 110 = 166 degrees on the face, which is 256 in the canvas angles used above,
    // where 0 km/h is 146.
    const float needles[] = {0, 40, 160, 250, 330};
    std::ostringstream input;
    for (const Rect& r : rects)
        input << "rect " << r.width << " " << r.shrink.scale << " " << r.shrink.cx << " " << r.shrink.cy << " "
              << r.shrink.extra_y << " " << r.push.x << " " << r.push.y << " " << r.lift << " " << r.rect.x << " "
              << r.rect.y << " " << r.rect.w << " " << r.rect.h << "\n";
    // The speed dial of the 320 face (0 to 320 over 56 to 276 degrees) centred at (218, 417).
    for (float kmh : needles) input << "needle 640 " << kmh << " 0 320 56 276 218 417 45\n";
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    // The unnamed stream is closed at the end of this statement, so the whole input is on disk
    // before the script starts.
    std::ofstream(in) << input.str();
    ASSERT_EQ(kelv::test::run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/hud_frame_check.py < " + in +
                                      " > " + out),
              0);
    // The script's answers are read in the order of its input: four numbers for each rectangle,
    // then two for each needle. Both lists must keep the order in which they were written above.
    std::ifstream answers(out);
    const Pixel red = picture_pixel("point_rival");
    for (const Rect& r : rects) {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(answers >> x0 >> y0 >> x1 >> y1);
        wipe();
        kelv::game_area::g_width = r.width;
        hud::set_shrink(r.shrink);
        hud::set_canvas_push(r.push);
        hud::set_canvas_lift(r.lift);
        // The colour word 0x80808080 leaves the picture's own colour unchanged, so its pixels can
        // be found by an exact match.
        hud->draw_picture(hud->picture("point_rival"), r.rect, 0x80808080, 1, 1, false);
        hud::reset_canvas_state();
        Box b;
        int outside = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                if (at(x, y) == red) {
                    // Every lit pixel overlaps the script's rectangle.
                    if (!(x + 1 > x0 && x < x1 && y + 1 > y0 && y < y1)) ++outside;
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
                    b.y1 = std::max(b.y1, y);
                    ++b.n;
                }
        EXPECT_EQ(outside, 0) << x0 << " " << y0 << " " << x1 << " " << y1;
        // And the rectangle is filled (where it lies on the canvas's 640 x 360 pixels).
        const float cx0 = std::max(x0, 0.0f), cy0 = std::max(y0, 0.0f), cx1 = std::min(x1, 640.0f),
                    cy1 = std::min(y1, 360.0f);
        // Edge pixels may fall either way, so the tolerance is about one pixel along the outline.
        // A 100 x 60 place at width 640 is 75 x 45 = 3375 pixels, give or take 244.
        EXPECT_NEAR(b.n, (cx1 - cx0) * (cy1 - cy0), 2 * ((cx1 - cx0) + (cy1 - cy0)) + 4) << r.width << " " << r.rect.x;
    }
    // The needle lines were written for width 640, so it is set here whichever rectangle comes
    // last in the list.
    kelv::game_area::g_width = 640;
    kelv::test::PlaceTables places = usual_places();
    for (auto& f : places.speed_kmh) f.name = "speed_unseen_" + std::to_string(f.up_to);
    const auto dial = make(places);
    for (float kmh : needles) {
        float x = 0, y = 0;
        ASSERT_TRUE(answers >> x >> y);
        wipe();
        HudState s;
        s.driver_view = true;
        s.top_speed = 70;
        s.speed = kmh / 3.6f;
        dial->draw(s, kelv::race::wide_push());
        // The first draw after a change of speed spreads the needles over the jump. The second has
        // no jump left, so they all lie on the angle the script worked out and are bright enough
        // for the limit below.
        dial->draw(s, kelv::race::wide_push());
        int brightest = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, at(int(x) + dx, int(y) + dy).r);
        EXPECT_GT(brightest, 60) << kmh << " km/h at " << x << ", " << y;
    }
}

TEST_F(RaceHudFrame, MapMarksTakeTheirColoursOrTheStandardPictures) {
    // The map at canvas (20, 200), 64 square; points (0, 0), (-20, 0), (20, 0) land at canvas
    // x 52, 32, 72 on y 232.
    HudState s;
    s.show_meters = false;
    // The first point is the shown car. One map unit is one canvas unit here, so x -20 lies 20 to
    // the left of the map's middle at 52.
    s.map_points = {{0, 0}, {-20, 0}, {20, 0}};
    s.map_colors = {0, 7, static_cast<std::uint32_t>(-2)};
    hud->draw(s, kelv::race::wide_push());
    const Pixel shown = at(wx(52), wy(232));
    EXPECT_EQ(shown.r, 255);
    EXPECT_EQ(shown.g, 255);
    EXPECT_NEAR(shown.b, 188, 1);
    EXPECT_EQ(at(wx(32), wy(232)), picture_pixel("carptr_5"));
    EXPECT_EQ(at(wx(72), wy(232)), picture_pixel("carptr_0"));
    EXPECT_EQ(at(wx(40), wy(210)), (Pixel{32, 32, 32, 255}));
    // One colour short: the standard marks, the shown car's fully lit at 0.1 s of its blink.
    wipe();
    // Two colours for three points: the colours are then dropped for all the marks, not just for
    // the one that lacks its own.
    s.map_colors.pop_back();
    s.clock_s = 0.1;
    hud->draw(s, kelv::race::wide_push());
    EXPECT_EQ(at(wx(52), wy(232)), picture_pixel("point_target"));
    EXPECT_EQ(at(wx(32), wy(232)), picture_pixel("point_rival"));
    EXPECT_EQ(at(wx(72), wy(232)), picture_pixel("point_rival"));
}

TEST_F(RaceHudFrame, TheStandardTargetHasABlackMarkUnderTheMap) {
    // On white at opacity 0.5: the black mark (0.5), the map (0.5) and the blinking target at
    // 0.49 s ((0.3 + 0.7 * 0.2) * 0.5) leave red 62 at the shown car; without the mark it would be 112.
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    HudState s;
    s.opacity = 0.5f;
    s.show_meters = false;
    // These groups would blend over the white background too, so only the map and its marks are
    // left on.
    s.show_place = s.show_lap = s.show_times = false;
    s.map_points = {{0, 0}};
    s.clock_s = 0.49;
    hud->draw(s, kelv::race::wide_push());
    // Traced in red: white 255 falls to 127.5 under the black mark, to about 80 with the map's 32
    // at half, and to 62 under the target, which has no red and covers 0.22.
    EXPECT_NEAR(at(wx(52), wy(232)).r, 62, 5);
    EXPECT_NEAR(at(wx(40), wy(210)).r, 143, 3);
}

TEST_F(RaceHudFrame, ChipsBandTheirMarkedColours) {
    // Only the fourth word marked: one band of the first word's colour.
    hud->draw_chip(0, 0, 100, 100, {rgb(255, 0, 0), rgb(0, 255, 0), 0, 0x01000000});
    EXPECT_EQ(at(wx(50), wy(20)), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(wx(50), wy(90)), (Pixel{255, 0, 0, 255}));
    // Two marked, from the bottom: the first colour in the lower half.
    wipe();
    hud->draw_chip(0, 0, 100, 100, {0x09000000u | 0x0000FF, 0x0100FF00, 0, 0});
    EXPECT_EQ(at(wx(50), wy(80)), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(wx(50), wy(20)), (Pixel{0, 255, 0, 255}));
    // Bit 25: the metallic picture over the bands; nothing marked: nothing.
    wipe();
    hud->draw_chip(0, 0, 100, 100, {0x030000FF, 0, 0, 0});
    EXPECT_EQ(at(wx(50), wy(50)), picture_pixel("chip_metalic"));
    wipe();
    // Both words hold a colour but neither has bit 24 set, so there are no bands and nothing is
    // drawn.
    hud->draw_chip(0, 0, 100, 100, {0x000000FF, 0x0000FF00, 0, 0});
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
}

TEST_F(RaceHudFrame, AMonitorWithoutFuelShowsTheLowestMarkAtAQuarter) {
    HudState s;
    s.show_fuel = false;
    // A full share must be ignored while the fuel is hidden: the bar still shows only its lowest
    // mark.
    s.fuel_share = 1;
    hud->draw_monitor_tires(100, 100, 1, s);
    // Fuel at {160, 144, 86, 11}: 15 of 86 wide, light blue at a quarter.
    const Box b = where(0, 0, 640, 360, 2, 10);
    EXPECT_NEAR(b.w(), 0.75 * 15, 1.5);
    const Pixel p = at(wx(165), wy(149));
    EXPECT_NEAR(p.r, 0x96 * 0.25, 4);
    EXPECT_NEAR(p.b, 0xe3 * 0.25, 4);
    wipe();
    s.show_fuel = true;
    hud->draw_monitor_tires(100, 100, 1, s);
    // Ten steps: (5.2 * 10 + 15 + 4) / 86 of the width.
    EXPECT_NEAR(where(0, 0, 640, 360, 2, 10).w(), 0.75 * 71, 1.5);
}

TEST_F(RaceHudFrame, AMapBoxHighlightPastTheLettersLeavesThemWhite) {
    const RaceHud::Letter letters[] = {{0, 0, 'A'}, {20, 0, 'B'}};
    // White pixels pass both counts and cancel out, so the difference is the number of yellow
    // pixels, which have red but little blue.
    auto yellow = [&](int highlight) {
        wipe();
        hud->draw_map_box(320, 240, 64, letters, highlight);
        return where(0, 0, 640, 360, 0, 200).n - where(0, 0, 640, 360, 2, 200).n;
    };
    EXPECT_GT(yellow(0), 0);
    // With two letters, 2 is the first index past the end. The check after it reads the frame this
    // call left behind, where both letters must still be drawn in white.
    EXPECT_EQ(yellow(2), 0);
    EXPECT_GT(where(0, 0, 640, 360, 2, 200).n, 0);
}

TEST_F(RaceHudFrame, RandomStatesDrawWithinBounds) {
    // The fixed seed gives the same random numbers on each run. Nothing looks at the pixels here:
    // the test asks that each call returns and that the shared state is back at its defaults.
    std::mt19937 random(20261220);
    // Converting NaN, an infinity or 1e30 to int is undefined in C++, so these values reach any
    // place where the drawing turns a float into an index, a count or a pixel without bounding it
    // first.
    const float odd[] = {0,
                         1,
                         -1,
                         0.5f,
                         1e30f,
                         -1e30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         7500};
    auto pick = [&] { return odd[random() % std::size(odd)]; };
    auto ms = [&]() -> std::int64_t {
        // No time, zero, 1:23.456, a hundred hours, and both ends of the type, where adding,
        // negating or splitting into digits could overflow.
        const std::int64_t values[] = {-1, 0, 83456, 360000000, INT64_MAX, INT64_MIN};
        return values[random() % std::size(values)];
    };
    for (int i = 0; i < 300; ++i) {
        HudState s;
        s.speed = pick(), s.rpm = pick(), s.redline_rpm = pick(), s.max_rpm = pick(), s.top_speed = pick();
        s.gear = static_cast<int>(random() % 40) - 20;
        // The index stays within the three signs, while the value runs from -2 to 4 and so leaves
        // the usual states on both sides.
        s.signs[random() % 3] = static_cast<int>(random() % 7) - 2;
        s.gear_flash = pick(), s.opacity = pick(), s.lateral_g = pick(), s.fuel_share = pick();
        s.refuelling = random() % 2, s.refuel_fuel = pick(), s.refuel_tank = pick();
        s.clock_s = pick();
        // One time in five the place is an end of the int range, where adding one or negating
        // would overflow. The cast comes before the subtraction, as the generator's numbers are
        // unsigned.
        s.place = random() % 5 ? static_cast<int>(random() % 40) - 20 : (random() % 2 ? INT32_MAX : INT32_MIN);
        s.lap = random() % 5 ? static_cast<int>(random() % 2000) - 1000 : INT32_MAX;
        s.laps = random() % 2 ? INT32_MAX : static_cast<int>(random() % 100);
        s.lap_ms = ms(), s.best_lap_ms = ms(), s.last_lap_ms = ms(), s.total_ms = ms(), s.gold_ms = ms();
        s.odometer_m = pick(), s.throttle = pick(), s.brake = pick(),
        s.suggested_gear = static_cast<int>(random() % 12);
        s.driver_view = random() % 2, s.bvex = random() % 2, s.replay = random() % 2, s.replay_hud = random() % 2;
        s.license = random() % 2, s.long_race = random() % 2, s.show_tires = random() % 2;
        s.split_mode = static_cast<int>(random() % 4) - 1, s.split_player = static_cast<int>(random() % 3);
        s.event_text = "AB", s.event_alpha = pick(), s.center_text = "9", s.center_alpha = pick();
        s.message = "A", s.message_alpha = pick(), s.points_alpha = pick();
        const std::size_t points = random() % 5;
        for (std::size_t p = 0; p < points; ++p) s.map_points.push_back({pick(), pick()});
        // Gives about as many colours as points, sometimes fewer or more, so both ways of marking
        // the map are met. With no points the count can wrap round to a huge unsigned number, and
        // p < 8 then ends the loop.
        for (std::size_t p = 0; p < points + random() % 3 - 1 && p < 8; ++p) s.map_colors.push_back(random());
        // Every fiftieth state, starting with the first, has 3000 touch boxes, far more than a
        // real screen, to try the panel shift under load.
        const std::size_t boxes = i % 50 == 0 ? 3000 : random() % 4;
        for (std::size_t b = 0; b < boxes; ++b)
            s.touch_boxes.push_back({float(random() % 640), float(random() % 360), b % 7 == 0 ? pick() : 30.0f,
                                     b % 5 == 0 ? pick() : 30.0f});
        hud->draw(s, kelv::race::wide_push());
        hud->draw_monitor_tires(pick(), pick(), pick(), s);
        const RaceHud::Letter letters[] = {{pick(), pick(), 'A'}, {pick(), pick(), 'B'}};
        const RaceHud::Mark marks[] = {{pick(), pick(), false}, {pick(), pick(), true}};
        // The highlight runs from -1 to 2 for two letters, so it can miss them on both sides.
        hud->draw_map_box(pick(), pick(), pick(), letters, static_cast<int>(random() % 4) - 1);
        hud->draw_map_on_screen(pick(), pick(), pick(), marks, pick());
        hud->draw_chip(pick(), pick(), pick(), pick(), {static_cast<std::uint32_t>(random()), 0x01FFFFFF, 0, 0});
        hud->draw_box(pick(), pick(), pick(), pick(), static_cast<std::uint32_t>(random()), pick());
        hud->draw_license_targets(s);
        // Checked after each round, so a failure points to the state that caused it, not to a
        // later one.
        EXPECT_EQ(hud::shrink(), hud::Shrink{});
        EXPECT_EQ(hud::canvas_lift(), 0);
        EXPECT_EQ(kelv::race::touch_shift(true), 0);
    }
}

} // namespace
