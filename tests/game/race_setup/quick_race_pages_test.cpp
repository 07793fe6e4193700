// The quick race screen's pages driven through the screen harness: the frame order, the top
// page, the event lists and setup, the car pickers, the custom race and course pages, the
// drawing, and naming a race with the keyboard or the on-screen keyboard. What is checked is
// what the frames drew and what config.ini holds.

#include "game/race_setup/quick_race_screen.h"

#include "engine/base/ini.h"
#include "engine/ui/ui.h"
#include "tests/game/race_setup/quick_race_kit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <SDL3/SDL.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;

// The tests compare these with the drawn colours by equality, so they have to match the screen's
// palette exactly. Title colour is the first side line and the name prompt, body colour the lines
// under the title, red a notice.
constexpr torv::Color kBody = torv::rgba(140, 140, 150);
constexpr torv::Color kTitle = torv::rgba(230, 230, 235);
constexpr torv::Color kRed = torv::rgba(240, 90, 80);

// A drawn row: a heading (drawn at x 22), or a label at x 30 with the value drawn just
// before it on the same line (the arrows of a focused choice left out).
struct Row {
    // For a heading, value stays empty.
    std::string label, value;
    bool heading = false;
};

// Rebuilds the rows from the draw log in one pass, in drawing order. A value is parked under its y
// until the label with the same y arrives. A label drawn before its value would therefore get an
// empty string, which is also what a row without a value gets.
std::vector<Row> drawn_rows(const ScreenHarness& h) {
    std::vector<Row> out;
    std::map<float, std::string> values;
    for (const UiDraw& t : h.log) {
        // The limits cut out the other text: x from 440 up drops the side column at 446, y below
        // 28 the subtitle, and y above 340 whatever is drawn under the rows.
        if (t.kind != Kind::Text || t.x >= 440 || t.y < 28 || t.y > 340) continue;
        if (t.x == 22) out.push_back({t.text, "", true});
        else if (t.x == 30) out.push_back({t.text, values[t.y], false});
        else if (t.text != "<" && t.text != ">") values[t.y] = t.text;
    }
    return out;
}

// The "# " prefix puts headings and rows in one list, so a single comparison checks their order
// and their kind.
std::vector<std::string> labels(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.heading ? "# " + r.label : r.label);
    return out;
}

// Takes the first row with that label. A missing row fails the test without stopping it and
// returns "?", because an empty string is a normal value here.
std::string value_of(const ScreenHarness& h, const std::string& label) {
    for (const Row& r : drawn_rows(h))
        if (!r.heading && r.label == label) return r.value;
    ADD_FAILURE() << "no row " << label;
    return "?";
}

// Headings do not count, and neither does a row that was scrolled out and so not drawn.
bool has_row(const ScreenHarness& h, const std::string& label) {
    for (const Row& r : drawn_rows(h))
        if (!r.heading && r.label == label) return true;
    return false;
}

// The side column's texts with their colours and heights.
std::vector<UiDraw> side(const ScreenHarness& h) {
    // Whole draws are kept, not just their text, so that tests can also check line spacing and
    // colour.
    std::vector<UiDraw> out;
    for (const UiDraw& t : h.log)
        if (t.kind == Kind::Text && t.x == 446) out.push_back(t);
    return out;
}

std::vector<std::string> side_texts(const ScreenHarness& h) {
    std::vector<std::string> out;
    for (const UiDraw& t : side(h)) out.push_back(t.text);
    return out;
}

// The side column as one text: its lines joined by blanks.
std::string side_joined(const ScreenHarness& h) {
    // Joining hides where the column wrapped, so a sentence can be compared without knowing its
    // line breaks. It also hides where the title ends: "Custom race" above "course_b" reads
    // "Custom race course_b".
    std::string out;
    for (const UiDraw& t : side(h)) out += (out.empty() ? "" : " ") + t.text;
    return out;
}

// Found by place and colour: the first dim text in the top 20 units. Empty when there is none.
std::string subtitle(const ScreenHarness& h) {
    for (const UiDraw& t : h.log)
        if (t.kind == Kind::Text && t.y < 20 && t.color == torv::colors::kDim) return t.text;
    return "";
}

// Anything but exactly one footer gives an empty string, so a footer drawn twice fails the
// comparison as well.
std::string footer(const ScreenHarness& h) {
    const std::vector<UiDraw> f = h.drawn(Kind::Footer);
    return f.size() == 1 ? f[0].text : "";
}

// Parses the file afresh at each call. Keep the result only while nothing is written in between.
torv::IniDocument config_of(const ScreenHarness& h) { return torv::IniDocument::parse(h.config()); }

// Sets which prompts the next update sees: keyboard keys or controller buttons.
void prompts(bool keyboard) {
    torv::PromptTable table;
    table.keyboard = keyboard;
    torv::Ui::set_prompts(table);
}

// A quick race screen on top of a windowless App, over the sample catalogue unless the test
// gives its own, with private menus from an Arcade world and a race factory that keeps what
// it was handed.
struct Pages {
    // Declared first, so it is in place before r builds the App and is undone after r is gone.
    test::ScopedEnv env{"KELV_QUICKRACE", std::nullopt};
    test::Quick r;
    // Members are destroyed in reverse order, so world would go before the App inside r. The
    // destructor below empties the App first for that reason.
    test::ArcadeWorld world;
    std::vector<RaceStart> starts;
    // Not owned: the App holds the screen once it is opened. Do not follow this pointer after a
    // test has closed the screen.
    QuickRaceScreen* s = nullptr;
    Screen* screen = nullptr;

