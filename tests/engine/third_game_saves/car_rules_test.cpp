// Lobby car rules over hand-made facts: the refusal sentences in tables, the summary's items,
// the classes and their texts, and the weight classes against the finer weight-class table
// of the car data.
#include "engine/third_game_saves/car_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::game::CarFacts;
using torv::game::CarRules;

// A production FR car of the local database with a spec, NA, on stock tyres.
CarFacts road_car(float ratio) {
    // The base car of most cases below. The ratio is passed in rather than worked out from the
    // power, so a case can change one and leave the other alone.
    CarFacts f;
    f.known = true;
    // Both the power limit and the weight class depend on this flag: without it the power goes
    // untested and the car has no class unless a class list names one.
    f.has_spec = true;
    f.power = 200;
    f.drive = 2;
    f.front_tire = 0;
    f.weight_ratio = ratio;
    // Taken from the function under test, so class and ratio agree at this point. A later edit
    // through `with` does not recompute it, which lets a case set a class that does not fit the
    // ratio.
    f.weight_class = torv::game::weight_ratio_class(ratio);
    return f;
}

// Turns one check into one string that a table can compare: empty for a clean pass, otherwise the
// refusal sentence.
std::string refusal(const CarFacts& facts, const CarRules& rules) {
    // The marker catches two mistakes. A pass that writes a reason comes back as "written on
    // success: ...", and a refusal that writes none comes back as "untouched", which no case
    // expects.
    std::string reason = "untouched";
    const bool ok = torv::game::car_facts_meet_rules(facts, rules, &reason);
    return ok ? (reason == "untouched" ? "" : "written on success: " + reason) : reason;
}

// One row of the refusal table. The expected sentence also carries the expected verdict, so the
// two cannot disagree.
struct RuleCase {
    const char* name;
    CarFacts facts;
    CarRules rules;
    std::string reason; // empty: the car passes
};

// The facts are taken by value, so the edit works on a copy and the base car shared by the cases
// stays as it was.
template <class F>
CarFacts with(CarFacts f, F edit) {
    edit(f);
    return f;
}
// Starts from default rules, so a case names just the rules it is about. Default rules take the
// plain car, which means a refusal comes from the edit or from the facts.
template <class F>
CarRules rules_with(F edit) {
    CarRules r;
    edit(r);
    return r;
}

