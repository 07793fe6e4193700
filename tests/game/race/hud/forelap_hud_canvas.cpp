// The shorter edition's race HUD over a synthetic disc (VXDT tables, an IMGS set of flat
// pictures, FT01 fonts, RT03 words, faces through the test seam), drawn on SDL's software
// renderer and read back.

#include "game/race/hud/forelap_hud.h"

#include "engine/race_hud/hud_tables.h"
#include "engine/ui/ui.h"
#include "game/display/game_area.h"
#include "tests/game/race/hud/forelap_hud_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/ui_canvas.h"
#include "engine/base/program_image.h"
#include "game/program/program.h"

#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kelv::test {
namespace {

using torv::race::HudMode;

// Comes to about 106.67: the console picture, 640 wide, sits in a space 853.33 wide.
constexpr float kEdge = (640.0f * 4 / 3 - 640) / 2; // the side edge of a 640-wide canvas

// Box size and alignment have defaults, so a test names only what it is about. The variant is the
// same in all rows built here.
HudDetail row(std::uint16_t part, std::uint16_t sub, std::int16_t x, std::int16_t y, std::int16_t w = 100,
              std::int16_t h = 100, std::uint8_t anchor = 0, std::uint8_t valign = 0) {
    HudDetail d;
    d.part = part;
    d.sub = sub;
    d.variant = 127;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.anchor = anchor;
    d.valign = valign;
    return d;
}

// Gives each test a fresh canvas, a clock under its control and an empty table store. The store is
// shared by the whole process, so it is cleared on the way in and out; rows left by another test
// would otherwise be drawn or counted.
class ForelapHudCanvas : public UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        // A process-wide setting; the conversions below assume this width.
        game_area::g_width = 640;
        torv::race::clear_hud_tables();
        ui = std::make_unique<torv::Ui>(renderer);
    }
    void TearDown() override {
        // The Ui was built on the base class's renderer, so it goes before the base tears down.
        ui.reset();
        torv::race::clear_hud_tables();
        UiCanvas::TearDown();
    }

    std::unique_ptr<ForelapHud> make(const ForelapDiscSpec& spec, bool faces = true,
                                     std::vector<GameFile> more = {}) {
        std::vector<GameFile> files = forelap_hud_files(spec);
        for (auto& f : more) files.push_back(std::move(f));
        // Kept in a member because the HUD is given a raw pointer to its file system; a local disc
        // would be gone on return. Each call replaces the disc, so a HUD made earlier must not be
        // drawn afterwards.
        disc = hud_disc(files);
        ForelapHud::Sources s;
        s.renderer = renderer;
        s.vfs = disc.vfs.get();
        s.car_names = {{"car1", "AB"}};
        if (faces) s.faces = forelap_test_faces();
        // Reads the fixture's counter at each call, so a test moves time simply by changing now.
        s.now_ns = [this] { return now; };
        // Drops lines of earlier HUDs, so what is logged afterwards belongs to the one built next.
        logged.clear();
        return std::make_unique<ForelapHud>(s, std::span<const std::uint8_t>{});
    }

    // Past the replay logo's first fade-in: 9 s of frames of 0.1 s.
    void run_clock(ForelapHud& hud, const HudState& state, const ForelapHud::Extra& extra) {
        // The first frame of a new HUD steps zero, so 95 frames make 94 steps of 0.1 s, 9.4 s,
        // just past the 9 s at which the logo is whole. Larger steps would not get there sooner,
        // as a frame counts for at most 0.1 s.
        for (int i = 0; i < 95; ++i) {
            now += 100'000'000;
            hud.draw(*ui, state, extra);
        }
    }

    void draw(ForelapHud& hud, const HudState& state, const ForelapHud::Extra& extra) {
        wipe();
        hud.draw(*ui, state, extra);
        // SDL queues draw commands; without the flush the surface might be read before they are
        // carried out.
        SDL_FlushRenderer(renderer);
    }

    // Canvas pixels of a console box.
    int lit_console(float x, float y, float w, float h) {
        // The edge shifts x so that the wide picture starts at 0, then 0.75 is 640 / 853.33 and
        // 0.8035714 is 360 / 448. Console x -106.67 lands on pixel 0, and x 320 on pixel 320.
        return lit(int((x + kEdge) * 0.75f), int(y * 0.8035714f), int((x + w + kEdge) * 0.75f),
                   int((y + h) * 0.8035714f));
    }
    // The brightest red, green and blue in a console box.
    Pixel brightest(float x, float y, float w, float h) {
        Pixel best;
        for (int py = int(y * 0.8035714f); py < int((y + h) * 0.8035714f); ++py)
            for (int px = int((x + kEdge) * 0.75f); px < int((x + w + kEdge) * 0.75f); ++px) {
                const Pixel p = at(px, py);
                // Channels are maximised apart, so the result may be a colour no single pixel has;
                // it suits flat pictures and tests of one channel.
                best.r = std::max(best.r, p.r), best.g = std::max(best.g, p.g), best.b = std::max(best.b, p.b);
            }
        return best;
    }
    // The first lit row from the top in the canvas, -1 for none.
    int first_lit_row() {
        for (int y = 0; y < surface->h; ++y)
            if (lit(0, y, surface->w, y + 1) > 0) return y;
        return -1;
    }

    std::unique_ptr<torv::Ui> ui;
    HudDisc disc;
    std::uint64_t now = 0;
};

