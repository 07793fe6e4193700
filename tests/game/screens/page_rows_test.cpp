// The page-rows kit on a windowless App: rows built by a test page, driven frame by frame
// with injected pad and pointer input, and what they drew read from the Ui's draw log.

#include "game/screens/page_rows.h"

#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;

// A page of rows rebuilt from the test's state before every update and every render.
class RowsPage final : public Screen {
public:
    // Rebuilding replaces the row list inside this object. Focus, top, drag_row and hits stay in
    // it between frames, which is what lets the tests follow them.
    PageRows rows;
    // Runs before both update and render, so it must give the same rows for the same state. The
    // tests capture their locals by reference: changing a local changes the rows at the next
    // rebuild, and the locals must outlive the last frame.
    std::function<void(PageRows&)> build;
    // At 17 units a row, a height of 170 shows exactly ten rows, a number many expectations below
    // rest on.
    torv::UiRect rect{20, 30, 400, 170};
    bool show_focus = true;
    PageRows::Result result;

    void update(App& app, double) override {
        rebuild();
        // Kept so that frame() can hand the outcome of this update back to the test.
        result = rows.update(app);
    }
    void render(App&, torv::Ui& ui) override {
        rebuild();
        rows.render(ui, rect, show_focus);
    }

private:
    void rebuild() {
        rows.rows.clear();
        if (build) build(rows);
    }
};

// The page's geometry: rows start at y 30, every 17 units; the right edge r is 406.
constexpr float kLeft = 20, kTop = 30, kRight = 406;
// Counts from the first row on screen, not from the start of the list; the two agree while top is
// 0. row_y(2) is 30 + 34 = 64.
float row_y(int shown) { return kTop + 17.0f * static_cast<float>(shown); }
// The slider track is 120 wide and ends at the right edge, so it runs from 286 to 406. A click at
// 286 + 60 is therefore its middle.
constexpr float kTrackX = kRight - 120;

// Rounds the shown text alone, not the slider's value: 43.7 is shown as "44".
std::string format_int(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
    return text;
}

class PageRowsTest : public ::testing::Test {
protected:
    ScreenHarness h;
    // Not owned. It is set by open() and must not be used once the page has been popped, until
    // open() sets it again.
    RowsPage* page = nullptr;

    // The builder is attached before the page goes to the harness, because the tests read the
    // focus and the drawn rows straight after open(). A failed assertion here leaves this
    // function, not the calling test.
    void open(std::function<void(PageRows&)> build) {
        ASSERT_TRUE(h.up());
        auto screen = std::make_unique<RowsPage>();
        screen->build = std::move(build);
        page = &h.open(std::move(screen));
    }
    // With no argument this is a frame without input, enough to show the effect of a changed
    // local. The result returned is the one the page's latest update stored.
    PageRows::Result frame(ScreenHarness::Input input = {}) {
        h.frame(std::move(input));
        return page->result;
    }
    PageRows::Result press(PadButton b) { return frame(ScreenHarness::press(b)); }
    // The list is in drawing order and headings and information rows add nothing to it, so a
    // position here is not a row index.
    std::vector<UiDraw> bars() const {
        std::vector<UiDraw> out;
        for (const UiDraw& d : h.drawn(Kind::Fill))
            if (d.value == 3) out.push_back(d); // the rows' rounded bars
        return out;
    }
};

TEST_F(PageRowsTest, AnEmptyListDrawsOnlyTheScrollbarAndIsUpAtTheTopOnlyOnUp) {
    open([](PageRows&) {});
    struct Case {
        ScreenHarness::Input input;
        bool up_at_top;
    };
    const Case cases[] = {
        {{}, false},
        {ScreenHarness::press(PadButton::Up), true},
        {ScreenHarness::press(PadButton::Down), false},
        {ScreenHarness::press(PadButton::Cross), false},
        {ScreenHarness::pointer({ScreenHarness::tap(100, 40)}), false},
    };
    for (const Case& c : cases) {
        // The log is expected to hold one entry after each of these frames, so it has to start
        // afresh with every frame instead of growing.
        const PageRows::Result r = frame(c.input);
        EXPECT_FALSE(r.acted);
        EXPECT_EQ(r.up_at_top, c.up_at_top);
        ASSERT_EQ(h.log.size(), 1u);
        EXPECT_EQ(h.log[0].kind, Kind::Scrollbar);
        EXPECT_EQ(h.log[0].value, 0.0f);
        EXPECT_EQ(page->rows.hint(), "");
        EXPECT_EQ(page->rows.focus, -1);
    }
}