    // Quick writes config to config.ini from the callback it hands to the harness, so the text is
    // there before this constructor makes the screen.
    explicit Pages(const QuickRaceScreen::CatalogReader& reader = test::sample_catalog, const std::string& config = {})
        : r(config) {
        // Both hooks have to be set while this function still owns the screen. They capture this,
        // so a Pages must stay where it was built.
        std::unique_ptr<QuickRaceScreen> made = r.screen(reader);
        made->menus_maker = [this](App&) { return world.make(); };
        made->race_factory = [this](App&, const RaceStart& start) -> ScreenPtr {
            starts.push_back(start);
            return std::make_unique<test::NoRace>();
        };
        // The raw pointer has to be taken before the move, which leaves made empty.
        s = made.get();
        screen = s;
        r.h.open(std::move(made));
    }
    // The screen goes before the world its runtimes were made from.
    ~Pages() {
        // The count is read once, so the number of pops is right whether or not pop changes it at
        // once. The frame that follows still runs with world alive, which the screen's hooks refer
        // to.
        App& app = r.h.app();
        for (std::size_t n = app.screen_count(); n > 0; --n) app.pop();
        r.h.frame();
    }
    ScreenHarness& h() { return r.h; }
    // Compares addresses without following them, so it may be asked after the screen has closed.
    bool on_top() { return r.h.app().top() == screen; }
    void press(PadButton b) { r.h.frame(ScreenHarness::press(b)); }
    // All the buttons arrive in the same frame, which is how the tests check which of them wins.
    void press(std::initializer_list<PadButton> b) { r.h.frame(ScreenHarness::press(b)); }
    // Needed after a test sets a field of the screen directly: the rows and the drawing follow at
    // the next frame.
    void idle() { r.h.frame(); }
    // Moves the focus to the row of that label on the shown page and draws a frame.
    void focus(const std::string& label) {
        // The first frame brings the rows up to date with whatever the test has just changed. The
        // focus is then set by index rather than by pressing Down, and a second frame draws it.
        idle();
        PageRows& rows = s->pages.back().rows;
        // Searches the page's rows, not the drawn ones, so a row below the visible part is found
        // too. The selectable test matters where a heading shares the label: "Custom race" is both
        // a heading and a row.
        for (std::size_t i = 0; i < rows.rows.size(); ++i)
            if (rows.rows[i].label == label && rows.rows[i].selectable()) {
                rows.focus = static_cast<int>(i);
                idle();
                return;
            }
        // This does not stop the test, and choose would still press Cross on whatever has the
        // focus. Read the first failure, not the later ones.
        ADD_FAILURE() << "no row to focus: " << label;
    }
    void choose(const std::string& label) {
        focus(label);
        press(PadButton::Cross);
    }
    std::vector<std::int32_t> kinds() const { return test::kinds(*s); }
};

// Cross on a category row pushes its list in the same frame, once; Triangle in that frame is
// not handled, and a Square that the row has no use for does nothing.
TEST(QuickRacePages, ARowsActionRunsOnceAfterTheRowsAndTriangleWaits) {
    Pages p;
    ASSERT_TRUE(p.on_top());
    // A left action runs in the next update, once, and holds Triangle off on the top page.
    int runs = 0;
    // Planted by hand, so Triangle meets an action that is already waiting. If Triangle were
    // handled as well, it would close the screen from its top page.
    p.s->deferred = [&runs] { ++runs; };
    p.press(PadButton::Triangle);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(p.on_top());
    // A second frame shows that the action was cleared after its run and does not repeat.
    p.idle();
    EXPECT_EQ(runs, 1);
    p.focus("Cup");
    const std::size_t count = p.h().app().screen_count();
    // If Triangle were handled too, the new list would be dropped again and the kinds would be
    // back to just 0.
    p.press({PadButton::Cross, PadButton::Square, PadButton::Triangle});
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1}));
    // Empty again already, so the action ran inside the frame of the press.
    EXPECT_FALSE(p.s->deferred);
    // Pages stack up inside the screen. The App's own stack does not grow when a list opens.
    EXPECT_EQ(p.h().app().screen_count(), count);
    EXPECT_EQ(subtitle(p.h()), "Pistaro mode: Cup");
    // Triangle alone drops the list, then closes the screen.
    p.press(PadButton::Triangle);
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(p.on_top());
    p.press(PadButton::Triangle);
    EXPECT_FALSE(p.on_top());
    EXPECT_EQ(p.h().app().screen_count(), count - 1);
}

TEST(QuickRacePages, CrossClearsANoticeAndStillReachesTheRows) {
    Pages p;
    p.s->notice = "No course file";
    p.idle();
    // Drawn in red, a gap below the side text's last line.
    const std::vector<UiDraw> texts = side(p.h());
    // The next checks index the last two lines, so this one has to stop the test.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back().text, "No course file");
    EXPECT_EQ(texts.back().color, kRed);
    // Lines of the side text are 12 apart, so 20 is one line step and a gap of 8.
    EXPECT_EQ(texts.back().y - texts[texts.size() - 2].y, 20);
    EXPECT_EQ(texts[texts.size() - 2].color, kBody);
    // Frames without Cross keep it.
    p.idle();
    p.press(PadButton::Down);
    EXPECT_FALSE(p.s->notice.empty());
    p.focus("B License");
    // One press has to do both: clear the notice and open the list of the focused row.
    p.press(PadButton::Cross);
    EXPECT_TRUE(p.s->notice.empty());
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1}));
    for (const UiDraw& t : side(p.h())) EXPECT_NE(t.color, kRed) << t.text;
}

TEST(QuickRacePages, TheTopPageOfTheFullEdition) {
    Pages p(
        [](QuickRaceScreen& q, App& app) {
            test::sample_catalog(q, app);
            // Event 3 races on course_a, so its course name is what the custom race row shows for
            // "course_a" below. course_b keeps its key as its name.
            q.events[3].course_name = "Course A";
            // A group named as the first heading adds no second one.
            q.categories[0].group = "Custom race";
        },
        "[quickrace]\nevent = r_cup2\n[quickrace_custom]\ncourse = course_a\n"
        "[quickrace_race1]\nname = Mine\ncourse = course_b\n[quickrace_race2]\nname = Yours\ncourse = course_a\n");
    // "Last event" is there because config.ini names an event that the catalogue has. Cup follows
    // it without a heading, as its group is already on the page.
    EXPECT_EQ(labels(drawn_rows(p.h())),
              (std::vector<std::string>{"# Custom race", "Custom race", "Mine", "Yours", "Last event", "Cup",
                                        "# License tests", "B License", "# Arcade", "Single Race"}));
    EXPECT_EQ(value_of(p.h(), "Custom race"), "Course A");
    EXPECT_EQ(value_of(p.h(), "Mine"), "course_b");
    EXPECT_EQ(value_of(p.h(), "Last event"), "r_cup2");
    // The value of a list row is the number of its events: 3, 4 and 1 make three.
    EXPECT_EQ(value_of(p.h(), "Single Race"), "3");
    EXPECT_EQ(subtitle(p.h()), "Choose an event");
    EXPECT_EQ(side_joined(p.h()),
              "Any event of the game with any car. Nothing is unlocked and nothing is saved to your game.");
    // Square is offered on saved races, which are the rows that can be deleted.
    p.focus("Mine");
    EXPECT_EQ(footer(p.h()), "{Cross}: set it up  {Square}: delete it  {Triangle}: back");
    // Last event opens the setup and writes the choices.
    p.choose("Last event");
    // Kind 2 follows 0 directly: this row skips the event list, kind 1.
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(subtitle(p.h()), "r_cup2");
    EXPECT_EQ(config_of(p.h()).get("quickrace", "event"), "r_cup2");
    p.press(PadButton::Triangle);
    // A saved race becomes the custom race and its page opens.
    p.choose("Yours");
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    // The custom race had a course but no name before. Choosing a saved race replaces it and
    // writes it to its own section.
    EXPECT_EQ(p.s->custom.name, "Yours");
    EXPECT_EQ(subtitle(p.h()), "Custom race: Yours");
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "name"), "Yours");
}

