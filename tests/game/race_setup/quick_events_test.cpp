// The full edition's event catalogue from a save editor's career lists over a database built
// in code: titles, list names, race labels, course files and course names.

#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/menu_editor/save_editor.h"
#include "game/race_setup/quick_race_screen.h"
#include "tests/game/menu_editor/editor_kit.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelv {
namespace {

using menu::SaveEditor;
using test::DbBytes;

// A name outside ASCII, for the cases where the catalogue must fall back on a number or a code.
const char* const kKana = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";

// RACE rows naming a course id, with their laps and cars.
struct Races {
    struct Row {
        std::string label;
        std::uint32_t course;
        std::uint8_t laps;
        std::uint8_t cars;
    };
    // The database is built over this tree's reader and lister. Members are destroyed in reverse
    // order, so declaring the tree first lets it outlive the database.
    test::FileTree tree;
    std::unique_ptr<db::SpecDb> db;

    Races(const std::vector<Row>& rows, const std::vector<std::pair<std::string, std::uint32_t>>& courses) {
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<test::DbRow> table;
        std::uint32_t id = 10;
        for (const Row& r : rows) {
            // A row starts as zeros and only three fields are filled: the course id at byte 0, the
            // car count at byte 62 and the laps at byte 67.
            DbBytes row(151, 0);
            test::poke32(row, 0, r.course);
            row[67] = r.laps;
            row[62] = r.cars;
            labels.emplace_back(r.label, id);
            // The label above took the same id, which is what ties a label to its row; the
            // increment comes only after both have used it.
            table.push_back({id++, row});
        }
        tree.add("specdb/DB/RACE.idi", test::label_list(labels, 35));
        tree.add("specdb/DB/RACE.dbt", test::plain_table(151, table));
        tree.add("specdb/DB/COURSE.idi", test::label_list(courses));
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    }
};

// Holds an editor opened on a written career disc. The tests then assign the editor's lists
// directly, and those they leave alone add no event to the catalogues checked here. The disc is
// declared first so that it outlives the editor reading from it.
struct Lists {
    test::CareerDisc disc;
    std::unique_ptr<SaveEditor> editor;
    Lists() {
        disc.write();
        editor = std::make_unique<SaveEditor>(disc.files.reader(), disc.config());
    }
};

// Each pair is a race code, looked up among the database's labels, and the course name the menu
// shows for it.
SaveEditor::Event career_event(const std::string& name, std::vector<std::pair<std::string, std::string>> races) {
    SaveEditor::Event e;
    e.name = name;
    for (auto& [code, course] : races) e.races.push_back({code, course, -1});
    return e;
}

// Joins the three sources of a catalogue: the editor's lists, the database's race rows and the set
// of course files said to exist. The region picks the label prefix that is tried for a race code.
QuickCatalog build(Lists& lists, Races& races, const std::set<std::string>& files, const std::string& region = "us") {
    const db::RaceEvents events(*races.db, races.tree.reader());
    return career_catalog(*lists.editor, events, races.db->courses(), region,
                          [&files](const std::string& path) { return files.contains(path); });
}

std::vector<std::string> titles(const QuickCatalog& c, const Category& category) {
    std::vector<std::string> out;
    // A category holds indices into the catalogue's events, not the events themselves.
    for (const std::uint64_t i : category.events) out.push_back(c.events[i].title);
    return out;
}

TEST(QuickEvents, CareerEventsLicencesMissionsAndSingleRaces) {
    Races races({{"r_cup1", 1, 3, 6}, {"r_cup2", 2, 5, 8}, {"r_cup3", 1, 0, 0}, {"r_one", 2, 2, 4},
                 {"l_ab01", 1, 1, 1}, {"jpl_ab02", 2, 1, 1}, {"m0001", 1, 1, 2}},
                {{"course_a", 1}, {"course_b", 2}});
    Lists lists;
    // "Gone" names a race without a row and drops out. "One" has a single race and keeps its bare
    // name, while the three races of "Cup" are numbered and followed by their course names.
    lists.editor->events = {{"Cup Hall",
                             {career_event("Cup", {{"r_cup1", "Alpha"}, {"r_cup2", "Beta"}, {"r_cup3", ""}}),
                              career_event("One", {{"r_one", "Gamma"}}), career_event("Gone", {{"r_none", "X"}})}}};
    lists.editor->licenses = {{"l_ab", "Licence AB", {{"l_ab01", "Test 1"}, {"l_ab02", "Test 2"}, {"l_ab03", "Test 3"}}}};
    lists.editor->missions = {{"m0001", "Mission 1", "", -1}};
    lists.editor->courses = {{"course_b", "Bee Road"}, {"course_a", "Ay Road"}, {"course_b", "Again"}, {"course_c", "Sea"}};
    const QuickCatalog c = build(lists, races, {"crs/course_a", "crs/course_b"});

    ASSERT_EQ(c.categories.size(), 4u);
    EXPECT_EQ(c.categories[0].name, "Cup Hall");
    EXPECT_EQ(c.categories[0].group, "Pistaro mode");
    // The title of the third race keeps the empty name from the list, although its course_name is
    // filled in below.
    EXPECT_EQ(titles(c, c.categories[0]), (std::vector<std::string>{"Cup 1: Alpha", "Cup 2: Beta", "Cup 3: ", "One"}));
    const QuickEvent& first = c.events[c.categories[0].events[0]];
    // A career event's key is its bare race code; licence tests, missions and single races put
    // "license:", "mission:" or "arcade:" before theirs.
    EXPECT_EQ(first.key, "r_cup1");
    EXPECT_EQ(first.race, "r_cup1");
    EXPECT_EQ(first.course, "course_a");
    EXPECT_EQ(first.course_name, "Alpha");
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(first.laps, 3);
    EXPECT_EQ(first.cars, 6);
    // An empty race name takes the course's name.
    EXPECT_EQ(c.events[c.categories[0].events[2]].course_name, "Ay Road");

    EXPECT_EQ(c.categories[1].name, "Licence AB");
    EXPECT_EQ(c.categories[1].group, "License tests");
    // The second test is found under its "jp" label; the third nowhere.
    ASSERT_EQ(titles(c, c.categories[1]), (std::vector<std::string>{"Test 1", "Test 2"}));
    const QuickEvent& second = c.events[c.categories[1].events[1]];
    EXPECT_EQ(second.key, "license:l_ab02");
    // The code stays as the menu lists it, not as the "jpl_ab02" label that matched.
    EXPECT_EQ(second.race, "l_ab02");
    EXPECT_EQ(second.course, "course_b");
    // A licence test lists no course name, so it comes from the editor's courses, where the first
    // of the two entries for course_b wins.
    EXPECT_EQ(second.course_name, "Bee Road");
    EXPECT_EQ(second.kind, 1);

    EXPECT_EQ(c.categories[2].name, "Missions");
    EXPECT_EQ(c.categories[2].group, "Missions");
    ASSERT_EQ(c.categories[2].events.size(), 1u);
    EXPECT_EQ(c.events[c.categories[2].events[0]].key, "mission:m0001");
    EXPECT_EQ(c.events[c.categories[2].events[0]].kind, 2);

    // One race a course, first listing first, only with its course file.
    EXPECT_EQ(c.categories[3].name, "Single Race");
    EXPECT_EQ(c.categories[3].group, "Arcade");
    ASSERT_EQ(titles(c, c.categories[3]), (std::vector<std::string>{"Bee Road", "Ay Road"}));
    const QuickEvent& single = c.events[c.categories[3].events[0]];
    EXPECT_EQ(single.key, "arcade:course_b");
    EXPECT_EQ(single.race, "");
    EXPECT_EQ(single.course, "course_b");
    EXPECT_EQ(single.kind, 3);
    // No race row stands behind a single race, so its laps and cars stay 0.
    EXPECT_EQ(single.laps, 0);
    EXPECT_EQ(single.cars, 0);
    // Indices follow the catalogue's order.
    for (std::size_t i = 0, n = 0; i < c.categories.size(); ++i)
        for (const std::uint64_t e : c.categories[i].events) EXPECT_EQ(e, n++);
    // Four career races, two licence tests, one mission and two single races.
    EXPECT_EQ(c.events.size(), 9u);
}

TEST(QuickEvents, UndrawableNamesAreNumberedOrNamedByCode) {
    Races races({{"r_a", 1, 1, 1}, {"r_b", 1, 1, 1}, {"l_abc01", 1, 1, 1}, {"ab01", 1, 1, 1}, {"x01", 1, 1, 1}},
                {{"course_a", 1}});
    Lists lists;
    // The third hall's name is ASCII only in part. It is given up as a whole and becomes "Events
    // 2", with no "Hall" left over.
    lists.editor->events = {{kKana, {career_event(kKana, {{"r_a", kKana}})}},
                            {"", {}},
                            {std::string("Hall ") + kKana, {career_event("Fine", {{"r_b", "B"}})}}};
    lists.editor->licenses = {{"abc", kKana, {{"l_abc01", "T"}}}, {"ab", kKana, {{"ab01", "T"}}}, {"x", kKana, {{"x01", "T"}}}};
    lists.editor->courses = {{"course_a", kKana}};
    const QuickCatalog c = build(lists, races, {"crs/course_a"});
    ASSERT_EQ(c.categories.size(), 6u);
    EXPECT_EQ(c.categories[0].name, "Events 1");
    // The name of an undrawable course is its code; the title counts in the list.
    EXPECT_EQ(c.events[0].course_name, "course_a");
    // The event's own name cannot be drawn either, so the title is built from the list's name, the
    // position in it and the course: "Events 1", then 1, then "course_a".
    EXPECT_EQ(c.events[0].title, "Events 1 1: course_a");
    // An empty hall adds no list and no number.
    EXPECT_EQ(c.categories[1].name, "Events 2");
    // The name is made from the licence code in capitals. In these cases the first two characters
    // go when more follow, so "abc" gives "C", while "ab" and "x" are used whole.
    EXPECT_EQ(c.categories[2].name, "C License");
    EXPECT_EQ(c.categories[3].name, "AB License");
    EXPECT_EQ(c.categories[4].name, "X License");
    EXPECT_EQ(c.categories[5].name, "Single Race");
    EXPECT_EQ(c.events.back().title, "course_a");
}

TEST(QuickEvents, TheRegionsLabelComesBeforeJapans) {
    // Neither row carries the bare code "r_x". For "uk" the label "ukr_x" matches and gives 4
    // laps; for "us" there is no "usr_x", so "jpr_x" is taken with 7.
    Races races({{"ukr_x", 1, 4, 1}, {"jpr_x", 2, 7, 1}}, {{"course_a", 1}, {"course_b", 2}});
    Lists lists;
    lists.editor->events = {{"H", {career_event("X", {{"r_x", "X"}})}}};
    QuickCatalog c = build(lists, races, {"crs/course_a", "crs/course_b"}, "uk");
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].laps, 4);
    c = build(lists, races, {"crs/course_a", "crs/course_b"}, "us");
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].laps, 7);
    // Without the first course's file the region's race is dropped, not replaced.
    c = build(lists, races, {"crs/course_b"}, "uk");
    EXPECT_TRUE(c.events.empty());
    // A list that loses all its events is left out too.
    EXPECT_TRUE(c.categories.empty());
}

