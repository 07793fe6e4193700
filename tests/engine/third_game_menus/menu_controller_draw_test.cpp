/*
 * Checks the list of draw requests that the menu controller makes from its pages. Each test builds
 * small pages with the Menu fixture, moves the controller on by ticks and button presses, and then
 * reads draw_list(), which shows the state after the last tick. The requests are picked by element
 * name or effect and compared in place, clip, alpha and depth. Towards the end, one test renders a
 * list to pixels, and a long scripted run is pinned by a digest.
 */
#include "engine/base/sha256.h"
#include "engine/third_game_menus/menu_controller.h"
#include "engine/third_game_menus/menu_renderer.h"

#include "tests/engine/third_game_menus/menu_flow_fixture.h"
#include "tests/support/new_counter.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

namespace {

using namespace kelv::test;
using torv::menu::ElementDraw;
using torv::menu::MenuRect;
using Draws = std::vector<ElementDraw>;

// These must equal the values the controller writes to ElementDraw::effect; 0 marks an ordinary
// request. kFill is the full-screen cover.
constexpr std::uint8_t kFlash = 1, kGlow = 2, kFill = 3;

// The requests of one element (by name), in list order; effects without an element are left out.
std::vector<ElementDraw> of(const Draws& list, const std::string& name) {
    std::vector<ElementDraw> out;
    for (const ElementDraw& d : list)
        if (d.element && d.element->name == name) out.push_back(d);
    return out;
}

// Unlike of(), this keeps requests that have no element, so check the pointer before reading a
// name from the result.
std::vector<ElementDraw> effects(const Draws& list, std::uint8_t effect) {
    std::vector<ElementDraw> out;
    for (const ElementDraw& d : list)
        if (d.effect == effect) out.push_back(d);
    return out;
}

// Returns a pointer into the caller's list, or null if the element is not drawn in the ordinary
// way. The list must outlive the pointer, so do not pass a temporary draw_list() result and keep
// what comes back.
const ElementDraw* plain(const Draws& list, const std::string& name) {
    for (const ElementDraw& d : list)
        if (d.element && d.element->name == name && d.effect == 0) return &d;
    return nullptr;
}

// The style defaults to 1 because a text with style 0 and no special label is not drawn at all.
FixElement text_el(std::string name, float x, float y, float w, float h, std::uint16_t style = 1) {
    FixElement e{std::move(name), x, y, w, h};
    e.style = style;
    return e;
}

void expect_rect(const MenuRect& r, float x, float y, float w, float h, const std::string& what) {
    EXPECT_NEAR(r.x, x, 1e-3) << what;
    EXPECT_NEAR(r.y, y, 1e-3) << what;
    EXPECT_NEAR(r.w, w, 1e-3) << what;
    EXPECT_NEAR(r.h, h, 1e-3) << what;
}

// Every item's pointer box is the rectangle its element request is drawn at.
void expect_boxes_match_draws(const Menu& m, const std::string& what) {
    const Draws list = m.ctl->draw_list();
    for (std::size_t i = 0; i < m.ctl->items().size(); ++i) {
        const std::string& name = m.ctl->items()[i].item->name;
        const ElementDraw* d = plain(list, name);
        // An ASSERT in a helper leaves the helper but not the test that called it.
        ASSERT_NE(d, nullptr) << name;
        MenuRect box, clip;
        ASSERT_TRUE(m.ctl->item_box(static_cast<std::int32_t>(i), box, &clip));
        ASSERT_TRUE(d->use_rect) << name;
        // Compared bit by bit: the box and the request must come from the same arithmetic, and
        // even a last-digit rounding difference fails.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(d->rect.x), std::bit_cast<std::uint32_t>(box.x)) << what << " " << name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(d->rect.y), std::bit_cast<std::uint32_t>(box.y)) << what << " " << name;
        EXPECT_TRUE(d->clip);
        EXPECT_EQ(d->clip_rect.y, clip.y);
        EXPECT_EQ(d->clip_rect.h, clip.h);
    }
}

TEST(MenuControllerDraw, StackedItemsAreCentredAndFadeWithDistance) {
    Menu m({{"p", 0, "", "", plain_items(4), false,
             {{"defaultLayer", {}, {FixElement{"menu_top", 0, 50, 640, 300}}}}, 100}});
    ASSERT_TRUE(m.start("p"));
    const Draws list = m.ctl->draw_list();
    // Window centre 200; items 200 x 24 with pitch 24 + 8; fade reach 1.8 x 24 = 43.2.
    struct Case {
        std::string name;
        float y, alpha;
    };
    // Item y values fall by the pitch of 32, from 188 to 156, 124 and 92. The alpha is 1 -
    // distance / 43.2: 0.26 for item1 at 32, and held at 0 for item2, whose distance of 64 is past
    // the reach. Faded items still have a request.
    for (const Case& c : std::vector<Case>{{"item0", 188, 1}, {"item1", 156, 1 - 32 / 43.2f}, {"item2", 124, 0},
                                           {"item3", 92, 0}}) {
        const ElementDraw* d = plain(list, c.name);
        ASSERT_NE(d, nullptr) << c.name;
        expect_rect(d->rect, 220, c.y, 200, 24, c.name);
        expect_rect(d->clip_rect, 0, 50, 640, 300, c.name);
        EXPECT_NEAR(d->alpha, c.alpha, 1e-5) << c.name;
    }
    EXPECT_EQ(of(list, "menu_top").size(), 0u) << "a window is not drawn without style bits";
    // Stacked page elements are items: none is drawn twice.
    EXPECT_EQ(of(list, "item0").size(), 1u);
    expect_boxes_match_draws(m, "settled");
    // The list starts to scroll here. Comparing before each further tick catches a box that is one
    // tick ahead of or behind its picture.
    m.run(kDown);
    for (int t = 0; t < 4; ++t) {
        expect_boxes_match_draws(m, "scrolling " + std::to_string(t));
        m.run(0);
    }
}

TEST(MenuControllerDraw, ARowWithAScrollBarDrawsItsThumb) {
    struct Case {
        float bar_w;
        int rights;     // presses of right before the frame is read
        float thumb_x;  // 20 - shift x 300 / 1016 once the row has settled
        bool bar;
    };
    // Five items 200 wide: total 1016 in a window 400 wide; focus 3 centres at shift -512.
    for (const Case& c : std::vector<Case>{{300, 0, 20, true}, {300, 3, 20 + 512 * 300 / 1016.0f, true},
                                           {2000, 3, 0, false}}) {
        // The items stand 204 apart (200 and a gap of 4), which gives 5 x 200 + 4 x 4 = 1016. Item
        // 3 begins at 612 and has its centre at 712, so centring it in a window 400 wide needs a
        // shift of 200 - 712 = -512.
        FixElement bar = text_el("scroll_bar", 20, 40, c.bar_w, 8);
        Menu m({{"row", 0x0001, "", "", plain_items(5), false,
                 {{"defaultLayer", {}, {FixElement{"menu_car_goods", 100, 150, 400, 100}, bar}},
                  {"hidden", {FixElement{"pinch", 0, 0, 10, 8, 4}, FixElement{"pinch", 0, 0, 12, 8, 6}}, {}}},
                 700}});
        ASSERT_TRUE(m.start("row"));
        for (int i = 0; i < c.rights; ++i) m.press(kRight);
        // The row slides to its new shift over several ticks; the thumb position in the table
        // holds once it has come to rest.
        m.run(0, 60);
        const Draws list = m.ctl->draw_list();
        const auto thumbs = of(list, "pinch");
        // With a bar 2000 wide, more than the row's total of 1016, neither the bar nor the thumb
        // is requested.
        EXPECT_EQ(of(list, "scroll_bar").size(), c.bar ? 1u : 0u) << c.bar_w;
        if (!c.bar) {
            EXPECT_TRUE(thumbs.empty());
            continue;
        }
        ASSERT_EQ(thumbs.size(), 1u);
        EXPECT_EQ(thumbs[0].element->width, 12) << "the last pinch";
        // The thumb's width is the visible share of the bar: 300 x 400 / 1016, about 118.
        expect_rect(thumbs[0].rect, c.thumb_x, 40, 300 * 400 / 1016.0f, 8, "thumb");
        EXPECT_NEAR(thumbs[0].depth, of(list, "scroll_bar")[0].depth + 0.001f, 1e-6);
        // Items sit on the row: window x + shift + offset, centred vertically.
        const ElementDraw* item4 = plain(list, "item4");
        ASSERT_NE(item4, nullptr);
        // Without a shift item4 stands at 916, well past the window's right edge at 500, and still
        // has a request; the clip rectangle keeps it off the screen.
        EXPECT_NEAR(item4->rect.x, 100 + (c.rights ? -512 : 0) + 816, 0.5);
        EXPECT_FLOAT_EQ(item4->rect.y, 150 + (100 - 24) * 0.5f);
        EXPECT_FLOAT_EQ(item4->alpha, 1) << "a row is not faded by distance";
        expect_boxes_match_draws(m, "row");
    }
}

TEST(MenuControllerDraw, BlinkAndDiagonalTexts) {
    FixElement blink = text_el("b", 0, 0, 10, 10);
    blink.label = "blink";
    FixElement in = text_el("din", 0, 0, 10, 10), out = text_el("dout", 0, 0, 10, 10);
    in.label = "diagonal_in";
    out.label = "diagonal_out";
    // The style is 0 as for "bare" below, so the label alone decides that this one is drawn.
    FixElement movie = text_el("mv", 0, 0, 10, 10, 0);
    movie.label = "mpeg_intro";
    FixElement bare = text_el("bare", 0, 0, 10, 10, 0);
    Menu m({{"p", 0, "", "", plain_items(1), false, {{"defaultLayer", {}, {blink, in, out, movie, bare}}}}});
    ASSERT_TRUE(m.ctl->open("p", ""));
    struct BlinkCase {
        std::uint32_t ticks;
        float alpha;
    };
    // f = ticks mod 32: (f + 1) / 6 up to 5, 1 at 6, then down by 1/24 a tick.
    for (const BlinkCase& c : std::vector<BlinkCase>{{32 * 3 + 6, 1}, {32 * 4 + 30, 0}, {32 * 4 + 31, 0},
                                                     {32 * 2, 1 / 6.0f}, {32 * 2 + 5, 1}, {32 * 2 + 18, 0.5f},
                                                     {32 * 2 + 7, 23 / 24.0f}}) {
        // The tick counter is set by hand, so no tick runs between two reads. For 32 x 2 + 18, f
        // is 18 and the alpha is 1 - 12 / 24 = 0.5. For f = 31 the fall would reach -1 / 24 and is
        // held at 0.
        m.ctl->ticks = c.ticks;
        const auto list = of(m.ctl->draw_list(), "b");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_NEAR(list[0].alpha, c.alpha, 1e-6) << c.ticks;
    }
    struct WipeCase {
        std::uint32_t ticks;
        std::array<float, 2> in; // top-left and top-right of "diagonal_in"
    };
    // T = (ticks mod 600) / 60 seconds: the wipe opens from 2 to 3 s and closes from 7 to 8 s.
    for (const WipeCase& c : std::vector<WipeCase>{{60, {0, 0}}, {135, {0.5f, 0}}, {150, {1, 0}}, {165, {1, 0.5f}},
                                                   {300, {1, 1}}, {435, {1, 0.5f}}, {450, {1, 0}}, {480, {0, 0}},
                                                   {600 + 150, {1, 0}}}) {
        // The left corners open in the first half second and the right ones in the second: tick
        // 135 is 2.25 s, so left is 0.5 and right still 0. Closing starts on the right: at 435, or
        // 7.25 s, right is back at 0.5 while left is 1. Tick 750 reads like 150.
        m.ctl->ticks = c.ticks;
        const Draws list = m.ctl->draw_list();
        const auto gi = of(list, "din")[0].corner_alpha;
        const auto go = of(list, "dout")[0].corner_alpha;
        // The lower two corners take the values of the corners above them, so the edge of the wipe
        // stands upright.
        const std::array<float, 4> want_in{c.in[0], c.in[1], c.in[0], c.in[1]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(gi[k], want_in[k], 1e-6) << c.ticks << " corner " << k;
            EXPECT_NEAR(go[k], 1 - want_in[k], 1e-6) << c.ticks << " corner " << k;
        }
        ASSERT_EQ(of(list, "mv").size(), 1u) << "an mpeg label draws without style bits";
        EXPECT_TRUE(of(list, "mv")[0].hide_body);
        EXPECT_TRUE(of(list, "mv")[0].text);
        EXPECT_TRUE(of(list, "bare").empty());
    }
}

TEST(MenuControllerDraw, IntroAndLeavingCovers) {
    Menu m({{"intro", 0x0004, "", "", {{"go", 0, "", "fade"}}}, {"fade", 0x0008, "", "", {{"back", 0, "", "plain"}}},
            {"plain", 0, "", "", plain_items(1)}});
    ASSERT_TRUE(m.ctl->open("intro", ""));
    std::vector<float> intro;
    for (int t = 0; t < 32; ++t) {
        const auto covers = effects(m.ctl->draw_list(), kFill);
        // -1 records a tick without a cover, which the checks below can tell from a cover with
        // alpha 0.
        intro.push_back(covers.empty() ? -1 : covers[0].alpha);
        if (!covers.empty()) {
            expect_rect(covers[0].rect, 0, 0, 640, 448, "cover");
            // This lies above the pages and above a popup, which is raised by 1000, so the cover
            // hides both.
            EXPECT_EQ(covers[0].depth, 10000);
            EXPECT_EQ(covers[0].effect_color[3], 1);
            EXPECT_EQ(covers[0].effect_color[0], 0);
        }
        // The tick comes after the read, so entry 0 is the frame right after open(), fully
        // covered.
        m.run(0);
    }
    for (int t = 0; t < 30; ++t) EXPECT_NEAR(intro[t], 1 - t / 30.0f, 1e-6) << t;
    EXPECT_EQ(intro[30], -1) << "gone after 30 ticks";

    m.press(kOk); // style 0: leaves at once for "fade"
    m.run(0, 12);
    ASSERT_EQ(m.ctl->page_name(), "fade");
    m.run(kOk);
    std::vector<float> leaving;
    for (int t = 0; t < 20; ++t) {
        // Here the tick comes before the read, so entry 0 already shows 1 / 15. Entry 13 shows 14
        // / 15, and from entry 14 on the cover is full until the page changes.
        m.run(0);
        if (m.ctl->page_name() == "plain") break;
        const auto covers = effects(m.ctl->draw_list(), kFill);
        leaving.push_back(covers.empty() ? -1 : covers[0].alpha);
    }
    ASSERT_GE(leaving.size(), 17u);
    for (int t = 0; t < 14; ++t) EXPECT_NEAR(leaving[t], (t + 1) / 15.0f, 1e-6) << t;
    for (std::size_t t = 14; t < leaving.size(); ++t) EXPECT_EQ(leaving[t], 1) << t;
    EXPECT_TRUE(effects(m.ctl->draw_list(), kFill).empty()) << "the new page has no cover";
}

TEST(MenuControllerDraw, EqualDepthsKeepTheirAppendingOrder) {
    // Layer elements at three depths (enough of them that an unstable sort would reorder), a
    // layer text and page elements at the last depth.
    std::vector<FixElement> layer;
    // The depths are 0, 1.5 and 3 in turn, so l0, l3, l6 and so on share one depth, with twelve
    // elements at each.
    for (int i = 0; i < 36; ++i) layer.push_back(FixElement{"l" + std::to_string(i), 0, 0, 5, 5, float(i % 3) * 1.5f});
    FixElement tx = text_el("tx", 0, 0, 5, 5);
    tx.z = 3;
    Menu m({{"p", 0, "", "", {}, false, {{"defaultLayer", layer, {tx}}},
             std::nullopt, "", [](std::vector<FixElement>& e) {
                 e.push_back(FixElement{"pg", 10, 10, 5, 5, 3});
                 e.push_back(FixElement{"parked", 700, 10, 5, 5, 3});
                 e.push_back(FixElement{"pg2", 10, 10, 5, 5, 3});
             }}});
    ASSERT_TRUE(m.ctl->open("p", ""));
    std::vector<std::string> names;
    for (const ElementDraw& d : m.ctl->draw_list()) names.push_back(d.element->name);
    std::vector<std::string> want;
    // One pass for each depth, stepping by three, gives the order a stable sort leaves.
    for (int k = 0; k < 3; ++k)
        for (int i = k; i < 36; i += 3) want.push_back("l" + std::to_string(i));
    for (const char* n : {"tx", "pg", "pg2"}) want.push_back(n);
    EXPECT_EQ(names, want) << "x >= 640 page elements are not drawn";
}

TEST(MenuControllerDraw, FeedbackFlashAndGlow) {
    struct Case {
        std::uint16_t style;
        int t; // feedback tick read
        float item_alpha;
        float glow_a, glow_b; // -1: no glow
    };
    // In the glow, effect_a runs ahead of effect_b: at t 1 it is 0.4 / 3 against 0, and at t 14 it
    // has fallen to 0.2 while effect_b is still at 0.4. The styles 0x80 and 0xC0 change the item's
    // own alpha instead and request no glow.
    const std::vector<Case> cases = {
        {0x40, 1, 1, 0.4f / 3, 0},        {0x40, 6, 1, 0.4f, 0.4f / 3}, {0x40, 11, 1, 0.4f, 0.4f},
        {0x40, 14, 1, 0.2f, 0.4f},        {0x40, 20, 1, 0, 0.4f * 4 / 6},
        {0x80, 1, 0.6f, -1, -1},          {0x80, 3, 1.0f, -1, -1},      {0x80, 4, 0.4f, -1, -1},
        {0xC0, 1, 0.8f, -1, -1},          {0xC0, 4, 0.2f, -1, -1},      {0xC0, 5, 1.0f, -1, -1},
    };
    for (const Case& c : cases) {
        Menu m({{"p", c.style, "", "", {{"go", 0, "", "q"}, {"other"}}}, {"q"}});
        ASSERT_TRUE(m.start("p"));
        EXPECT_TRUE(effects(m.ctl->draw_list(), kGlow).empty());
        m.run(kOk); // the confirm tick leaves feedback tick 1 to draw
        m.run(0, c.t - 1);
        // The confirmed item leads to another page, so this makes sure that the feedback is still
        // running; otherwise the list would show the wrong page.
        ASSERT_EQ(m.ctl->phase, 1);
        const Draws list = m.ctl->draw_list();
        const ElementDraw* item = plain(list, "go");
        ASSERT_NE(item, nullptr);
        EXPECT_NEAR(item->alpha, c.item_alpha, 1e-6) << c.style << " t " << c.t;
        EXPECT_FLOAT_EQ(plain(list, "other")->alpha, 1) << "only the acting item flashes";
        const auto glows = effects(list, kGlow);
        if (c.glow_a < 0) {
            EXPECT_TRUE(glows.empty()) << c.style;
            continue;
        }
        ASSERT_EQ(glows.size(), 1u) << c.style << " t " << c.t;
        EXPECT_EQ(glows[0].element->name, "go");
        // The glow lies above even the cover at 10000.
        EXPECT_EQ(glows[0].depth, 100000);
        EXPECT_NEAR(glows[0].effect_a, c.glow_a, 1e-6) << "t " << c.t;
        EXPECT_NEAR(glows[0].effect_b, c.glow_b, 1e-6) << "t " << c.t;
    }
}

TEST(MenuControllerDraw, FocusAndDisableWidgetsAndHighlight) {
    struct Case {
        const char* what;
        bool focus_mark, disable_mark, enabled;
        std::uint16_t highlight; // element style bits 12 to 13
        float mark_alpha;        // -1: no focus mark request
        float flash;             // the flash's effect_a, -1: none
        float brightness;
        bool disable_drawn;
    };
    // A "focus" element on the page takes the place of the flash, and a "disable" element takes
    // the place of dimming, so no row expects both a mark and its substitute.
    const std::vector<Case> cases = {
        {"steady with cursor", true, false, true, 1, 1, -1, 1, false},
        {"blinking with cursor", true, false, true, 2, 0.75f, -1, 1, false},
        {"no highlight, cursor", true, false, true, 0, -1, -1, 1, false},
        {"steady, no cursor", false, false, true, 1, -1, 0.5f, 1, false},
        {"blinking, no cursor", false, false, true, 2, -1, 0.25f, 1, false},
        {"disabled without mark", false, false, false, 0, -1, -1, 0.5f, false},
        {"disabled with mark", false, true, false, 0, -1, -1, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<FixElement> texts;
        if (c.focus_mark) texts.push_back(text_el("focus", 0, 0, 40, 10));
        if (c.disable_mark) texts.push_back(text_el("disable", 0, 0, 8, 8));
        Menu m({{"p", 0, "", "", plain_items(2), false, {{"defaultLayer", {}, texts}}, std::nullopt, "",
                 [&](std::vector<FixElement>& e) { e[0].style = static_cast<std::uint16_t>(c.highlight << 12); }}});
        // The hook is in place before open(), so the first list, read without a tick, already
        // follows it. It holds a reference to the current case, which is fine because the menu
        // ends with the loop body.
        m.ctl->enabled_hook = [&](const std::string&, const torv::menu::MblItem& item) {
            return c.enabled || item.name != "item0";
        };
        ASSERT_TRUE(m.ctl->open("p", ""));
        const Draws list = m.ctl->draw_list(); // blink 0.25 at the build
        const ElementDraw* item = plain(list, "item0");
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->use_rect) << "no window: drawn at its own rectangle";
        EXPECT_EQ(item->brightness, c.brightness) << c.what;
        EXPECT_EQ(plain(list, "item1")->brightness, 1) << c.what;
        const auto marks = of(list, "focus");
        if (c.mark_alpha < 0) {
            EXPECT_TRUE(marks.empty()) << c.what;
        } else {
            ASSERT_EQ(marks.size(), 1u) << c.what;
            // With the blink at 0.25 the mark shows at 0.75, while a steady mark shows at 1.
            // Without a mark the flash is 0.25 when blinking and 0.5 when steady.
            EXPECT_FLOAT_EQ(marks[0].alpha, c.mark_alpha) << c.what;
            // The mark keeps its own size of 40 x 10: 100 + (200 - 40) / 2 = 180 and 400 + (24 -
            // 10) / 2 = 407.
            expect_rect(marks[0].rect, 180, 407, 40, 10, c.what); // centred on (100, 400, 200, 24)
        }
        const auto flashes = effects(list, kFlash);
        if (c.flash < 0) {
            EXPECT_TRUE(flashes.empty()) << c.what;
        } else {
            ASSERT_EQ(flashes.size(), 1u) << c.what;
            EXPECT_FLOAT_EQ(flashes[0].effect_a, c.flash) << c.what;
            // The small step puts the flash right after its item and below anything one whole
            // depth higher.
            EXPECT_FLOAT_EQ(flashes[0].depth, item->depth + 0.0001f);
        }
        const auto disables = of(list, "disable");
        ASSERT_EQ(disables.size(), c.disable_drawn ? 1u : 0u) << c.what;
        if (c.disable_drawn) {
            // Unlike the focus mark, this one is stretched from 8 x 8 to the whole item. Its depth
            // is the item's 1 plus 0.0002, just above where a flash would lie.
            expect_rect(disables[0].rect, 100, 400, 200, 24, c.what);
            EXPECT_FLOAT_EQ(disables[0].depth, 1.0002f);
        }
    }
}

TEST(MenuControllerDraw, SelectedFormsAndChoiceEntries) {
    // "item0" has a selected form; the list "multi_a" shows entry 1 by its entry's own child.
    Menu m({{"p", 0, "", "", {{"item0"}, {"multi_a", 0x14, "", "", entries("e", 3)}}, false, {}, std::nullopt, "",
             [](std::vector<FixElement>& e) {
                 // The elements stand in the order item0, multi_a, e0, e1, e2, so index 3 is e1.
                 // Both forms have depth 9 and position 0, 0 of their own, so the checks below
                 // show that they take these from the element they replace.
                 e[0].child = std::make_shared<FixElement>(FixElement{"item0_on", 0, 0, 150, 20, 9});
                 e[3].child = std::make_shared<FixElement>(FixElement{"e1_on", 0, 0, 60, 18, 9});
             }}});
    ASSERT_TRUE(m.start("p"));
    m.ctl->set_choice("multi_a", 1);
    Draws list = m.ctl->draw_list();
    ASSERT_EQ(of(list, "item0_on").size(), 1u);
    const ElementDraw on = of(list, "item0_on")[0];
    expect_rect(on.rect, 100, 400, 150, 20, "selected form at the item's corner");
    EXPECT_FLOAT_EQ(on.depth, 1) << "the item's depth";
    // Without a blinking highlight the focused item shows only its selected form.
    EXPECT_TRUE(of(list, "item0").empty());
    // Entries: 0 and 2 as themselves, entry 1 by its selected form at the entry's corner.
    EXPECT_EQ(of(list, "e0").size(), 1u);
    EXPECT_EQ(of(list, "e2").size(), 1u);
    EXPECT_TRUE(of(list, "e1").empty());
    ASSERT_EQ(of(list, "e1_on").size(), 1u);
    expect_rect(of(list, "e1_on")[0].rect, 320, 368, 60, 18, "chosen entry");
    EXPECT_FLOAT_EQ(of(list, "e1_on")[0].depth, 2);
    // Down moves the focus to the list, so item0 goes back to its plain form.
    m.press(kDown);
    list = m.ctl->draw_list();
    EXPECT_EQ(of(list, "item0").size(), 1u);
    EXPECT_TRUE(of(list, "item0_on").empty());
    EXPECT_EQ(of(list, "e1_on").size(), 1u) << "a multi list shows its entry without the focus";
}

TEST(MenuControllerDraw, LayerInstancesForcedLayersAndLevels) {
    FixElement keep{"keep", 0, 0, 10, 10, 5};
    // This flag decides whether an element stays visible while its layer leaves; "drop" lacks it
    // and is otherwise alike.
    keep.flags = 0x0F00;
    FixElement drop{"drop", 0, 0, 10, 10, 5};
    FixElement forced{"forced", 0, 0, 10, 10, 7};
    Menu m({{"p", 0, "", "", {{"a", 0, "", "", {}, "L_a"}, {"b", 0, "", "", {}, "L_b"}, {"c"}}, false,
             {{"L_a", {keep, drop}, {}}, {"L_b", {keep, drop}, {}}, {"extra", {forced}, {}}}},
            {"pop", 0, "", "", plain_items(1)}});
    ASSERT_TRUE(m.start("p"));
    // Focus on "b" brings up L_b, so that the press after it must exchange that layer for L_a.
    // During the slide both have an instance.
    m.ctl->set_focus(1);
    m.press(kUp); // L_b leaves upward... downward, L_a enters from above
    Draws list = m.ctl->draw_list();
    auto keeps = of(list, "keep");
    ASSERT_EQ(keeps.size(), 2u);
    const auto& insts = m.ctl->levels[0].layers;
    ASSERT_EQ(insts.size(), 2u);
    // The leaving L_b is appended first (its instance is older), then the entering L_a.
    EXPECT_EQ(keeps[0].dy, insts[0].pos[1]);
    EXPECT_EQ(keeps[1].dy, insts[1].pos[1]);
    EXPECT_LT(keeps[0].dy, 0);
    EXPECT_GT(keeps[1].dy, 0);
    // The leaver has begun to fade, 1 - 1 / 9 or about 0.89, while the entering layer is at full
    // strength from the start.
    EXPECT_NEAR(keeps[0].alpha, 1 - 1 / 9.0f, 1e-6);
    EXPECT_FLOAT_EQ(keeps[1].alpha, 1);
    EXPECT_EQ(of(list, "drop").size(), 1u) << "a leaver's elements without 0x0F00 vanish at once";
    EXPECT_TRUE(of(list, "forced").empty());
    // No item names "extra", so it can appear only through set_layer().
    m.ctl->set_layer("extra", 2);
    EXPECT_TRUE(of(m.ctl->draw_list(), "forced").empty()) << "only the value 1 draws a forced layer";
    m.ctl->set_layer("extra", 1);
    EXPECT_EQ(of(m.ctl->draw_list(), "forced").size(), 1u);
    m.run(0, 40);
    list = m.ctl->draw_list();
    // After 40 ticks the leaver's instance is gone, and the one that stays has come to rest within
    // a unit of its place.
    ASSERT_EQ(of(list, "keep").size(), 1u);
    EXPECT_NEAR(of(list, "keep")[0].dy, 0, 1);

    ASSERT_TRUE(m.ctl->popup("pop"));
    list = m.ctl->draw_list();
    ASSERT_NE(plain(list, "item0"), nullptr);
    EXPECT_FLOAT_EQ(plain(list, "item0")->depth, 1001) << "a popup draws 1000 above its base";
    EXPECT_FLOAT_EQ(plain(list, "a")->depth, 1);
    // The list is sorted by depth, so the raised popup item comes last and is painted over the
    // base page.
    EXPECT_EQ(list.back().element->name, "item0");
}

TEST(MenuControllerDraw, IgnoreControlHidesTheTopPagesItems) {
    Menu m({{"quiet", 0, "", "", plain_items(2), true, {}, std::nullopt, "",
             [](std::vector<FixElement>& e) { e.push_back(FixElement{"deco", 5, 5, 5, 5, 1}); }}});
    ASSERT_TRUE(m.start("quiet"));
    const Draws list = m.ctl->draw_list();
    // The two items lose their requests, but other elements of the same page are still drawn.
    EXPECT_TRUE(of(list, "item0").empty());
    EXPECT_EQ(of(list, "deco").size(), 1u);
}

TEST(MenuControllerDraw, BackgroundPageDrawsBeneath) {
    FixElement sky{"sky", 0, 0, 640, 448, 0};
    // The first page names "bg" as its background. The sky has depth 0 against the item's 1 and so
    // comes first in the list.
    Menu m({{"p", 0, "", "", plain_items(1), false, {}, std::nullopt, "bg"},
            {"bg", 0, "", "", {}, false, {{"defaultLayer", {sky}, {}}}}});
    ASSERT_TRUE(m.start("p"));
    const Draws list = m.ctl->draw_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].element->name, "sky");
    EXPECT_EQ(list[1].element->name, "item0");
}

