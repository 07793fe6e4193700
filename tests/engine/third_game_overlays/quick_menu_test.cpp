/*
 * Drives a QuickMenu over a small two-page menu held in memory, and checks the free rule functions
 * around it. The rule tests call those functions directly with plain values; the menu tests load
 * the pages through a reader callback, feed button states frame by frame and look at the Choice
 * that comes back. A menu must settle after loading or changing page before a press counts, which
 * the Quick helper takes care of. The drawing tests use a software canvas and either read pixels
 * back or inspect the draw list with its text overrides.
 */
#include "engine/third_game_overlays/quick_menu.h"

#include "engine/gs/game_fonts.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/engine/third_game_menus/menu_flow_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace kelv::test;
using torv::race::QuickMenu;
using torv::race::QuickMenuItems;
using torv::race::ResultRow;
using Choice = QuickMenu::Choice;

TEST(QuickMenuRules, Actions) {
    EXPECT_EQ(torv::race::quick_menu_action("qm_try_again"), torv::race::quick_menu_action("qm_start"));
    EXPECT_EQ(torv::race::quick_menu_action("qm_start"), 1);
    EXPECT_EQ(torv::race::quick_menu_action("qm_exit"), 14);
    EXPECT_EQ(torv::race::quick_menu_action("qm_no"), 16);
    // Names match exactly: a trailing space makes this an unknown command, which gives 0 just as
    // the empty name does.
    EXPECT_EQ(torv::race::quick_menu_action("qm_exit "), 0);
    EXPECT_EQ(torv::race::quick_menu_action(""), 0);
}

TEST(QuickMenuRules, ItemRulesFollowTheRun) {
    QuickMenuItems items;
    // One items object goes through the whole test, so each expectation rests on the calls before
    // it, and a new visit or run has to overwrite what the last one set.
    items.visit(2, true, false);
    EXPECT_FALSE(items.enabled("setting"));
    EXPECT_FALSE(items.enabled("load_setting"));
    items.visit(0, true, false);
    EXPECT_TRUE(items.enabled("save_setting"));
    items.visit(6, true, true);
    EXPECT_FALSE(items.enabled("free_session"));
    EXPECT_FALSE(items.enabled("replay")) << "no replay before a run";
    items.after_run(5, false, true, false);
    EXPECT_FALSE(items.enabled("save_replay"));
    EXPECT_TRUE(items.enabled("data_logger"));
    items.after_run(1, true, false, true);
    EXPECT_TRUE(items.enabled("replay"));
    EXPECT_TRUE(items.enabled("save_ghost")) << "extras stay";
    EXPECT_TRUE(items.enabled("exit"));
    items.after_run(7, true, false, true);
    EXPECT_FALSE(items.enabled("exit"));
    EXPECT_FALSE(items.enabled("save_game"));
    // A name without a rule counts as enabled, so a page may hold items the rules know nothing of.
    EXPECT_TRUE(items.enabled("anything_else"));
}