TEST(QuickRacePages, TheForelapTopPageHasNoCustomRaces) {
    Pages p(
        [](QuickRaceScreen& q, App& app) {
            test::sample_catalog(q, app);
            q.forelap = true;
        },
        "[quickrace_race1]\nname = Mine\ncourse = course_b\n");
    // The saved race in config.ini has no row here, and without the custom rows Cup gets its own
    // group's heading.
    EXPECT_EQ(labels(drawn_rows(p.h())),
              (std::vector<std::string>{"# Pistaro mode", "Cup", "# License tests", "B License", "# Arcade", "Single Race"}));
    // Choosing an event adds the "Last event" row at the very top, with no heading over it.
    p.s->event_index = 1;
    p.idle();
    EXPECT_EQ(labels(drawn_rows(p.h())).front(), "Last event");
}

TEST(QuickRacePages, DeletingASavedRaceRewritesTheSectionsAndEmptiesTheCustomName) {
    // The braces pass an empty reader, not the default sample catalogue. The checks below
    // therefore look at saved races and the custom race, not at event lists.
    Pages p({}, "[quickrace_custom]\nname = Two\ncourse = course_b\n[quickrace_race1]\nname = One\ncourse = c1\n"
                "[quickrace_race2]\nname = Two\ncourse = c2\n[quickrace_race3]\nname = Three\ncourse = c3\n");
    p.focus("Two");
    p.press(PadButton::Square);
    ASSERT_EQ(p.s->saved.size(), 2u);
    EXPECT_EQ(p.s->custom.name, "");
    torv::IniDocument doc = config_of(p.h());
    // The custom race carried the deleted race's name, so its name is emptied. Its course and the
    // rest stay, since it is a race of its own and not a link to the saved one.
    EXPECT_EQ(doc.get("quickrace_custom", "name"), "");
    EXPECT_EQ(doc.get("quickrace_custom", "course"), "course_b");
    EXPECT_EQ(doc.get("quickrace_race1", "name"), "One");
    // Sections are numbered without gaps: Three moves from race3 to race2, and the old race3
    // section has to go or it would be read back as a third race.
    EXPECT_EQ(doc.get("quickrace_race2", "name"), "Three");
    EXPECT_EQ(doc.get("quickrace_race2", "course"), "c3");
    EXPECT_FALSE(doc.find("quickrace_race3"));
    // Rows 0 and 1 are the heading and "Custom race", so saved races start at 2.
    EXPECT_EQ(labels(drawn_rows(p.h())).at(2), "One");
    EXPECT_EQ(labels(drawn_rows(p.h())).at(3), "Three");

    // Another name leaves the custom race alone; an index gone since its row was built does nothing.
    p.focus("One");
    // Calls the row's Square by hand and empties the list before the waiting action runs, so the
    // action holds an index that no longer exists.
    PageRow& row = p.s->pages.back().rows.rows[static_cast<std::size_t>(p.s->pages.back().rows.focus)];
    row.on_square();
    p.s->saved.clear();
    p.s->deferred();
    // The same for a direct call: index 7 in an empty list has to be ignored.
    p.s->delete_saved(7);
    p.idle();
    // The file still holds One although the list in memory is empty, so nothing was written for
    // the missing index.
    EXPECT_EQ(config_of(p.h()).get("quickrace_race1", "name"), "One");
    EXPECT_EQ(p.s->custom.course, "course_b");
    // Cross, Square and Triangle in one frame: Cross alone acts.
    p.s->saved = read_saved_races(config_of(p.h()));
    p.focus("Three");
    p.press({PadButton::Cross, PadButton::Square, PadButton::Triangle});
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(p.s->custom.name, "Three");
    // Still two races, so Square did not delete; the kinds above show that Triangle did not drop
    // the page.
    EXPECT_EQ(p.s->saved.size(), 2u);
}

// Thirty events in one list, the chosen one at position 12.
void long_list(QuickRaceScreen& q, App& app) {
    // Leans on the sample's five events: the new ones get indices 5 to 34, so k2 is event 7 and
    // k12 is event 17.
    test::sample_catalog(q, app);
    Category many{"Many", "Pistaro mode", {}};
    for (int i = 0; i < 30; ++i) {
        QuickEvent e = test::event("k" + std::to_string(i), "r" + std::to_string(i), "course_a", 0);
        e.title = "Event " + std::to_string(i);
        // Two special cases for the value column: event 1 has a course name equal to its title,
        // event 2 has none.
        e.course_name = i == 1 ? "Event 1" : i == 2 ? "" : "Course " + std::to_string(i);
        // The size is read before the push, so it is the index the event is about to get.
        many.events.push_back(q.events.size());
        q.events.push_back(e);
    }
    // Lists refer to events by index and the new events were appended, so the older lists still
    // point at the right ones.
    q.categories.insert(q.categories.begin(), many);
}

TEST(QuickRacePages, TheEventListFocusesTheChosenEventAndShowsCoursesThatTitlesLack) {
    Pages p(long_list, "[quickrace]\nevent = k12\n");
    p.choose("Many");
    ASSERT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1}));
    // Position in the list, not index in the catalogue: k12 is event 17 but row 12.
    EXPECT_EQ(p.s->pages.back().rows.focus, 12);
    // The list opens scrolled so that the chosen row has some rows above it: with row 12 focused
    // and row 4 on top, eight show before it.
    EXPECT_EQ(p.s->pages.back().rows.top, 4);
    std::vector<Row> rows = drawn_rows(p.h());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().label, "Event 4");
    EXPECT_EQ(value_of(p.h(), "Event 5"), "Course 5");
    EXPECT_EQ(footer(p.h()), "{Cross}: set it up  {Triangle}: back");
    EXPECT_EQ(side_texts(p.h()), (std::vector<std::string>{"Event 12", "Course 12"}));
    p.press(PadButton::Triangle);
    // The chosen event at the top: no scroll; a title holding its course, an empty course and a
    // single race show no value.
    p.s->event_index = 7;
    p.choose("Many");
    EXPECT_EQ(p.s->pages.back().rows.top, 0);
    EXPECT_EQ(value_of(p.h(), "Event 1"), "");
    EXPECT_EQ(value_of(p.h(), "Event 2"), "");
    p.press(PadButton::Triangle);
    p.choose("Single Race");
    // The chosen event k2 is not in this list, so no row takes the focus when the list opens.
    EXPECT_EQ(p.s->pages.back().rows.focus, -1);
    EXPECT_EQ(value_of(p.h(), "arcade:course_b"), "");
    // "r_cup2", a career event on course_b, is in this list too and shows its course.
    EXPECT_EQ(value_of(p.h(), "r_cup2"), "course_b");
    p.choose("arcade:course_b");
    // The row's position is 1 but the stored index is 4, the event's place in the catalogue.
    EXPECT_EQ(p.s->event_index, 4);
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(config_of(p.h()).get("quickrace", "event"), "arcade:course_b");
}

