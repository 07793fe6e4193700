// The quick race screen on windowless Apps over synthetic discs: construction, the
// "quickrace" settings, the KELV_QUICKRACE switches, the custom race operations, the field
// query and the private menus. The catalogue is filled by the test where a case needs
// events; the real readers run on the career disc and in the catalogue tests.

#include "game/race_setup/quick_race_screen.h"

#include "engine/base/error.h"
#include "engine/base/ini.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/race/flow/race_start.h"
#include "game/race_setup/race_setup.h"
#include "game/screens/car_catalog.h"
#include "game/screens/screens.h"
#include "game/session/game_state.h"
#include "tests/game/race_setup/quick_race_kit.h"
#include "tests/game/screens/car_catalogs.h"
#include "tests/support/arcade_scripts.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using test::discs;
using test::event;
using test::kinds;
using test::Quick;
using test::sample_catalog;
using test::ScopedEnv;
using test::ScreenHarness;


// With no disc, the factory throws a torv::FormatError and the home screen shows the same
// sentence. An exception of another type would escape the catch and fail the test.
TEST(QuickRaceScreen, WithoutADiscTheFactoryFailsAndTheHomeScreenSaysWhy) {
    ScreenHarness h;
    ASSERT_TRUE(h.up());
    try {
        (void)make_quick_race_screen(h.app());
        // FAIL records the failure and returns from the test, so an unexpected success ends here
        // instead of going on to the home screen.
        FAIL() << "made without a disc";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "This disc's events are not read yet.");
    }
    h.open(make_hub_screen(false));
    // Counted once the home screen is open, so an equal count after the presses means that nothing
    // was put on top of it.
    const std::size_t below = h.app().screen_count();
    h.frame(ScreenHarness::press(torv::PadButton::Down));
    h.frame(ScreenHarness::press(torv::PadButton::Cross));
    // A frame without input follows the press, so the text is looked for after Cross has been
    // handled.
    h.frame();
    EXPECT_NE(h.text("This disc's events are not read yet."), nullptr);
    EXPECT_EQ(h.app().screen_count(), below);
}

// The home screen says what the disc lacks in a player's words; the log names the project.
TEST(QuickRaceScreen, WithoutTheCareerMenusTheHomeScreenNamesThemWithoutTheProject) {
    std::vector<test::GameFile> files = test::CareerCars(test::cars()).files();
    const auto before = files.size();
    std::erase_if(files, [](const test::GameFile& f) { return f.path == "projects/vxmode/vxmode.mproject"; });
    // Checks that exactly one file went. If the project moved to another path, nothing would be
    // erased and the image would still hold the career menus.
    ASSERT_EQ(files.size(), before - 1);
    // Declared before the Quick, hence destroyed after it: the folder with the image outlives the
    // app that reads from it.
    test::TempDir dir;
    const fs::path iso = test::make_game_iso(dir / "no_career.iso", test::full_disc(files));
    Quick r({}, iso);
    ASSERT_TRUE(r.h.up());
    test::LogCapture log;
    r.h.open(make_hub_screen(false));
    const std::size_t below = r.h.app().screen_count();
    r.h.frame(ScreenHarness::press(torv::PadButton::Down));
    r.h.frame(ScreenHarness::press(torv::PadButton::Cross));
    r.h.frame();
    EXPECT_EQ(r.h.app().screen_count(), below);
    std::string shown;
    // The notice can be spread over several text draws, so those at x 340 are joined with single
    // spaces before the search. A sentence broken over two lines would match neither draw alone.
    for (const torv::UiDraw& d : r.h.log)
        if (d.kind == torv::UiDraw::Kind::Text && d.x == 340) shown += (shown.empty() ? "" : " ") + d.text;
    EXPECT_NE(shown.find("This disc lacks the career menus, which quick race needs. Open an image of the whole "
                         "game disc."),
              std::string::npos)
        << shown;
    // The project's name belongs in the log and not on the screen, so both sides are checked.
    EXPECT_EQ(shown.find("vxmode"), std::string::npos) << shown;
    EXPECT_TRUE(log.contains("Home screen: no layout for project vxmode"));
}

TEST(QuickRaceScreen, TheCareerDiscReadsItsListsAndTheHomeScreenOpensIt) {
    Quick r;
    ASSERT_TRUE(r.h.up());
    test::LogCapture log;
    ScreenPtr made = r.h.app().make_screen("quickrace", {});
    ASSERT_NE(made, nullptr);
    // Its scripts list nothing: the database's races and courses on the disc stand in.
    EXPECT_TRUE(log.contains("Quick race: the menus list no events or courses; the database's are offered"));
    EXPECT_FALSE(log.contains("Quick race: 0 events in 0 lists"));
    r.h.open(std::move(made));
    // Taken with the quick race screen already on top. Triangle has to close just that one, which
    // leaves one screen fewer.
    const std::size_t count = r.h.app().screen_count();
    r.h.frame(ScreenHarness::press(torv::PadButton::Triangle));
    r.h.frame();
    EXPECT_EQ(r.h.app().screen_count(), count - 1);
}

TEST(QuickRaceScreen, AnEmptySectionGivesTheDefaults) {
    // The switches override the settings, so the variable is unset wherever the settings alone are
    // under test. A value left in the developer's shell would change the results.
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r("[quickrace]\n");
    auto s = r.screen();
    // -1 stands for no event chosen; any other value is an index into events.
    EXPECT_EQ(s->event_index, -1);
    EXPECT_EQ(s->car.car, "car_a");
    EXPECT_EQ(s->car.paint, 0);
    EXPECT_FALSE(s->manual);
    EXPECT_EQ(s->level, 0);
    // 0 laps means no count of the player's own, while a custom race below starts out with 2.
    EXPECT_EQ(s->laps, 0);
    EXPECT_FALSE(s->free_run);
    // kinds gives the kinds of the open pages from the bottom up. 0 is the page that is there from
    // the start; other tests add 1 for a list of events, 2 for an event's setup and 3 for the
    // custom race.
    EXPECT_EQ(kinds(*s), std::vector<std::int32_t>{0});
    EXPECT_EQ(s->custom.laps, 2);
    EXPECT_EQ(s->custom.place, -1);
    EXPECT_EQ(s->custom.car.car, "car_a");
}

TEST(QuickRaceScreen, SettingsValues) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    struct Case {
        const char* section;
        std::int32_t laps, level, paint, event;
        bool manual, free_run;
        const char* car;
    };
    // Numbers are read from the front of the text and the rest is dropped: "-4x" gives -4, "junk"
    // gives 0. Laps are held to 0 to 99, so 250 becomes 99 and -3 becomes 0. A level past the
    // 32-bit range stops at 2147483647. Only the exact word "free" turns the free run on, and any
    // number but 0 in mt means manual.
    const Case cases[] = {
        {"laps = 250\n", 99, 0, 0, -1, false, false, "car_a"},
        {"laps = -3\n", 0, 0, 0, -1, false, false, "car_a"},
        {"laps = x\nlevel = junk\n", 0, 0, 0, -1, false, false, "car_a"},
        {"level =   -4x\nmt = 2\nrun = free\n", 0, -4, 0, -1, true, true, "car_a"},
        {"run = Free\nmt = 0\n", 0, 0, 0, -1, false, false, "car_a"},
        {"run = free!\n", 0, 0, 0, -1, false, false, "car_a"},
        {"car = car_b\npaint = 3\n", 0, 0, 3, -1, false, false, "car_b"},
        {"car = gone\npaint = 3\n", 0, 0, 0, -1, false, false, "car_a"},
        {"event = r_cup2\n", 0, 0, 0, 1, false, false, "car_a"},
        // Only the key counts, not the race code.
        {"event = l_b01\n", 0, 0, 0, -1, false, false, "car_a"},
        {"event = arcade:course_b\nlevel = 2147483648\n", 0, 2147483647, 0, 4, false, false, "car_a"},
    };
    for (const Case& c : cases) {
        Quick r(std::string("[quickrace]\n") + c.section);
        auto s = r.screen();
        EXPECT_EQ(s->laps, c.laps) << c.section;
        EXPECT_EQ(s->level, c.level) << c.section;
        // The paint belongs to the stored car. When the car "gone" is not found, its paint 3 is
        // dropped with it and the default car comes in paint 0.
        EXPECT_EQ(s->car.paint, c.paint) << c.section;
        EXPECT_EQ(s->event_index, c.event) << c.section;
        EXPECT_EQ(s->manual, c.manual) << c.section;
        EXPECT_EQ(s->free_run, c.free_run) << c.section;
        EXPECT_EQ(s->car.car, c.car) << c.section;
    }
}

