// The save editor's Career and Garage tabs with the car, Parts and Settings pages, driven
// through the screen's input on a windowless App over a fake engine whose lists the tests set.

#include "game/screens/save_editor/garage_tabs.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "game/save/game_save.h"
#include "game/session/game_state.h"
#include "tests/support/fake_garage.h"
#include "tests/support/game_saves.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::FakeGarage;
using test::ScreenHarness;
using torv::PadButton;
using Editor = menu::SaveEditor;

// Used both to write the save and to set up the editor that opens it; the two must agree.
const std::string kCode = "BASLUS-20001";
// The stored day that the pages show as Day 1. The shown number is the stored day minus this plus
// 1, so kFirstDay + 9'999 is Day 10,000.
constexpr std::int32_t kFirstDay = 2'453'462;

// The maker's name fills two fields alike. A price of 0 leaves the note in the car list empty.
Editor::CarKind kind(const std::string& code, const std::string& name, const std::string& maker, int year,
                     std::uint32_t price = 0) {
    return {code, name, maker, maker, year, price};
}

menu::GarageEntry car(const std::string& code, std::int32_t day = kFirstDay) {
    menu::GarageEntry e;
    // A slot counts as a car while used is set; tests clear it to leave a hole that still carries
    // its label.
    e.used = 1;
    e.label = code;
    e.obtained_day = day;
    return e;
}

// Tests steer the page from two sides: with pad presses through the harness, and by changing the
// fake's lists directly through e, after which rebuilt() must be called for the rows to follow.
class GarageTabsTest : public ::testing::Test {
protected:
    ScreenHarness h;
    std::unique_ptr<test::SaveDb> db = test::save_db(4, 2);
    // Owned by the editor, as s is by the screen stack; both are null until open() has run.
    FakeGarage* e = nullptr;
    SaveEditorScreen* s = nullptr;

    void SetUp() override { ASSERT_TRUE(h.up()); }

    // Writes a save, opens it with the program's own pages over the fake, lets `fill` set the
    // fake's game and lists, and shows the tab.
    void open(const std::string& tab, const std::function<void(FakeGarage&)>& fill = {}) {
        save::GameSave g((h.data_dir() / "memorycard").string(), db->codes, {}, kCode);
        menu::GameState saved;
        saved.username = "Driver";
        ASSERT_EQ(g.save_new(saved, "Driver"), save::Result::OK);
        SaveEditorSetup setup;
        setup.forelap = false;
        setup.product_code = kCode;
        setup.codes = db->codes;
        // Runs when the editor opens the save. The fake goes to the editor, and e keeps a plain
        // pointer to it.
        setup.make_engine = [this](bool, menu::ReadFile, menu::RuntimeConfig) {
            auto fake = std::make_unique<FakeGarage>();
            e = fake.get();
            return fake;
        };
        ScreenPtr screen = make_save_editor(h.app(), "", std::move(setup));
        // Taken before the move below empties the unique pointer.
        s = static_cast<SaveEditorScreen*>(screen.get());
        h.open(std::move(screen));
        press(PadButton::Cross);
        ASSERT_TRUE(s->document) << s->status;
        // Each test begins with no cars and none being driven, whatever the loaded save brought;
        // this comes before fill so that a test's own cars stay.
        e->state.garage.clear();
        e->state.current_car = -1;
        if (fill) fill(*e);
        // Stops on the wanted tab or after eight presses, so a wrong name fails in the next check
        // and does not loop forever.
        for (int i = 0; i < 8 && s->tabs()[static_cast<std::size_t>(s->tab)] != tab; ++i) press(PadButton::R1);
        ASSERT_EQ(s->pages.back().title, tab);
        // The fake was changed behind the page's back, so rows made while turning the tabs may be
        // old.
        rebuilt();
    }
    // The page does not notice edits made directly on the fake; the flag makes the next frame
    // build the rows anew from it.
    void rebuilt() {
        s->needs_rebuild = true;
        frame();
    }
    void frame(ScreenHarness::Input input = {}) { h.frame(std::move(input)); }
    void press(PadButton b) { frame(ScreenHarness::press(b)); }
    const Row* row(const std::string& label, int nth = 0) const {
        // nth counts down only on rows whose label matches, so 0 gives the first match and 1 the
        // second. The pointer is into the row list and holds only until the rows are rebuilt.
        for (const Row& r : s->rows)
            if (r.label == label && nth-- == 0) return &r;
        return nullptr;
    }
    std::string value(const std::string& label, int nth = 0) const {
        const Row* r = row(label, nth);
        // A missing row comes back as a text naming it, so a failed comparison says which row was
        // gone and no null pointer is followed.
        return r ? r->value : "(no row " + label + ")";
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Row& r : s->rows) out.push_back(r.label);
        return out;
    }
    // Moves the cursor to a row with pad presses, the way a player does. A frame runs first, so
    // that the position is searched for in rows that are up to date.
    void select(const std::string& label, int nth = 0) {
        frame();
        int at = -1;
        for (std::size_t i = 0; i < s->rows.size() && at < 0; ++i)
            if (s->rows[i].label == label && nth-- == 0) at = static_cast<int>(i);
        ASSERT_GE(at, 0) << label;
        // The guard stops the walk when the cursor cannot get to the row; the check after the loop
        // then fails with the label.
        for (int guard = 0; guard < 300 && s->pages.back().cursor != at; ++guard)
            press(s->pages.back().cursor < at ? PadButton::Down : PadButton::Up);
        ASSERT_EQ(s->pages.back().cursor, at) << label;
    }
    // The usual step of these tests: go to the row, press, and run one more frame so that the
    // change shows in the rows or the popup is up before anything is checked.
    void on(const std::string& label, PadButton b, int nth = 0) {
        select(label, nth);
        press(b);
        frame();
    }
    // Types the digits into the open number popup and presses OK.
    void type_number(const std::string& digits) {
        ASSERT_TRUE(s->number_popup.shown);
        for (const char c : digits) {
            SDL_Event ev{};
            ev.type = SDL_EVENT_KEY_DOWN;
            ev.key.key = static_cast<SDL_Keycode>(c);
            // SDL's scancodes run from 1 to 9 with 0 after them, so 0 needs its own case; '3'
            // gives SDL_SCANCODE_1 + 2. The key code needs no such case because SDL's digit
            // keycodes are their ASCII values.
            ev.key.scancode = static_cast<SDL_Scancode>(c == '0' ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (c - '1'));
            h.app().event(ev);
        }
        for (int i = 0; i < 14; ++i) frame();
        press(PadButton::Start);
        frame();
    }
    std::vector<std::string> popup_labels() const {
        std::vector<std::string> out;
        for (const ChoicePopup::Item& i : s->choice_popup.items) out.push_back(i.label);
        return out;
    }
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        for (const auto& b : s->question_popup.buttons) out.push_back(b.first);
        return out;
    }
};