// A default Extra is drawn as a replay; tests of the live race start from this instead.
ForelapHud::Extra live() {
    ForelapHud::Extra e;
    e.live = true;
    return e;
}

TEST_F(ForelapHudCanvas, OnlyTheUsSetIsUsedAndARaceFontWinsOverASystemFontOfItsName) {
    ForelapDiscSpec spec;
    // The first number of a row is its display mode: 0 holds the race rows, 2 the licence rows and
    // 11 those of a replay.
    spec.rows = {{0, row(11, 2, 400, 100)}};
    // A system font of the same name has no digits: drawn with it, the time would not show.
    auto hud = make(spec, true, {});
    ASSERT_TRUE(hud->ready());
    HudState state;
    state.total_ms = 61'234;
    draw(*hud, state, live());
    EXPECT_GT(lit_console(340, 80, 65, 30), 0); // the time, right of its label

    std::vector<GameFile> files = forelap_hud_files(spec);
    for (auto& f : files)
        if (f.path == "font/system.fnt") f.bytes = text_of(hud_font_file("FC_16"));
    disc = hud_disc(files);
    ForelapHud::Sources s;
    s.renderer = renderer;
    s.vfs = disc.vfs.get();
    s.faces = forelap_test_faces();
    // The first HUD goes before the second is built, leaving a single owner of the shared tables.
    hud.reset();
    ForelapHud shared(s, {});
    ASSERT_TRUE(shared.ready());
    draw(shared, state, live());
    EXPECT_GT(lit_console(340, 80, 65, 30), 0); // the time, right of its label
}

TEST_F(ForelapHudCanvas, AJapaneseSetIsTakenBeforeTheOthers) {
    ForelapDiscSpec us;
    us.rows = {{11, row(1, 0, 100, 100)}};
    // The two sets differ only in the colour of the logo, so its colour tells which set was taken.
    us.pictures = {{"vx_logo_mini", rgb(0, 0, 255)}};
    ForelapDiscSpec jp = us;
    jp.region = "JP";
    jp.pictures = {{"vx_logo_mini", rgb(255, 0, 0)}};
    std::vector<GameFile> us_files = forelap_hud_files(us);
    // Picks a file by its position in the fixture's list; reordering that list would change what
    // this test adds to the disc.
    auto hud = make(jp, true, {us_files[2]});
    ASSERT_TRUE(hud->ready());
    run_clock(*hud, HudState{}, ForelapHud::Extra{});
    draw(*hud, HudState{}, ForelapHud::Extra{});
    // The logo's lower right corner at (604 + E, 423), 4 x 4.
    const Pixel p = brightest(604 + kEdge - 4, 419, 4, 4);
    EXPECT_GT(p.r, 0);
    // Any blue would mean that the US picture was drawn.
    EXPECT_EQ(p.b, 0);
}