// Two tests run this table, one with a place for the reason and one without, so a row added here
// is covered by both.
std::vector<RuleCase> rule_cases() {
    // 6.0 kg/PS is below the 6.3 bound and not below 5.0, so this car is Class B, the class its
    // refusal sentences quote.
    const CarFacts car = road_car(6.0f);
    // Class bounds are exclusive: 4.99 is below 5.0 and gives Class A, while 5.0 itself gives
    // Class B. The ratio is printed with one decimal, 7.25 as 7.2. Tyre masks have one bit per
    // type: 0x0FF7 lacks bit 3 and 0x07FF lacks bit 11. Power is rounded before it is compared, so
    // 300.4 counts as 300 and passes a limit of 300, while 300.6 counts as 301 and fails. Infinite
    // power is refused with the largest signed 64-bit number in the text, and NaN passes.
    return {
        {"default rules take a plain car", car, CarRules{}, ""},
        {"mod car refused", with(car, [](CarFacts& f) { f.mod = true; }),
         rules_with([](CarRules& r) { r.mod_cars = false; }), "mod cars are not allowed"},
        {"mod car allowed", with(car, [](CarFacts& f) { f.mod = true; }), CarRules{}, ""},
        {"unknown mod car still refused", with(CarFacts{}, [](CarFacts& f) { f.mod = true; }),
         rules_with([](CarRules& r) { r.mod_cars = false; }), "mod cars are not allowed"},
        {"unknown car passes every other rule", with(CarFacts{}, [](CarFacts& f) {
             // These facts would break the rules below on setup, tyres, power, category, tuning
             // and settings if `known` were true. It stays false, so only the mod rule would still
             // apply, and that one is left open.
             f.setup_problem = "bad";
             f.front_tire = 3;
             f.power = 900;
             f.has_spec = true;
             f.tuned = true;
             f.custom_settings = true;
             f.category = 1;
         }),
         rules_with([](CarRules& r) {
             r.stock_only = true;
             r.max_power = 100;
             r.required_class = 3;
             r.category = 1;
             r.drive = 2;
             r.aspiration = 2;
             r.stock_settings_only = true;
             r.tire_types = 0;
         }),
         ""},
        {"setup problem", with(car, [](CarFacts& f) { f.setup_problem = "tires the car does not have"; }), CarRules{},
         "not a legal setup: tires the car does not have"},
        {"class A lobby takes 4.99 kg/PS", road_car(4.99f), rules_with([](CarRules& r) { r.required_class = 3; }), ""},
        {"class A lobby refuses 5.0 kg/PS", road_car(5.0f), rules_with([](CarRules& r) { r.required_class = 3; }),
         "only Class A cars (this is a Class B car: 5.0 kg/PS)"},
        {"class S lobby refuses a class C car", road_car(7.25f), rules_with([](CarRules& r) { r.required_class = 4; }),
         "only Class S cars (this is a Class C car: 7.2 kg/PS)"},
        {"dirt makes a classless car a rally car", road_car(4.0f), rules_with([](CarRules& r) {
             // On the road 4.0 kg/PS would be Class A (3). With `dirt` set, a car without a class
             // list becomes class 5 whatever its ratio, so the rally lobby takes it.
             r.required_class = 5;
             r.dirt = true;
         }),
         ""},
        {"dirt lobby of class A refuses it", road_car(4.0f), rules_with([](CarRules& r) {
             // The same car and the same class that would match on the road. Dirt moves the car to
             // class 5, and the sentence explains that instead of quoting the ratio.
             r.required_class = 3;
             r.dirt = true;
         }),
         "only Class A cars (on dirt every car without a class list is a rally car)"},
        {"rally lobby on a road course", road_car(4.0f), rules_with([](CarRules& r) { r.required_class = 5; }),
         "only rally cars (this is a Class A car: 4.0 kg/PS)"},
        {"no spec, no class", with(car, [](CarFacts& f) { f.has_spec = false; }),
         rules_with([](CarRules& r) { r.required_class = 2; }), "only Class B cars (its class is unknown here)"},
        {"class list beats the weight", with(road_car(2.0f), [](CarFacts& f) { f.arcade_class = 1; }),
         rules_with([](CarRules& r) { r.required_class = 4; }), "only Class S cars (this is one of the Class C cars)"},
        {"class list rally car", with(car, [](CarFacts& f) { f.arcade_class = 5; }),
         rules_with([](CarRules& r) { r.required_class = 1; }), "only Class C cars (this is one of the rally cars)"},
        {"class above 5 has an empty name", car, rules_with([](CarRules& r) { r.required_class = 9; }),
         "only  cars (this is a Class B car: 6.0 kg/PS)"},
        {"listed rally car on a road course", with(car, [](CarFacts& f) { f.arcade_class = 5; }), CarRules{},
         "rally cars are not available on road courses"},
        {"listed road car on dirt", with(car, [](CarFacts& f) { f.arcade_class = 2; }),
         rules_with([](CarRules& r) { r.dirt = true; }), "Class B cars are not available on dirt courses"},
        {"listed rally car on dirt", with(car, [](CarFacts& f) { f.arcade_class = 5; }),
         rules_with([](CarRules& r) { r.dirt = true; }), ""},
        {"production only", with(car, [](CarFacts& f) { f.category = 2; }),
         rules_with([](CarRules& r) { r.category = 1; }), "production cars only"},
        {"race and rally only", car, rules_with([](CarRules& r) { r.category = 2; }), "race and rally cars only"},
        {"race car in a race lobby", with(car, [](CarFacts& f) { f.category = 7; }),
         rules_with([](CarRules& r) { r.category = 2; }), ""},
        {"drive rule", with(car, [](CarFacts& f) { f.drive = 3; }), rules_with([](CarRules& r) { r.drive = 2; }),
         "FR cars only (this is 4WD)"},
        {"drive rule, drive unknown", with(car, [](CarFacts& f) { f.drive = 0; }),
         rules_with([](CarRules& r) { r.drive = 5; }), "RR cars only (this is any)"},
        {"turbo only", car, rules_with([](CarRules& r) { r.aspiration = 2; }), "turbo cars only"},
        {"NA only", with(car, [](CarFacts& f) { f.turbo = true; }), rules_with([](CarRules& r) { r.aspiration = 1; }),
         "NA cars only"},
        {"NA car in an NA lobby", car, rules_with([](CarRules& r) { r.aspiration = 1; }), ""},
        {"tuned", with(car, [](CarFacts& f) { f.tuned = true; }), rules_with([](CarRules& r) { r.stock_only = true; }),
         "tuned garage cars are not allowed (stock cars only)"},
        {"changed settings", with(car, [](CarFacts& f) { f.custom_settings = true; }),
         rules_with([](CarRules& r) { r.stock_settings_only = true; }),
         "changed settings are not allowed (stock settings only)"},
        {"front tyre not allowed", with(car, [](CarFacts& f) { f.front_tire = 3; }),
         rules_with([](CarRules& r) { r.tire_types = 0x0FF7; }), "Racing Slick tires are not allowed"},
        {"rear tyre not allowed", with(car, [](CarFacts& f) { f.rear_tire = 11; }),
         rules_with([](CarRules& r) { r.tire_types = 0x07FF; }), "Arcade Drift tires are not allowed"},
        {"tyre type above 11", with(car, [](CarFacts& f) { f.front_tire = 12; }), CarRules{}, "? are not allowed"},
        {"bits 12-15 allow nothing", with(car, [](CarFacts& f) { f.front_tire = 13; }),
         rules_with([](CarRules& r) { r.tire_types = 0xFFFF; }), "? are not allowed"},
        {"no tyre rules on dirt", with(car, [](CarFacts& f) {
             // Front and rear differ, so both places hold a type that the empty mask below would
             // refuse on a road course.
             f.front_tire = 3;
             f.rear_tire = 4;
         }),
         rules_with([](CarRules& r) {
             r.tire_types = 0;
             r.dirt = true;
         }),
         ""},
        {"300.4 PS under a 300 PS limit", with(car, [](CarFacts& f) { f.power = 300.4f; }),
         rules_with([](CarRules& r) { r.max_power = 300; }), ""},
        {"300.6 PS over a 300 PS limit", with(car, [](CarFacts& f) { f.power = 300.6f; }),
         rules_with([](CarRules& r) { r.max_power = 300; }), "301 PS is over the 300 PS limit"},
        {"power without a spec is not tested", with(car, [](CarFacts& f) {
             // 900 PS is three times the limit, so only the missing spec can let this car through.
             f.power = 900;
             f.has_spec = false;
         }),
         rules_with([](CarRules& r) { r.max_power = 300; }), ""},
        {"a limit below 1 is none", with(car, [](CarFacts& f) { f.power = 900; }),
         rules_with([](CarRules& r) { r.max_power = -5; }), ""},
        {"infinite power", with(car, [](CarFacts& f) { f.power = std::numeric_limits<float>::infinity(); }),
         rules_with([](CarRules& r) { r.max_power = 300; }), "9223372036854775807 PS is over the 300 PS limit"},
        {"NaN power passes the limit", with(car, [](CarFacts& f) { f.power = std::nanf(""); }),
         rules_with([](CarRules& r) { r.max_power = 300; }), ""},
        {"the first failing test decides", with(car, [](CarFacts& f) {
             f.tuned = true;
             // Facts and rules number categories differently. Rule 1 asks for production cars, but
             // a car of category 1 is not one; the plain car, whose category is left at its
             // default, is.
             f.category = 1;
             f.power = 999;
         }),
         rules_with([](CarRules& r) {
             // All three rules are broken at once. The category sentence wins, so that test must
             // run before the ones for tuning and power; moving it changes what the player is
             // told.
             r.stock_only = true;
             r.category = 1;
             r.max_power = 100;
         }),
         "production cars only"},
    };
}

