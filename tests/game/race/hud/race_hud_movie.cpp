// Vector movies painted on the race HUD's canvas by SDL's software renderer and read back:
// fills, gradient ramps, pictures, edge bleed, masks, externals and the pointer.

#include "game/race/hud/race_hud.h"

#include "game/display/game_area.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::RaceHud;
using kelv::race::StrobeMovie;
using kelv::race::StrobePlayer;
using kelv::test::Pixel;
using kelv::test::StrbAnimator;
using kelv::test::StrbKey;
using kelv::test::strb_placed;
using kelv::test::StrbMovie;
namespace hud = kelv::hud;

constexpr std::uint32_t kWhite = 0x80FFFFFFu, kRed = 0x800000FFu, kBlue = 0x80FF0000u, kGreen = 0x8000FF00u;

// A rectangle shape filled with style `style`.
kelv::test::StrbShape rectangle(float x0, float y0, float x1, float y1, std::int16_t style = 0) {
    return {{x0, y0, x1, y1}, {style}, {{kelv::test::strb_polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})}}};
}

struct Played {
    std::shared_ptr<const StrobeMovie> movie;
    std::unique_ptr<StrobePlayer> player;
    explicit Played(const StrbMovie& m)
        : movie(std::make_shared<const StrobeMovie>(StrobeMovie::parse(kelv::test::strb_file(m)))),
          player(std::make_unique<StrobePlayer>(movie, StrobePlayer::Host{})) {}
};

class RaceHudMovie : public kelv::test::UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        hud::reset_canvas_state();
        kelv::game_area::g_width = 640; // 16:9: the canvas spans window x 80 to 560
    }
    void TearDown() override {
        hud::reset_canvas_state();
        kelv::game_area::g_width = 640;
        UiCanvas::TearDown();
    }
    // A HUD without a disc: no fonts at all.
    std::unique_ptr<RaceHud> bare_hud() {
        RaceHud::Sources s;
        s.renderer = renderer;
        return std::make_unique<RaceHud>(s, std::span<const std::uint8_t>{});
    }
    // The usual disc's HUD, whose race fonts are loaded.
    std::unique_ptr<RaceHud> disc_hud() {
        disc = kelv::test::hud_disc(kelv::test::usual_hud_files());
        RaceHud::Sources s;
        s.renderer = renderer;
        s.vfs = disc.vfs.get();
        s.program = kelv::test::program_with_places();
        return std::make_unique<RaceHud>(s, std::span<const std::uint8_t>{});
    }
    // The first and last lit column of a window row.
    std::pair<int, int> lit_columns(int y) {
        int first = -1, last = -1;
        for (int x = 0; x < surface->w; ++x) {
            const Pixel p = at(x, y);
            if (p.r > 64 || p.g > 64 || p.b > 64) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }
    kelv::test::HudDisc disc;
};

StrbMovie solid_stage(std::uint32_t colour) {
    StrbMovie m;
    m.styles = {{0, 0, colour}};
    m.shapes = {rectangle(0, 0, 640, 480)};
    m.animators = {strb_placed(0, 0, 1)};
    return m;
}

TEST_F(RaceHudMovie, AFullStageRectangleBleedsToTheWindowEdgesOnlyWithRaceFonts) {
    const Played p(solid_stage(kWhite));
    {
        auto h = bare_hud();
        h->draw_movie(*p.movie, *p.player);
        // hfree 106.67 does not exceed 107: the canvas alone, x 80 to 560.
        EXPECT_EQ(lit_columns(180), (std::pair{80, 559}));
    }
    wipe();
    {
        auto h = disc_hud();
        h->draw_movie(*p.movie, *p.player);
        // -107.17 to 747.17 canvas units: the whole window.
        EXPECT_EQ(lit_columns(180), (std::pair{0, 639}));
        EXPECT_EQ(at(0, 0), (Pixel{255, 255, 255, 255}));
    }
}

