// The page header, the yes/no question and the row pointer on a windowless App driven by
// the screen harness.

#include "game/app/row_pointer.h"
#include "game/screens/page_header.h"
#include "game/screens/page_question.h"

#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::CallScreen;
using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;
constexpr std::uint16_t kTriangle = torv::pad_bit(PadButton::Triangle);

// A page that draws only its header, and notes whether its update saw Triangle.
struct HeaderPage {
    CallScreen* screen = nullptr;
    std::string title = "CAR DATABASE", subtitle = "Pistaro 4", back = "< Back";
    bool large = false;
    bool triangle = false;

    // The callbacks keep a pointer to this page, so it must stay alive and in place while the
    // harness runs frames. Set the fields first, because opening already draws once.
    void open(ScreenHarness& h) {
        auto s = std::make_unique<CallScreen>();
        // Written anew in each update, so the value speaks for the latest frame alone.
        s->on_update = [this](App& app) { triangle = (app.menu_input().pressed & kTriangle) != 0; };
        s->on_render = [this](App& app, torv::Ui& ui) {
            ui.large = large;
            page_header(app, ui, title, subtitle, back);
        };
        screen = &h.open(std::move(s));
    }
};

TEST(PageHeader, TheBackButtonIsWideEnoughForItsLabelAndTheTouchControls) {
    struct Case {
        bool touch, large;
        std::string label;
    };
    const Case cases[] = {
        {false, false, "< Back"},
        {true, false, "< Back"},
        {false, false, "< Back to game, and a long way back"},
        {false, true, "< Back to game, and a long way back"},
        {true, true, "< Back"},
    };
    for (const Case& c : cases) {
        // The touch setting is taken while the harness starts, so the variable is set just before
        // and removed right after; the next case then begins without it.
        if (c.touch) SDL_setenv_unsafe("KELV_TOUCH", "1", 1);
        ScreenHarness h;
        SDL_unsetenv_unsafe("KELV_TOUCH");
        ASSERT_TRUE(h.up());
        ASSERT_EQ(h.app().touch_on(), c.touch);
        HeaderPage page;
        page.back = c.label;
        page.large = c.large;
        page.open(h);
        // The button takes the wider of a least width and its label with padding, rounded up. A
        // short label gives 64, or 72 with touch controls; at 64 the title starts at 4 + 64 + 10 =
        // 78.
        const float least = c.touch ? 72 : 64;
        const float wanted = std::ceil(torv::Ui::text_width(c.label, 1)) + (c.large ? 20 : 16);
        const float w = std::max(least, wanted);
        // The touch controls draw after the page.
        const std::vector<UiDraw> buttons = h.drawn(Kind::Button);
        ASSERT_GE(buttons.size(), 1u);
        EXPECT_EQ(buttons[0].text, c.label);
        EXPECT_EQ(buttons[0].x, 4);
        EXPECT_EQ(buttons[0].y, 2);
        EXPECT_EQ(buttons[0].h, 16);
        EXPECT_EQ(buttons[0].w, w) << c.label << (c.touch ? " touch" : "") << (c.large ? " large" : "");
        EXPECT_FALSE(buttons[0].focused);
        // The rectangle kept by the app has to match the drawn one, as clicks are tested against
        // it.
        const SDL_FRect stored = h.app().back_button();
        EXPECT_EQ(stored.x, 4);
        EXPECT_EQ(stored.y, 2);
        EXPECT_EQ(stored.w, w);
        EXPECT_EQ(stored.h, 16);
        // The bar under it, and the title beside it.
        ASSERT_FALSE(h.drawn(Kind::Fill).empty());
        const UiDraw bar = h.drawn(Kind::Fill)[0];
        EXPECT_EQ(bar.color, colors::kPanel);
        EXPECT_EQ(bar.h, 20);
        EXPECT_EQ(bar.w, h.app().ui()->width);
        ASSERT_NE(h.text("CAR DATABASE"), nullptr);
        EXPECT_EQ(h.drawn_text("CAR DATABASE").x, 4 + w + 10);
        EXPECT_EQ(h.drawn_text("CAR DATABASE").y, 6);
        EXPECT_EQ(h.drawn_text("CAR DATABASE").color, colors::kAccent);
    }
}