TEST(MenuControllerDraw, PointerAndTickMakeNoAllocationOnARow) {
    Menu m({{"row", 0x0001, "", "", plain_items(20), false,
             {{"defaultLayer", {}, {FixElement{"menu_car_goods", 100, 150, 400, 100}}}}, 700}});
    ASSERT_TRUE(m.start("row"));
    // The press sets the row sliding, and one probe is made before the count is taken, so that
    // storage set up on first use does not count. The loop then measures ticks and probes alone.
    m.press(kRight);
    (void)m.ctl->hit_test(200, 200);
    const long long before = new_count();
    std::int32_t hits = 0;
    for (int i = 0; i < 50; ++i) {
        m.ctl->tick(0);
        // The result of each probe is used and checked below; a loop that hit nothing would pass
        // the allocation check without testing much.
        hits += m.ctl->hit_test(150 + static_cast<float>(i), 200) >= 0;
    }
    EXPECT_EQ(new_count(), before);
    EXPECT_GT(hits, 0) << "the probes hit items";
}

// The list drawn by the menu renderer on SDL's software renderer: the intro cover hides the
// page, then the focused item shows in full, its neighbour dimmed by distance and the items
// beyond the window's edge not at all.
class MenuControllerPixels : public UiCanvas {};

TEST_F(MenuControllerPixels, RendererDrawsTheList) {
    make_canvas(640, 448);
    Menu m({{"p", 0x0004, "", "", plain_items(3), false,
             {{"defaultLayer", {}, {FixElement{"menu_top", 0, 150, 640, 100}}}}, 100, "",
             [](std::vector<FixElement>& e) {
                 // The lowest byte is red, so 0xFF0000FF makes item0 red, and 0xFF00FF00 makes
                 // item1 green.
                 const std::uint32_t colour[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
                 for (int i = 0; i < 3; ++i) e[static_cast<std::size_t>(i)].colours = std::array<std::uint32_t, 4>{
                     colour[i], colour[i], colour[i], colour[i]};
             }}});
    ASSERT_TRUE(m.ctl->open("p", ""));
    torv::menu::MenuRenderer menu(renderer);
    const SDL_FRect view{0, 0, 640, 448};
    menu.draw_elements(m.ctl->draw_list(), {}, view);
    // Window centre 200: item0 at y 188 to 212 (rows 236 to 260), item1 32 lower, item2 64.
    EXPECT_EQ(lit(0, 0, 640, 448), 0) << "covered";
    // After 30 ticks the cover has run out, and the canvas is wiped so that the second drawing
    // does not lie over the first.
    m.run(0, 30);
    wipe();
    menu.draw_elements(m.ctl->draw_list(), {}, view);
    // Both points are the middle of an item: rows 236 to 260 give 248, and item1 is 32 rows lower
    // at 280.
    const Pixel focus = at(320, 248), next = at(320, 280);
    EXPECT_GT(focus.r, 200);
    EXPECT_LT(focus.g, 30);
    // The alpha of item1 is 1 - 32 / 43.2, about 0.26, which makes a green of roughly 66 out of
    // 255.
    EXPECT_GT(next.g, 40) << "item1 at about a quarter";
    EXPECT_LT(next.g, 100);
    // The window covers y 150 to 250, or rows 198 to 298, so nothing may be lit from row 300 down.
    // The check after it covers the columns left of the items, which begin at 220.
    EXPECT_EQ(lit(0, 300, 640, 448), 0) << "item2 is faded out and clipped at the window";
    EXPECT_EQ(lit(0, 0, 219, 448), 0);
    menu.clear_cache();
}

// One long scripted run over a page with a window, a row page with a scroll bar, sliding
// layers, feedback styles, covers and a popup: the digest pins focus, sounds, events and the
// fields of every draw request of every tick.
TEST(MenuControllerDraw, LongScriptedRunDigest) {
    FixElement shade{"shade", 0, 0, 10, 10, 5};
    shade.flags = 0x0F30;
    FixElement blink = text_el("bl", 0, 400, 40, 10);
    blink.label = "blink";
    FixElement wipe = text_el("wp", 0, 420, 40, 10);
    wipe.label = "diagonal_in";
    FixElement focus = text_el("focus", 0, 0, 30, 10);
    Menu m({{"home", 0x4D, "", "q",
             {{"go", 0, "cmd_go", "row", {}, "L1"}, {"multi_a", 0x34, "", "", entries("e", 3), "L2"},
              {"p", 1, "pop_cmd", "pop", {}, "L1"}},
             false, {{"defaultLayer", {}, {blink, wipe, focus}}, {"L1", {shade}, {}}, {"L2", {shade}, {}}}},
            {"row", 0x0183, "return", "left", plain_items(6), false,
             {{"defaultLayer", {}, {FixElement{"menu_car_goods", 100, 150, 400, 100}, text_el("scroll_bar", 20, 40, 300, 8)}},
              {"hidden", {FixElement{"pinch", 0, 0, 10, 8, 4}}, {}}},
             700},
            {"pop", 0x01C0, "", "", {{"w", 3}, {"v", 7, "noop"}}, false,
             {{"defaultLayer", {}, {FixElement{"menu_top", 0, 50, 640, 300}}}}, 100}});
    ASSERT_TRUE(m.start("home"));
    std::vector<std::uint8_t> record;
    // Numbers are written low byte first whatever the host's order, so the digest does not depend
    // on the machine's byte order.
    auto add = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The exact bits go in, so even the smallest change in a rounding changes the digest.
    auto addf = [&](float f) { add(std::bit_cast<std::uint32_t>(f)); };
    auto add_text = [&](const std::string& t) {
        // The length in front keeps neighbouring texts apart: "ab" and "c" must not record the
        // same bytes as "a" and "bc".
        add(static_cast<std::uint32_t>(t.size()));
        record.insert(record.end(), t.begin(), t.end());
    };
    // The buttons come from this fixed generator and not from a library one, so the same script
    // runs everywhere.
    std::uint32_t state = 777;
    std::set<std::string> pages;
    std::size_t requests = 0, glows = 0, covers = 0, slid = 0;
    std::uint16_t buttons = 0;
    for (int t = 0; t < 3000; ++t) {
        state = state * 1103515245u + 12345u;
        // About one tick in three picks a new button; on the others the last one stays held, so
        // the run covers held buttons as well as fresh presses.
        if ((state >> 16) % 3 == 0) {
            static const std::uint16_t keys[] = {0, kUp, kDown, kLeft, kRight, kOk, kBack, 0, kRight, kOk};
            buttons = keys[(state >> 20) % 10];
        }
        m.run(buttons);
        add(static_cast<std::uint32_t>(m.ctl->focus()));
        add_text(m.ctl->page_name());
        for (const std::string& s : m.ctl->sounds) add_text(s);
        for (const MenuEvent& e : m.ctl->events) {
            add(static_cast<std::uint32_t>(e.kind));
            add_text(e.command);
            add(static_cast<std::uint32_t>(e.index));
        }
        for (const ElementDraw& d : m.ctl->draw_list()) {
            add_text(d.element ? d.element->name : "");
            // The flags fill bits 0 to 3 and the effect starts at bit 4: a clipped request with
            // its own rectangle and effect 3 gives 2 + 4 + 48 = 54.
            add(d.text | d.use_rect << 1 | d.clip << 2 | d.hide_body << 3 | static_cast<std::uint32_t>(d.effect) << 4);
            for (float f : {d.alpha, d.dx, d.dy, d.brightness, d.effect_a, d.effect_b, d.rect.x, d.rect.y, d.rect.w,
                            d.rect.h, d.clip_rect.x, d.clip_rect.y, d.depth, d.corner_alpha[0], d.corner_alpha[1]})
                addf(f);
            ++requests;
            glows += d.effect == kGlow;
            covers += d.effect == kFill;
            slid += d.dy != 0 || d.dx != 0;
        }
        pages.insert(m.ctl->page_name());
        // This comes after the recording, so that the tick's sounds and events are in the digest
        // before the fixture deals with them.
        m.drain();
        // When the menu has ended, the home page is opened again, so the script goes on for the
        // full 3000 ticks.
        if (m.ctl->finished) {
            ASSERT_TRUE(m.ctl->open("home", ""));
        }
    }
    // These lower limits show that the run reached several pages, glows, covers and sliding
    // layers; a digest alone would also match a run in which little happened.
    EXPECT_GE(pages.size(), 3u);
    EXPECT_GE(requests, 10000u);
    EXPECT_GT(glows, 0u);
    EXPECT_GT(covers, 0u);
    EXPECT_GT(slid, 0u);
    // The digest depends on the order of the add calls and on the script as much as on the
    // controller, so a change to either needs a new value. The counts printed on failure give a
    // first hint of what moved.
    EXPECT_EQ(torv::sha256_hex(record), "698a4dac1d01595022b809bcf5b9762949758a686269a76a35b5d16d86ae4afd") << requests << " " << glows << " " << covers << " " << slid;
}

} // namespace