// Compares whole sentences, so a change of wording, rounding or test order in the rules shows up
// here.
TEST(CarRules, RefusalsInOrder) {
    for (const RuleCase& c : rule_cases()) EXPECT_EQ(refusal(c.facts, c.rules), c.reason) << c.name;
}

// A null reason must change neither the verdict nor the order of tests, so pass or fail is read
// from whether the expected sentence is empty.
TEST(CarRules, NoReasonPlaceIsFine) {
    for (const RuleCase& c : rule_cases())
        EXPECT_EQ(torv::game::car_facts_meet_rules(c.facts, c.rules, nullptr), c.reason.empty()) << c.name;
}

struct SummaryCase {
    CarRules rules;
    std::string summary;
};

TEST(CarRules, Summary) {
    // Only the low 12 bits of the tyre mask count: 0x0FFF and 0xFFFF both read as no restriction,
    // and 0xF000 as no tyre at all. A single type is named and several are counted, so bits 11, 5
    // and 0 give "3 tire types". A power limit below 1 adds no item.
    const std::vector<SummaryCase> cases = {
        {CarRules{}, "any car"},
        {rules_with([](CarRules& r) { r.tire_types = 1u << 3; }), "Racing Slick tires only"},
        {rules_with([](CarRules& r) { r.tire_types = 0x0FFF; }), "any car"},
        {rules_with([](CarRules& r) { r.tire_types = 0xFFFF; }), "any car"},
        {rules_with([](CarRules& r) { r.tire_types = 0; }), "no tires allowed"},
        {rules_with([](CarRules& r) { r.tire_types = 0xF000; }), "no tires allowed"},
        {rules_with([](CarRules& r) { r.tire_types = 0b1000'0010'0001; }), "3 tire types"},
        {rules_with([](CarRules& r) { r.tire_types = 0xF000 | (1u << 11); }), "Arcade Drift tires only"},
        {rules_with([](CarRules& r) { r.category = 2; }), "race and rally"},
        {rules_with([](CarRules& r) { r.category = 7; }), "race and rally"},
        {rules_with([](CarRules& r) { r.category = 1; }), "production"},
        {rules_with([](CarRules& r) { r.required_class = 5; }), "Rally cars"},
        {rules_with([](CarRules& r) {
             // Class 7 has no name but still adds an item, an empty one, so the text begins with
             // the separator.
             r.required_class = 7;
             r.mod_cars = false;
         }),
         ", no mod cars"},
        {rules_with([](CarRules& r) { r.drive = 9; }), "?"},
        {rules_with([](CarRules& r) { r.max_power = -1; }), "any car"},
        {rules_with([](CarRules& r) {
             // Sets every rule to fix the order of the items, which is not the order of the
             // assignments: the class comes first and the mod rule last. `dirt` is set too and
             // adds nothing to the text.
             r.mod_cars = false;
             r.stock_only = true;
             r.max_power = 300;
             r.required_class = 3;
             r.category = 1;
             r.drive = 3;
             r.aspiration = 2;
             r.stock_settings_only = true;
             r.tire_types = 1u << 1;
             r.dirt = true;
         }),
         "Class A, production, 4WD, turbo, stock, stock settings, Sports tires only, at most 300 PS, no mod cars"},
    };
    for (const SummaryCase& c : cases) EXPECT_EQ(torv::game::car_rules_summary(c.rules), c.summary) << c.summary;
}

