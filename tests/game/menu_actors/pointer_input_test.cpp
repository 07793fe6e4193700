// Pointer hit testing and pointer actions over pages of a real Runtime, with hand-made box
// lists standing in for the page drawer.

#include "game/menu_actors/pointer_input.h"

#include "game/menu_actors/pointer_hit_internal.h"
#include "game/menu_actors/transition.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kelv::test {
namespace {

using menu::Key;
using menu::PointerHit;
using Kind = PointerHit::Kind;

// Every pointer call here takes the kit's own box list and runtime, so a test controls what lies
// under a point by the boxes it adds. Nothing updates those boxes when a widget moves or a page
// changes. Calls queue keys and don't pump them, so a test can check what a tap asked for before
// any widget has answered it.
struct PointerKit : PageKit {
    // Kept in drawing order: where two boxes overlap, the one added later is on top and is asked
    // first.
    std::vector<menu::DrawnBox> boxes;

    // A box for the named widget (the page for "P").
    PointerKit& box(const std::string& name, float x, float y, float w, float h) {
        const auto widget = name == "P" ? page() : find(name);
        EXPECT_TRUE(widget) << name;
        // The raw pointer identifies the widget and the third member tells whether it still lives.
        // EXPECT_TRUE records a failure without leaving the helper, so an unknown name still adds
        // a box, with a null widget.
        boxes.push_back({widget.get(), menu::Rect{x, y, w, h}, widget});
        return *this;
    }
    // The keys waiting for the next pump, by name.
    std::vector<std::string> keys() const {
        // Reads the queue without emptying it, so keys from earlier steps pile up until clear() is
        // called. Events of a kind other than 0 are left out.
        std::vector<std::string> out;
        for (const auto& e : rt->events())
            if (e.kind == 0) out.push_back(menu::key_name(e.key));
        return out;
    }
    using PageKit::focus;
    // Declaring this overload would hide PageKit's focus(name), which the using line keeps
    // callable. It gives an empty string when nothing has the focus.
    std::string focus() const {
        const menu::LiveWidget* f = rt->focused();
        return f ? f->name : "";
    }
    PointerHit hit(float x, float y) { return menu::pointer_hit(*rt, boxes, x, y); }
    bool tap(float x, float y) { return menu::pointer_tap(*rt, boxes, x, y); }
    bool hover(float x, float y) { return menu::pointer_hover(*rt, boxes, x, y); }
    bool wheel(float x, float y, float amount) { return menu::pointer_wheel(*rt, boxes, x, y, amount); }
    // (fx, fy) is where the drag began and (x, y) where the pointer is now. Because `state`
    // outlives the call, repeated calls with the same start act as successive moves of one drag,
    // until one passes end = true.
    bool drag(float fx, float fy, float x, float y, bool end) {
        return menu::pointer_drag(*rt, boxes, state, fx, fy, x, y, end);
    }
    // `count` rows of `height` (named <prefix><i>) as the list box's row widgets and records,
    // as its per-frame step would leave them.
    void rows_of(const std::string& list, int count, float height, const std::string& prefix) {
        // The list must already exist in a started page. Calling this twice for one list would add
        // further rows, with geometry starting from 0 again.
        const auto l = find(list);
        for (int i = 0; i < count; ++i) {
            auto row = std::make_shared<menu::LiveWidget>(prefix + std::to_string(i), l);
            row->widget.class_name = "Window";
            // Row i starts at height * i: with a height of 20, row 2 gets the rect 0, 40, 100, 20.
            menu::property(row->widget, "geometry", "rect").values = {
                "0", menu::number_text(height * static_cast<float>(i)), "100", menu::number_text(height)};
            // These rows are made by hand after the page was started, so their runtime has to be
            // set here too.
            row->runtime = rt.get();
            // Each row goes into both lists: as a child it is part of the widget tree, and its
            // place in `items` is the row number that a hit reports.
            l->children.push_back(row);
            menu::LiveWidget::ListItem item;
            item.made = row;
            l->items.push_back(item);
        }
    }
    // Carries a drag from one call to the next: `started` is false again once it has ended, and
    // `travel` holds movement too short for a whole step.
    menu::PointerDrag state;
};

// The root is named "P", the name that box() maps to the page itself.
LayoutWidget page_of(const std::vector<LayoutWidget>& children) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (const auto& c : children) page.child(c);
    return page;
}

// Takes the parent by value and returns the filled copy, so calls can be nested to build a tree
// from the inside out.
LayoutWidget with(LayoutWidget parent, const std::vector<LayoutWidget>& children) {
    for (const auto& c : children) parent.child(c);
    return parent;
}

