/*
 * Checks a save editor against a small disc held in memory, by calling its methods and then
 * reading the game state they changed. Garage puts the texts and tables on the disc, starts the
 * editor on a new game and has it read cars, wheels and wings. Presents adds script stubs that
 * supply present columns and answer their conditions, so the same reading code runs on chosen
 * input. The order matters: disc data comes before the editor, and columns, answers and events
 * come before install(), which ends by reading the presents. The course tests write bytes straight
 * into the unit blocks and compare what the editor lists, deletes or fills in.
 */
#include "game/menu_editor/save_editor.h"

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/course_units.h"
#include "tests/game/menu_editor/editor_kit.h"
#include "tests/support/python_sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelv::test {
namespace {

using menu::SaveEditor;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// Size in bytes of one course unit. The tests use a word at 0 and at 4, ten slots of 48 bytes from
// offset 8, and eight knowledge bytes at 552.
constexpr std::size_t kUnit = 568;

// Cars a (no name, three paints, maker 7), b (a backquote, two paints, last paint hidden),
// c (one paint, the same flag), d (five paints, maker 9 unknown), e (no row); wheels and
// wings with and without texts of their own.
struct Garage {
    // Declared before the editor, so it is built first and destroyed after the editor that was
    // given its reader.
    CareerDisc disc;
    std::unique_ptr<SaveEditor> editor;

