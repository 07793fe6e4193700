// The short edition's career rules over career data and progress given as lines of words:
// "set <name> [<class> <slot>]" a prize set (a car of that class list and slot, or none),
// "course <name>", "license <code>", "car <class> <text>" an arcade class entry, "uk" the
// British language, "medal <licence> <medal> <time>", "place <level> <course> <place>",
// "present <name>", "ask <status>" and "run <code> <course>". The rules are built from the
// data; every prize-set name is read as a key, each asked status and raced code is
// answered, and the prize pass of each run is checked against its promises.

#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_career/vx_data.h"
#include "fuzz/support/fuzz_input.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using kelv::fuzz::check;

namespace {

using torv::game::OmbrelRules;

// A key's name written again from its fields.
std::string name_of(const OmbrelRules::Key& key) {
    // The widest text for fields within the ranges check_key tests is seven characters plus the
    // terminator: course 7, kind 'A', level 2 and the suffix give "C07A2_S". The course is padded
    // to two digits.
    char text[16];
    std::snprintf(text, sizeof text, "C%02d%c%d%s", key.course, key.kind, key.level, key.suffix_s ? "_S" : "");
    return text;
}

// A name that does not parse passes silently. One that does must survive the round trip through
// name_of exactly, so a parser that accepted loose spellings, such as a course without its leading
// zero, would stop here.
void check_key(const std::string& name) {
    const auto key = OmbrelRules::parse_key(name);
    if (!key) return;
    check(key->name == name && name_of(*key) == name);
    check(key->course >= 0 && key->course <= 99 && key->level >= 0 && key->level <= 9);
    // The car is not part of the name: parsing leaves it unset, and the rules' own keys carry the
    // one from the prize set.
    check(key->car_class.empty() && key->car_slot == -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    torv::game::VxData vx;
    torv::game::OmbrelState::Licenses licenses;
    torv::game::OmbrelState::Places places;
    torv::game::OmbrelState::Presents presents;
    // The state works on the three containers above rather than on copies: the "present" lines and
    // the checks after each run use presents directly and rely on seeing what the state sees.
    torv::game::OmbrelState state(licenses, places, presents);
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> runs;

    std::istringstream lines{std::string(kelv::fuzz::text(data, size))};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag, a, b;
        words >> tag;
        if (tag == "set") {
            torv::game::PrizeSet set;
            words >> set.name;
            torv::game::PrizeCar car;
            std::int32_t slot = -1;
            // Without both a class and a numeric slot the set is still added, but with no car, and
            // the key loop below passes over it.
            if (words >> car.arcade_class >> slot) {
                car.arcade_index = slot;
                set.cars.push_back(car);
            }
            vx.prize_sets.push_back(set);
        } else if (tag == "course" && words >> a) {
            vx.arcade_courses["SINGLE_RACE"].push_back({a, 0, 0});
        } else if (tag == "license" && words >> a) {
            torv::game::VxData::ArcadeCar car;
            car.text = a;
            vx.arcade_cars["CLASS_LICENSE"].push_back(car);
        } else if (tag == "car" && words >> a >> b) {
            torv::game::VxData::ArcadeCar car;
            car.text = b;
            vx.arcade_cars[a].push_back(car);
        } else if (tag == "uk") {
            vx.language = torv::text::Language::EnglishUk;
        } else if (tag == "medal") {
            std::int32_t license = 0, medal = 0;
            double time = 0;
            // Numbers are handed over unfiltered, so negative or huge licences, medals and times
            // reach the state; a line missing one of them is dropped.
            if (words >> license >> medal >> time) state.record_license(license, medal, time);
        } else if (tag == "place") {
            std::int32_t level = 0, course = 0, place = 0;
            if (words >> level >> course >> place) state.record_place(level, course, place);
        } else if (tag == "present" && words >> a) {
            presents.insert(a);
        } else if (tag == "ask" && words >> a) {
            asked.push_back(a);
        } else if (tag == "run" && words >> a) {
            // The course is optional: b stays empty when the line ends after the code.
            words >> b;
            runs.emplace_back(a, b);
        }
    }

    const OmbrelRules rules = torv::game::ombrel_rules(vx);
    // Functions given vx without the rules, such as present_flag, can only reach them through this
    // copy.
    vx.ombrel_rules = rules;
    std::size_t keys = 0;
    for (const torv::game::PrizeSet& set : vx.prize_sets) {
        check_key(set.name);
        if (!OmbrelRules::parse_key(set.name) || set.cars.empty()) continue;
        // Keys must follow the order of the prize sets, with one for each set that has both a
        // parsable name and a car. For a plain name, a key with a car and a key without one, the
        // count ends at 1. Too few keys make at() throw; too many fail the check after the loop.
        const OmbrelRules::Key& key = rules.keys.at(keys++);
        check(key.name == set.name && key.car_class == set.cars.front().arcade_class &&
              key.car_slot == set.cars.front().arcade_index);
        // Only presence is tested, because two sets may share a name and the lookup may then
        // return the other one's key.
        check(rules.key(key.name) != nullptr);
    }
    check(keys == rules.keys.size());

    const float completion = torv::game::ombrel_completion(rules, state);
    check(completion >= 0 && completion <= 1);
    for (std::int32_t i = -1; i <= 5; ++i) {
        const std::string name = torv::game::ombrel_category_class(vx, i);
        // Exactly the indices 0 to 4 have a class name; -1 and 5 probe just outside and must give
        // an empty one.
        check((i >= 0 && i < 5) != name.empty());
        check(torv::game::ombrel_base_class(name) == (name.ends_with("_UK") ? name.substr(0, name.size() - 3) : name));
    }
    const std::int32_t open = torv::game::ombrel_open_car_count(vx, state);
    // The upper bound counts entries of the listed classes only, since a "car" line may name any
    // class. Using find keeps missing classes from being created.
    std::size_t cars = 0;
    for (std::string_view name : torv::game::kOmbrelClasses)
        if (const auto it = vx.arcade_cars.find(std::string(name)); it != vx.arcade_cars.end()) cars += it->second.size();
    check(open >= 0 && static_cast<std::size_t>(open) <= cars);

    for (const std::string& status : asked) {
        check_key(status);
        (void)torv::game::ombrel_status_reached(rules, state, status);
        const auto flag = torv::game::present_flag(vx, status);
        check(!flag || (*flag >= 0 && *flag <= 73));
        (void)torv::game::ombrel_car_image(status);
        (void)torv::game::ombrel_dirt_entry(status);
        for (std::int32_t level = -1; level <= 3; ++level) (void)torv::game::ombrel_race_code(status, level);
    }
    for (const auto& [code, course] : runs) {
        const torv::game::OmbrelRun run = torv::game::ombrel_run(rules, code, course);
        check((run.level < 0) == (run.index < 0) && run.level <= 3);
        // An index up to 99 may lie beyond the course list, but a larger one must be a position in
        // it: 120 needs at least 121 courses.
        check(run.index <= 99 || static_cast<std::size_t>(run.index) < rules.courses.size());
        const std::vector<torv::game::OmbrelGrant> grants = torv::game::ombrel_prize_pass(rules, state, run);
        check(grants.size() <= torv::game::kOmbrelGrantLimit);
        std::set<std::string> names;
        for (std::size_t i = 0; i < grants.size(); ++i) {
            // The insert fails on a repeated name, so this rejects duplicates within one pass as
            // well as prizes already held, including those given by earlier runs.
            check(names.insert(grants[i].name).second && presents.count(grants[i].name) == 0);
            check(i == 0 || grants[i - 1].priority <= grants[i].priority);
        }
        // The grants must be stored before the second pass below, which expects none of these
        // names to come back.
        torv::game::ombrel_set_presents(state, grants);
        for (const torv::game::OmbrelGrant& grant : grants) check(presents.count(grant.name) == 1);
        // What was just given is not given again.
        for (const torv::game::OmbrelGrant& again : torv::game::ombrel_prize_pass(rules, state, run))
            check(names.count(again.name) == 0);
    }
    for (const OmbrelRules::Key& key : rules.keys)
        (void)torv::game::ombrel_slot_locked(rules, state, key.car_class, key.car_slot);
    return 0;
}