TEST(CarRules, RuleNames) {
    using namespace torv::game;
    // The second member is a `std::string`, so the comparison below is by content; two `const
    // char*` values would be compared as addresses. Numbers out of range give "?" for the rule
    // names, but an empty text for class tags and class names.
    const std::vector<std::pair<const char*, std::string>> names = {
        {drive_rule_name(0), "any"},
        {drive_rule_name(1), "FF"},
        {drive_rule_name(2), "FR"},
        {drive_rule_name(3), "4WD"},
        {drive_rule_name(4), "MR"},
        {drive_rule_name(5), "RR"},
        {drive_rule_name(6), "?"},
        {drive_rule_name(-1), "?"},
        {category_rule_name(0), "any"},
        {category_rule_name(1), "production cars"},
        {category_rule_name(2), "race and rally cars"},
        {category_rule_name(3), "?"},
        {aspiration_rule_name(0), "any"},
        {aspiration_rule_name(1), "NA"},
        {aspiration_rule_name(2), "turbo"},
        {aspiration_rule_name(3), "?"},
        {arcade_class_tag(1), "CLASS_C"},
        {arcade_class_tag(5), "CLASS_DIRT"},
        {arcade_class_tag(0), ""},
        {arcade_class_tag(6), ""},
        {arcade_class_name(2), "Class B"},
        {arcade_class_name(4), "Class S"},
        {arcade_class_name(5), "Rally cars"},
        {arcade_class_name(-3), ""},
    };
    for (const auto& [got, want] : names) EXPECT_EQ(got, want);
}