TEST_F(ForelapHudCanvas, TablesThatDoNotReadLogAndDrawNothing) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(11, 2, 400, 100)}};
    spec.bad_tables = true;
    auto hud = make(spec);
    EXPECT_FALSE(hud->ready());
    EXPECT_TRUE(logged_line("Forelap's race display: its layout tables do not read"));
    HudState state;
    // A time is set so that there would be something to show if the rows were used after all.
    state.total_ms = 1000;
    draw(*hud, state, live());
    EXPECT_EQ(lit(0, 0, surface->w, surface->h), 0);

    spec.bad_tables = false;
    auto no_faces = make(spec, false);
    EXPECT_FALSE(no_faces->ready());
    // Missing faces also keep the HUD from being ready, but without a log line, unlike damaged
    // tables.
    EXPECT_TRUE(logged.empty());
}

// Both HUDs load into the one shared store. A HUD may clear it on destruction only while the
// tables there are its own, which the generation number shows: it must survive the old HUD's end
// and drop to 0 with the new one's.
TEST_F(ForelapHudCanvas, AnOlderHudDestroyedLeavesANewerHudsTables) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(11, 2, 400, 100)}};
    auto old_hud = make(spec);
    ASSERT_TRUE(old_hud->ready());
    auto new_hud = make(spec);
    ASSERT_TRUE(new_hud->ready());
    const auto generation = torv::race::hud_tables_generation();
    old_hud.reset();
    EXPECT_EQ(torv::race::hud_tables_generation(), generation);
    EXPECT_EQ(torv::race::hud_layout(HudMode::Race).size(), 1u);
    new_hud.reset();
    EXPECT_EQ(torv::race::hud_tables_generation(), 0u);
}

TEST_F(ForelapHudCanvas, AMonitorWhoseTableLiesPastItsFileStaysEmptyWhileOtherPicturesLoad) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(3, 1, 0, 0)}};
    spec.pictures = {{"meter_prius_base", rgb(0, 0, 255)}};
    ForelapHud::Extra e = live();
    e.hybrid = true;
    e.battery = 1;
    // The second pass cuts the monitor's set short. Only the monitor may disappear then; the base
    // picture is expected in both passes, so one bad set must not stop the rest from loading.
    for (bool cut : {false, true}) {
        spec.monitor = forelap_monitor_set(cut);
        auto hud = make(spec);
        ASSERT_TRUE(hud->ready()) << (logged.empty() ? "" : logged.front());
        draw(*hud, HudState{}, e);
        // The monitor 16 x 8 at (26 - E, 417); the base picture's corner at (617 + E, 428).
        EXPECT_EQ(lit_console(26 - kEdge, 417, 16, 8) > 0, !cut) << cut;
        // A full battery lights entries 144 to 151 (the stored table is grey).
        if (!cut) { EXPECT_GT(brightest(26 - kEdge, 417, 16, 8).g, 200); }
        EXPECT_GT(brightest(617 + kEdge - 4, 424, 4, 4).b, 200) << cut;
    }
}

TEST_F(ForelapHudCanvas, AReplayWithoutItsHudShowsOnlyTheLogo) {
    ForelapDiscSpec spec;
    spec.rows = {{11, row(1, 0, 100, 100)}};
    spec.pictures = {{"vx_logo_mini", rgb(255, 255, 255)}};
    auto hud = make(spec);
    HudState state;
    state.place = 3;
    // The logo is invisible until its fade has run, so without these frames the second check below
    // would fail for want of time.
    run_clock(*hud, state, ForelapHud::Extra{});
    draw(*hud, state, ForelapHud::Extra{});
    EXPECT_EQ(lit_console(60, 40, 120, 80), 0);
    EXPECT_GT(lit_console(600 + kEdge - 4, 419, 8, 4), 0);
    // Nothing else changes between the two draws, so whatever appears in the place's box is due to
    // this flag.
    state.replay_hud = true;
    draw(*hud, state, ForelapHud::Extra{});
    EXPECT_GT(lit_console(60, 40, 120, 80), 0);
}

