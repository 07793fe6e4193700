/*
 * Drives the menu runtime through whole projects built in memory and checks what shows outside:
 * recorded script calls, notes, open pages, session state and race requests. `page_of` and
 * `handler` write a project's widgets and scripts, and the scripts report through a native called
 * `record` into `Kit::log`. Most tests add projects, call `make`, then `start_project`; those
 * about what comes next go on to `finish`, after which `advance` opens another project or
 * `race_request` hands out a race. Others check text lookup, bare layouts and the race request's
 * defaults and points.
 */
#include "engine/base/error.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_widgets/widgets.h"
#include "game/race/photo/film.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/child_process.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kelv::test {
namespace {

using menu::Runtime;
using script::Value;

bool has_note(const Runtime& rt, const std::string& text) {
    return std::find(rt.notes().begin(), rt.notes().end(), text) != rt.notes().end();
}

// A handler that records its name and arguments and returns `result` (a listing line).
std::string handler(const std::string& module, const std::string& name, const std::string& tag,
                    const std::string& result = "NIL_CONST") {
    // The listing calls `record(tag, a, b)` and then pops `result` last, which makes it the
    // function's return value: with `INT_CONST 1` a chain sees 1. A handler called with one
    // argument logs `nil` for `b`, so tag `ok` gives `ok <MRenderContext> nil`. Since the text
    // opens its own module and ends with `SET_STATE 0`, several listings can be joined with `+`.
    return "MODULE_DEFINE " + module + " x\nFUNCTION_DEFINE " + name + "(a, b)\n" +
           "  VARIABLE_PUSH main record 2\n  EVAL\n  STRING_CONST \"" + tag +
           "\"\n  VARIABLE_PUSH a 0\n  EVAL\n  VARIABLE_PUSH b 1\n  EVAL\n  CALL 3\n  POP\n  " + result +
           "\n  POP\nend\nSET_STATE 0\n";
}

// `name` becomes the widget's part in paths such as `Root::Page::Ok`, so it has to agree with the
// module path given to `handler`.
LayoutWidget page_of(const std::string& name, const std::vector<LayoutWidget>& children = {}) {
    LayoutWidget page("RootWindow");
    page.set("name", name);
    for (const auto& c : children) page.child(c);
    return page;
}

// Members are destroyed in reverse order, so `rt` goes first, while the log its recorder writes to
// still exists; keep `rt` last.
struct Kit {
    RuntimeKit disc;
    std::vector<std::string> log;
    std::unique_ptr<Runtime> rt;