TEST(QuickRaceScreen, KeepWritesTheKeysInOrderAndSaves) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    {
        // The section already holds "run" and a key the screen doesn't know. Both keep their
        // places, and the keys that were absent are appended after them.
        Quick r("[quickrace]\nrun = free\nextra = kept\n");
        auto s = r.screen();
        s->keep();
        const torv::IniDocument doc = torv::IniDocument::parse(r.h.config());
        const auto* section = doc.find("quickrace");
        ASSERT_NE(section, nullptr);
        std::vector<std::string> keys;
        for (const auto& [k, v] : section->entries) keys.push_back(k);
        // No "event" among the keys, because none is chosen: an absent key reads back as -1.
        EXPECT_EQ(keys, (std::vector<std::string>{"run", "extra", "car", "paint", "mt", "level", "laps"}));
        EXPECT_EQ(doc.get("quickrace", "run"), "free");
    }

    // In a fresh section with an event chosen: every key in the written order.
    Quick fresh;
    auto t = fresh.screen();
    // The file gets the event's key, "license:l_b01", and not the index 2, so the choice does not
    // hang on the order of the lists.
    t->event_index = 2;
    t->manual = true;
    t->level = -2;
    t->laps = 7;
    t->car = {"car_b", 5};
    t->keep();
    const torv::IniDocument doc = torv::IniDocument::parse(fresh.h.config());
    const auto* section = doc.find("quickrace");
    ASSERT_NE(section, nullptr);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"event", "license:l_b01"}, {"car", "car_b"}, {"paint", "5"}, {"mt", "1"},
        {"level", "-2"},            {"laps", "7"},    {"run", "test"}};
    // Compares names, values and order at once; a key written twice or out of turn fails here.
    EXPECT_EQ(section->entries, expected);
    // And it reads back as it was.
    auto u = fresh.screen();
    EXPECT_EQ(u->event_index, 2);
    EXPECT_TRUE(u->manual);
    EXPECT_EQ(u->level, -2);
    EXPECT_EQ(u->laps, 7);
    EXPECT_EQ(u->car.car, "car_b");
    EXPECT_EQ(u->car.paint, 5);
}