// Without race fonts the edges lie at -106 and 746, and only a free width above 107 bleeds;
// the vertical free room bleeds for a stage-high record in a window taller than 4:3.
TEST_F(RaceHudMovie, WideAndTallWindowsBleedPastTheCanvas) {
    StrbMovie m = solid_stage(kWhite);
    m.shapes = {rectangle(-106, 0, 746, 480)};
    {
        const Played p(m);
        make_canvas(700, 360);
        kelv::game_area::g_width = 700; // hfree 146.67
        auto h = bare_hud();
        h->draw_movie(*p.movie, *p.player);
        EXPECT_EQ(lit_columns(180), (std::pair{0, 699}));
    }
    {
        const Played p(solid_stage(kWhite));
        make_canvas(400, 360);
        kelv::game_area::g_width = 400; // vfree 48: the canvas spans window y 30 to 330
        auto h = bare_hud();
        h->draw_movie(*p.movie, *p.player);
        EXPECT_EQ(at(200, 0), (Pixel{255, 255, 255, 255}));
        EXPECT_EQ(at(200, 359), (Pixel{255, 255, 255, 255}));
        // A record short of the stage's bottom does not bleed.
        StrbMovie short_one = solid_stage(kWhite);
        short_one.shapes = {rectangle(0, 0, 640, 470)};
        const Played q(short_one);
        wipe();
        h->draw_movie(*q.movie, *q.player);
        EXPECT_EQ(at(200, 10), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(at(200, 40), (Pixel{255, 255, 255, 255}));
    }
}

TEST_F(RaceHudMovie, ASolidFillTakesTheRecordsColourTransform) {
    StrbMovie m = solid_stage(kWhite);
    StrbKey half;
    half.color = {64, 128, 128, 128};
    half.offset = {0, 0, 0, 0};
    m.animators = {strb_placed(0, 0, 1, half)};
    const Played p(m);
    auto h = bare_hud();
    h->draw_movie(*p.movie, *p.player);
    const Pixel c = at(320, 180);
    EXPECT_NEAR(c.r, 128, 1);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 255);
}

// A gradient with stops at 0.25 (red) and 0.75 (blue) across a stage rectangle whose texture
// coordinate runs from -0.5 to 1.5: the parts beyond the ramp take its end colours.
TEST_F(RaceHudMovie, AGradientBeyondItsRampTakesItsEndColoursNotWrappedOnes) {
    StrbMovie m;
    m.styles = {{1, 0, 0}};
    std::array<float, 16> u = kelv::test::strb_matrix();
    u[0] = 1.0f / 320;
    u[12] = -0.5f;
    m.matrices = {u};
    m.gradients = {{{0.25f, kRed}, {0.75f, kBlue}}};
    m.shapes = {rectangle(0, 0, 640, 480)};
    m.animators = {strb_placed(0, 0, 1)};
    const Played p(m);
    auto h = bare_hud();
    h->draw_movie(*p.movie, *p.player);
    // Window x = 80 + 0.75 · stage x; u = stage x / 320 - 0.5.
    EXPECT_EQ(at(83, 180), (Pixel{255, 0, 0, 255}));   // u -0.49
    EXPECT_EQ(at(200, 180), (Pixel{255, 0, 0, 255}));  // u 0, t 0
    EXPECT_EQ(at(440, 180), (Pixel{0, 0, 255, 255}));  // u 1
    EXPECT_EQ(at(556, 180), (Pixel{0, 0, 255, 255}));  // u 1.48
    const Pixel mid = at(320, 180);                    // u 0.5: half and half
    EXPECT_NEAR(mid.r, 128, 6);
    EXPECT_NEAR(mid.b, 128, 6);
    EXPECT_EQ(mid.g, 0);
}

