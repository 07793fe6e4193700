/*
 * Checks how pages open and close, how focus moves between widgets, and which events and sounds
 * that causes. Most tests start a small project through FocusKit, act on the runtime directly, and
 * compare its queue of events, its sound calls or its notes. Focus is changed first and announced
 * later: queue_focus_events() compares the present focus with what was last announced. The last
 * part calls choose_navigation() alone, with a table of rectangles and settings, so the geometry
 * is tested without widgets.
 */
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelv::test {
namespace {

using menu::FocusCandidate;
using menu::Key;
using menu::Rect;
using menu::Runtime;
using script::Value;

// Lists the names of the events still waiting in the queue, in queue order.
std::vector<std::string> event_names(const Runtime& rt) {
    std::vector<std::string> out;
    for (const auto& e : rt.events()) out.push_back(e.name);
    return out;
}

std::vector<std::string> sounds(const Runtime& rt) {
    std::vector<std::string> out;
    for (const auto& c : rt.sound_calls()) out.push_back(c.text());
    return out;
}

// A page with three 10 by 10 buttons in a row at x = 0, 20 and 40, which leaves gaps of 10 between
// them. Opening it puts the focus on A.
LayoutWidget row_page(const std::string& name) {
    LayoutWidget page("RootWindow");
    page.set("name", name)
        .child(layout_button("A", 0, 0, 10, 10))
        .child(layout_button("B", 20, 0, 10, 10))
        .child(layout_button("C", 40, 0, 10, 10));
    return page;
}

// Holds a kit and the runtime made from it. `rt` is declared last, so it is destroyed before the
// kit.
struct FocusKit {
    RuntimeKit disc;
    std::unique_ptr<Runtime> rt;

    // The project's files must be in the kit and the render context in place before the project
    // starts, since starting it opens the first page.
    Runtime& start(const LayoutWidget& root, const std::string& listing = {}) {
        disc.add_project("p", root, listing);
        rt = disc.runtime();
        give_render_context(*rt);
        rt->start_project("p", "");
        return *rt;
    }
};

TEST(MenuRuntimeFocus, OpeningAnOpenPageDoesNothingAndReplaceClosesTheOthers) {
    LayoutWidget music = row_page("Music");
    music.set("bgm", std::string("title"));
    FocusKit k;
    Runtime& rt = k.start(layout_root("Root", {row_page("First"), music, row_page("Third")}));
    ASSERT_EQ(rt.pages().size(), 1u);
    auto page = rt.root()->child("Music");
    rt.open_page(page, false);
    // A copy taken after the first opening. The second opening of the same page must add no note,
    // no sound and no page.
    const auto notes = rt.notes();
    rt.open_page(page, false);
    EXPECT_EQ(rt.notes(), notes);
    EXPECT_EQ(sounds(rt), std::vector<std::string>{"sound.keepMusic(title)"});
    EXPECT_EQ(rt.pages().size(), 2u);
    // The second argument asks for the page to replace the others, so both First and Music close
    // and Third alone remains.
    rt.open_page(rt.root()->child("Third"), true);
    ASSERT_EQ(rt.pages().size(), 1u);
    EXPECT_EQ(rt.pages()[0]->name, "Third");
    EXPECT_TRUE(std::find(rt.notes().begin(), rt.notes().end(), "page Music closed") != rt.notes().end());
    EXPECT_TRUE(std::find(rt.notes().begin(), rt.notes().end(), "page First closed") != rt.notes().end());
}

TEST(MenuRuntimeFocus, AFailingInitializeLeavesThePageWithoutFocus) {
    FocusKit k;
    Runtime& rt = k.start(layout_root("Root", {row_page("First"), row_page("Broken")}), R"(
MODULE_DEFINE Root Broken x
FUNCTION_DEFINE onInitialize(c)
  INT_CONST 5
  CALL 0
end
SET_STATE 0
)");
    auto page = rt.root()->child("Broken");
    rt.open_page(page, false);
    EXPECT_EQ(rt.pages().back(), page);
    // The page stays open after the error but gets no focus, while the page below keeps its own.
    EXPECT_EQ(page->focus_widget.lock(), nullptr);
    EXPECT_EQ(rt.notes().back(), "script error in Root::Broken::onInitialize: onInitialize:5: not a function: 5");
    EXPECT_NE(rt.root()->child("First")->focus_widget.lock(), nullptr);
}

TEST(MenuRuntimeFocus, FocusCallsAreQueuedOncePerChange) {
    FocusKit k;
    Runtime& rt = k.start(layout_root("Root", {row_page("Page")}));
    auto page = rt.pages().back();
    rt.clear_events();
    // Forgets what was announced while the page opened, so that the focus on A counts as new in
    // the next call.
    rt.forget_top_focus();
    page->announced_focus.reset();
    rt.queue_focus_events();
    EXPECT_EQ(event_names(rt), (std::vector<std::string>{"Root::Page::A::onFocusEnter", "Root::Page::A::onEnter"}));
    rt.clear_events();
    rt.set_focus(*page, page->child("B"));
    // The mask 6 covers two state bits. Both are set on the focused widget and on its page, and
    // both are cleared on the widget that loses the focus.
    EXPECT_EQ(page->child("B")->state & 6u, 6u);
    EXPECT_EQ(page->child("A")->state & 6u, 0u);
    EXPECT_EQ(page->state & 6u, 6u);
    rt.queue_focus_events();
    EXPECT_EQ(event_names(rt),
              (std::vector<std::string>{"Root::Page::A::onFocusLeave", "Root::Page::B::onFocusEnter",
                                        "Root::Page::A::onLeave", "Root::Page::B::onEnter"}));
    rt.clear_events();
    rt.set_focus(*page, page->child("C"));
    // The focus goes to C and back to B before anything is queued. B is what was announced last,
    // so no event follows.
    rt.set_focus(*page, page->child("B"));
    rt.queue_focus_events();
    EXPECT_TRUE(rt.events().empty());
}

TEST(MenuRuntimeFocus, ThePagesHandlersGetTheEnterEvent) {
    FocusKit k;
    // The parts are set up by hand here because the recorder must be defined before
    // start_project(), and FocusKit::start leaves no room for that.
    k.disc.add_project("p", layout_root("Root", {row_page("Page")}), R"(
MODULE_DEFINE Root Page x
FUNCTION_DEFINE onFocusEnter(c, e)
  VARIABLE_PUSH main record 2
  EVAL
  VARIABLE_PUSH e 1
  EVAL
  VARIABLE_PUSH e 1
  EVAL
  ATTRIBUTE_PUSH widget
  CALL 2
  POP
  INT_CONST 1
  POP
end
SET_STATE 0
)");
    k.rt = k.disc.runtime();
    std::vector<std::string> log;
    define_recorder(*k.rt, "record", log);
    give_render_context(*k.rt);
    k.rt->start_project("p", "");
    // The focus events are queued until update() runs their handlers.
    k.rt->update();
    EXPECT_EQ(log, std::vector<std::string>{"<MFocusEnterEvent> <Button Root::Page::A>"});
}

TEST(MenuRuntimeFocus, NavigationMovesAlongTheRowWithItsSound) {
    FocusKit k;
    LayoutWidget quiet = row_page("Quiet");
    quiet.set("navigate_sound", std::string(""));
    Runtime& rt = k.start(layout_root("Root", {row_page("Page"), quiet}));
    auto page = rt.pages().back();
    // With no focus on the page, the first key just picks a widget, here A, and makes no sound.
    page->focus_widget.reset();
    rt.navigate(Key::right);
    EXPECT_EQ(rt.focused(), page->child("A").get());
    EXPECT_TRUE(rt.sound_calls().empty());
    rt.navigate(Key::right);
    EXPECT_EQ(rt.focused(), page->child("B").get());
    EXPECT_EQ(sounds(rt), std::vector<std::string>{"sound.play(cursor)"});
    rt.navigate(Key::left);
    // From B the first left reaches A and the second wraps round to C at the other end.
    rt.navigate(Key::left);
    EXPECT_EQ(rt.focused(), page->child("C").get());
    EXPECT_EQ(rt.cursor_widget(), rt.focused());
    rt.open_page(rt.root()->child("Quiet"), true);
    rt.navigate(Key::right);
    EXPECT_EQ(rt.focused(), rt.root()->child("Quiet")->child("B").get());
    // One move to the right and two to the left made three sounds. The move on Quiet adds none.
    EXPECT_EQ(rt.sound_calls().size(), 3u);
}

// One call of choose_navigation(). `candidates` includes the origin itself, and `expected` is an
// index into that list, or -1 when there is nowhere to go.
struct NavCase {
    const char* name;
    Key key;
    Rect origin;
    std::vector<std::pair<Rect, std::int32_t>> candidates; // rectangle and group
    menu::NavigateSettings settings;
    int expected;
};

class MenuNavigate : public ::testing::TestWithParam<NavCase> {};

TEST_P(MenuNavigate, ChoosesTheCandidate) {
    std::vector<FocusCandidate> candidates;
    for (const auto& [rect, group] : GetParam().candidates) {
        FocusCandidate c;
        c.depth = group;
        // The table gives one rectangle per candidate, so all three rectangles of the candidate
        // are the same here.
        c.rect = c.source = c.target = rect;
        candidates.push_back(c);
    }
    // Finds the origin among the candidates by comparing all four numbers. It would stay -1 if the
    // origin were not in the list.
    std::ptrdiff_t origin_index = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Rect& r = candidates[i].rect;
        const Rect& o = GetParam().origin;
        if (r.x == o.x && r.y == o.y && r.width == o.width && r.height == o.height) origin_index = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_EQ(menu::choose_navigation(GetParam().key, GetParam().origin, origin_index, candidates, GetParam().settings),
              GetParam().expected);
}

const Rect kA{0, 0, 10, 10}, kB{20, 0, 10, 10}, kC{40, 0, 10, 10};
// The cases show what the three settings mean in order: the clip angle, whether to measure from
// the leading edge, and whether to wrap round.
const menu::NavigateSettings kDefault{};
const menu::NavigateSettings kNoWrap{0, false, false};
const menu::NavigateSettings kClip45{45, false, true};
const menu::NavigateSettings kFront{0, true, true};
const menu::NavigateSettings kClip45NoWrap{45, false, false};

// For the diagonal, the gap is 20 sideways and 30 upwards, within 45 degrees; the steep one has 80
// sideways and 5 upwards. In the tie, an offset of 1 beats one of 3. From a 100 wide origin,
// moving right by default measures from x = 0 and takes the candidate at 60, but from the front
// edge at 100 that one lies behind, so 120 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuNavigate,
    ::testing::Values(
        NavCase{"row_right_to_the_nearest", Key::right, kA, {{kA, 0}, {kB, 0}, {kC, 0}}, kDefault, 1},
        NavCase{"row_left", Key::left, kC, {{kA, 0}, {kB, 0}, {kC, 0}}, kDefault, 1},
        NavCase{"row_wraps_by_default", Key::right, kC, {{kA, 0}, {kB, 0}, {kC, 0}}, kDefault, 0},
        NavCase{"row_stops_without_wraparound", Key::right, kC, {{kA, 0}, {kB, 0}, {kC, 0}}, kNoWrap, -1},
        NavCase{"diagonal_unreached_with_clip_0", Key::up, {0, 100, 10, 10}, {{{0, 100, 10, 10}, 0}, {{30, 60, 10, 10}, 0}},
                kDefault, -1},
        NavCase{"diagonal_reached_with_clip_45", Key::up, {0, 100, 10, 10}, {{{0, 100, 10, 10}, 0}, {{30, 60, 10, 10}, 0}},
                kClip45, 1},
        NavCase{"steep_diagonal_beyond_clip_45", Key::up, {0, 100, 10, 10}, {{{0, 100, 10, 10}, 0}, {{90, 90, 10, 5}, 0}},
                kClip45NoWrap, -1},
        NavCase{"focused_scroll_group_beats_nearer", Key::right, kA, {{kA, 1}, {kB, 0}, {{100, 0, 10, 10}, 1}}, kDefault, 2},
        NavCase{"laterally_nearer_wins_a_tie", Key::right, kA, {{kA, 0}, {{20, 3, 10, 10}, 0}, {{20, -1, 10, 10}, 0}},
                kDefault, 2},
        NavCase{"earlier_wins_a_full_tie", Key::right, kA, {{kA, 0}, {kB, 0}, {kB, 0}}, kDefault, 1},
        NavCase{"trailing_edge_by_default", Key::right, {0, 0, 100, 10},
                {{{0, 0, 100, 10}, 0}, {{60, 0, 10, 10}, 0}, {{120, 0, 10, 10}, 0}}, kDefault, 1},
        NavCase{"leading_edge_with_start_front", Key::right, {0, 0, 100, 10},
                {{{0, 0, 100, 10}, 0}, {{60, 0, 10, 10}, 0}, {{120, 0, 10, 10}, 0}}, kFront, 2},
        NavCase{"down_column", Key::down, kA, {{kA, 0}, {{0, 30, 10, 10}, 0}, {{0, 15, 10, 10}, 0}}, kDefault, 2},
        NavCase{"nothing_ahead_nothing_behind", Key::up, kA, {{kA, 0}}, kDefault, -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::test