TEST(QuickMenuRules, PauseExitsAndPractice) {
    using torv::race::PauseExitRun;
    // The limit is strict: exactly 1.0 does not finish the run and 1.01 does. The third field set
    // to true blocks it even at 2.0.
    EXPECT_FALSE(torv::race::pause_exit_finishes({4, true, false, 0, 1.0f}));
    EXPECT_TRUE(torv::race::pause_exit_finishes({4, true, false, 0, 1.01f}));
    EXPECT_FALSE(torv::race::pause_exit_finishes({4, true, true, 0, 2.0f}));
    // With 3 in the first field the fourth field decides: 1 finishes, 0 does not. With 1 in the
    // first field, further down, even 5 in both of the last fields finishes nothing.
    EXPECT_TRUE(torv::race::pause_exit_finishes({3, false, false, 1, 0}));
    EXPECT_FALSE(torv::race::pause_exit_finishes({3, false, false, 0, 0}));
    EXPECT_FALSE(torv::race::pause_exit_finishes({1, true, false, 5, 5}));
    EXPECT_EQ(torv::race::exit_finish_overlay_delay({4}), 0.1);
    EXPECT_EQ(torv::race::exit_finish_overlay_delay({3}), 5.0);

    const std::vector<std::uint32_t> times{300, 200, 200, 359999999};
    // The result gives each entry its place, not the entries in order: 300 is third, so entry 0
    // gets 2. The two equal times keep their entry order and get 0 and 1.
    EXPECT_EQ(torv::race::practice_grid(times), (std::vector<std::int32_t>{2, 0, 1, 3}));
    EXPECT_TRUE(torv::race::practice_regrids(times));
    // A valid time somewhere in the list is not enough: here the second entry has one, but the
    // first does not, and the grid stays.
    EXPECT_FALSE(torv::race::practice_regrids(std::vector<std::uint32_t>{359999999, 1}));
    EXPECT_FALSE(torv::race::practice_regrids({}));
    std::vector<ResultRow> rows(3);
    // Car -1 reads entry 0 of the times, 300 ms, while other cars index the list directly. Car 7
    // lies past its four entries and gets the blank digits instead of a read out of range.
    rows[0].car = -1;
    rows[1].car = 1;
    rows[2].car = 7;
    torv::race::practice_list_times(rows, times);
    EXPECT_EQ(rows[0].time, "0'00.300");
    EXPECT_EQ(rows[1].time, "0'00.200");
    EXPECT_EQ(rows[2].time, "\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f") << "no such entry";
}

TEST(QuickMenuRules, ResultListsAndColumns) {
    std::vector<ResultRow> rows(2);
    rows[1].player = true;
    rows[1].name = "me";
    // Five rows against two, so the size alone tells which list was returned.
    const std::vector<ResultRow> other(5);
    using torv::race::ResultList;
    // With the flag true the rows come back as they are, even for the blank list. With it false
    // the blank list hides name, time and the player mark, and the alternative list falls back to
    // the rows when its pointer is null.
    EXPECT_EQ(torv::race::result_menu_list(ResultList::blank, true, rows, nullptr)[1].name, "me");
    const auto blank = torv::race::result_menu_list(ResultList::blank, false, rows, nullptr);
    EXPECT_EQ(blank[1].name, "---");
    EXPECT_FALSE(blank[1].player);
    EXPECT_EQ(blank[1].time, "\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f");
    EXPECT_EQ(torv::race::result_menu_list(ResultList::alternative, false, rows, &other).size(), 5u);
    EXPECT_EQ(torv::race::result_menu_list(ResultList::alternative, false, rows, nullptr).size(), 2u);

    // Numbers in names and labels count from one and rows from zero, so qm_list_time12 is row 11
    // and rank6_name row 5. Column 0 means the element is no list cell: number 0, a missing number
    // or extra letters after the name all lead there. The last case has both a matching name and a
    // matching label, and the label wins: column 3, row 1 instead of column 1, row 5.
    struct Case {
        const char* name;
        const char* label;
        std::int32_t column, row;
    } cases[] = {{"x", "qm_list_car_name3", 1, 2}, {"x", "qm_list_time12", 2, 11}, {"x", "qm_pt1", 3, 0},
                 {"rank6_name", nullptr, 1, 5},    {"rank10_time", nullptr, 2, 9},  {"rank0_name", nullptr, 0, -1},
                 {"rank_name", nullptr, 0, -1},    {"rank6_names", nullptr, 0, -1}, {"x", "qm_pt", 0, -1},
                 {"x", "qm_ptx", 0, -1},           {"rank6_name", "qm_pt2", 3, 1}};
    for (const Case& c : cases) {
        torv::menu::Element e;
        e.name = c.name;
        if (c.label) e.text = c.label;
        std::int32_t row = 99;
        EXPECT_EQ(torv::race::quick_menu_column(e, row), c.column) << c.name << " " << (c.label ? c.label : "");
        // For an element that is no list cell the row is not compared, so the -1 in those cases
        // carries no promise about what the function leaves there.
        if (c.column) {
            EXPECT_EQ(row, c.row) << c.name;
        }
    }
}