// The switches have rules of their own beside the settings: a bare name counts as on, and the
// event may be named by its race code.
TEST(QuickRaceScreen, SwitchesForTheEventsChoices) {
    struct Case {
        const char* text;
        bool manual;
        std::int32_t laps, level, event;
        bool free_run;
    };
    // Spaces around names and values are trimmed, and names are case-sensitive, so "MT" does
    // nothing. For mt only the text "0" means off; "no" still means on. Of two equal names the
    // later wins: "run=free,run=x" ends with the free run off. Empty and unknown entries are
    // passed over. "course_a" is neither a key, which would be "arcade:course_a", nor a race code,
    // so no event is chosen.
    const Case cases[] = {
        {"mt", true, 0, 0, -1, false},
        {"mt=", true, 0, 0, -1, false},
        {"mt=0", false, 0, 0, -1, false},
        {" mt = 0 ", false, 0, 0, -1, false},
        {"MT", false, 0, 0, -1, false},
        {"mt=no", true, 0, 0, -1, false},
        {"laps=250,level=-7", false, 99, -7, -1, false},
        {"laps=-3", false, 0, 0, -1, false},
        {"run=free", false, 0, 0, -1, true},
        {"run=free,run=x", false, 0, 0, -1, false},
        {"event=r_cup1", false, 0, 0, 0, false},
        // The race code matches too; the last match wins.
        {"event=l_b01", false, 0, 0, 2, false},
        {"event=course_a,=,,,==x,unknown=1", false, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        ScopedEnv env("KELV_QUICKRACE", c.text);
        Quick r;
        auto s = r.screen();
        EXPECT_EQ(s->manual, c.manual) << c.text;
        EXPECT_EQ(s->laps, c.laps) << c.text;
        EXPECT_EQ(s->level, c.level) << c.text;
        EXPECT_EQ(s->event_index, c.event) << c.text;
        EXPECT_EQ(s->free_run, c.free_run) << c.text;
        // Choosing an event opens no page by itself; that takes a page switch.
        EXPECT_EQ(kinds(*s), std::vector<std::int32_t>{0}) << c.text;
    }
}

TEST(QuickRaceScreen, AnEventThatMatchesNothingIsLoggedWithTheKeysHoldingIt) {
    {
        ScopedEnv env("KELV_QUICKRACE", "event=course,page=cars");
        // The settings choose r_cup1, index 0. The switch matches nothing, and the result is -1: a
        // failed switch clears the stored choice instead of falling back to it.
        Quick r("[quickrace]\nevent = r_cup1\n");
        test::LogCapture log;
        auto s = r.screen();
        EXPECT_EQ(s->event_index, -1);
        EXPECT_EQ(kinds(*s), std::vector<std::int32_t>{0});
        // page=cars has no event whose setup it could open, so the first page stays alone, yet the
        // car picker is still asked for.
        EXPECT_TRUE(s->pick_car_now);
        EXPECT_TRUE(log.contains("Quick race: no event course ( arcade:course_a arcade:course_b)"));
    }
    ScopedEnv env("KELV_QUICKRACE", "event=");
    Quick r;
    test::LogCapture log;
    {
        // An empty value is the empty race code of the single races: the last one.
        auto s = r.screen();
        EXPECT_EQ(s->event_index, 4);
    }
    // The single races, at 3 and 4, have the empty race code. With only the first three events
    // left, an empty value matches none of them.
    auto s = r.screen([](QuickRaceScreen& q, App& app) {
        sample_catalog(q, app);
        q.events.resize(3);
        q.categories.resize(2);
    });
    EXPECT_EQ(s->event_index, -1);
    // The log lists the keys that contain the searched text. The empty text is contained in each,
    // so all three remaining keys appear.
    EXPECT_TRUE(log.contains("Quick race: no event  ( r_cup1 r_cup2 license:l_b01)")) << testing::PrintToString(log.texts());
}

TEST(QuickRaceScreen, TheListOfMissingKeysStopsPastFourHundredCharacters) {
    ScopedEnv env("KELV_QUICKRACE", "event=k");
    Quick r;
    test::LogCapture log;
    auto s = r.screen([](QuickRaceScreen& q, App&) {
        // "key_" and four digits make eight characters, and the space before each key makes nine.
        // Counting from 1000 keeps the width the same for all hundred, and each key contains the
        // "k" that is searched for.
        for (int i = 0; i < 100; ++i) q.events.push_back(event("key_" + std::to_string(1000 + i), "", "", 0));
    });
    const std::vector<std::string> lines = log.texts();
    std::string line;
    for (const std::string& l : lines)
        if (l.find("Quick race: no event k (") != std::string::npos) line = l;
    ASSERT_FALSE(line.empty());
    // 45 keys of nine characters reach 405.
    const std::size_t open = line.find('('), close = line.rfind(')');
    // The limit is checked before a key is added and not after: 44 keys make 396 characters, still
    // not past 400, so one more goes in. The full hundred would have made 900.
    EXPECT_EQ(close - open - 1, 45u * 9u) << line;
}

TEST(QuickRaceScreen, EventWithCarsPageOpensItsSetupAndAsksForThePicker) {
    ScopedEnv env("KELV_QUICKRACE", "event=r_cup2,page=cars");
    Quick r;
    auto s = r.screen();
    EXPECT_EQ(s->event_index, 1);
    // The event's setup lies above the first page. The car picker is only asked for through the
    // flag, so it adds no page here.
    EXPECT_EQ(kinds(*s), (std::vector<std::int32_t>{0, 2}));
    EXPECT_TRUE(s->pick_car_now);
    EXPECT_FALSE(s->start_now);
}

TEST(QuickRaceScreen, ListPageOpensEveryListHoldingTheEventFocusedOnIt) {
    ScopedEnv env("KELV_QUICKRACE", "event=r_cup2,page=list,start");
    Quick r;
    auto s = r.screen();
    // r_cup2 stands in the lists 0 and 2 and not in list 1, so two list pages open, one above the
    // other. The assertion also guards the indexing below.
    ASSERT_EQ(kinds(*s), (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_EQ(s->pages[1].category, 0u);
    // The focus is the event's row within that list, not its index in events: row 1 in the first
    // list, row 2 in the third.
    EXPECT_EQ(s->pages[1].rows.focus, 1);
    EXPECT_EQ(s->pages[2].category, 2u);
    EXPECT_EQ(s->pages[2].rows.focus, 2);
    EXPECT_EQ(s->pages[2].rows.top, 0);
    // With a list page on top, "start" asks for the event's race. The custom race has its own
    // flag, and at most one of the two is set.
    EXPECT_TRUE(s->start_now);
    EXPECT_FALSE(s->start_custom_now);
}

// A course's field counts the player too, so the grid may hold one opponent fewer than the field.
TEST(QuickRaceScreen, CustomPageWithAGridCutsItToTheFieldAndAsksForTheStart) {
    {
        ScopedEnv env("KELV_QUICKRACE", "page=custom,course=one,grid= a:1 / b:2 ,start");
        Quick r;
        auto s = r.screen();
        // A course of one car takes no opponents.
        EXPECT_TRUE(s->custom.opponents.empty());
        EXPECT_TRUE(s->start_custom_now);
        EXPECT_FALSE(s->start_now);
        EXPECT_EQ(kinds(*s), (std::vector<std::int32_t>{0, 3}));
    }

    // A field of three leaves room for 3 - 1 = 2 opponents and a field of two for one. course_a
    // holds four cars, but the grid of two is not filled up to three.
    for (const auto& [course, count] : {std::pair{"three", 2u}, std::pair{"two", 1u}, std::pair{"course_a", 2u}}) {
        ScopedEnv again("KELV_QUICKRACE", std::string("page=custom,grid=a:1/b:2,start,course=") + course);
        Quick run;
        auto t = run.screen([](QuickRaceScreen& q, App& app) {
            sample_catalog(q, app);
            // Sizes put in here count as already asked, so no course script has to run for these
            // two names.
            q.field_sizes["two"] = 2;
            q.field_sizes["three"] = 3;
        });
        // An assertion and not an expectation, because the lines below index the opponents.
        ASSERT_EQ(t->custom.opponents.size(), count) << course;
        EXPECT_EQ(t->custom.opponents[0].car, "a");
        EXPECT_EQ(t->custom.opponents[0].paint, 1);
        if (count == 2) {
            EXPECT_EQ(t->custom.opponents[1].car, "b");
        }
        EXPECT_TRUE(t->start_custom_now);
        // A grid given by the switch is taken as the player's choice, so no Arcade draw is asked
        // for.
        EXPECT_TRUE(t->fills_asked.empty());
        // Both sections were written.
        const torv::IniDocument doc = torv::IniDocument::parse(run.h.config());
        EXPECT_EQ(doc.get("quickrace_custom", "course"), course);
        EXPECT_EQ(doc.get("quickrace_custom", "opponents"), std::to_string(count));
        EXPECT_EQ(doc.get("quickrace", "car"), "car_a");
    }
}

TEST(QuickRaceScreen, PlaceIsCountedFromOne) {
    // The switch counts from one and the field from zero. 0 and unreadable text, which reads as 0,
    // both give -1, the value for no place chosen.
    const std::pair<const char*, std::int32_t> cases[] = {{"place=1", 0}, {"place=0", -1}, {"place=3", 2}, {"place=x", -1}};
    for (const auto& [text, place] : cases) {
        ScopedEnv env("KELV_QUICKRACE", text);
        Quick r;
        auto s = r.screen();
        EXPECT_EQ(s->custom.place, place) << text;
    }
}

TEST(QuickRaceScreen, RaceCopiesTheSavedRaceOfThatNameAndOpensTheCustomPage) {
    ScopedEnv env("KELV_QUICKRACE", "race=Two,laps=9,car=car_b,paint=2");
    // Two saved races share the name. The later one is copied, hence course_b with two opponents.
    Quick r("[quickrace_race1]\nname = Two\ncourse = course_a\nlaps = 3\nopponents = 1\nopponent1 = x:1\n"
          "[quickrace_race2]\nname = Two\ncourse = course_b\nlaps = 4\nopponents = 2\nopponent1 = y:1\n"
          "opponent2 = z:0\n");
    auto s = r.screen();
    EXPECT_EQ(s->custom.course, "course_b");
    // The single switches are applied on top of the copied race whatever it holds: 9 laps replace
    // its 4, while the opponents stay as saved.
    EXPECT_EQ(s->custom.laps, 9);
    EXPECT_EQ(s->custom.car.car, "car_b");
    EXPECT_EQ(s->custom.car.paint, 2);
    EXPECT_EQ(s->custom.opponents.size(), 2u);
    // The race switch opens the custom page without a page switch.
    EXPECT_EQ(kinds(*s), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(s->saved.size(), 2u);
}

TEST(QuickRaceScreen, ALineFeedInASwitchAddsNoLineToTheSettings) {
    // Settings are written as lines, so a line feed inside a value would begin a new line, and
    // "[evil]" a new section, in the player's file.
    ScopedEnv env("KELV_QUICKRACE", "page=custom,course=course_a,save=two\nlines,car=car_b\n[evil]");
    Quick r;
    auto s = r.screen();
    s->keep();
    const std::string config = r.h.config();
    EXPECT_EQ(config.find("lines"), std::string::npos) << config;
    EXPECT_EQ(config.find("[evil]"), std::string::npos) << config;
    // Shows that the custom race was written at all. Without this, the two searches above would
    // also pass on a file that lacks it.
    EXPECT_NE(config.find("[quickrace_custom]"), std::string::npos) << config;
}

TEST(QuickRaceScreen, OpenCustomCutsTheGridMovesThePlaceAndAsksForADraw) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r;
    auto s = r.screen();
    s->custom.course = "course_a"; // four cars
    // Six opponents for a field of four: three stay. Place 2 is still among the places 0 to 3 and
    // is kept.
    s->custom.opponents.assign(6, PickedCar{"car_b", 1});
    s->custom.place = 2;
    s->open_custom();
    EXPECT_EQ(s->custom.opponents.size(), 3u);
    EXPECT_EQ(s->custom.place, 2);
    EXPECT_TRUE(s->fills_asked.empty());

    // Place 5 is past the last place, 3, of a field of four, so the choice is dropped to -1 and
    // not moved to the nearest place.
    s->custom.place = 5;
    s->open_custom();
    EXPECT_EQ(s->custom.place, -1);

    s->custom.course = "course_b"; // ten cars
    s->custom.opponents.clear();
    s->open_custom();
    // An empty grid asks for a draw of at most five opponents: 5 for the ten cars of course_b,
    // although nine would fit, then 3 for the four cars of course_a, and none for a course of one
    // car.
    EXPECT_EQ(s->fills_asked, std::vector<std::int32_t>{5});
    s->custom.course = "course_a";
    s->open_custom();
    // The request is only recorded here and draws nothing, so the grid is still empty and the next
    // opening asks again.
    EXPECT_EQ(s->fills_asked, (std::vector<std::int32_t>{5, 3}));
    s->custom.course = "one";
    s->open_custom();
    EXPECT_EQ(s->fills_asked, (std::vector<std::int32_t>{5, 3}));
    // Each of the five calls put another custom page on top. open_custom does not look for one
    // that is already open.
    EXPECT_EQ(kinds(*s), (std::vector<std::int32_t>{0, 3, 3, 3, 3, 3}));
}

TEST(QuickRaceScreen, OpenCustomTakesTheFirstSingleRaceCourseAndTheScreensCar) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    // The custom race names a car that does not exist, so car and paint both come from the
    // screen's own car; paint 2 is not carried over.
    Quick r("[quickrace]\ncar = car_b\npaint = 4\n[quickrace_custom]\ncar = gone:2\n");
    auto s = r.screen();
    EXPECT_EQ(s->custom.car.car, "car_b");
    EXPECT_EQ(s->custom.car.paint, 4);
    // The same replacement takes place when the page opens, for a car that was lost after the
    // settings were read.
    s->custom.car = {"lost", 1};
    s->open_custom();
    // Only the courses of the single races are offered, in catalogue order. An empty course
    // becomes the first of them.
    EXPECT_EQ(s->custom_courses, (std::vector<std::string>{"course_a", "course_b"}));
    EXPECT_EQ(s->custom.course, "course_a");
    EXPECT_EQ(s->custom.car.car, "car_b");
    EXPECT_EQ(s->custom.car.paint, 4);
    const torv::IniDocument doc = torv::IniDocument::parse(r.h.config());
    // The custom section holds car and paint in one value, "car:paint", unlike the two keys of the
    // quickrace section. Opening the page writes both sections.
    EXPECT_EQ(doc.get("quickrace_custom", "car"), "car_b:4");
    EXPECT_EQ(doc.get("quickrace", "car"), "car_b");
}

TEST(QuickRaceScreen, SavedRacesAreRenumberedAndReplacedInPlace) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    // Reading goes up from 1 and stops at the first missing number. Race 2 has no name and is
    // skipped, race 3 is read, and race 5 is not reached because 4 is missing. That leaves "One"
    // and "Three".
    Quick r("[quickrace_race1]\nname = One\n[quickrace_race2]\ncourse = nameless\n[quickrace_race3]\nname = Three\n"
          "[quickrace_race5]\nname = Five\n[other]\nx = 1\n");
    auto s = r.screen();
    ASSERT_EQ(s->saved.size(), 2u);
    s->write_saved();
    torv::IniDocument doc = torv::IniDocument::parse(r.h.config());
    std::vector<std::string> names;
    for (const auto& section : doc.sections) names.push_back(section.name);
    // The sections "game" and "disc_library" are left out of the comparison, which is about the
    // saved races and their neighbours.
    std::erase_if(names, [](const std::string& n) { return n == "game" || n == "disc_library"; });
    // The old numbered sections all go, also the unread 5, and the kept races are written again at
    // the end from 1 up. "other" belongs to somebody else and stays.
    EXPECT_EQ(names, (std::vector<std::string>{"", "other", "quickrace_race1", "quickrace_race2"}));
    EXPECT_EQ(doc.get("quickrace_race2", "name"), "Three");

    s->custom.course = "course_b";
    // The name is what identifies a saved race. A known name replaces that race in its place, so
    // "Three" stays second; a new name is appended.
    s->save_as("One");
    ASSERT_EQ(s->saved.size(), 2u);
    EXPECT_EQ(s->saved[0].course, "course_b");
    EXPECT_EQ(s->saved[1].name, "Three");
    s->save_as("New");
    ASSERT_EQ(s->saved.size(), 3u);
    doc = torv::IniDocument::parse(r.h.config());
    EXPECT_EQ(doc.get("quickrace_race1", "name"), "One");
    EXPECT_EQ(doc.get("quickrace_race1", "course"), "course_b");
    EXPECT_EQ(doc.get("quickrace_race3", "name"), "New");
    // Saving also gives the name to the current custom race, so a later screen knows which saved
    // race it came from.
    EXPECT_EQ(doc.get("quickrace_custom", "name"), "New");
    EXPECT_TRUE(doc.find("quickrace"));
    // A new screen reads them back.
    auto t = r.screen();
    ASSERT_EQ(t->saved.size(), 3u);
    EXPECT_EQ(t->custom.name, "New");
}

TEST(QuickRaceScreen, SaveAndFillSwitchesOnTheCustomPage) {
    // Carried out after the course is set and the page open: the fill needs the field, and the
    // save needs the finished race.
    ScopedEnv env("KELV_QUICKRACE", "page=custom,course=course_b,fill=-20,save=Mine");
    Quick r;
    auto s = r.screen();
    // The level is kept as asked. It is limited only when the draw is made, as the draw tests show
    // with 20 becoming 10.
    EXPECT_EQ(s->fill_level, -20);
    // One draw for the empty grid, then the asked fill with the grid's count.
    EXPECT_EQ(s->fills_asked, (std::vector<std::int32_t>{5, 0}));
    ASSERT_EQ(s->saved.size(), 1u);
    EXPECT_EQ(s->saved[0].name, "Mine");
    EXPECT_EQ(torv::IniDocument::parse(r.h.config()).get("quickrace_race1", "course"), "course_b");
}

TEST(QuickRaceScreen, TenThousandSwitchesAndControlBytes) {
    std::string text;
    // The grid switch comes back over three thousand times. Each one replaces the grid before it,
    // and the piece with a control byte counts as an opponent like the others, so four remain at
    // the end.
    for (int i = 0; i < 10'000; ++i) text += (i % 3 == 0 ? "=," : i % 3 == 1 ? "grid=a/b/\x01/c," : "\x7f=\x02,");
    text += "laps=99999999999999";
    ScopedEnv env("KELV_QUICKRACE", text);
    Quick r;
    auto s = r.screen();
    // The number does not fit 32 bits. It stops at the largest value instead of wrapping, and the
    // lap limit then brings it to 99.
    EXPECT_EQ(s->laps, 99);
    EXPECT_EQ(s->custom.opponents.size(), 4u);
}

TEST(QuickRaceScreen, FieldSizesFromTheCourseScriptAreCached) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r;
    test::LogCapture log;
    // An empty setup leaves the cache empty, so the sizes below have to come from the scripts.
    auto s = r.screen([](QuickRaceScreen&, App&) {});
    // An empty course is a field of one without asking: nothing is cached and no menus are made
    // for it.
    EXPECT_EQ(s->field_size(""), 1);
    EXPECT_TRUE(s->field_sizes.empty());
    EXPECT_EQ(s->menus, nullptr);
    // The career disc's scripts have no such function: nothing answers, and that is kept.
    EXPECT_EQ(s->field_size("course_a"), 1);
    // The private menus are made on the first real question and then kept, so a screen that never
    // asks does not pay for them.
    ASSERT_NE(s->menus, nullptr);
    EXPECT_EQ(s->field_sizes.at("course_a"), 1);

    int calls = 0;
    // The function is defined after course_a was asked. If the cache were passed over, course_a
    // would now answer 5.
    test::define(s->menus->vm(), "menu::MCourseData", "GetMaxCarNum",
                 [&calls](script::Vm&, const script::Value&, std::span<const script::Value> a) {
                     ++calls;
                     const std::string& course = a.empty() ? std::string() : a[0].as_string();
                     if (course == "throws") throw std::runtime_error("no such course");
                     if (course == "text") return script::Value::string("9");
                     if (course == "zero") return script::Value::of_int(0);
                     return script::Value::of_float(0x40bccccd); // 5.9
                 });
    EXPECT_EQ(s->field_size("course_a"), 1);
    EXPECT_EQ(calls, 0);
    // Fractions are cut and not rounded: 5.9 gives 5. A text, even the text "9", and 0 both give
    // 1, since the player takes part in any case.
    EXPECT_EQ(s->field_size("course_b"), 5);
    EXPECT_EQ(s->field_size("text"), 1);
    EXPECT_EQ(s->field_size("zero"), 1);
    EXPECT_EQ(s->field_size("throws"), 1);
    EXPECT_EQ(s->field_size("throws"), 1);
    EXPECT_EQ(s->field_size("course_b"), 5);
    // One call each for course_b, "text", "zero" and "throws". The failure is cached as 1 like an
    // answer, so the second question neither runs the script nor logs again.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(log.count_containing("Quick race: the course's field: "), 1u);
    EXPECT_TRUE(log.contains("no such course"));
    // course_a and the four names asked after it; the empty name was not stored.
    EXPECT_EQ(s->field_sizes.size(), 5u);
}

TEST(QuickRaceScreen, CourseNamesComeFromTheSingleRaces) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r;
    auto s = r.screen([](QuickRaceScreen& q, App& app) {
        sample_catalog(q, app);
        // Event 3 is the single race on course_a. Event 0 runs on the same course, but its name
        // must not be taken, although it comes first in the list.
        q.events[3].course_name = "Course A";
        q.events[0].course_name = "Not this";
    });
    EXPECT_EQ(s->course_name("course_a"), "Course A");
    // A course without a name, or one that is not listed, is shown by its code, so the text is
    // never empty for a known code.
    EXPECT_EQ(s->course_name("course_b"), "course_b");
    EXPECT_EQ(s->course_name("nowhere"), "nowhere");
}

