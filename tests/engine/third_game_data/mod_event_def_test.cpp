// Mod event definition files of the third game: the values each key reads, the two refusals,
// and the writer's text that reads back as the same definition.

#include "engine/third_game_data/mod_event_def.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using torv::data::ModEventCar;
using torv::data::ModEventDef;
using torv::data::ModEventPrize;
using torv::data::ModEventRace;
using torv::data::ModEventTune;

// Carries one parse's outcome from the helper below to the tests, so that a test can compare the
// definition, the refusal text and the warnings together. Table tests feed short texts through the
// helper. The writer tests go the other way, building a definition by hand and formatting it, and
// the round trip joins both directions by parsing the written text again.
struct Parsed {
    std::optional<ModEventDef> def;
    std::string error;
    std::vector<std::string> warnings;
};

// The label default matters to the tests: a text without a title takes the label as its title,
// which is why some cases expect "cup".
Parsed parse(const std::string& text, const std::string& label = "cup") {
    Parsed p;
    p.def = torv::data::parse_mod_event(text, label, &p.error, &p.warnings);
    return p;
}

// Smallest text the parser accepts. Cases about other sections append it, since a definition
// without a race is refused, and its header also ends the section before it.
const std::string kRace = "[race1]\ncourse = road\n";

TEST(ModEventDef, ValuesReadByTheirRules) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const ModEventDef&)> check;
        // A case that leaves this out expects no warnings at all, because the whole list is
        // compared. Clamped numbers such as laps = 150 are therefore shown to pass silently, while
        // unknown keywords are reported.
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"laps 0", "[race1]\ncourse = road\nlaps = 0\n", [](const ModEventDef& d) { EXPECT_EQ(d.races[0].laps, 1); }},
        {"laps 150", "[race1]\ncourse = road\nlaps = 150\n", [](const ModEventDef& d) { EXPECT_EQ(d.races[0].laps, 99); }},
        {"laps word", "[race1]\ncourse = road\nlaps = 5x\n", [](const ModEventDef& d) { EXPECT_EQ(d.races[0].laps, 3); }},
        {"laps huge", "[race1]\ncourse = road\nlaps = 99999999999999999999999\n",
         [](const ModEventDef& d) { EXPECT_EQ(d.races[0].laps, 99); }},
        {"cars", "[race1]\ncourse = road\ncars = 40\n", [](const ModEventDef& d) { EXPECT_EQ(d.races[0].cars, 31); }},
        {"prizes", "[event]\nprizes = 1000, , 3000, -5, x, 6, 7\n" + kRace,
         [](const ModEventDef& d) {
             // Prizes are positional: the empty second item keeps its place as 0, so 3000 stays
             // third. Negative numbers and words also become 0, and the seventh item is dropped
             // without a warning.
             EXPECT_EQ(d.prizes, (std::array<std::uint32_t, 6>{1000, 0, 3000, 0, 0, 6}));
         }},
        {"prize past 32 bits", "[event]\nprizes = 99999999999\nbonus = 5000000000\n" + kRace,
         [](const ModEventDef& d) {
             // Values past 32 bits stop at the maximum and do not wrap; a wrapped bonus of
             // 5000000000 would come out as 705032704.
             EXPECT_EQ(d.prizes[0], 4294967295u);
             EXPECT_EQ(d.bonus, 4294967295u);
         }},
        {"bonus negative", "[event]\nbonus = -3\n" + kRace, [](const ModEventDef& d) { EXPECT_EQ(d.bonus, 0u); }},
        {"points", "[event]\npoints = 10, word, 2000, -4\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.points, (std::vector<std::int32_t>{10, 0, 999, 0})); }},
        {"championship Yes", "[event]\nchampionship = Yes\n" + kRace,
         [](const ModEventDef& d) { EXPECT_TRUE(d.championship); }},
        {"championship TRUE", "[event]\nchampionship = TRUE\n" + kRace,
         [](const ModEventDef& d) { EXPECT_TRUE(d.championship); }},
        {"championship y", "[event]\nchampionship = y\n" + kRace,
         [](const ModEventDef& d) { EXPECT_FALSE(d.championship); }},
        {"licence A", "[entry]\nlicense = A\n" + kRace, [](const ModEventDef& d) { EXPECT_EQ(d.license, 2); }},
        {"licence c", "[entry]\nlicense = c\n" + kRace, [](const ModEventDef& d) { EXPECT_EQ(d.license, 0); },
         {"[entry] license: unknown licence 'c'"}},
        {"entry keywords", "[entry]\ndrivetrain = 4WD\naspiration = Turbo\ncars = stock\nallowed = car_a, , Car_B\n" + kRace,
         [](const ModEventDef& d) {
             // Keywords match whatever their case, so 4WD gives 3, but the names in the allowed
             // list keep their case and empty items vanish.
             EXPECT_EQ(d.drivetrain, 3);
             EXPECT_EQ(d.aspiration, 2);
             EXPECT_EQ(d.car_class, 3);
             EXPECT_EQ(d.allowed, (std::vector<std::string>{"car_a", "Car_B"}));
         }},
        {"unknown entry words",
         "[entry]\ndrivetrain = awd\naspiration = Super\ncars = fast\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.drivetrain + d.aspiration + d.car_class, 0); },
         {"[entry] drivetrain: unknown drivetrain 'awd'", "[entry] aspiration: unknown aspiration 'Super'",
          "[entry] cars: unknown car type 'fast'"}},
        {"skill league", "[race1]\ncourse = road\nskill = League\n",
         [](const ModEventDef& d) { EXPECT_EQ(d.races[0].skill, -1); }},
        {"skill hard", "[race1]\ncourse = road\nskill = hard\nstart = rolling\ntire_wear = off\n",
         [](const ModEventDef& d) {
             // Skill, start and tire wear are stored as indexes. Off is 0, a real setting, and
             // must stay distinct from -1, which stands for a key that is unset or not understood.
             EXPECT_EQ(d.races[0].skill, 2);
             EXPECT_EQ(d.races[0].start, 1);
             EXPECT_EQ(d.races[0].tire_wear, 0);
         }},
        {"skill unknown", "[race1]\ncourse = road\nskill = tough\n",
         [](const ModEventDef& d) { EXPECT_EQ(d.races[0].skill, -1); }, {"[race1] skill: unknown skill 'tough'"}},
        {"second race words", "[race1]\ncourse = road\n[race2]\ncourse = dirt\nstart = Flying\ntire_wear = some\n",
         [](const ModEventDef& d) {
             // An unknown word leaves the field at -1 and adds a warning naming its section, but
             // the race itself is kept.
             EXPECT_EQ(d.races[1].start, -1);
             EXPECT_EQ(d.races[1].tire_wear, -1);
         },
         {"[race2] start: unknown start 'Flying'", "[race2] tire_wear: unknown tire wear 'some'"}},
        {"lineup", "[field]\nopponents = tune:fast:2, car_a, :5, car_b:0x10\n" + kRace,
         [](const ModEventDef& d) {
             // The colon after "tune" belongs to the name, so tune:fast:2 splits into "tune:fast"
             // and paint 2. An item with no name, like :5, is dropped, and a missing paint is -1.
             EXPECT_EQ(d.opponents, (std::vector<ModEventCar>{{"tune:fast", 2}, {"car_a", -1}, {"car_b", 16}}));
         }},
        {"lineup paints",
         "[field]\nopponents = a:010, b:4294967295, c:99999999999, d:word, e:-1, tune, f: , g:0x\n" + kRace,
         [](const ModEventDef& d) {
             // Paints follow C number prefixes, so 010 is octal 8, and the 32-bit result is kept
             // as signed, which turns 4294967295 into -1. A word gives 0, but an empty paint gives
             // -1. A bare "tune" with no colon is an ordinary car name.
             EXPECT_EQ(d.opponents, (std::vector<ModEventCar>{{"a", 8}, {"b", -1}, {"c", -1}, {"d", 0}, {"e", -1},
                                                              {"tune", -1}, {"f", -1}, {"g", 0}}));
         }},
        {"race lineup", "[race1]\ncourse = road\nopponents = tune : x , car_c:3\n",
         [](const ModEventDef& d) {
             // Blanks around the tune colon are removed, giving "tune:x". That colon is used up by
             // the name, so no paint is left and it stays -1.
             EXPECT_EQ(d.races[0].opponents, (std::vector<ModEventCar>{{"tune:x", -1}, {"car_c", 3}}));
         }},
        {"title note", "[event]\ntitle = Cup ;note\n" + kRace, [](const ModEventDef& d) { EXPECT_EQ(d.title, "Cup"); }},
        {"title semicolon", "[event]\ntitle = Cup;note\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.title, "Cup;note"); }},
        {"title hash at 0", "[event]\ntitle = #1 Cup\t# the best\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.title, "#1 Cup"); }},
        {"title default", "[event]\ndescription = A race.\n" + kRace,
         [](const ModEventDef& d) {
             EXPECT_EQ(d.title, "cup");
             EXPECT_EQ(d.description, "A race.");
         }},
        {"keys with case", "[Event]\ntitle = Other\n[event]\nTitle = Other\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.title, "cup"); }},
        {"prize cars", "[event]\nprize_cars = car_a:3, car_b:x, :4, car_c:-2\nprize_car = car_d\n" + kRace,
         [](const ModEventDef& d) {
             // The list wins over the single prize_car key, so car_d does not appear. Unlike in a
             // lineup, a paint that is a word becomes -1 here, not 0.
             EXPECT_EQ(d.prize_cars, (std::vector<ModEventPrize>{{"car_a", 3}, {"car_b", -1}, {"car_c", -2}}));
         }},
        {"one prize car", "[event]\nprize_car = car_d\nprize_paint = 7\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.prize_cars, (std::vector<ModEventPrize>{{"car_d", 7}})); }},
        {"five prize cars", "[event]\nprize_cars = a, b, c, d, e, f\n" + kRace,
         [](const ModEventDef& d) { EXPECT_EQ(d.prize_cars.size(), 4u); },
         {"[event] prize_cars: at most 4 cars, the rest left out"}},
        {"tunes", "[tune:fast]\ncar = car_a\nparts = sus_sports, , tir_sports\n[tune:]\ncar = car_b\n[tune:slow]\n" + kRace,
         [](const ModEventDef& d) {
             // A tune lacking a name or a car is skipped with a warning; unlike a race without a
             // course, it does not refuse the whole definition.
             EXPECT_EQ(d.tunes, (std::vector<ModEventTune>{{"fast", "car_a", {"sus_sports", "tir_sports"}}}));
         },
         {"[tune:] needs a name and a car", "[tune:slow] needs a name and a car"}},
        {"tune prefix with case", "[Tune:fast]\ncar = car_a\n" + kRace,
         [](const ModEventDef& d) { EXPECT_TRUE(d.tunes.empty()); }},
        {"races 1 and 3", "[race1]\ncourse = road\n[race3]\ncourse = dirt\n",
         [](const ModEventDef& d) { EXPECT_EQ(d.races.size(), 1u); }},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure below, including those raised inside the check
        // function, which does not know which case it belongs to.
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.text);
        // Must stop here on a refusal, since the next lines dereference the optional. It leaves
        // the whole test, so later cases do not run.
        ASSERT_TRUE(p.def.has_value()) << p.error;
        c.check(*p.def);
        EXPECT_EQ(p.warnings, c.warnings);
    }
}

TEST(ModEventDef, PointsStopAfterThirtyTwoPlacesWithOneWarning) {
    std::string points = "points = ";
    // Puts an empty item between 4 and 5. If it counted as a place, index 31 would hold 30.
    for (int i = 0; i < 40; ++i) points += (i == 5 ? ", " : "") + std::to_string(i) + ", ";
    const Parsed p = parse("[event]\n" + points + "\n" + kRace);
    ASSERT_TRUE(p.def);
    ASSERT_EQ(p.def->points.size(), 32u);
    EXPECT_EQ(p.def->points[31], 31); // the empty item takes no place
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"[event] points: at most 32 places, the rest left out"}));
}