// root: resume (a command on the root page), more (opens "sub"), exit and save_game; sub: retry
// (a command elsewhere) and done (finishes the menu).
std::vector<PageSpec> quick_pages() {
    // The second value of an item is its kind, as the tests use it: 0 gives a command, 1 opens the
    // page named last, 2 finishes the menu. Item order matters too, since a test asks the
    // controller for items 0 and 2 by index.
    PageSpec root{"root"};
    root.flags = 0x0100; // cancel leaves the menu
    root.items = {{"resume", 0, "qm_start"}, {"more", 1, "", "sub"}, {"exit", 0, "qm_exit"}, {"save_game", 0, "qm_save_game"}};
    // These three elements exist for the player row test: a place number, a name cell in the sixth
    // row and a time cell in the second. Their own texts show whenever no override replaces them.
    root.edit = [](std::vector<FixElement>& elements) {
        FixElement no6{"no6", 20, 100, 40, 20};
        no6.style = 0x0004;
        no6.text = FixText{0, 0x80FFFFFF, "6"};
        elements.push_back(no6);
        FixElement name{"rank6_name", 60, 100, 200, 20};
        name.text = FixText{0, 0x80FFFFFF, "name"};
        elements.push_back(name);
        FixElement time{"rank2_time", 60, 200, 200, 20};
        time.text = FixText{0, 0x80FFFFFF, "time"};
        elements.push_back(time);
    };
    PageSpec sub{"sub"};
    sub.back = "root";
    sub.items = {{"retry", 0, "qm_try_again"}, {"done", 2, "qm_exit_now"}};
    return {root, sub};
}

// Ties the menu files to the QuickMenu that reads them. The renderer may be left null for tests
// that do not draw.
struct Quick {
    Menu menu{quick_pages()};
    QuickMenu quick;

    bool load(SDL_Renderer* renderer = nullptr) {
        return quick.load([this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            auto it = menu.files.find(path);
            // An unknown path gives nullopt, which the loader treats as a file it cannot read.
            if (it == menu.files.end()) return std::nullopt;
            return it->second;
        }, renderer, nullptr, "m1.mbl", "us");
    }
    // Frames until the controller is idle, then one press and its release.
    Choice settle() {
        // Runs a fixed 40 frames rather than asking whether the menu is idle. The latest choice
        // with an item is kept, so one that arrives late in a transition still reaches the caller.
        Choice c;
        for (int i = 0; i < 40; ++i)
            if (Choice got = quick.tick(0); !got.item.empty()) c = got;
        return c;
    }
    Choice press(std::uint16_t buttons) {
        // The press lasts one frame and the release follows at once, because a button that stays
        // down does not count as a new press. A choice may come on the press, on the release or
        // while settling; the latest one is returned.
        Choice c = quick.tick(buttons);
        if (Choice r = quick.tick(0); !r.item.empty()) c = r;
        if (Choice s = settle(); !s.item.empty()) c = s;
        return c;
    }
};