// A single race of the Forelap edition is named after its course.
void circuit_catalog(QuickRaceScreen& q, App& app) {
    test::sample_catalog(q, app);
    QuickEvent e = test::event("arcade:cntkxvq", "", "cntkxvq", 3);
    e.title = e.course_name = "Cntkxvq Circuit";
    // Inserted first in the Single Race list, with the index the event gets from the push on the
    // next line.
    q.categories[2].events.insert(q.categories[2].events.begin(), q.events.size());
    q.events.push_back(e);
}

TEST(QuickRacePages, AnEventNamedAfterItsCourseSaysTheNameOnce) {
    Pages p(circuit_catalog);
    p.choose("Single Race");
    p.focus("Cntkxvq Circuit");
    // Title and course name are equal, so one line stands for both.
    EXPECT_EQ(side_texts(p.h()), (std::vector<std::string>{"Cntkxvq Circuit"}));
    p.press(PadButton::Cross);
    p.idle();
    ASSERT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1, 2}));
    const std::vector<std::string> texts = side_texts(p.h());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Cntkxvq Circuit");
    // Counted over the whole column, not just its first two lines, so a repeat further down is
    // caught too.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Cntkxvq Circuit"), 1) << side_joined(p.h());
    // The course row of the setup still names it.
    EXPECT_EQ(value_of(p.h(), "Course"), "Cntkxvq Circuit");
}

TEST(QuickRacePages, TheSideTextCountsLapsAndOpponentsOfCareerEvents) {
    struct Case {
        std::int32_t laps, cars;
        std::vector<std::string> lines;
    };
    // The cars figure includes the player: 2 cars give "1 opponent", 3 give "2 opponents". With 1
    // car there is no such line, and 0 laps leaves out the lap line.
    const Case cases[] = {
        {1, 2, {"r_cup1", "course_a", "1 lap", "1 opponent"}},
        {3, 3, {"r_cup1", "course_a", "3 laps", "2 opponents"}},
        {0, 1, {"r_cup1", "course_a"}},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case, so no focus or page carries over from the one before.
        Pages p;
        p.s->events[0].laps = c.laps;
        p.s->events[0].cars = c.cars;
        p.choose("Cup");
        // The focus comes to the first row at the next update.
        EXPECT_TRUE(side(p.h()).empty());
        p.idle();
        std::vector<UiDraw> drawn = side(p.h());
        ASSERT_EQ(drawn.size(), c.lines.size()) << c.cars;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].text, c.lines[i]);
            // The first line is at 34 and the step is 12: 34, 46, 58, 70 for the four lines of the
            // first case.
            EXPECT_EQ(drawn[i].y, 34 + 12 * static_cast<float>(i));
            EXPECT_EQ(drawn[i].color, i == 0 ? kTitle : kBody);
        }
    }
}

TEST(QuickRacePages, TheSetupOfALicenceTestAndOfOtherEvents) {
    Pages p;
    // Two laps and three cars, so the setup shows Laps 2 and, without the player, Opponents 2.
    p.s->events[2].laps = 2;
    p.s->events[2].cars = 3;
    p.s->event_index = 2;
    // Opens the page directly instead of going through the lists. The event has to be chosen
    // first, as the rows come from it.
    p.s->open_setup();
    p.idle();
    EXPECT_EQ(labels(drawn_rows(p.h())),
              (std::vector<std::string>{"Course", "Car", "Color", "Transmission", "Run", "Laps", "Opponents", "Start"}));
    EXPECT_EQ(value_of(p.h(), "Car"), "Alpha");
    EXPECT_EQ(value_of(p.h(), "Run"), "The test");
    EXPECT_EQ(value_of(p.h(), "Laps"), "2");
    EXPECT_EQ(value_of(p.h(), "Opponents"), "2");
    EXPECT_EQ(subtitle(p.h()), "license:l_b01");
    EXPECT_EQ(side_joined(p.h()), "license:l_b01 course_a The event's entry rules are not asked for. The results are "
                                  "not kept in your game.");
    // A change shows in the same frame's drawing and is written at once.
    p.focus("Run");
    p.press(PadButton::Right);
    EXPECT_EQ(value_of(p.h(), "Run"), "A free run on its course");
    // The file keeps a short word, not the text on the row.
    EXPECT_EQ(config_of(p.h()).get("quickrace", "run"), "free");
    p.focus("Transmission");
    // On a choice row Cross moves to the next choice, just as Right does.
    p.press(PadButton::Cross);
    EXPECT_EQ(value_of(p.h(), "Transmission"), "Manual");
    EXPECT_EQ(config_of(p.h()).get("quickrace", "mt"), "1");
    EXPECT_EQ(footer(p.h()), "{Left/Right}: change  {Triangle}: back");

    // A career event without laps or opponents has neither row; no event, no rows.
    p.s->event_index = 0;
    p.idle();
    EXPECT_EQ(labels(drawn_rows(p.h())), (std::vector<std::string>{"Course", "Car", "Color", "Transmission", "Start"}));
    // -1 means no event. The page stays open but has no rows, and its subtitle and side text fall
    // back to the general ones.
    p.s->event_index = -1;
    p.idle();
    EXPECT_TRUE(drawn_rows(p.h()).empty());
    EXPECT_EQ(subtitle(p.h()), "Choose an event");
    EXPECT_EQ(side_joined(p.h()), "The event's entry rules are not asked for. The results are not kept in your game.");
}