TEST(RaceHudGradientRamp, StopsGiveEndColoursAndRoundedMixes) {
    kelv::race::StrobeMovie::Gradient g;
    g.stops = {{0.25f, kRed}, {0.75f, 0x40FF0000u}};
    const auto ramp = hud::gradient_ramp(g);
    for (int j = 0; j <= 63; ++j) EXPECT_EQ(ramp[j], 0xFF0000FFu) << j;     // t <= 0.25
    for (int j = 192; j <= 255; ++j) EXPECT_EQ(ramp[j], 0x7FFF0000u) << j;  // 0x40 · 255 / 128
    // Between, each channel the rounded mix: blue 2j - 127.5, red the rest of 255.
    for (int j = 64; j < 192; ++j) {
        const std::uint32_t red = ramp[j] & 0xFF, blue = ramp[j] >> 16 & 0xFF;
        EXPECT_NEAR(static_cast<float>(blue), 2 * j - 127.5f, 0.5f) << j;
        EXPECT_NEAR(static_cast<float>(red), 255 - (2 * j - 127.5f), 0.5f) << j;
    }
    kelv::race::StrobeMovie::Gradient none;
    EXPECT_EQ(hud::gradient_ramp(none)[0], 0u);
    kelv::race::StrobeMovie::Gradient one;
    one.stops = {{0.5f, kGreen}};
    for (std::uint32_t c : hud::gradient_ramp(one)) EXPECT_EQ(c, 0xFF00FF00u);
}

// An outside check: python3 works out the ramps of a table of stop lists in single-precision
// steps; ours equal them word for word.
TEST(RaceHudGradientRamp, RampsEqualAnOutsideScriptsByteForByte) {
    if (!kelv::test::require_program("python3")) return;
    const std::vector<std::vector<std::pair<float, std::uint32_t>>> lists = {
        {{0.25f, 0x800000FFu}, {0.75f, 0x80FF0000u}},
        {{0, 0x00000000u}, {1, 0xFFFFFFFFu}},
        {{0, 0x7F102030u}, {0.3f, 0x80FFEEDDu}, {0.3f, 0x01000000u}, {0.9f, 0x40ABCDEFu}},
        {{0.1f, 0x80123456u}},
        {{0.6f, 0x80FF0000u}, {0.2f, 0x800000FFu}},
        {{0, 0x20000000u}, {0.5f, 0x80808080u}, {1, 0x00FFFFFFu}},
        {{0.333f, 0x80010203u}, {0.334f, 0x80FDFEFFu}, {0.999f, 0x80000000u}},
    };
    kelv::test::TempDir dir;
    std::ostringstream input;
    for (const auto& stops : lists) {
        for (const auto& [pos, colour] : stops) {
            char word[64];
            std::snprintf(word, sizeof word, "%.9g %08x ", static_cast<double>(pos), colour);
            input << word;
        }
        input << "\n";
    }
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    std::ofstream(in) << input.str();
    ASSERT_EQ(kelv::test::run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/gradient_ramp.py < " + in +
                                      " > " + out),
              0);
    std::ifstream answers(out);
    for (const auto& stops : lists) {
        kelv::race::StrobeMovie::Gradient g;
        for (const auto& [pos, colour] : stops) g.stops.push_back({pos, colour});
        const auto ramp = hud::gradient_ramp(g);
        for (int j = 0; j < 256; ++j) {
            std::string word;
            ASSERT_TRUE(answers >> word);
            EXPECT_EQ(std::stoul(word, nullptr, 16), ramp[j]) << "list " << (&stops - lists.data()) << " entry " << j;
        }
    }
}