TEST_F(ForelapHudCanvas, TheFirstFramesStepIsZeroAndAStallCountsATenth) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(11, 2, 400, 100)}};
    auto hud = make(spec);
    // A large first reading shows that the first frame is not measured from zero.
    now = 5'000'000'000;
    draw(*hud, HudState{}, live());
    EXPECT_EQ(hud->clock_total(), 0.0);
    now += 1'000'000'000;
    draw(*hud, HudState{}, live());
    // One second has passed, but the total grows by the cap only; the next 16 ms then bring it to
    // 0.116.
    EXPECT_DOUBLE_EQ(hud->clock_total(), 0.1);
    now += 16'000'000;
    draw(*hud, HudState{}, live());
    EXPECT_DOUBLE_EQ(hud->clock_total(), 0.116);
}

TEST_F(ForelapHudCanvas, LicenceRunsHideThePlaceAndKeepTheTimeLinesFromTheFade) {
    ForelapDiscSpec spec;
    for (std::uint8_t mode : {0, 2})
        spec.rows.push_back({mode, row(1, 0, 100, 100)}), spec.rows.push_back({mode, row(11, 3, 500, 300)});
    auto hud = make(spec);
    HudState state;
    state.best_lap_ms = 75'000;
    ForelapHud::Extra e = live();
    // The fade out starts after frame 480 and takes nine steps, so it is over by frame 489.
    e.times_frame = 500; // well past the fade's end
    draw(*hud, state, e);
    EXPECT_GT(lit_console(60, 40, 120, 80), 0);
    EXPECT_EQ(lit_console(330, 270, 180, 40), 0);
    // Run 4 is the licence run, which selects the rows of mode 2. The frame count stays at 500, so
    // the time line can show only if the fade is left out for this run.
    e.run = 4;
    draw(*hud, state, e);
    EXPECT_EQ(lit_console(60, 40, 120, 80), 0);
    EXPECT_GT(lit_console(330, 270, 180, 40), 0);
}

TEST_F(ForelapHudCanvas, KeepLeaderAndPenaltyAreBothDrawn) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(6, 0, 320, 200)}};
    // The words are reduced to the bare number, so the two texts differ in nothing but figure and
    // colour.
    spec.words = {{"KeepLeader", "%d"}, {"Penalty", "%d"}};
    auto hud = make(spec);
    ForelapHud::Extra e = live();
    e.seconds_left = 5;
    e.penalty = 3;
    draw(*hud, HudState{}, e);
    // "5" is wider than "3": its blue shows beside the penalty's red.
    bool blue = false, red = false;
    // Searches the whole canvas, so the test does not depend on where the text is placed.
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x) {
            const Pixel p = at(x, y);
            blue |= p.b > 60 && p.g > 120 && p.r > 200;
            red |= p.r > 150 && p.g == 0 && p.b == 0;
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(red);
}

TEST_F(ForelapHudCanvas, TheCountdownDigitFades) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(26, 0, 320, 200)}};
    auto hud = make(spec);
    ForelapHud::Extra e = live();
    const struct {
        double countdown;
        int red;
    } cases[] = {{2.5, 242}, {2.25, 81}, {2.1, 0}};
    // 242 is the digit at full opacity. At 2.25 the opacity is a third, and 242 / 3 is 80.7, hence
    // 81; at 2.1 the digit has gone although the countdown is still on 3.
    for (const auto& c : cases) {
        e.countdown = c.countdown;
        draw(*hud, HudState{}, e);
        EXPECT_NEAR(brightest(250, 150, 140, 80).r, c.red, 2) << c.countdown;
    }
}