TEST(PageHeader, TheSubtitleNeedsMoreThanSixteenUnitsOfRoom) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    HeaderPage page;
    page.open(h);
    const torv::Ui& ui = *h.app().ui();
    const float right = ui.safe_area.x + ui.safe_area.w - 8;
    // Left margin, least width of the button and gap: this page has the short label and no touch
    // controls.
    const float title_x = 4 + 64 + 10;
    int with = 0, without = 0;
    for (int n = 20; n < 80; ++n) {
        page.title = std::string(static_cast<std::size_t>(n), 'W');
        page.subtitle = "a subtitle that is long enough to be shortened here and there";
        h.frame();
        // What is left between the title's end, plus a gap of 16, and the right edge. The title
        // grows by one letter a turn, so this shrinks past the limit on the way.
        const float room = right - (title_x + torv::Ui::text_width(page.title, 1) + 16);
        const UiDraw* sub = nullptr;
        // The subtitle may be shortened, so it is found by its dim colour and not by its text.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.color == colors::kDim) sub = &d;
        // Exactly 16 units is not enough: at the bound itself no subtitle is drawn.
        if (room > 16) {
            ++with;
            ASSERT_NE(sub, nullptr) << n;
            EXPECT_FLOAT_EQ(sub->x + sub->w, right);
            EXPECT_LE(sub->w, room);
            EXPECT_EQ(sub->y, 6);
        } else {
            ++without;
            EXPECT_EQ(sub, nullptr) << "room " << room;
        }
    }
    EXPECT_GT(with, 0);
    EXPECT_GT(without, 0);
}

TEST(PageHeader, AClickOnTheStoredButtonIsTriangleForThatFrame) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    HeaderPage page;
    page.open(h);
    // Stored when the page was last drawn and used by the update of the next frame, so a page must
    // have been drawn once before a click on its button can count.
    const SDL_FRect b = h.app().back_button();
    struct Case {
        float x, y;
        bool back;
    };
    // The button spans x 4 to 68 and y 2 to 18, and a click may miss it by a little: x 0 and 72
    // count, 72.5 does not. Below it, y 21.5 counts and 22 does not.
    const Case cases[] = {
        {b.x + 10, b.y + 8, true},       {b.x + b.w + 4, 10, true}, {b.x + b.w + 4.5f, 10, false},
        {b.x - 4, 10, true},             {b.x + 10, 21.5f, true},   {b.x + 10, 22, false},
        {300, 10, false},
    };
    for (const Case& c : cases) {
        h.frame(ScreenHarness::pointer({ScreenHarness::tap(c.x, c.y)}));
        EXPECT_EQ(page.triangle, c.back) << c.x << ", " << c.y;
        // A frame without input clears it, so one click can't go back twice.
        h.frame();
        EXPECT_FALSE(page.triangle);
    }
}

TEST(PageHeader, AScriptedClickOnTheButtonGoesBackToo) {
    // The second click, at x 300, misses the button; back:300:200 is a right click and needs no
    // button under it.
    test::RunningApp run({"--keys", "wait3,click:10:10,wait3,click:300:10,wait3,back:300:200,wait3"});
    ASSERT_TRUE(run.up);
    int triangles = 0;
    auto s = std::make_unique<CallScreen>();
    // The comparison adds 1 for a frame with Triangle, so a click that lasted two frames would
    // show in the total.
    s->on_update = [&triangles](App& app) { triangles += (app.menu_input().pressed & kTriangle) != 0; };
    s->on_render = [](App& app, torv::Ui& ui) { page_header(app, ui, "PAGE", "", "< Back"); };
    run.app.push(std::move(s));
    run.frames(16);
    EXPECT_EQ(triangles, 2); // the click on the button and the right click
}

TEST(PageHeader, TheButtonLightsUnderTheVisibleMouse) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    HeaderPage page;
    page.open(h);
    struct Case {
        bool present, hidden;
        float x, y;
        bool lit;
    };
    // Lighting has no margin, unlike clicks: x 67.5 is inside and 68, the right edge, is out, as
    // is y 18 at the bottom, while the top edge at y 2 counts.
    const Case cases[] = {
        {true, false, 10, 10, true},  {true, true, 10, 10, false}, {false, false, 10, 10, false},
        {true, false, 68, 10, false}, {true, false, 67.5f, 17.9f, true}, {true, false, 10, 18, false},
        {true, false, 10, 2, true},   {true, false, 3.9f, 10, false},
    };
    for (const Case& c : cases) {
        h.frame(ScreenHarness::mouse(c.x, c.y, c.present, c.hidden));
        ASSERT_EQ(h.drawn(Kind::Button).size(), 1u);
        EXPECT_EQ(h.drawn(Kind::Button)[0].focused, c.lit) << c.x << ", " << c.y;
    }
}