// The reverse of the class tags. Case and trailing spaces count, and a text that matches no tag
// gives 0, the value for no class.
TEST(CarRules, ClassIndexIsExact) {
    using torv::game::arcade_class_index;
    EXPECT_EQ(arcade_class_index("CLASS_C"), 1);
    EXPECT_EQ(arcade_class_index("CLASS_A"), 3);
    EXPECT_EQ(arcade_class_index("CLASS_DIRT"), 5);
    EXPECT_EQ(arcade_class_index("class_a"), 0);
    EXPECT_EQ(arcade_class_index("CLASS_A "), 0);
    EXPECT_EQ(arcade_class_index(""), 0);
}

TEST(CarRules, ClassOfTheCareerLists) {
    torv::game::VxData data;
    // "both" is listed under two classes. CLASS_A comes first by name and CLASS_C by index, so the
    // expected 1 tells a search by index from one by name.
    data.arcade_cars["CLASS_A"] = {{"a1"}, {"both"}};
    data.arcade_cars["CLASS_C"] = {{"c1"}, {"both"}};
    data.arcade_cars["CLASS_DIRT"] = {{"d1"}};
    // This key is not one of the class tags, so a car found only here has class 0, just like a car
    // in no list.
    data.arcade_cars["OTHER"] = {{"o1"}};
    EXPECT_EQ(torv::game::arcade_class_of(data, "a1"), 3);
    EXPECT_EQ(torv::game::arcade_class_of(data, "both"), 1); // the first class in index order
    EXPECT_EQ(torv::game::arcade_class_of(data, "d1"), 5);
    EXPECT_EQ(torv::game::arcade_class_of(data, "o1"), 0);
    EXPECT_EQ(torv::game::arcade_class_of(data, "nobody"), 0);
}