TEST(QuickRaceMenus, LanguageFoldersOfTheProject) {
    {
        Quick r;
        const menu::RuntimeConfig c = menus_config(r.h.app());
        EXPECT_EQ(c.language, "US");
        EXPECT_EQ(c.region, r.h.app().disc()->disc_info.region);
        EXPECT_TRUE(c.program_image);
    }
    {
        Quick r(std::string(), discs().languages);
        EXPECT_EQ(r.h.app().disc()->disc_info.country, "US");
        // The disc gives its country as US and the menus still run in French: the language follows
        // what the project holds and not the disc's country.
        EXPECT_EQ(menus_config(r.h.app()).language, "FR");
    }
    {
        Quick r(std::string(), discs().us_language);
        EXPECT_EQ(menus_config(r.h.app()).language, "US");
    }
}

TEST(QuickRaceMenus, PrivateMenusHoldEveryLicenseAndReadTheOptionsFile) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    std::int32_t plain = 0;
    {
        // No file at all: the runtime's own default.
        ScreenHarness h({discs().career.string()});
        auto s = std::make_unique<QuickRaceScreen>(h.app(), [](QuickRaceScreen&, App&) {});
        std::unique_ptr<menu::Runtime> menus = s->new_menus(h.app());
        ASSERT_NE(menus, nullptr);
        plain = menus->state().option_int("assist_tcs", -1);
        // The default must differ from 2. Otherwise the case below could not tell a file that was
        // read from one that was ignored.
        ASSERT_NE(plain, 2);
    }
    // The second text begins with a zero byte, so its length is given; without it the string would
    // end up empty. Such a file must leave the default as it was.
    for (const std::string& options : {std::string("assist_tcs=2\nname=x\n"), std::string("\0\xff\x01=\n=\n\xe3", 8)}) {
        ScreenHarness h({discs().career.string()}, [&options](const fs::path& data) {
            // Written from the harness's hook into the data folder, and in binary mode so that the
            // bytes arrive unchanged.
            std::ofstream(data / "kelv-options.txt", std::ios::binary) << options;
        });
        ASSERT_TRUE(h.up());
        auto s = std::make_unique<QuickRaceScreen>(h.app(), [](QuickRaceScreen&, App&) {});
        std::unique_ptr<menu::Runtime> menus = s->new_menus(h.app());
        ASSERT_NE(menus, nullptr);
        EXPECT_EQ(menus->state().option_int("assist_tcs", -1), options[0] == 'a' ? 2 : plain);
    }
}