TEST(QuickRacePages, SingleRaceDifficultyAndLaps) {
    struct Case {
        bool forelap, races;
        std::int32_t level;
        const char* shown;
        const char* first;
        const char* last;
        const char* laps;
    };
    // The range depends on the edition and on whether the scripts name a race: -1 to +1 with a
    // race, -10 to +10 without, and 1 to 3 in Forelap. Levels outside are shown at the nearest
    // end, so 30 reads "+1", "+10" or "3".
    const Case cases[] = {
        {false, true, -20, "-1", "-1", "+1", "Your option's"},
        {false, true, 30, "+1", "-1", "+1", "Your option's"},
        {false, true, 0, "0", "-1", "+1", "Your option's"},
        {false, false, -20, "-10", "-10", "+10", "Your option's"},
        {false, false, 30, "+10", "-10", "+10", "Your option's"},
        {false, false, 4, "+4", "-10", "+10", "Your option's"},
        {true, true, 30, "3", "1", "3", "The race's"},
        {true, true, -5, "1", "1", "3", "The race's"},
    };
    for (const Case& c : cases) {
        Pages p;
        p.s->forelap = c.forelap;
        // Set before the screen needs its menus, because a runtime answers from the scripts as
        // they were when it was made.
        p.world.scripts.race_code = c.races ? test::ScriptAnswer::text("r_arcade") : test::ScriptAnswer::nil();
        p.s->level = c.level;
        p.s->event_index = 3;
        p.s->open_setup();
        p.idle();
        const std::vector<Row> rows = drawn_rows(p.h());
        EXPECT_EQ(labels(rows), (std::vector<std::string>{"Course", "Car", "Color", "Transmission", "Difficulty",
                                                          "Laps", "Start"}));
        EXPECT_EQ(value_of(p.h(), "Difficulty"), c.shown) << c.level;
        EXPECT_EQ(value_of(p.h(), "Laps"), c.laps);
        // The first choice is one Right from the last; choosing it stores its number.
        p.s->level = 99999;
        p.focus("Difficulty");
        p.press(PadButton::Right);
        EXPECT_EQ(value_of(p.h(), "Difficulty"), c.first) << c.level;
        // Forelap shows 1 to 3 but stores 0 to 2, so the first choice, "1", is written as "0".
        EXPECT_EQ(config_of(p.h()).get("quickrace", "level"), c.forelap ? "0" : c.first);
        p.press(PadButton::Left);
        EXPECT_EQ(value_of(p.h(), "Difficulty"), c.last);
        // The plus sign is for display and is not stored. Adding one to the pointer steps over it,
        // so "+10" is compared as "10".
        EXPECT_EQ(config_of(p.h()).get("quickrace", "level"), c.forelap ? "2" : c.last + (c.last[0] == '+' ? 1 : 0));
    }
}

TEST(QuickRacePages, LapsWrapFromNinetyNineToTheEventsOwn) {
    Pages p;
    p.s->laps = 99;
    p.s->event_index = 4;
    p.s->open_setup();
    p.focus("Laps");
    EXPECT_EQ(value_of(p.h(), "Laps"), "99");
    p.press(PadButton::Right);
    // 0 stands for the event's own lap count and sits between 99 and 1 in the cycle, so the next
    // Right gives 1.
    EXPECT_EQ(p.s->laps, 0);
    EXPECT_EQ(value_of(p.h(), "Laps"), "Your option's");
    EXPECT_EQ(config_of(p.h()).get("quickrace", "laps"), "0");
    p.press(PadButton::Right);
    EXPECT_EQ(value_of(p.h(), "Laps"), "1");
    EXPECT_EQ(config_of(p.h()).get("quickrace", "laps"), "1");
}

TEST(QuickRacePages, TheCarPickerSetsTheCarAndWritesIt) {
    Pages p;
    p.s->event_index = 0;
    p.s->open_setup();
    p.choose("Car");
    // The picker is a screen of its own on the App's stack. The quick race screen waits below it
    // with its pages unchanged.
    ASSERT_FALSE(p.on_top());
    EXPECT_NE(p.h().text("QUICK RACE: YOUR CAR"), nullptr);
    EXPECT_TRUE(has_row(p.h(), "Alpha"));
    EXPECT_TRUE(has_row(p.h(), "Beta"));
    p.press(PadButton::Down);
    // The picker takes two presses of Cross before it hands over its answer and closes.
    p.press(PadButton::Cross);
    p.press(PadButton::Cross);
    p.idle();
    ASSERT_TRUE(p.on_top());
    EXPECT_EQ(p.s->car.car, "car_b");
    EXPECT_EQ(value_of(p.h(), "Car"), "Beta");
    EXPECT_EQ(config_of(p.h()).get("quickrace", "car"), "car_b");
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 2}));
}

TEST(QuickRacePages, TheForelapCarPickerOffersArcadesCars) {
    Pages p;
    p.s->forelap = true;
    // Alpha is on the disc but not in this list, so it must be missing from the picker.
    p.s->arcade_cars = {{"car_b", "r_b"}};
    p.s->car = {"car_b", 0};
    p.s->event_index = 3;
    p.s->open_setup();
    p.choose("Car");
    ASSERT_FALSE(p.on_top());
    EXPECT_FALSE(has_row(p.h(), "Alpha"));
    EXPECT_TRUE(has_row(p.h(), "Beta"));
}

// A course of 10 cars with three opponents, in a race set up on the custom race page.
struct CustomPage : Pages {
    CustomPage()
        : Pages([](QuickRaceScreen& q, App& app) {
              test::sample_catalog(q, app);
              q.events[3].course_name = "Course A";
              // No event uses this course, so it has a field size but no display name and is
              // listed by its key.
              q.field_sizes["two"] = 2;
          }) {
        s->custom.course = "course_b";
        s->custom.opponents = {{"car_a", 0}, {"car_b", 0}, {"car_a", 0}};
        // These codes are not among the disc's cars, so a drawn opponent is easy to tell from
        // car_a and car_b.
        world.scripts.draw = {{"d1", 1}, {"d2", 2}, {"d3", 3}, {"d4", 4}, {"d5", 5}, {"d6", 6}};
        s->open_custom();
        idle();
    }
};