    // `record` and the render context are put in place before a project starts, because `onLoad`
    // handlers already call the one and receive the other. A second call replaces the runtime, so
    // references from the first no longer hold, and the log is not cleared.
    Runtime& make(menu::RuntimeConfig config) {
        rt = disc.runtime(std::move(config));
        define_recorder(*rt, "record", log);
        give_render_context(*rt);
        return *rt;
    }
    Runtime& make() { return make(disc.config()); }
};

TEST(MenuRuntimeProject, StartsWithLoadCallsAndTheFirstRootWindow) {
    Kit k;
    LayoutWidget list("Window");
    list.set("name", std::string("List")).child(layout_button("Ok", 10, 10, 50, 20));
    k.disc.add_project("menu", layout_root("MenuRoot", {page_of("First", {list}), page_of("Second")}),
                       handler("MenuRoot First List Ok", "onLoad", "ok") + handler("MenuRoot First", "onLoad", "first") +
                           handler("MenuRoot", "onLoad", "root"));
    Runtime& rt = k.make();
    rt.start_project("menu", "");
    EXPECT_TRUE(has_note(rt, "project menu (MenuRoot)"));
    // Loading works from the leaves up: the button's handler runs before its page's, and the
    // root's comes last. The window `List` has no handler and is passed over.
    EXPECT_EQ(k.log, (std::vector<std::string>{"ok <MRenderContext> nil", "first <MRenderContext> nil",
                                               "root <MRenderContext> nil"}));
    ASSERT_EQ(rt.pages().size(), 1u);
    EXPECT_EQ(rt.pages()[0]->name, "First");
    EXPECT_TRUE(has_note(rt, "page First"));
    EXPECT_EQ(rt.focused(), rt.root()->child("First")->child("List")->child("Ok").get());
    EXPECT_EQ(rt.project_name(), "menu");
    EXPECT_EQ(rt.project_of(*rt.focused()), rt.project());
    EXPECT_EQ(rt.vm().attribute(rt.render_context(), "cursor_visible").integer, 1);
}

// `getStartPage` receives `next_menu_arg` as its name and returns a widget, here `MenuRoot Second`
// whatever the name. The returned widget picks the page; the recorded name only shows that the
// argument arrived.
TEST(MenuRuntimeProject, OpensTheStartPageThatTheScriptsName) {
    Kit k;
    k.disc.add_project("menu", layout_root("MenuRoot", {page_of("First"), page_of("Second")}), R"(
MODULE_DEFINE MenuRoot x
FUNCTION_DEFINE getStartPage(name)
  VARIABLE_PUSH main record 1
  EVAL
  VARIABLE_PUSH name 0
  EVAL
  CALL 1
  POP
  VARIABLE_PUSH MenuRoot Second 2
  EVAL
  POP
end
SET_STATE 0
)");
    Runtime& rt = k.make();
    rt.state().next_menu_arg = "Second";
    rt.start_project("menu", "");
    EXPECT_EQ(k.log, std::vector<std::string>{"Second"});
    ASSERT_EQ(rt.pages().size(), 1u);
    EXPECT_EQ(rt.pages()[0]->name, "Second");
}

TEST(MenuRuntimeProject, AMissingProjectLeavesNoneLoaded) {
    Kit k;
    k.disc.add_project("menu", layout_root("MenuRoot", {page_of("First")}));
    Runtime& rt = k.make();
    rt.start_project("menu", "");
    try {
        // A failed start does not fall back to the project that was running: the root, pages and
        // script module of `menu` are gone afterwards.
        rt.start_project("nowhere", "");
        FAIL() << "no error";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "no layout for project nowhere");
    }
    EXPECT_EQ(rt.root(), nullptr);
    EXPECT_TRUE(rt.pages().empty());
    EXPECT_EQ(rt.vm().root->find("MenuRoot"), nullptr);
}

