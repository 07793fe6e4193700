#pragma once

// Lobby car rules of the third game's online races: the rule record and its one-line summary,
// the facts about a car that the rules test, the arcade classes and the power-to-weight
// classes, and the rule test itself with every refusal text in the order of its tests.
//
// Classes are numbered as the arcade classes: 1 "Class C", 2 "Class B", 3 "Class A",
// 4 "Class S", 5 "Rally cars"; 0 is none. A car without a class list takes its class from its
// weight ratio on a road course and is a rally car on dirt.
//
// Refusals of car_facts_meet_rules, in the order tested (the first failing one is written):
//   "mod cars are not allowed", "not a legal setup: <problem>",
//   "only <class> cars (<why>)" (or "only rally cars (<why>)"), where <why> is
//     "its class is unknown here", "this is one of the <class> cars",
//     "on dirt every car without a class list is a rally car" or
//     "this is a <class> car: <ratio, one decimal> kg/PS",
//   "rally cars are not available on road courses", "<class> cars are not available on dirt
//   courses", "production cars only", "race and rally cars only",
//   "<drive> cars only (this is <drive>)", "<aspiration> cars only",
//   "tuned garage cars are not allowed (stock cars only)",
//   "changed settings are not allowed (stock settings only)", "<tyre name> are not allowed",
//   "<power> PS is over the <limit> PS limit".
// A car the local database does not know is tested on the mod-car rule alone.
//
// Pure functions of their arguments; any thread.

#include "engine/third_game_career/vx_data.h"

#include <array>
#include <cstdint>
#include <string>

namespace torv::game {

inline constexpr std::int32_t kRallyClass = 5;
inline constexpr std::array<const char*, 6> kClassTags = {"", "CLASS_C", "CLASS_B", "CLASS_A", "CLASS_S", "CLASS_DIRT"};
inline constexpr std::array<const char*, 6> kClassNames = {"", "Class C", "Class B", "Class A", "Class S", "Rally cars"};
inline constexpr std::uint16_t kAllTireTypes = 0x0FFF; // tyre types 0-11

// A lobby's rules; the default lets every car in.
struct CarRules {
    bool mod_cars = true;
    bool stock_only = false;          // no garage cars with tuning parts
    std::int32_t max_power = 0;       // PS; below 1 no limit
    std::int32_t required_class = 0;  // 1-5, 0 any
    std::int32_t category = 0;        // 0 any, 1 production cars, 2 race and rally cars
    std::int32_t drive = 0;           // drive_rule_name index
    std::int32_t aspiration = 0;      // 0 any, 1 NA, 2 turbo
    bool stock_settings_only = false;
    std::uint16_t tire_types = kAllTireTypes; // bit t: tyre type t allowed; bits 12-15 unused
    bool dirt = false;                // the race is on a dirt course
};

// What the rules test of a car.
struct CarFacts {
    bool known = false;      // the base car is in the local database
    bool has_spec = false;   // a car spec could be built
    float power = 0;         // peak power, PS
    std::int32_t drive = 0;  // drive rule index of the car's drivetrain
    bool turbo = false;
    std::uint32_t category = 0; // 0 production car, else race or rally car
    bool tuned = false;         // a garage car with tuning parts
    bool custom_settings = false;
    std::int32_t front_tire = -1;
    std::int32_t rear_tire = -1;    // garage cars only
    std::int32_t arcade_class = 0;  // from a class list, 0 none
    float weight_ratio = 0;         // kg per PS
    std::int32_t weight_class = 0;  // 1-4 from the weight ratio
    std::string setup_problem;
    bool mod = false;
};

// Class tags and names for 1-5, "" otherwise.
const char* arcade_class_tag(std::int32_t index);
const char* arcade_class_name(std::int32_t index);
// 1-5 for an exact tag, 0 otherwise.
std::int32_t arcade_class_index(const std::string& tag);
// The first class, in index order, whose class list in the career data holds the label; 0.
std::int32_t arcade_class_of(const VxData& data, const std::string& label);

// "any", "FF", "FR", "4WD", "MR", "RR"; "?" out of range.
const char* drive_rule_name(std::int32_t rule);
// "any", "production cars", "race and rally cars"; "?" out of range.
const char* category_rule_name(std::int32_t rule);
// "any", "NA", "turbo"; "?" out of range.
const char* aspiration_rule_name(std::int32_t rule);

// The class of a weight ratio (kg per PS): below 3.0 class 4, below 5.0 class 3, below 6.3
// class 2, else (also not a number) class 1.
std::int32_t weight_ratio_class(float ratio);

// The rules as one line, items joined with ", "; "any car" when nothing is restricted.
std::string car_rules_summary(const CarRules& rules);

// The arcade class, else with a spec the rally class on dirt and the weight class on a road
// course, else 0.
std::int32_t car_class(const CarFacts& facts, bool dirt);
// "Class A, class list", "Rally cars, dirt course", "Class B, 5.2 kg/PS" or "".
std::string car_class_text(const CarFacts& facts, bool dirt);

// Every rule test on the facts alone (a mod car is one whose facts say `mod`); the reason of
// the first failing test goes to `reason` when given.
bool car_facts_meet_rules(const CarFacts& facts, const CarRules& rules, std::string* reason);

} // namespace torv::game