TEST_F(ForelapHudCanvas, ACarNameInTheMiddleIsRaisedByHalfItsHeight) {
    ForelapDiscSpec spec;
    spec.rows = {{11, row(23, 0, 300, 300, 0, 100, 0, 0)}};
    auto hud = make(spec);
    HudState state;
    state.replay_hud = true;
    ForelapHud::Extra e;
    e.car_label = "car1";
    draw(*hud, state, e);
    const int top = first_lit_row();
    ASSERT_GE(top, 0);
    hud.reset();
    // Only the last argument, the vertical alignment, differs from the row above: 2 in place of 0.
    spec.rows = {{11, row(23, 0, 300, 300, 0, 100, 0, 2)}};
    auto raised = make(spec);
    draw(*raised, state, e);
    const int raised_top = first_lit_row();
    // Half of the row's height of 100 is 50 console lines, about 40.2 canvas rows; the tolerance
    // of one row allows for rounding to whole pixels.
    EXPECT_NEAR(top - raised_top, 50 * 0.8035714, 1.0);
}

TEST_F(ForelapHudCanvas, TheTachometerFaceFollowsTheRevMark) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(3, 0, 0, 0)}};
    auto hud = make(spec);
    ForelapHud::Extra e = live();
    e.dials = true;
    const struct {
        float rev_mark;
        int red;
    } cases[] = {{7000, 60}, {6400, 50}};
    // One HUD serves both cases, so the face must be chosen anew for each frame and not fixed when
    // the HUD is built.
    for (const auto& c : cases) {
        e.rev_mark = c.rev_mark;
        draw(*hud, HudState{}, e);
        // Near the box's upper left corner, away from the needle and the red zone.
        const float y = 309 * 448.0f / 480.0f + 32;
        // y is 309 * 448 / 480 + 32 = 320.4, so the pixel read is (340, 259). Pictures are flat,
        // and the red value tells which face is there.
        EXPECT_NEAR(at(int((347 + kEdge) * 0.75f), int((y + 2) * 0.8035714f)).r, c.red, 2) << c.rev_mark;
    }
}

// A program in which the shorter edition's routines are found, with the faces of the test set:
// the prefix "rev_" and tachometer texts "6" to "13", speedometer names "speed_160" to "speed_320".
sim::Program program_with_faces() {
    // Lays out the same two tables as the reader expects: 16 bytes for a tachometer entry, 12 for
    // a speedometer entry. The prefix is joined to the tachometer texts only, giving "rev_6",
    // while the speedometer names are stored whole.
    ForelapRoutineImage code = forelap_routine_image(kForelapPlaces);
    code.image.resize(0x572000 - kForelapBase, 0);
    auto text = [&](std::uint32_t address, const std::string& s) {
        // The extra byte copies the string's own end mark, so names end without relying on what
        // the image held before.
        std::memcpy(code.image.data() + (address - kForelapBase), s.data(), s.size() + 1);
    };
    constexpr std::uint32_t kNames = 0x560000;
    text(race::kForelapFacePrefix, "rev_");
    for (std::uint32_t j = 0; j < 8; ++j) {
        const std::uint32_t at = race::kForelapRevFaces + 16 * j;
        code.put_word(at, std::bit_cast<std::uint32_t>(6000.0f + 1000.0f * static_cast<float>(j)));
        code.put_word(at + 4, std::bit_cast<std::uint32_t>(7000.0f + 1000.0f * static_cast<float>(j)));
        code.put_word(at + 12, kNames + 0x100 * j);
        text(kNames + 0x100 * j, std::to_string(6 + j));
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t at = race::kForelapSpeedFaces + 12 * k;
        code.put_word(at, std::bit_cast<std::uint32_t>(160.0f + 80.0f * static_cast<float>(k)));
        code.put_word(at + 4, std::bit_cast<std::uint32_t>(160.0f + 80.0f * static_cast<float>(k)));
        code.put_word(at + 8, kNames + 0x1000 + 0x100 * k);
        text(kNames + 0x1000 + 0x100 * k, "speed_" + std::to_string(160 + 80 * k));
    }
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = kForelapBase;
    image->memory = code.image;
    image->size = static_cast<std::uint32_t>(code.image.size());
    return sim::Program::from_core(image, true, sim::shipped_tables(), code.routines);
}