// Buttons A and B overlapping, a label inside A; a list L of three rows; a select box S of
// two items; a button G holding a select box S2; a scroll box SB with a focusable list SL,
// and a scroll box SB2 with a list that takes no focus.
LayoutWidget hit_page() {
    // Child rects are relative to their parent, while the boxes a kit adds later are in page
    // coordinates.
    LayoutWidget list = rect_widget("ListBox", "L", 0, 100, 100, 60).set("can_focus", 1.0);
    LayoutWidget select = with(rect_widget("SelectBox", "S", 200, 0, 100, 20),
                               {rect_widget("Window", "s0", 0, 0, 100, 20), rect_widget("Window", "s1", 0, 0, 100, 20)});
    // S2 has the same shape as S but sits inside a button. A hit on its item is therefore expected
    // to name the button G, not the select box.
    LayoutWidget inner = with(rect_widget("SelectBox", "S2", 0, 0, 100, 20),
                              {rect_widget("Window", "t0", 0, 0, 100, 20), rect_widget("Window", "t1", 0, 0, 100, 20)});
    LayoutWidget holder = with(rect_widget("Button", "G", 200, 100, 100, 40), {inner});
    LayoutWidget scroll = with(rect_widget("ScrollBox", "SB", 400, 0, 100, 100),
                               {rect_widget("Window", "dec_arrow", 0, 0, 10, 10),
                                rect_widget("ListBox", "SL", 0, 10, 100, 80).set("can_focus", 1.0).set("direction", 1.0)});
    // The list in this scroll box has can_focus 0, so its arrow has nothing to step and a hit on
    // it finds nothing.
    LayoutWidget scroll2 = with(rect_widget("ScrollBox", "SB2", 400, 200, 100, 100),
                                {rect_widget("Window", "dec_arrow", 0, 0, 10, 10),
                                 rect_widget("ListBox", "NL", 0, 10, 100, 80).set("can_focus", 0.0)});
    return page_of({with(rect_widget("Button", "A", 0, 0, 100, 20), {rect_widget("TextFace", "lab", 10, 5, 20, 10)}),
                    rect_widget("Button", "B", 50, 0, 100, 20), list, select, holder, scroll, scroll2});
}

// Lays out hit_page() as boxes, parents before children, so that the innermost widget ends up on
// top. The page must be started first, since rows_of() and box() look up live widgets.
struct HitKit : PointerKit {
    HitKit() {
        start(hit_page());
        rows_of("L", 3, 20, "r");
        rows_of("SL", 1, 20, "q");
        // This marks the list's item record, not the state of the row widget, so the hit test has
        // to consult the list to turn the row down.
        find("L")->items[2].insensitive = true;
        // The page box covers everything, so a miss inside 640 by 480 means that a widget was
        // found unfit, not that no box was there.
        box("P", 0, 0, 640, 480).box("A", 0, 0, 100, 20).box("lab", 10, 5, 20, 10).box("B", 50, 0, 100, 20);
        box("L", 0, 100, 100, 60).box("r0", 0, 100, 100, 20).box("r1", 0, 120, 100, 20).box("r2", 0, 140, 100, 20);
        box("S", 200, 0, 100, 20).box("s1", 200, 0, 100, 20);
        box("G", 200, 100, 100, 40).box("S2", 200, 100, 100, 20).box("t1", 200, 100, 100, 20);
        box("SB", 400, 0, 100, 100).box("dec_arrow", 400, 0, 10, 10);
        // Both scroll boxes have a child named dec_arrow. Looking it up by name alone would not
        // tell them apart, so this one is searched for inside SB2.
        boxes.push_back({find_in(find("SB2"), "dec_arrow").get(), menu::Rect{400, 200, 10, 10},
                         find_in(find("SB2"), "dec_arrow")});
        // Boxes without area over A's free corner.
        box("B", 0, 0, 0, 20).box("B", 0, 0, 20, 0);
        // Comparisons such as < and >= are false for NaN. A test that only rejects points past the
        // right or bottom edge would let this box through, and B would be hit in place of A.
        boxes.push_back({find("B").get(), menu::Rect{0, 0, NAN, NAN}, find("B")});
        boxes.push_back({find("B").get(), menu::Rect{0, 0, -5, -5}, find("B")});
    }
};

