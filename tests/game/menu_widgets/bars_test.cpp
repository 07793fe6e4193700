/*
 * Covers the two bars of the menu, the slider with its whole-number index and the scale bar with
 * its float value, in how they read their range, take keys, open as a popup and move their thumb.
 * Each test lays out a page named P with a bar Sb or Sl, starts it in a PageKit and then sends
 * keys or calls the bar functions directly. Scripts attached to the page write each callback into
 * the kit's log, and the tests compare that log and the sounds in order.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelv::test {
namespace {

using menu::Key;

// The bar is 200 wide and its thumb 20, which leaves 180 for the thumb to travel. The thumb cannot
// take the focus, so keys stay with the bar. With a popup it sits inside a window that is shown
// only while the bar is open.
LayoutWidget scale_bar(bool popup) {
    LayoutWidget bar = rect_widget("ScaleBar", "Sb", 0, 100, 200, 20);
    LayoutWidget pinch = rect_widget("Button", "pinch", 0, 0, 20, 20);
    pinch.set("can_focus", 0.0);
    if (popup) bar.child(rect_widget("Window", "popup", 0, 0, 200, 20).child(pinch));
    else bar.child(pinch);
    return bar;
}

LayoutWidget slider_bar() {
    LayoutWidget bar = rect_widget("SliderBar", "Sl", 0, 200, 200, 20);
    bar.set("has_script", 1.0).child(rect_widget("Button", "pinch", 0, 0, 20, 20).set("can_focus", 0.0));
    return bar;
}

// The page's name becomes part of the widget paths, so the callback scripts and the expected path
// Root::P::Sb rely on it being P.
LayoutWidget bar_page(const std::vector<LayoutWidget>& bars) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (const auto& b : bars) page.child(b);
    return page;
}

// The scale bar's callbacks log the bar itself, while the slider's log the new index, as in "slid
// 3".
const std::string kScaleCallbacks = recording("Root P Sb", "onValueChanged", "changed", 1) +
                                    recording("Root P Sb", "onStepChanged", "step", 1);
const std::string kSliderCallbacks = recording("Root P Sl", "onValueChanged", "slid", 1);
const std::string kBar = "<ScaleBar Root::P::Sb>";

TEST(SliderBar, RangesComeFromTwoNumbers) {
    struct Case {
        LayoutWidget bar;
        float index, min, max;
    };
    std::vector<Case> cases;
    // An index outside the range is brought to the nearer end: 12 in 3 to 7 becomes 7.
    cases.push_back({slider_bar().set("range", "vector", {"3", "7"}).set("index", 12.0), 7, 3, 7});
    // A maximum below the minimum is raised to it, so 5 and 2 give the single value 5.
    cases.push_back({slider_bar().set("range", "vector", {"5", "2"}), 5, 5, 5});
    // With a list of vectors the first number of each counts, so the x is never needed: -4 and 9.
    cases.push_back({slider_bar().list("range", {{"vector", {"-4", "x"}}, {"vector", {"9"}}}).set("index", -9.0), -4, -4, 9});
    // A text that is no number, or a count other than two, drops the whole range for the default 0
    // to 1.
    cases.push_back({slider_bar().set("range", "vector", {"a", "8"}).set("index", 3.0), 1, 0, 1});
    cases.push_back({slider_bar().set("range", "vector", {"1", "2", "3"}), 0, 0, 1});
    // -1e30 stops at the smallest integer instead of overflowing, and nan counts as 0.
    cases.push_back({slider_bar().set("range", "vector", {"-1e30", "nan"}), 0, INT32_MIN, 0});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PageKit k;
        k.start(bar_page({cases[i].bar}));
        auto bar = k.find("Sl");
        menu::bar_init(*bar);
        EXPECT_EQ(number(*bar, "index"), cases[i].index) << i;
        EXPECT_EQ(number(*bar, "min"), cases[i].min) << i;
        EXPECT_EQ(number(*bar, "max"), cases[i].max) << i;
        // The shown position starts on the index, so the thumb does not slide in from elsewhere.
        EXPECT_EQ(number(*bar, "bar_shown"), cases[i].index) << i;
        EXPECT_EQ(number(*bar, "step"), 1) << i;
    }
}

// The index starts at 7, clamped from 12, and the step of 0 counts as 1. Without repeat a move
// past the end is refused; with it the index goes round: 7 + 1 gives 3, and 3 - 6 gives 7.
TEST(SliderBar, MovesClampOrWrapAndStepAtLeastOne) {
    PageKit k;
    k.start(bar_page({slider_bar().set("range", "vector", {"3", "7"}).set("index", 12.0).set("step", 0.0)}),
            kSliderCallbacks);
    auto bar = k.find("Sl");
    EXPECT_FALSE(menu::slider_move(*bar, 1));
    bar->set_property("repeat", script::Value::of_int(1));
    EXPECT_TRUE(menu::slider_move(*bar, 1));
    EXPECT_EQ(number(*bar, "index"), 3);
    EXPECT_TRUE(menu::slider_move(*bar, -6));
    EXPECT_EQ(number(*bar, "index"), 7);
    k.clear();
    EXPECT_TRUE(menu::widget_key(*k.rt, *bar, Key::right));
    EXPECT_EQ(number(*bar, "index"), 3);
    EXPECT_EQ(k.log, std::vector<std::string>{"slid 3"});
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(param)"});
    EXPECT_FALSE(menu::widget_key(*k.rt, *bar, Key::down)); // a bar along x
    // With the maximum below the minimum there is nowhere to go, so the move is refused and the
    // index kept, even with repeat on.
    bar->set_property("max", script::Value::of_int(0));
    EXPECT_FALSE(menu::slider_move(*bar, 1)); // hi below lo
    EXPECT_EQ(number(*bar, "index"), 3);
    bar->set_property("min", script::Value::of_int(INT32_MIN));
    bar->set_property("max", script::Value::of_int(INT32_MAX));
    bar->set_property("index", script::Value::of_int(INT32_MAX));
    // The sum of two INT32_MAX wraps in 32 bits to -2. The range now covers every integer, so -2
    // is inside it and is taken as it is.
    EXPECT_TRUE(menu::slider_move(*bar, INT32_MAX));
    EXPECT_EQ(number(*bar, "index"), -2);
}

TEST(SliderBar, APopupTakesTheKeysOnlyWhileOpenAndCancelRestores) {
    PageKit k;
    k.start(bar_page({slider_bar().set("range", "vector", {"0", "9"}).set("index", 4.0).set("popup", 1.0)}),
            kSliderCallbacks);
    auto bar = k.find("Sl");
    // A closed popup lets the key through, so it can still move the focus. Accept opens the bar
    // and hides the cursor.
    EXPECT_FALSE(menu::widget_key(*k.rt, *bar, Key::right));
    EXPECT_EQ(number(*bar, "index"), 4);
    EXPECT_TRUE(menu::widget_key(*k.rt, *bar, Key::accept));
    EXPECT_FALSE(k.rt->cursor_visible());
    EXPECT_TRUE(menu::widget_key(*k.rt, *bar, Key::right));
    EXPECT_TRUE(menu::widget_key(*k.rt, *bar, Key::up)); // taken while open
    EXPECT_EQ(number(*bar, "index"), 5);
    k.clear();
    EXPECT_TRUE(menu::widget_key(*k.rt, *bar, Key::cancel));
    // Cancel goes back to the index at the time of opening and reports it, so a script that
    // followed the moves hears of the return.
    EXPECT_EQ(number(*bar, "index"), 4);
    EXPECT_EQ(k.log, std::vector<std::string>{"slid 4"});
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    EXPECT_TRUE(k.rt->cursor_visible());
}

// The key is not taken, because the value cannot grow, yet the first press still announces a step.
// The event is only queued, since no update has run it.
TEST(ScaleBar, AtItsMaximumRightOnlyQueuesTheStepOfTheFirstPress) {
    PageKit k;
    k.start(bar_page({scale_bar(false).set("value", 100.0)}), kScaleCallbacks);
    auto bar = k.find("Sb");
    ASSERT_EQ(k.rt->focused(), bar.get());
    EXPECT_FALSE(menu::widget_key(*k.rt, *bar, Key::right));
    EXPECT_EQ(k.queued(), std::vector<std::string>{"Root::P::Sb::onStepChanged"});
    k.rt->clear_events();
    // Asked this way, the bar queues no step and still leaves the key alone.
    EXPECT_FALSE(menu::scale_bar_key_after(*k.rt, *bar, Key::right));
    EXPECT_TRUE(k.queued().empty());
    EXPECT_EQ(number(*bar, "value"), 100);
    EXPECT_TRUE(k.sounds().empty());
}

TEST(ScaleBar, HoldingRightMovesByTheStepOnEveryPress) {
    PageKit k;
    k.start(bar_page({scale_bar(false).set("value", 50.0).set("step", 2.5)}), kScaleCallbacks);
    auto bar = k.find("Sb");
    k.press(Key::right);
    EXPECT_EQ(number(*bar, "value"), 52.5f);
    EXPECT_EQ(number(*bar, "repeat_start"), 50);
    // The first press logs one step before it moves, then the change and its step. Held presses
    // log only the last two.
    EXPECT_EQ(k.log, (std::vector<std::string>{"step " + kBar, "changed " + kBar, "step " + kBar}));
    k.clear();
    k.press(Key::right, true);
    k.press(Key::right, true);
    EXPECT_EQ(number(*bar, "value"), 57.5f);
    // repeat_start stays at the value from which the hold began while the value goes 52.5, 55,
    // 57.5.
    EXPECT_EQ(number(*bar, "repeat_start"), 50);
    EXPECT_EQ(k.log, (std::vector<std::string>{"changed " + kBar, "step " + kBar, "changed " + kBar, "step " + kBar}));
    EXPECT_EQ(k.sounds(), (std::vector<std::string>{"sound.play(param)", "sound.play(param)"}));
    EXPECT_EQ(k.rt->focused(), bar.get());
}

TEST(ScaleBar, ACancelledPopupRestoresTheValueSilentlyAndTheCursorHidesMeanwhile) {
    PageKit k;
    k.start(bar_page({scale_bar(true).set("value", 30.0)}), kScaleCallbacks);
    auto bar = k.find("Sb");
    auto popup = k.find("popup");
    EXPECT_EQ(number(*popup, "visible"), 0);
    EXPECT_TRUE(k.rt->cursor_visible());
    k.press(Key::right); // closed: the keys pass
    EXPECT_EQ(number(*bar, "value"), 30);
    k.press(Key::accept);
    EXPECT_FALSE(k.rt->cursor_visible());
    EXPECT_EQ(number(*popup, "visible"), 1);
    k.press(Key::right);
    k.press(Key::right);
    EXPECT_EQ(number(*bar, "value"), 32);
    EXPECT_FALSE(k.rt->cursor_visible());
    k.clear();
    k.press(Key::cancel);
    EXPECT_EQ(number(*bar, "value"), 30);
    // The shown value jumps back together with the value instead of trailing behind it. One change
    // and one step are reported, and the sound is the cursor's, not the one for moves.
    EXPECT_EQ(number(*bar, "current_value"), 30);
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    EXPECT_EQ(k.log, (std::vector<std::string>{"changed " + kBar, "step " + kBar}));
    EXPECT_TRUE(k.rt->cursor_visible());
    EXPECT_EQ(number(*popup, "visible"), 0);
    // Accept keeps the new value.
    k.press(Key::accept);
    // The second accept closes the popup and keeps the 29; only cancel goes back to the value from
    // opening.
    k.press(Key::left);
    k.press(Key::accept);
    EXPECT_EQ(number(*bar, "value"), 29);
    EXPECT_TRUE(k.rt->cursor_visible());
}

// An index set from outside obeys the same range as the keys: 25 and 3 end at 20 and 10, and 99 on
// the slider at 4.
TEST(ScaleBar, IndicesAreClampedToTheRange) {
    PageKit k;
    k.start(bar_page({scale_bar(false).set("min", 10.0).set("max", 20.0), slider_bar().set("range", "vector", {"1", "4"})}));
    menu::widget_set_index(*k.rt, *k.find("Sb"), 25, false);
    EXPECT_EQ(number(*k.find("Sb"), "value"), 20);
    menu::widget_set_index(*k.rt, *k.find("Sb"), 3, false);
    EXPECT_EQ(number(*k.find("Sb"), "value"), 10);
    menu::widget_set_index(*k.rt, *k.find("Sl"), 99, false);
    EXPECT_EQ(number(*k.find("Sl"), "index"), 4);
}

// Each step covers a fifth of what is left: 0 + 100 / 5 = 20, 20 + 80 / 5 = 36, 36 + 64 / 5 =
// 48.8. The thumb follows the shown value, not the real one, over 180 units for a range of 100, so
// by 1.8 for each.
TEST(ScaleBar, TheShownValueTrailsByAFifthAndTheThumbFollows) {
    PageKit k;
    k.start(bar_page({scale_bar(false)}));
    auto bar = k.find("Sb");
    bar->set_property("value", script::Value::of_int(100));
    std::vector<float> shown;
    for (int i = 0; i < 3; ++i) {
        menu::step_widgets(*k.rt, *k.page());
        shown.push_back(number(*bar, "current_value"));
    }
    EXPECT_EQ(shown[0], 20);
    EXPECT_EQ(shown[1], 36);
    EXPECT_NEAR(shown[2], 48.8f, 1e-4);
    EXPECT_NEAR(k.find("pinch")->geometry()->x, 48.8f * 1.8f, 1e-3);
    menu::place_pinch(*bar, 50, 0, 100);
    EXPECT_EQ(k.find("pinch")->geometry()->x, 90);
    // Equal ends would mean dividing by zero, so the thumb keeps its last place.
    menu::place_pinch(*bar, 50, 0, 0); // no range: the thumb stays
    EXPECT_EQ(k.find("pinch")->geometry()->x, 90);
}

TEST(ScaleBar, GainingTheFocusShowsTheValueAtOnce) {
    LayoutWidget page = bar_page({scale_bar(false).set("value", 140.0)});
    // The second widget lets the focus leave the bar first, so that the bar can gain it
    // afterwards.
    page.child(layout_button("First", 0, 0, 10, 10));
    PageKit k;
    k.start(page, kScaleCallbacks);
    auto bar = k.find("Sb");
    k.focus("First");
    k.rt->update();
    k.clear();
    k.focus("Sb");
    k.rt->update();
    // The value 140 was clamped to 100, and the shown value goes there without trailing. Only a
    // step is reported, as the value itself did not change.
    EXPECT_EQ(number(*bar, "current_value"), 100);
    EXPECT_EQ(number(*bar, "repeat_start"), 100);
    EXPECT_EQ(k.log, std::vector<std::string>{"step " + kBar});
}

TEST(ScaleBar, NonsenseNumbersStayHarmless) {
    struct Case {
        const char* text;
        bool whole; // no full stop and no exponent: the text reads as the integer 0
    };
    // The texts cover not-a-number, both infinities, a number too large for a float and one that
    // fits a float but no integer.
    for (const Case c : {Case{"nan", true}, Case{"inf", true}, Case{"-inf", true}, Case{"1e39", false}, Case{"-3e38", false}}) {
        const char* text = c.text;
        LayoutWidget bar("ScaleBar");
        bar.set("name", std::string("Sb")).set("geometry", "rect", {text, text, text, text});
        for (const char* name : {"value", "min", "max", "step"}) bar.set(name, "vector", {text});
        bar.child(rect_widget("Window", "popup", 0, 0, 200, 20).child(rect_widget("Button", "pinch", 0, 0, 20, 20)));
        LayoutWidget slider = slider_bar().set("range", "vector", {text, text}).set("step", "vector", {text});
        PageKit k;
        k.start(bar_page({bar, slider}), kScaleCallbacks);
        for (const Key key : {Key::right, Key::accept, Key::left, Key::right, Key::cancel, Key::down}) {
            // The focus is set again before each press, because a key the bar does not take can
            // move it to another widget.
            k.focus("Sb");
            k.press(key);
            k.focus("Sl");
            k.press(key);
        }
        const auto sb = k.find("Sb"), sl = k.find("Sl");
        menu::widget_set_index(*k.rt, *sb, INT32_MIN, true);
        menu::widget_set_index(*k.rt, *sl, INT32_MAX, true);
        for (int i = 0; i < 3; ++i) k.rt->update();
        // The range is one number, so the far index is clamped onto it.
        EXPECT_EQ(number(*sb, "min"), number(*sb, "max")) << text;
        EXPECT_EQ(number(*sb, "value"), number(*sb, "min")) << text;
        EXPECT_EQ(number(*sb, "current_value"), number(*sb, "min")) << text;
        EXPECT_EQ(number(*sl, "min"), number(*sl, "max")) << text;
        EXPECT_EQ(number(*sl, "index"), number(*sl, "max")) << text;
        EXPECT_EQ(number(*sl, "bar_shown"), number(*sl, "max")) << text;
        if (c.whole) { EXPECT_EQ(number(*sb, "value"), 0) << text; }
    }
    // A range given as float texts: the index comes down to -3e38, read as a float.
    PageKit k;
    LayoutWidget bar = scale_bar(false);
    // Both ends are the same float, far below any integer, so even INT32_MAX has to come down to
    // it without passing through an integer.
    bar.set("min", "vector", {"-3e38"}).set("max", "vector", {"-3e38"});
    k.start(bar_page({bar}));
    menu::widget_set_index(*k.rt, *k.find("Sb"), INT32_MAX, true);
    EXPECT_EQ(number(*k.find("Sb"), "value"), -3e38f);
}

} // namespace
} // namespace kelv::test