TEST(QuickEvents, EmptyAndDuplicateCodesAndBadBytes) {
    Races races({{"r", 1, 1, 1}}, {{"course_a", 1}});
    Lists lists;
    // The race with the empty code is dropped but still uses up number 1, so the titles start at
    // 2. The repeated code "r" is kept both times.
    lists.editor->events = {{"\xff\xfe", {career_event("\xc3", {{"", ""}, {"r", "\x80"}, {"r", "\x80"}})}}};
    lists.editor->licenses = {{"", "", {{"", ""}}}};
    // Here the dropped entry uses up no number: the mission that remains is the first of its list
    // and becomes "Missions 1: ", ending in the empty name of its course.
    lists.editor->missions = {{"", "", "", -1}, {"r", "\xf0\x9f", "", -1}};
    // Two entries share the empty code and the first one wins, so "x" never appears. With
    // course_a's empty name that makes two empty titles.
    lists.editor->courses = {{"", ""}, {"", "x"}, {"course_a", ""}};
    const QuickCatalog c = build(lists, races, {"crs/course_a", "crs/"});
    ASSERT_EQ(c.categories.size(), 3u);
    EXPECT_EQ(c.categories[0].name, "Events 1");
    EXPECT_EQ(titles(c, c.categories[0]), (std::vector<std::string>{"\xc3 2: \x80", "\xc3 3: \x80"}));
    EXPECT_EQ(titles(c, c.categories[1]), std::vector<std::string>{"Missions 1: "});
    // The empty code's course file "crs/" exists here, and an empty name is a name.
    EXPECT_EQ(titles(c, c.categories[2]), (std::vector<std::string>{"", ""}));
}