// One table covers every kind of hit outside an open option menu. An empty name stands for a null
// pointer and -1 for no row.
TEST(PointerHit, FindsTheTopmostFocusableThingInItsRole) {
    HitKit k;
    struct Case {
        const char* what;
        float x, y;
        Kind kind;
        const char* widget;
        const char* list;
        int row;
    };
    // Boxes are half open. B spans 50 to 150 across and 0 to 20 down, so (50, 0) is inside while x
    // = 150 and y = 20 are not. The insensitive row r2 gives no hit although the focusable list L
    // lies under it: the search stops there and doesn't fall through to the list.
    const Case cases[] = {
        {"the later of two overlapping boxes", 60, 5, Kind::widget, "B", "", -1},
        {"the left and top edges are inside", 50, 0, Kind::widget, "B", "", -1},
        {"the right edge is outside", 150, 5, Kind::none, "", "", -1},
        {"the bottom edge is outside", 60, 20, Kind::none, "", "", -1},
        {"empty boxes are never hit", 2, 2, Kind::widget, "A", "", -1},
        {"a label inside a button hits the button", 15, 8, Kind::widget, "A", "", -1},
        {"a list row", 5, 125, Kind::list_row, "r1", "L", 1},
        {"an insensitive list row", 5, 145, Kind::none, "", "", -1},
        {"an item of a select box", 205, 5, Kind::select_item, "s1", "S", 1},
        {"an item whose current item is no candidate", 205, 105, Kind::widget, "G", "", -1},
        {"an arrow of a scroll box with a focusable list", 402, 2, Kind::scroll_arrow, "dec_arrow", "SL", -1},
        {"an arrow of a scroll box without one", 402, 202, Kind::none, "", "", -1},
        {"the page background", 600, 400, Kind::none, "", "", -1},
    };
    // Nothing is tapped or hovered between the cases, so one kit serves the whole table.
    for (const Case& c : cases) {
        const PointerHit hit = k.hit(c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind) << c.what;
        EXPECT_EQ(hit.widget ? hit.widget->name : "", c.widget) << c.what;
        EXPECT_EQ(hit.list ? hit.list->name : "", c.list) << c.what;
        EXPECT_EQ(hit.row, c.row) << c.what;
    }
}

TEST(PointerHit, GoneWidgetsAndOddPositionsAreMissed) {
    HitKit k;
    // The other coordinate is always 5, which lies within A in both directions, so only the odd
    // value can cause the miss. 1e30 is finite but beyond every box.
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f};
    for (const float v : odd) {
        EXPECT_EQ(k.hit(v, 5).kind, Kind::none) << v;
        EXPECT_EQ(k.hit(5, v).kind, Kind::none) << v;
    }
    // A box whose widget went away is skipped for the one below it.
    std::shared_ptr<menu::LiveWidget> gone = k.find("B")->copy();
    // Added last and as large as the page, this box is on top everywhere and would win any hit if
    // its widget still counted.
    k.boxes.push_back({gone.get(), menu::Rect{0, 0, 640, 480}, gone});
    // Drops the last owner of the copy, which leaves the raw pointer in the box dangling. The hit
    // test must check that the widget lives before it reads through that pointer.
    gone.reset();
    EXPECT_EQ(k.hit(60, 5).widget->name, "B");
    // Without pages nothing is hit.
    k.rt->set_pages({});
    // The boxes still name widgets of the page that was taken away, so the runtime's pages have to
    // be consulted as well as the box list.
    EXPECT_EQ(k.hit(60, 5).kind, Kind::none);
    EXPECT_FALSE(k.tap(60, 5));
    EXPECT_TRUE(k.keys().empty());
}

// An option menu "Om" with four rows (row 2 insensitive) and a button "Other".
LayoutWidget option_page() {
    LayoutWidget list = rect_widget("Window", "vbox", 0, 0, 120, 80);
    // The rows are grandchildren of the popup, not direct children. Row i starts at 20 * i, so
    // with the menu at y = 200, o3 covers 260 to 280 on the page.
    for (int i = 0; i < 4; ++i) list.child(rect_widget("Button", "o" + std::to_string(i), 0, 20.0 * i, 120, 20));
    LayoutWidget popup = with(rect_widget("Window", "popup", 0, 0, 120, 80), {list});
    return page_of({with(rect_widget("OptionMenu", "Om", 100, 200, 120, 20), {popup}),
                    layout_button("Other", 300, 200, 40, 20)});
}