// A page with one question; the test asks it.
struct QuestionPage {
    PageQuestion question;
    int yes = 0;

    void open(ScreenHarness& h) {
        auto s = std::make_unique<CallScreen>();
        s->on_update = [this](App& app) { question.update(app); };
        s->on_render = [this](App&, torv::Ui& ui) { question.render(ui); };
        h.open(std::move(s));
    }
    void ask(std::vector<std::string> lines = {"Your changes are lost."}) {
        question.ask("Leave this page?", std::move(lines), "Leave", "Stay", [this] { ++yes; });
    }
};

TEST(PageQuestion, CircleTriangleAndCrossOnCancelSayNo) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    QuestionPage page;
    page.open(h);
    for (PadButton b : {PadButton::Circle, PadButton::Triangle, PadButton::Cross}) {
        page.ask();
        h.frame();
        EXPECT_TRUE(page.question.open);
        h.frame(ScreenHarness::press(b));
        EXPECT_FALSE(page.question.open);
        EXPECT_EQ(page.yes, 0);
        // A no drops the stored answer as well, so nothing it captured is held on to.
        EXPECT_FALSE(page.question.on_yes);
    }
    // A direction moves to the confirm button; Circle still says no.
    page.ask();
    h.frame(ScreenHarness::press(PadButton::Right));
    EXPECT_TRUE(page.question.yes_focused);
    // The focus is on yes and both keys come in one frame: Circle wins, so the confirming action
    // doesn't run.
    h.frame(ScreenHarness::press({PadButton::Cross, PadButton::Circle}));
    EXPECT_EQ(page.yes, 0);
    page.ask();
    h.frame(ScreenHarness::press(PadButton::Down));
    h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(page.yes, 1);
    EXPECT_FALSE(page.question.open);
}

TEST(PageQuestion, TheBoxIsCentredAndSizedByItsLines) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    QuestionPage page;
    page.open(h);
    for (std::size_t n : {0u, 1u, 4u}) {
        page.ask(std::vector<std::string>(n, "A line"));
        h.frame();
        const torv::Ui& ui = *h.app().ui();
        // 70 units for the title and the buttons plus 12 a line: 70, 82 and 118 high for the three
        // counts.
        const float bh = 70 + 12 * static_cast<float>(n);
        const float bx = (ui.width - 380) / 2, by = (ui.height - bh) / 2;
        const std::vector<UiDraw> fills = h.drawn(Kind::Fill);
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].color, 0xAA000000u);
        EXPECT_EQ(fills[0].w, ui.width);
        EXPECT_EQ(fills[0].h, ui.height);
        EXPECT_EQ(fills[1].color, colors::kPanel);
        EXPECT_EQ(fills[1].x, bx);
        EXPECT_EQ(fills[1].y, by);
        EXPECT_EQ(fills[1].w, 380);
        EXPECT_EQ(fills[1].h, bh);
        ASSERT_EQ(h.drawn(Kind::Frame).size(), 1u);
        EXPECT_EQ(h.drawn(Kind::Frame)[0].color, colors::kOutline);
        ASSERT_NE(h.text("Leave this page?"), nullptr);
        EXPECT_EQ(h.drawn_text("Leave this page?").x, bx + 16);
        EXPECT_EQ(h.drawn_text("Leave this page?").y, by + 14);
        EXPECT_EQ(h.texts().size(), 1 + n);
        const std::vector<UiDraw> buttons = h.drawn(Kind::Button);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0].text, "Stay");
        EXPECT_TRUE(buttons[0].focused); // the cancel button first
        EXPECT_EQ(buttons[1].text, "Leave");
        EXPECT_FALSE(buttons[1].focused);
        // Measured from the right: 254 + 110 = 364 leaves 16 units in the 380 wide box, and the
        // cancel button ends at 136 + 110 = 246, 8 units before this one.
        EXPECT_EQ(page.question.yes_box.x, bx + 254);
        EXPECT_EQ(page.question.yes_box.y, by + bh - 28);
        EXPECT_EQ(page.question.yes_box.w, 110);
        EXPECT_EQ(page.question.yes_box.h, 18);
        EXPECT_EQ(page.question.no_box.x, bx + 136);
        EXPECT_EQ(buttons[1].x, bx + 254);
        h.frame(ScreenHarness::press(PadButton::Circle));
    }
    // A long title is cut at the end.
    page.question.ask(std::string(200, 'M'), {}, "Yes", "No", nullptr);
    h.frame();
    const std::vector<std::string> texts = h.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(texts[0].size() - 3), "...");
    EXPECT_LE(torv::Ui::text_width(texts[0], 1), 348);
}