// A 128 x 128 picture, green in its top-left 64 x 32 and red elsewhere, declared 64 by 32.
TEST_F(RaceHudMovie, ADeclaredPictureSizeKeepsTheTopLeftOfTheDecodedPicture) {
    StrbMovie m;
    m.images = {{kelv::test::font_texture(7, 7, 1,
                                          [](int, std::uint32_t x, std::uint32_t y) {
                                              return x < 64 && y < 32 ? kGreen : kRed;
                                          }),
                 64, 32}};
    m.styles = {{4, 0, 0}};
    // The stage rectangle (0, 0) to (320, 240) spans the picture once.
    m.matrices = {kelv::test::strb_matrix(1.0f / 320, 1.0f / 240)};
    m.shapes = {rectangle(0, 0, 320, 240)};
    m.animators = {strb_placed(0, 0, 1)};
    const Played p(m);
    auto h = bare_hud();
    logged.clear();
    h->draw_movie(*p.movie, *p.player);
    h->draw_movie(*p.movie, *p.player); // the cached picture
    for (const auto& [x, y] : {std::pair{90, 10}, {310, 10}, {90, 170}, {310, 170}})
        EXPECT_EQ(at(x, y), (Pixel{0, 255, 0, 255})) << x << ", " << y;
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(RaceHudMovie, ADamagedPictureWarnsAndDrawsItsShapeUntextured) {
    StrbMovie m;
    auto set = kelv::test::font_texture(2, 2, 1, [](int, std::uint32_t, std::uint32_t) { return kRed; });
    set.resize(40);
    m.images = {{set, 4, 4}};
    m.styles = {{4, 0, 0}};
    m.shapes = {rectangle(0, 0, 320, 240)};
    m.animators = {strb_placed(0, 0, 1)};
    const Played p(m);
    auto h = bare_hud();
    logged.clear();
    h->draw_movie(*p.movie, *p.player);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Race movie: picture 0: ", 0), 0u) << logged[0];
    EXPECT_EQ(at(200, 100), (Pixel{255, 255, 255, 255}));
    // A failed picture is tried again at its next use.
    h->draw_movie(*p.movie, *p.player);
    EXPECT_EQ(logged.size(), 2u);
}

TEST_F(RaceHudMovie, AnExternalReportsItsPlaceScaleAndAlphaAndPaintsNothing) {
    StrbMovie m;
    m.externals = {{{0, 0, 100, 100}, ""}};
    StrbKey key{2, 2, 30, 40};
    key.color = {128, 128, 128, 64};
    m.animators = {strb_placed(7, 0, 1, key)};
    const Played p(m);
    auto h = bare_hud();
    std::vector<RaceHud::MovieExternal> out;
    h->draw_movie(*p.movie, *p.player, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "_EXT");
    EXPECT_FLOAT_EQ(out[0].x, 30);
    EXPECT_FLOAT_EQ(out[0].y, 40);
    EXPECT_FLOAT_EQ(out[0].scale, 2);
    EXPECT_FLOAT_EQ(out[0].alpha, 0.5f);
    EXPECT_EQ(lit_columns(180).first, -1);
    h->draw_movie(*p.movie, *p.player); // no list: nothing reported, nothing drawn
}

// A mask at depth 1 over (0, 0)-(100, 100) covers a sprite whose own mask lies at
// (200, 200)-(300, 300): the boxes do not overlap, and the sprite's full-stage shape is hidden.
TEST_F(RaceHudMovie, ARecordUnderMasksThatDoNotOverlapIsHidden) {
    StrbMovie m;
    m.styles = {{0, 0, kWhite}};
    m.shapes = {rectangle(0, 0, 640, 480), rectangle(0, 0, 100, 100), rectangle(200, 200, 300, 300)};
    StrbAnimator outer = strb_placed(0, 1, 1);
    outer.mask_depth = 3;
    StrbAnimator inner = strb_placed(0, 2, 1);
    inner.mask_depth = 3;
    m.animators = {outer, strb_placed(2, 1, 2)};
    m.sprites.push_back({{inner, strb_placed(0, 0, 2)}, {}, {}, 1});
    const Played p(m);
    const auto list = p.player->draw_list();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].clipped);
    ASSERT_GT(list[0].clip[0], list[0].clip[2]);
    auto h = bare_hud();
    h->draw_movie(*p.movie, *p.player);
    for (int y = 0; y < 360; y += 20) EXPECT_EQ(lit_columns(y).first, -1) << y;

    // One mask alone clips the shape to its box: stage 200..300 is window 230..305.
    StrbMovie one = m;
    one.animators = {strb_placed(2, 1, 2)};
    const Played q(one);
    wipe();
    h->draw_movie(*q.movie, *q.player);
    EXPECT_EQ(lit_columns(187), (std::pair{230, 304}));
    EXPECT_EQ(lit_columns(100).first, -1);
}