// Opens the menu with a real focus and accept, then clears what that queued or played, so a test
// sees only its own effects.
struct OptionPointerKit : PointerKit {
    OptionPointerKit() {
        start(option_page());
        focus("Om");
        press(Key::accept);
        find("o2")->set_state(menu::kStateInsensitive, true);
        clear();
        box("P", 0, 0, 640, 480).box("Other", 300, 200, 40, 20).box("Om", 100, 200, 120, 20);
        for (int i = 0; i < 4; ++i) box("o" + std::to_string(i), 100, 200.0f + 20.0f * static_cast<float>(i), 120, 20);
        // A button drawn over the insensitive row.
        box("Other", 100, 240, 120, 20);
        // The row is added again above the button, so at y = 245 the order from the top is o2,
        // Other, o2. The insensitive row must end the search before the button is reached.
        box("o2", 100, 240, 120, 20);
    }
};

TEST(PointerHit, AnOpenOptionMenuTakesEveryHit) {
    OptionPointerKit k;
    // The rest of the test means nothing unless accept really opened the menu, so a failure here
    // stops it.
    ASSERT_EQ(number(*k.find("Om"), "is_popuped"), 1);
    EXPECT_EQ(k.hit(310, 205).kind, Kind::none); // a normal button
    const PointerHit row = k.hit(105, 225);
    EXPECT_EQ(row.kind, Kind::option_row);
    EXPECT_EQ(row.widget->name, "o1");
    // For an option row, `list` is the option menu itself and `row` the position among its rows: y
    // = 225 is 25 below the top, which is row 1.
    EXPECT_EQ(row.list->name, "Om");
    EXPECT_EQ(row.row, 1);
    EXPECT_EQ(k.hit(105, 245).kind, Kind::none); // insensitive row over a focusable widget
}

// The ancestor answers of the hit test agree with the page's collected focus candidates.
void expect_same_candidates(menu::LiveWidget& page, const std::string& what) {
    const auto list = menu::focus_candidates(page, false);
    const menu::pointer::Candidates collected(list), lazy(page);
    EXPECT_EQ(lazy.open_menu(), collected.open_menu()) << what;
    EXPECT_EQ(lazy.empty(), list.empty()) << what;
    // Asks about every widget in the tree, not just the collected ones, so a widget wrongly taken
    // for a candidate shows up too. It is a std::function because a lambda can't otherwise call
    // itself by name.
    const std::function<void(menu::LiveWidget&)> each = [&](menu::LiveWidget& w) {
        EXPECT_EQ(lazy.has(&w), collected.has(&w)) << what << " " << w.name;
        for (const auto& c : w.children) each(*c);
    };
    each(page);
}

TEST(PointerHit, AncestorAnswersAgreeWithTheCollectedCandidates) {
    HitKit hits;
    expect_same_candidates(*hits.page(), "hit page");
    // A new current item, an insensitive button and a hidden scroll box each change who may take
    // the focus. The helper builds both sides afresh on each call, so no older answer is reused.
    hits.find("S")->set_property("index", script::Value::of_int(1));
    hits.find("A")->set_state(menu::kStateInsensitive, true);
    hits.find("SB")->set_property("visible", script::Value::of_int(0));
    expect_same_candidates(*hits.page(), "changed hit page");
    OptionPointerKit options;
    expect_same_candidates(*options.page(), "open option menu");
    options.find("o1")->set_state(menu::kStateInsensitive, true);
    expect_same_candidates(*options.page(), "an insensitive row");
    options.find("Om")->set_property("is_popuped", script::Value::of_int(0));
    expect_same_candidates(*options.page(), "closed option menu");
}

TEST(PointerTap, AnOpenPopupClosesOnTheBackgroundAndPointsAtAnotherRow) {
    OptionPointerKit k;
    // The cancel is only queued, so the menu is still open when the next tap comes.
    EXPECT_TRUE(k.tap(600, 400));
    EXPECT_EQ(k.keys(), std::vector<std::string>{"cancel"});
    k.clear();
    // y = 265 is 65 below the menu's top, and 65 / 20 gives row 3. The tap sets the index and the
    // focus directly and queues no key, so choosing the row would take another tap.
    EXPECT_TRUE(k.tap(105, 265));
    EXPECT_EQ(number(*k.find("Om"), "index"), 3);
    EXPECT_EQ(k.focus(), "o3");
    EXPECT_TRUE(k.keys().empty());
}