TEST_F(PageRowsTest, TheOnlyRowUnderAHeadingTakesTheFocusAndUpThereIsTheTop) {
    // The list has 32 rows, far more than the ten that fit, so it can scroll, yet row 1 is the
    // single one that can take the focus.
    open([](PageRows& rows) {
        rows.heading("SOUND");
        rows.action("Volume", "8", "set", [] {});
        for (int i = 0; i < 30; ++i) rows.info("Line " + std::to_string(i), "");
    });
    EXPECT_EQ(page->rows.focus, 1);
    const PageRows::Result r = press(PadButton::Up);
    EXPECT_TRUE(r.up_at_top);
    EXPECT_FALSE(r.acted);
    EXPECT_EQ(page->rows.focus, 1);
    ASSERT_NE(h.text("SOUND"), nullptr);

    // Scrolled away by the wheel, the heading comes back when a direction reaches the row.
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-5, 100, 60)}));
    EXPECT_EQ(page->rows.top, 5);
    EXPECT_EQ(h.text("SOUND"), nullptr);
    // Down finds no other row to focus but still has to bring the focused one back into view. Top
    // goes to 0 and not to 1, because the heading directly above the row is shown with it.
    EXPECT_FALSE(press(PadButton::Down).up_at_top); // nothing selectable below: it stays
    EXPECT_EQ(page->rows.focus, 1);
    EXPECT_EQ(page->rows.top, 0);
    EXPECT_NE(h.text("SOUND"), nullptr);
    EXPECT_EQ(h.drawn_text("SOUND").color, colors::kAccent);
    EXPECT_EQ(h.drawn_text("SOUND").x, kLeft + 2);
    EXPECT_EQ(h.drawn_text("SOUND").y, kTop + 4);
}

TEST_F(PageRowsTest, AFocusOnARowThatBecameInformationMovesBelowElseAbove) {
    struct Case {
        std::vector<PageRow::Kind> before, after;
        int focus, expected;
    };
    using K = PageRow::Kind;
    // The search goes down first, then up. In the first case row 2 turns into information and row
    // 3 takes the focus. In the second nothing lies below, and going up skips the heading at 1 and
    // ends at 0. With no candidate at all the focus is -1.
    const Case cases[] = {
        {{K::Action, K::Action, K::Action, K::Action}, {K::Action, K::Action, K::Info, K::Action}, 2, 3},
        {{K::Action, K::Action, K::Action}, {K::Action, K::Heading, K::Info}, 2, 0},
        {{K::Action, K::Action, K::Action}, {K::Info, K::Action, K::Info}, 2, 1},
        {{K::Action, K::Action, K::Action}, {K::Action}, 2, 0},       // fewer rows
        {{K::Action, K::Action}, {K::Info, K::Heading}, 1, -1},       // nothing to focus
    };
    for (const Case& c : cases) {
        std::vector<PageRow::Kind> kinds = c.before;
        // The vector is captured by reference, so assigning the new kinds below changes the rows
        // of the open page without opening another.
        open([&kinds](PageRows& rows) {
            for (K k : kinds) {
                if (k == K::Info) rows.info("Info", "x");
                else if (k == K::Heading) rows.heading("Head");
                else rows.action("Go", "", "go", [] {});
            }
        });
        // Set by hand, then confirmed by a frame with the old kinds, so that the later move can
        // come from nothing but the change of kinds.
        page->rows.focus = c.focus;
        frame();
        ASSERT_EQ(page->rows.focus, c.focus);
        kinds = c.after;
        frame();
        EXPECT_EQ(page->rows.focus, c.expected) << "from " << c.focus;
        // The page's builder refers to this pass's kinds, so the page leaves the stack before that
        // vector goes out of scope.
        h.app().pop();
    }
}

