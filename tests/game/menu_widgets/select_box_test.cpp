/*
 * Checks the select box, a strip of items that scrolls to keep its current one in view: which keys
 * it takes, how an index is wrapped or clamped, where items are laid out and how scrolling is
 * animated. A key or widget_set_index changes the index, which sets scroll_target; scroll then
 * jumps there after a silent change or approaches it frame by frame after a notified one. Script
 * callbacks write to the kit's log, so silent and notified changes can be told apart. Pages are
 * built by select_box() and page_with() and loaded into a PageKit.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Key;

// A select box "Sel" of `count` items of cell_w by cell_h in a strip of `length`.
LayoutWidget select_box(int count, bool vertical, double length, double cell_w = 20, double cell_h = 20) {
    // The length runs along the direction and the other side is fixed at 40. Items are created at
    // 0, 0 because the box places them itself.
    LayoutWidget box = rect_widget("SelectBox", "Sel", 0, 0, vertical ? 40 : length, vertical ? length : 40);
    box.set("direction", vertical ? 1.0 : 0.0);
    for (int i = 0; i < count; ++i) box.child(rect_widget("Button", "i" + std::to_string(i), 0, 0, cell_w, cell_h));
    return box;
}

LayoutWidget page_with(const LayoutWidget& box) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(box);
    return page;
}

const std::string kCallbacks = recording("Root P Sel", "onValueChanged", "changed", 1) +
                               recording("Root P Sel", "onValueDisabled", "disabled", 1);

TEST(SelectBoxKeys, OnlyTheKeysOfItsDirectionMoveIt) {
    for (const bool vertical : {true, false}) {
        PageKit k;
        k.start(page_with(select_box(5, vertical, 200)), kCallbacks);
        auto sel = k.find("Sel");
        // These are the keys across the strip. The box must leave them untaken, so that they stay
        // free for moving to another widget.
        const Key across_a = vertical ? Key::left : Key::up, across_b = vertical ? Key::right : Key::down;
        EXPECT_FALSE(menu::widget_key(*k.rt, *sel, across_a)) << vertical;
        EXPECT_FALSE(menu::widget_key(*k.rt, *sel, across_b)) << vertical;
        EXPECT_FALSE(menu::widget_key(*k.rt, *sel, Key::accept)) << vertical;
        EXPECT_EQ(number(*sel, "index"), 0);
        EXPECT_TRUE(k.log.empty());
        EXPECT_TRUE(menu::widget_key(*k.rt, *sel, vertical ? Key::down : Key::right)) << vertical;
        EXPECT_EQ(number(*sel, "index"), 1);
        EXPECT_EQ(k.log, std::vector<std::string>{"changed 1"});
        EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    }
}

TEST(SelectBoxKeys, TheLastItemDisablesOrWraps) {
    PageKit k;
    k.start(page_with(select_box(5, true, 200)), kCallbacks);
    auto sel = k.find("Sel");
    menu::widget_set_index(*k.rt, *sel, 4, false);
    // At the end without repeat the key is not taken and the index stays, but the script still
    // hears of it through onValueDisabled with the index it is stuck on.
    EXPECT_FALSE(menu::widget_key(*k.rt, *sel, Key::down));
    EXPECT_EQ(number(*sel, "index"), 4);
    EXPECT_EQ(k.log, std::vector<std::string>{"disabled 4"});
    EXPECT_TRUE(k.sounds().empty());

    k.clear();
    // The property is read when the key arrives, so a change after loading takes effect at once: 4
    // wraps to 0 and counts as an ordinary change.
    sel->set_property("repeat", script::Value::of_int(1));
    EXPECT_TRUE(menu::widget_key(*k.rt, *sel, Key::down));
    EXPECT_EQ(number(*sel, "index"), 0);
    EXPECT_EQ(k.log, std::vector<std::string>{"changed 0"});
}

TEST(SelectBoxKeys, TheRuntimesKeyMovesTheFocusWithTheItem) {
    LayoutWidget page = page_with(select_box(5, false, 200));
    page.set("navigate_sound", std::string("tick"));
    PageKit k;
    k.start(page, kCallbacks);
    auto sel = k.find("Sel");
    // The focus sits on the item, not on the box, so it has to move along with the index.
    ASSERT_EQ(k.rt->focused(), sel->child("i0").get());
    k.press(Key::right);
    EXPECT_EQ(number(*sel, "index"), 1);
    EXPECT_EQ(k.rt->focused(), sel->child("i1").get());
    EXPECT_EQ(k.log, std::vector<std::string>{"changed 1"});
    // The page's navigate_sound replaces the cursor sound; one press must not play both, nor
    // report the change twice.
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(tick)"});
}

TEST(SelectBoxIndex, ASilentIndexMovesAtOnceAndCallsNothing) {
    PageKit k;
    k.start(page_with(select_box(20, false, 100)), kCallbacks);
    auto sel = k.find("Sel");
    menu::widget_set_index(*k.rt, *sel, 7, false);
    EXPECT_EQ(number(*sel, "index"), 7);
    EXPECT_EQ(sel->scroll, sel->scroll_target);
    // The current item is centred: item 7 has its middle at 7 * 20 + 10 = 150 and the strip has
    // its own at 50, so the offset is 50 - 150 = -100.
    EXPECT_EQ(sel->scroll, -100);
    EXPECT_EQ(sel->child("i7")->screen_rect().x, -100 + 7 * 20);
    EXPECT_TRUE(k.log.empty());
    EXPECT_TRUE(k.sounds().empty());
}

TEST(SelectBoxIndex, IndicesWrapOrClamp) {
    struct Case {
        bool repeat;
        std::int32_t given;
        float expected;
    };
    // Wrapping has to give a result from 0 to 4 for negative numbers too: -3 becomes 2, and so
    // does INT32_MIN, whose remainder by 5 is -3. INT32_MIN has no positive counterpart in 32
    // bits, so negating it first would overflow. Without repeat the index is clamped to 0 or 4.
    for (const Case c : {Case{true, -3, 2}, Case{true, 5, 0}, Case{true, INT32_MIN, 2}, Case{false, -3, 0},
                         Case{false, 99, 4}, Case{false, INT32_MAX, 4}}) {
        PageKit k;
        k.start(page_with(select_box(5, true, 200)), kCallbacks);
        auto sel = k.find("Sel");
        sel->set_property("repeat", script::Value::of_int(c.repeat ? 1 : 0));
        menu::widget_set_index(*k.rt, *sel, c.given, true);
        EXPECT_EQ(number(*sel, "index"), c.expected) << c.repeat << " " << c.given;
    }
}

TEST(SelectBoxIndex, AnEmptyBoxKeepsTheIndexGiven) {
    PageKit k;
    k.start(page_with(select_box(0, true, 200)), kCallbacks);
    auto sel = k.find("Sel");
    menu::widget_set_index(*k.rt, *sel, 9, true);
    // With no items there is no range to wrap or clamp to, so 9 is stored as given. No callback
    // runs, although the change asks for one.
    EXPECT_EQ(number(*sel, "index"), 9);
    EXPECT_TRUE(k.log.empty());
    EXPECT_FALSE(menu::select_box_more(*sel, true));
}

TEST(SelectBoxLayout, AShortStripIsCentredOrStartsAtTheSpacing) {
    for (const double alignment : {0.0, 1.0, 2.0}) {
        LayoutWidget box = select_box(5, false, 200);
        box.set("spacing", 4.0).set("alignment", alignment).set("magnify_ratio", 1.5).set("border_width", 3.0);
        PageKit k;
        k.start(page_with(box));
        auto sel = k.find("Sel");
        // 1.5 * 20 + 4 * 24 = 126 units of strip in 200.
        const float expected = alignment == 0 ? 37 : (alignment == 1 ? 4 : 0);
        EXPECT_EQ(sel->scroll_target, expected) << alignment;
        const auto first = sel->child("i0")->geometry();
        EXPECT_EQ(first->x, expected) << alignment;
        EXPECT_EQ(first->width, 30); // the current item is magnified
        // Items stand on a common lower line, 3 above the bottom of the 40 high box. The magnified
        // item therefore grows upwards and starts at 7, its neighbour at 17.
        EXPECT_EQ(first->y, 40 - 30 - 3);
        // The neighbour follows the magnified width and not the plain one: 30 + 4 = 34.
        EXPECT_EQ(sel->child("i1")->geometry()->x, expected + 34);
        EXPECT_EQ(sel->child("i1")->geometry()->y, 40 - 20 - 3);
        EXPECT_TRUE(sel->child("i0")->state & menu::kStateActive);
        EXPECT_FALSE(sel->child("i1")->state & menu::kStateActive);
    }
}

TEST(SelectBoxLayout, ANotifiedMoveAnimatesByAFifthUpToOneCell) {
    struct Case {
        double cell_h;
        std::vector<float> offsets;
    };
    // With cells of 20 each step covers a fifth of what is left: 100 / 5 gives -20, 80 / 5 gives
    // -36, 64 / 5 gives -48.8. With a height of 16 the first offset is -116, one cell height
    // beyond the target, and the fifths count back from there: 16 / 5 gives -112.8 and 12.8 / 5
    // gives -110.24. The height sets the limit even though this strip is horizontal.
    for (const Case& c : {Case{20, {-20, -36, -48.8f}}, Case{16, {-116, -112.8f, -110.24f}}}) {
        PageKit k;
        k.start(page_with(select_box(20, false, 100, 20, c.cell_h)), kCallbacks);
        auto sel = k.find("Sel");
        menu::widget_set_index(*k.rt, *sel, 2, false);
        // Item 2 has its middle at 50, exactly that of the strip, so the animation starts from an
        // offset of 0.
        ASSERT_EQ(sel->scroll, 0);
        menu::widget_set_index(*k.rt, *sel, 7, true);
        EXPECT_EQ(sel->scroll_target, -100);
        // The first offset is read before any step: the notified change makes the first move
        // itself.
        std::vector<float> seen{sel->scroll};
        for (int i = 0; i < 2; ++i) {
            menu::step_widgets(*k.rt, *k.page());
            seen.push_back(sel->scroll);
        }
        ASSERT_EQ(seen.size(), c.offsets.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.offsets[i], 1e-3) << c.cell_h << " " << i;
        for (int i = 0; i < 200; ++i) menu::step_widgets(*k.rt, *k.page());
        // The comparison is exact, so the movement has to end on the target and not just come
        // close to it.
        EXPECT_EQ(sel->scroll, -100);
    }
}

TEST(SelectBoxLayout, TheArrowsTellWhetherItemsLieBeyondTheEdges) {
    PageKit k;
    k.start(page_with(select_box(20, false, 100)), kCallbacks);
    auto sel = k.find("Sel");
    // The flag picks the side: true asks about items past the end, false about items before the
    // start. At index 0 only the first holds, at index 19 only the second.
    EXPECT_TRUE(menu::select_box_more(*sel, true));
    EXPECT_FALSE(menu::select_box_more(*sel, false));
    menu::widget_set_index(*k.rt, *sel, 19, false);
    EXPECT_FALSE(menu::select_box_more(*sel, true));
    EXPECT_TRUE(menu::select_box_more(*sel, false));
}

TEST(SelectBoxKeys, ACallbackThatClearsThePageEndsSafely) {
    const std::string clears = "MODULE_DEFINE Root P Sel x\nFUNCTION_DEFINE onValueChanged(c, v)\n"
                               "  VARIABLE_PUSH main pg 2\n  EVAL\n  ATTRIBUTE_PUSH clearChildren\n  EVAL\n  CALL 0\n  POP\n"
                               "end\nSET_STATE 0\n";
    PageKit k;
    k.start(page_with(select_box(5, false, 200)), clears);
    k.rt->vm().root->define("pg", k.page()->as_value());
    auto sel = k.find("Sel");
    // The key moves the index to 1 and the callback then empties the page while the key is still
    // being handled. The shared pointer sel keeps the box alive until the call returns, and the
    // focus must be null afterwards because the focused item has left the page.
    EXPECT_TRUE(menu::widget_key(*k.rt, *sel, Key::right));
    EXPECT_TRUE(k.page()->children.empty());
    EXPECT_EQ(k.rt->focused(), nullptr);
    // Later frames must cope with a page that has lost its children.
    for (int i = 0; i < 3; ++i) k.rt->update();
    k.rt->vm().root->members.erase("pg");
    sel->clear(); // out of the tree, its script functions would hold it
}

} // namespace
} // namespace kelv::test