// The Arcade lists as the Forelap scripts leave them, on a runtime's machine.
struct ArcadeLists {
    // The kit stands before the runtime, so the runtime is destroyed first, while the kit it came
    // from still exists.
    test::RuntimeKit kit;
    std::unique_ptr<menu::Runtime> runtime;

    ArcadeLists() {
        // A main script that does next to nothing; the lists are defined afterwards by hand.
        kit.add_main("SET_STATE 0\n");
        runtime = kit.runtime();
    }
    static script::Value item(std::vector<std::pair<std::string, script::Value>> members) {
        auto o = std::make_shared<menu::Object>("Item");
        for (auto& [name, value] : members) o->set(name, value);
        return o->as_value();
    }
    // Builds what the scripts would leave behind: a global in the module "forelap" whose object
    // holds the items under the given attribute.
    void define_list(const std::string& global, const std::string& attribute, std::vector<script::Value> items) {
        auto o = std::make_shared<menu::Object>("List");
        o->set(attribute, script::Value::array(std::move(items)));
        test::module_at(runtime->vm(), "forelap")->define(global, o->as_value());
    }
};

TEST(QuickRaceArcade, CoursesAndCarsOfTheForelapLists) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r("[quickrace]\ncar = nothere\n");
    test::LogCapture log;
    ArcadeLists lists;
    using script::Value;
    const auto S = [](const char* t) { return Value::string(t); };
    // The two entries of course_a both become events, with 0 raised to 1 car and 5.9 cut to 5. The
    // surface is kept once per course, so the later 0 replaces the 1. The code "missing" gives no
    // event, and the text and the number are skipped because they are not items.
    lists.define_list("ArcadeCourseList", "crs_list",
                      {ArcadeLists::item({{"code", S("course_a")}, {"max_entry", Value::of_int(0)}, {"is_dirt", Value::of_int(1)}}),
                       ArcadeLists::item({{"code", S("missing")}, {"max_entry", Value::of_int(6)}}),
                       ArcadeLists::item({{"code", S("course_a")}, {"max_entry", Value::of_float(0x40bccccd)},
                                          {"is_dirt", Value::of_int(0)}}),
                       S("not an item"), Value::of_int(3)});
    // car_b is listed twice. The map holds one race code per car, and the later r_b2 wins, so the
    // log counts two cars.
    lists.define_list("ArcadeCarList", "car_list",
                      {ArcadeLists::item({{"car_code", S("car_z")}, {"race_code", S("r_z")}}),
                       ArcadeLists::item({{"car_code", S("car_b")}, {"race_code", S("r_b1")}}),
                       ArcadeLists::item({{"car_code", S("car_b")}, {"race_code", S("r_b2")}})});
    auto s = r.screen([&lists](QuickRaceScreen& q, App&) {
        q.forelap = true;
        q.read_arcade(lists.runtime->vm(), {{"course_a", "alpine road"}});
    });
    ASSERT_EQ(s->events.size(), 2u);
    EXPECT_EQ(s->events[0].key, "arcade:course_a");
    // The first letter of the course's name is raised for display; the key keeps the bare code.
    EXPECT_EQ(s->events[0].title, "Alpine road");
    EXPECT_EQ(s->events[0].course_name, "Alpine road");
    EXPECT_EQ(s->events[0].kind, 3);
    EXPECT_EQ(s->events[0].cars, 1);
    EXPECT_EQ(s->events[1].cars, 5);
    EXPECT_FALSE(s->dirt_courses.at("course_a"));
    ASSERT_EQ(s->categories.size(), 1u);
    EXPECT_EQ(s->categories[0].name, "Single Race");
    EXPECT_EQ(s->categories[0].group, "Arcade");
    EXPECT_EQ(s->arcade_cars, (std::map<std::string, std::string, std::less<>>{{"car_b", "r_b2"}, {"car_z", "r_z"}}));
    EXPECT_TRUE(log.contains("Quick race: Forelap's arcade, 2 courses, 2 cars"));
    // The stored car is not an Arcade car: the first in key order.
    EXPECT_EQ(s->car.car, "car_b");
    EXPECT_EQ(s->car.paint, 0);
}

TEST(QuickRaceArcade, MissingOrWrongGlobalsGiveNothing) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r;
    ArcadeLists lists;
    // The course list is a text instead of an object and the car list is not defined at all. Both
    // are read as empty, and the car falls back to the ordinary default.
    test::module_at(lists.runtime->vm(), "forelap")->define("ArcadeCourseList", script::Value::string("list"));
    auto s = r.screen([&lists](QuickRaceScreen& q, App&) { q.read_arcade(lists.runtime->vm(), {}); });
    EXPECT_TRUE(s->events.empty());
    EXPECT_TRUE(s->categories.empty());
    EXPECT_TRUE(s->arcade_cars.empty());
    EXPECT_EQ(s->car.car, "car_a");
}

TEST(QuickRaceArcade, DirtCoursesAndANamelessCode) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Quick r;
    ArcadeLists lists;
    using script::Value;
    lists.define_list("ArcadeCourseList", "crs_list",
                      {ArcadeLists::item({{"code", Value::string("course_a")}, {"max_entry", Value::of_int(4)},
                                          {"is_dirt", Value::of_int(1)}})});
    // No names are passed in, so the title is made from the code itself, with its first letter
    // raised.
    auto s = r.screen([&lists](QuickRaceScreen& q, App&) { q.read_arcade(lists.runtime->vm(), {}); });
    ASSERT_EQ(s->events.size(), 1u);
    EXPECT_EQ(s->events[0].title, "Course_a");
    EXPECT_EQ(s->events[0].cars, 4);
    EXPECT_TRUE(s->dirt_courses.at("course_a"));
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

using script::Value;

using test::arcade_calls;
using test::ScriptAnswer;

// A notice or log line of a script's THROW: the text before it, the function and line, then
// the thrown text.
bool thrown_after(const std::string& text, const std::string& before, const std::string& message) {
    // What stands between the two parts, the function and the line, is not compared, so a changed
    // script line does not break the callers.
    return text.starts_with(before) && text.ends_with(": thrown: " + message);
}

using test::ArcadeWorld;
using test::Started;
using test::listed;

