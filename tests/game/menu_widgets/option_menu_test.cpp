/*
 * Drives an option menu, a button that opens a popup list of items, through keys, pointer picks
 * and direct index changes. OptionKit loads a page with script callbacks that write to a log, so a
 * test can compare index, focus, sounds and the order of callbacks after each step. Accept opens
 * the popup, moves change the index while it is open, and cancel or a second accept closes it.
 * Much of the menu's state lives in widget properties such as index, is_popuped and the om_
 * values, which the tests read back by name.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Key;

// An option menu "Om" at y 200 with `count` items of height 20 in its popup list, and a
// button "Other" beside it.
LayoutWidget option_page(int count, bool repeat = false) {
    // The names and nesting matter: the menu holds popup, popup holds vbox, and vbox holds the
    // items. The deco image follows the buttons in the same list without being an item, so a count
    // that included it would show up as one index too many.
    LayoutWidget list = rect_widget("Window", "vbox", 0, 0, 120, 20.0 * count);
    for (int i = 0; i < count; ++i) list.child(rect_widget("Button", "o" + std::to_string(i), 0, 20.0 * i, 120, 20));
    list.child(rect_widget("ImageFace", "deco", 0, 0, 10, 10));
    LayoutWidget popup = rect_widget("Window", "popup", 0, 0, 120, 20.0 * count);
    popup.child(list).child(rect_widget("ColorFace", "shadow", 0, 0, 1, 1));
    LayoutWidget om = rect_widget("OptionMenu", "Om", 100, 200, 120, 20);
    om.set("has_script", 1.0).set("repeat", repeat ? 1.0 : 0.0).child(popup);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(om).child(layout_button("Other", 300, 200, 40, 20));
    return page;
}

// The last argument tells whether the log entry carries a value: onValueChanged is logged as
// "changed 2", the other two as the bare word.
const std::string kCallbacks = recording("Root P Om", "onPopupOpen", "open", 0) +
                               recording("Root P Om", "onValueChanged", "changed", 1) +
                               recording("Root P Om", "onPopupClosed", "closed", 0);

struct OptionKit : PageKit {
    std::shared_ptr<menu::LiveWidget> om;
    explicit OptionKit(int count, bool repeat = false) {
        start(option_page(count, repeat), kCallbacks);
        om = find("Om");
    }
    // Looks the item up by name, so it works for the buttons o0 and up but not for deco.
    std::shared_ptr<menu::LiveWidget> item(int i) const { return find("o" + std::to_string(i)); }
    float index() const { return number(*om, "index"); }
};

TEST(OptionMenu, AcceptOpensThePopupOnTheCurrentItem) {
    OptionKit k(5);
    // The false makes the change silent: the log further down holds only "open".
    menu::widget_set_index(*k.rt, *k.om, 2, false);
    // While closed, the menu shows just its current item, which stands in for the whole list.
    EXPECT_EQ(number(*k.item(0), "visible"), 0);
    EXPECT_EQ(number(*k.item(2), "visible"), 1);
    ASSERT_EQ(k.rt->focused(), k.om.get());
    EXPECT_FALSE(menu::widget_key(*k.rt, *k.om, Key::down)); // closed: only accept acts
    k.press(Key::accept);
    EXPECT_EQ(k.log, std::vector<std::string>{"open"});
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    EXPECT_EQ(number(*k.om, "is_popuped"), 1);
    EXPECT_EQ(k.rt->focused(), k.item(2).get());
    // The current item comes to the list's origin, inside the band.
    EXPECT_EQ(k.find("vbox")->geometry()->y, -40);
    // Five items of 20 make 100, which fits between om_min and om_max, so the list does not need
    // to slide and om_moving is 0.
    EXPECT_EQ(number(*k.om, "om_total"), 100);
    EXPECT_EQ(number(*k.om, "om_moving"), 0);
    EXPECT_EQ(number(*k.om, "om_min"), 24);
    EXPECT_EQ(number(*k.om, "om_max"), 456);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(number(*k.item(i), "visible"), 1) << i;
    EXPECT_EQ(number(*k.find("deco"), "visible"), 1);
    EXPECT_TRUE(k.item(2)->state & menu::kStateActive);
    const auto shadow = k.find("shadow")->geometry();
    // The shadow follows the list at an offset of 4 both ways: 0 + 4 and -40 + 4.
    EXPECT_EQ(shadow->x, 4);
    EXPECT_EQ(shadow->y, -36);
    // The popup's items are the focus candidates now.
    std::vector<std::string> names;
    for (const auto& c : menu::focus_candidates(*k.page(), true)) names.push_back(c.widget->name);
    EXPECT_EQ(names, (std::vector<std::string>{"o0", "o1", "o2", "o3", "o4", "Other"}));
    // An insensitive item cannot be chosen, so it is no candidate.
    k.item(3)->set_state(menu::kStateInsensitive, true);
    names.clear();
    for (const auto& c : menu::focus_candidates(*k.page(), true)) names.push_back(c.widget->name);
    EXPECT_EQ(names, (std::vector<std::string>{"o0", "o1", "o2", "o4", "Other"}));
}

TEST(OptionMenu, APopupOpenedAtOpacityZeroIsOpaqueAfterTenFrames) {
    OptionKit k(3);
    k.press(Key::accept);
    auto popup = k.find("popup");
    EXPECT_EQ(number(*popup, "opacity"), 0);
    // Opening leaves the opacity at 0 and only update() raises it. Checking after nine and after
    // ten frames pins the length of the fade from both sides.
    for (int i = 0; i < 9; ++i) k.rt->update();
    EXPECT_LT(number(*popup, "opacity"), 1);
    k.rt->update();
    EXPECT_EQ(number(*popup, "opacity"), 1);
}

TEST(OptionMenu, MovesSkipInsensitiveItemsAndStayWhenNoneFollows) {
    OptionKit k(5);
    k.item(1)->set_state(menu::kStateInsensitive, true);
    k.press(Key::accept);
    k.clear();
    // Item 1 is insensitive, so one press goes from 0 straight to 2.
    EXPECT_TRUE(menu::widget_key(*k.rt, *k.om, Key::down));
    EXPECT_EQ(k.index(), 2);
    EXPECT_EQ(k.rt->focused(), k.item(2).get());
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    k.item(3)->set_state(menu::kStateInsensitive, true);
    k.item(4)->set_state(menu::kStateInsensitive, true);
    k.clear();
    // option_move reports that nothing moved, yet widget_key still returns true: an open popup
    // takes the key even when it has no effect, and plays no sound.
    EXPECT_FALSE(menu::option_move(*k.om, 1));
    EXPECT_TRUE(menu::widget_key(*k.rt, *k.om, Key::down));
    EXPECT_EQ(k.index(), 2);
    EXPECT_TRUE(k.sounds().empty());
    EXPECT_TRUE(menu::widget_key(*k.rt, *k.om, Key::up));
    EXPECT_EQ(k.index(), 0);
    // Left, right and the other keys do nothing but are taken while open.
    EXPECT_TRUE(menu::widget_key(*k.rt, *k.om, Key::right));
    EXPECT_EQ(k.index(), 0);
}

TEST(OptionMenu, TheLastItemHoldsOrWraps) {
    for (const bool repeat : {false, true}) {
        OptionKit k(3, repeat);
        menu::widget_set_index(*k.rt, *k.om, 2, false);
        k.press(Key::accept);
        EXPECT_TRUE(menu::widget_key(*k.rt, *k.om, Key::down));
        // With three items, down from index 2 either stays or wraps to 0. Reaching 3 would mean
        // that deco was counted as an item.
        EXPECT_EQ(k.index(), repeat ? 0 : 2) << repeat;
    }
}

TEST(OptionMenu, CancelRestoresAndAcceptCommits) {
    for (const Key closing : {Key::cancel, Key::accept}) {
        OptionKit k(5);
        k.press(Key::accept);
        k.press(Key::down);
        k.press(Key::down);
        EXPECT_EQ(k.index(), 2);
        k.press(closing);
        const bool cancel = closing == Key::cancel;
        EXPECT_EQ(k.index(), cancel ? 0 : 2);
        // Moving through the list logs nothing. The change is reported once, on accept and before
        // the popup closes; cancel puts the old index back and reports only the closing.
        EXPECT_EQ(k.log, cancel ? (std::vector<std::string>{"open", "closed"})
                                : (std::vector<std::string>{"open", "changed 2", "closed"}));
        EXPECT_EQ(number(*k.om, "is_popuped"), 0);
        EXPECT_EQ(k.rt->focused(), k.om.get());
        // Closing must undo what opening did: the list returns to its origin, deco is hidden again
        // and only the current item stays visible. The popup has to be opaque, since the closed
        // menu shows its item through it.
        EXPECT_EQ(k.find("vbox")->geometry()->y, 0);
        EXPECT_EQ(number(*k.find("popup"), "opacity"), 1);
        EXPECT_EQ(number(*k.find("deco"), "visible"), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(number(*k.item(i), "visible"), i == k.index() ? 1 : 0);
    }
}

TEST(OptionMenu, WithoutScriptsNoCallbackRuns) {
    OptionKit k(3);
    // The property is switched off after the script has loaded, so the callbacks exist and are
    // still not called. The choice itself must work as before.
    k.om->set_property("has_script", script::Value::of_int(0));
    k.press(Key::accept);
    k.press(Key::down);
    k.press(Key::accept);
    EXPECT_TRUE(k.log.empty());
    EXPECT_EQ(k.index(), 1);
}

TEST(OptionMenu, ATallListSlidesToKeepTheItemInTheBand) {
    // Thirty items make 600 units, more than the 432 between 24 and 456, so this list has to
    // slide.
    OptionKit k(30);
    k.press(Key::accept);
    EXPECT_EQ(number(*k.om, "om_moving"), 1);
    EXPECT_EQ(number(*k.om, "om_y"), 200);
    for (int step = 1; step < 30; ++step) {
        k.press(Key::down);
        // The slide takes several frames, so it is given time to settle before the position is
        // measured. The half unit of tolerance allows for a rest of the movement.
        for (int i = 0; i < 30; ++i) k.rt->update();
        const menu::Rect r = k.item(step)->screen_rect();
        EXPECT_GE(r.y, 24 - 0.5f) << step;
        EXPECT_LE(r.y + r.height, 456 + 0.5f) << step;
    }
    EXPECT_EQ(k.index(), 29);
    // Unmoved, item 29 would end at 200 + 29 * 20 + 20 = 800. To end by 456 the list must rise by
    // about 344.
    EXPECT_LT(k.find("vbox")->geometry()->y, -300);
}

TEST(OptionMenu, IndicesGoToTheFirstSensitiveItemFromThere) {
    OptionKit k(5);
    menu::widget_set_index(*k.rt, *k.om, 1, false);
    k.item(3)->set_state(menu::kStateInsensitive, true);
    k.item(4)->set_state(menu::kStateInsensitive, true);
    menu::widget_set_index(*k.rt, *k.om, 3, false);
    // From 3 on no item is sensitive, so the index stays at 1. It does not fall back to item 2,
    // which is sensitive at this point.
    EXPECT_EQ(k.index(), 1);
    k.item(2)->set_state(menu::kStateInsensitive, true);
    // A negative index counts as 0, which is sensitive and so is taken.
    menu::widget_set_index(*k.rt, *k.om, -7, false);
    EXPECT_EQ(k.index(), 0);
    // The flag gives the direction of the search: false goes down from 2, past the insensitive
    // item, to 1. A start outside the list finds nothing and gives -1.
    EXPECT_EQ(menu::option_sensitive(*k.om, 2, false), 1);
    EXPECT_EQ(menu::option_sensitive(*k.om, 9, true), -1);
    EXPECT_EQ(menu::option_sensitive(*k.om, -1, false), -1);
}

TEST(OptionMenu, ThePointerPicksOnlySensitiveOtherItemsOfAnOpenPopup) {
    OptionKit k(4);
    EXPECT_FALSE(menu::option_point(*k.rt, *k.om, 1)); // closed
    k.press(Key::accept);
    k.item(2)->set_state(menu::kStateInsensitive, true);
    k.clear();
    EXPECT_FALSE(menu::option_point(*k.rt, *k.om, 0)); // the current one
    EXPECT_FALSE(menu::option_point(*k.rt, *k.om, 2));
    // 4 is where deco sits among the list's children, just past the last item, and must be
    // refused.
    EXPECT_FALSE(menu::option_point(*k.rt, *k.om, 4));
    EXPECT_FALSE(menu::option_point(*k.rt, *k.om, -1));
    EXPECT_TRUE(k.sounds().empty());
    EXPECT_TRUE(menu::option_point(*k.rt, *k.om, 3));
    EXPECT_EQ(k.index(), 3);
    EXPECT_EQ(k.rt->focused(), k.item(3).get());
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
}

TEST(OptionMenu, EmptyAndInsensitiveMenusStayClosed) {
    OptionKit empty(0);
    // An empty list still takes the keys, though nothing opens and the index clamps to 0.
    EXPECT_TRUE(menu::widget_key(*empty.rt, *empty.om, Key::accept));
    EXPECT_TRUE(menu::widget_key(*empty.rt, *empty.om, Key::down));
    EXPECT_TRUE(menu::widget_key(*empty.rt, *empty.om, Key::cancel));
    EXPECT_EQ(number(*empty.om, "is_popuped"), 0);
    EXPECT_EQ(menu::option_clamp(*empty.om, 5), 0);

    OptionKit off(3);
    off.om->set_state(menu::kStateInsensitive, true);
    EXPECT_FALSE(menu::widget_key(*off.rt, *off.om, Key::accept));
    // Without the list in the popup the key is not taken, unlike with a list that is merely empty.
    off.om->child("popup")->remove_children();
    off.om->set_state(menu::kStateInsensitive, false);
    EXPECT_FALSE(menu::widget_key(*off.rt, *off.om, Key::accept));
}

TEST(OptionMenu, ACallbackThatClearsThePageEndsTheKeySafely) {
    for (const char* callback : {"onPopupOpen", "onPopupClosed"}) {
        // The script calls clearChildren on the page, which the test publishes to scripts as pg.
        // The menu is thus removed from its page in the middle of its own key handling.
        const std::string clears = std::string("MODULE_DEFINE Root P Om x\nFUNCTION_DEFINE ") + callback +
                                   "(c)\n  VARIABLE_PUSH main pg 1\n  EVAL\n  ATTRIBUTE_PUSH clearChildren\n  EVAL\n"
                                   "  CALL 0\n  POP\nend\nSET_STATE 0\n";
        PageKit k;
        k.start(option_page(4), clears);
        k.rt->vm().root->define("pg", k.page()->as_value());
        auto om = k.find("Om");
        EXPECT_TRUE(menu::widget_key(*k.rt, *om, Key::accept));
        // With onPopupOpen the page is already empty here and the key reaches a detached menu;
        // with onPopupClosed this press is the one that clears it. The shared pointer om keeps the
        // widget alive in both cases.
        EXPECT_TRUE(menu::widget_key(*k.rt, *om, Key::accept)) << callback;
        for (int i = 0; i < 3; ++i) k.rt->update();
        EXPECT_TRUE(k.page()->children.empty());
        // pg refers to the page from the VM's root, and the page no longer reaches the menu, so
        // both are released by hand.
        k.rt->vm().root->members.erase("pg");
        om->clear();
    }
}

} // namespace
} // namespace kelv::test