TEST(QuickRaceCustomPage, RowsPlacesAndTheirStoredValues) {
    CustomPage p;
    EXPECT_EQ(labels(drawn_rows(p.h())),
              (std::vector<std::string>{"Course", "Laps", "Your car", "Transmission", "Opponents", "Your place",
                                        "Fill the grid like Arcade", "Opponent 1", "Opponent 2", "Opponent 3",
                                        "Save as...", "Start"}));
    EXPECT_EQ(value_of(p.h(), "Course"), "course_b");
    // The paint name is read from the catalogue, so the check holds whatever the disc calls its
    // first colour.
    EXPECT_EQ(value_of(p.h(), "Your car"), "Alpha, " + p.s->catalog->paints("car_a").front().name);
    EXPECT_EQ(value_of(p.h(), "Opponents"), "3");
    // The place is not set here, and the default is the end of the grid: three opponents and the
    // player make it 4th.
    EXPECT_EQ(value_of(p.h(), "Your place"), "4th");
    EXPECT_EQ(subtitle(p.h()), "Custom race");
    EXPECT_EQ(side(p.h()).at(0).text, "Custom race");
    EXPECT_EQ(side(p.h()).at(0).color, kTitle);
    EXPECT_EQ(side_joined(p.h()).substr(0, 64), "Custom race course_b Up to 10 cars on this course. The opponents");

    p.focus("Your place");
    std::vector<std::string> seen;
    // Starts on the last place, so the first Right wraps to pole and the fourth comes back to 4th.
    for (int i = 0; i < 4; ++i) {
        p.press(PadButton::Right);
        seen.push_back(value_of(p.h(), "Your place"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1st (pole)", "2nd", "3rd", "4th"}));
    // The last place is stored as -1, not as 3, so the player stays last when the number of cars
    // changes. Other places count from zero: 2 is 3rd.
    EXPECT_EQ(p.s->custom.place, -1);
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "place"), "-1");
    p.press(PadButton::Left);
    EXPECT_EQ(p.s->custom.place, 2);
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "place"), "2");

    // Laps stored as 0 show 1, above 99 show 99; choosing stores the number shown.
    for (const auto& [stored, shown] : {std::pair{0, "1"}, std::pair{-5, "1"}, std::pair{150, "99"}, std::pair{7, "7"}}) {
        p.s->custom.laps = stored;
        p.idle();
        EXPECT_EQ(value_of(p.h(), "Laps"), shown) << stored;
    }
    // 0 is shown as 1, the lowest choice, so Left wraps to 99 and that number is stored.
    p.s->custom.laps = 0;
    p.focus("Laps");
    p.press(PadButton::Left);
    EXPECT_EQ(value_of(p.h(), "Laps"), "99");
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "laps"), "99");
}

TEST(QuickRaceCustomPage, RaisingOpponentsDrawsLikeArcadeAndLoweringKeepsTheFirst) {
    CustomPage p;
    p.world.scripts.draw = {{"d1", 1}, {"d2", 2}, {"d3", 3}};
    p.focus("Opponents");
    // Lowering cuts the list from the end and asks the scripts for nothing, so the first two cars
    // survive.
    p.press(PadButton::Left);
    ASSERT_EQ(p.s->custom.opponents.size(), 2u);
    EXPECT_EQ(p.s->custom.opponents[1].car, "car_b");
    EXPECT_TRUE(p.s->fills_asked.empty());
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "opponents"), "2");
    EXPECT_EQ(labels(drawn_rows(p.h())).at(8), "Opponent 2");
    EXPECT_FALSE(has_row(p.h(), "Opponent 3"));
    p.press(PadButton::Right);
    // The scripts are asked for the full new count, not just for the one car added.
    EXPECT_EQ(p.s->fills_asked, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(value_of(p.h(), "Opponents"), "3");
    EXPECT_EQ(value_of(p.h(), "Opponent 3"), "d3, Color 1");
    p.world.scripts.draw.push_back({"d4", 4});
    // Scripts answer as they were when their runtime was made: menus made again hear the draw.
    p.s->menus.reset();
    p.s->arcade_started = false;
    p.press(PadButton::Right);
    EXPECT_EQ(p.s->fills_asked, (std::vector<std::int32_t>{3, 4}));
    ASSERT_EQ(p.s->custom.opponents.size(), 4u);
    // Raising the count draws the whole field again, the first opponent included.
    EXPECT_EQ(p.s->custom.opponents[0].car, "d1");
    EXPECT_EQ(value_of(p.h(), "Opponents"), "4");
    // Stored as car, colon, paint.
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "opponent4"), "d4:4");
    // A place past the opponents after lowering goes to the end.
    p.s->custom.place = 4;
    p.press(PadButton::Left);
    EXPECT_EQ(p.s->custom.place, -1);
}

TEST(QuickRaceCustomPage, TheFillLevelMovesAndCrossDrawsTheSameCountWithoutWritingIt) {
    CustomPage p;
    p.s->fill_level = -10;
    p.focus("Fill the grid like Arcade");
    EXPECT_EQ(value_of(p.h(), "Fill the grid like Arcade"), "-10");
    EXPECT_EQ(footer(p.h()), "{Left/Right}: change  {Cross}: draw the opponents at this level  {Triangle}: back");
    p.press(PadButton::Right);
    EXPECT_EQ(p.s->fill_level, -9);
    EXPECT_EQ(value_of(p.h(), "Fill the grid like Arcade"), "-9");
    // Moving the level does not draw: the opponents change when Cross is pressed.
    EXPECT_TRUE(p.s->fills_asked.empty());
    p.press(PadButton::Cross);
    // Asked for three, the present number, so Cross swaps the cars without resizing the field.
    EXPECT_EQ(p.s->fills_asked, std::vector<std::int32_t>{3});
    EXPECT_EQ(p.s->fill_level, -9);
    // The chosen level has to reach the request that the scripts read, or each level would draw
    // alike.
    EXPECT_EQ(p.s->menus->state().race_request.enemy_level, -9);
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "opponent1"), "d1:1");
    p.s->fill_level = 40;
    p.idle();
    EXPECT_EQ(value_of(p.h(), "Fill the grid like Arcade"), "+10");
    // The first Triangle drops the custom page, the second closes the screen. From here on p.s
    // must not be used.
    p.press(PadButton::Triangle);
    p.press(PadButton::Triangle);
    EXPECT_FALSE(p.on_top());
    p.idle();
    const std::string config = p.h().config();
    EXPECT_EQ(config.find("fill"), std::string::npos) << config;
    // The single race difficulty is a separate setting and must not pick up the fill level.
    EXPECT_EQ(config_of(p.h()).get("quickrace", "level"), "0");
}

TEST(QuickRaceCustomPage, OneCarCoursesAndSmallerFieldsOnTheCoursePage) {
    CustomPage p;
    p.s->custom.place = 2;
    // Replaces the list from the catalogue, so the page offers exactly these four in this order.
    p.s->custom_courses = {"course_a", "course_b", "two", "one"};
    p.choose("Course");
    ASSERT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3, 4}));
    // Opens on the present course, course_b, the second of the list.
    EXPECT_EQ(p.s->pages.back().rows.focus, 1);
    EXPECT_EQ(subtitle(p.h()), "Custom race: the course");
    EXPECT_EQ(labels(drawn_rows(p.h())), (std::vector<std::string>{"Course A", "course_b", "two", "one"}));
    EXPECT_EQ(footer(p.h()), "{Cross}: race here  {Triangle}: back");
    EXPECT_TRUE(side_texts(p.h()).empty());
    // Two cars: one opponent stays and the place beyond it moves to the end.
    p.choose("two");
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(p.s->custom.opponents.size(), 1u);
    // Place 2 was 3rd of four. With two cars the places are 0 and 1, so it becomes -1, which the
    // row then shows as "2nd".
    EXPECT_EQ(p.s->custom.place, -1);
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "course"), "two");
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "opponents"), "1");
    EXPECT_EQ(value_of(p.h(), "Your place"), "2nd");
    // One car: no opponents, and no place, fill or opponent rows.
    p.choose("Course");
    p.choose("one");
    EXPECT_TRUE(p.s->custom.opponents.empty());
    // With a field of one, the rows that need another car are gone. Opponents stays, but as a
    // plain statement.
    EXPECT_EQ(labels(drawn_rows(p.h())),
              (std::vector<std::string>{"Course", "Laps", "Your car", "Transmission", "Opponents", "Save as...", "Start"}));
    EXPECT_EQ(value_of(p.h(), "Opponents"), "none on this course");
    EXPECT_EQ(side_joined(p.h()).substr(0, 45), "Custom race one This course races one car. Th");
}