TEST(QuickRaceStart, EventsOfEachKindFillTheRequestAsTheMenusWould) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Started t;
    test::LogCapture log;
    t.s->laps = 5;
    t.s->car = {"car_b", 3};
    // 0 means that the event names no field size. A cup then gets six cars; the mission further
    // down gets one.
    t.s->events[0].cars = 0;
    t.choose(0);
    t.s->start(t.r.h.app());
    ASSERT_EQ(t.handed.starts.size(), 1u);
    EXPECT_EQ(t.last().sequence, "solo_event");
    EXPECT_EQ(t.last().request.sequence, "solo_event");
    EXPECT_EQ(t.last().request.race_code, "r_cup1");
    EXPECT_EQ(t.last().course, "course_a");
    EXPECT_EQ(t.last().car, "car_b");
    EXPECT_EQ(t.last().paint, 3);
    EXPECT_EQ(t.last().cars, 6);
    EXPECT_EQ(t.last().request.max_entry, 6);
    // The five laps chosen on the screen do not reach a cup: the start has 3, and the request's 0
    // leaves the count alone. Only Arcade and custom races take the player's number.
    EXPECT_EQ(t.last().laps, 3);
    EXPECT_EQ(t.last().request.laps, 0);
    // Events leave the start order empty; a custom race gives one place for each car.
    EXPECT_TRUE(t.last().per_car.empty());
    ASSERT_NE(t.last().menus, nullptr);
    // The console's setting is the reverse of the screen's: not manual is handed on as automatic
    // 1.
    EXPECT_EQ(t.handed.automatic_gear.back(), 1);
    EXPECT_EQ(t.last().request.manual, 0);
    EXPECT_TRUE(log.contains("Quick race: r_cup1 (solo_event) at course_a with car_b, paint 3, 6 cars"));
    ASSERT_NE(t.s->race_menus, nullptr);
    EXPECT_EQ(t.s->race_menus->state().next_sequence, "solo_event");

    // A free run keeps only the event's course. The race code is dropped, and the field is one car
    // although the event has eight.
    t.s->free_run = true;
    t.s->events[2].cars = 8;
    t.choose(2);
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.last().sequence, "freerun");
    EXPECT_EQ(t.last().request.race_code, "");
    EXPECT_EQ(t.last().cars, 1);
    EXPECT_EQ(t.last().course, "course_a");
    t.s->free_run = false;
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.last().sequence, "license");
    EXPECT_EQ(t.last().request.race_code, "l_b01");
    EXPECT_EQ(t.last().cars, 8);

    t.s->events[2].kind = QuickEvent::mission;
    t.s->events[2].cars = 0;
    t.s->manual = true;
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.last().sequence, "mission");
    EXPECT_EQ(t.last().request.max_entry, 1);
    EXPECT_EQ(t.last().request.manual, 1);
    EXPECT_EQ(t.handed.automatic_gear.back(), 0);
    EXPECT_NE(t.last().request.assist_tcs, 2);

    // The options are read again for each start, so the change counts without a new screen.
    t.world.options = "assist_tcs = 2\n";
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.last().request.assist_tcs, 2);
    EXPECT_EQ(t.handed.starts.size(), 5u);
}

TEST(QuickRaceStart, ANewStartReplacesTheRuntimeAndAFailedOneKeepsIt) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Started t;
    test::LogCapture log;
    // With no event chosen, start returns before any menus are made and leaves no notice.
    t.s->start(t.r.h.app());
    EXPECT_TRUE(t.handed.starts.empty());
    EXPECT_EQ(t.s->race_menus, nullptr);
    EXPECT_EQ(t.world.made, 0);

    t.choose(0);
    t.s->start(t.r.h.app());
    ASSERT_NE(t.s->race_menus, nullptr);
    std::weak_ptr<RaceMenus> first = t.last().menus;
    menu::Runtime* first_runtime = t.s->race_menus.get();
    // The recorded starts share ownership of their menus. Without the clear, the first set could
    // not expire.
    t.handed.starts.clear();
    t.s->start(t.r.h.app());
    ASSERT_EQ(t.handed.starts.size(), 1u);
    // The addresses can be compared because the new runtime is made while the old one still lives.
    // That order is also what lets a failed start keep the old one.
    EXPECT_NE(t.s->race_menus.get(), first_runtime);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(t.world.made, 2);

    menu::Runtime* kept = t.s->race_menus.get();
    // First the hand-over fails, then the boot. In both cases the new runtime is dropped and the
    // one from the last good start stays.
    t.handed.throws = true;
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.s->notice, "The race could not be started: no course file");
    EXPECT_TRUE(log.contains("Quick race: The race could not be started: no course file"));
    EXPECT_EQ(t.s->race_menus.get(), kept);
    t.world.boot_throws = true;
    t.handed.throws = false;
    t.s->start(t.r.h.app());
    EXPECT_EQ(t.s->notice, "The race could not be started: no boot");
    EXPECT_EQ(t.s->race_menus.get(), kept);
    t.world.boot_throws = false;
    t.s->start(t.r.h.app());
    // A start that succeeds clears the notice of the failure before it.
    EXPECT_EQ(t.s->notice, "");
    EXPECT_NE(t.s->race_menus.get(), kept);
}

TEST(QuickRaceStart, ArcadeSingleRacesTakeDifficultyFieldAndTyresFromTheScripts) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    struct Case {
        std::int32_t level;
        bool races;
        const char* difficulty;
        std::int32_t enemy_level;
    };
    // When the car has an Arcade race, only the level's sign counts: -3 is EASY, 0 NORMAL, 2 HARD,
    // and the enemy level stays 0. Without one the difficulty is NORMAL and the level itself is
    // passed on, held to -10 to 10, so 14 becomes 10.
    for (const Case& c : {Case{-3, true, "EASY", 0}, Case{0, true, "NORMAL", 0}, Case{2, true, "HARD", 0},
                          Case{-3, false, "NORMAL", -3}, Case{14, false, "NORMAL", 10}, Case{-99, false, "NORMAL", -10}}) {
        Started t;
        t.world.scripts.race_code = c.races ? ScriptAnswer::text("r_arcade") : ScriptAnswer::nil();
        t.s->level = c.level;
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().request.difficulty, c.difficulty) << c.level;
        EXPECT_EQ(t.last().request.enemy_level, c.enemy_level) << c.level;
        EXPECT_EQ(t.last().sequence, "single_race");
    }
    struct Field {
        ScriptAnswer max;
        ScriptAnswer type;
        std::int32_t entry;
    };
    const auto I = ScriptAnswer::integer;
    const auto F = ScriptAnswer::float_bits;
    const ScriptAnswer nil = ScriptAnswer::nil();
    // The model type 2, as an integer or a float, limits the field to two cars; as a text it does
    // not count. Otherwise the script's maximum is used, cut to a whole number and at least 1, so
    // 5.9 gives 5 and -5 gives 1. Not-a-number and values too large for 32 bits give 2147483647.
    for (const Field& f : {Field{I(6), I(2), 2}, Field{I(2), I(2), 2}, Field{I(0), I(0), 1}, Field{F(0x40bccccd), nil, 5},
                           Field{I(-5), I(2), 1}, Field{F(0x7fc00000), nil, 2147483647},
                           Field{ScriptAnswer::text("9"), ScriptAnswer::text("2"), 1}, Field{F(0x7f000000), nil, 2147483647},
                           Field{F(0x40c00000), F(0x40000000), 2}}) {
        Started t;
        t.world.scripts.max_cars = f.max;
        t.world.scripts.model_type = f.type;
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().request.max_entry, f.entry);
    }
    {
        Started t;
        t.world.scripts.surfaces["course_a"] = "snow";
        t.world.scripts.tire_normal = ScriptAnswer::integer(1);
        t.s->laps = 7;
        t.s->car = {"car_b", 2};
        t.world.scripts.draw = {{"car_a", 1}, {"car_b", 4}};
        // Entry 1 answers with too few items to be read as a car and a colour.
        t.world.scripts.short_entries = {1};
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        const menu::RaceRequest& q = t.last().request;
        // Snow decides the tyres whatever the script says about normal ones. On the other surface
        // below, the script's answer chooses between 4 and 7.
        EXPECT_EQ(q.tire_idx, 11);
        EXPECT_EQ(q.laps, 7);
        EXPECT_EQ(q.course_code, "course_a");
        // Entry 1 answers one item: left as drawn.
        EXPECT_EQ(test::arcade_shifted(*t.s->race_menus), (std::vector<std::string>{"car_b@course_a", "car_b@course_a"}));
        // Entry 0 is the player and the two drawn cars follow. All three are asked for, but only
        // entries 0 and 2 are written back, hence two calls of setEntryCarCode.
        ASSERT_EQ(q.entry_cars.size(), 3u);
        EXPECT_EQ(q.entry_cars[1], "car_a");
        EXPECT_EQ(q.entry_cars[2], "car_b_s");
        EXPECT_EQ(q.entry_colors[2], 4);
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "getEntryCarCode"), 3);
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "setEntryCarCode"), 2);
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "set_enemy_cars"), 1);
        // The scripts read the course, car, colour and game from their own globals, so these have
        // to hold what the menus would have left there.
        script::Vm& vm = t.s->race_menus->vm();
        EXPECT_EQ(vm.lookup("ArcadeProject::CourseRoot::current_crs").to_string(), "course_a");
        EXPECT_EQ(vm.lookup("ArcadeProject::CarRoot::current_car").to_string(), "car_b");
        EXPECT_EQ(vm.lookup("ArcadeProject::CarRoot::current_col").integer, 2);
        EXPECT_EQ(vm.lookup("ArcadeProject::GameRoot::current_game").to_string(), "SingleRace");
        EXPECT_EQ(t.s->race_menus->state().major_menu_project, "arcade");
        EXPECT_EQ(t.s->race_menus->state().next_menu_project, "arcade");
    }
    for (const bool normal : {true, false}) {
        Started t;
        t.world.scripts.tire_normal = ScriptAnswer::integer(normal ? 1 : 0);
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().request.tire_idx, normal ? 4 : 7);
        EXPECT_EQ(t.last().request.laps, 0);
    }
}