TEST(PointerTap, AFirstTapFocusesAndASecondAccepts) {
    PointerKit k;
    k.start(page_of({layout_button("A", 0, 0, 100, 20), layout_button("B", 200, 0, 100, 20)}));
    k.box("P", 0, 0, 640, 480).box("A", 0, 0, 100, 20).box("B", 200, 0, 100, 20);
    ASSERT_EQ(k.focus(), "A");
    // The focus is on A, so this tap only moves it and plays the cursor sound. The same tap again
    // finds B focused and queues accept, without another sound from the tap itself.
    EXPECT_TRUE(k.tap(210, 5));
    EXPECT_EQ(k.focus(), "B");
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    EXPECT_TRUE(k.keys().empty());
    EXPECT_TRUE(k.tap(210, 5));
    EXPECT_EQ(k.keys(), std::vector<std::string>{"accept"});
    EXPECT_EQ(k.sounds().size(), 1u);
    // The page's own navigation sound, and none for an empty one.
    k.page()->set_property("navigate_sound", script::Value::string("beep"));
    k.clear();
    k.tap(5, 5);
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(beep)"});
    // An empty name silences the move but doesn't prevent it: the focus still goes to B.
    k.page()->set_property("navigate_sound", script::Value::string(""));
    k.clear();
    k.tap(210, 5);
    EXPECT_EQ(k.focus(), "B");
    EXPECT_TRUE(k.sounds().empty());
}

TEST(PointerTap, ARowIsSelectedThenAccepted) {
    HitKit k;
    // The focus goes to the list, not to the row, and the row becomes its focus_index: y = 125
    // lies in r1, which covers 120 to 140. Once both are set, the same tap means accept.
    EXPECT_TRUE(k.tap(5, 125));
    EXPECT_EQ(k.focus(), "L");
    EXPECT_EQ(number(*k.find("L"), "focus_index"), 1);
    EXPECT_EQ(k.sounds(), std::vector<std::string>{"sound.play(cursor)"});
    EXPECT_TRUE(k.keys().empty());
    EXPECT_TRUE(k.tap(5, 125));
    EXPECT_EQ(k.keys(), std::vector<std::string>{"accept"});
}

TEST(PointerTap, AScrollArrowStepsItsList) {
    HitKit k;
    // One tap both focuses the list in the scroll box and queues the step; the arrow itself never
    // gets the focus.
    EXPECT_TRUE(k.tap(402, 2));
    EXPECT_EQ(k.focus(), "SL");
    EXPECT_EQ(k.keys(), std::vector<std::string>{"up"});
}

TEST(PointerTap, APageWithoutCandidatesStarts) {
    PointerKit k;
    k.start(page_of({rect_widget("TextFace", "T", 0, 0, 100, 20)}));
    k.box("P", 0, 0, 640, 480).box("T", 0, 0, 100, 20);
    // Nothing on this page can take the focus, so a tap anywhere on it counts as start. A single
    // focusable button is enough to turn that off, as the second kit shows.
    EXPECT_TRUE(k.tap(5, 5));
    EXPECT_EQ(k.keys(), std::vector<std::string>{"start"});
    // With a candidate, a tap on nothing does nothing.
    PointerKit other;
    other.start(page_of({layout_button("A", 0, 0, 100, 20)}));
    other.box("P", 0, 0, 640, 480);
    EXPECT_FALSE(other.tap(300, 300));
    EXPECT_TRUE(other.keys().empty());
}

TEST(PointerTap, AFocusedSliderStepsTowardTheTap) {
    PointerKit k;
    k.start(page_of({with(rect_widget("SliderBar", "Sl", 100, 100, 200, 20).set("direction", 0.0),
                          {rect_widget("Window", "pinch", 90, 0, 20, 20)})}));
    k.box("P", 0, 0, 640, 480).box("Sl", 100, 100, 200, 20);
    ASSERT_EQ(k.focus(), "Sl");
    // Places the pinch after the page has started and then reads its rect back, so the expected
    // edges come from the live geometry.
    k.find("pinch")->set_property("x", menu::prop_float(90));
    const menu::Rect pinch = k.find("pinch")->screen_rect();
    const float centre = pinch.x + pinch.width / 2;
    // Half the pinch, but at least 4 units: a pinch 20 wide gives 10, so with its centre at 200
    // the still zone runs from 190 to 210.
    const float tolerance = std::max(4.0f, pinch.width / 2);
    struct Case {
        float x;
        std::vector<std::string> keys;
    };
    // Both edges belong to the still zone: 190 and 210 queue nothing, 189 steps left and 211
    // right. The tap returns true in all four cases, so true doesn't mean that a key was queued.
    for (const Case& c : {Case{centre - tolerance - 1, {"left"}}, Case{centre + tolerance + 1, {"right"}},
                          Case{centre + tolerance, {}}, Case{centre - tolerance, {}}}) {
        k.clear();
        EXPECT_TRUE(k.tap(c.x, 105)) << c.x;
        EXPECT_EQ(k.keys(), c.keys) << c.x - centre;
    }
}