// The frame disc's fonts are white; glyph k of a code (code % 16) is 2k + 2 wide and 16 high
// with an advance 2 more, so a text's lit box tells its characters and its scale.
TEST_F(RaceHudMovie, FontStringsChooseTheFontItsScaleAndVariantAndKeysShowTheirTexts) {
    disc = kelv::test::hud_disc(kelv::test::frame_hud_files());
    RaceHud::Sources src;
    src.renderer = renderer;
    src.vfs = disc.vfs.get();
    src.program = kelv::test::program_with_places();
    RaceHud h(src, {});
    struct Box {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    };
    auto draw = [&](const std::string& font, const std::string& text, std::uint32_t colour = kWhite) {
        StrbMovie m;
        m.fonts = {font};
        m.text_fields = {{{0, 0, 400, 100}, colour, 0, 240, 0, text}};
        m.animators = {strb_placed(5, 0, 1, StrbKey{1, 1, 100, 100})};
        const Played p(m);
        wipe();
        h.draw_movie(*p.movie, *p.player);
        Box b;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const Pixel c = at(x, y);
                if (c.r > 64 || c.g > 64 || c.b > 64) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
            }
        return b;
    };
    const Box plain = draw("hb_24", "AAAA");
    ASSERT_GE(plain.x1, 0);
    const float w = static_cast<float>(plain.x1 - plain.x0 + 1), ht = static_cast<float>(plain.y1 - plain.y0 + 1);
    // 22 canvas units by 16: 16.5 by 12 pixels.
    EXPECT_NEAR(w, 16.5f, 1.5f);
    EXPECT_NEAR(ht, 12, 1.5f);
    const Box sized = draw("hb_24*150,120", "AAAA");
    EXPECT_NEAR(static_cast<float>(sized.x1 - sized.x0 + 1), 1.5f * w, 1.5f);
    EXPECT_NEAR(static_cast<float>(sized.y1 - sized.y0 + 1), 1.2f * ht, 1.5f);
    const Box wide = draw("hb_24*200", "AAAA");
    EXPECT_NEAR(static_cast<float>(wide.y1 - wide.y0 + 1), 2 * ht, 1.5f);
    // A plain unknown name draws in "hb_24"; with an option it draws nothing.
    const Box fallback = draw("nothere", "AAAA");
    EXPECT_EQ(fallback.x1 - fallback.x0, plain.x1 - plain.x0);
    EXPECT_EQ(draw("nothere#1", "AAAA").x1, -1);
    EXPECT_EQ(draw("nothere*150", "AAAA").x1, -1);
    // A variant of 0 still draws the font.
    EXPECT_GE(draw("hn_20R#0", "AAAA").x1, 0);
    // A race-text key shows its text.
    const Box word = draw("hb_24", "SimplePauseMessage");
    const Box direct = draw("hb_24", "PAUSE");
    EXPECT_EQ(word.x1 - word.x0, direct.x1 - direct.x0);
    // The field's colour: red.
    const Box red = draw("hb_24", "AAAA", kRed);
    ASSERT_GE(red.x1, 0);
    bool saw_red = false;
    for (int y = red.y0; y <= red.y1; ++y)
        for (int x = red.x0; x <= red.x1; ++x) {
            const Pixel c = at(x, y);
            EXPECT_EQ(c.g, 0);
            saw_red = saw_red || c.r == 255;
        }
    EXPECT_TRUE(saw_red);
}