TEST(QuickMenu, CommandsFromRootGiveNoChoiceAndFromOtherPagesDo) {
    Quick q;
    ASSERT_TRUE(q.load());
    // The trailing digit and the extension of m1.mbl are dropped. The base also names the page
    // layouts, such as m7.pmb.
    EXPECT_EQ(q.quick.base, "m");
    q.settle();
    EXPECT_EQ(q.quick.page(), "root");
    EXPECT_TRUE(q.quick.on_root());
    EXPECT_EQ(q.quick.focused().name, "resume");
    EXPECT_EQ(q.quick.action("exit"), "qm_exit");
    EXPECT_EQ(q.quick.link("more"), "sub");
    EXPECT_EQ(q.quick.link("nothing"), "");
    EXPECT_TRUE(q.press(kOk).item.empty()) << "a command on the root page";
    q.quick.focus("more");
    // Opening a page is no choice either. The press has already settled, so the new page is open
    // when it returns.
    EXPECT_TRUE(q.press(kOk).item.empty());
    ASSERT_EQ(q.quick.page(), "sub");
    EXPECT_FALSE(q.quick.on_root());
    // Nothing set the focus here: a freshly opened page starts on its first item.
    EXPECT_EQ(q.press(kOk), (Choice{"retry", "sub", "qm_try_again"}));
    const std::vector<std::string> sounds = q.quick.take_sounds();
    EXPECT_FALSE(sounds.empty());
    // Taking the sounds empties the queue, so each is handed out once.
    EXPECT_TRUE(q.quick.take_sounds().empty());
    q.quick.focus("done");
    EXPECT_EQ(q.press(kOk), (Choice{"done", "sub", "qm_exit_now"})) << "a finish";
    EXPECT_EQ(q.quick.page(), "root") << "a finish reopens the root page";
}

TEST(QuickMenu, ExitGivesTheFlowsExitItem) {
    Quick q;
    ASSERT_TRUE(q.load());
    q.settle();
    EXPECT_EQ(q.press(kBack), (Choice{"exit", "root", "qm_exit"}));
    EXPECT_EQ(q.quick.exit_choice("sub"), (Choice{"exit", "sub", "qm_exit"})) << "no exit item there: the default";
    QuickMenu empty;
    // Even a menu that was never loaded has an exit choice to give, so the caller needs no special
    // case.
    EXPECT_EQ(empty.exit_choice("p"), (Choice{"exit", "p", "qm_exit"}));
}

TEST(QuickMenu, NoExitRulesDisableOnTheRootPageOnly) {
    Quick q;
    ASSERT_TRUE(q.load());
    // `items` points to an optional, and the rules must be put in place before the next line
    // reaches through it.
    q.quick.items->emplace();
    (*q.quick.items)->no_exit = true;
    q.settle();
    EXPECT_FALSE(q.quick.item_enabled("exit"));
    EXPECT_FALSE(q.quick.item_enabled("save_game"));
    EXPECT_TRUE(q.quick.item_enabled("resume"));
    // Index 2 is the root page's exit item.
    EXPECT_FALSE(q.quick.controller->item_enabled(2)) << "the controller asks the same rules";
    EXPECT_TRUE(q.quick.controller->item_enabled(0));
    ASSERT_TRUE(q.quick.open_page("sub"));
    q.settle();
    // The same name is enabled here because the rules belong to the root page.
    EXPECT_TRUE(q.quick.item_enabled("exit"));
    const torv::menu::MblItem exit_item{"exit"};
    // The hook goes by the page it is given, not by the open one: sub is open during both calls,
    // yet asking for root still gives false.
    EXPECT_TRUE(q.quick.controller->enabled_hook("sub", exit_item));
    EXPECT_FALSE(q.quick.controller->enabled_hook("root", exit_item));
    EXPECT_FALSE(q.quick.open_page("nowhere"));
    EXPECT_TRUE(q.quick.open_page("root"));
    EXPECT_TRUE(q.quick.on_root());
}