TEST(PointerTap, AFocusedScaleBarWithAClosedPopupAccepts) {
    PointerKit k;
    k.start(page_of({with(rect_widget("ScaleBar", "Sc", 100, 100, 200, 20).set("horizontal", 1.0),
                          {rect_widget("Window", "popup", 0, 0, 200, 20), rect_widget("Window", "pinch", 90, 0, 20, 20)})}));
    k.box("P", 0, 0, 640, 480).box("Sc", 100, 100, 200, 20);
    ASSERT_EQ(k.focus(), "Sc");
    // With the popup closed, the place along the bar doesn't matter: left of the pinch, on it and
    // right of it all give accept.
    for (const float x : {105.0f, 200.0f, 295.0f}) {
        k.clear();
        EXPECT_TRUE(k.tap(x, 105));
        EXPECT_EQ(k.keys(), std::vector<std::string>{"accept"}) << x;
    }
    // Open: near the popup's pinch accepts, beside it steps, and a tap off the bar accepts.
    k.find("Sc")->set_property("is_popuped", script::Value::of_int(1));
    // Moves the pinch from the bar into the popup, where an open bar is expected to have it, and
    // then sets its x again.
    k.find("popup")->append(k.find("Sc")->child("pinch"), nullptr);
    k.find("pinch")->set_property("x", menu::prop_float(90));
    struct Case {
        float x, y;
        std::vector<std::string> keys;
    };
    // The keys are only queued, so the bar stays open from case to case. The pinch's centre is at
    // 200, which makes 150 a step left and 250 a step right.
    for (const Case& c : {Case{200, 105, {"accept"}}, Case{150, 105, {"left"}}, Case{250, 105, {"right"}},
                          Case{600, 400, {"accept"}}}) {
        k.clear();
        EXPECT_FALSE(k.hover(c.x, c.y)); // hovering never acts on an open bar
        EXPECT_TRUE(k.tap(c.x, c.y));
        EXPECT_EQ(k.keys(), c.keys) << c.x;
    }
}

// A vertical list "L" of `rows` rows of 16 in a frame of 160, and a button "Other".
struct ListPointerKit : PointerKit {
    // The button comes first and so has the focus at the start, which lets tests see whether the
    // list takes it. Direction 1 steps up and down, 0 left and right.
    explicit ListPointerKit(int rows, double direction = 1) {
        LayoutWidget list = rect_widget("ListBox", "L", 0, 0, 200, 160).set("can_focus", 1.0).set("direction", direction);
        start(page_of({layout_button("Other", 300, 0, 10, 10), list}));
        rows_of("L", rows, 16, "r");
        find("L")->set_property("focus_index", script::Value::of_int(0));
        box("P", 0, 0, 640, 480).box("Other", 300, 0, 10, 10).box("L", 0, 0, 200, 160);
        // Ten rows of 16 fill the frame of 160 exactly. Row 10 would start at 160, outside it, so
        // later rows get no box.
        for (int i = 0; i < rows && i < 10; ++i) box("r" + std::to_string(i), 0, 16.0f * static_cast<float>(i), 200, 16);
        clear();
    }
};

TEST(PointerHover, MovesTheSelectionOnlyWhenAllRowsFit) {
    ListPointerKit fits(10);
    ASSERT_EQ(fits.focus(), "Other");
    // y = 40 lies in row 2, which covers 32 to 48.
    EXPECT_TRUE(fits.hover(5, 40));
    EXPECT_EQ(number(*fits.find("L"), "focus_index"), 2);
    EXPECT_EQ(fits.focus(), "L");
    // Within half a unit still fits.
    ListPointerKit close(10);
    // Even ten gaps of 0.04 add only 0.4 to the 160 units of rows, which is under the half unit
    // allowed.
    close.find("L")->set_property("spacing", menu::prop_float(0.04f));
    EXPECT_TRUE(close.hover(5, 40));
    // Eleven rows need 176 units in a frame of 160, so hovering leaves the selection and the focus
    // alone.
    ListPointerKit over(11);
    EXPECT_FALSE(over.hover(5, 40));
    EXPECT_EQ(number(*over.find("L"), "focus_index"), 0);
    EXPECT_EQ(over.focus(), "Other");
    EXPECT_TRUE(over.keys().empty());
}