TEST_F(ForelapHudCanvas, TheFacesOfARealProgramMakeTheHudReady) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(3, 0, 0, 0)}};
    disc = hud_disc(forelap_hud_files(spec));
    const sim::Program program = program_with_faces();
    ForelapHud::Sources s;
    s.renderer = renderer;
    s.vfs = disc.vfs.get();
    // The faces are left empty here, so the HUD has to read them from the program itself.
    s.program = &program;
    ForelapHud hud(s, {});
    ASSERT_TRUE(hud.ready());
    ForelapHud::Extra e = live();
    e.dials = true;
    draw(hud, HudState{}, e);
    const float y = 309 * 448.0f / 480.0f + 32;
    EXPECT_NEAR(at(int((347 + kEdge) * 0.75f), int((y + 2) * 0.8035714f)).r, 60, 2);

    // The same program without the routines found: no faces, never ready.
    auto plain = std::make_shared<torv::CoreImage>(*program.image);
    // The image is copied with its tables intact; only the routines are not handed over, so it is
    // their absence that leaves the HUD without faces.
    const sim::Program unrecognised = sim::Program::from_core(plain, true);
    s.program = &unrecognised;
    ForelapHud none(s, {});
    EXPECT_FALSE(none.ready());
}

TEST_F(ForelapHudCanvas, ReverseShowsARedLetterAndHighGearsABlueOne) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(3, 1, 0, 0)}};
    auto hud = make(spec);
    HudState state;
    // The edge is added here to move the dial to the right side of the wide picture and once more
    // below when converting to pixels; both are needed.
    const float r = 615 + kEdge;
    // Pixels of the gear letter's colours where the letter is drawn (the test font is wide,
    // so "km/h" in grey reaches it too).
    auto count = [&](bool red) {
        int n = 0;
        for (int y = int(405 * 0.8035714f); y < int(430 * 0.8035714f); ++y)
            for (int x = int((r - 116 + kEdge) * 0.75f); x < int((r - 92 + kEdge) * 0.75f); ++x) {
                const Pixel p = at(x, y);
                // No pixel can pass both tests: the first wants no green at all, the second more
                // than 120. The zero counts below are therefore meaningful.
                n += red ? (p.r > 150 && p.g == 0 && p.b == 0) : (p.r > 200 && p.g > 120 && p.b > 60 && p.b < 120);
            }
        return n;
    };
    state.gear = -1;
    draw(*hud, state, live());
    EXPECT_GT(count(true), 0);
    EXPECT_EQ(count(false), 0);
    state.gear = 9;
    draw(*hud, state, live());
    EXPECT_EQ(count(true), 0);
    EXPECT_GT(count(false), 0);
}

TEST_F(ForelapHudCanvas, ABoostOfThreeShowsAsTwo) {
    ForelapDiscSpec spec;
    spec.rows = {{0, row(3, 0, 0, 0)}};
    spec.pictures = {{"VX4_meter_texture_trb_scale", rgb(0, 0, 60), 6, 6}};
    std::vector<std::vector<Pixel>> shots;
    for (float boost : {3.0f, 2.0f, 1.0f}) {
        // Starts each pass with an empty store, so the three pictures differ in the boost alone.
        torv::race::clear_hud_tables();
        auto hud = make(spec);
        ForelapHud::Extra e = live();
        e.dials = true;
        e.boost_shown = true;
        e.boost = boost;
        draw(*hud, HudState{}, e);
        std::vector<Pixel> shot;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) shot.push_back(at(x, y));
        shots.push_back(std::move(shot));
    }
    // 3 must be held at 2, giving identical canvases.
    EXPECT_TRUE(shots[0] == shots[1]);
    // Guards the check above: if the boost were not drawn at all, all three canvases would be
    // equal.
    EXPECT_FALSE(shots[1] == shots[2]);
}