TEST_F(PageRowsTest, DownStopsAtTheLastRowAndChoicesWrap) {
    std::size_t index = 0;
    std::size_t lone = 0;
    const std::vector<std::string> choices = {"off", "low", "high"};
    const std::vector<std::string> one = {"only"};
    int calls = 0;
    open([&](PageRows& rows) {
        rows.choice("Level", choices, index, [&](std::size_t i) {
            index = i;
            ++calls;
        });
        rows.choice("Lone", one, lone, [&](std::size_t i) {
            lone = i;
            ++calls;
        });
    });
    EXPECT_EQ(page->rows.focus, 0);
    // With three choices, Left from index 0 wraps to 2 and Right from 2 wraps back to 0. Rows do
    // not wrap: Down on the last row stays there.
    EXPECT_TRUE(press(PadButton::Left).acted);
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(press(PadButton::Right).acted);
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(press(PadButton::Cross).acted); // Cross steps on a choice
    EXPECT_EQ(index, 1u);
    press(PadButton::Down);
    EXPECT_EQ(page->rows.focus, 1);
    press(PadButton::Down);
    EXPECT_EQ(page->rows.focus, 1);
    // A choice with a single entry has nowhere to step to, so its setter must not run at all;
    // comparing the index alone would not show a needless call.
    const int before = calls;
    press(PadButton::Left);
    press(PadButton::Right);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(lone, 0u);
}

TEST_F(PageRowsTest, ASliderStepsRoundsClicksAndDrags) {
    float value = 42;
    open([&](PageRows& rows) {
        rows.action("First", "", "", [] {});
        rows.slider("Volume", value, 0, 100, 5, format_int, [&](float v) { value = v; });
    });
    press(PadButton::Down);
    ASSERT_EQ(page->rows.focus, 1);
    const float y = row_y(1) + 7;
    // The slider moves on a grid of 5: 42 rounds to 40, so a step to the right gives 45 and a step
    // to the left gives 35.
    press(PadButton::Right);
    EXPECT_EQ(value, 45);
    value = 42;
    press(PadButton::Left);
    EXPECT_EQ(value, 35);

    struct Click {
        float x;
        float expected;
    };
    // The track accepts clicks up to 8 units outside its ends, from 278 inclusive to 414
    // exclusive. A click in a margin gives a fraction outside 0 to 1, which is clamped: at 278 it
    // is -8 / 120, hence 0.
    const Click clicks[] = {
        {kTrackX - 8, 0},          // the left margin
        {kTrackX + 60, 50},        // the middle
        {kTrackX + 120 + 7.5f, 100}, // the right margin
        {kTrackX + 120 + 8, 42},   // just past it: nothing
        {kTrackX - 8.5f, 42},
    };
    for (const Click& c : clicks) {
        value = 42;
        // A frame without input draws the slider at 42 again, so each click starts from the same
        // page.
        frame();
        frame(ScreenHarness::pointer({ScreenHarness::tap(c.x, y)}));
        EXPECT_EQ(value, c.expected) << c.x;
    }

    // A drag from the label never moves it, even over the track.
    value = 42;
    frame();
    // The first pair of coordinates is where the drag began, the second where it is now. The start
    // decides who owns the drag, and 60 is on the label.
    for (float x : {150.0f, 300.0f, 350.0f})
        frame(ScreenHarness::pointer({ScreenHarness::drag(60, y, x, y)}));
    EXPECT_EQ(value, 42);
    // Ends the refused drag, so that the next one counts as new.
    frame(ScreenHarness::pointer({ScreenHarness::drag_end(350, y)}));

    // One from the track keeps moving it off the row.
    EXPECT_TRUE(frame(ScreenHarness::pointer({ScreenHarness::drag(kTrackX + 3, y, kTrackX + 30, y)})).acted);
    // The pointer is 30 units into a track of 120, a fraction of 0.25, and so 25. The same sum
    // gives 90 / 120 = 75 below, although the pointer is then 120 units under the row.
    EXPECT_EQ(value, 25);
    EXPECT_EQ(page->rows.drag_row, 1);
    frame(ScreenHarness::pointer({ScreenHarness::drag(kTrackX + 3, y, kTrackX + 90, y + 120)}));
    EXPECT_EQ(value, 75);
    // Far beyond the track's end the fraction is clamped to 1. Releasing then sets drag_row to -1,
    // which means no drag.
    frame(ScreenHarness::pointer({ScreenHarness::drag(kTrackX + 3, y, 900, 300)}));
    EXPECT_EQ(value, 100);
    frame(ScreenHarness::pointer({ScreenHarness::drag_end(900, 300)}));
    EXPECT_EQ(page->rows.drag_row, -1);
}