TEST(PointerHover, FocusesButtonsButNotInsideScrollers) {
    for (const char* scroller : {"ScrollBox", "ScrollWindow"}) {
        PointerKit k;
        k.start(page_of({layout_button("A", 0, 0, 100, 20),
                         with(rect_widget(scroller, "Sc", 0, 100, 200, 100), {layout_button("In", 0, 0, 100, 20)})}));
        k.box("P", 0, 0, 640, 480).box("A", 0, 0, 100, 20).box("Sc", 0, 100, 200, 100).box("In", 0, 100, 100, 20);
        // Starts with the focus inside the scroller, so that hovering A has a change to make.
        // Hovering "In" afterwards must not bring the focus back.
        k.focus("In");
        EXPECT_TRUE(k.hover(5, 5)) << scroller;
        EXPECT_EQ(k.focus(), "A");
        EXPECT_FALSE(k.hover(5, 105)) << scroller;
        EXPECT_EQ(k.focus(), "A") << scroller;
    }
}

TEST(PointerWheel, StepsTheListUnderThePointerAtMostEightKeys) {
    struct Case {
        float amount;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> eight_up(8, "up"), eight_down(8, "down");
    // A positive amount steps up and a negative one down. Fractions are dropped, so -3.7 gives
    // three keys, but 0.4 still gives one. Converting 1e30 or an infinity to an integer is
    // undefined in C++, so the limit of eight has to apply before any conversion. Zero and NaN do
    // nothing and return false.
    for (const Case& c : {Case{1, {"up"}}, Case{-3.7f, {"down", "down", "down"}}, Case{0.4f, {"up"}},
                          Case{20, eight_up}, Case{1e30f, eight_up}, Case{-INFINITY, eight_down}, Case{0, {}},
                          Case{NAN, {}}}) {
        ListPointerKit k(20);
        const bool acted = k.wheel(5, 5, c.amount);
        EXPECT_EQ(acted, !c.keys.empty()) << c.amount;
        EXPECT_EQ(k.keys(), c.keys) << c.amount;
        if (!c.keys.empty()) {
            EXPECT_EQ(k.focus(), "L") << c.amount;
        }
    }
    // A horizontal list steps left and right; away from any list the focused list takes it.
    ListPointerKit across(20, 0);
    across.focus("L");
    // (600, 400) lies on the page background, so the list is found through the focus.
    across.wheel(600, 400, -2);
    EXPECT_EQ(across.keys(), (std::vector<std::string>{"right", "right"}));
}

TEST(PointerDrag, StepsAListByRowsAndKeepsTheRest) {
    ListPointerKit k(20);
    // Moving up by 40 units over rows of 16 gives two steps down and leaves 40 - 32 = 8 in
    // `travel`.
    EXPECT_TRUE(k.drag(5, 100, 5, 60, false)); // 2.5 rows up
    EXPECT_EQ(k.keys(), (std::vector<std::string>{"down", "down"}));
    EXPECT_FLOAT_EQ(k.state.travel, 8);
    k.clear();
    // Only the movement since the last call counts: 60 to 52 adds 8 to the 8 left over, which
    // makes one whole row.
    k.drag(5, 100, 5, 52, false); // the half row left plus half a row
    EXPECT_EQ(k.keys(), std::vector<std::string>{"down"});
    k.clear();
    // The pointer hasn't moved since the last call, so ending the drag queues nothing more.
    k.drag(5, 100, 5, 52, true);
    EXPECT_FALSE(k.state.started);
    EXPECT_TRUE(k.keys().empty());
    // Smaller rows step by 8 units at least.
    ListPointerKit small(20);
    small.find("L")->cell_height = 4;
    // 7 units are less than the least step of 8, although they exceed a row of 4. One more unit
    // completes the step.
    small.drag(5, 100, 5, 93, false);
    EXPECT_TRUE(small.keys().empty());
    small.drag(5, 100, 5, 92, false);
    EXPECT_EQ(small.keys(), std::vector<std::string>{"down"});
    // A huge or odd drag gives at most eight keys and leaves no debt.
    ListPointerKit far(20);
    far.drag(5, 100, 5, -1e30f, false);
    EXPECT_EQ(far.keys().size(), 8u);
    // Movement beyond the eighth key is dropped, so less than one row remains. Otherwise every
    // later move would go on sending keys.
    EXPECT_LT(std::fabs(far.state.travel), 16);
    far.clear();
    far.drag(5, 100, 5, NAN, false);
    EXPECT_TRUE(far.keys().empty());
}

TEST(PointerDrag, AGonePageEndsTheDragsEffect) {
    ListPointerKit k(20);
    // 10 units are less than a row of 16, so the drag is under way with some travel kept when its
    // list disappears.
    k.drag(5, 100, 5, 90, false);
    k.rt->pages().back()->remove(k.find("L"));
    k.boxes.clear();
    k.rt->set_pages({});
    k.clear();
    EXPECT_FALSE(k.drag(5, 100, 5, 0, false));
    EXPECT_TRUE(k.keys().empty());
    // The end must reset the state even with no page left, or the next drag would start out as a
    // continuation of this one.
    k.drag(5, 100, 5, 0, true);
    EXPECT_FALSE(k.state.started);
}

// A scroll window 100 by 100 whose space is 100 by 300 and holds three buttons.
struct PanKit : PointerKit {
    PanKit() {
        // The space is 300 high in a clip of 100, so its y can run from 0 down to 100 - 300 =
        // -200. Across, both are 100 wide and there is no room to move.
        LayoutWidget space = with(rect_widget("Window", "space", 0, 0, 100, 300),
                                  {layout_button("W0", 0, 0, 100, 20), layout_button("W1", 0, 100, 100, 20),
                                   layout_button("W2", 0, 250, 100, 20)});
        LayoutWidget clip = with(rect_widget("Window", "clip", 0, 0, 100, 100), {space});
        start(page_of({with(rect_widget("ScrollWindow", "SW", 0, 0, 100, 100), {clip})}));
        box("P", 0, 0, 640, 480).box("SW", 0, 0, 100, 100).box("W0", 0, 0, 100, 20);
        clear();
    }
    // Looks the widget up anew on each call, so it gives the position after the latest drag.
    menu::Rect space() const { return *find("space")->geometry(); }
};

TEST(PointerDrag, PansAScrollWindowWithinItsSpace) {
    PanKit k;
    ASSERT_EQ(k.focus(), "W0");
    EXPECT_TRUE(k.drag(50, 50, 30, 20, false));
    EXPECT_EQ(k.space().x, 0); // fits across
    EXPECT_EQ(k.space().y, -30);
    // The window carries this mark from the first move until the drag ends.
    EXPECT_EQ(number(*k.find("SW"), "pointer_pan"), 1);
    k.drag(50, 50, 30, -1000, false);
    EXPECT_EQ(k.space().y, -200);
    k.drag(50, 50, 30, 5000, false);
    EXPECT_EQ(k.space().y, 0);
    // Goes past the lower limit and ends in the same call, so the limit has to hold before the
    // focus is chosen from the final position.
    k.drag(50, 50, 30, -215, true);
    EXPECT_EQ(k.space().y, -200);
    EXPECT_EQ(number(*k.find("SW"), "pointer_pan"), 0);
    // With the space at -200, the centres of W0, W1 and W2 lie at -190, -90 and 60. The clip's
    // centre is at 50, so W2 is only 10 away.
    EXPECT_EQ(k.focus(), "W2"); // its centre lies nearest the clip's
    EXPECT_TRUE(k.keys().empty());
}

TEST(PointerInput, NothingActsWhileInputIsBlockedButAPanEnds) {
    for (const bool by_mask : {true, false}) {
        PanKit k;
        // The pan begins before input is blocked, so that its mark is set and there is something
        // to end.
        k.drag(50, 50, 50, 20, false);
        if (by_mask) {
            k.context->set("event_mask", script::Value::of_int(0));
        } else {
            auto t = menu::make_transition("MColorTransition");
            k.context->set("transition", t->as_value());
            t->pan(0);
            // Runs the transition until it covers the page fully. The assertion makes sure of
            // that, as the checks below depend on it.
            for (int i = 0; i < 17; ++i) k.rt->update();
            ASSERT_EQ(k.rt->fade_cover(), 1.0f);
        }
        k.clear();
        EXPECT_FALSE(k.tap(50, 10));
        EXPECT_FALSE(k.hover(50, 10));
        EXPECT_FALSE(k.wheel(50, 10, 1));
        menu::pointer_back(*k.rt);
        EXPECT_TRUE(k.keys().empty());
        EXPECT_TRUE(k.sounds().empty());
        // Tap, hover, wheel and back are refused, but the end of a drag must still get through, or
        // the window would keep its pan mark after the pointer has gone.
        k.drag(50, 50, 50, 0, true);
        EXPECT_EQ(number(*k.find("SW"), "pointer_pan"), 0) << by_mask;
    }
    // The same call on a kit with nothing blocked queues cancel, which shows that the empty queue
    // in the loop came from the block.
    PanKit k;
    menu::pointer_back(*k.rt);
    EXPECT_EQ(k.keys(), std::vector<std::string>{"cancel"});
}

} // namespace
} // namespace kelv::test