    // A row_size below 20 cuts fields off the car rows. The extra texts are added as further
    // pages, so a second WheelName page can stand beside the built-in one.
    explicit Garage(std::size_t row_size = 20, std::vector<TextPage> texts = {}) {
        disc.texts = {{"WheelName", {{"w_b", "beta"}, {"w_a", "Alpha"}, {"w_c", "Beta"}}},
                      {"TunerName", {{"maker_x", "Maker X"}}}};
        disc.texts.insert(disc.texts.end(), texts.begin(), texts.end());
        disc.write();
        // Courses a (class attribute "a5"), b ("a0", none) and a24 ("aF", the same course as a).
        disc.files.add(disc.folder + "COURSE.idi", label_list({{"course_a", 1}, {"course_b", 2}, {"course_a24", 3}}));
        // The number at offset 8 of a row is a place in the string pool added below, counted from
        // zero: 1 is "a5", 2 is "a0" and 3 is "aF".
        disc.files.add(disc.folder + "COURSE.dbt",
                       plain_table(12, {{1, db_row(12, {{8, 1}})}, {2, db_row(12, {{8, 2}})}, {3, db_row(12, {{8, 3}})}}));
        disc.files.add(disc.folder + "UnistrDB.sdb", string_pool({"", "a5", "a0", "aF"}));
        FileTree tree;
        add_car_tables(tree, disc.folder,
                       {{"car_a", 1, "", "car_a_v", 11, 3},
                        {"car_b", 2, "Bee`s Car", "car_b_v", 12, 2},
                        {"car_c", 3, "Cee", "car_c_v", 13, 1},
                        {"car_d", 4, "Dee", "car_d_v", 14, 5},
                        {"car_e", 5, "Eee", "car_e_v", 15, 1}});
        for (const auto& [path, bytes] : tree.files()) disc.files.add(path, bytes);
        disc.files.add(disc.folder + "CAR_VARIATION_american.idi",
                       label_list({{"car_a", 1}, {"car_b", 2}, {"car_c", 3}, {"car_d", 4}, {"car_e", 5}}));
        // Each field is written only if the row reaches it. At 20 bytes all fit; at 16 the price
        // and the year are there, but the maker at 16 and the flags at 18 are not. The year is
        // stored low byte first.
        const auto row = [row_size](std::uint32_t price, std::uint16_t year, std::uint8_t maker, std::uint8_t flags) {
            DbBytes r = db_row(row_size, {{8, price}});
            if (row_size > 13) r[12] = static_cast<std::uint8_t>(year), r[13] = static_cast<std::uint8_t>(year >> 8);
            if (row_size > 16) r[16] = maker;
            if (row_size > 18) r[18] = flags;
            return r;
        };
        disc.files.add(disc.folder + "GENERIC_CAR.dbt",
                       plain_table(static_cast<std::uint32_t>(row_size),
                                   {{1, row(25'000, 1998, 7, 0)},
                                    {2, row(30'000, 0xFFFE, 7, 2)},
                                    {3, row(1, 2001, 7, 2)},
                                    {4, row(2, 2002, 9, 0)}}));
        // w_none has no entry on the WheelName page, so it tests a wheel with a label but no text.
        std::vector<std::pair<std::string, std::uint32_t>> wheel_labels = {{"w_b", 1}, {"w_a", 2}, {"w_none", 3}, {"w_c", 4}};
        // Wheels from extra texts need labels too. Their numbers start at 10 + 4 = 14 and grow
        // with the list, so they never meet 1 to 4.
        for (const TextPage& page : texts)
            if (page.name == "WheelName")
                for (const auto& [key, text] : page.entries) wheel_labels.emplace_back(key, 10 + static_cast<std::uint32_t>(wheel_labels.size()));
        disc.files.add(disc.folder + "WHEEL.idi", label_list(wheel_labels));
        disc.files.add(disc.folder + "WING.idi", label_list({{"wing_b", 1}, {"wing_a", 2}, {"wing_c", 3}}));
        editor = std::make_unique<SaveEditor>(disc.files.reader(), disc.config());
        menu::GameState game = new_game();
        game.garage.resize(menu::GameState::kGarageSize);
        editor->start(game);
        // Must come before read_cars, which turns a row's maker number into a label and then a
        // text: 7 gives maker_x and "Maker X", while 9 finds nothing and leaves both empty.
        editor->natives().database->db->makers = {{7, "maker_x"}, {8, "maker_y"}};
        editor->read_cars();
        editor->read_wheels();
    }
    // at() throws for an unknown code, so a car missing from the catalogue ends the test at once
    // and no other car is read in its place.
    const SaveEditor::CarKind& kind(const std::string& code) const {
        return editor->car_kinds.at(editor->car_index.at(code));
    }
};

TEST(SaveEditorGarage, CatalogueNamesMakersYearsAndPrices) {
    Garage g;
    ASSERT_EQ(g.editor->car_kinds.size(), 5u);
    // A car without a name falls back to its code, and so does a code that is no car at all, as
    // with "nothing" below.
    EXPECT_EQ(g.kind("car_a").name, "car_a");
    EXPECT_EQ(g.kind("car_b").name, "Bee's Car");
    EXPECT_EQ(g.editor->car_name("car_b"), "Bee's Car");
    EXPECT_EQ(g.editor->car_name("nothing"), "nothing");
    EXPECT_EQ(g.kind("car_a").year, 1998);
    EXPECT_EQ(g.kind("car_a").price, 25'000u);
    EXPECT_EQ(g.kind("car_a").maker, "Maker X");
    EXPECT_EQ(g.kind("car_a").maker_label, "maker_x");
    // The year is a signed 16-bit number: 0xFFFE is 65534, and 65534 - 65536 = -2.
    EXPECT_EQ(g.kind("car_b").year, -2);
    EXPECT_EQ(g.kind("car_d").maker, "");
    EXPECT_EQ(g.kind("car_d").maker_label, "");
    EXPECT_EQ(g.kind("car_d").price, 2u);
    // car_e has no row in GENERIC_CAR.dbt. It must still be listed, with zeros for its figures.
    EXPECT_EQ(g.kind("car_e").year, 0);
    EXPECT_EQ(g.kind("car_e").price, 0u);
}

TEST(SaveEditorGarage, ShortRowsGiveNoYearPriceOrMaker) {
    // Rows of 16 bytes do hold a price and a year, yet zeros are expected: a row too short for all
    // the fields is ignored as a whole, not read in part.
    Garage g(16);
    for (const auto& kind : g.editor->car_kinds) {
        EXPECT_EQ(kind.year, 0) << kind.code;
        EXPECT_EQ(kind.price, 0u) << kind.code;
        EXPECT_EQ(kind.maker, "") << kind.code;
    }
}

// The order follows the text, not the label: by label "beta" (w_b) would come before "Beta" (w_c).
// Four wheels have labels, but w_none is dropped for want of a text.
TEST(SaveEditorGarage, WheelsByNameBytesAndWingsByLabel) {
    Garage g;
    std::vector<std::string> names;
    for (const auto& w : g.editor->wheels) names.push_back(w.name);
    // Upper case sorts before lower case, as byte order does.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "beta"}));
    // Without texts of their own no wing is listed.
    EXPECT_TRUE(g.editor->wings.empty());
}

TEST(SaveEditorGarage, WheelAndWingOrderMatchesPythonSorted) {
    // The texts probe the comparison: "Al" and "Alp" are prefixes of "Alpha", "~" and 0x7F sit at
    // the top of ASCII, and the accented word starts with byte 0xC3, which would sort first if
    // bytes were compared as signed.
    Garage g(20, {{"WheelName", {{"x1", "\xC3\xA9t\xC3\xA9"}, {"x2", "Zed"}, {"x3", "Al"}, {"x4", "Alp"}, {"x5", "~"}, {"x6", "\x7F"}}},
                  {"VXmodeProject::WingShopRoot", {{"wing_b", "Wing B"}, {"wing_a", "Wing A"}}}});
    module_at(g.editor->vm(), "VXmodeProject::WingShopRoot");
    // Reads wings as well as wheels. The constructor has read them once already, so the count of
    // nine (three built-in names and six added) also shows that a second read replaces the list
    // and does not add to it.
    g.editor->read_wheels();
    std::vector<std::string> names;
    for (const auto& w : g.editor->wheels) names.push_back(w.name);
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names, python_sorted(names));
    std::vector<std::string> labels;
    for (const auto& w : g.editor->wings) labels.push_back(w.label);
    // wing_c has a label but no text, so it is left out. Wings are ordered by label, unlike
    // wheels.
    EXPECT_EQ(labels, (std::vector<std::string>{"wing_a", "wing_b"}));
    EXPECT_EQ(g.editor->wings[0].name, "Wing A");
    EXPECT_EQ(labels, python_sorted(labels));
}

// car_b and car_c both carry the flag that hides the last paint. It takes car_b from two to one,
// but car_c keeps its only paint, so a flagged car is never left with none.
TEST(SaveEditorGarage, PaintsHideTheLastOneOnlyWhenThereAreTwo) {
    Garage g;
    EXPECT_EQ(g.editor->paints("car_a").size(), 3u);
    EXPECT_EQ(g.editor->paints("car_b").size(), 1u);
    EXPECT_EQ(g.editor->paints("car_c").size(), 1u);
    EXPECT_EQ(g.editor->paints("car_d").size(), 5u);
}

TEST(SaveEditorGarage, AddCarHoldsThePaintAndOpensTheCar) {
    Garage g;
    // car_a has paints 0 to 2, so the 7 is held at 2 and the -3 below becomes 0. The return value
    // is the slot taken, or a negative number on failure.
    const std::int32_t high = g.editor->add_car("car_a", 7);
    ASSERT_GE(high, 0);
    EXPECT_EQ(g.editor->state().garage[static_cast<std::size_t>(high)].paint, 2u);
    const std::int32_t low = g.editor->add_car("car_a", -3);
    ASSERT_GE(low, 0);
    EXPECT_NE(low, high);
    EXPECT_EQ(g.editor->state().garage[static_cast<std::size_t>(low)].paint, 0u);
    EXPECT_TRUE(g.editor->state().available_cars.contains("car_a"));
}

// A garage object whose answers the test chooses, counting its calls.
struct StubGarage {
    std::shared_ptr<menu::Object> object = std::make_shared<menu::Object>("MGarage");
    // Shared with the lambda, which keeps its own pointer to the same number, so the test sees the
    // calls made through the script object.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    StubGarage(SaveEditor& editor, Value answer) {
        object->method("addNewCar", [calls = calls, answer](script::Vm&, const Value&, Args) {
            ++*calls;
            return answer;
        });
        // Takes the place of the game object's garage, so add_car gets its answer from the stub.
        menu::object_of(editor.game())->set("garage", object->as_value());
    }
};

TEST(SaveEditorGarage, FullGarageAndRefusedCars) {
    Garage g;
    StubGarage refusing(*g.editor, I(-4));
    // The script's refusal comes back unchanged, and a refused car must not be opened.
    EXPECT_EQ(g.editor->add_car("car_d", 0), -4);
    EXPECT_EQ(*refusing.calls, 1);
    EXPECT_FALSE(g.editor->state().available_cars.contains("car_d"));
    // With every slot used, add_car returns -1 before it asks the script, so the call count stays
    // at 1.
    for (auto& entry : g.editor->state().garage) entry.used = 1, entry.label = "car_a";
    EXPECT_EQ(g.editor->add_car("car_d", 0), -1);
    EXPECT_EQ(*refusing.calls, 1);
}

TEST(SaveEditorGarage, RecordsAndCarObjectsOfSlots) {
    Garage g;
    const std::int32_t slot = g.editor->add_car("car_a", 1);
    ASSERT_GE(slot, 0);
    auto& entry = g.editor->state().garage[static_cast<std::size_t>(slot)];
    // Takes away the record that came with the car. Asking with false must then give null, while
    // true makes one, marks the slot and returns the address inside the garage entry, not a copy.
    entry.has_record = 0;
    entry.record = menu::CarRecord{};
    EXPECT_EQ(g.editor->record(slot, false), nullptr);
    menu::CarRecord* made = g.editor->record(slot, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(entry.has_record, 1);
    EXPECT_EQ(made, &entry.record);

    const Value car = g.editor->car(slot);
    ASSERT_EQ(car.kind, Kind::object);
    // A copy, taken before the change. An XOR with 0x5A alters the byte whatever it held, so the
    // comparison shows that the car object writes through to the saved record.
    const menu::CarRecord before = g.editor->state().garage[static_cast<std::size_t>(slot)].record;
    menu::car_handle(car)->record()->sheets[0][0] ^= 0x5A;
    EXPECT_NE(g.editor->state().garage[static_cast<std::size_t>(slot)].record, before);

    // Slots run from 0 to 999, so these are one below, one above and the largest 32-bit value.
    // Each call must do nothing and give null, nil or zero; refresh only has to return.
    for (const std::int32_t bad : {-1, 1000, 2147483647}) {
        EXPECT_EQ(g.editor->record(bad, true), nullptr);
        EXPECT_EQ(g.editor->car(bad).kind, Kind::nil);
        g.editor->refresh(bad);
        EXPECT_EQ(g.editor->figures(bad).power, 0);
    }
    // In range but unused, as the garage holds one car. Even with true, no record is made for a
    // slot without a car.
    const std::int32_t empty = slot + 1;
    EXPECT_EQ(g.editor->record(empty, true), nullptr);
    EXPECT_EQ(g.editor->car(empty).kind, Kind::nil);
}

TEST(SaveEditorGarage, FiguresAvailabilityAndUsedCarsSold) {
    Garage g;
    auto& game = g.editor->state();
    game.garage[3].used = 1;
    game.garage[3].label = "car_c";
    // Power is kept in hundredths: 12,345 is 123.45 and shows as 123, while 12,350 is 123.5 and
    // shows as 124. Weight is shown as stored.
    game.garage[3].shown_power = 12'345;
    game.garage[3].shown_weight = 1'200;
    game.options.insert_or_assign("unit_power", std::string("PS"));
    const auto factor = game.power_unit().first;
    // Checked first because the power figures below hold only when the unit's factor is 1.
    ASSERT_EQ(factor, 1.0f);
    EXPECT_EQ(g.editor->figures(3).power, 123);
    EXPECT_EQ(g.editor->figures(3).weight, 1'200);
    game.garage[3].shown_power = 12'350;
    EXPECT_EQ(g.editor->figures(3).power, 124);

    g.editor->open_all_cars(true);
    EXPECT_EQ(game.available_cars.size(), 5u);
    // Closing all cars keeps those standing in the garage, here the car_c in slot 3.
    g.editor->open_all_cars(false);
    EXPECT_EQ(game.available_cars, (std::set<std::string, std::less<>>{"car_c"}));
    // The label stays behind, so the empty set below shows that the used mark decides, not the
    // label.
    game.garage[3].used = 0;
    g.editor->open_all_cars(false);
    EXPECT_TRUE(game.available_cars.empty());
    g.editor->set_car_open("car_b", true);
    g.editor->set_car_open("car_a", false);
    EXPECT_EQ(game.available_cars, (std::set<std::string, std::less<>>{"car_b"}));

    game.used_car_flags.fill(0);
    // Sold cars are counted by set bits, and 0xFF has eight.
    game.used_car_flags[0] = 0xFF;
    EXPECT_EQ(g.editor->used_sold(), 8);
}

// Presents from columns the test gives, with conditions answering as it chooses.
struct Presents : Garage {
    std::vector<std::vector<Value>> columns;
    std::map<std::string, bool> answers;
    // A log of the conditions run, as "kind:column". Shared, because the script functions made in
    // install() write to it.
    std::shared_ptr<std::vector<std::string>> ran = std::make_shared<std::vector<std::string>>();

    // Copies the columns into the stubs, so later changes to columns have no effect until it is
    // called again. A kind missing from answers gets no function here, which lets a test use a
    // condition the script does not know.
    void install() {
        script::Vm& vm = editor->vm();
        // Only the length of this list tells the editor anything: its items are zeros, and the
        // contents come from makeColumn, called with the column's number.
        std::vector<Value> list(columns.size(), I(0));
        module_at(vm, "VXmodeProject::PresentData")->define("condition_carlist", Value::array(list));
        auto kept = std::make_shared<std::vector<std::vector<Value>>>(columns);
        define(vm, "VXmodeProject::PresentRoot", "makeColumn", [kept](script::Vm&, const Value&, Args a) {
            const auto i = static_cast<std::size_t>(a[0].integer);
            return i < kept->size() ? Value::array((*kept)[i]) : Value{};
        });
        for (const auto& [kind, yes] : answers)
            define(vm, "VXmodeProject::PresentRoot", kind, [ran = ran, kind = kind, yes = yes](script::Vm&, const Value&, Args a) {
                ran->push_back(kind + ":" + std::to_string(a[0].integer));
                return I(yes ? 1 : 0);
            });
        editor->read_presents();
    }
    static std::vector<Value> column(std::string kind, std::string arg, std::string item, std::string car, Value paint) {
        return {S(kind), S(arg), S(item), S(car), paint};
    }
};

TEST(SaveEditorPresents, PaintsAndConditionTexts) {
    struct Case {
        Value paint;
        std::int32_t expected;
    };
    // Paint texts count from 1 and are stored from 0, so "3" becomes 2. Anything below 1, not a
    // number or not a string becomes 0. "-" and "ending" give -1. The long number stops at
    // 2147483647 before 1 is taken off.
    const std::vector<Case> paints = {{S("0"), 0}, {S("1"), 0}, {S("-5"), 0}, {S("abc"), 0},
                                      {S("3"), 2}, {S("-"), -1}, {S("ending"), -1}, {I(3), 0},
                                      {S("99999999999999999999"), 2147483646}};
    Presents p;
    for (const Case& c : paints) p.columns.push_back(Presents::column("license", "l0b", "car", "car_a", c.paint));
    p.columns.push_back(Presents::column("mission_1st", "4", "movie", "", S("")));
    p.columns.push_back(Presents::column("mission_2nd", "1,10", "paper", "", S("")));
    p.columns.push_back(Presents::column("achievement", "50", "movie", "", S("")));
    p.columns.push_back(Presents::column("abc", "x", "car", "car_b", S("2")));
    // This column is too short, the next has an empty kind and the last a kind that is no string.
    // All three are skipped, so 16 columns give 13 presents.
    p.columns.push_back({S("short"), S("a")});
    p.columns.push_back(Presents::column("", "a", "car", "car_a", S("1")));
    p.columns.push_back({I(1), S("a"), S("car"), S("car_a"), S("1")});
    p.install();
    ASSERT_EQ(p.editor->presents.size(), paints.size() + 4);
    for (std::size_t i = 0; i < paints.size(); ++i) {
        EXPECT_EQ(p.editor->presents[i].paint, paints[i].expected) << i;
        EXPECT_EQ(p.editor->presents[i].index, static_cast<std::int32_t>(i));
    }
    EXPECT_TRUE(p.editor->presents[6].ending);
    EXPECT_EQ(p.editor->presents[0].name, "car_a");
    EXPECT_EQ(p.editor->presents[0].car, "car_a");
    const auto& m1 = p.editor->presents[paints.size()];
    // A single number stands for both ends of the range, so "4" reads as 4 to 4.
    EXPECT_EQ(m1.condition, "Missions 4 to 4, first in each");
    EXPECT_EQ(m1.name, "A movie");
    // A movie counts as an ending present although its paint text is empty, and its paint is -1.
    EXPECT_TRUE(m1.ending);
    EXPECT_EQ(m1.paint, -1);
    const auto& m2 = p.editor->presents[paints.size() + 1];
    EXPECT_EQ(m2.condition, "Missions 1 to 10, second or better in each");
    EXPECT_EQ(m2.name, "1,10000: its certificate");
    EXPECT_TRUE(m2.car.empty());
    EXPECT_EQ(p.editor->presents[paints.size() + 2].condition, "50 % of the game complete");
    // An unknown kind is shown as it stands, followed by its argument.
    EXPECT_EQ(p.editor->presents[paints.size() + 3].condition, "abc x");
    EXPECT_EQ(p.editor->presents[paints.size() + 3].name, "Bee's Car");
}

TEST(SaveEditorPresents, EarnedWaitingAndGiven) {
    Presents p;
    p.columns = {Presents::column("license", "l0b", "paper", "", S("")),
                 Presents::column("license", "l0b", "car", "car_a", S("2")),
                 Presents::column("all_gold", "l0b", "car", "car_c", S("-")),
                 Presents::column("missing", "l0b", "car", "car_c", S("1")),
                 Presents::column("achievement", "10", "car", "car_d", S("ending"))};
    p.answers = {{"license", true}, {"all_gold", false}, {"achievement", true}};
    p.install();
    ASSERT_EQ(p.editor->presents.size(), 5u);
    // Three presents are earned, but only the car_a one waits: the paper brings no car, and the
    // achievement one is an ending.
    EXPECT_EQ(p.editor->presents_waiting(), 1);
    // The script has no function called "missing", and such a condition counts as not met.
    EXPECT_FALSE(p.editor->present_earned(p.editor->presents[3]));
    // Counting the waiting presents has already run conditions, so the log is emptied to show the
    // single call that follows.
    p.ran->clear();
    EXPECT_TRUE(p.editor->present_earned(p.editor->presents[4]));
    EXPECT_EQ(*p.ran, (std::vector<std::string>{"achievement:4"}));

    // Starts as the opposite of the expected result, so the test fails if receive_presents leaves
    // it unwritten.
    bool full = true;
    EXPECT_EQ(p.editor->receive_presents(&full), 1);
    EXPECT_FALSE(full);
    // The paper is marked as given too, though the return value and total_prize_cars count just
    // the one car.
    EXPECT_TRUE(p.editor->present_given(p.editor->presents[0]));
    EXPECT_TRUE(p.editor->present_given(p.editor->presents[1]));
    EXPECT_FALSE(p.editor->present_given(p.editor->presents[2]));
    // An ending present is never given.
    EXPECT_FALSE(p.editor->present_given(p.editor->presents[4]));
    EXPECT_EQ(p.editor->state().total_prize_cars, 1u);
    EXPECT_EQ(p.editor->presents_waiting(), 0);
    // A present already given no longer counts as earned, even though its condition still answers
    // yes. Clearing the mark below makes it earned again.
    EXPECT_FALSE(p.editor->present_earned(p.editor->presents[1]));
    p.editor->set_present_given(p.editor->presents[1], false);
    EXPECT_TRUE(p.editor->present_earned(p.editor->presents[1]));
}

TEST(SaveEditorPresents, AchievementClearsTheCachedFiguresFirst) {
    Presents p;
    p.columns = {Presents::column("achievement", "10", "car", "car_a", S("1"))};
    p.install();
    script::Vm& vm = p.editor->vm();
    module_at(vm, "VXmodeProject")->define("cached_achievement", I(7));
    define(vm, "VXmodeProject", "getRaceEventRecordStatistics", [](script::Vm&, const Value&, Args) { return Value::array({I(500)}); });
    // Starts as integer, the kind of the cached 7. It becomes nil only if the condition ran and
    // the editor had cleared the cached value before calling it.
    auto seen = std::make_shared<Kind>(Kind::integer);
    define(vm, "VXmodeProject::PresentRoot", "achievement", [seen](script::Vm& m, const Value&, Args) {
        *seen = menu::find_global(m, "VXmodeProject::cached_achievement").kind;
        return I(1);
    });
    EXPECT_TRUE(p.editor->present_earned(p.editor->presents[0]));
    EXPECT_EQ(*seen, Kind::nil);
}

TEST(SaveEditorPresents, HighIndexesShareTheLastWord) {
    Presents p;
    SaveEditor::Present below;
    below.index = 895;
    p.editor->set_present_given(below, true);
    // Each word holds 32 presents: 895 = 27 * 32 + 31, so the mark is the top bit of word 27.
    EXPECT_EQ(p.editor->state().present_flags[27], 0x80000000u);
    // 896 is the first index of word 28. 928 and 5000 would fall in words 29 and 156, but must
    // land in word 28 too.
    for (const std::int32_t index : {896, 927, 928, 5000}) {
        SaveEditor::Present present;
        present.index = index;
        p.editor->state().present_flags.fill(0);
        p.editor->set_present_given(present, true);
        EXPECT_TRUE(p.editor->present_given(present)) << index;
        EXPECT_NE(p.editor->state().present_flags[28], 0u) << index;
        EXPECT_EQ(p.editor->state().present_flags[27], 0u) << index;
    }
}

TEST(SaveEditorPresents, WinColumnsFillEventPrizes) {
    Presents p;
    SaveEditor::Hall hall;
    hall.events = {{"ev_a0001", "A", "", {}, false, -1}, {"ev_a0002", "B", "", {}, false, -1},
                   {"ev_a0002x", "C", "", {}, false, -1}, {"ev_a0003", "D", "", {}, true, 5},
                   {"ev_a0001", "E", "", {}, true, 6}};
    // Set before install(), because read_presents writes the prizes into events that are already
    // there.
    p.editor->events = {hall};
    p.columns = {Presents::column("win", "ev_a0001", "car", "car_d", S("3")),
                 Presents::column("win", "ev_b0001", "movie", "", S(""))};
    p.install();
    const auto& e = p.editor->events[0].events;
    // The column names ev_a0001 only, yet ev_a0002 gets the prize as well. ev_a0002x, with a
    // letter after its digits, does not, nor does ev_a0003, whose flag is true. An event with that
    // flag gets it when its code matches exactly, as the last one does.
    EXPECT_EQ(e[0].prize_car, "car_d");
    EXPECT_EQ(e[0].prize_paint, 2);
    EXPECT_EQ(e[1].prize_car, "car_d");
    EXPECT_EQ(e[2].prize_car, "");
    EXPECT_EQ(e[3].prize_car, "");
    EXPECT_EQ(e[4].prize_car, "car_d");
    // Win columns end up as event prizes and are not listed as presents.
    EXPECT_TRUE(p.editor->presents.empty());
}

TEST(SaveEditorPresents, AFullGarageStillMarksCountsAndOpens) {
    Presents p;
    auto& game = p.editor->state();
    // Leaves exactly one free slot, number 999, for two presents.
    for (std::size_t i = 0; i < 999; ++i) game.garage[i].used = 1, game.garage[i].label = "car_b";
    game.total_prize_cars = 0;
    game.available_cars.clear();
    p.columns = {Presents::column("license", "l0b", "car", "car_a", S("-")),
                 Presents::column("license", "l0b", "car", "car_d", S("10"))};
    p.answers = {{"license", true}};
    p.install();
    EXPECT_EQ(p.editor->presents_waiting(), 2);
    bool full = false;
    // The result counts cars that found a slot. The second present finds none, yet it is still
    // marked as given, opened and counted among the prize cars.
    EXPECT_EQ(p.editor->receive_presents(&full), 1);
    EXPECT_TRUE(full);
    EXPECT_EQ(game.garage_count(), 1000);
    // The paint "-" leaves the choice open, so only the range can be checked: car_a has paints 0
    // to 2.
    EXPECT_LE(game.garage[999].paint, 2u);
    EXPECT_TRUE(p.editor->present_given(p.editor->presents[0]));
    EXPECT_TRUE(p.editor->present_given(p.editor->presents[1]));
    EXPECT_EQ(game.available_cars, (std::set<std::string, std::less<>>{"car_a", "car_d"}));
    EXPECT_EQ(game.total_prize_cars, 2u);
}

TEST(SaveEditorPresents, DrawnAndHeldPaints) {
    Presents p;
    p.columns = {Presents::column("license", "l0b", "car", "car_d", S("-")),
                 Presents::column("license", "l0b", "car", "car_a", S("10"))};
    p.answers = {{"license", true}};
    p.install();
    // Null is allowed when the caller does not need to know whether the garage was full.
    ASSERT_EQ(p.editor->receive_presents(nullptr), 2);
    std::vector<std::uint32_t> kept;
    for (const auto& entry : p.editor->state().garage)
        if (entry.used) kept.push_back(entry.paint);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_LE(kept[0], 4u);
    // "10" is read as paint 9 and then held at car_a's last paint, 2. The drawn paint of car_d can
    // be anything from 0 to 4.
    EXPECT_EQ(kept[1], 2u);
}

TEST(SaveEditorPresents, NoPresentDataOrNoList) {
    Presents p;
    // Read first with no list defined, then with a string in place of the array. Both must give an
    // empty list.
    p.editor->read_presents();
    EXPECT_TRUE(p.editor->presents.empty());
    module_at(p.editor->vm(), "VXmodeProject::PresentData")->define("condition_carlist", S("x"));
    p.editor->read_presents();
    EXPECT_TRUE(p.editor->presents.empty());
}

// Course records: a unit of course_a with the given kept times.
void put_slot(std::vector<std::uint8_t>& block, std::size_t unit, std::size_t k, std::uint32_t value,
              std::uint16_t year = 0, std::uint8_t month = 0, std::uint8_t day = 0) {
    // For example, unit 1 and slot 9 give 568 + 8 + 432 = 1008. Within a slot come the value at 0,
    // the year at 4 with its low byte first, the month at 6 and the day at 7.
    const std::size_t at = unit * kUnit + 8 + 48 * k;
    poke32(block, at, value);
    block[at + 4] = static_cast<std::uint8_t>(year);
    block[at + 5] = static_cast<std::uint8_t>(year >> 8);
    block[at + 6] = month;
    block[at + 7] = day;
}

TEST(SaveEditorCourses, ListsEntriesDatesAndKnowledge) {
    Garage g;
    auto& units = g.editor->state().course_units;
    poke32(units, 0, 1);
    poke32(units, 4, 34);
    for (std::size_t k = 0; k < 3; ++k) put_slot(units, 0, k, 60'000 + static_cast<std::uint32_t>(k));
    put_slot(units, 0, 0, 60'000, 2005, 4, 1);
    // Slot 3 stays empty, so this time must not be listed: reading stops at the first empty slot,
    // which leaves three entries.
    put_slot(units, 0, 4, 70'000);
    for (std::size_t b = 0; b < 8; ++b) units[552 + b] = 255;
    const auto records = g.editor->course_records();
    // One course unit in use and three machine tests, which are listed even without entries.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].code, "course_a");
    ASSERT_EQ(records[0].entries.size(), 3u);
    EXPECT_EQ(records[0].entries[0].date, "2005-04-01");
    EXPECT_EQ(records[0].entries[1].date, "");
    EXPECT_EQ(records[0].bvex_percent, 100);
    EXPECT_EQ(records[3].name, "Machine test: top speed");
    EXPECT_TRUE(records[3].larger_better);
    EXPECT_TRUE(records[3].entries.empty());

    const auto percent = [&](std::initializer_list<std::uint8_t> bytes) {
        std::fill_n(units.begin() + 552, 8, 0);
        std::copy(bytes.begin(), bytes.end(), units.begin() + 552);
        return g.editor->course_records()[0].bvex_percent;
    };
    EXPECT_EQ(percent({}), 0);
    // Eight bytes of 255 add up to 2040. 20 of that is 0.98 % and rounds to 1; 10 is 0.49 % and
    // rounds to 0.
    EXPECT_EQ(percent({20}), 1);
    EXPECT_EQ(percent({10}), 0);
}

TEST(SaveEditorCourses, DeletingMovesUpAndEmptiesTheLastSlot) {
    Garage g;
    auto& units = g.editor->state().course_units;
    poke32(units, kUnit, 2);
    poke32(units, kUnit + 4, 34);
    for (std::size_t k = 0; k < 10; ++k) put_slot(units, 1, k, 1'000 + static_cast<std::uint32_t>(k));
    auto record = g.editor->course_records()[0];
    ASSERT_EQ(record.entries.size(), 10u);
    // The entries are 0 to 9, so 10 is past the end and must change nothing.
    g.editor->delete_entry(record, 10);
    EXPECT_EQ(g.editor->course_records()[0].entries.size(), 10u);
    g.editor->delete_entry(record, 0);
    const auto after = g.editor->course_records()[0];
    ASSERT_EQ(after.entries.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(after.entries[k].value, static_cast<std::int32_t>(1'001 + k));
    // Slot 9 of unit 1, at byte 1008. After the move up it must be a proper empty slot, not a
    // second copy of the last entry.
    const std::size_t last = kUnit + 8 + 48 * 9;
    EXPECT_EQ(peek32(units, last), kNoTime);
    EXPECT_EQ(peek32(units, last + 8), 0xFFFFFFFFu);
    EXPECT_EQ(peek32(units, last + 12), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(units.data() + last + 16), 8), "--------");
    EXPECT_EQ(units[last + 24], 0);

    auto& tests = g.editor->state().extra_course_units;
    // Falling values, 300 down to 291, since for top speed the larger figure is the better one.
    for (std::size_t k = 0; k < 10; ++k) put_slot(tests, 2, k, 300 - static_cast<std::uint32_t>(k));
    const auto speed = g.editor->course_records().back();
    ASSERT_EQ(speed.entries.size(), 10u);
    g.editor->delete_entry(speed, 4);
    // In a record where larger is better, an empty slot holds 0 and not kNoTime.
    EXPECT_EQ(peek32(tests, 2 * kUnit + 8 + 48 * 9), 0u);
    g.editor->clear_record(g.editor->course_records().back());
    EXPECT_TRUE(g.editor->course_records().back().entries.empty());

    // Short blocks: no record of them, no edit outside them.
    tests.resize(kUnit + 100);
    // The block is now 668 bytes and holds one whole unit, so one machine test remains beside the
    // one course.
    const auto shorter = g.editor->course_records();
    EXPECT_EQ(shorter.size(), 2u);
    // This record was read before the cut and belongs to unit 2, which starts at byte 1136. The
    // edit must neither write there nor make the block grow.
    g.editor->delete_entry(speed, 0);
    EXPECT_EQ(tests.size(), kUnit + 100);
}

TEST(SaveEditorCourses, CourseListOnceWithPhotoStages) {
    Garage g;
    g.disc.texts.push_back({"CourseName", {{"course_b", "Bee Park"}}});
    script::Vm& vm = g.editor->vm();
    module_at(vm, "VXmodeProject::EventData")->define("RealCircuitList", Value::array({Value::array({S("course_a"), I(3), S("zzz")})}));
    // course_a comes up again here but is listed once. course_b stands bare, not inside an array,
    // and is not picked up: it gets into the list through the photo stages, hence its suffix
    // below.
    module_at(vm, "VXmodeProject::EventData")->define("CityCourseList", Value::array({Value::array({S("course_a")}), S("course_b")}));
    module_at(vm, "VXmodeProject::EventData")->define("PhotoStageList", Value::array({Value::array({S("course_b"), I(1)}), Value::array({}), Value::array({S("course_a")})}));
    g.editor->read_courses();
    ASSERT_EQ(g.editor->courses.size(), 2u);
    EXPECT_EQ(g.editor->courses[0].code, "course_a");
    EXPECT_EQ(g.editor->courses[0].name, g.editor->course_name("course_a"));
    EXPECT_EQ(g.editor->courses[1].code, "course_b");
    EXPECT_EQ(g.editor->courses[1].name, g.editor->course_name("course_b") + " (photo travel)");
    g.editor->open_all_courses(true);
    EXPECT_EQ(g.editor->state().available_courses.size(), 2u);
    g.editor->set_course_open(g.editor->courses[0], false);
    EXPECT_EQ(g.editor->state().available_courses, (std::set<std::string, std::less<>>{"course_b"}));
}

TEST(SaveEditorBVex, ClassLevels) {
    Garage g;
    auto& e = g.editor->state().bvex_driver;
    // Levels are held between 0 and 100 before they are stored.
    for (const auto& [level, expected] : std::vector<std::pair<int, int>>{{100, 100}, {50, 50}, {150, 100}, {-3, 0}}) {
        g.editor->set_bvex_class_level(3, level);
        EXPECT_EQ(g.editor->bvex_class_level(3), expected) << level;
    }
    // Setting class 0 must leave places 56, 120 and 184 alone. The last two hold the course
    // totals, which the class level has no part in.
    e[7 * 8] = 11;
    e[15 * 8] = 22;
    e[23 * 8] = 33;
    g.editor->set_bvex_class_level(0, 100);
    EXPECT_EQ(g.editor->bvex_class_level(0), 100);
    EXPECT_EQ(e[0], 1024);
    EXPECT_EQ(e[16 * 8], 256);
    EXPECT_EQ(e[7 * 8], 11);
    EXPECT_EQ(e[15 * 8], 22);
    EXPECT_EQ(e[23 * 8], 33);
    const auto before = e;
    // 8 and -1 are no classes, so the whole table must stay as it was.
    g.editor->set_bvex_class_level(8, 50);
    g.editor->set_bvex_class_level(-1, 50);
    EXPECT_EQ(e, before);
    e[120] = 65535;
    e[184] = 65535;
    EXPECT_EQ(g.editor->bvex_course_level(), 100);
}

std::size_t used_units(const menu::GameState& game) {
    std::size_t n = 0;
    // A first word with all bits set marks a unit as free.
    for (std::size_t u = 0; u < 128; ++u) n += peek32(game.course_units, u * kUnit) != 0xFFFFFFFFu;
    return n;
}

TEST(SaveEditorBVex, CourseLevelsCreateUnitsOnlyAboveZero) {
    Garage g;
    auto& game = g.editor->state();
    ASSERT_EQ(used_units(game), 0u);
    // Level 0 must not create a unit just to fill it with zeros.
    g.editor->set_bvex_course_level(0);
    EXPECT_EQ(used_units(game), 0u);
    EXPECT_EQ(game.bvex_driver[120], 0);

    g.editor->set_bvex_course_level(50);
    // course_a and course_a24 share one unit; course_b has no class attribute.
    ASSERT_EQ(used_units(game), 1u);
    // Gives the unit's byte offset in the block, not its number, and whether one was found.
    const auto [at, found] = menu::bvex_course_unit(*g.editor->natives().database, game, "course_a");
    ASSERT_TRUE(found);
    // Half of 255 is 127.5, rounded up to 128.
    for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(game.course_units[at + 552 + b], 128);
    // Each of the two totals equals half the sum of the knowledge bytes in all used units: 8 * 128
    // = 1024 gives 512.
    EXPECT_EQ(game.bvex_driver[120], 512);
    EXPECT_EQ(game.bvex_driver[184], 512);
    // The level read back is measured against full totals of 65535, not against the level just
    // set: 512 is 0.78 % of that and rounds to 1.
    EXPECT_EQ(g.editor->bvex_course_level(), 1);

    // A unit of course_b made by hand keeps its bytes and counts in the sums.
    const std::size_t other = at == 0 ? kUnit : 0;
    poke32(game.course_units, other, 2);
    poke32(game.course_units, other + 4, 34);
    std::fill_n(game.course_units.begin() + static_cast<std::ptrdiff_t>(other + 552), 8, 10);
    g.editor->set_bvex_course_level(0);
    // Level 0 empties the bytes of course_a's unit but does not free it, so both units still count
    // as used.
    EXPECT_EQ(used_units(game), 2u);
    for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(game.course_units[at + 552 + b], 0);
    // Only the bytes of course_b are left: 8 * 10 = 80, and half of that is 40.
    EXPECT_EQ(game.bvex_driver[120], 40);
    EXPECT_EQ(game.bvex_driver[184], 40);
    g.editor->set_bvex_course_level(100);
    EXPECT_EQ(game.course_units[at + 552], 255);
}

} // namespace
} // namespace kelv::test