TEST(QuickRaceCustomPage, OpponentPickersAndAnAnswerForAnOpponentGone) {
    CustomPage p;
    p.choose("Opponent 2");
    ASSERT_FALSE(p.on_top());
    EXPECT_NE(p.h().text("CUSTOM RACE: OPPONENT 2"), nullptr);
    // The picker opens on the car the opponent has now, Beta, so one Up reaches Alpha.
    p.press(PadButton::Up);
    p.press(PadButton::Cross);
    p.press(PadButton::Cross);
    p.idle();
    ASSERT_TRUE(p.on_top());
    EXPECT_EQ(p.s->custom.opponents[1].car, "car_a");
    // Compares the car and the colon but not the paint. A missing key becomes an empty string and
    // fails the check instead of throwing.
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "opponent2").value_or("").substr(0, 6), "car_a:");

    p.choose("Opponent 3");
    ASSERT_FALSE(p.on_top());
    // Shrinks the field while the picker for the third opponent is open, so its answer comes for
    // an index that is gone.
    p.s->custom.opponents.resize(1);
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    p.press(PadButton::Cross);
    p.idle();
    ASSERT_TRUE(p.on_top());
    // The late answer is dropped: it neither grows the list again nor lands on the opponent that
    // is left.
    ASSERT_EQ(p.s->custom.opponents.size(), 1u);
    EXPECT_EQ(p.s->custom.opponents[0].car, "car_a");

    p.choose("Your car");
    EXPECT_NE(p.h().text("CUSTOM RACE: YOUR CAR"), nullptr);
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    p.press(PadButton::Cross);
    p.idle();
    EXPECT_EQ(p.s->custom.car.car, "car_b");
    EXPECT_EQ(config_of(p.h()).get("quickrace_custom", "car").value_or("").substr(0, 6), "car_b:");
}

TEST(QuickRacePages, StartOnTheSetupAndCustomPagesHandsTheFactoryOneStart) {
    {
        Pages p;
        p.s->event_index = 0;
        p.s->open_setup();
        p.choose("Start");
        ASSERT_EQ(p.starts.size(), 1u) << p.s->notice;
        EXPECT_EQ(p.starts[0].sequence, "solo_event");
        // The setup stays open under the race, so leaving the race comes back to it.
        EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 2}));
    }
    CustomPage p;
    p.choose("Start");
    ASSERT_EQ(p.starts.size(), 1u) << p.s->notice;
    EXPECT_EQ(p.starts[0].sequence, "single_race");
    // Three opponents and the player.
    EXPECT_EQ(p.starts[0].cars, 4);
}

TEST(QuickRacePages, AFailedStartKeepsItsNoticeUntilCross) {
    Pages p;
    p.s->event_index = 0;
    p.s->open_setup();
    // Makes world.make throw "no boot" when the screen asks for its menus. The screen has to catch
    // it and put the message in its notice.
    p.world.boot_throws = true;
    // Asks for the start at the next update, without going through the Start row.
    p.s->start_now = true;
    p.idle();
    EXPECT_EQ(p.s->notice, "The race could not be started: no boot");
    p.idle();
    p.focus("Transmission");
    EXPECT_TRUE(side_joined(p.h()).ends_with("The race could not be started: no boot")) << side_joined(p.h());
    p.press(PadButton::Cross);
    EXPECT_EQ(p.s->notice, "");
    // The Cross that cleared the notice also reached the focused row and changed it.
    EXPECT_EQ(value_of(p.h(), "Transmission"), "Manual");
}

TEST(QuickRacePages, PointerClicksOutsideEveryRowAndOnARow) {
    Pages p;
    const std::vector<std::int32_t> before = p.kinds();
    // Right of the rows, under them, in the side column, and far outside the window.
    for (const auto& [x, y] : {std::pair{435.0f, 60.0f}, std::pair{100.0f, 338.0f}, std::pair{600.0f, 200.0f},
                               std::pair{-50.0f, 9999.0f}}) {
        p.h().frame(ScreenHarness::pointer({ScreenHarness::tap(x, y)}));
        EXPECT_EQ(p.kinds(), before) << x << "," << y;
        EXPECT_TRUE(p.on_top());
    }
    // The row "Cup" is the fourth drawn row: a click on it opens the list.
    p.idle();
    // Rows start at y 28 and are 17 high, so row index 3 spans 79 to 96. 28 + 51 + 5 = 84 is
    // inside it.
    p.h().frame(ScreenHarness::pointer({ScreenHarness::tap(100, 28 + 3 * 17 + 5)}));
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 1}));
}

// Naming a race.

struct Naming : CustomPage {
    // Asks SDL itself rather than the screen, so it shows whether text input was really switched
    // on or off for the window.
    bool text_input() { return SDL_TextInputActive(h().app().window()); }
    void key(SDL_Keycode code) {
        // Zeroed first, so the fields not set here, such as modifiers and repeat, are off.
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = code;
        e.key.down = true;
        h().app().event(e);
    }
    void open(bool keyboard) {
        // The prompts are set last before Cross, since focus runs frames of its own and the frame
        // of the press is the one that picks typing or the on-screen keyboard.
        focus("Save as...");
        prompts(keyboard);
        press(PadButton::Cross);
    }
};