TEST_F(PageRowsTest, TheWheelScrollsWithoutMovingTheFocusAndRenderingClampsTop) {
    int count = 40;
    open([&](PageRows& rows) {
        for (int i = 0; i < count; ++i) rows.action("Row " + std::to_string(i), "", "", [] {});
    });
    EXPECT_EQ(page->rows.visible, 10);
    // A negative turn moves down the list, one row for each unit. The focus stays at row 0 even
    // though that row is now out of sight.
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-3, 100, 60)}));
    EXPECT_EQ(page->rows.top, 3);
    EXPECT_EQ(page->rows.focus, 0);
    EXPECT_NE(h.text("Row 3"), nullptr);
    EXPECT_EQ(h.text("Row 2"), nullptr);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(0.3f, 100, 60)})); // a small turn is one row
    EXPECT_EQ(page->rows.top, 2);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-3, 600, 60)})); // outside the rows
    EXPECT_EQ(page->rows.top, 2);
    // Converting a float this large to int is undefined in C++, so the turn has to be bounded
    // before it becomes a row number. The last valid top is 40 - 10 = 30.
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-1e30f, 100, 60)}));
    EXPECT_EQ(page->rows.top, 30);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(1e30f, 100, 60)}));
    EXPECT_EQ(page->rows.top, 0);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-1e30f, 100, 60)}));
    // Top is still 30 from the turn before, past the end of the new list. The next frame must
    // bring it down to 12 - 10 = 2.
    count = 12; // the rebuilt list is shorter
    frame();
    EXPECT_EQ(page->rows.top, 2);
    EXPECT_EQ(page->rows.focus, 0);
    const std::vector<UiDraw> scroll = h.drawn(Kind::Scrollbar);
    ASSERT_EQ(scroll.size(), 1u);
    // The scrollbar works in units, not rows: the content is 12 * 17 = 204 high and starts 34
    // down.
    EXPECT_EQ(scroll[0].value, 12 * 17.0f);
    EXPECT_EQ(scroll[0].offset, 2 * 17.0f);
}

TEST_F(PageRowsTest, VisibleRowsFollowTheHeight) {
    struct Case {
        float height;
        int visible;
    };
    const int most = std::numeric_limits<int>::max();
    // Whole rows count: 170 / 17 is 10, while 169.9 gives 9. The result is never below 1, also for
    // zero, negative and NaN heights, and a huge height gives the largest int instead of an
    // overflowing conversion.
    const Case cases[] = {{170, 10}, {169.9f, 9}, {16, 1}, {0, 1}, {-40, 1}, {34, 2}, {1e30f, most}, {NAN, 1}};
    open([](PageRows& rows) {
        for (int i = 0; i < 20; ++i) rows.action("Row", "", "", [] {});
    });
    for (const Case& c : cases) {
        page->rect.h = c.height;
        frame();
        EXPECT_EQ(page->rows.visible, c.visible) << c.height;
        EXPECT_EQ(bars().size(), static_cast<std::size_t>(std::min(c.visible, 20)));
        // Moving there and back checks that navigation copes with a window of one row, and with a
        // visible count to which nothing can be added without overflow.
        press(PadButton::Down);
        press(PadButton::Up);
        EXPECT_EQ(page->rows.focus, 0);
    }
}