// A module the scripts declare for a widget the layout lacks holds its functions and they
// hold it: a project switch frees it all the same, and keeps the common project's.
TEST(MenuRuntimeProject, SwitchingProjectsFreesModulesOfWidgetsTheLayoutLacks) {
    in_child([] {
        const std::int64_t before = script::live_heap_objects();
        {
            Kit k;
            k.disc.add_project("cursor", layout_root("CursorRoot", {page_of("CursorPage")}),
                               handler("CursorRoot Gone", "onActivate", "cursor"));
            // The two projects share the root name and module paths, so a module left over from
            // one would sit under the very path the other declares.
            for (const char* name : {"one", "two"})
                k.disc.add_project(name, layout_root("Root", {page_of("First")}),
                                   handler("Root Missing", "onActivate", name) +
                                       handler("Root Missing Deeper", "onActivate", name) +
                                       handler("Root First", "onLoad", name));
            Runtime& rt = k.make();
            rt.start_project("one", "");
            ASSERT_NE(rt.common_root(), nullptr);
            ASSERT_EQ(rt.vm().lookup("Root::Missing::Deeper::onActivate").kind, script::Kind::function);
            // Measured with `one` loaded. The loop's last step is i = 99, which is odd and loads
            // `one` again, so both counts are of the same state; a single object kept per switch
            // would make them differ by 100.
            const std::int64_t start = script::live_heap_objects();
            for (int i = 0; i < 100; ++i) rt.start_project(i % 2 == 0 ? "two" : "one", "");
            EXPECT_EQ(rt.project_name(), "one");
            EXPECT_EQ(script::live_heap_objects(), start);
            EXPECT_EQ(rt.vm().lookup("Root::Missing::onActivate").kind, script::Kind::function);
            EXPECT_EQ(rt.vm().lookup("CursorRoot::Gone::onActivate").kind, script::Kind::function);
        }
        EXPECT_EQ(script::live_heap_objects(), before);
#if defined(__SANITIZE_ADDRESS__)
        // The recoverable check returns non-zero when it finds leaks and lets the process go on,
        // so a leak shows as a failed expectation.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    });
}

TEST(MenuRuntimeProject, FinishRunsOnceAndAdvanceNeedsANextProject) {
    Kit k;
    k.disc.add_project("boot", layout_root("BootRoot", {page_of("Check")}),
                       handler("BootRoot", "onUnload", "unload") + handler("BootRoot Check", "onFinalize", "final"));
    k.disc.add_project("top", layout_root("TopRoot", {page_of("Main")}));
    Runtime& rt = k.make();
    rt.start_project("boot", "");
    EXPECT_FALSE(rt.advance());
    rt.finish();
    rt.finish();
    // The page's `onFinalize` runs before the root's `onUnload`, and one pair of entries for two
    // `finish` calls shows that the second has no effect.
    EXPECT_EQ(k.log, (std::vector<std::string>{"final <MRenderContext> nil", "unload <MRenderContext> nil"}));
    EXPECT_TRUE(rt.pages().empty());
    EXPECT_TRUE(has_note(rt, "page Check closed"));
    EXPECT_EQ(std::count(rt.notes().begin(), rt.notes().end(), "the project finished; next: (none)"), 1);
    EXPECT_FALSE(rt.advance());
    EXPECT_TRUE(rt.finished());
    EXPECT_EQ(rt.sequence(), "boot");

    rt.state().next_menu_project = "top";
    rt.state().next_menu_arg = "Main";
    EXPECT_TRUE(rt.advance());
    // The sequence becomes `menu` because the new project is not `boot`. `last_menu_project` names
    // the project that was left, while `last_menu_arg` takes the argument just handed over, and
    // `next_menu_arg` is emptied.
    EXPECT_EQ(rt.sequence(), "menu");
    EXPECT_EQ(rt.state().last_sequence, "boot");
    EXPECT_EQ(rt.state().last_menu_project, "boot");
    EXPECT_EQ(rt.state().last_menu_arg, "Main");
    EXPECT_EQ(rt.state().next_menu_arg, "");
    EXPECT_EQ(rt.project_name(), "top");
    EXPECT_FALSE(rt.finished());
}

TEST(MenuRuntimeProject, AdvancingToBootKeepsTheBootSequence) {
    Kit k;
    k.disc.add_project("boot", layout_root("BootRoot", {page_of("Check")}));
    Runtime& rt = k.make();
    rt.start_project("boot", "");
    rt.finish();
    rt.state().next_menu_project = "boot";
    EXPECT_TRUE(rt.advance());
    EXPECT_EQ(rt.sequence(), "boot");
}

TEST(MenuRuntimeProject, TheReplayTheatreLeadsToTheReplayAndBack) {
    Kit k;
    k.disc.add_project("labomode", layout_root("LaboRoot", {page_of("ReplayTheaterRoot")}));
    Runtime& rt = k.make();
    rt.start_project("labomode", "");
    rt.set_sequence("load_replay");
    rt.state().request_text = "replays/a.rpl";
    // With the sequence at `load_replay` and a file in `request_text`, `finish` turns the choice
    // into a `replay` race and names the theatre's page as the place to return to.
    rt.finish();
    EXPECT_EQ(rt.state().next_sequence, "replay");
    EXPECT_EQ(rt.state().next_menu_project, "labomode");
    EXPECT_EQ(rt.state().next_menu_arg, "ReplayTheaterRoot");
    EXPECT_FALSE(rt.state().pending_replay);
    const auto request = rt.race_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sequence, "replay");
    // A next project is set, yet a race stands before it, so `advance` does not open it.
    EXPECT_FALSE(rt.advance());
}

TEST(MenuRuntimeProject, ThePhotoLaboratoryExits) {
    // Pairs of the laboratory's result and the project it leads to. An empty result ends like
    // `develop` here, and `exit` names no project.
    for (const auto& [result, next] : std::vector<std::pair<std::string, std::string>>{
             {"exit", ""}, {"print", "print"}, {"develop", "labomode"}, {"", "labomode"}}) {
        Kit k;
        k.disc.add_project("labomode", layout_root("LaboRoot", {page_of("Photo")}));
        Runtime& rt = k.make();
        rt.start_project("labomode", "");
        rt.set_sequence("photo_labo");
        rt.state().menu_result = result;
        rt.state().next_menu_arg = "kept";
        // With `develop` these bytes yield no race, so `next_sequence` stays empty and `labomode`
        // comes next; the following test gives a film that can be read.
        rt.state().film = {1, 2, 3}; // bytes that hold no film
        rt.finish();
        EXPECT_EQ(rt.state().next_menu_project, next) << result;
        EXPECT_EQ(rt.state().next_sequence, "") << result;
        EXPECT_EQ(rt.state().next_menu_arg, next.empty() ? "kept" : "") << result;
        if (next.empty()) {
            EXPECT_FALSE(rt.advance());
        }
    }
}

TEST(MenuRuntimeProject, DevelopingAFilmAsksARaceOfItsCourseAndFirstCar) {
    Kit k;
    k.disc.add_project("labomode", layout_root("LaboRoot", {page_of("Photo")}));
    Runtime& rt = k.make();
    rt.start_project("labomode", "");
    rt.set_sequence("photo_labo");
    rt.state().menu_result = "develop";
    photo::film::Film film;
    film.course = "c7";
    // First means first in the list: `car_b` with colour 4 is expected although `car_a` carries
    // the lower number.
    film.cars = {{"car_b", "mb", 4}, {"car_a", "ma", 1}};
    film.frames.resize(2);
    rt.state().film = film.encode();
    rt.finish();
    EXPECT_EQ(rt.state().next_sequence, "photo_develop");
    EXPECT_EQ(rt.state().race_request.course_code, "c7");
    EXPECT_EQ(rt.state().race_request.car_code, "car_b");
    EXPECT_EQ(rt.state().race_request.car_color, 4);
    EXPECT_EQ(rt.state().race_request.max_entry, 2);
}

TEST(MenuRuntimeProject, AHandlerChainGoesOnPastZeroAndStopsAtANonZeroFloat) {
    Kit k;
    LayoutWidget inner("Window");
    inner.set("name", std::string("Inner")).child(layout_button("Ok", 0, 0, 10, 10));
    k.disc.add_project("p", layout_root("Root", {page_of("Page", {inner})}),
                       handler("Root Page Inner Ok", "onPick", "ok", "INT_CONST 0") +
                           handler("Root Page Inner", "onPick", "inner", "FLOAT_CONST 2.5") +
                           handler("Root Page", "onPick", "page", "INT_CONST 1"));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    k.log.clear();
    auto ok = rt.root()->child("Page")->child("Inner")->child("Ok");
    std::vector<std::string> results;
    // `ok` returns 0, so the chain goes on to `inner`; its 2.5 is a non-zero number and ends the
    // chain, and `page` is not called. The callback then receives the integer 1, not 2.5.
    rt.run_chain({ok, ok->parent_widget()->self(), rt.root()->child("Page")}, 0, "onPick",
                 {Value::string("a"), Value::string("b")}, [&](const Value& v) { results.push_back(v.to_string()); });
    rt.update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"ok a b", "inner a b"}));
    EXPECT_EQ(results, std::vector<std::string>{"1"});
}