// Career page.

TEST_F(GarageTabsTest, CreditsStepByAHundredThousandAndStopAtNothing) {
    open("Career", [](FakeGarage& f) { f.state.money = 123'456; });
    EXPECT_EQ(value("Credits"), "123,456 Cr.");
    // A step lands on the next round hundred thousand and does not add a flat amount: 123,456 goes
    // up to 200,000 and, below, down to 100,000.
    on("Credits", PadButton::Right);
    EXPECT_EQ(e->state.money, 200'000);
    EXPECT_TRUE(s->changed);
    e->state.money = 123'456;
    rebuilt();
    on("Credits", PadButton::Left);
    EXPECT_EQ(e->state.money, 100'000);
    // Cleared by hand, so that the check at the end shows that a step Left at zero does not mark
    // the save.
    s->changed = false;
    e->state.money = 0;
    rebuilt();
    on("Credits", PadButton::Left);
    EXPECT_EQ(e->state.money, 0);
    EXPECT_FALSE(s->changed);
}

TEST_F(GarageTabsTest, CreditsAboveTheLimitShowAsTheyAreAndAnyStepStoresTheLimit) {
    open("Career", [](FakeGarage& f) {
        f.state.money = 1'500'000'000;
        f.state.total_prize_money = LLONG_MAX;
        f.state.total_prize_cars = UINT32_MAX;
        // Index 0 counts the races not finished and index 1 the first places, so the second value
        // is the one behind "Races finished 1st".
        f.state.race_counts = {UINT32_MAX, UINT32_MAX, 0, 0, 0, 0, 0};
        f.state.avex_distance = LLONG_MIN;
    });
    EXPECT_EQ(value("Credits"), "1,500,000,000 Cr.");
    EXPECT_EQ(value("Total prize credits"), "9,223,372,036,854,775,807 Cr.");
    EXPECT_EQ(value("Total prize cars"), "4,294,967,295");
    EXPECT_EQ(value("Races finished 1st"), "4,294,967,295");
    // The step does not work from the stored figure: Left from 1,500,000,000 gives the limit, not
    // 1,499,900,000. The two counters below fall to their own limit of 99,999 in the same way.
    on("Credits", PadButton::Left);
    EXPECT_EQ(e->state.money, 999'999'999);
    on("Total prize cars", PadButton::Left);
    EXPECT_EQ(e->state.total_prize_cars, 99'999u);
    on("Races finished 1st", PadButton::Left);
    EXPECT_EQ(e->state.race_counts[1], 99'999u);
    // Starting from LLONG_MIN, a step must neither overflow nor stay negative; it ends at 0.
    on("A-vex mileage", PadButton::Right);
    EXPECT_EQ(e->state.avex_distance, 0);
}

TEST_F(GarageTabsTest, TheNameHandedBackUnchangedChangesNothing) {
    open("Career", [](FakeGarage& f) { f.state.username = "Driver"; });
    on("Name", PadButton::Cross);
    ASSERT_TRUE(s->text_popup.shown);
    EXPECT_EQ(s->text_popup.title, "Name");
    EXPECT_EQ(s->text_popup.max_length, 10u);
    // Start confirms the popup with the text it opened with. Since the name is the same, the save
    // must not be marked as changed.
    press(PadButton::Start);
    frame();
    EXPECT_FALSE(s->text_popup.shown);
    EXPECT_FALSE(s->changed);
    // A changed name goes through the engine, which keeps letters and digits.
    on("Name", PadButton::Cross);
    ASSERT_TRUE(s->text_popup.shown);
    // Hands the text straight to the popup's callback, past its keyboard. The engine drops the
    // hyphen, so the row shows "Ace2" and not what was typed.
    s->text_popup.on_done("Ace-2");
    frame();
    EXPECT_EQ(e->state.username, "Ace2");
    EXPECT_TRUE(s->changed);
    EXPECT_EQ(value("Name"), "Ace2");
}

TEST(GarageTabsDates, EveryDayMatchesPythonsCalendar) {
    // Python prints the dates of days 1 to 10,000, counted from 2005-04-01, and each line is
    // compared with day_date. The test needs python3 on the path.
    std::FILE* p = popen("python3 -c \"import datetime\n"
                         "for n in range(1, 10001): print((datetime.date(2005, 4, 1) + "
                         "datetime.timedelta(days=n)).isoformat())\"",
                         "r");
    // popen starts a shell, so the pipe is there even when python3 is not; the count of 10,000
    // lines checked after the loop is what catches that.
    ASSERT_NE(p, nullptr);
    char line[64];
    int n = 0;
    int wrong = 0;
    while (std::fgets(line, sizeof line, p)) {
        ++n;
        std::string want(line);
        while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
        // wrong goes up on mismatches alone, and the first four are reported, so a broken calendar
        // does not print thousands of lines.
        if (day_date(n) != want && ++wrong < 5) ADD_FAILURE() << "Day " << n << ": " << day_date(n) << " not " << want;
    }
    pclose(p);
    EXPECT_EQ(n, 10'000);
    EXPECT_EQ(day_date(1), "2005-04-02");
    EXPECT_EQ(day_date(10'000), "2032-08-17");
    // Days far outside the game's range still make a date.
    EXPECT_EQ(day_date(-12'874), "1970-01-01");
    // Far-off days are checked just for giving some text; the arithmetic has to cope with numbers
    // near the ends of the types.
    EXPECT_FALSE(day_date(LLONG_MAX / 2).empty());
    EXPECT_FALSE(day_date(INT_MIN).empty());
}

TEST_F(GarageTabsTest, TheDayShowsItsDateAndGoingBackTakesTheDaysOut) {
    open("Career", [](FakeGarage& f) {
        f.state.day = kFirstDay;
        f.set_days(99);
        // Filling the calendar was itself a call of set_days; clearing the record leaves the calls
        // the page makes.
        f.days_calls.clear();
    });
    ASSERT_EQ(e->state.calendar.size(), 99u);
    EXPECT_EQ(value("Day"), "Day 100, 2005-07-10");
    on("Day", PadButton::Cross);
    type_number("1");
    // The engine is told the days that have passed, not the day shown: Day 1 means 0 days, which
    // empties the calendar of its 99 entries. Day 100 in the same way stands for 99 days.
    ASSERT_EQ(e->days_calls, std::vector<std::int32_t>{0});
    EXPECT_EQ(e->state.day, kFirstDay);
    EXPECT_TRUE(e->state.calendar.empty());
    EXPECT_EQ(value("Day"), "Day 1, 2005-04-02");
    e->state.day = kFirstDay + 9'999;
    rebuilt();
    EXPECT_EQ(value("Day"), "Day 10,000, 2032-08-17");
    // The last day cannot be passed.
    on("Day", PadButton::Right);
    // Still the one call from the typed day: at Day 10,000 Right does not reach the engine.
    EXPECT_EQ(e->days_calls.size(), 1u);
}

TEST_F(GarageTabsTest, FiguresOfTheCareerAndTheBvexDriver) {
    open("Career", [](FakeGarage& f) {
        // Completion is kept in thousandths, so 453 reads as 45.3 %.
        f.completion_permille = 453;
        f.points = 12'345;
        // The first figure is the overall skill; the other three share one row in the order
        // machine, course and battle.
        f.skill = {1'234'567, 10, 20, 30};
        // The row for every car shows the mean rounded down: seven times 100 and one 95 make 795,
        // and 795 / 8 is 99.375, shown as 99 %.
        f.class_levels = {100, 100, 100, 100, 100, 100, 100, 95};
        f.course_level = 40;
    });
    EXPECT_EQ(value("Complete"), "45.3 %");
    EXPECT_EQ(value("A-vex points"), "12,345 pts");
    EXPECT_EQ(value("B-vex Skill"), "1,234,567");
    EXPECT_EQ(value("Machine / Course / Battle Skill"), "10 / 20 / 30");
    EXPECT_EQ(value("Experience with every car"), "99 %");
    EXPECT_EQ(value("Knowledge of the courses"), "40 %");
    // A step on the shared row sets all eight classes to one level, so the class at 95 catches up
    // with the others.
    on("Experience with every car", PadButton::Right);
    for (const std::int32_t level : e->class_levels) EXPECT_EQ(level, 100);
    // Levels move in steps of 5, here from 40 to 35.
    on("Knowledge of the courses", PadButton::Left);
    EXPECT_EQ(e->course_level, 35);

    on("Experience by class of car", PadButton::Cross);
    ASSERT_EQ(s->pages.size(), 2u);
    EXPECT_EQ(s->pages.back().title, "Experience by class of car");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Class 1 (the slowest cars)", "Class 2", "Class 3", "Class 4",
                                                  "Class 5", "Class 6", "Class 7", "Class 8 (the fastest cars)"}));
    on("Class 3", PadButton::Left);
    // On the page by class the step touches its own class alone: index 2 drops to 95 and its
    // neighbour stays at 100.
    EXPECT_EQ(e->class_levels[2], 95);
    EXPECT_EQ(e->class_levels[3], 100);
}

TEST_F(GarageTabsTest, MileageInMilesCountsSixteenHundredAndNineMetres) {
    open("Career", [](FakeGarage& f) {
        f.state.options["unit_velocity"] = std::string("MPH");
        // Distances are stored in metres: 16'090'000 / 1'609 is exactly 10,000 miles. The 1'608 on
        // the next line is one metre short of a mile and shows 0, as part miles are cut off.
        f.state.avex_distance = 16'090'000;
        f.state.bvex_distance = 1'608;
    });
    EXPECT_EQ(value("A-vex mileage"), "10,000 miles");
    EXPECT_EQ(value("B-vex mileage"), "0 miles");
    on("A-vex mileage", PadButton::Cross);
    type_number("1");
    // A typed mile is turned back into metres with the same factor, so 1 is stored as 1'609.
    EXPECT_EQ(e->state.avex_distance, 1'609);
    // Without the option the page counts in kilometres, and the same 1'609 metres show as 1 km.
    e->state.options.erase("unit_velocity");
    rebuilt();
    EXPECT_EQ(value("A-vex mileage"), "1 km");
}

TEST_F(GarageTabsTest, FinishCountersGoThroughTheEngine) {
    open("Career");
    const std::vector<std::string> all = labels();
    // The finish rows are picked by position, 14 to 20, so a row added or removed above them on
    // the Career page moves these numbers.
    const std::vector<std::string> finishes(all.begin() + 14, all.begin() + 21);
    EXPECT_EQ(finishes, (std::vector<std::string>{"Races finished 1st", "Races finished 2nd", "Races finished 3rd",
                                                  "Races finished 4th", "Races finished 5th", "Races finished 6th",
                                                  "Races not finished"}));
    EXPECT_EQ(row("Races finished 1st")->hint, "The wins of the Status page.");
    on("Races finished 3rd", PadButton::Right);
    on("Races not finished", PadButton::Right);
    // The array does not follow the order of the rows: third place is index 3, while "Races not
    // finished", the last of the rows, is index 0.
    EXPECT_EQ(e->state.race_counts, (std::array<std::uint32_t, 7>{1, 0, 0, 1, 0, 0, 0}));
}

TEST_F(GarageTabsTest, FlagsKeptInTheSave) {
    open("Career");
    EXPECT_EQ(labels().back(), "Licenses from Forelap");
    EXPECT_EQ(value("Ending movie"), "Not seen yet");
    // These rows have two states, and Right, Cross and Left each flip them; the three flags here
    // are set with one key each. This first one lives among the save's named options, the other
    // two in fields of their own.
    on("Ending movie", PadButton::Right);
    EXPECT_EQ(e->state.option_int("can_watch_ending", 0), 1);
    EXPECT_EQ(value("Ending movie"), "Can be watched");
    on("Credits from Pistaro 3", PadButton::Cross);
    EXPECT_EQ(e->state.withdrawn, 1);
    on("Licenses from Forelap", PadButton::Left);
    EXPECT_EQ(e->state.withdrawn_forelap, 1);
    EXPECT_EQ(value("Licenses from Forelap"), "Already brought over");
}

TEST_F(GarageTabsTest, AChampionshipCanBeGivenUpAndSoldUsedCarsPutBack) {
    open("Career", [](FakeGarage& f) {
        f.state.suspended = 1;
        f.series = "Sunday Cup";
        // Each sold car is one bit across eight words: 0x3 holds two and the top bit of the last
        // word one more, which makes the 3 cars of the row.
        f.state.used_car_flags = {0x3, 0, 0, 0, 0, 0, 0, 0x80000000u};
    });
    EXPECT_EQ(value("Championship under way"), "Sunday Cup");
    EXPECT_EQ(value("Used cars sold this week"), "3 cars");
    on("Championship under way", PadButton::Cross);
    ASSERT_TRUE(s->question_popup.shown);
    EXPECT_EQ(s->question_popup.text, "Give up Sunday Cup?");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Give it up", "Keep it"}));
    EXPECT_EQ(s->question_popup.selected, 0);
    // The question opens on "Give it up", so Down is needed to reach "Keep it"; that answer leaves
    // both the championship and the changed mark alone.
    press(PadButton::Down);
    press(PadButton::Cross);
    frame();
    EXPECT_EQ(e->state.suspended, 1);
    EXPECT_FALSE(s->changed);
    on("Championship under way", PadButton::Cross);
    press(PadButton::Cross);
    frame();
    EXPECT_EQ(e->state.suspended, 0);
    EXPECT_TRUE(s->changed);
    // The row is there only while a championship is suspended, so giving it up takes the row away
    // as well.
    EXPECT_EQ(row("Championship under way"), nullptr);
    on("Used cars sold this week", PadButton::Cross);
    EXPECT_EQ(e->state.used_car_flags, (std::array<std::uint32_t, 8>{}));
    EXPECT_EQ(labels().back(), "Licenses from Forelap");
}

TEST_F(GarageTabsTest, AThrowingEngineShowsRedTextAndThePageStaysUsable) {
    // The engine's message becomes the page's red status line, and no half-built list of rows is
    // left behind.
    open("Career", [](FakeGarage& f) { f.refuse = "the career scripts failed"; });
    EXPECT_EQ(s->status, "the career scripts failed");
    EXPECT_TRUE(s->status_is_error);
    EXPECT_TRUE(s->rows.empty());
    e->refuse.clear();
    // Leaving the tab and coming back builds the page again, now that the engine no longer
    // refuses.
    press(PadButton::R1);
    press(PadButton::L1);
    EXPECT_EQ(value("Name"), "Driver");
}

// Garage page.

TEST_F(GarageTabsTest, TheGarageListsTheRidingCarFirst) {
    open("Garage", [](FakeGarage& f) {
        f.kinds = {kind("a", "Car A", "M", 2000), kind("b", "Car B", "M", 2001)};
        f.state.garage = {car("a", kFirstDay + 4), car("b"), car("a")};
        // The third slot keeps its label but is no longer in use, so it is neither listed nor part
        // of the "2 cars".
        f.state.garage[2].used = 0;
        // current_car is a slot number, not a place in the shown list: slot 1 is Car B, which
        // moves to the top under its own heading.
        f.state.current_car = 1;
        f.state.garage[0].odometer = 12'345'000;
        // paint is a position in the car's paint list, so 1 picks "Red", whose name starts the
        // hint and whose colour fills the swatch.
        f.state.garage[0].paint = 1;
        f.paint_lists["a"] = {{"White", 255, 255, 255}, {"Red", 200, 0, 0}};
        // Figures exist for slot 0 alone; Car B has none and so shows an empty value.
        f.figure_list[0] = {280, 1'250, "PS"};
    });
    EXPECT_EQ(labels(), (std::vector<std::string>{"Add a car", "Your car now", "Car B", "The garage", "Car A"}));
    EXPECT_EQ(value("Add a car"), "2 cars of 1,000");
    const Row* a = row("Car A");
    EXPECT_EQ(a->value, "280 PS, 1,250 kg");
    // The odometer's 12'345'000 metres read as 12,345 km, and kFirstDay + 4 is day 5 because the
    // first day counts as 1.
    EXPECT_EQ(a->hint, "Red. 12,345 km. Got on day 5.");
    EXPECT_TRUE(a->has_swatch);
    EXPECT_EQ(a->swatch, (std::array<std::uint8_t, 3>{200, 0, 0}));
    EXPECT_EQ(a->picture, "a");
    EXPECT_EQ(a->extra_hint, "{Square}: remove");
    const Row* b = row("Car B");
    EXPECT_EQ(b->value, "");
    // Car B has no paint list, so its hint starts with the distance and it gets no swatch.
    EXPECT_EQ(b->hint, "0 km. Got on day 1.");
    EXPECT_FALSE(b->has_swatch);
}

TEST_F(GarageTabsTest, AnEmptyGarageSaysSo) {
    open("Garage", [](FakeGarage& f) { f.state.garage.clear(); });
    EXPECT_EQ(value("Add a car"), "0 cars of 1,000");
    ASSERT_NE(row("No cars"), nullptr);
    EXPECT_EQ(row("No cars")->hint, "This saved game has no cars yet. Add one above.");
    // One car and the line is gone.
    e->state.garage = {car("x")};
    rebuilt();
    EXPECT_EQ(row("No cars"), nullptr);
}

TEST_F(GarageTabsTest, OneCarCountsAsOneAndAFullGarageCannotAdd) {
    open("Garage", [](FakeGarage& f) { f.state.garage = {car("x")}; });
    EXPECT_EQ(value("Add a car"), "1 car of 1,000");
    // The fake knows no kind named "x", so the row falls back to the car's code as its label.
    EXPECT_EQ(row("x")->value, "");
    EXPECT_TRUE(row("Add a car")->enabled);
    // A thousand cars fill the garage; the row for adding stays on the page but cannot be used.
    e->state.garage.assign(1'000, car("x"));
    rebuilt();
    EXPECT_FALSE(row("Add a car")->enabled);
}

TEST_F(GarageTabsTest, ARidingCarOutsideTheGarageLeavesItsHeadingEmpty) {
    open("Garage", [](FakeGarage& f) {
        f.state.garage = {car("x"), car("y")};
        f.state.garage[1].used = 0;
    });
    // Slots 5 and INT_MAX lie past the end of the garage and slot 1 is not in use. In all three
    // cases the heading stays with nothing under it, and the page must not read outside the list.
    for (const std::int32_t riding : {5, INT_MAX, 1}) {
        e->state.current_car = riding;
        rebuilt();
        EXPECT_EQ(labels(), (std::vector<std::string>{"Add a car", "Your car now", "The garage", "x"})) << riding;
    }
}

TEST_F(GarageTabsTest, MakersComeInByteOrderAndCarsByYear) {
    open("Garage", [](FakeGarage& f) {
        f.kinds = {kind("z1", "Zed", "Zeta", 2000), kind("a1", "Ant", "alpha", 2000),
                   kind("b2", "Alpha car", "Beta", 1998, 25'000), kind("b1", "Zulu car", "Beta", 1995),
                   kind("z2", "Zed", "Zeta", 1999)};
    });
    on("Add a car", PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Add a car: whose?");
    // Bytes are compared, so capitals come before small letters and "alpha" lands after "Zeta".
    // The note beside a maker is the number of its cars.
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"Every maker", "Beta", "Zeta", "alpha"}));
    EXPECT_EQ(s->choice_popup.items[0].note, "5");
    EXPECT_EQ(s->choice_popup.items[1].note, "2");
    s->choice_popup.choose(1);
    frame();
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Add a car: which?");
    // Within a maker the year decides before the name: the Zulu car of 1995 stands above the Alpha
    // car of 1998.
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"Zulu car", "Alpha car"}));
    EXPECT_EQ(s->choice_popup.items[0].note, "");
    EXPECT_EQ(s->choice_popup.items[1].note, "25,000 Cr.");
    EXPECT_EQ(s->choice_popup.items[1].picture, "b2");
    // Every maker: by maker, then year, then name.
    pick_car(*s, "");
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"Zulu car", "Alpha car", "Zed", "Zed", "Ant"}));
    // Both Zeta cars are called "Zed", so the picture tells them apart: the one of 1999 comes
    // before the one of 2000.
    EXPECT_EQ(s->choice_popup.items[2].picture, "z2");
}

TEST_F(GarageTabsTest, ACarOfOnePaintIsAddedWithoutAskingAndItsPageOpens) {
    open("Garage", [](FakeGarage& f) {
        f.kinds = {kind("one", "One Paint", "M", 2000), kind("three", "Three Paints", "M", 2001)};
        f.paint_lists["one"] = {{"Silver", 1, 2, 3}};
        f.paint_lists["three"] = {{"", 1, 1, 1}, {"Blue", 0, 0, 200}, {"Green", 0, 200, 0}};
    });
    on("Add a car", PadButton::Cross);
    // Position 0 is "Every maker", so 1 is the one maker here; the next choice picks a car from
    // its list, ordered by year.
    s->choice_popup.choose(1);
    frame();
    s->choice_popup.choose(0);
    frame();
    EXPECT_FALSE(s->choice_popup.shown);
    ASSERT_EQ(e->state.garage.size(), 1u);
    EXPECT_EQ(e->state.garage[0].label, "one");
    EXPECT_EQ(e->state.garage[0].paint, 0u);
    // Adding a car opens its page on top of the Garage page, so there are two pages now.
    ASSERT_EQ(s->pages.size(), 2u);
    EXPECT_EQ(s->pages.back().title, "One Paint");
    EXPECT_EQ(s->pages.back().picture, "one");
    EXPECT_TRUE(s->changed);

    // Goes back from the new car's page to the garage, where the row for adding is.
    press(PadButton::Triangle);
    on("Add a car", PadButton::Cross);
    s->choice_popup.choose(1);
    frame();
    s->choice_popup.choose(1);
    frame();
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Add it in which paint?");
    // A paint without a name is listed simply as "Paint", so the player can still choose it.
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"Paint", "Blue", "Green"}));
    EXPECT_TRUE(s->choice_popup.items[0].marked);
    EXPECT_TRUE(s->choice_popup.items[2].swatch);
    EXPECT_EQ(s->choice_popup.items[2].color, (std::array<std::uint8_t, 3>{0, 200, 0}));
    s->choice_popup.choose(2);
    frame();
    ASSERT_EQ(e->state.garage.size(), 2u);
    // What is stored is the position in the paint list, so the third item, "Green", is 2.
    EXPECT_EQ(e->state.garage[1].paint, 2u);
}

TEST_F(GarageTabsTest, ARefusedCarSaysTheGarageIsFullInRed) {
    open("Garage", [](FakeGarage& f) {
        f.kinds = {kind("one", "One Paint", "M", 2000)};
        // Makes the fake turn the car down although the garage is empty, so the refusal comes from
        // the engine and not from a row that cannot be used.
        f.refuse_add = true;
    });
    on("Add a car", PadButton::Cross);
    s->choice_popup.choose(0);
    frame();
    // This car has no paint list, so no third question follows and the engine is asked at once.
    s->choice_popup.choose(0);
    frame();
    EXPECT_EQ(s->status, "The garage is full.");
    EXPECT_TRUE(s->status_is_error);
    EXPECT_EQ(h.drawn_text("The garage is full.").color, 0xff505af0u);
    // After a refusal no car page opens, and the save stays unmarked.
    EXPECT_EQ(s->pages.size(), 1u);
    EXPECT_FALSE(s->changed);
}

TEST_F(GarageTabsTest, RemovingTheRidingCarFromItsPageTakesThePageOff) {
    open("Garage", [](FakeGarage& f) {
        f.kinds = {kind("a", "Car A", "M", 2000)};
        f.state.garage = {car("b"), car("a")};
        f.state.current_car = 1;
    });
    on("Car A", PadButton::Cross);
    ASSERT_EQ(s->pages.size(), 2u);
    on("Remove this car", PadButton::Cross);
    ASSERT_TRUE(s->question_popup.shown);
    // The last sentence is there because the car in slot 1 is the one being driven; the question
    // for another car ends after the first.
    EXPECT_EQ(s->question_popup.text, "Remove the Car A from the garage? It is your car now.");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Remove it", "Keep it"}));
    press(PadButton::Cross);
    frame();
    // The page belonged to the removed car, so it closes by itself. With no car being driven, the
    // "Your car now" heading disappears from the garage too.
    EXPECT_EQ(s->pages.size(), 1u);
    EXPECT_EQ(e->state.garage_count(), 1);
    EXPECT_TRUE(s->changed);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Add a car", "The garage", "b"}));
}

TEST_F(GarageTabsTest, RemovingWithSquareLeavesTheGaragePage) {
    open("Garage", [](FakeGarage& f) { f.state.garage = {car("b"), car("c")}; });
    // Square asks from the list itself, without opening the car's page, so after the answer the
    // Garage page is still the one on top.
    on("c", PadButton::Square);
    ASSERT_TRUE(s->question_popup.shown);
    EXPECT_EQ(s->question_popup.text, "Remove the c from the garage?");
    // Keep it changes nothing.
    press(PadButton::Down);
    // "Keep it" is the second button, one step below the one the question opens on.
    press(PadButton::Cross);
    frame();
    EXPECT_EQ(e->state.garage_count(), 2);
    EXPECT_FALSE(s->changed);
    on("c", PadButton::Square);
    press(PadButton::Cross);
    frame();
    ASSERT_EQ(s->pages.size(), 1u);
    EXPECT_EQ(s->pages.back().title, "Garage");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Add a car", "The garage", "b"}));
}

// Car page.

class CarPageTest : public GarageTabsTest {
protected:
    // Opens the page of a single car in slot 0, on the eleventh day. fill runs after these
    // defaults and may replace them, and it also runs before the rows are built.
    void open_first(const std::function<void(FakeGarage&)>& fill) {
        open("Garage", [&fill](FakeGarage& f) {
            f.kinds = {kind("a", "Car A", "M", 2000)};
            f.state.garage = {car("a")};
            f.state.day = kFirstDay + 10;
            if (fill) fill(f);
        });
        on("Car A", PadButton::Cross);
        ASSERT_EQ(s->pages.size(), 2u);
    }
};

TEST_F(CarPageTest, ThePaintRowFollowsTheCarsPaints) {
    open_first({});
    // The row depends on the length of the paint list: none for an empty list, a row that cannot
    // be changed for one paint, and a choice from two or more.
    EXPECT_EQ(row("Paint"), nullptr);
    e->paint_lists["a"] = {{"Silver", 1, 2, 3}};
    rebuilt();
    ASSERT_NE(row("Paint"), nullptr);
    EXPECT_FALSE(row("Paint")->enabled);
    EXPECT_EQ(value("Paint"), "Silver");
    e->paint_lists["a"] = {{"Silver", 1, 2, 3}, {"Blue", 0, 0, 9}, {"Red", 9, 0, 0}};
    e->state.garage[0].paint = 2;
    rebuilt();
    EXPECT_EQ(value("Paint"), "Red");
    EXPECT_EQ(row("Paint")->swatch, (std::array<std::uint8_t, 3>{9, 0, 0}));
    on("Paint", PadButton::Right);
    // Steps go round the list: Right from the last paint, 2, gives 0, and Left from 0 gives 2
    // again.
    EXPECT_EQ(e->state.garage[0].paint, 0u);
    on("Paint", PadButton::Left);
    EXPECT_EQ(e->state.garage[0].paint, 2u);
    on("Paint", PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Paint");
    EXPECT_EQ(s->choice_popup.selected, 2);
    s->choice_popup.choose(1);
    frame();
    EXPECT_EQ(e->state.garage[0].paint, 1u);
    // A position outside the list shows no paint; a step still lands inside.
    e->state.garage[0].paint = 0x7fffffff;
    rebuilt();
    EXPECT_EQ(value("Paint"), "-");
    EXPECT_FALSE(row("Paint")->has_swatch);
    on("Paint", PadButton::Right);
    // Which paint the step lands on is left open; it just has to be one of the three, 0 to 2.
    EXPECT_LT(e->state.garage[0].paint, 3u);
}

TEST_F(CarPageTest, ConditionRowsAndTheirTexts) {
    open_first([](FakeGarage& f) { f.dirt_of[0] = 35; });
    EXPECT_EQ(value("Oil"), "Fresh");
    EXPECT_EQ(value("Body stiffness"), "As new");
    EXPECT_EQ(value("Dirt"), "35 % dirty");
    EXPECT_EQ(value("Engine"), "New, not run in");
    on("Oil", PadButton::Right);
    // Oil, stiffness and dirt count wear in steps of 5, so Right makes the car worse: fresh oil
    // becomes 5 % used.
    EXPECT_EQ(e->oil[0], 5);
    EXPECT_EQ(value("Oil"), "5 % used");
    on("Body stiffness", PadButton::Right);
    EXPECT_EQ(value("Body stiffness"), "5 % worn");
    on("Dirt", PadButton::Right);
    EXPECT_EQ(e->dirt_of[0], 40);
    // Set back to 35 so that the step Left starts from the same place as the step Right did, and
    // gives 30.
    e->dirt_of[0] = 35;
    rebuilt();
    on("Dirt", PadButton::Left);
    EXPECT_EQ(e->dirt_of[0], 30);
    on("Engine", PadButton::Left);
    EXPECT_EQ(e->engines[0], 2);
    e->dirt_of[0] = 0;
    // For a car that does not wear, one line stands in for the oil and engine rows. Dirt is no
    // wear and keeps its row.
    e->wearless.insert(0);
    rebuilt();
    EXPECT_NE(row("This car does not wear"), nullptr);
    EXPECT_EQ(row("Oil"), nullptr);
    EXPECT_EQ(row("Engine"), nullptr);
    EXPECT_EQ(value("Dirt"), "Clean");
}

TEST_F(CarPageTest, TheOdometerEndsAtTheUnitsLimit) {
    open_first([](FakeGarage& f) { f.state.garage[0].odometer = 5'000'000; });
    EXPECT_EQ(value("Odometer"), "5,000 km");
    on("Odometer", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.max, 100'000);
    press(PadButton::Triangle);
    e->state.options["unit_velocity"] = std::string("MPH");
    rebuilt();
    // The car's odometer counts 1'600 metres to the mile, unlike the 1'609 of the Career page's
    // mileage: 5'000'000 / 1'600 is 3,125.
    EXPECT_EQ(value("Odometer"), "3,125 miles");
    on("Odometer", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    // The same limit of 100'000 km in miles: 100'000'000 metres / 1'600 is 62'500.
    EXPECT_EQ(s->number_popup.max, 62'500);
    type_number("99999999");
    // A number that is too large ends at the limit, and 62'500 miles times 1'600 give the full
    // 100'000'000 metres back.
    EXPECT_EQ(e->state.garage[0].odometer, 100'000'000u);
}

TEST_F(CarPageTest, ACarGotTodayCannotBeGotLater) {
    open_first([](FakeGarage& f) { f.state.garage[0].obtained_day = f.state.day; });
    EXPECT_EQ(value("Got on day"), "11");
    // A car cannot be got after the current day, so Right at that day neither moves the value nor
    // marks the save.
    on("Got on day", PadButton::Right);
    EXPECT_EQ(e->state.garage[0].obtained_day, e->state.day);
    EXPECT_FALSE(s->changed);
    on("Got on day", PadButton::Left);
    EXPECT_EQ(e->state.garage[0].obtained_day, e->state.day - 1);
    // A current day before the first day: the row cannot change.
    s->changed = false;
    e->state.day = kFirstDay - 50;
    e->state.garage[0].obtained_day = INT_MIN;
    rebuilt();
    on("Got on day", PadButton::Left);
    on("Got on day", PadButton::Right);
    on("Got on day", PadButton::Right);
    // The first day is the lower end even when the current day lies before it, so steps from
    // INT_MIN end on kFirstDay without overflowing.
    EXPECT_EQ(e->state.garage[0].obtained_day, kFirstDay);
}

TEST_F(CarPageTest, RidingSheetWheelsAndWing) {
    open_first([](FakeGarage& f) {
        f.wheel_list = {{"w1", "Mesh"}, {"w2", "Spoke"}};
        f.wing_list = {{"g1", "Tall wing"}};
        f.wheel_slots.insert(0);
        f.wing_slots.insert(0);
        // The key is the car's slot and the set of tires; 1 stands for the racing tires, whose row
        // shows "Spoke" below, while the road tires keep the car's own wheels.
        f.fitted_wheels[{0, 1}] = "w2";
        // A wing that is not in the list of wings; the row then shows its code as it is.
        f.fitted_wings[0] = "odd";
    });
    EXPECT_EQ(value("Your car now"), "Drive this one");
    on("Your car now", PadButton::Cross);
    EXPECT_EQ(e->state.current_car, 0);
    EXPECT_EQ(value("Your car now"), "This one");
    // Once the car is the one being driven there is nothing left to do, so the row turns from an
    // action into plain information.
    EXPECT_EQ(row("Your car now")->kind, RowKind::info);
    on("Settings sheet", PadButton::Right);
    EXPECT_EQ(e->sheets[0], 1);
    EXPECT_EQ(value("Settings sheet"), "Set B");

    EXPECT_EQ(value("Wheels for road tires"), "The car's own");
    EXPECT_EQ(value("Wheels for racing tires"), "Spoke");
    EXPECT_EQ(value("Wing"), "odd");
    on("Wheels for racing tires", PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Wheels for racing tires");
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"The car's own", "Mesh", "Spoke"}));
    // The car's own wheels take position 0, so the list's wheels begin at 1 and "Spoke" is 2.
    EXPECT_EQ(s->choice_popup.selected, 2);
    EXPECT_TRUE(s->choice_popup.items[2].marked);
    s->choice_popup.choose(0);
    frame();
    EXPECT_EQ(e->fitted_wheels[(std::pair<int, int>{0, 1})], "");
    on("Wing", PadButton::Cross);
    // The fitted "odd" is not among the choices, so the popup opens on its first item.
    EXPECT_EQ(s->choice_popup.selected, 0);
    EXPECT_EQ(popup_labels(), (std::vector<std::string>{"None, or the car's own", "Tall wing"}));
    s->choice_popup.choose(1);
    frame();
    EXPECT_EQ(e->fitted_wings[0], "g1");
    EXPECT_EQ(value("Wing"), "Tall wing");

    // Wheel and wing rows exist only for cars that can take them; without these slots the rows go.
    e->wheel_slots.clear();
    e->wing_slots.clear();
    rebuilt();
    EXPECT_EQ(row("Wing"), nullptr);
    EXPECT_EQ(row("Wheels for snow tires"), nullptr);
}

TEST_F(CarPageTest, ASlotRemovedWhileItsPageIsOpenGivesAnEmptyPage) {
    open_first({});
    // The page still refers to slot 0 when the garage under it is emptied. It must show nothing
    // and ignore presses, and stay until the player leaves with Triangle.
    e->state.garage.clear();
    rebuilt();
    EXPECT_TRUE(s->rows.empty());
    press(PadButton::Cross);
    press(PadButton::Right);
    EXPECT_EQ(s->pages.size(), 2u);
    press(PadButton::Triangle);
    EXPECT_EQ(s->pages.size(), 1u);
}

// Parts and Settings pages.

Editor::Setting setting(const std::string& name, std::int32_t value, std::int32_t min, std::int32_t max,
                        std::int32_t decimals = 0, std::int32_t offset = 0, const std::string& group = "Group",
                        std::int32_t index = 0) {
    return {name, value, min, max, decimals, offset, group, "key", index};
}

TEST_F(CarPageTest, SettingsStepByTheirRange) {
    open_first([](FakeGarage& f) {
        // The step depends on the width of the range: 1'000 wide moves by 10, from 500 to 510,
        // while 400 wide moves by 1, from 200 to 199.
        f.settings_of[0] = {setting("Wide", 500, 0, 1'000, 0, 0, "Suspension", 0),
                            setting("Narrow", 200, 0, 400, 0, 0, "Suspension", 1),
                            setting("Near the top", 995, 0, 1'000, 0, 0, "Brakes", 2),
                            setting("Inverted", 7, 10, -10, 0, 0, "Brakes", 3)};
    });
    on("Settings", PadButton::Cross);
    ASSERT_EQ(s->pages.size(), 3u);
    EXPECT_EQ(s->pages.back().title, "Settings");
    EXPECT_EQ(s->pages.back().picture, "a");
    // A heading is put in wherever the group changes, so settings of one group have to be next to
    // each other in the list.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Suspension", "Wide", "Narrow", "Brakes", "Near the top", "Inverted"}));
    on("Wide", PadButton::Right);
    EXPECT_EQ(e->settings_of[0][0].value, 510);
    on("Narrow", PadButton::Left);
    EXPECT_EQ(e->settings_of[0][1].value, 199);
    on("Near the top", PadButton::Right);
    // The last step is cut to the range: 995 plus 10 would be 1'005, and 1'000 is stored.
    EXPECT_EQ(e->settings_of[0][2].value, 1'000);
    // Drops the calls of the earlier rows, so that the loop below sees those for "Inverted" alone.
    e->setting_calls.clear();
    on("Inverted", PadButton::Right);
    on("Inverted", PadButton::Left);
    // With the least value above the greatest, whatever is sent to the engine is the least value,
    // 10.
    for (const auto& [slot, v] : e->setting_calls) EXPECT_EQ(v, 10);
}

TEST_F(CarPageTest, DecimalSettingsStepOnCrossAndOffsetsDecideTyping) {
    open_first([](FakeGarage& f) {
        // The shown number is the stored one plus the offset. "Below" reaches down to -5 on
        // screen, while the offset of 5 makes "Shifted" run from 0 to 10 for the same stored
        // range.
        f.settings_of[0] = {setting("Ratio", 150, 0, 300, 2), setting("Below", 0, -5, 5, 0, 0, "Group", 2),
                            setting("Shifted", 0, -5, 5, 0, 5, "Group", 1)};
    });
    on("Settings", PadButton::Cross);
    EXPECT_EQ(value("Ratio"), "1.50");
    EXPECT_EQ(row("Ratio")->hint, "0.00 to 3.00");
    on("Ratio", PadButton::Cross);
    // The number popup takes whole numbers from 0 up, so a setting with decimals, or one that
    // shows negative numbers, moves one step on Cross: 150 to 151, shown as 1.51.
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_EQ(e->settings_of[0][0].value, 151);
    EXPECT_EQ(value("Ratio"), "1.51");
    on("Below", PadButton::Cross);
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_EQ(e->settings_of[0][1].value, 1);
    EXPECT_EQ(value("Shifted"), "5");
    EXPECT_EQ(row("Shifted")->hint, "0 to 10");
    on("Shifted", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.min, 0);
    EXPECT_EQ(s->number_popup.max, 10);
    type_number("0");
    // The offset comes off again when storing: a typed 0 becomes -5.
    EXPECT_EQ(e->settings_of[0][2].value, -5);
}

TEST_F(CarPageTest, NoSettingsGiveOneRow) {
    open_first({});
    on("Settings", PadButton::Cross);
    EXPECT_EQ(labels(), std::vector<std::string>{"The fitted parts have nothing to set"});
}

// Builds a kind whose part ids are their positions and whose names carry the same number, "Brake
// 0", "Brake 1". The length of owned sets how many parts there are, and the part at position
// fitted is flagged as fitted.
Editor::PartKind part_kind(std::int32_t k, const std::string& name, bool work, std::vector<bool> owned,
                           std::int32_t fitted) {
    Editor::PartKind out;
    out.kind = k;
    out.label = name;
    // Kinds of this sort are work done on the car: they come under their own heading and have no
    // stock.
    out.staged = work;
    out.fitted_index = fitted;
    for (std::size_t i = 0; i < owned.size(); ++i)
        out.options.push_back({static_cast<std::int32_t>(i), name + " " + std::to_string(i), owned[i],
                               static_cast<std::int32_t>(i) == fitted});
    return out;
}

TEST_F(CarPageTest, PartsAreFittedAndStocked) {
    open_first([](FakeGarage& f) {
        f.kinds_of[0] = {part_kind(1, "Brake", false, {true, false, false}, 0),
                         part_kind(3, "Suspension", false, {true, true, true, true}, 2),
                         part_kind(15, "Port polish", true, {true, false}, 0),
                         part_kind(16, "Balance", true, {true, false}, 1)};
        // The car's other settings sheet uses suspension part 3, which therefore has to stay in
        // stock even though part 2 is fitted now.
        f.other_sheets[{0, 3}] = {3};
    });
    on("Parts", PadButton::Cross);
    EXPECT_EQ(s->pages.back().title, "Parts");
    EXPECT_EQ(s->pages.back().picture, "a");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Have every part", "Brake", "Suspension",
                                                  "Work that is not undone in the game", "Port polish", "Balance"}));
    EXPECT_EQ(value("Suspension"), "Suspension 2");
    EXPECT_EQ(row("Brake")->hint, "A part that is fitted is in stock from then on. In stock: 1 of 3.");
    EXPECT_EQ(row("Brake")->extra_hint, "{Square}: have them all");
    // Square offers the opposite of what is there: the brakes, owned in part, can be completed,
    // and the suspension, owned whole, can be cut down.
    EXPECT_EQ(row("Suspension")->extra_hint, "{Square}: have only the fitted one");
    EXPECT_EQ(row("Port polish")->hint, "");
    EXPECT_FALSE(row("Port polish")->extra);

    // Square on a kind owned whole keeps id 0 and what any sheet has fitted.
    on("Suspension", PadButton::Square);
    std::vector<bool> owned;
    for (const Editor::PartOption& o : e->kinds_of[0][1].options) owned.push_back(o.owned);
    // Part 0 always stays, 2 is fitted on this sheet and 3 on the other, so part 1 is the one that
    // goes.
    EXPECT_EQ(owned, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(row("Suspension")->extra_hint, "{Square}: have them all");
    on("Suspension", PadButton::Square);
    for (const Editor::PartOption& o : e->kinds_of[0][1].options) EXPECT_TRUE(o.owned);
    // Square on a work kind does nothing.
    on("Port polish", PadButton::Square);
    EXPECT_FALSE(e->kinds_of[0][2].options[1].owned);

    on("Brake", PadButton::Right);
    // Right fits the next part even though it was not in stock; by the row's hint, fitting puts it
    // there.
    EXPECT_EQ(e->kinds_of[0][0].fitted_index, 1);
    EXPECT_EQ(value("Brake"), "Brake 1");
    on("Brake", PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Brake");
    EXPECT_EQ(s->choice_popup.selected, 1);
    EXPECT_EQ(s->choice_popup.items[0].note, "in stock");
    EXPECT_EQ(s->choice_popup.items[1].note, "fitted");
    EXPECT_TRUE(s->choice_popup.items[1].marked);
    EXPECT_EQ(s->choice_popup.items[2].note, "not in stock");
    s->choice_popup.choose(2);
    frame();
    EXPECT_EQ(e->kinds_of[0][0].fitted_index, 2);
    on("Balance", PadButton::Cross);
    // Work has no stock to speak of, so its items carry no stock note, and the current one reads
    // "now" where a part would read "fitted".
    EXPECT_EQ(s->choice_popup.items[0].note, "");
    EXPECT_EQ(s->choice_popup.items[1].note, "now");
    // Closes the popup without choosing, so that the next presses reach the page's rows again.
    press(PadButton::Triangle);

    on("Have every part", PadButton::Cross);
    EXPECT_TRUE(e->kinds_of[0][0].options[1].owned);
    // "Have every part" fills the stock of real parts and leaves the work kinds as they were.
    EXPECT_FALSE(e->kinds_of[0][2].options[1].owned);
    EXPECT_TRUE(s->changed);
}

TEST_F(CarPageTest, AKindWithoutOptionsShowsADashAndOpensNothing) {
    open_first([](FakeGarage& f) { f.kinds_of[0] = {part_kind(1, "Brake", false, {}, 0)}; });
    on("Parts", PadButton::Cross);
    // With no options there is no name to show for the fitted position 0, so the row shows a dash.
    // Cross, Right and Square must all leave it alone and not reach into the empty list.
    EXPECT_EQ(value("Brake"), "-");
    on("Brake", PadButton::Cross);
    EXPECT_FALSE(s->choice_popup.shown);
    on("Brake", PadButton::Right);
    on("Brake", PadButton::Square);
    EXPECT_EQ(value("Brake"), "-");
}

} // namespace
} // namespace kelv