TEST(QuickMenu, FixedStepsAndHeldButtons) {
    Quick q;
    ASSERT_TRUE(q.load());
    const std::uint32_t before = q.quick.controller->ticks;
    // One second would be 60 steps of 1/60 s. An update runs at most 8 and discards the rest, so a
    // long stall is not replayed as a burst over the next frames.
    EXPECT_TRUE(q.quick.update(0, 1.0).item.empty());
    EXPECT_EQ(q.quick.controller->ticks - before, 8u) << "8 steps, the rest dropped";
    EXPECT_EQ(q.quick.step_time, 0);
    EXPECT_EQ(q.quick.frames, 8);
    // Half a step runs nothing but is kept. The 0.6 of a step that follows makes 1.1, which gives
    // one tick and leaves 0.1 over.
    q.quick.update(0, 0.5 / 60);
    EXPECT_EQ(q.quick.controller->ticks - before, 8u);
    q.quick.update(0, 0.6 / 60);
    EXPECT_EQ(q.quick.controller->ticks - before, 9u);
    q.quick.update(0, NAN);
    // Had the NaN reached the stored time, no later comparison with it could succeed and the menu
    // would stop ticking.
    q.quick.update(0, 1.0 / 60);
    EXPECT_EQ(q.quick.controller->ticks - before, 10u) << "a NaN frame counts as 0";
    q.quick.update(0, 3600.0 * 5);
    EXPECT_EQ(q.quick.controller->ticks - before, 18u);
    q.settle();

    // Back held since the menu started does nothing until it is released.
    Quick held;
    ASSERT_TRUE(held.load());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(held.quick.tick(kBack).item.empty());
    held.quick.tick(0);
    EXPECT_EQ(held.press(kBack).item, "exit");
}

TEST(QuickMenu, LoadFailures) {
    LogCapture log;
    QuickMenu quick;
    // The reader fails for every path, and the log names the path with the digit removed.
    EXPECT_FALSE(quick.load([](const std::string&) { return std::nullopt; }, nullptr, nullptr, "quick1.mbl", "us"));
    EXPECT_TRUE(log.has("Quick menu quick1.mbl: cannot read menu/quick.mbl"));
    EXPECT_EQ(quick.page(), "");
    // After a failed load every query still has an answer and input is ignored, so a caller may go
    // on using the object.
    EXPECT_TRUE(quick.on_root());
    EXPECT_FALSE(quick.busy());
    EXPECT_TRUE(quick.update(kOk, 1).item.empty());
    EXPECT_FALSE(quick.tap(1, 1));
    EXPECT_EQ(quick.focused().name, "");

    PageSpec other{"menu"};
    other.items = {{"a"}};
    // The file can be read, but a menu without a root page is refused as a whole: the controller
    // stays null and even its item "a" has no action.
    Menu no_root({other});
    EXPECT_FALSE(quick.load([&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        auto it = no_root.files.find(path);
        if (it == no_root.files.end()) return std::nullopt;
        return it->second;
    }, nullptr, nullptr, "m.mbl", "us"));
    EXPECT_EQ(quick.controller, nullptr);
    EXPECT_EQ(quick.action("a"), "");
}

// Gives the drawing tests below a suite name of their own, since TEST_F takes it from the fixture
// class.
class QuickDraw : public UiCanvas {};

