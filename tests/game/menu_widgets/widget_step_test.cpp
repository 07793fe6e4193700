/*
 * Checks what one step of a live menu page does to its scrolling parts: the offset of the content,
 * the active state of the arrows, and the place and length of the thumb. The tests describe a page
 * as nested LayoutWidgets, start it in a PageKit, and then read and change the live widgets found
 * by name. Offsets are zero or negative, since content moves up as the view goes down. Tests of
 * motion put the content's y back to a known value after the start, because the expected numbers
 * depend on where the step begins.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"
#include "tests/game/menu_widgets/widget_fixture.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

LayoutWidget page_of(const std::vector<LayoutWidget>& children) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (const auto& c : children) page.child(c);
    return page;
}

// A scroll container "Box" of class `class_name` whose clip of 200 holds a content of 1000.
LayoutWidget scroller(const std::string& class_name, const std::vector<LayoutWidget>& content,
                      const std::vector<LayoutWidget>& extra = {}) {
    LayoutWidget space = rect_widget("Window", "space", 0, 0, 200, 1000);
    for (const auto& c : content) space.child(c);
    LayoutWidget clip = rect_widget("Window", "clip", 0, 0, 200, 200);
    clip.child(space);
    LayoutWidget box = rect_widget(class_name, "Box", 0, 0, 200, 200);
    box.child(clip);
    for (const auto& e : extra) box.child(e);
    return box;
}

// The arrow starts out active, so a test can tell one that a step switched off from one that it
// left alone.
LayoutWidget arrow(const std::string& name) {
    LayoutWidget a = rect_widget("Window", name, 0, 0, 10, 10);
    a.set("active", 1.0);
    return a;
}

TEST(WidgetStep, AListsRowsArePlacedButNotStepped) {
    LayoutWidget list = rect_widget("ListBox", "L", 0, 0, 200, 160);
    list.set("direction", 1.0).set("focus_index", 0.0);
    PageKit k;
    k.start(page_of({list}));
    auto l = k.find("L");
    l->items.resize(3);
    // The row's height of 16 sets the spacing of the list, which puts the third row at 2 * 16 =
    // 32.
    auto row_template = build_tree(nullptr, rect_widget("ScaleBar", "Bar", 0, 0, 100, 16).set("value", 50.0), k.rt.get());
    l->item_template = row_template;
    for (int i = 0; i < 3; ++i) k.rt->update();
    ASSERT_EQ(l->children.size(), 3u);
    for (const auto& row : l->children) {
        // Neither member may exist on a row, even after three updates: rows are laid out by their
        // list and get no step of their own.
        EXPECT_EQ(row->widget.find("bar_ready"), nullptr);
        EXPECT_EQ(row->widget.find("current_value"), nullptr);
    }
    EXPECT_EQ(l->children[2]->geometry()->y, 32);
    // The template hangs on the list's item_template and is not among the page's children, so the
    // test clears it itself.
    row_template->clear();
}

TEST(WidgetStep, AScrollBoxWithoutAListLeavesItsArrowsAndMovesItsContent) {
    LayoutWidget pinch = rect_widget("Window", "pinch", 190, 0, 10, 50);
    PageKit k;
    k.start(page_of({scroller("ScrollBox", {layout_button("Deep", 0, 600, 50, 40)},
                              {arrow("inc_arrow"), arrow("dec_arrow"), pinch})}));
    auto box = k.find("Box");
    ASSERT_EQ(k.rt->focused()->name, "Deep");
    // Deep ends at 600 + 40 = 640, and the clip shows 200, so the content must move to 200 - 640 =
    // -440 for its bottom edge to show.
    EXPECT_EQ(box->scroll_target, 200 - 600 - 40);
    k.find("space")->set_property("y", script::Value::of_int(0));
    std::vector<float> ys;
    for (int i = 0; i < 3; ++i) {
        menu::step_widgets(*k.rt, *k.page());
        ys.push_back(k.find("space")->geometry()->y);
    }
    // Each step covers a quarter of the distance left to -440: 0 - 110 = -110, then -110 - 330 / 4
    // = -192.5, then -192.5 - 247.5 / 4 = -254.375.
    EXPECT_EQ(ys, (std::vector<float>{-110, -192.5f, -254.375f}));
    for (int i = 0; i < 100; ++i) menu::step_widgets(*k.rt, *k.page());
    // The comparison is exact, so the easing has to arrive at the target and not merely come close
    // to it.
    EXPECT_EQ(k.find("space")->geometry()->y, -440);
    EXPECT_TRUE(k.find("inc_arrow")->state & menu::kStateActive);
    EXPECT_TRUE(k.find("dec_arrow")->state & menu::kStateActive);
    // The pinch keeps the rectangle from its layout, as there is no list here for a thumb to
    // follow.
    EXPECT_EQ(k.find("pinch")->geometry()->y, 0);
    EXPECT_EQ(k.find("pinch")->geometry()->height, 50);
}

TEST(WidgetStep, AScrollBoxOverAListShowsArrowsAndAThumb) {
    LayoutWidget list = rect_widget("ListBox", "L", 0, 0, 180, 160);
    list.set("direction", 1.0);
    LayoutWidget box = rect_widget("ScrollBox", "Box", 0, 0, 200, 160);
    box.child(list).child(arrow("inc_arrow")).child(arrow("dec_arrow")).child(rect_widget("Window", "pinch", 180, 0, 20, 5));
    PageKit k;
    k.start(page_of({box}));
    auto l = k.find("L");
    l->items.resize(100);
    l->set_property("focus_index", script::Value::of_int(0));
    // 100 rows of 16 make 1600 units in a view of 160. An offset of -50 puts the thumb at 50 /
    // 1600 * 160 = 5, with a length of 160 * 160 / 1600 = 16.
    l->scroll = -50;
    menu::step_widgets(*k.rt, *k.page());
    EXPECT_FALSE(k.find("dec_arrow")->state & menu::kStateActive);
    EXPECT_TRUE(k.find("inc_arrow")->state & menu::kStateActive);
    // The thumb was placed from the scroll before this frame's arrangement.
    EXPECT_FLOAT_EQ(k.find("pinch")->geometry()->y, 50.0f / 1600 * 160);
    EXPECT_FLOAT_EQ(k.find("pinch")->geometry()->height, 16);
    l->set_property("focus_index", script::Value::of_int(99));
    for (int i = 0; i < 100; ++i) menu::step_widgets(*k.rt, *k.page());
    EXPECT_TRUE(k.find("dec_arrow")->state & menu::kStateActive);
    EXPECT_FALSE(k.find("inc_arrow")->state & menu::kStateActive);
    // At the end of the list the thumb touches the end of its track: 160 - 16 = 144.
    EXPECT_FLOAT_EQ(k.find("pinch")->geometry()->y, 144);
}

TEST(WidgetStep, AScrollWindowFollowsTheFocusUnlessThePointerPans) {
    LayoutWidget vbar = rect_widget("Window", "vbar", 180, 0, 20, 200);
    vbar.child(rect_widget("Window", "base", 0, 0, 20, 200)).child(rect_widget("Window", "pinch", 0, 0, 20, 1));
    for (const double pan : {0.0, 1.0}) {
        LayoutWidget window = scroller("ScrollWindow", {layout_button("Deep", 0, 300, 50, 40)}, {vbar});
        window.set("pointer_pan", pan);
        PageKit k;
        k.start(page_of({window}));
        auto box = k.find("Box");
        ASSERT_EQ(k.rt->focused()->name, "Deep");
        k.find("space")->set_property("y", script::Value::of_int(0));
        // Both start at 1, so the expected x of 0 proves that the call wrote it.
        float x = 1, y = 1;
        ASSERT_TRUE(menu::scroll_window_target(*box, *k.find("Deep"), x, y));
        EXPECT_EQ(x, 0);
        // The target centres the widget in the clip: the middle of Deep is 300 + 20 = 320, and 100
        // - 320 = -220.
        EXPECT_EQ(y, -220);
        menu::step_widgets(*k.rt, *k.page());
        const float content_y = k.find("space")->geometry()->y;
        // One step covers 0.3 of the way, 0.3 * -220 = -66. With pointer_pan set the focus does
        // not pull the content, which stays at 0.
        EXPECT_FLOAT_EQ(content_y, pan == 0 ? -66 : 0) << pan;
        // The thumb follows the content either way.
        k.find("space")->set_property("y", script::Value::of_int(-500));
        menu::step_widgets(*k.rt, *k.page());
        const auto thumb = k.find("pinch")->geometry();
        // Without panning, the step first eases -500 towards -220, to -500 + 0.3 * 280 = -416, and
        // the thumb uses that new offset: 416 * 0.2 = 83.2. The factor 0.2 is the clip's 200 over
        // the content's 1000. With panning the offset stays at -500, giving 100.
        EXPECT_FLOAT_EQ(thumb->y, pan == 0 ? (500 - 0.3f * 280) * 0.2f : 100) << pan;
        EXPECT_FLOAT_EQ(thumb->height, 40) << pan;
        EXPECT_FLOAT_EQ(thumb->width, 20) << pan;
    }
}

TEST(WidgetStep, ScrollTargetsNeedTheContentAndItsGeometry) {
    PageKit k;
    k.start(page_of({scroller("ScrollWindow", {layout_button("Deep", 0, 300, 50, 40)}), layout_button("Out", 300, 0, 5, 5)}));
    auto box = k.find("Box");
    float x = 0, y = 0;
    // A target needs a widget below the content: one elsewhere on the page fails, and so does the
    // content itself. Next, a box that is no scroll window fails too.
    EXPECT_FALSE(menu::scroll_window_target(*box, *k.find("Out"), x, y));
    EXPECT_FALSE(menu::scroll_window_target(*box, *k.find("space"), x, y));
    EXPECT_FALSE(menu::scroll_window_target(*k.find("Out"), *k.find("Deep"), x, y));
    // Dropping the clip's properties takes its rectangle away, and without a view size there is no
    // target even for Deep.
    k.find("clip")->widget.properties.clear();
    EXPECT_FALSE(menu::scroll_window_target(*box, *k.find("Deep"), x, y));
}

TEST(WidgetStep, ScrollingIntoViewShowsBothEdges) {
    PageKit k;
    k.start(page_of({scroller("ScrollBox", {layout_button("Top", 0, 10, 50, 40), layout_button("Low", 0, 600, 50, 40),
                                            layout_button("Tall", 0, 700, 50, 400)})}));
    auto box = k.find("Box");
    k.focus("Low");
    // Low lies below the view, so its bottom edge decides: 200 - 640 = -440. Top then lies above
    // the view, and its top edge at 10 decides: -10.
    EXPECT_EQ(box->scroll_target, -440);
    k.focus("Top");
    EXPECT_EQ(box->scroll_target, -10);
    k.focus("Tall"); // taller than the clip: its top shows, clamped to the content's end
    // The lowest offset that the content allows is 200 - 1000 = -800.
    EXPECT_EQ(box->scroll_target, -800);
}

TEST(WidgetStep, AScrollBoxOverASelectBoxFollowsItsStrip) {
    LayoutWidget sel = rect_widget("SelectBox", "Sel", 0, 0, 100, 40);
    for (int i = 0; i < 10; ++i) sel.child(rect_widget("Button", "i" + std::to_string(i), 0, 0, 20, 20));
    LayoutWidget box = rect_widget("ScrollBox", "Box", 0, 0, 100, 50);
    // The image comes first among the children, so the select box has to be found behind it.
    box.child(rect_widget("ImageFace", "Back", 0, 0, 1, 1)).child(sel).child(arrow("inc_arrow")).child(arrow("dec_arrow"));
    box.child(rect_widget("Window", "pinch", 0, 40, 5, 10));
    PageKit k;
    k.start(page_of({box}));
    auto s = k.find("Sel");
    menu::widget_set_index(*k.rt, *s, 9, false);
    menu::step_widgets(*k.rt, *k.page());
    EXPECT_FALSE(k.find("inc_arrow")->state & menu::kStateActive);
    EXPECT_TRUE(k.find("dec_arrow")->state & menu::kStateActive);
    // 200 units of strip in a view of 100, scrolled to its end less the lead of 6.
    EXPECT_EQ(s->scroll, -106);
    const auto thumb = k.find("pinch")->geometry();
    // The thumb runs along the strip here: a length of 100 * 100 / 200 = 50, ending at the view's
    // edge, so x is 100 - 50. Its y of 40 stays as laid out.
    EXPECT_FLOAT_EQ(thumb->x, 50);
    EXPECT_FLOAT_EQ(thumb->width, 50);
    EXPECT_FLOAT_EQ(thumb->y, 40);
}

} // namespace
} // namespace kelv::test