TEST(QuickRaceStart, TheDrawnCountNeverRunsPastTheEntries) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    // The count comes from a script and cannot be used as a loop limit by itself. A negative count
    // asks for no entry, and a million asks for the player and the two drawn cars at most.
    for (const std::int32_t count : {-1, 1'000'000, 5}) {
        Started t;
        t.world.scripts.draw = {{"car_a", 0}, {"car_b", 0}};
        t.world.scripts.drawn_count = count;
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_LE(arcade_calls(*t.s->race_menus, "getEntryCarCode"), count < 0 ? 0 : 3);
    }
    {
        // A disc without the Arcade members: they are skipped.
        Started t;
        t.world.scripts.members = false;
        t.choose(3);
        t.s->start(t.r.h.app());
        EXPECT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
    }
    {
        Started t;
        // A missing member is skipped, but a draw that throws ends the start: nothing is handed
        // over and the notice names the function.
        t.world.scripts.draw_throws = "no draw table";
        t.choose(3);
        t.s->start(t.r.h.app());
        EXPECT_TRUE(t.handed.starts.empty());
        EXPECT_TRUE(thrown_after(t.s->notice, "The race could not be started: set_enemy_cars:", "no draw table"))
            << t.s->notice;
    }
}

// Every Arcade name answering nil, a text, a short array or numbers past any field: a
// single race and a custom race (with an empty and an unknown opponent) still start, or end
// in the notice.
TEST(QuickRaceStart, OddScriptAnswersEndInARaceOrTheNotice) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    const ScriptAnswer odd[] = {ScriptAnswer::nil(),
                                ScriptAnswer::text("x"),
                                ScriptAnswer{"  INT_CONST 1\n  ARRAY_PUSH 1\n"},
                                ScriptAnswer::integer(2147483647),
                                ScriptAnswer::integer(-2147483647 - 1),
                                ScriptAnswer::float_bits(0x7f7fffff),
                                ScriptAnswer::float_bits(0xff800000)};
    for (const ScriptAnswer& answer : odd) {
        for (const bool single : {true, false}) {
            SCOPED_TRACE(answer.lines + (single ? "single race" : "custom race"));
            Started t;
            test::ArcadeScripts& scripts = t.world.scripts;
            scripts.max_cars = scripts.model_type = scripts.tire_normal = scripts.race_code = answer;
            scripts.shift = answer;
            scripts.surfaces = {{"course_a", "snow"}};
            // Cached sizes would hide the odd answer, so the custom race has to ask the scripts
            // for its field.
            t.s->field_sizes.clear();
            if (single) {
                t.choose(3);
                t.s->start(t.r.h.app());
            } else {
                t.s->custom.course = "course_a";
                t.s->custom.car = {"car_a", 0};
                t.s->custom.opponents = {{"", 0}, {"unknown_car", -4}, {"car_b", 1}};
                t.s->start_custom(t.r.h.app());
            }
            // Either result is accepted, but silence is not: a start that hands over nothing must
            // say why.
            ASSERT_TRUE(t.handed.starts.size() == 1 || !t.s->notice.empty());
            if (t.handed.starts.empty()) continue;
            const RaceStart& st = t.last();
            EXPECT_GE(st.cars, 1);
            EXPECT_EQ(st.request.tire_idx, 11);
            if (!single) {
                // One start place for each car that races, also when the odd field size cut the
                // opponents.
                EXPECT_EQ(st.per_car.size(), static_cast<std::size_t>(st.cars));
                EXPECT_LE(st.cars, 4);
            }
        }
    }
}

TEST(QuickRaceStart, AProjectThatThrowsAtItsStartEndsInTheNotice) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Started t;
    t.world.scripts.project_throws = "no project";
    t.choose(3);
    t.s->start(t.r.h.app());
    EXPECT_TRUE(t.handed.starts.empty());
    // No start came before this one, so no older runtime is there to be kept.
    EXPECT_EQ(t.s->race_menus, nullptr);
    EXPECT_TRUE(thrown_after(t.s->notice, "The race could not be started: ", "no project")) << t.s->notice;
}

TEST(QuickRaceStart, ForelapSingleRaces) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    // Forelap's single races take the surface, the race code and the field from the lists read
    // earlier, not from the Arcade draw.
    const auto forelap = [](Started& t) {
        t.s->forelap = true;
        t.s->dirt_courses = {{"course_a", true}, {"course_b", false}};
        t.s->arcade_cars = {{"car_a", "r_a"}};
        t.s->events[3].cars = 4;
        t.world.scripts.dirt_race_code = "r_dirt";
        t.world.scripts.dirt_prefix = "d_";
    };
    {
        Started t;
        forelap(t);
        t.s->level = 2;
        t.s->car = {"car_b", 5};
        t.choose(3);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        // The dirt course brings its own race code and puts a prefix on the car. Level 2 appends
        // "_p" and level 1 "_h"; level 0 appends nothing.
        EXPECT_EQ(t.last().request.race_code, "r_dirt_p");
        EXPECT_EQ(t.last().car, "d_car_b");
        EXPECT_EQ(t.last().paint, 5);
        EXPECT_EQ(t.last().cars, 4);
        EXPECT_EQ(t.handed.difficulty.back(), 2);
        // The opponents are not drawn by the scripts here, and the field is the event's own 4.
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "set_enemy_cars"), 0);
    }
    for (const std::int32_t level : {0, 1}) {
        Started t;
        forelap(t);
        t.s->level = level;
        t.s->car = {"car_b", 0};
        t.choose(4);
        t.s->start(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().request.race_code, level == 1 ? "_h" : "");
        EXPECT_EQ(t.last().car, "car_b");
        EXPECT_EQ(t.handed.difficulty.back(), level);
    }
}

TEST(QuickRaceArcadeDraw, RacesOfTheCarAreAskedOnceAndAFailureIsKept) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Started t;
    test::LogCapture log;
    // Without an event, or with one that is not a single race, the answer is false and no menus
    // are made for it.
    EXPECT_FALSE(t.s->arcade_has_races());
    t.choose(0);
    EXPECT_FALSE(t.s->arcade_has_races());
    EXPECT_EQ(t.world.made, 0);
    t.choose(3);
    EXPECT_TRUE(t.s->arcade_has_races());
    EXPECT_TRUE(t.s->arcade_has_races());
    ASSERT_NE(t.s->menus, nullptr);
    // Asked twice, run once: the answer is stored under car and course, as in "car_a@course_b".
    EXPECT_EQ(arcade_calls(*t.s->menus, "GetRaceCode"), 1);
    EXPECT_EQ(arcade_calls(*t.s->menus, "GetType"), 1);
    // Menus made again, whose scripts throw: the failure is asked once too.
    t.world.scripts.race_code = ScriptAnswer::thrown("bad race table");
    t.s->menus.reset();
    // Another course means another key, so the answer kept for course_a cannot hide the failing
    // script.
    t.choose(4);
    EXPECT_FALSE(t.s->arcade_has_races());
    EXPECT_FALSE(t.s->arcade_has_races());
    EXPECT_EQ(arcade_calls(*t.s->menus, "GetRaceCode"), 1);
    EXPECT_EQ(t.world.made, 2);
    const std::vector<std::string> warned = log.texts();
    EXPECT_EQ(log.count_containing("Quick race: the car's Arcade races: "), 1u);
    EXPECT_EQ(std::count_if(warned.begin(), warned.end(),
                            [](const std::string& line) {
                                return thrown_after(line, "Quick race: the car's Arcade races: GetRaceCode:",
                                                    "bad race table");
                            }),
              1);
    EXPECT_FALSE(t.s->arcade_races.at("car_a@course_b"));
}