TEST_F(ForelapHudCanvas, NanFiguresDrawNoNanGeometry) {
    ForelapDiscSpec spec;
    // Eleven parts with six sub-numbers in both the race and the replay mode, 132 rows, so the
    // figures pass through many drawing paths in one frame.
    for (std::uint16_t part : {1, 2, 3, 6, 7, 8, 9, 11, 13, 23, 26})
        for (std::uint16_t sub : {0, 1, 2, 3, 5, 15}) {
            spec.rows.push_back({0, row(part, sub, 300, 200)});
            spec.rows.push_back({11, row(part, sub, 300, 200)});
        }
    spec.monitor = forelap_monitor_set();
    auto hud = make(spec);
    ASSERT_TRUE(hud->ready());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HudState state;
    state.speed = state.rpm = state.top_speed = state.opacity = state.event_alpha = nan;
    state.event_text = "AB";
    // One point is NaN in both coordinates and one in x only, so a check of a single coordinate
    // would not cover both.
    state.map_points = {{nan, nan}, {nan, 0}};
    state.replay_hud = true;
    for (bool is_live : {true, false})
        for (bool dials : {true, false})
            for (bool hybrid : {true, false}) {
                ForelapHud::Extra e;
                e.live = is_live;
                e.dials = dials;
                e.hybrid = hybrid;
                e.countdown = e.countdown_length = e.since_start = e.since_finish = nan;
                e.times_base = e.since_test_end = e.rev_mark = e.red_rpm = e.boost = nan;
                e.throttle = e.brake = e.battery = e.mileage = e.fuel_used = nan;
                e.boost_shown = true;
                e.wrong_way = true;
                e.cones = 3;
                now += 16'000'000;
                draw(*hud, state, e);
                // With a NaN opacity a part might be dropped before its figures are used. The
                // second draw has full opacity so that the NaN figures themselves get through; NaN
                // is put back for the next pass.
                state.opacity = 1;
                draw(*hud, state, e);
                state.opacity = nan;
            }
}

TEST_F(ForelapHudCanvas, ACarNameInKanjiIsDrawnFromTheKanjiFont) {
    ForelapDiscSpec spec;
    spec.rows = {{11, row(23, 0, 300, 300, 0, 100)}};
    Ft01Font name_font;
    name_font.name = "sw_20";
    // The race font holds the single character 0x41, so it has no glyph of its own for the car
    // name.
    name_font.first = name_font.last = 0x41;
    name_font.kanji_advance = name_font.kanji_height = 16;
    name_font.glyphs = {Ft01Glyph{}};
    name_font.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    KanjiBlock block;
    block.first = block.last = 0x4E9C; // the code point of the one character drawn
    block.width = block.height = 16;
    // 16 x 16 is 256 pixels, all of palette entry 1, the only entry that is not zero; the glyph is
    // a solid block.
    block.glyphs = {std::vector<std::uint8_t>(256, 1)};
    block.index = {0};
    std::vector<std::uint32_t> palette(16, 0);
    palette[1] = 0x80FFFFFFu;
    // The pass without the kanji file must stay dark, which shows that the lit box in the other
    // pass comes from that font.
    for (bool with_kanji : {false, true}) {
        std::vector<GameFile> files = forelap_hud_files(spec);
        for (auto& f : files)
            if (f.path == "font/race.fnt") f.bytes = text_of(ft01_file({name_font}).bytes);
        if (with_kanji) files.push_back({"font/jp_menu.kf", text_of(knji_file({block}, {palette}).bytes)});
        disc = hud_disc(files);
        ForelapHud::Sources s;
        s.renderer = renderer;
        s.vfs = disc.vfs.get();
        s.faces = forelap_test_faces();
        // The UTF-8 bytes E4 BA 9C carry the bits 0100, 111010 and 011100, which join to 0x4E9C,
        // the one code point in the block.
        s.car_names = {{"car1", "\xE4\xBA\x9C"}};
        ForelapHud hud(s, {});
        ASSERT_TRUE(hud.ready());
        HudState state;
        state.replay_hud = true;
        ForelapHud::Extra e;
        e.car_label = "car1";
        draw(hud, state, e);
        EXPECT_EQ(lit_console(280, 280, 60, 60) > 0, with_kanji);
    }
}