TEST_F(QuickDraw, PageLayoutDrawsOverTheRootPage) {
    make_canvas(640, 448);
    Quick q;
    ASSERT_TRUE(q.load(renderer));
    q.settle();
    // The flow's page "sub" names scene 0: no layout. A flow read from the disc names scene 7.
    MemoryVolume none(std::vector<VolumeFile>{});
    torv::Vfs empty(none.volume.get());
    EXPECT_FALSE(q.quick.add_page_layout(empty, renderer, "sub", "us"));
    EXPECT_FALSE(q.quick.add_page_layout(empty, renderer, "nowhere", "us"));
    // Page 1 is sub, by the order in quick_pages. The base, the scene number and the language give
    // menu/us/m7.pmb.
    q.quick.set->flow.pages[1].scene = 7;
    EXPECT_FALSE(q.quick.add_page_layout(empty, renderer, "sub", "us"));
    EXPECT_TRUE(logged_line("Quick menu menu/us/m7.pmb: cannot read menu/us/m7.pmb"));
    FixElement band{"band", 0, 0, 640, 40};
    band.colours = std::array<std::uint32_t, 4>{0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    FixLayer layer{"defaultLayer", {band}, {}};
    MemoryVolume disc(std::vector<VolumeFile>{{"menu/us/m7.pmb", bytes_text(pmb_file({{"over", {}, {layer}}}))}});
    torv::Vfs vfs(disc.volume.get());
    ASSERT_TRUE(q.quick.add_page_layout(vfs, renderer, "sub", "us"));
    // Adding a layout starts its frame count again from zero.
    EXPECT_EQ(q.quick.frames, 0);
    q.quick.draw(renderer, {0, 0, 640, 448});
    // The band is built at y 0 yet appears near the bottom edge, so its place on screen is not the
    // element's y alone.
    EXPECT_EQ(at(320, 440), (Pixel{0, 255, 0, 255})) << "the layout's band along the bottom";
    // Off the root page the layout stays hidden (the popup draws from the menu's own page file).
    q.quick.set->flow.pages[1].scene = 0;
    ASSERT_TRUE(q.quick.open_page("sub"));
    // Without this the green band from the last draw would still be on the canvas and the check
    // below would read old pixels.
    wipe();
    q.quick.draw(renderer, {0, 0, 640, 448});
    EXPECT_NE(at(320, 440), (Pixel{0, 255, 0, 255}));
}

TEST_F(QuickDraw, PlayerRowTakesTheSixthPlace) {
    make_canvas(640, 448);
    Quick q;
    ASSERT_TRUE(q.load(renderer));
    for (int i = 0; i < 9; ++i) {
        ResultRow r;
        r.name = "car" + std::to_string(i);
        r.time = "t" + std::to_string(i);
        r.player = i == 8;
        q.quick.rows.push_back(r);
    }
    q.settle();
    // The pointer leads into the given list, so it is good only until that list is replaced. The
    // second half of the test therefore looks its elements up again after each draw_requests call.
    const auto text_of = [](const std::vector<torv::menu::ElementDraw>& list, const std::string& name) -> const torv::menu::ElementDraw* {
        for (const auto& d : list)
            if (d.element && d.element->name == name) return &d;
        return nullptr;
    };
    std::vector<torv::menu::ElementDraw> list = q.quick.draw_requests();
    const auto* no6 = text_of(list, "no6");
    const auto* name = text_of(list, "rank6_name");
    const auto* time = text_of(list, "rank2_time");
    // Stops here if an element or, on the next line, an override is missing, since the checks
    // after that follow those pointers.
    ASSERT_TRUE(no6 && name && time) << "the page's elements are in the draw list";
    ASSERT_TRUE(no6->text_override && name->text_override && time->text_override);
    // The player is row 8, beyond the sixth place, so the sixth row shows the player with the true
    // place 9 and a text colour of its own. Row 2 is untouched and shows t1.
    EXPECT_EQ(*no6->text_override, "9");
    EXPECT_EQ(*name->text_override, "car8");
    EXPECT_TRUE(name->use_text_color);
    EXPECT_FLOAT_EQ(name->text_color[1], 0.45490196f);
    EXPECT_EQ(*time->text_override, "t1");
    EXPECT_FALSE(time->use_text_color);

    // Without the player past the sixth place the rows stay where they are.
    q.quick.rows[8].player = false;
    // The player now stands fourth, so nothing moves: the sixth cell shows car5 and no6 keeps the
    // page's own text.
    q.quick.rows[3].player = true;
    q.quick.texts["rank2_time"] = "named";
    list = q.quick.draw_requests();
    EXPECT_EQ(*text_of(list, "rank6_name")->text_override, "car5");
    EXPECT_EQ(text_of(list, "no6")->text_override, nullptr);
    EXPECT_EQ(*text_of(list, "rank2_time")->text_override, "named") << "a named text comes first";
    q.quick.rows.resize(1);
    list = q.quick.draw_requests();
    // The override is an empty text, not a missing one; otherwise the page's own "name" would show
    // in an empty row.
    EXPECT_EQ(*text_of(list, "rank6_name")->text_override, "") << "a row that does not exist";
    q.quick.draw(renderer, {0, 0, 640, 448});
    EXPECT_GT(lit(0, 0, 640, 448), 0);
}

} // namespace