TEST(MenuRuntimeProject, ActivateAndCancelHandlersGetTheirWidget) {
    Kit k;
    k.disc.add_project("p", layout_root("Root", {page_of("Page", {layout_button("Ok", 0, 0, 10, 10)})}),
                       handler("Root Page Ok", "onCancel", "ok") + handler("Root Page", "onCancel", "page"));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    k.log.clear();
    auto ok = rt.root()->child("Page")->child("Ok");
    bool ended = false;
    // One argument is passed, yet the log shows two: for `onCancel` the chain adds the widget
    // whose handler is running, first the button and then the page. The `onPick` chain above got
    // its two arguments unchanged. Both handlers return nil, so the chain runs out and the
    // callback gets nil.
    rt.run_chain({ok, rt.root()->child("Page")}, 0, "onCancel", {Value::string("ctx")}, [&](const Value& v) {
        ended = v.kind == script::Kind::nil;
    });
    rt.update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"ok ctx <Button Root::Page::Ok>", "page ctx <RootWindow Root::Page>"}));
    EXPECT_TRUE(ended);
}

TEST(MenuRuntimeProject, TheArcadeSaveButtonAsksForTheSavesScreen) {
    for (const bool console_flow : {false, true}) {
        Kit k;
        k.disc.add_project("arcade", layout_root("ArcadeRoot", {page_of("TopRoot", {layout_button("Save", 0, 0, 9, 9)})}),
                           handler("ArcadeRoot TopRoot Save", "onActivate", "save", "INT_CONST 1"));
        auto config = k.disc.config();
        config.console_card_flow = console_flow;
        Runtime& rt = k.make(config);
        rt.start_project("arcade", "");
        std::vector<std::string> results;
        rt.run_chain({rt.root()->child("TopRoot")->child("Save")}, 0, "onActivate", {Value::string("c")},
                     [&](const Value& v) { results.push_back(v.to_string()); });
        rt.update();
        // Without the console flow the runtime answers for this button itself: it raises the card
        // request and skips the script. With it the script runs. The callback gets 1 either way,
        // in the second case from the handler's `INT_CONST 1`.
        EXPECT_EQ(rt.card_request(), !console_flow);
        EXPECT_EQ(k.log.size(), console_flow ? 1u : 0u);
        EXPECT_EQ(results, std::vector<std::string>{"1"});
    }
}

