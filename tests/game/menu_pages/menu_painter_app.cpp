// The menu painter made for a running App, with a pointer action played by the App's key
// script: the action reaches the Runtime drawn last, over the boxes of its zoomed pass.

#include "game/menu_pages/menu_painter.h"

#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/transition.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <utility>

namespace kelv::test {
namespace {

std::string focus_of(const menu::Runtime& runtime) {
    const menu::LiveWidget* f = runtime.focused();
    return f ? f->name : "";
}

// A page "P" with buttons A at (100, 100) and B at (400, 300), A focused.
void start_two_buttons(PageKit& kit) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    page.child(rect_widget("Button", "A", 100, 100, 40, 20));
    page.child(rect_widget("Button", "B", 400, 300, 40, 20));
    kit.start(page);
    kit.focus("A");
}

TEST(MenuPainterApp, PointerActionsReachOnlyTheRuntimeDrawnLastOverItsZoomedBoxes) {
    // (445, 327) lies in B's box zoomed 1.25 about the page centre, (420, 315, 50, 25), and
    // outside its page rectangle.
    RunningApp run({"--keys", "move:445:327"});
    ASSERT_TRUE(run.up);
    for (int i = 0; i < 30 && run.app.pointer_actions().empty(); ++i) run.frames(1);
    ASSERT_EQ(run.app.pointer_actions().size(), 1u);

    const menu::TextMeasurer kept = std::exchange(menu::text_measure().measure, nullptr);
    PageKit drawn;
    start_two_buttons(drawn);
    auto cross = menu::make_transition("MCrossTransition");
    drawn.context->set("transition", cross->as_value());
    cross->running = true;
    cross->phase = 2;
    cross->cross = 0.5f;
    cross->type = 0;
    PageKit other;
    start_two_buttons(other);

    auto painter = make_menu_painter(run.app);
    EXPECT_TRUE(static_cast<bool>(menu::text_measure().measure));
    painter->pointer(run.app, *drawn.rt); // nothing drawn yet
    EXPECT_EQ(focus_of(*drawn.rt), "A");
    painter->draw(*drawn.rt, 0, 1);
    painter->pointer(run.app, *other.rt);
    EXPECT_EQ(focus_of(*other.rt), "A");
    EXPECT_EQ(focus_of(*drawn.rt), "A");
    painter->pointer(run.app, *drawn.rt);
    EXPECT_EQ(focus_of(*drawn.rt), "B");

    painter.reset();
    EXPECT_FALSE(static_cast<bool>(menu::text_measure().measure));
    menu::text_measure().measure = kept;
}

} // namespace
} // namespace kelv::test