TEST(ModEventDef, TenRacesAreRead) {
    std::string text;
    // Writes one race more than is read. Race numbers start at 1 and the vector at 0, so race10
    // lands at index 9.
    for (int i = 1; i <= 11; ++i) text += "[race" + std::to_string(i) + "]\ncourse = c" + std::to_string(i) + "\n";
    const Parsed p = parse(text);
    ASSERT_TRUE(p.def);
    ASSERT_EQ(p.def->races.size(), 10u);
    EXPECT_EQ(p.def->races[9].course, "c10");
}

TEST(ModEventDef, RefusalsName) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Races are counted from race1 without gaps, so a lone [race2] counts as no races. A race
    // section that is reached but has no course refuses everything, even after a good race1.
    const std::vector<Case> cases = {
        {"", "no races ([race1] with a course)"},
        {"[event]\ntitle = x\n[race2]\ncourse = road\n", "no races ([race1] with a course)"},
        {"[race1]\nlaps = 4\n", "[race1] has no course"},
        {"[race1]\ncourse =\n", "[race1] has no course"},
        {"[race1]\ncourse = ;x\n[race2]\n", "[race2] has no course"}, // a comment at 0 is the value
        {"[race1]\ncourse = road\n[race2]\nlaps = 2\n", "[race2] has no course"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_FALSE(p.def.has_value()) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
    EXPECT_FALSE(torv::data::parse_mod_event("", "x").has_value()); // no error text asked for
}

// Indexes below the range give the first keyword and those above it the last, so the writer always
// has a word to print for an out-of-range field.
TEST(ModEventDef, KeywordsClampTheirIndex) {
    EXPECT_EQ(torv::data::license_key(-4), "none");
    EXPECT_EQ(torv::data::license_key(3), "ib");
    EXPECT_EQ(torv::data::license_key(99), "r");
    EXPECT_EQ(torv::data::drivetrain_key(3), "4wd");
    EXPECT_EQ(torv::data::drivetrain_key(6), "rr");
    EXPECT_EQ(torv::data::aspiration_key(1), "na");
    EXPECT_EQ(torv::data::aspiration_key(-1), "any");
    EXPECT_EQ(torv::data::car_class_key(2), "tuned");
    EXPECT_EQ(torv::data::car_class_key(7), "stock");
}

TEST(ModEventDef, WriterLeavesOutUnsetRaceKeysAndWritesChampionshipKeys) {
    ModEventDef single;
    single.title = "Cup";
    // Points and bonus are set although championship is off, to show that the writer then leaves
    // both out.
    single.points = {10, 5};
    single.bonus = 70;
    // Zero cars and -1 for start and tire wear leave their keys out of the text, while a skill of
    // -1 is still written, as league.
    single.races = {ModEventRace{"road", 4, {{"car_a", -1}}, 0, -1, -1, -1}};
    EXPECT_EQ(torv::data::format_mod_event(single),
              "[event]\ntitle = Cup\nchampionship = no\nprizes = 0, 0, 0, 0, 0, 0\n\n"
              "[entry]\nlicense = none\ndrivetrain = any\naspiration = any\ncars = any\n\n"
              "[field]\nopponents = \n\n"
              "[race1]\ncourse = road\nlaps = 4\nskill = league\nopponents = car_a\n\n");

    // Copies the race with its own lineup still in place. The expected championship text has no
    // opponents line under [race1]; only the [field] lineup is written.
    ModEventDef cup = single;
    cup.championship = true;
    cup.license = 9;
    cup.races[0].start = 0;
    cup.races[0].tire_wear = 1;
    cup.races[0].cars = 7;
    cup.races[0].skill = 5;
    // Paint -1 is written as a bare name. Other negative paints are written as unsigned 32-bit
    // numbers: 4294967296 - 7 = 4294967289.
    cup.opponents = {{"car_b", -1}, {"car_c", -7}};
    EXPECT_EQ(torv::data::format_mod_event(cup),
              "[event]\ntitle = Cup\nchampionship = yes\nprizes = 0, 0, 0, 0, 0, 0\nbonus = 70\npoints = 10, 5\n\n"
              "[entry]\nlicense = r\ndrivetrain = any\naspiration = any\ncars = any\n\n"
              "[field]\nopponents = car_b, car_c:4294967289\n\n"
              "[race1]\ncourse = road\nlaps = 4\nskill = professional\nstart = standing\ntire_wear = on\ncars = 7\n\n");
}

TEST(ModEventDef, WrittenTextReadsBackAsTheDefinition) {
    std::vector<ModEventDef> defs(4);
    defs[0].title = "Plain";
    defs[0].races = {ModEventRace{"road"}};

    // The reference stays valid because the vector already has its four elements and is never
    // resized.
    ModEventDef& full = defs[1];
    full.title = "Full Cup";
    // The semicolon has no blank before it, so the reader keeps it as text and does not start a
    // comment there.
    full.description = "Three races; hard ones.";
    full.picture = "pics/cup.png";
    full.icon = "http://example.invalid/i.png";
    full.league = "sunday";
    full.base = "GA_0001";
    full.prizes = {4294967295u, 0, 3000, 1, 2, 3};
    full.prize_cars = {{"car_a", 0}, {"car_b", -1}};
    full.license = 6;
    full.drivetrain = 5;
    full.aspiration = 2;
    full.car_class = 1;
    // A # after a blank starts a comment when read, so joining this name with a plain comma and
    // space would lose it. The ;odd opponent below tests the same rule.
    full.allowed = {"car_a", "Car_B", "#not_a_comment"};
    full.opponents = {{"tune:fast", 2}, {"car_c", -1}, {"car_d", -5}, {";odd", 1}};
    full.tunes = {{"fast", "car_a", {"sus_sports", "tir_sports"}}, {"Bad Name!", "car_b", {}}};
    full.races = {ModEventRace{"road", 99, {{"car_a", 1}}, 31, 3, 1, 0}, ModEventRace{"dirt", 1, {}, 0, 0, 0, 1},
                  ModEventRace{"road", 3, {}, 0, -1, -1, -1}};

    defs[2] = full;
    defs[2].championship = true;
    defs[2].bonus = 500;
    defs[2].points = {0, 999, 5};
    // Race lineups are not written for a championship, so leaving them set would make the
    // comparison after reading back fail.
    for (ModEventRace& r : defs[2].races) r.opponents.clear();

    defs[3].title = "Ten";
    // Ten is the most races the reader takes. Course and laps differ in each one, so a swapped or
    // lost race would show.
    for (int i = 0; i < 10; ++i) defs[3].races.push_back(ModEventRace{"c" + std::to_string(i), i + 1});

    for (ModEventDef& def : defs) {
        // The label comes from the argument to the parser and not from the text, so it must match
        // the helper's default before the two definitions are compared.
        def.label = "cup";
        const std::string text = torv::data::format_mod_event(def);
        const Parsed back = parse(text);
        ASSERT_TRUE(back.def.has_value()) << back.error << "\n" << text;
        EXPECT_EQ(*back.def, def) << text;
        EXPECT_TRUE(back.warnings.empty());
        // Writing the parsed definition again must give the same text, so repeated saving does not
        // drift.
        EXPECT_EQ(torv::data::format_mod_event(*back.def), text);
    }
}

TEST(ModEventDef, LargeInputsStayBounded) {
    std::string lineup = "[field]\nopponents = ";
    // The trailing comma leaves an empty last item, which must not count as a car.
    for (int i = 0; i < 20000; ++i) lineup += "car_" + std::to_string(i) + ":" + std::to_string(i) + ", ";
    std::string points = "[event]\nprize_cars = ";
    for (int i = 0; i < 20000; ++i) points += "p" + std::to_string(i) + ", ";
    points += "\npoints = ";
    for (int i = 0; i < 20000; ++i) points += "7, ";
    // Ends with 2 << 20, or 2097152, hash signs on a single line, a very long comment that must
    // not disturb the race before it.
    const Parsed p = parse(points + "\n" + lineup + "\n" + kRace + std::string(2 << 20, '#'));
    ASSERT_TRUE(p.def);
    // Opponents have no cap, unlike prize cars and points below.
    ASSERT_EQ(p.def->opponents.size(), 20000u);
    EXPECT_EQ(p.def->opponents.back(), (ModEventCar{"car_19999", 19999}));
    EXPECT_EQ(p.def->prize_cars.size(), 4u);
    EXPECT_EQ(p.def->points.size(), 32u);
    // One warning for each list that was cut, not one for each of the thousands of items left out.
    EXPECT_EQ(p.warnings.size(), 2u);
}

} // namespace