TEST(MenuRuntimeProject, ClosingAPageThatIsNotOpenDoesNothing) {
    Kit k;
    k.disc.add_project("p", layout_root("Root", {page_of("A"), page_of("B")}));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    const auto notes = rt.notes();
    // Lowered first, so the check below proves that closing `B` does not raise the wish; `A` is
    // the page that is open.
    rt.set_autosave_wanted(false);
    rt.close_page(rt.root()->child("B"));
    EXPECT_EQ(rt.notes(), notes);
    EXPECT_FALSE(rt.autosave_wanted());
}

TEST(MenuRuntimeProject, TranslatesThroughTheRuntimesTextsThenTheProjects) {
    Kit k;
    k.disc.add_project("p", layout_root("Root", {page_of("A")}));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    rt.add_text("menu", "hello", "Hello");
    // A known key gives its text. An unknown key comes back as it went in, and so does `hello`
    // under an empty group, because it was added to `menu`.
    EXPECT_EQ(rt.translate(Value{}, "menu", "hello"), "Hello");
    EXPECT_EQ(rt.translate(rt.root()->child("A")->as_value(), "menu", "unknown key"), "unknown key");
    EXPECT_EQ(rt.translate(Value{}, "", "hello"), "hello");
}

TEST(MenuRuntimeProject, TranslatesFromTheOwnerProjectThenTheCurrentThenTheCommon) {
    Kit k;
    k.disc.add_project("cursor", layout_root("CursorRoot", {page_of("Arrow")}));
    // `both` is in the tables of the two projects, while `common only` and `scoped` exist just
    // here, so the text returned tells which table answered.
    k.disc.files.add("projects/cursor/US/rtext.rt2",
                     text_table({{"menu", {{"both", "from cursor"}, {"common only", "cursor text"}}},
                                 {"CursorRoot::Arrow::menu", {{"scoped", "arrow's own"}}}}));
    k.disc.add_project("p", layout_root("Root", {page_of("A")}));
    k.disc.files.add("projects/p/US/rtext.rt2",
                     text_table({{"menu", {{"both", "from p"}}}, {"Root::A", {{"bare", "page text"}}}}));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    const Value arrow = rt.common_page("Arrow")->as_value();
    const Value page = rt.root()->child("A")->as_value();
    // The owner's project comes first: `Arrow` belongs to `cursor` and gets that text even while
    // `p` is current.
    EXPECT_EQ(rt.translate(arrow, "menu", "both"), "from cursor");
    EXPECT_EQ(rt.translate(page, "menu", "both"), "from p");
    EXPECT_EQ(rt.translate(page, "menu", "common only"), "cursor text");
    // The widget's path is joined to the group, here `CursorRoot::Arrow::menu`. With an empty
    // group the path alone is the name, which is how the next line finds `Root::A`; without an
    // owner there is no path and the key is returned.
    EXPECT_EQ(rt.translate(arrow, "menu", "scoped"), "arrow's own");
    EXPECT_EQ(rt.translate(page, "", "bare"), "page text");
    EXPECT_EQ(rt.translate(Value{}, "", "bare"), "bare");
}