TEST(PageQuestion, ClicksAnswerAndTheAnswerMayAskAgain) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    QuestionPage page;
    page.open(h);
    // The callback replaces the question it belongs to while it runs. The first one must be closed
    // before the call, because closing it afterwards would wipe the second.
    page.question.ask("Remove the car?", {}, "Remove", "Keep", [&page] {
        ++page.yes;
        page.question.ask("Remove its records too?", {}, "Remove", "Keep", [&page] { page.yes += 10; });
    });
    h.frame();
    // These copies serve both questions: neither has lines, so their buttons lie in the same
    // place.
    const torv::UiRect yes = page.question.yes_box, no = page.question.no_box;
    h.frame(ScreenHarness::pointer({ScreenHarness::hover(yes.x + 5, yes.y + 5)}));
    EXPECT_TRUE(page.question.yes_focused);
    h.frame(ScreenHarness::pointer({ScreenHarness::hover(5, 5)}));
    EXPECT_TRUE(page.question.yes_focused); // elsewhere leaves it
    h.frame(ScreenHarness::pointer({ScreenHarness::hover(no.x + 5, no.y + 5)}));
    EXPECT_FALSE(page.question.yes_focused);
    // A tap beside the buttons is no answer, so the question stays open.
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(5, 5)}));
    EXPECT_TRUE(page.question.open);
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(yes.x + 5, yes.y + 5)}));
    EXPECT_EQ(page.yes, 1);
    ASSERT_TRUE(page.question.open);
    EXPECT_EQ(page.question.title, "Remove its records too?");
    EXPECT_FALSE(page.question.yes_focused);
    // The update comes before the drawing, so the second question already shows in the frame of
    // the click.
    EXPECT_NE(h.text("Remove its records too?"), nullptr);
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(no.x + 5, no.y + 5)}));
    EXPECT_FALSE(page.question.open);
    EXPECT_EQ(page.yes, 1);
    // Closed, it takes no input and draws nothing.
    h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(page.yes, 1);
}

// A list of 30 rows, ten shown from row 10 at (4, 24), 12 high; a second list beside it.
struct PointerPage {
    RowPointer pointer;
    int focus = 12;
    bool picked = false;
    int over = -2;
    std::vector<RowPointer::Hit> hits;

    void open(ScreenHarness& h) {
        auto s = std::make_unique<CallScreen>();
        s->on_update = [this](App& app) {
            // These calls work on the areas that the last drawing laid down, so the page has to be
            // drawn once before input can hit a row.
            hits = pointer.read(app);
            picked = pointer.pick(app, 0, focus, 30);
            over = pointer.over(app, 0);
        };
        s->on_render = [this](App&, torv::Ui&) {
            // The areas are laid out again with each drawing; without this, those of earlier
            // frames would stay beside the new ones.
            pointer.clear();
            // Rows 10 to 19, covering x 4 to 204 and y 24 to 144.
            pointer.rows(0, 10, 10, 4, 24, 200, 12);
            pointer.rows(0, 0, 0, 4, 200, 200, 12); // no rows: no area
            pointer.rows(1, 0, 5, 300, 24, 200, 12);
            // A single row outside the even grid: row 29, at y 300 to 320.
            pointer.place(0, 29, SDL_FRect{4, 300, 200, 20});
        };
        h.open(std::move(s));
    }
};