TEST(QuickRaceNaming, TypedNamesAreTrimmedAndSavedAndPythonReadsThem) {
    Naming p;
    p.open(true);
    ASSERT_TRUE(p.s->naming);
    EXPECT_FALSE(p.s->keyboard.is_open);
    // Text input is not on yet in the frame that starts the naming; the next update switches it
    // on.
    EXPECT_FALSE(p.text_input());
    EXPECT_TRUE(side_joined(p.h()).ends_with("or choose each car. Type a name, then Enter. _")) << side_joined(p.h());
    EXPECT_EQ(side(p.h()).back().color, kTitle);
    p.idle();
    EXPECT_TRUE(p.text_input());
    // Triangle drops no page while naming.
    p.press(PadButton::Triangle);
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    p.h().type("  My race ");
    p.idle();
    EXPECT_TRUE(side_joined(p.h()).ends_with("Type a name, then Enter. My race _")) << side_joined(p.h());
    p.key(SDLK_RETURN);
    p.idle();
    EXPECT_FALSE(p.s->naming);
    EXPECT_FALSE(p.text_input());
    ASSERT_EQ(p.s->saved.size(), 1u);
    // The blanks typed before and after are gone, while the one inside the name stays.
    EXPECT_EQ(p.s->saved[0].name, "My race");
    EXPECT_EQ(value_of(p.h(), "Save as..."), "My race");
    EXPECT_EQ(subtitle(p.h()), "Custom race: My race");

    // Without Python the rest of the test does not run; the checks above have been made by then.
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    // Reads the file with a parser other than the game's own. Interpolation is off so that a
    // percent sign in a value is taken literally. A failed assert ends the script with a non-zero
    // status, which the check below reports.
    test::write_file(dir / "check.py", R"(import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.read(sys.argv[1])
assert c['quickrace_race1']['name'] == 'My race', dict(c['quickrace_race1'])
assert c['quickrace_race1']['course'] == 'course_b', dict(c['quickrace_race1'])
assert c['quickrace_custom']['name'] == 'My race', dict(c['quickrace_custom'])
)");
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" +
                                (p.h().data_dir() / "config.ini").string() + "'"),
              0);
}

TEST(QuickRaceNaming, EscapeOrAnEmptyNameChangesNothing) {
    Naming p;
    // The whole file is kept and compared at the end, so a write to any section by either way out
    // would show.
    const std::string before = p.h().config();
    p.open(true);
    p.idle();
    p.h().type("Gone");
    p.key(SDLK_ESCAPE);
    p.idle();
    EXPECT_FALSE(p.s->naming);
    EXPECT_FALSE(p.text_input());
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    p.open(true);
    p.idle();
    // Blanks alone trim to an empty name. Had "Gone" outlived Escape, the name would not be empty
    // and a race would be saved.
    p.h().type("   ");
    p.key(SDLK_RETURN);
    p.idle();
    EXPECT_FALSE(p.s->naming);
    EXPECT_TRUE(p.s->saved.empty());
    EXPECT_EQ(p.h().config(), before);
}

TEST(QuickRaceNaming, LongAndNonAsciiTextAndHammeredButtons) {
    Naming p;
    p.open(true);
    p.idle();
    // Two bytes of an accented letter, a "t", an invalid byte, a control character and 40 times
    // "a". Only the plain characters are kept, 41 of them.
    p.h().type("\xc3\xa9t\xff\x01" + std::string(40, 'a'));
    p.h().type(std::string(40, 'b'));
    p.press({PadButton::Cross, PadButton::Square, PadButton::Triangle});
    EXPECT_TRUE(p.s->naming);
    // 41 characters and 40 more would be 81, but the name is cut at 63: the "t", 40 times "a" and
    // 22 times "b".
    EXPECT_EQ(p.s->name_text.size(), 63u);
    EXPECT_EQ(p.s->name_text.substr(0, 3), "taa");
    p.key(SDLK_RETURN);
    p.idle();
    ASSERT_EQ(p.s->saved.size(), 1u);
    EXPECT_EQ(p.s->saved[0].name, p.s->name_text);
}

TEST(QuickRaceNaming, WithAGamepadTheOnScreenKeyboardOpens) {
    Naming p;
    // Given beforehand, so the keyboard opens with this name in it and Start can confirm it
    // untouched.
    p.s->custom.name = "Old";
    p.open(false);
    ASSERT_TRUE(p.s->keyboard.is_open);
    EXPECT_NE(p.h().text("Name of this race"), nullptr);
    bool save_key = false;
    for (const UiDraw& b : p.h().drawn(Kind::Button)) save_key = save_key || b.text == "Save";
    EXPECT_TRUE(save_key);
    EXPECT_NE(p.h().text("Save the custom race"), nullptr);
    // The keyboard takes the place of the page's rows while it is open.
    EXPECT_TRUE(drawn_rows(p.h()).empty());
    p.idle();
    // Triangle cancels the keyboard, not the page.
    p.press(PadButton::Triangle);
    EXPECT_FALSE(p.s->naming);
    EXPECT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_TRUE(p.s->saved.empty());
    // Start confirms the shown name.
    p.open(false);
    p.idle();
    p.press(PadButton::Start);
    ASSERT_EQ(p.s->saved.size(), 1u);
    EXPECT_EQ(p.s->saved[0].name, "Old");
    // Nothing may leave text input switched on after the on-screen keyboard has closed.
    EXPECT_FALSE(p.text_input());
}

TEST(QuickRaceNaming, TextInputOnAWindowThatWentAway) {
    Naming p;
    p.open(true);
    p.idle();
    ASSERT_TRUE(p.text_input());
    SDL_Window* other = SDL_CreateWindow("other", 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    // Moves text input from the App's window to a second one and then destroys that. text_window
    // is left pointing at a window that no longer exists, so ending the naming cannot count on it
    // being there.
    SDL_StopTextInput(p.s->text_window);
    p.s->text_window = other;
    SDL_StartTextInput(other);
    SDL_DestroyWindow(other);
    // Typed text still arrives, because it goes through the App and not through text_window.
    p.h().type("Kept");
    p.key(SDLK_RETURN);
    p.idle();
    EXPECT_FALSE(p.s->naming);
    EXPECT_EQ(p.s->text_window, nullptr);
    ASSERT_EQ(p.s->saved.size(), 1u);
    EXPECT_EQ(p.s->saved[0].name, "Kept");
}

// A disc that lists nothing to race says so, on the top page and beside the custom race.
TEST(QuickRacePages, NothingToRaceIsSaid) {
    // A reader that fills in nothing: no events, no lists and no field sizes.
    Pages p([](QuickRaceScreen&, App&) {});
    p.idle();
    EXPECT_EQ(value_of(p.h(), "Nothing to race"), "this disc lists no courses or events");
    p.choose("Custom race");
    ASSERT_EQ(p.kinds(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_NE(side_joined(p.h()).find("This disc has no course to race."), std::string::npos) << side_joined(p.h());
    // No course at all must not be mistaken for a course with a field of one, since both leave the
    // player without opponents.
    EXPECT_EQ(side_joined(p.h()).find("This course races one car."), std::string::npos);
}

} // namespace
} // namespace kelv