TEST_F(PageRowsTest, RowsDrawTheirBarsArrowsValuesAndTags) {
    std::size_t index = 1;
    const std::vector<std::string> choices = {"one", "two", "three"};
    const std::string long_value(300, 'w');
    open([&](PageRows& rows) {
        rows.heading("HEAD");
        rows.choice("Mode", choices, index, [&](std::size_t i) { index = i; });
        rows.info("Note", "said");
        rows.info("Empty", "");
        // The options are set through the returned reference at once, before another row is added,
        // which could move this one in its container.
        rows.action("Danger", "hot", "", [] {}).warn = true;
        rows.action("Long", long_value, "", [] {});
        rows.action("Off", "dim", "", [] {}).enabled = false;
        rows.action("Tagged", "v", "", [] {}).tag = "NEW";
    });
    ASSERT_EQ(page->rows.focus, 1);
    // Bars: 15 high every 17, for the rows that are neither headings nor information.
    const std::vector<UiDraw> b = bars();
    // The list indices of the rows with bars. The heading at 0 and the information at 2 and 3 keep
    // their height, so the bars are not evenly spaced.
    const std::vector<int> barred = {1, 4, 5, 6, 7};
    ASSERT_EQ(b.size(), barred.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].y, row_y(barred[i]));
        EXPECT_EQ(b[i].x, kLeft);
        EXPECT_EQ(b[i].w, 394);
        EXPECT_EQ(b[i].h, 15);
        EXPECT_EQ(b[i].color, i == 0 ? colors::kHighlight : colors::kPanel);
    }
    // The focused choice's arrows around its value, and the hits they leave.
    const UiDraw* right = h.text(">");
    const UiDraw* left = h.text("<");
    const UiDraw* value = h.text("two");
    ASSERT_TRUE(right && left && value);
    EXPECT_EQ(right->color, colors::kAccent);
    EXPECT_EQ(left->color, colors::kAccent);
    // The value is laid out from the right: ">" ends at 406, the value ends 10 before that, and
    // "<" ends 5 before the value's own left edge.
    EXPECT_FLOAT_EQ(right->x + right->w, kRight);
    EXPECT_FLOAT_EQ(value->x + value->w, kRight - 10);
    EXPECT_FLOAT_EQ(left->x + left->w, value->x - 5);
    EXPECT_EQ(value->color, colors::kText);
    EXPECT_EQ(value->y, row_y(1) + 3);
    // Copied, because the frames below draw the page again. The left arrow's place depends on the
    // width of the value, while the right one is fixed to the edge and stays valid when the value
    // changes.
    const RowHit hit = page->rows.hits.at(0);
    EXPECT_EQ(hit.index, 1);
    EXPECT_FLOAT_EQ(hit.right.x, kRight - 12);
    EXPECT_FLOAT_EQ(hit.left.x, value->x - 18);
    // Clicks on the arrows step the choice; a click elsewhere on the row steps forward.
    frame(ScreenHarness::pointer({ScreenHarness::tap(hit.left.x + 2, row_y(1) + 5)}));
    EXPECT_EQ(index, 0u);
    frame(ScreenHarness::pointer({ScreenHarness::tap(hit.right.x + 2, row_y(1) + 5)}));
    EXPECT_EQ(index, 1u);
    frame(ScreenHarness::pointer({ScreenHarness::tap(60, row_y(1) + 5)}));
    EXPECT_EQ(index, 2u);

    // Colours of labels and values.
    EXPECT_EQ(h.drawn_text("said").color, colors::kText);
    // An information row with text has a bright label, one without text a dim one. A warning
    // recolours the value and leaves the label dim.
    EXPECT_EQ(h.drawn_text("Note").color, colors::kText);
    EXPECT_EQ(h.drawn_text("Empty").color, colors::kDim);
    EXPECT_EQ(h.drawn_text("hot").color, colors::kBad);
    EXPECT_EQ(h.drawn_text("Danger").color, colors::kDim);
    EXPECT_EQ(h.drawn_text("dim").color, colors::kDim);
    EXPECT_EQ(h.drawn_text("Mode").x, kLeft + 10);
    EXPECT_EQ(h.drawn_text("Mode").color, colors::kText);
    // A long value is shortened in the middle.
    const UiDraw* shortened = nullptr;
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.text.find("...") != std::string::npos) shortened = &d;
    ASSERT_NE(shortened, nullptr);
    EXPECT_EQ(shortened->text.front(), 'w');
    EXPECT_EQ(shortened->text.back(), 'w');
    EXPECT_LT(shortened->text.size(), long_value.size());
    EXPECT_FLOAT_EQ(shortened->x + shortened->w, kRight);
    // The value may fill what is left of the row after the label, which starts 10 in, and a gap of
    // 24, so the two texts cannot meet.
    const float budget = kRight - kLeft - 10 - torv::Ui::text_width("Long", 1) - 24;
    EXPECT_LE(shortened->w, budget);
    // The tag sits between label and value.
    const std::vector<UiDraw> tags = h.drawn(Kind::Tag);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, "NEW");
    EXPECT_EQ(tags[0].color, colors::kAccent);
    const float v_left = h.drawn_text("v").x;
    // The tag's place is counted back from the value, so it moves with the value's width: a gap of
    // 14, then the tag's text and 6 more.
    EXPECT_FLOAT_EQ(tags[0].x, v_left - 14 - torv::Ui::text_width("NEW", 1) - 6);
    EXPECT_EQ(tags[0].y, row_y(7) + 3);
}