TEST(MenuRuntimeProject, StartLayoutMakesALiveRootWithoutProjectFiles) {
    Kit k;
    Runtime& rt = k.make();
    const menu::Widget layout = menu::parse_layout(layout_root("Loose", {page_of("P")}).text());
    // The root's name stands in as the project name, but no project object lies behind it, so
    // `project` and `project_of` give null. No page is opened either.
    auto live = rt.start_layout(layout);
    EXPECT_EQ(live->name, "Loose");
    EXPECT_EQ(rt.project_name(), "Loose");
    EXPECT_EQ(rt.project(), nullptr);
    EXPECT_EQ(rt.project_of(*live->child("P")), nullptr);
    EXPECT_TRUE(rt.pages().empty());
    EXPECT_EQ(rt.notes().back(), "project Loose");
}

TEST(MenuRuntimeProject, TheForelapMemoryCardRedirectsToItsTopProject) {
    Kit k;
    k.disc.files.add("config/config-forelap.adc", "x");
    k.disc.add_project("forelap", layout_root("ForelapRoot", {page_of("Top")}));
    Runtime& rt = k.make();
    rt.state().next_menu_arg = "save_game";
    // No `memcard` project was added, and a start without a layout throws, as an earlier test
    // shows. Here the start raises the card request and opens `forelap`, recording `memcard` as
    // the project before it.
    rt.start_project("memcard", "");
    EXPECT_TRUE(rt.card_request());
    EXPECT_EQ(rt.project_name(), "forelap");
    EXPECT_EQ(rt.state().last_menu_project, "memcard");
    EXPECT_EQ(rt.sequence(), "menu");
    EXPECT_EQ(rt.state().last_sequence, "boot");
}

class MenuRuntimeRaceSequence : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuRuntimeRaceSequence, AsksForNoRace) {
    Kit k;
    k.disc.add_project("p", layout_root("Root", {page_of("A")}));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    rt.state().next_sequence = GetParam();
    EXPECT_FALSE(rt.race_request());
    rt.finish();
    // Asked again because a request is handed out only after `finish`, so the first check alone
    // would prove little.
    EXPECT_FALSE(rt.race_request());
}

// GoogleTest needs a non-empty name for each case, so the empty string, recognised by its
// terminating zero, is shown as `empty`.
INSTANTIATE_TEST_SUITE_P(Cases, MenuRuntimeRaceSequence,
                         ::testing::Values("", "load_replay", "photo_labo", "menu", "boot"),
                         [](const auto& info) { return info.param[0] ? std::string(info.param) : std::string("empty"); });