// A disc whose menus list nothing still races what its database holds on the disc.
TEST(QuickEvents, TheDatabasesRacesAndCoursesStandInForListsThatAreMissing) {
    // The second race and the second course both point to id 7, whose file is not among those on
    // the disc, so one missing file removes an entry from each list.
    Races races({{"r_first", 3, 2, 4}, {"r_gone", 7, 1, 2}}, {{"first_ring", 3}, {"gone_ring", 7}});
    const db::RaceEvents events(*races.db, races.tree.reader());
    const std::set<std::string> files = {"crs/first_ring"};
    QuickCatalog out;
    add_database_catalog(out, events, races.db->courses(), [&files](const std::string& p) { return files.contains(p); },
                         true, true);
    ASSERT_EQ(out.categories.size(), 2u);
    EXPECT_EQ(out.categories[0].name, "Races");
    EXPECT_EQ(out.categories[0].group, "Pistaro mode");
    // No menu gives this race a name, so its database label serves as the title.
    EXPECT_EQ(titles(out, out.categories[0]), (std::vector<std::string>{"r_first"}));
    const QuickEvent& race = out.events[out.categories[0].events[0]];
    EXPECT_EQ(race.kind, QuickEvent::career);
    EXPECT_EQ(race.course, "first_ring");
    EXPECT_EQ(race.laps, 2);
    EXPECT_EQ(race.cars, 4);
    EXPECT_EQ(out.categories[1].name, "Single Race");
    EXPECT_EQ(titles(out, out.categories[1]), (std::vector<std::string>{"first_ring"}));
    EXPECT_EQ(out.events[out.categories[1].events[0]].key, "arcade:first_ring");

    // Only what is asked for is added; nothing on the disc adds no list.
    QuickCatalog singles;
    // The same database is asked again with a check that finds no file, so every race and course
    // falls away and neither list is created.
    add_database_catalog(singles, events, races.db->courses(), [](const std::string&) { return false; }, true, true);
    EXPECT_TRUE(singles.categories.empty());
    EXPECT_TRUE(singles.events.empty());
}

} // namespace
} // namespace kelv
