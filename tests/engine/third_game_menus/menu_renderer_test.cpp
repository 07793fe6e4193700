/*
 * Tests the menu renderer by drawing small pages into a software-readable canvas and checking
 * pixels, and by capturing the text requests it hands to its drawer. Pages are built as plain
 * values, written to pmb bytes and loaded again, so a drawing test also passes through the loader.
 * Page coordinates start at the bottom left with y up on a 640 x 448 page, while pixel checks have
 * y down, so a page rectangle's top row is 448 - (y + h). Later tests cover the text inset, the
 * debug font, rendering a page to an RGBA buffer and the placement of texts by the game font
 * drawer.
 */
#include "engine/third_game_menus/menu_renderer.h"

#include "engine/gs/game_fonts.h"
#include "tests/engine/third_game_menus/hud_draw_fixture.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdio>
#include <fstream>

namespace {

using namespace kelv::test;
using torv::menu::ElementDraw;
using torv::menu::MenuRenderer;
using torv::menu::MenuScene;
using torv::menu::RenderOptions;
using torv::menu::SceneOptions;
using torv::menu::TextDrawRequest;

// RGBA8 with red in the lowest byte, so 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue.
constexpr std::uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;
const std::array<std::uint32_t, 4> kAllGreen{kGreen, kGreen, kGreen, kGreen};

// Sets only the name and rectangle. Without colours, a picture or a text the element has nothing
// to show, so callers add what their test needs.
FixElement quad(const std::string& name, float x, float y, float w, float h) {
    FixElement e{name};
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    return e;
}

// Holds the renderer under test and the scene it draws. The renderer gets a raw pointer to the
// scene, and requests point at elements inside it, so both depend on the scene that the latest
// use() call made.
class MenuDraw : public UiCanvas {
protected:
    std::unique_ptr<MenuRenderer> menu;
    std::unique_ptr<MenuScene> scene;
    // texts, drawn and formats grow together: index i in each belongs to the same request, unless
    // a test clears one of them.
    std::vector<TextDrawRequest> texts;
    std::vector<std::string> drawn;
    std::vector<std::uint16_t> formats; // the record lives only while the drawer runs
    const SDL_FRect full{0, 0, 640, 448};