TEST_F(PageRowsTest, ASliderDrawsItsTrackAndTheFocusCanBeHidden) {
    float value = 25;
    open([&](PageRows& rows) { rows.slider("Volume", value, 0, 100, 5, format_int, [&](float v) { value = v; }); });
    const std::vector<UiDraw> sliders = h.drawn(Kind::Slider);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_EQ(sliders[0].x, kTrackX);
    // Half of the bar's height of 15, so the track lies on the middle line of the row.
    EXPECT_EQ(sliders[0].y, row_y(0) + 7.5f);
    EXPECT_EQ(sliders[0].w, 120);
    EXPECT_EQ(sliders[0].value, 0.25f);
    EXPECT_TRUE(sliders[0].focused);
    EXPECT_TRUE(sliders[0].enabled);
    // The number ends at 274, 12 units before the track begins at 286.
    EXPECT_FLOAT_EQ(h.drawn_text("25").x + h.drawn_text("25").w, kRight - 132);
    // The row is then drawn like any unfocused one: panel colour, dim label and an unfocused
    // slider.
    page->show_focus = false;
    frame();
    EXPECT_EQ(bars().at(0).color, colors::kPanel);
    EXPECT_FALSE(h.drawn(Kind::Slider).at(0).focused);
    EXPECT_EQ(h.drawn_text("Volume").color, colors::kDim);
}

TEST_F(PageRowsTest, PointerMovesFocusAndClicksAct) {
    // Holds the index of the row whose function ran last. Hovering must leave it at -1, since it
    // moves the focus without acting.
    int crossed = -1;
    open([&](PageRows& rows) {
        rows.action("A", "", "", [&] { crossed = 0; });
        rows.info("I", "text");
        rows.action("B", "", "", [&] { crossed = 2; });
        rows.action("Off", "", "", [&] { crossed = 3; }).enabled = false;
    });
    frame(ScreenHarness::pointer({ScreenHarness::hover(60, row_y(2) + 4)}));
    EXPECT_EQ(page->rows.focus, 2);
    EXPECT_EQ(crossed, -1);
    frame(ScreenHarness::pointer({ScreenHarness::hover(60, row_y(1) + 4), ScreenHarness::hover(60, row_y(3) + 4)}));
    EXPECT_EQ(page->rows.focus, 2); // neither information nor disabled rows take it
    EXPECT_TRUE(frame(ScreenHarness::pointer({ScreenHarness::tap(60, row_y(0) + 4)})).acted);
    EXPECT_EQ(crossed, 0);
    EXPECT_EQ(page->rows.focus, 0);
    EXPECT_FALSE(frame(ScreenHarness::pointer({ScreenHarness::tap(60, row_y(3) + 4)})).acted);
    EXPECT_EQ(crossed, 0);
    // From row 0, Down passes over the information at 1 and lands on 2.
    press(PadButton::Down);
    EXPECT_EQ(page->rows.focus, 2);
    EXPECT_TRUE(press(PadButton::Cross).acted);
    EXPECT_EQ(crossed, 2);
}

TEST_F(PageRowsTest, HitsOnRowsThatVanishedAreIgnored) {
    int count = 8;
    int crossed = -1;
    open([&](PageRows& rows) {
        for (int i = 0; i < count; ++i) rows.action("R", "", "", [&crossed, i] { crossed = i; });
    });
    // The pointer is matched against the eight rows drawn last, but the update has two. The tap,
    // the hover and the drag all point at indices from 5 to 7, which must be checked against the
    // new list before use.
    count = 2; // the update's rebuild drops rows the last render drew
    frame(ScreenHarness::pointer({ScreenHarness::tap(60, row_y(6) + 4), ScreenHarness::hover(60, row_y(5) + 4),
                                  ScreenHarness::drag(60, row_y(7) + 4, 300, 200)}));
    EXPECT_EQ(crossed, -1);
    EXPECT_LT(page->rows.focus, 2);
}

TEST_F(PageRowsTest, SquareRunsTheOwnersFunction) {
    int squares = 0, crosses = 0;
    open([&](PageRows& rows) {
        PageRow& row = rows.action("A", "", "open", [&] { ++crosses; });
        row.on_square = [&] { ++squares; };
        row.square_hint = "remove";
    });
    EXPECT_TRUE(press(PadButton::Square).acted);
    EXPECT_EQ(squares, 1);
    EXPECT_EQ(crosses, 0);
    // Cross wins when both come in one frame.
    frame(ScreenHarness::press({PadButton::Cross, PadButton::Square}));
    // Crosses goes up to 1 while squares keeps the 1 from the frame before.
    EXPECT_EQ(crosses, 1);
    EXPECT_EQ(squares, 1);
}