TEST(RowPointer, TheWheelMovesTheFocusByAtLeastOneRowRoundingHalvesAway) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    PointerPage page;
    page.open(h);
    struct Case {
        std::vector<float> amounts;
        float x;
        int focus;
    };
    // Amounts in one frame are added before rounding: 0.3 and 0.3 make 0.6, one row, where
    // rounding each would give two. 1.5 becomes 2 and 2.5 becomes 3, while 1 and -1 cancel out.
    // Huge amounts stop at row 0 or 29, and a NaN moves nothing. The wheel over the other list, x
    // 350, or between the two, x 250, leaves this focus alone.
    const Case cases[] = {
        {{0.3f}, 50, 11},         {{0.5f}, 50, 11},       {{1.5f}, 50, 10},          {{2.5f}, 50, 9},
        {{-0.2f}, 50, 13},        {{-2.5f}, 50, 15},      {{0.3f, 0.3f}, 50, 11},    {{1, -1}, 50, 12},
        {{2.4f, 0.2f}, 50, 9},    {{3}, 350, 12},         {{3}, 250, 12},            {{1e30f}, 50, 0},
        {{-1e30f}, 50, 29},       {{std::nanf("")}, 50, 12},
    };
    for (const Case& c : cases) {
        page.focus = 12;
        std::vector<ScreenHarness::Action> actions;
        for (float a : c.amounts) actions.push_back(ScreenHarness::wheel(a, c.x, 60));
        h.frame(ScreenHarness::pointer(actions));
        EXPECT_EQ(page.focus, c.focus) << ::testing::PrintToString(c.amounts) << " at " << c.x;
        EXPECT_FALSE(page.picked);
    }
}

TEST(RowPointer, ClicksPickMovesOnlyPoint) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    PointerPage page;
    page.open(h);
    // Row 10 + trunc((y - 24) / 12).
    h.frame(ScreenHarness::pointer({ScreenHarness::hover(50, 24 + 12 * 4 + 1)}));
    EXPECT_EQ(page.focus, 12);
    ASSERT_EQ(page.hits.size(), 1u);
    EXPECT_EQ(page.hits[0].row, 14);
    EXPECT_FALSE(page.hits[0].picked);
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(50, 24 + 12 * 4 + 1)}));
    EXPECT_EQ(page.focus, 14);
    EXPECT_FALSE(page.picked);
    // The same row near its lower end: 59.9 / 12 = 4.99 still gives 4. The tap before gave the row
    // the focus, so this one picks it.
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(50, 24 + 12 * 4 + 11.9f)}));
    EXPECT_EQ(page.focus, 14);
    EXPECT_TRUE(page.picked); // the row had the focus
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(50, 310)}));
    EXPECT_EQ(page.focus, 29);
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(350, 30)})); // the other list
    EXPECT_EQ(page.focus, 29);
    EXPECT_FALSE(page.picked);
    ASSERT_EQ(page.hits.size(), 1u);
    EXPECT_EQ(page.hits[0].id, 1);
    // A hit's picked says that it was a click; the result of pick also asks that the row had the
    // focus already, and here it is asked about list 0 alone.
    EXPECT_TRUE(page.hits[0].picked);
    // One hit an action, in their order; other kinds give none.
    h.frame(ScreenHarness::pointer({ScreenHarness::tap(50, 30), ScreenHarness::wheel(1, 50, 30),
                                    ScreenHarness::drag(50, 30, 50, 60), ScreenHarness::hover(350, 40),
                                    ScreenHarness::hover(700, 40)}));
    // The tap gives row 10, and the hover at y 40 gives row 1 of the second list, 16 / 12 cut to
    // 1; x 700 lies beyond both lists.
    ASSERT_EQ(page.hits.size(), 2u);
    EXPECT_EQ(page.hits[0].row, 10);
    EXPECT_EQ(page.hits[1].id, 1);
    EXPECT_EQ(page.hits[1].row, 1);
}

TEST(RowPointer, OverFollowsTheVisibleMouse) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    PointerPage page;
    page.open(h);
    struct Case {
        bool present, hidden;
        float x, y;
        int row;
    };
    // The tenth row ends before y 144: 143 gives 119 / 12 = 9.9, so row 19, and 144 gives -1. A
    // mouse over the other list gives -1 too, because over is asked about list 0.
    const Case cases[] = {
        {true, false, 50, 30, 10}, {true, false, 50, 24 + 12 * 9 + 11, 19}, {true, true, 50, 30, -1},
        {false, false, 50, 30, -1}, {true, false, 350, 30, -1}, {true, false, 50, 305, 29},
        {true, false, 50, 24 + 120, -1},
    };
    for (const Case& c : cases) {
        h.frame(ScreenHarness::mouse(c.x, c.y, c.present, c.hidden));
        EXPECT_EQ(page.over, c.row) << c.x << ", " << c.y;
        EXPECT_EQ(page.focus, 12);
    }
}

} // namespace
} // namespace kelv