// Indices past their tables, gradients without stops, odd declared picture sizes and NaN
// placements and colours: nothing crashes, nothing is drawn from NaN geometry, and what is
// left draws untextured or not at all.
TEST_F(RaceHudMovie, BadIndicesSizesAndNumbersDrawSafely) {
    auto picture = kelv::test::font_texture(2, 2, 1, [](int, std::uint32_t, std::uint32_t) { return kGreen; });
    struct Case {
        const char* what;
        std::vector<kelv::test::StrbStyle> styles;
        std::uint16_t declared_w, declared_h;
        StrbKey key;
        bool lit;
    };
    StrbKey nan_place{1, 1, NAN, 0};
    StrbKey nan_scale{NAN, 1, 0, 0};
    StrbKey nan_colour;
    nan_colour.rotation = NAN;
    const Case cases[] = {
        {"fill index past the table", {}, 4, 4, {}, false},
        {"gradient past the table", {{1, 7, 0}}, 4, 4, {}, true},
        {"gradient without stops", {{1, 1, 0}}, 4, 4, {}, true},
        {"fill matrix past the table", {{1, 0, 99}}, 4, 4, {}, true},
        {"picture past the table", {{4, 5, 0}}, 4, 4, {}, true},
        {"declared 0 by 0", {{4, 0, 0}}, 0, 0, {}, true},
        {"declared 4097", {{4, 0, 0}}, 4097, 4, {}, true},
        {"declared 65535", {{4, 0, 0}}, 65535, 65535, {}, true},
        {"NaN place", {{0, 0, kWhite}}, 4, 4, nan_place, false},
        {"NaN scale", {{0, 0, kWhite}}, 4, 4, nan_scale, false},
        {"NaN turn", {{0, 0, kWhite}}, 4, 4, nan_colour, false},
    };
    auto h = bare_hud();
    for (const Case& c : cases) {
        StrbMovie m;
        m.images = {{picture, c.declared_w, c.declared_h}};
        m.styles = c.styles;
        m.matrices = {kelv::test::strb_matrix()};
        m.gradients = {{{0, kRed}, {1, kBlue}}, {}};
        m.fonts = {"hb_24"};
        m.text_fields = {{{0, 0, 100, 20}, kWhite, 9, 240, 0, "AB"}};
        m.shapes = {rectangle(0, 0, 320, 240)};
        m.animators = {strb_placed(0, 0, 1, c.key), strb_placed(5, 0, 2, c.key)};
        const Played p(m);
        wipe();
        h->draw_movie(*p.movie, *p.player);
        EXPECT_EQ(lit_columns(90).first >= 0, c.lit) << c.what;
    }
    // A zero-width game area: the canvas has no width, the pointer finds nothing.
    kelv::game_area::g_width = 0;
    const Played p(solid_stage(kWhite));
    h->draw_movie(*p.movie, *p.player);
    torv::PointerInput::Action tap;
    tap.kind = torv::PointerInput::Action::Tap;
    EXPECT_FALSE(h->point_movie(std::vector{tap}, *p.player));
}

// A button's hit area 100 by 20 at (270, 230) holds the stage centre.
TEST_F(RaceHudMovie, APointerActionAtTheCanvasCentreHitsTheButtonAtTheStageCentre) {
    StrbMovie m;
    m.shapes = {{{0, 0, 100, 20}, {}, {}}};
    m.sprites.push_back({{strb_placed(0, 0, 1)}, {}, {}, 1});
    m.buttons.push_back({1, 1, 1, 1, {}});
    m.animators = {strb_placed(6, 0, 1, StrbKey{1, 1, 270, 230})};
    const Played p(m);
    auto h = bare_hud();
    using Action = torv::PointerInput::Action;
    auto action = [](std::uint8_t kind, float x, float y) {
        Action a;
        a.kind = kind;
        a.x = x;
        a.y = y;
        return a;
    };
    // The canvas spans window (80, 0) to (560, 360): its centre is (320, 180).
    const std::vector<Action> centre{action(Action::Tap, 320, 180)};
    EXPECT_TRUE(h->point_movie(centre, *p.player));
    // Off the button (stage 313 to 213), moves, other kinds and NaN positions hit nothing.
    const std::vector<Action> misses{action(Action::Tap, 315, 160), action(Action::Hover, 320, 180),
                                     action(Action::Drag, 320, 180), action(Action::Secondary, 320, 180),
                                     action(Action::Tap, NAN, 180), action(200, 320, 180)};
    EXPECT_FALSE(h->point_movie(misses, *p.player));
    // The stage's x from 270 to 370 is window 282.5 to 357.5; the right edge is still on it.
    EXPECT_TRUE(h->point_movie(std::vector<Action>{action(Action::Tap, 357.4f, 180)}, *p.player));
    EXPECT_FALSE(h->point_movie(std::vector<Action>{action(Action::Tap, 358, 180)}, *p.player));
}

} // namespace