// The car data's weight-class table: a ratio takes the class of the first row whose bound it
// is below, class 1 above the last.
std::int32_t class_by_weight(float ratio) {
    // Neighbouring rows share a class, so it changes only at 3.0, 5.0 and 6.3. For example, 5.5 is
    // not below 5.0 but is below 5.8, which gives class 2.
    const std::pair<float, std::int32_t> rows[] = {{2.1f, 4}, {3.0f, 4}, {3.5f, 3}, {5.0f, 3},
                                                   {5.8f, 2}, {6.3f, 2}, {9.0f, 1}};
    // The bounds must rise from row to row, because the first match ends the search. A ratio equal
    // to a bound falls through to the next row: 3.0 skips the row of 3.0 and takes class 3.
    for (const auto& [bound, cls] : rows)
        if (ratio < bound) return cls;
    // Reached from 9.0 upwards, with the same class as the last row.
    return 1;
}

TEST(CarRules, WeightClassesMatchTheTable) {
    // A fixed seed repeats the same ratios on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(7);
    // The range reaches below zero and past the last bound of 9.0, so both ends of the table are
    // hit.
    std::uniform_real_distribution<float> ratio(-1.0f, 12.0f);
    // Random values would hardly ever land on a bound, so the bounds are listed by hand. The
    // `nextafter` values are the floats just below 3.0 and 6.3, which must still get classes 4 and
    // 2.
    std::vector<float> ratios = {2.1f, 3.0f, 3.5f, 5.0f, 5.8f, 6.3f, 9.0f, 0.0f, -0.0f, 1e30f,
                                 std::nextafter(3.0f, 0.0f), std::nextafter(6.3f, 0.0f)};
    for (int i = 0; i < 1000; ++i) ratios.push_back(ratio(random));
    for (const float r : ratios) EXPECT_EQ(torv::game::weight_ratio_class(r), class_by_weight(r)) << r;
    // Comparisons with NaN are false, so it passes every bound and ends in class 1. The result is
    // written out here because NaN is not among the ratios above.
    EXPECT_EQ(torv::game::weight_ratio_class(std::nanf("")), 1);
    EXPECT_EQ(torv::game::weight_ratio_class(std::numeric_limits<float>::infinity()), 1);
}

TEST(CarRules, ClassAndText) {
    struct Case {
        CarFacts facts;
        bool dirt;
        // 0 means that the car has no class, and its text is then empty.
        std::int32_t cls;
        std::string text;
    };
    // A class list beats both dirt and weight: the listed car stays Class A on either surface,
    // though 2.0 kg/PS alone would be Class S. Without a list, dirt gives class 5, but only to a
    // car with a spec. 5.25 lies exactly between two decimals and is expected as 5.2. In the last
    // case the full text has 48 characters, so the cut drops just the final "S" of "kg/PS".
    const std::vector<Case> cases = {
        {road_car(5.25f), false, 2, "Class B, 5.2 kg/PS"},
        {road_car(5.25f), true, 5, "Rally cars, dirt course"},
        {with(road_car(2.0f), [](CarFacts& f) { f.arcade_class = 3; }), false, 3, "Class A, class list"},
        {with(road_car(2.0f), [](CarFacts& f) { f.arcade_class = 3; }), true, 3, "Class A, class list"},
        {with(road_car(2.0f), [](CarFacts& f) { f.has_spec = false; }), false, 0, ""},
        {with(road_car(2.0f), [](CarFacts& f) { f.has_spec = false; }), true, 0, ""},
        {with(road_car(2.0f), [](CarFacts& f) { f.weight_class = 0; }), false, 0, ""},
        {CarFacts{}, false, 0, ""},
        // The text is cut to 47 characters.
        {with(road_car(1e30f), [](CarFacts& f) { f.weight_class = 1; }), false, 1,
         std::string("Class C, 1000000015047466219876688855040.0 kg/PS").substr(0, 47)},
    };
    for (const Case& c : cases) {
        // Number and text are checked from the same facts, so the two functions cannot drift apart
        // on which class applies.
        EXPECT_EQ(torv::game::car_class(c.facts, c.dirt), c.cls) << c.text;
        EXPECT_EQ(torv::game::car_class_text(c.facts, c.dirt), c.text) << c.text;
    }
}

} // namespace