TEST(PageRowsHint, TheHintNamesTheFocusedRowsButtons) {
    struct Case {
        const char* what;
        std::function<void(PageRows&)> add;
        std::string hint;
    };
    const std::vector<std::string> choices = {"a", "b"};
    // A button is named when it has both a function and a verb; lacking either, it is left out.
    // Two parts are joined by two spaces. A choice names Left/Right and not Cross, although Cross
    // steps it too.
    const Case cases[] = {
        {"slider", [](PageRows& r) { r.slider("S", 1, 0, 2, 1, format_int, [](float) {}); }, "{Left/Right}: adjust"},
        {"choice", [&](PageRows& r) { r.choice("C", choices, 0, [](std::size_t) {}); }, "{Left/Right}: change"},
        {"action", [](PageRows& r) { r.action("A", "", "open", [] {}); }, "{Cross}: open"},
        {"no verb", [](PageRows& r) { r.action("A", "", "", [] {}); }, ""},
        {"no function", [](PageRows& r) { r.action("A", "", "open", nullptr); }, ""},
        {"square",
         [](PageRows& r) {
             PageRow& row = r.action("A", "", "open", [] {});
             row.on_square = [] {};
             row.square_hint = "remove";
         },
         "{Cross}: open  {Square}: remove"},
        {"choice and square",
         [&](PageRows& r) {
             PageRow& row = r.choice("C", choices, 0, [](std::size_t) {});
             row.on_square = [] {};
             row.square_hint = "reset";
         },
         "{Left/Right}: change  {Square}: reset"},
        {"square without function",
         [](PageRows& r) { r.action("A", "", "", [] {}).square_hint = "remove"; },
         ""},
        {"info", [](PageRows& r) { r.info("I", "t"); }, ""},
    };
    for (const Case& c : cases) {
        PageRows rows;
        c.add(rows);
        rows.focus = 0;
        EXPECT_EQ(rows.hint(), c.hint) << c.what;
        // The list has one row, so 1 is past its end and -1 means no focus; both must give an
        // empty hint and not read a row.
        rows.focus = 1;
        EXPECT_EQ(rows.hint(), "") << c.what;
        rows.focus = -1;
        EXPECT_EQ(rows.hint(), "") << c.what;
    }
}

TEST(PageRowsAdding, ChoicesAndPicksClampAndFindTheirValue) {
    PageRows rows;
    const std::vector<std::string> none;
    const std::vector<std::string> two = {"x", "y"};
    EXPECT_EQ(rows.choice("C", none, 5, [](std::size_t) {}).value, "");
    EXPECT_EQ(rows.choice("C", two, 5, [](std::size_t) {}).value, "y");
    std::string chosen;
    // The key "a" occurs twice on purpose. The last match, index 2, is the current one, and a step
    // forward wraps to index 0, whose key is "a" again.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "Ay"}, {"b", "Bee"}, {"a", "Again"}};
    PageRow& last = rows.pick("P", pairs, "a", [&](const std::string& k) { chosen = k; });
    EXPECT_EQ(last.value, "Again"); // the last pair with the key
    last.step(1);
    EXPECT_EQ(chosen, "a");
    // An unknown key falls back to the first pair. Both steps below start from that index 0,
    // because the row is not rebuilt between them: -1 wraps to 2 and gives "a", +1 gives "b".
    EXPECT_EQ(rows.pick("P", pairs, "zz", [&](const std::string& k) { chosen = k; }).value, "Ay");
    rows.rows.back().step(-1);
    EXPECT_EQ(chosen, "a");
    rows.rows.back().step(1);
    EXPECT_EQ(chosen, "b");
    EXPECT_EQ(rows.rows.size(), 4u);
    for (const PageRow& row : rows.rows) EXPECT_EQ(row.kind, PageRow::Kind::Choice);
}