TEST(MenuRuntimeRace, ASoloEventIsHandedOutAfterTheFinish) {
    Kit k;
    k.disc.add_project("p", layout_root("Root", {page_of("A")}));
    Runtime& rt = k.make();
    rt.start_project("p", "");
    rt.state().next_sequence = "solo_event";
    rt.state().next_sequence_set = 1;
    // A solo event drives the riding car, whatever car the scripts named.
    rt.state().race_request.car_code = "other_car";
    rt.state().garage.resize(1);
    rt.state().garage[0].used = 1;
    rt.state().garage[0].label = "zentova_gt";
    // Index into `garage`: entry 0 supplies `zentova_gt`, which replaces `other_car` in the
    // request.
    rt.state().current_car = 0;
    rt.state().race_request.course_code = "seaside";
    EXPECT_FALSE(rt.race_request());
    rt.finish();
    const auto request = rt.race_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sequence, "solo_event");
    EXPECT_EQ(request->car_code, "zentova_gt");
    // The sequence is filled in on the request handed out; the one in the state keeps an empty
    // name.
    EXPECT_EQ(rt.state().race_request.sequence, "");
    EXPECT_TRUE(has_note(rt, "the project finished; the scripts ask for solo_event: zentova_gt at seaside"));
    EXPECT_EQ(rt.state().sequence_name, "solo_event");
    EXPECT_EQ(rt.state().next_sequence_set, 0);
    EXPECT_FALSE(rt.advance());
    // Unloading drops the pending request, so it cannot be handed out once the project is gone.
    rt.unload_project();
    EXPECT_FALSE(rt.race_request());
}

TEST(MenuRuntimeRace, ADefaultRequestAndItsGridEntries) {
    menu::RaceRequest r;
    EXPECT_EQ(r.difficulty, "NORMAL");
    EXPECT_EQ(r.max_entry, 6);
    EXPECT_EQ(r.tire_type, "medium");
    EXPECT_EQ(r.vibration, 1);
    EXPECT_EQ(r.vibration_2p, 1);
    EXPECT_EQ(r.garage_slot, -1);
    r.car_code = "player";
    // Entry 0 is the player and is answered from `car_code`, even later when `entry_cars` holds an
    // empty string at 0.
    EXPECT_EQ(r.entry_car(0), "player");
    // Index 3 grows the three vectors to four elements, and the gap at 0 to 2 is filled with empty
    // strings and zeros.
    r.set_entry(3, "rival", 7, "enemy3");
    EXPECT_EQ(r.entry_cars, (std::vector<std::string>{"", "", "", "rival"}));
    EXPECT_EQ(r.entry_colors, (std::vector<std::int32_t>{0, 0, 0, 7}));
    EXPECT_EQ(r.entry_enemies, (std::vector<std::string>{"", "", "", "enemy3"}));
    EXPECT_EQ(r.entry_car(0), "player");
    r.set_entry(0, "mine", 2, "");
    EXPECT_EQ(r.car_code, "mine");
    EXPECT_EQ(r.car_color, 2);
    // An index that is too high is ignored, so the vectors keep their four elements.
    r.set_entry(65, "too far", 1, "");
    EXPECT_EQ(r.entry_cars.size(), 4u);
}

TEST(MenuRuntimeRace, PointsForPlaceComeFromTheProgram) {
    // The full edition's program answers from its identified tables: the fake carries them
    // at their reference places, points by place included.
    FakeProgram program;
    put_reference_tables(program, 7);
    Kit k;
    auto config = k.disc.config();
    const auto image = program.image();
    config.program_image = [image] { return image; };
    Runtime& rt = k.make(config);
    EXPECT_EQ(rt.points_for_place(0), 0); // no game natives yet
    menu::install_game_natives(rt, rt.vm().root);
    std::vector<std::int32_t> got;
    // Places count from 0 for the winner. The range steps one beyond the table at both ends: -1
    // and 6 give 0, and 0 to 5 give 10, 6, 4, 3, 2, 1.
    for (int place = -1; place <= 6; ++place) got.push_back(rt.points_for_place(place));
    EXPECT_EQ(got, (std::vector<std::int32_t>{0, 10, 6, 4, 3, 2, 1, 0}));
}

TEST(MenuRuntimeRace, NoProgramGivesNoPoints) {
    Kit k;
    Runtime& rt = k.make();
    // The natives are installed here, so the 0 comes from having no program image and not from
    // missing natives, as it did at first in the test above.
    menu::install_game_natives(rt, rt.vm().root);
    EXPECT_EQ(rt.points_for_place(0), 0);
}

} // namespace
} // namespace kelv::test
