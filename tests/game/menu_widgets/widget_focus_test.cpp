/*
 * Checks which widgets of a live page can take the focus, which one gets it first, and what
 * happens to it when its window is emptied. Layouts are put under one page and started in a
 * PageKit; focus_candidates then lists the reachable widgets with their rectangle, depth and
 * navigation regions. Its second argument turns clipping on, and the result depends on live state
 * such as rows, properties, state bits and the current focus. Several tests therefore change the
 * tree and ask again, and the order of those changes matters.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace kelv::test {
namespace {

// Keeps the order of the candidates, so comparing the result checks the order as well as the
// members.
std::vector<std::string> names(const std::vector<menu::FocusCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.widget->name);
    return out;
}

// The page name P is also what the listing of the clearing test addresses with MODULE_DEFINE Root
// P, so the two must agree.
LayoutWidget page_of(const std::vector<LayoutWidget>& children) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (const auto& c : children) page.child(c);
    return page;
}

// The list starts without rows and is left out, and its child button Inside does not show up even
// after two rows are added. In the select box the index counts the buttons and passes over the
// image: index 1 means s1, although deco is the first child.
TEST(FocusCandidates, AListCountsOnlyWithRowsAndASelectBoxOnlyWithItsCurrentItem) {
    LayoutWidget list = rect_widget("ListBox", "L", 0, 0, 100, 100);
    list.set("can_focus", 1.0).child(layout_button("Inside", 0, 0, 10, 10));
    LayoutWidget box = rect_widget("SelectBar", "Sel", 0, 200, 100, 20);
    box.set("index", 1.0)
        .child(rect_widget("ImageFace", "deco", 0, 0, 5, 5))
        .child(layout_button("s0", 0, 0, 20, 20))
        .child(layout_button("s1", 0, 0, 20, 20))
        .child(layout_button("s2", 0, 0, 20, 20));
    PageKit k;
    k.start(page_of({list, box}));
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), std::vector<std::string>{"s1"});
    k.find("L")->items.resize(2);
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), (std::vector<std::string>{"L", "s1"}));
    // An index past the end falls back to the last item, so 9 with three buttons gives s2. A text
    // that is no number, below, gives the first one, s0.
    k.find("Sel")->set_property("index", script::Value::of_int(9));
    const auto candidates = menu::focus_candidates(*k.page(), true);
    EXPECT_EQ(names(candidates), (std::vector<std::string>{"L", "s2"}));
    // The rectangle is in page coordinates: s2 lies at y 0 inside a box at y 200.
    EXPECT_EQ(candidates[1].rect.y, 200);
    k.find("Sel")->set_property("index", script::Value::string("nan"));
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), (std::vector<std::string>{"L", "s0"}));
}

// Hidden and insensitive windows take their buttons out with them. Cond and Face both wait for
// state bit 4, so at first only Plain is left; Numb stays out throughout, because the window above
// it is insensitive.
TEST(FocusCandidates, VisibilityAndConditionsHideWidgets) {
    LayoutWidget hidden = rect_widget("Window", "Hidden", 0, 0, 100, 100);
    hidden.set("visible", 0.0).child(layout_button("Under", 0, 0, 10, 10));
    LayoutWidget conditional = layout_button("Cond", 0, 100, 10, 10);
    conditional.set("visible_condition", 4.0).set("visible_compare", 0.0);
    LayoutWidget face = rect_widget("TextFace", "Face", 0, 0, 10, 10);
    face.set("can_focus", 1.0).set("visible_condition", 4.0);
    LayoutWidget holder = rect_widget("Window", "Holder", 0, 200, 100, 100);
    holder.child(face);
    LayoutWidget off = rect_widget("Window", "Off", 0, 300, 100, 100);
    off.set("insensitive", 1.0).child(layout_button("Numb", 0, 0, 10, 10));
    PageKit k;
    k.start(page_of({hidden, conditional, holder, off, layout_button("Plain", 0, 400, 10, 10)}));
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), std::vector<std::string>{"Plain"});
    k.find("Cond")->state |= 4;
    k.find("Holder")->state |= 4;
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), (std::vector<std::string>{"Cond", "Face", "Plain"}));
    k.find("Face")->state &= ~4u; // a face goes by its parent's state
    k.find("Holder")->state &= ~4u;
    // Now Face has the bit itself while Holder lacks it, and Face must still drop out.
    k.find("Face")->state |= 4;
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), (std::vector<std::string>{"Cond", "Plain"}));
}

// The clip window is 100 high. Seen covers y 20 to 40 and is inside, while Gone covers 150 to 170
// and is dropped when clipping is asked for. The focus has to be on Out first, since a window
// holding the focus is not clipped this way.
TEST(FocusCandidates, ClippingDropsButtonsScrolledOutOfTheirWindow) {
    LayoutWidget space = rect_widget("Window", "space", 0, 0, 100, 1000);
    space.child(layout_button("Seen", 0, 20, 50, 20)).child(layout_button("Gone", 0, 150, 50, 20));
    LayoutWidget clip = rect_widget("Window", "clip", 0, 0, 100, 100);
    clip.set("clip", 1.0).child(space);
    LayoutWidget window = rect_widget("ScrollWindow", "Sw", 200, 50, 100, 100);
    window.child(clip);
    PageKit k;
    k.start(page_of({layout_button("Out", 0, 0, 10, 10), window}));
    ASSERT_EQ(k.rt->focused()->name, "Out");
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), false)), (std::vector<std::string>{"Out", "Seen", "Gone"}));
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), true)), (std::vector<std::string>{"Out", "Seen"}));
    // Scrolling by -140 brings Gone to y 10 to 30 and moves Seen to -120 to -100, so the two
    // change places in the result.
    k.find("space")->set_property("y", script::Value::of_int(-140));
    EXPECT_EQ(names(menu::focus_candidates(*k.page(), true)), (std::vector<std::string>{"Out", "Gone"}));
    // Inside the window that holds the focus every button stays reachable, as one group.
    k.focus("Gone");
    const auto grouped = menu::focus_candidates(*k.page(), true);
    EXPECT_EQ(names(grouped), (std::vector<std::string>{"Out", "Seen", "Gone"}));
    EXPECT_EQ(grouped[0].depth, 0);
    EXPECT_EQ(grouped[1].depth, 1);
    EXPECT_EQ(grouped[2].depth, 1);
}

TEST(FocusCandidates, OnlyTheContentOfTheFocusedWindowIsOneLevelDeeper) {
    // A panel holding the scroll window and a button after it, then a button after the panel.
    LayoutWidget row = rect_widget("Window", "Row", 0, 0, 100, 20);
    row.child(layout_button("Inside", 0, 0, 50, 20));
    LayoutWidget space = rect_widget("Window", "space", 0, 0, 100, 100);
    space.child(row).child(layout_button("Below", 0, 40, 50, 20));
    LayoutWidget clip = rect_widget("Window", "clip", 0, 0, 100, 100);
    clip.set("clip", 1.0).child(space);
    LayoutWidget window = rect_widget("ScrollWindow", "Sw", 0, 0, 100, 100);
    window.child(clip);
    LayoutWidget panel = rect_widget("Window", "Panel", 200, 50, 300, 300);
    panel.child(window).child(layout_button("Beside", 150, 0, 50, 20));
    PageKit k;
    k.start(page_of({layout_button("First", 0, 0, 10, 10), panel, layout_button("Last", 0, 400, 10, 10)}));
    k.focus("Inside");
    const auto c = menu::focus_candidates(*k.page(), true);
    ASSERT_EQ(names(c), (std::vector<std::string>{"First", "Inside", "Below", "Beside", "Last"}));
    std::vector<std::int32_t> depths;
    for (const auto& candidate : c) depths.push_back(candidate.depth);
    // Depth does not count nesting: Inside sits one window further down than Below, yet both have
    // 1. Beside shares the panel with the scroll window but is not in its content, so it goes back
    // to 0.
    EXPECT_EQ(depths, (std::vector<std::int32_t>{0, 1, 1, 0, 0}));
}

TEST(FocusCandidates, NavigateRegionsNeedFourNumbers) {
    LayoutWidget three = layout_button("Three", 10, 10, 100, 50);
    three.set("navigate_source", "rect", {"10", "0", "60"});
    LayoutWidget four = layout_button("Four", 10, 100, 100, 50);
    four.set("navigate_source", "rect", {"10", "0", "60", "25"}).set("navigate_target", "rect", {"0", "0", "50", "50"});
    PageKit k;
    k.start(page_of({three, four}));
    const auto c = menu::focus_candidates(*k.page(), false);
    ASSERT_EQ(c.size(), 2u);
    // With three numbers the region is ignored and the source is the whole button, 100 by 50 at x
    // 10.
    EXPECT_EQ(c[0].source.x, 10);
    EXPECT_EQ(c[0].source.width, 100);
    EXPECT_EQ(c[0].source.height, 50);
    // The four numbers are left, top, right and bottom edges relative to the button. For a button
    // at 10,100 the region 10 0 60 25 starts at x 10 + 10 = 20, and is 60 - 10 = 50 wide and 25
    // high.
    EXPECT_EQ(c[1].source.x, 20);
    EXPECT_EQ(c[1].source.width, 50);
    EXPECT_EQ(c[1].source.height, 25);
    EXPECT_EQ(c[1].target.width, 50);
    EXPECT_EQ(c[1].target.y, 100);
}

TEST(FirstFocus, SiblingsKeepTheirOrderAndParentsGoByTheirPlace) {
    LayoutWidget row = rect_widget("Window", "Row", 0, 0, 300, 40);
    row.child(layout_button("Right", 200, 0, 10, 10)).child(layout_button("Left", 0, 0, 10, 10));
    PageKit one;
    one.start(page_of({row}));
    // Both buttons share a parent, so the first in the tree wins, although Left is further left.
    EXPECT_EQ(menu::first_focus(*one.page())->name, "Right");

    LayoutWidget east = rect_widget("Window", "East", 300, 100, 100, 100);
    east.child(layout_button("E", 0, 0, 10, 10));
    LayoutWidget west = rect_widget("Window", "West", 0, 100, 100, 100);
    // On the page W is at 50,150, lower than E at 300,100. It still wins because the windows are
    // compared, at 0,100 and 300,100, and not the buttons.
    west.child(layout_button("W", 50, 50, 10, 10));
    PageKit two;
    two.start(page_of({east, west}));
    EXPECT_EQ(menu::first_focus(*two.page())->name, "W");
    EXPECT_EQ(two.rt->focused()->name, "W");
}

// Twenty buttons sit directly on the page and forty in windows of their own, at places drawn from
// a coarse grid so that many coincide. With no total order there is no single right answer, so the
// test only asks for a button; the windows' names begin with w.
TEST(FirstFocus, AnInconsistentRuleStillGivesOneOfTheCandidates) {
    // Siblings under the page with others under windows: the rule orders no set totally.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, 3);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (int i = 0; i < 60; ++i) {
        if (i % 3 == 0) {
            page.child(layout_button("b" + std::to_string(i), place(random) * 10, place(random) * 10, 5, 5));
        } else {
            LayoutWidget w = rect_widget("Window", "w" + std::to_string(i), place(random) * 10, place(random) * 10, 50, 50);
            w.child(layout_button("b" + std::to_string(i), place(random), place(random), 5, 5));
            page.child(w);
        }
    }
    PageKit k;
    k.start(page);
    const auto first = menu::first_focus(*k.page());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name.front(), 'b');
}

// The script function clearOf calls clearChildren on the widget passed as its second argument; the
// first is the render context. Emptying B must leave the focus on InA, and emptying A must leave
// the Runtime with no focused widget rather than one that has left the page.
TEST(FocusChanges, ClearingTheFocusedWidgetsWindowDropsThePagesFocus) {
    const std::string clear_listing =
        "MODULE_DEFINE Root P x\nFUNCTION_DEFINE clearOf(c, w)\n  VARIABLE_PUSH w 1\n  EVAL\n"
        "  ATTRIBUTE_PUSH clearChildren\n  EVAL\n  CALL 0\n  POP\nend\nSET_STATE 0\n";
    LayoutWidget a = rect_widget("Window", "A", 0, 0, 100, 100);
    a.child(layout_button("InA", 0, 0, 10, 10));
    LayoutWidget b = rect_widget("Window", "B", 0, 200, 100, 100);
    b.child(layout_button("InB", 0, 0, 10, 10));
    PageKit k;
    k.start(page_of({a, b}), clear_listing);
    k.focus("InA");
    const auto clear_of = k.page()->members.at("clearOf")->value;
    k.rt->vm().call(clear_of, std::vector<script::Value>{k.rt->render_context(), k.find("B")->as_value()});
    EXPECT_EQ(k.rt->focused()->name, "InA");
    k.rt->vm().call(clear_of, std::vector<script::Value>{k.rt->render_context(), k.find("A")->as_value()});
    EXPECT_EQ(k.rt->focused(), nullptr);
    menu::widget_children_changed(*k.rt, *k.page()); // no focus: nothing to do
    EXPECT_EQ(k.rt->focused(), nullptr);
}

} // namespace
} // namespace kelv::test