TEST(PageRowsAdding, SlidersRoundToTheirStepAndClamp) {
    struct Case {
        float value, minimum, maximum, step;
        int k;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A step that is zero, negative, NaN or infinite turns rounding and stepping off but not the
    // clamp: 42 stays 42 and 142 becomes 100. With a step of 5, 12.5 is 2.5 steps, which rounds to
    // 3 and gives 15.
    const Case cases[] = {
        {42, 0, 100, 5, 1, 45},      {42, 0, 100, 5, -1, 35},   {98, 0, 100, 5, 1, 100},
        {2, 0, 100, 5, -1, 0},       {0.2f, 0, 1, 0.1f, 1, 0.3f}, {12.5f, 0, 100, 5, 0, 15}, // halves away from zero
        {-12.5f, -100, 100, 5, 0, -15}, {42, 0, 100, 0, 1, 42},  {42, 0, 100, -5, 1, 42},
        {42, 0, 100, nan, -1, 42},   {42, 0, 100, inf, 1, 42},   {142, 0, 100, 0, 1, 100},
    };
    for (const Case& c : cases) {
        PageRows rows;
        float got = -1;
        int calls = 0;
        rows.slider("S", c.value, c.minimum, c.maximum, c.step, format_int, [&](float v) {
            got = v;
            ++calls;
        });
        rows.rows[0].step(c.k);
        // Stepping calls the setter once even if the value stays the same, unlike a drag.
        EXPECT_EQ(calls, 1);
        EXPECT_FLOAT_EQ(got, c.expected) << c.value << " step " << c.step << " by " << c.k;
    }
}

TEST(PageRowsAdding, SliderDragsTakeTheTrackValue) {
    struct Case {
        float step, fraction;
        int calls;
        float expected;
    };
    // The fraction is clamped, spread over the range and then rounded: 0.44 is 44, which goes to
    // 45 on a step of 5. With a step of 0 or -1 the rounding is left out, so 0.437 gives 43.7.
    const Case cases[] = {
        {5, 0.5f, 1, 50},   {5, -0.2f, 1, 0},  {5, 7, 1, 100},   {1, 0.42f, 0, 42}, // the same value: no call
        {5, 0.44f, 1, 45},  {0, 0.437f, 1, 43.7f}, {-1, 2, 1, 100},
    };
    for (const Case& c : cases) {
        PageRows rows;
        float got = -1;
        int calls = 0;
        rows.slider("S", 42, 0, 100, c.step, format_int, [&](float v) {
            got = v;
            ++calls;
        });
        rows.rows[0].drag(c.fraction);
        EXPECT_EQ(calls, c.calls) << c.fraction;
        // Without a call got still holds its starting -1, so there is no value to compare.
        if (c.calls) {
            EXPECT_FLOAT_EQ(got, c.expected) << c.fraction;
        }
    }
}

TEST(PageRowsAdding, ASliderWithoutAFormatterThrowsAndAddsNothing) {
    PageRows rows;
    // Calling an empty std::function throws this exception. The formatter must therefore run
    // before the row is added, or a half-made row would be left in the list.
    EXPECT_THROW(rows.slider("S", 1, 0, 2, 1, nullptr, [](float) {}), std::bad_function_call);
    EXPECT_TRUE(rows.rows.empty());
    // Fractions: clamped, 0 for an empty range.
    EXPECT_EQ(rows.slider("S", 5, 0, 10, 1, format_int, nullptr).fraction, 0.5f);
    EXPECT_EQ(rows.slider("S", 50, 0, 10, 1, format_int, nullptr).fraction, 1.0f);
    // A range whose ends are equal or reversed gives 0, which avoids a division by zero in the
    // first case.
    EXPECT_EQ(rows.slider("S", 5, 10, 10, 1, format_int, nullptr).fraction, 0.0f);
    EXPECT_EQ(rows.slider("S", 5, 10, 0, 1, format_int, nullptr).fraction, 0.0f);
    // An empty setter has to be tested for before the call, or these two lines would throw.
    rows.rows.back().step(1); // no setter: nothing runs
    rows.rows.back().drag(0.5f);
}

TEST_F(PageRowsTest, TenThousandRowsDrawOnlyWhatFits) {
    open([](PageRows& rows) {
        for (int i = 0; i < 10000; ++i) rows.action("Row " + std::to_string(i), std::to_string(i), "", [] {});
    });
    for (int i = 0; i < 25; ++i) press(PadButton::Down);
    EXPECT_EQ(page->rows.focus, 25);
    // The focus is kept as the last of the ten visible rows: 25 - 9 = 16.
    EXPECT_EQ(page->rows.top, 16);
    EXPECT_EQ(bars().size(), 10u);
    EXPECT_NE(h.text("Row 25"), nullptr);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-1e30f, 100, 60)}));
    // The last full page of 10000 rows starts at 10000 - 10.
    EXPECT_EQ(page->rows.top, 9990);
    EXPECT_NE(h.text("Row 9999"), nullptr);
}

} // namespace
} // namespace kelv