    void SetUp() override {
        UiCanvas::SetUp();
        make_canvas(640, 448);
        menu = std::make_unique<MenuRenderer>(renderer);
    }
    // The menu renderer was built on the canvas's SDL renderer, so it is released before the base
    // class tears down.
    void TearDown() override {
        menu.reset();
        UiCanvas::TearDown();
    }
    // Replaces the whole scene. The cache is cleared before the old scene is freed by the
    // assignment, and the new pointer is set before anything draws. Pointers taken earlier from
    // element() or request() dangle after this call.
    void use(std::vector<FixPage> pages, const std::vector<std::vector<std::uint8_t>>& pictures = {}) {
        menu->clear_cache();
        scene = std::make_unique<MenuScene>(MenuScene::load(pmb_file(pages, pictures), "test"));
        menu->set_scene(scene.get());
    }
    // Copies what the checks need during the callback: the request with its record pointer nulled,
    // and the record's text and format separately. Reading texts[i].record later would be a null
    // access.
    void record_texts() {
        menu->set_text_drawer([this](SDL_Renderer*, const TextDrawRequest& r) {
            texts.push_back(r);
            texts.back().record = nullptr;
            drawn.push_back(r.record->text);
            formats.push_back(r.record->value1);
        });
    }
    // Elements keep the order in which the page listed them, on page 0 only; at() throws on an
    // index past the end.
    const torv::menu::Element& element(std::size_t i) { return scene->file.pages[0].elements.at(i); }
    // A request with every other field at its default. It stays usable only until the next use()
    // call.
    ElementDraw request(std::size_t i) {
        ElementDraw d;
        d.element = &element(i);
        return d;
    }
};

// Page (100, 100) size 64 is the screen band x 100..164, y 284..348 on a 640 x 448 canvas.
TEST_F(MenuDraw, FixturePageShowsItsElements) {
    FixElement pic = quad("pic", 100, 100, 64, 64);
    pic.picture = 0;
    FixElement green = quad("green", 300, 300, 40, 40);
    green.colours = kAllGreen;
    FixElement hidden = quad("hidden_quad", 400, 50, 40, 40);
    hidden.colours = kAllGreen;
    // The texel 0x800000FF is red with alpha 0x80, which counts as opaque on the console's scale,
    // so the picture is expected as full 255 red.
    use({{"page", {pic}, {{"front", {green}, {}}, {"hidden", {hidden}, {}}}}}, {solid_set(0x800000FF)});
    menu->draw(0, SceneOptions{}, RenderOptions{}, full);
    EXPECT_EQ(at(130, 310), (Pixel{255, 0, 0, 255}));
    // The green quad covers page y 300..340, which is screen y 108..148, so (320, 128) is its
    // centre.
    EXPECT_EQ(at(320, 128), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(lit(400, 358, 440, 398), 0); // the "hidden" layer
    EXPECT_EQ(at(90, 310), (Pixel{0, 0, 0, 255}));
    // The exact total, 4096 + 1600 = 5696 pixels, catches an edge that is one row or column off,
    // which the single samples would miss.
    EXPECT_EQ(lit(0, 0, 640, 448), 64 * 64 + 40 * 40);
    // Pictures off: the picture-only element draws nothing, the coloured one still does.
    wipe();
    RenderOptions no_pictures;
    no_pictures.pictures = false;
    menu->draw(0, SceneOptions{}, no_pictures, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 40 * 40);
    // A viewport of half the size maps every unit to half a pixel.
    wipe();
    menu->draw(0, SceneOptions{}, RenderOptions{}, {10, 20, 320, 224});
    // Pixel (130, 310) of the full view becomes (65, 155) at half scale, then moves by the
    // viewport's origin (10, 20). Areas shrink to a quarter: 32 * 32 + 20 * 20 = 1424.
    EXPECT_EQ(at(10 + 65, 20 + 155), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(lit(0, 0, 640, 448), 32 * 32 + 20 * 20);
}

TEST_F(MenuDraw, CornerColoursGoToTheirCorners) {
    FixElement e = quad("c", 0, 0, 640, 448);
    // The order runs bottom-left, bottom-right, top-right, top-left, as the four checks below
    // show.
    e.colours = std::array<std::uint32_t, 4>{kRed, kGreen, kBlue, kWhite}; // bottom-left first
    use({{"p", {e}, {}}});
    menu->draw(0, SceneOptions{}, RenderOptions{}, full);
    // Samples sit one or two pixels in from the corners, where blending has already mixed in a
    // little of the neighbours, so each channel may differ by up to 11.
    auto near = [](Pixel p, Pixel want) {
        return std::abs(p.r - want.r) < 12 && std::abs(p.g - want.g) < 12 && std::abs(p.b - want.b) < 12;
    };
    EXPECT_TRUE(near(at(1, 446), {255, 0, 0, 255})) << at(1, 446);
    EXPECT_TRUE(near(at(638, 446), {0, 255, 0, 255})) << at(638, 446);
    EXPECT_TRUE(near(at(638, 1), {0, 0, 255, 255})) << at(638, 1);
    EXPECT_TRUE(near(at(1, 1), {255, 255, 255, 255})) << at(1, 1);
}

TEST_F(MenuDraw, RequestsWithoutAlphaOrOutsideTheClipDrawNothing) {
    FixElement e = quad("e", 100, 100, 100, 100);
    e.colours = kAllGreen;
    e.text = FixText{0, 0x80FFFFFF, "HELLO"};
    use({{"p", {e}, {}}});
    record_texts();
    // Four requests that must leave both the canvas and the text drawer untouched: zero alpha on
    // an element, zero alpha on a fill whose own colour is opaque, a clip starting at x 700 beyond
    // the 640 wide page, and a clip of negative width.
    ElementDraw zero = request(0);
    zero.alpha = 0;
    ElementDraw effect = zero;
    effect.effect = 3;
    effect.effect_color = {1, 1, 1, 1};
    ElementDraw missed = request(0);
    missed.clip = true;
    missed.clip_rect = {700, 0, 50, 50};
    ElementDraw negative = request(0);
    negative.clip = true;
    negative.clip_rect = {100, 100, -20, 50};
    menu->draw_elements({zero, effect, missed, negative}, RenderOptions{}, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 0);
    EXPECT_TRUE(drawn.empty());
    // A clip over the element's left half keeps only that half.
    ElementDraw half = request(0);
    half.clip = true;
    // Clip rectangles use page units like elements: x 100..150 and y 100..200 here, which leaves
    // 50 * 100 pixels of the quad. The text still reaches the drawer whole, and it is the only one
    // recorded so far.
    half.clip_rect = {100, 100, 50, 100};
    menu->draw_elements({half}, RenderOptions{}, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 50 * 100);
    EXPECT_EQ(lit(150, 0, 640, 448), 0);
    EXPECT_EQ(drawn, (std::vector<std::string>{"HELLO"}));
}

TEST_F(MenuDraw, TextRequestsCarryCutsOverridesAndColour) {
    FixElement e = quad("e", 100, 100, 100, 50);
    e.picture = 0;
    e.text = FixText{2, 0x40FF0000, "ABCDEF"};
    use({{"p", {e}, {}}}, {solid_set(0x80FFFFFF)});
    record_texts();
    RenderOptions no_pictures;
    no_pictures.pictures = false;
    // three cuts the six-byte text to "ABC", ten is longer than the text and leaves it whole, and
    // over replaces it with "XY" while the record's format 2 is kept.
    ElementDraw three = request(0), ten = request(0), over = request(0);
    three.visible_bytes = 3;
    ten.visible_bytes = 10;
    over.text_override = std::make_shared<const std::string>("XY");
    over.alpha = 0.5f;
    over.text_dx = 10;
    over.tint = {0.5f, 1, 1};
    over.pad_text = true;
    menu->draw_elements({three, ten, over}, no_pictures, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 0); // picture off and no colours: no quad
    EXPECT_EQ(drawn, (std::vector<std::string>{"ABC", "ABCDEF", "XY"}));
    ASSERT_EQ(texts.size(), 3u);
    const TextDrawRequest& r = texts[2];
    // The element's x 100 plus text_dx 10 gives 110. Its top is at page y 100 + 50 = 150, so the
    // request, already in screen coordinates, has y 298.
    EXPECT_FLOAT_EQ(r.x, 110);
    EXPECT_FLOAT_EQ(r.y, 448 - 150);
    EXPECT_FLOAT_EQ(r.w, 100);
    EXPECT_FLOAT_EQ(r.h, 50);
    EXPECT_FLOAT_EQ(r.color[0], 0);
    EXPECT_FLOAT_EQ(r.color[2], 1);
    EXPECT_FLOAT_EQ(r.color[3], 0.25f); // alpha 64 of 128, times 0.5
    EXPECT_TRUE(r.pad);
    EXPECT_EQ(formats, (std::vector<std::uint16_t>{2, 2, 2}));
    // Texts off: the drawer is not asked.
    drawn.clear();
    RenderOptions no_texts;
    no_texts.texts = false;
    menu->draw_elements({three}, no_texts, full);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(MenuDraw, RingsCloseAndHalfRingsStayUp) {
    use({{"p", {}, {}}});
    ElementDraw ring;
    ring.effect = 4;
    ring.use_rect = true;
    ring.rect = {220, 124, 200, 200}; // centre (320, 224), radius 100
    ring.effect_color = {1, 1, 1, 1};
    ring.effect_a = 0;
    ring.effect_b = 360;
    ring.ring_width = 0.3f;
    menu->draw_elements({ring}, RenderOptions{}, full);
    // Samples every 15 degrees at radius 85, inside the band and short of the outer radius 100.
    // Screen y runs down, so the sine is subtracted. The sample at k = 0 lies where 0 and 360
    // degrees meet, so a gap in the seam would fail there.
    for (int k = 0; k < 24; ++k) {
        const double a = k * 2 * 3.14159265 / 24;
        const int x = 320 + static_cast<int>(std::lround(85 * std::cos(a))), y = 224 - static_cast<int>(std::lround(85 * std::sin(a)));
        EXPECT_NE(at(x, y), (Pixel{0, 0, 0, 255})) << k;
    }
    EXPECT_EQ(lit(300, 204, 340, 244), 0); // the hole
    EXPECT_EQ(lit(0, 0, 215, 448), 0);
    wipe();
    // Angles 0 to 180 run over the top, so the point above the centre is lit and the one below is
    // dark. The last check starts at row 230, six rows under the centre line.
    ring.effect_b = 180;
    menu->draw_elements({ring}, RenderOptions{}, full);
    EXPECT_NE(at(320, 224 - 85), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(320, 224 + 85), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(lit(0, 230, 640, 448), 0);
}

TEST_F(MenuDraw, EffectKinds) {
    use({{"p", {}, {}}});
    struct Case {
        std::uint8_t effect;
        float a, b;
        Pixel inside;
    };
    // The flash row expects grey although effect_color is blue: its brightness comes from
    // effect_a, where 0.5 of 255 rounds to 128. The two fill rows take effect_color.
    const Case cases[] = {
        {1, 0.5f, 0, {128, 128, 128, 255}}, // flash: additive grey
        {3, 0, 0, {0, 0, 255, 255}},        // fill
        {9, 0, 0, {0, 0, 255, 255}},        // any other value fills
    };
    for (const Case& c : cases) {
        wipe();
        ElementDraw d;
        d.effect = c.effect;
        d.use_rect = true;
        d.rect = {0, 0, 100, 100};
        d.effect_a = c.a;
        d.effect_color = {0, 0, 1, 1};
        menu->draw_elements({d}, RenderOptions{}, full);
        // The page rectangle covers screen rows 348..448, so (50, 398) is its centre. The channel
        // differences may sum to 3 for rounding.
        const Pixel p = at(50, 398);
        EXPECT_LE(std::abs(p.r - c.inside.r) + std::abs(p.g - c.inside.g) + std::abs(p.b - c.inside.b), 3) << int(c.effect) << p;
        EXPECT_EQ(lit(0, 0, 640, 340), 0) << int(c.effect);
    }
    // A free quad at its points, moved by dx.
    wipe();
    ElementDraw q;
    q.effect = 5;
    // Points are in page units too, so y 438..448 is screen rows 0..10. The lit count of 100 would
    // be the same without the move; the sample at x 105 is what proves dx was applied.
    q.points = {{{0, 448}, {10, 448}, {10, 438}, {0, 438}}};
    q.dx = 100;
    q.effect_color = {1, 0, 0, 1};
    menu->draw_elements({q}, RenderOptions{}, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 100);
    EXPECT_EQ(at(105, 5), (Pixel{255, 0, 0, 255}));
    // Without a rectangle or element nothing is drawn.
    wipe();
    // use_rect is left off and element unset, so the effect has no area to cover, even with an
    // opaque colour.
    ElementDraw none;
    none.effect = 3;
    none.effect_color = {1, 1, 1, 1};
    menu->draw_elements({none}, RenderOptions{}, full);
    EXPECT_EQ(lit(0, 0, 640, 448), 0);
}

TEST_F(MenuDraw, ClipStateIsRestored) {
    FixElement e = quad("e", 0, 0, 640, 448);
    e.colours = kAllGreen;
    use({{"p", {e}, {}}});
    ElementDraw clipped = request(0);
    clipped.clip = true;
    clipped.clip_rect = {0, 0, 100, 100};
    menu->draw_elements({clipped}, RenderOptions{}, full);
    // Covers the case where no clip was set before the call; the second half covers a clip the
    // caller had set, which both drawing entry points must put back exactly.
    EXPECT_FALSE(SDL_RenderClipEnabled(renderer));
    const SDL_Rect before{5, 6, 70, 80};
    SDL_SetRenderClipRect(renderer, &before);
    menu->draw_elements({clipped}, RenderOptions{}, full);
    menu->draw(0, SceneOptions{}, RenderOptions{}, full);
    EXPECT_TRUE(SDL_RenderClipEnabled(renderer));
    SDL_Rect after{};
    SDL_GetRenderClipRect(renderer, &after);
    EXPECT_TRUE(after.x == 5 && after.y == 6 && after.w == 70 && after.h == 80);
}

// Page files may hold any float: texture coordinates far outside the picture and positions
// that are huge or not numbers draw without reading outside the texture.
TEST_F(MenuDraw, HostileGeometryStaysInsideTheTexture) {
    FixElement e = quad("pic", 100, 100, 64, 64);
    e.picture = 0;
    e.text = FixText{0, 0x80FFFFFF, "AB"};
    FixElement far = quad("far", 0, 0, 10, 10);
    far.colours = kAllGreen;
    far.text = FixText{0, 0x80FFFFFF, "AB"};
    use({{"p", {e, far}, {}}}, {solid_set(0x800000FF)});
    // Overwrites the loaded picture's texture coordinates in place as raw float bits. The texture
    // is one solid red, so a sample taken anywhere inside it gives the colour checked below.
    auto& values = scene->file.pages[0].elements[0].picture->values;
    const float uv[8] = {-1e30f, std::nanf(""), 1e30f, -7, 3e9f, 1e30f, std::numeric_limits<float>::infinity(), 0.5f};
    for (int k = 0; k < 8; ++k) values[k] = std::bit_cast<std::uint32_t>(uv[k]);
    menu->draw(0, SceneOptions{}, RenderOptions{true, true, true, true}, full);
    EXPECT_EQ(at(130, 310), (Pixel{255, 0, 0, 255}));
    for (float bad : {std::nanf(""), 1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        wipe();
        // f refers to the element that request(1) points at, so both element requests see the bad
        // x and height. The clip and the ring get the same bad value by their own paths, and the
        // top 100 rows must stay dark for each value.
        auto& f = scene->file.pages[0].elements[1];
        f.x = bad;
        f.height = bad;
        ElementDraw d = request(1);
        d.clip_text = true;
        ElementDraw clipped = request(1);
        clipped.clip = true;
        clipped.clip_rect = {bad, bad, bad, bad};
        ElementDraw ring;
        ring.effect = 4;
        ring.use_rect = true;
        ring.rect = {bad, 0, 10, 10};
        ring.effect_color = {1, 1, 1, 1};
        menu->draw_elements({d, clipped, ring}, RenderOptions{true, true, true, true}, full);
        EXPECT_EQ(lit(0, 0, 640, 100), 0) << bad;
    }
}

TEST(MenuTextInset, AlignedTextsMoveInward) {
    struct Case {
        std::uint16_t format;
        std::uint8_t effect;
        float want;
    };
    // Only the low four bits choose the alignment: 0x12 & 0xF is 2, so it moves by -12 like plain
    // 2. Left-aligned formats move right by 12, centred ones stay, and a request with an effect is
    // not moved at all.
    const Case cases[] = {{0, 0, 12}, {3, 0, 12}, {1, 0, 0}, {4, 0, 0}, {2, 0, -12}, {8, 0, -12}, {9, 0, 0}, {15, 0, 0},
                          {0, 3, 0},  {0x12, 0, -12}}; // 0x12: marquee bit over right-aligned
    for (const Case& c : cases) {
        torv::menu::Element e;
        e.text_block = torv::menu::Element::TextBlock{};
        e.text_block->value1 = c.format;
        ElementDraw d;
        d.element = &e;
        d.effect = c.effect;
        std::vector<ElementDraw> list{d};
        torv::menu::apply_text_inset(list);
        EXPECT_FLOAT_EQ(list[0].text_dx, c.want) << c.format << " " << int(c.effect);
    }
    // An element without a text record is passed over and its text_dx stays 0.
    torv::menu::Element plain;
    std::vector<ElementDraw> list(1);
    list[0].element = &plain;
    torv::menu::apply_text_inset(list);
    EXPECT_FLOAT_EQ(list[0].text_dx, 0);
}

class DebugFont : public UiCanvas {
protected:
    // Returns every pixel of the 640 x 360 area so that two texts can be compared as whole images.
    // It wipes first, so a lit() check after a call sees only the latest text.
    std::vector<Pixel> draw(const std::string& text, std::uint16_t format = 0) {
        wipe();
        torv::menu::Element::TextBlock record;
        record.value1 = format;
        record.text = text;
        record.name = "sw_8";
        TextDrawRequest r;
        r.record = &record;
        r.x = 20;
        r.y = 30;
        r.w = 300;
        r.h = 100;
        torv::menu::draw_text_debug_font(renderer, r);
        std::vector<Pixel> out;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) out.push_back(at(x, y));
        return out;
    }
};

TEST_F(DebugFont, MapsGameBytes) {
    // Four 8 pixel glyphs from (20, 30) span x 20..52 and y 30..38. This image is the reference
    // for the byte sequences below.
    const auto plain = draw("A??B");
    EXPECT_GT(lit(20, 30, 52, 38), 0);
    EXPECT_EQ(lit(0, 0, 20, 360), 0);
    // A carriage return takes no cell, and A5 with its following byte shows as two question marks.
    // The literal is split because B is a hex digit and would otherwise join the \x41 escape.
    EXPECT_EQ(draw("A\r\xA5\x41" "B"), plain);
    EXPECT_EQ(draw("A\xA5\xFF" "B\r"), plain);
    EXPECT_NE(draw("A?B"), plain);
    // Here the two bytes 85 10 share a single question mark, unlike the A5 pairs above, which fill
    // two cells.
    EXPECT_EQ(draw("\x85\x10" "Z"), draw("?Z"));
    EXPECT_EQ(draw("\x7F"), draw("-"));
    // A lead byte at the end consumes nothing past the text.
    EXPECT_EQ(draw("AB\xA5"), draw("AB??"));
    // Right-aligned, on the bottom row: the last glyph ends at the rectangle's corner.
    draw("AB", 8);
    // The rectangle ends at (320, 130), so two 8 pixel glyphs start at x 304 and the row of text
    // at y 122.
    EXPECT_GT(lit(304, 122, 320, 130), 0);
    EXPECT_EQ(lit(0, 0, 304, 360), 0);
    // Two lines.
    draw("A\nB");
    EXPECT_GT(lit(20, 40, 28, 48), 0);
    // An empty text or a zero scale draws nothing.
    draw("");
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
}

class RenderPage : public UiCanvas {};

TEST_F(RenderPage, SizesAndOutsideCheck) {
    FixElement e = quad("solid", 64, 64, 128, 96);
    // Red C0, green 60 and blue 30 all differ, so swapped channels would show up in the checks
    // below.
    e.colours = std::array<std::uint32_t, 4>{0xFF3060C0, 0xFF3060C0, 0xFF3060C0, 0xFF3060C0};
    MenuScene scene = MenuScene::load(pmb_file({{"p", {e}, {}}}), "one");
    // Sizes that must give an empty result: a zero height, a negative height, one column more than
    // 8192 x 8192, and ten billion pixels, a product that does not fit in a 32-bit int.
    EXPECT_TRUE(torv::menu::render_page_rgba(scene, 0, {}, {}, 0, 10, nullptr).empty());
    EXPECT_TRUE(torv::menu::render_page_rgba(scene, 0, {}, {}, 10, -1, nullptr).empty());
    EXPECT_TRUE(torv::menu::render_page_rgba(scene, 0, {}, {}, 8193, 8192, nullptr).empty());
    EXPECT_TRUE(torv::menu::render_page_rgba(scene, 0, {}, {}, 100000, 100000, nullptr).empty());

    const int w = 320, h = 224;
    const std::vector<std::uint32_t> pixels = torv::menu::render_page_rgba(scene, 0, {}, {}, w, h, nullptr);
    ASSERT_EQ(pixels.size(), std::size_t(w * h));
    std::size_t coloured = 0;
    for (std::uint32_t p : pixels) coloured += p == 0xFF3060C0u;
    ASSERT_EQ(coloured, std::size_t(64 * 48)); // the run drew the quad

    TempDir dir;
    const auto raw = dir.path() / "page.raw";
    {
        // The stream lives in its own block so that the file is flushed and closed before the
        // command below reads it.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
    }
    // The external convert tool reads the buffer as an outside check on byte order. Raw RGBA has
    // no header, so size and depth must be given; txt: prints one line per pixel with its position
    // and hex colour.
    const std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" +
                                raw.string() + " txt:";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // The output is read to its end first, so the child can't block on a full pipe. A nonzero
    // status, as when the tool is not installed, stops the test here.
    ASSERT_EQ(pclose(pipe), 0);
    // Page (64, 64) size 128 x 96 at half scale: x 32..95, y 224 - 80 = 144 .. 191.
    auto pixel_line = [&](int x, int y) {
        // The leading newline ties the key to the start of a line; without it "40,150:" would also
        // match inside "140,150:". A pixel that is not found gives an empty string, which fails
        // the checks.
        const std::string key = "\n" + std::to_string(x) + "," + std::to_string(y) + ":";
        const std::size_t at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(pixel_line(40, 150).find("#C06030FF"), std::string::npos) << pixel_line(40, 150);
    // (95, 191) is the quad's last pixel at the bottom right, and (96, 150) is the first column
    // past it. The untouched background is opaque black.
    EXPECT_NE(pixel_line(95, 191).find("#C06030FF"), std::string::npos) << pixel_line(95, 191);
    EXPECT_NE(pixel_line(10, 10).find("#000000FF"), std::string::npos) << pixel_line(10, 10);
    EXPECT_NE(pixel_line(96, 150).find("#000000FF"), std::string::npos) << pixel_line(96, 150);
}

} // namespace

namespace {

// Columns of the canvas with any lit pixel, as [first, last + 1).
std::pair<int, int> lit_columns(kelv::test::UiCanvas& canvas, SDL_Surface* surface) {
    (void)canvas;
    // A surface with nothing lit returns {-1, 0}. One lit pixel settles a column, so the inner
    // loop stops there; alpha is ignored.
    int first = -1, last = -1;
    for (int x = 0; x < surface->w; ++x)
        for (int y = 0; y < surface->h; ++y) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
            if (r || g || b) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return {first, last + 1};
}

class GameFontDraw : public kelv::test::UiCanvas {};

TEST_F(GameFontDraw, PlacesTextsByAlignmentAndPad) {
    using namespace kelv::test;
    make_canvas(640, 448);
    HudDisc disc({{"font/system.fnt", hud_font_file({{"sw_16", 20, 16}})}});
    torv::text::GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    const torv::menu::TextDrawer drawer = torv::menu::make_game_font_drawer(fonts);
    struct Case {
        std::uint16_t format;
        bool pad;
        int first, end; // glyphs are 8 wide with an advance of 8
    };
    // The rectangle spans x 100..300 and "AB" is 16 wide. Left starts at 100, centre at 100 + (200
    // - 16) / 2 = 192 and right at 300 - 16 = 284. Padding moves left and right texts inward by 10
    // and leaves centred ones alone.
    const Case cases[] = {{0, false, 100, 116}, {0, true, 110, 126}, {1, true, 192, 208},
                          {2, false, 284, 300}, {2, true, 274, 290}, {9, true, 192, 208}};
    for (const Case& c : cases) {
        wipe();
        torv::menu::Element::TextBlock record;
        record.value1 = c.format;
        record.text = "AB";
        record.name = "sw_16";
        TextDrawRequest r;
        r.record = &record;
        r.x = 100;
        r.y = 50;
        r.w = 200;
        r.h = 40;
        r.pad = c.pad;
        drawer(renderer, r);
        // SDL queues draw calls, so they must be flushed before the surface's pixels are read
        // directly.
        SDL_FlushRenderer(renderer);
        EXPECT_EQ(lit_columns(*this, surface), std::make_pair(c.first, c.end)) << c.format << " " << c.pad;
    }
    // Without fonts the debug font draws.
    wipe();
    torv::menu::Element::TextBlock record;
    record.text = "AB";
    record.name = "sw_16";
    TextDrawRequest r;
    r.record = &record;
    r.x = 100;
    r.y = 50;
    // These fonts are never loaded, so the drawer falls back to the debug font. Only the first lit
    // column is compared, which shows that the text still starts at the request's x.
    torv::text::GameFonts none;
    torv::menu::make_game_font_drawer(none)(renderer, r);
    SDL_FlushRenderer(renderer);
    EXPECT_EQ(lit_columns(*this, surface).first, 100);
}

} // namespace