// Shortens one input at a time, leaving the others whole, and builds and draws a HUD from the
// result. It need not become ready, but neither step may throw.
TEST_F(ForelapHudCanvas, DamagedFilesNeverThrowNorCrash) {
    ForelapDiscSpec spec;
    for (std::uint16_t part : {1, 2, 3, 7, 9, 11, 23, 26}) spec.rows.push_back({0, row(part, 2, 300, 200)});
    spec.monitor = forelap_monitor_set();
    std::vector<GameFile> files = forelap_hud_files(spec);
    KanjiBlock block;
    block.width = block.height = 16;
    block.glyphs = {std::vector<std::uint8_t>(256, 1)};
    block.index = {0};
    files.push_back({"font/jp_menu.kf", text_of(knji_file({block}).bytes)});
    const std::vector<std::uint8_t> map = frame_course_map();
    HudState state;
    state.event_text = "AB";
    state.event_alpha = 1;
    state.map_points = {{0, 0}, {1, 1}};
    ForelapHud::Extra e = live();
    e.dials = true;
    e.hybrid = true;
    const std::size_t damaged = files.size() + 1; // the course map last
    for (std::size_t which = 0; which < damaged; ++which) {
        const std::size_t size = which < files.size() ? files[which].bytes.size() : map.size();
        std::vector<std::size_t> cuts;
        // Tries all lengths from 0 up to 63, where a cut is likely to fall inside a header.
        for (std::size_t n = 0; n < std::min<std::size_t>(size, 64); ++n) cuts.push_back(n);
        // Spreads 40 more cuts over the rest: for 1,064 bytes they are 64, 89, 114 and so on to
        // 1,039. Files of 64 bytes or less get 64 here, which the later minimum turns into their
        // whole size.
        for (std::size_t k = 0; k < 40; ++k) cuts.push_back(64 + (size - std::min<std::size_t>(size, 64)) * k / 40);
        for (std::size_t cut : cuts) {
            // Damage is done to copies, so one cut never carries over into the next.
            std::vector<GameFile> damaged_files = files;
            std::vector<std::uint8_t> damaged_map = map;
            if (which < files.size())
                damaged_files[which].bytes.resize(std::min(cut, size));
            else
                damaged_map.resize(std::min(cut, size));
            disc = hud_disc(damaged_files);
            ForelapHud::Sources s;
            s.renderer = renderer;
            s.vfs = disc.vfs.get();
            s.faces = forelap_test_faces();
            s.car_names = {{"car1", "AB"}};
            std::unique_ptr<ForelapHud> hud;
            ASSERT_NO_THROW(hud = std::make_unique<ForelapHud>(s, damaged_map)) << which << " " << cut;
            // Drawn even when the HUD did not become ready, since callers may draw without asking
            // first.
            ASSERT_NO_THROW(hud->draw(*ui, state, e)) << which << " " << cut;
            // A HUD that did not become ready leaves no rows of its own in the store.
            if (!hud->ready()) { EXPECT_EQ(torv::race::hud_tables_generation(), 0u) << which << " " << cut; }
            // The HUD goes before the next pass replaces the disc it points into, and the store is
            // emptied so that the generation check there sees only that pass's tables.
            hud.reset();
            torv::race::clear_hud_tables();
        }
    }
}

} // namespace
} // namespace kelv::test