TEST(QuickRaceArcadeDraw, DrawnOpponentsThenTheOldOnesThenDrawnAgain) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    Started t;
    test::LogCapture log;
    t.s->custom.course = "course_b";
    t.s->custom.car = {"car_a", 1};
    // Four old opponents against three drawn and five wanted, so each source of a place is used
    // once.
    const std::vector<PickedCar> old = {{"o1", 0}, {"o2", 0}, {"o3", 0}, {"o4", 9}};
    t.s->custom.opponents = old;
    t.s->fill_level = 20;
    t.world.scripts.draw = {{"d1", 1}, {"d2", 2}, {"d3", 3}};
    t.s->notice = "kept";
    t.s->fill_like_arcade(5);
    EXPECT_EQ(t.s->notice, "kept");
    // Places 1 to 3 take the drawn cars, and place 4 keeps the old o4. Place 5 has no old car, so
    // the drawn ones start over: index 4 modulo 3 is 1, which is d2.
    const std::vector<PickedCar> want = {{"d1", 1}, {"d2", 2}, {"d3", 3}, {"o4", 9}, {"d2", 2}};
    EXPECT_EQ(listed(t.s->custom.opponents), listed(want));
    EXPECT_EQ(t.s->menus->state().race_request.enemy_level, 10);
    // The five opponents and the player make six. The level 20 is held to 10.
    EXPECT_EQ(t.s->menus->state().race_request.max_entry, 6);
    EXPECT_TRUE(t.s->arcade_started);

    // More drawn than asked: all of them stay. The same menus draw again, their project
    // started once.
    t.s->fill_like_arcade(2);
    EXPECT_EQ(listed(t.s->custom.opponents), listed({{"d1", 1}, {"d2", 2}, {"d3", 3}}));
    EXPECT_EQ(t.world.made, 1);
    EXPECT_EQ(arcade_calls(*t.s->menus, "set_enemy_cars"), 2);

    // Menus whose Arcade draws nothing, then menus whose draw throws.
    const auto remake = [&t] {
        t.s->menus.reset();
        // The flag belongs to the menus that were dropped. Left set, the new ones would be asked
        // to draw before their project had started.
        t.s->arcade_started = false;
    };
    t.world.scripts.draw.clear();
    remake();
    t.s->custom.opponents = old;
    t.s->fill_like_arcade(5);
    EXPECT_EQ(t.s->notice, "Arcade draws no opponents for this car: choose them one by one.");
    // An empty draw and a failed one both leave the opponents as they were and say so in the
    // notice.
    EXPECT_EQ(listed(t.s->custom.opponents), listed(old));

    t.world.scripts.draw_throws = "no draw table";
    remake();
    t.s->fill_like_arcade(5);
    EXPECT_TRUE(thrown_after(t.s->notice, "Arcade's draw failed: set_enemy_cars:", "no draw table")) << t.s->notice;
    EXPECT_TRUE(log.contains("Quick race: " + t.s->notice));
    EXPECT_EQ(listed(t.s->custom.opponents), listed(old));
    EXPECT_EQ(t.world.made, 3);
}

TEST(QuickRaceCustomStart, TheFieldLapsAndStartOrder) {
    ScopedEnv env("KELV_QUICKRACE", std::nullopt);
    const std::vector<PickedCar> six = {{"car_b", 1}, {"o2", 2}, {"o3", 3}, {"o4", 4}, {"o5", 5}, {"o6", 6}};
    {
        Started t;
        t.s->custom.course = "";
        // Without a course or a known car there is nothing to start. Both calls return quietly,
        // with no notice and no menus made.
        t.s->start_custom(t.r.h.app());
        t.s->custom.course = "course_a";
        t.s->custom.car = {"nothere", 0};
        t.s->start_custom(t.r.h.app());
        EXPECT_TRUE(t.handed.starts.empty());
        EXPECT_EQ(t.world.made, 0);
        EXPECT_EQ(t.s->notice, "");
    }
    // A custom race has no count of its own to fall back on, so 0 laps becomes 1, and 150 is held
    // to 99.
    for (const auto& [laps, raced] : {std::pair{0, 1}, std::pair{150, 99}, std::pair{4, 4}}) {
        Started t;
        t.s->custom.course = "course_b";
        t.s->custom.car = {"car_a", 0};
        t.s->custom.laps = laps;
        t.s->start_custom(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().laps, raced);
        EXPECT_EQ(t.last().request.laps, raced);
    }
    {
        // A field of 4 with six listed: three race, and the player's place keeps its meaning.
        Started t;
        test::LogCapture log;
        t.s->custom.course = "course_a";
        t.s->custom.car = {"car_a", 7};
        t.s->custom.opponents = six;
        t.s->custom.place = 1;
        t.world.scripts.surfaces["course_a"] = "snow";
        t.s->start_custom(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        const RaceStart& st = t.last();
        EXPECT_EQ(st.request.max_entry, 4);
        EXPECT_EQ(st.request.overwrite_enemy_num, 3);
        EXPECT_EQ(st.cars, 4);
        // One start place for each car, counted from zero, with the player first. The player
        // starts at 1, the first opponent moves ahead to 0, and the others follow at 2 and 3.
        EXPECT_EQ(st.per_car, (std::vector<std::int32_t>{1, 0, 2, 3}));
        EXPECT_EQ(st.per_car.size(), static_cast<std::size_t>(st.cars));
        EXPECT_EQ(st.sequence, "single_race");
        EXPECT_EQ(st.request.sequence, "single_race");
        EXPECT_EQ(st.request.race_code, "sample_entry_6");
        EXPECT_EQ(st.request.tire_idx, 11);
        ASSERT_EQ(st.request.entry_cars.size(), 4u);
        EXPECT_EQ(st.request.entry_cars[0], "car_a_s");
        EXPECT_EQ(st.request.entry_cars[1], "car_b_s");
        // Entry 0 is the player, so entry 3 is the third opponent, o3, with paint 3. The three
        // listed after it are left out.
        EXPECT_EQ(st.request.entry_colors[3], 3);
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "setEntryCarCode"), 4);
        EXPECT_EQ(arcade_calls(*t.s->race_menus, "ShiftCarCode"), 4);
        // The log counts the player's place from one, so the place 1 is shown as 2.
        EXPECT_TRUE(log.contains("Quick race: custom race at course_a, 2 laps, car_a and 3 opponents, the player 2"));
    }
    struct Order {
        std::int32_t place;
        std::vector<std::int32_t> order;
        std::int32_t kept;
    };
    // With three opponents the places are 0 to 3. -1 puts the player last and stays -1, while 5 is
    // moved to 3 and stored that way. Opening the page treats a place past the end differently and
    // drops it to -1.
    for (const Order& o : {Order{-1, {3, 0, 1, 2}, -1}, Order{1, {1, 0, 2, 3}, 1}, Order{5, {3, 0, 1, 2}, 3},
                           Order{0, {0, 1, 2, 3}, 0}}) {
        Started t;
        test::LogCapture log;
        t.s->custom.course = "course_b";
        t.s->custom.car = {"car_a", 0};
        t.s->custom.opponents = {six.begin(), six.begin() + 3};
        t.s->custom.place = o.place;
        t.s->start_custom(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().per_car, o.order) << o.place;
        EXPECT_EQ(t.s->custom.place, o.kept);
        if (o.place == 5) {
            EXPECT_TRUE(log.contains("and 3 opponents, the player 4"));
        }
    }
    {
        Started t;
        t.s->custom.course = "course_b";
        t.s->custom.car = {"car_a", 0};
        t.s->custom.opponents.clear();
        // Without opponents the chosen place 2 has no meaning, and the only car starts at 0.
        t.s->custom.place = 2;
        t.s->start_custom(t.r.h.app());
        ASSERT_EQ(t.handed.starts.size(), 1u) << t.s->notice;
        EXPECT_EQ(t.last().cars, 1);
        EXPECT_EQ(t.last().request.max_entry, 1);
        EXPECT_EQ(t.last().per_car, std::vector<std::int32_t>{0});
        EXPECT_EQ(t.s->race_menus->state().major_menu_project, "arcade");
    }
    {
        Started t;
        t.s->custom.course = "course_b";
        t.s->custom.car = {"car_a", 0};
        t.s->custom.opponents = {{"", 0}, {"unknown_car", -4}};
        t.handed.throws = true;
        t.s->start_custom(t.r.h.app());
        EXPECT_EQ(t.s->notice, "The race could not be started: no course file");
        // No race had started before, so the failed hand-over leaves nothing behind. The same
        // screen can start again, and that success clears the notice.
        EXPECT_EQ(t.s->race_menus, nullptr);
        t.handed.throws = false;
        t.s->start_custom(t.r.h.app());
        EXPECT_EQ(t.handed.starts.size(), 1u);
        EXPECT_EQ(t.s->notice, "");
    }
}

} // namespace
} // namespace kelv
