/*
 * Tests how a list box scrolls, picks its visible rows, makes row widgets, moves its focus and
 * reports changes to script callbacks. ListKit builds a page with one list whose callbacks write
 * to a log. A test changes properties or row fields and then runs either arrange(), which does the
 * layout and only queues events, or the runtime's update(), which also delivers them to the log.
 * Scroll offsets are negative as the list moves on, so a row's position is the offset plus the
 * heights before it. Most expected numbers follow from rows of 16 in a view of 160.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"
#include "tests/game/menu_widgets/widget_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using menu::Key;

// A vertical list "L" with a view of 160 (rows of 16 at first) and a button "Other".
LayoutWidget list_page(double direction = 1) {
    LayoutWidget list = rect_widget("ListBox", "L", 0, 0, 200, 160);
    list.set("direction", direction).set("can_focus", 1.0);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(list).child(layout_button("Other", 300, 0, 10, 10));
    return page;
}

// Each recorder logs its word followed by its arguments; the last number is how many there are. A
// focus entry has two, the new row and the previous one, as in "focus 51 50".
const std::string kListCallbacks = recording("Root P L", "onVisible", "visible", 1) +
                                   recording("Root P L", "onFocus", "focus", 2) +
                                   recording("Root P L", "onUpdate", "update", 1);

struct ListKit : PageKit {
    std::shared_ptr<menu::LiveWidget> list;

    // The page must be started first, because both the list and the functions its script defines
    // are looked up in it. Rows are then added directly to the list, all with default fields.
    explicit ListKit(std::size_t rows, double direction = 1) {
        start(list_page(direction), kListCallbacks);
        list = find("L");
        list->items.resize(rows);
        for (const auto& [variable, function] :
             {std::pair{"visible_callback", "onVisible"}, {"focus_callback", "onFocus"}, {"update_callback", "onUpdate"}})
            list->stored[variable] = std::make_shared<script::Variable>(list->members.at(function)->value);
    }
    // The template is built without a parent and so is not part of the page's tree; it has to be
    // cleared on its own.
    ~ListKit() {
        if (template_widget) template_widget->clear();
    }
    // Sets the property directly, without the clamping of lb_set_focus, so tests can also put the
    // focus outside the rows.
    void focus_row(std::int32_t f) { list->set_property("focus_index", script::Value::of_int(f)); }
    void arrange() { menu::arrange_list(*rt, *list); }
    void use_template(const LayoutWidget& layout) {
        template_widget = build_tree(nullptr, layout, rt.get());
        list->item_template = template_widget;
    }
    // Lists the row index behind each child, in child order, by comparing it with the widget made
    // for each row. A child that no row made is left out.
    std::vector<std::int32_t> child_rows() const {
        std::vector<std::int32_t> out;
        for (const auto& c : list->children)
            for (std::size_t i = 0; i < list->items.size(); ++i)
                if (list->items[i].made == c) out.push_back(static_cast<std::int32_t>(i));
        return out;
    }
    std::shared_ptr<menu::LiveWidget> template_widget;
};

TEST(ListBox, TheTargetOffsetKeepsTheCurrentRowAtTheAlignment) {
    struct Case {
        std::int32_t focus;
        float target;
        std::int32_t first, last;
    };
    // The current row is centred: (160 - 16) / 2 = 72, less 50 rows of 16, gives -728. At the ends
    // the offset is limited to 0 and to 160 - 1600 = -1440, so no gap opens. Rows that just touch
    // the view count as visible: with offset 0, row 10 starts at 160 and is included.
    for (const Case c : {Case{50, -728, 45, 55}, Case{0, 0, 0, 10}, Case{99, -1440, 89, 99}}) {
        ListKit k(100);
        k.focus_row(c.focus);
        // Starting at the target keeps the easing out of this test.
        k.list->scroll = c.target;
        k.arrange();
        EXPECT_EQ(k.list->scroll_target, c.target) << c.focus;
        EXPECT_EQ(k.list->scroll, c.target) << c.focus;
        EXPECT_EQ(k.list->first_visible, c.first) << c.focus;
        EXPECT_EQ(k.list->last_visible, c.last) << c.focus;
        const auto& row = k.list->items[static_cast<std::size_t>(c.focus)];
        EXPECT_EQ(row.y, c.target + 16.0f * static_cast<float>(c.focus)) << c.focus;
        EXPECT_TRUE(row.active);
    }
}

TEST(ListBox, AJumpStartsOneViewFromTheTargetAndEasesInByAFifth) {
    ListKit k(100);
    k.focus_row(0);
    k.arrange();
    EXPECT_EQ(k.list->scroll, 0);
    // The target moves from 0 to -1440. The first arrangement jumps to one view before it, -1440 +
    // 160 = -1280. After that each one covers a fifth of what is left: 160 / 5 = 32 gives -1312,
    // then 128 / 5 = 25.6 gives -1337.6.
    k.focus_row(99);
    std::vector<float> offsets;
    for (int i = 0; i < 3; ++i) {
        k.arrange();
        offsets.push_back(k.list->scroll);
    }
    EXPECT_EQ(offsets[0], -1280);
    EXPECT_NEAR(offsets[1], -1312, 1e-3);
    EXPECT_NEAR(offsets[2], -1337.6f, 1e-3);
    // While it moves, the rows between stay shown.
    EXPECT_LT(k.list->first_visible, 89);
    for (int i = 0; i < 100; ++i) k.arrange();
    // The comparison is exact: easing has to end on the target itself, not just close to it.
    EXPECT_EQ(k.list->scroll, -1440);
    EXPECT_EQ(k.list->first_visible, 89);
}

TEST(ListBox, TheFirstArrangementQueuesTheFocusCallback) {
    ListKit k(20);
    k.focus_row(3);
    // Drops what starting the page had queued, so only events from this arrangement are compared.
    k.rt->clear_events();
    k.arrange();
    EXPECT_EQ(k.queued(), (std::vector<std::string>{"Root::P::L::visible_callback", "Root::P::L::focus_callback"}));
    k.rt->pump();
    ASSERT_EQ(k.log.size(), 2u);
    // The previous row is -1 because no row had been current before.
    EXPECT_EQ(k.log[1], "focus 3 -1");
    k.clear();
    k.arrange();
    EXPECT_TRUE(k.queued().empty());
}

TEST(ListBox, ARowThatLeavesAndOneThatEntersComeInOneCall) {
    ListKit k(100);
    k.focus_row(50);
    k.list->scroll = -728;
    k.rt->update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"visible [45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55]", "focus 50 -1"}));
    k.clear();
    k.focus_row(51);
    // -744 is the centred offset for row 51: 72 - 816. Row 45 now ends at -744 + 736 = -8 and
    // leaves, while row 56 starts at 152 and enters. The callback gets both in one list; the rows'
    // visible flags tell which way each went.
    k.list->scroll = -744;
    k.rt->update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"visible [45, 56]", "focus 51 50"}));
    EXPECT_FALSE(k.list->items[45].visible);
    EXPECT_TRUE(k.list->items[56].visible);
    // A reset reports the shown rows again.
    k.clear();
    k.list->items_reset = true;
    k.rt->update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"visible [46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56]"}));
    // Once: the next frame's arrangement has nothing to report.
    EXPECT_FALSE(k.list->items_reset);
    k.clear();
    k.rt->update();
    EXPECT_EQ(k.log, std::vector<std::string>{});
}

TEST(ListBox, UpdateDelaysCountDownWhileShown) {
    ListKit k(10);
    k.focus_row(0);
    k.rt->update();
    k.clear();
    // Each update lowers the delay of a shown row by one and reports the row when it runs out: row
    // 3 at the first update, row 2 at the second. A row is reported once.
    k.list->items[2].update = 2;
    k.list->items[3].update = 1;
    k.rt->update();
    EXPECT_EQ(k.log, std::vector<std::string>{"update [3]"});
    k.clear();
    k.rt->update();
    EXPECT_EQ(k.log, std::vector<std::string>{"update [2]"});
}

TEST(ListBox, StepsSkipInsensitiveRowsAndComeRoundOnce) {
    ListKit k(10);
    k.focus_row(2);
    k.list->items[3].insensitive = true;
    k.list->items[4].insensitive = true;
    // Going forward from row 2, rows 3 and 4 are passed over without using up the step, so one
    // step ends on 5.
    EXPECT_TRUE(menu::lb_step(*k.list, 1, true));
    EXPECT_EQ(number(*k.list, "focus_index"), 5);
    // Two steps back from 5 count sensitive rows only: first 2, then 1.
    EXPECT_TRUE(menu::lb_step(*k.list, 2, false));
    EXPECT_EQ(number(*k.list, "focus_index"), 1);

    for (auto& row : k.list->items) row.insensitive = true;
    k.list->items[1].insensitive = false;
    // With repeat on, the walk wraps round, but the only sensitive row is the one it started from.
    // Coming back to it is no move, so the result is false.
    k.list->set_property("repeat", script::Value::of_int(1));
    EXPECT_FALSE(menu::lb_step(*k.list, 1, true));
    EXPECT_FALSE(menu::lb_step(*k.list, 1, false));
    EXPECT_EQ(number(*k.list, "focus_index"), 1);
    // A current row beyond the rows with every row insensitive: the walk ends.
    k.list->items[1].insensitive = true;
    k.focus_row(40);
    EXPECT_FALSE(menu::lb_step(*k.list, 1, true));
    EXPECT_FALSE(menu::lb_step(*k.list, 3, false));
    EXPECT_FALSE(menu::lb_step(*k.list, 0, true));
    k.list->items.clear();
    EXPECT_FALSE(menu::lb_step(*k.list, 1, true));
}

TEST(ListBox, KeysAlongTheListMoveTheCurrentRow) {
    ListKit k(10);
    k.page()->set_property("navigate_sound", script::Value::string("row"));
    k.focus_row(0);
    // A vertical list does not take the left key, and up on the first row cannot move. Both return
    // false and play no sound.
    EXPECT_FALSE(menu::list_key_after(*k.rt, *k.list, Key::left));
    EXPECT_FALSE(menu::list_key_after(*k.rt, *k.list, Key::up));
    EXPECT_TRUE(k.sounds().empty());
    EXPECT_TRUE(menu::list_key_after(*k.rt, *k.list, Key::down));
    EXPECT_EQ(number(*k.list, "focus_index"), 1);
    // The sound name is set on the page, not on the list that handles the key.
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(row)"});
    // step_min sets how many rows one key press moves: from row 1 to row 4. With a negative value,
    // below, the key is not handled.
    k.list->set_property("step_min", script::Value::of_int(3));
    EXPECT_TRUE(menu::list_key_after(*k.rt, *k.list, Key::down));
    EXPECT_EQ(number(*k.list, "focus_index"), 4);
    k.list->set_property("step_min", script::Value::of_int(-2));
    EXPECT_FALSE(menu::list_key_after(*k.rt, *k.list, Key::down));

    // Direction 0 makes the list horizontal, so right moves the focus and down is left unhandled.
    ListKit across(10, 0);
    across.focus_row(0);
    EXPECT_FALSE(menu::list_key_after(*across.rt, *across.list, Key::down));
    EXPECT_TRUE(menu::list_key_after(*across.rt, *across.list, Key::right));
}

TEST(ListBox, SettingTheFocusClampsAndMarksTheRow) {
    ListKit k(5);
    // 9 is limited to the last of five rows, 4. Moving away must also clear the old row's active
    // mark, which is checked after the next call.
    menu::lb_set_focus(*k.list, 9);
    EXPECT_EQ(number(*k.list, "focus_index"), 4);
    EXPECT_TRUE(k.list->items[4].active);
    menu::list_set_focus(*k.list, -3);
    EXPECT_EQ(number(*k.list, "focus_index"), 0);
    EXPECT_FALSE(k.list->items[4].active);
    k.list->items.clear();
    // Without rows the upper limit is 0 - 1 = -1: a request for 3 comes down to -1, while -3
    // already lies below it and stays.
    menu::lb_set_focus(*k.list, -3);
    EXPECT_EQ(number(*k.list, "focus_index"), -3);
    menu::lb_set_focus(*k.list, 3);
    EXPECT_EQ(number(*k.list, "focus_index"), -1);
}

TEST(ListBox, RowWidgetsComeFromTheTemplateAndAreKept) {
    ListKit k(30);
    k.use_template(layout_button("Row", 0, 0, 50, 16));
    k.focus_row(4);
    // The list needs the focus for its current row to get the focus-path state and become the
    // cursor widget.
    k.rt->set_focus(*k.page(), k.list);
    k.rt->update();
    EXPECT_EQ(k.child_rows(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const auto row4 = k.list->items[4].made;
    ASSERT_NE(row4, nullptr);
    EXPECT_EQ(row4->parent_widget(), k.list.get());
    // Row 4 starts at 4 * 16 = 64, since the offset is still 0 this near to the top.
    EXPECT_EQ(row4->screen_rect().y, 64);
    EXPECT_EQ(row4->screen_rect().height, 16);
    EXPECT_TRUE(row4->state & menu::kStateActive);
    EXPECT_TRUE(row4->state & menu::kStateFocusPath);
    EXPECT_FALSE(k.list->items[3].made->state & menu::kStateFocusPath);
    EXPECT_EQ(k.rt->cursor_widget(), row4.get());
    EXPECT_EQ(menu::list_cursor_row(*k.list), row4.get());
    k.rt->update();
    // A later update must reuse the widget made for the row, or any state held in it would be
    // lost.
    EXPECT_EQ(k.list->items[4].made, row4);
    // Rows that a script supplied win over the template.
    auto own = build_tree(nullptr, layout_button("Mine", 0, 0, 1, 1), k.rt.get());
    // The row's own widget takes the place of the one already made from the template. Rows start
    // at 0 here, so child 5 is row 5.
    k.list->items[5].widget = own;
    k.rt->update();
    EXPECT_EQ(k.list->children[5], own);
    // Row 30 is one past the last of 30 rows, so there is no cursor row.
    k.list->set_property("focus_index", script::Value::of_int(30));
    EXPECT_EQ(menu::list_cursor_row(*k.list), nullptr);
    own->clear();
}

TEST(ListBox, RowsThatDoNotAdvanceShowOnlyTheCurrentOne) {
    // A row advances by its height plus the spacing: 16 - 16 = 0 and 16 - 40 = -24. Neither moves
    // on through the view, so counting rows until it is full would have no end; the range shrinks
    // to the current row.
    for (const double spacing : {-16.0, -40.0}) {
        ListKit k(1000);
        k.list->set_property("spacing", script::Value::of_int(static_cast<std::int32_t>(spacing)));
        k.focus_row(500);
        k.arrange();
        EXPECT_EQ(k.list->first_visible, 500) << spacing;
        EXPECT_EQ(k.list->last_visible, 500) << spacing;
    }
}

TEST(ListBox, HugeListsShowABoundedWindowAroundTheCurrentRow) {
    ListKit k(100000);
    k.focus_row(70000);
    // All 100000 rows need 1600000 units and fit in this view, so only the cap of kMaxShownRows
    // limits the range.
    k.list->set_property("h", script::Value::of_int(1000000000));
    for (int i = 0; i < 3; ++i) k.arrange();
    // The rows fit in the view; the window is centred on the current row.
    EXPECT_EQ(k.list->first_visible, 70000 - menu::kMaxShownRows / 2);
    EXPECT_EQ(k.list->last_visible, 70000 + menu::kMaxShownRows / 2 - 1);
    // Back in a small view, the range must stay within the cap and hold the current row even while
    // the offset is still easing.
    k.list->set_property("h", script::Value::of_int(160));
    k.arrange();
    EXPECT_LE(k.list->last_visible - k.list->first_visible + 1, menu::kMaxShownRows);
    EXPECT_GE(70000, k.list->first_visible);
    EXPECT_LE(70000, k.list->last_visible);
    k.list->set_property("focus_index", script::Value::of_int(99999));
    for (int i = 0; i < 200; ++i) k.arrange();
    EXPECT_EQ(k.list->last_visible, 99999);
}

TEST(ListBox, ListsWithoutACurrentRowShowNothing) {
    ListKit k(10);
    k.use_template(layout_button("Row", 0, 0, 50, 16));
    // No focus_index has been set yet; like the -1 below, that yields no row widgets even though a
    // template is present.
    k.arrange();
    EXPECT_TRUE(k.list->children.empty());
    k.focus_row(-1);
    k.arrange();
    EXPECT_TRUE(k.list->children.empty());
    k.focus_row(12); // beyond the rows: a clamped range, no current row
    k.arrange();
    EXPECT_FALSE(k.list->children.empty());
    for (const auto& row : k.list->items) EXPECT_FALSE(row.active);
}

TEST(ListBox, NonsenseNumbersStayHarmless) {
    for (const char* text : {"nan", "inf", "-inf", "1e39", "-1e39", "0"}) {
        ListKit k(500);
        k.use_template(layout_button("Row", 0, 0, 50, 16));
        // Given as text, so the values also pass through the conversion from text to number,
        // including 1e39, which is too large for a float.
        for (const char* name : {"focus_index", "alignment", "interpolate_ratio", "magnify_ratio", "spacing", "h_justify",
                                 "v_justify", "step_min"})
            k.list->set_property(name, script::Value::string(text));
        // The new geometry goes in at the back, and the loop removes the first one found from the
        // front, so an earlier entry goes and the new one remains. The break matters, as going on
        // would remove the new one too.
        k.list->widget.properties.push_back(menu::Property{"geometry", "rect", {text, text, text, text}, {}, {}, false});
        for (std::size_t i = 0; i < k.list->widget.properties.size(); ++i)
            if (k.list->widget.properties[i].name == "geometry") {
                k.list->widget.properties.erase(k.list->widget.properties.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        k.list->cell_height = std::nanf("");
        for (int i = 0; i < 5; ++i) {
            k.rt->update();
            menu::list_key_after(*k.rt, *k.list, Key::down);
        }
        // Only the number of row widgets is checked, besides the loop coming to an end: no input
        // may lift it above the cap.
        EXPECT_LE(k.list->children.size(), static_cast<std::size_t>(menu::kMaxShownRows)) << text;
    }
}

TEST(ListBox, AViewSmallerThanTheCurrentRowShowsNoRange) {
    ListKit k(100);
    k.use_template(layout_button("Row", 0, 0, 50, 16));
    // The current row grows to 16 * 20 = 320, twice the height of the view.
    k.list->set_property("magnify_ratio", script::Value::of_int(20));
    // A focus index near the top of the 32-bit range, far beyond the rows, is arranged first; the
    // list must recover from it afterwards.
    k.focus_row(2147483000);
    for (int i = 0; i < 3; ++i) k.arrange();
    k.focus_row(50);
    for (int i = 0; i < 100; ++i) k.arrange();
    // Centring the large row gives (160 - 320) / 2 = -80, less 50 rows of 16, so -880. The range 0
    // to -1 is the empty one, hence no children.
    EXPECT_EQ(k.list->scroll, -880);
    EXPECT_EQ(k.list->first_visible, 0);
    EXPECT_EQ(k.list->last_visible, -1);
    EXPECT_TRUE(k.list->children.empty());
}

} // namespace
} // namespace kelv::test
