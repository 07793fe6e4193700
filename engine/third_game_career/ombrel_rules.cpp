/*
 * Builds rule tables from the career data and answers progress questions by holding them against
 * an OmbrelState. The course number ties the parts together: ombrel_run derives it from a race
 * code and course name, keys carry it, and the state's win and licence queries take it. A run has
 * to be recorded in the state before ombrel_prize_pass is called, since the pass reads the result
 * from there. Its grants take effect only once ombrel_set_presents stores their names, after which
 * ombrel_slot_locked no longer counts those keys as missing.
 */
#include "engine/third_game_career/ombrel_rules.h"

#include "engine/third_game_career/vx_data.h"

#include <algorithm>

namespace torv::game {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The prizes that do not come from a prize set. The priority orders them within a pass, behind
// keys, which have priority 0; the flag is the number present_flag returns. The two orders are
// independent: PODRACE sorts first yet has flag 72.
struct Special {
    std::string_view name;
    std::int32_t priority;
    std::int32_t flag;
};
constexpr Special kPodrace{"PODRACE", 1, 72};
constexpr Special kTransfer{"TRANSFER", 2, 73};
constexpr Special kMovie0{"MOVIE0", 3, 70};
constexpr Special kMovie1{"MOVIE1", 4, 71};

const std::vector<VxData::ArcadeCar>* class_list(const VxData& data, const std::string& name) {
    const auto it = data.arcade_cars.find(name);
    return it == data.arcade_cars.end() ? nullptr : &it->second;
}

std::int32_t course_count(const OmbrelRules& rules) { return static_cast<std::int32_t>(rules.courses.size()); }

bool all_courses(const OmbrelRules& rules, bool (OmbrelState::*test)(std::int32_t) const, const OmbrelState& state) {
    // Without this an empty course list would count as everything won, and missing data would hand
    // out the final prizes.
    if (rules.courses.empty()) return false;
    for (std::int32_t c = 0; c < course_count(rules); ++c)
        if (!(state.*test)(c)) return false;
    return true;
}

// The podium prize: licences taken and every one of the courses' licences passed.
bool all_medals(const OmbrelRules& rules, const OmbrelState& state) {
    return !state.licenses().empty() && all_courses(rules, &OmbrelState::license_passed, state);
}

} // namespace

std::int32_t OmbrelRules::course_index(const std::string& name) const {
    const auto it = std::find(courses.begin(), courses.end(), name);
    return it == courses.end() ? -1 : static_cast<std::int32_t>(it - courses.begin());
}

const OmbrelRules::Key* OmbrelRules::key(const std::string& name) const {
    for (const Key& k : keys)
        if (k.name == name) return &k;
    return nullptr;
}

// Reads "C05N1" as course 5, kind N, level 1, and "C12L0_S" as licence 12, level 0 with the suffix
// set. Only lengths 5 and 7 pass. The length test comes first so that the character tests stay in
// range. The car class and slot are not part of the name and are left for ombrel_rules to fill.
std::optional<OmbrelRules::Key> OmbrelRules::parse_key(const std::string& name) {
    if (name.size() < 5 || name[0] != 'C' || !digit(name[1]) || !digit(name[2]) || !digit(name[4]))
        return std::nullopt;
    if (name[3] != 'H' && name[3] != 'L' && name[3] != 'N') return std::nullopt;
    Key key;
    if (name.size() == 7 && name[5] == '_' && name[6] == 'S')
        key.suffix_s = true;
    else if (name.size() != 5)
        return std::nullopt;
    key.name = name;
    key.course = 10 * (name[1] - '0') + (name[2] - '0');
    key.kind = name[3];
    key.level = name[4] - '0';
    return key;
}

OmbrelRules ombrel_rules(const VxData& data) {
    OmbrelRules rules;
    if (const auto it = data.arcade_courses.find("SINGLE_RACE"); it != data.arcade_courses.end())
        for (const VxData::ArcadeCourse& course : it->second) rules.courses.push_back(course.name);
    if (const auto* list = class_list(data, "CLASS_LICENSE"))
        for (const VxData::ArcadeCar& car : *list) rules.licenses.push_back(car.text);
    for (const PrizeSet& set : data.prize_sets) {
        std::optional<OmbrelRules::Key> key = OmbrelRules::parse_key(set.name);
        // Prize sets with other names, or without a car, take no part in these rules. Two sets
        // with the same name both stay, so one present can unlock two slots.
        if (!key || set.cars.empty()) continue;
        key->car_class = set.cars.front().arcade_class;
        key->car_slot = set.cars.front().arcade_index;
        rules.keys.push_back(std::move(*key));
    }
    return rules;
}

std::string ombrel_category_class(const VxData& data, std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kOmbrelClasses))) return "";
    std::string name(kOmbrelClasses[index]);
    // The suffix is added only if that list exists, so British English falls back on the plain
    // list.
    if (data.language == text::Language::EnglishUk && class_list(data, name + "_UK") != nullptr) name += "_UK";
    return name;
}

std::string ombrel_base_class(const std::string& name) {
    // At least four characters are required, so a bare "_UK" is returned whole and not as an empty
    // name.
    if (name.size() >= 4 && name.compare(name.size() - 3, 3, "_UK") == 0) return name.substr(0, name.size() - 3);
    return name;
}

// "vxomd_abc" gives "abc", as does "vxo_abc"; a "vxo" code without an underscore comes back whole.
std::string ombrel_car_image(const std::string& code) {
    if (code.size() < 3 || code.compare(0, 3, "vxo") != 0) return code;
    const auto underscore = code.find('_');
    return underscore == std::string::npos ? code : code.substr(underscore + 1);
}

bool ombrel_dirt_entry(const std::string& code) { return code.size() >= 6 && code.compare(0, 6, "vxomd_") == 0; }

OmbrelRun ombrel_run(const OmbrelRules& rules, const std::string& race_code, const std::string& course) {
    const std::size_t n = race_code.size();
    // "LC07" gives level 0 and index 7, whatever course is passed. A code that starts with "LC"
    // but lacks the two digits is no run at all and is not tried as a race.
    if (n >= 2 && race_code.compare(0, 2, "LC") == 0) {
        if (!digit(race_code[n - 2]) || !digit(race_code[n - 1])) return {};
        return {0, 10 * (race_code[n - 2] - '0') + (race_code[n - 1] - '0')};
    }
    if (n == 0) return {};
    const char last = race_code[n - 1];
    if (last < '1' || last > '3') return {};
    const std::int32_t index = rules.course_index(course);
    if (index < 0) return {};
    // A code ending in 2 on the third course gives level 2 and index 2. The level is one above the
    // race level, because 0 is taken by licence tests.
    return {last - '0', index};
}

std::string ombrel_race_code(const std::string& base, std::int32_t level) {
    std::string code = base;
    // Plain character arithmetic: "A_x_0001" at level 2 becomes "A_x_0003". There is no carry, so
    // the base has to end in 1 and the level stay within 2 for ombrel_run to read the result as a
    // race.
    if (level > 0 && !code.empty()) code.back() = static_cast<char>(code.back() + level);
    return code;
}

bool ombrel_all_won(const OmbrelRules& rules, const OmbrelState& state) {
    return all_courses(rules, &OmbrelState::won_any, state);
}

bool ombrel_all_won_pro(const OmbrelRules& rules, const OmbrelState& state) {
    return all_courses(rules, &OmbrelState::won_pro, state);
}

bool ombrel_all_licenses(const OmbrelRules& rules, const OmbrelState& state) {
    return all_courses(rules, &OmbrelState::license_passed, state);
}

std::vector<OmbrelGrant> ombrel_prize_pass(const OmbrelRules& rules, const OmbrelState& state, OmbrelRun run) {
    std::vector<OmbrelGrant> grants;
    if (run.level < 0 || run.index < 0) return grants;
    // A name two prize sets share is given once.
    const auto award = [&](std::string_view name, std::int32_t priority) {
        // Presents already held are not given again. The limit counts in the order of the calls,
        // before sorting, so six keys in one pass leave no room for a special prize.
        if (grants.size() >= kOmbrelGrantLimit || state.presents().count(std::string(name)) != 0) return;
        if (std::any_of(grants.begin(), grants.end(), [&](const OmbrelGrant& g) { return g.name == name; })) return;
        grants.push_back({std::string(name), priority});
    };
    const bool race = run.level >= 1;
    // Run levels count races from 1 while the state counts them from 0, hence the subtraction. A
    // run that was not won gives no H or N key.
    const bool won_now = race && state.won(run.level - 1, run.index);
    for (const OmbrelRules::Key& key : rules.keys) {
        if (key.course != run.index) continue;
        bool give = false;
        // An H key needs a win at run level 2 or 3, while an N key accepts any race level. An L
        // key answers only to a licence test.
        if (key.kind == 'H')
            give = won_now && run.level >= 2;
        else if (key.kind == 'N')
            give = won_now;
        else if (key.kind == 'L' && run.level == 0)
            give = key.level != 0 ? state.license_gold(key.course) : state.license_passed(key.course);
        if (give) award(key.name, 0);
    }
    if (race && !rules.courses.empty()) {
        // These look at overall progress and not at this run, so a special prize missed earlier,
        // for example because of the limit, is offered again after the next race.
        if (ombrel_all_won(rules, state)) {
            award(kMovie0.name, kMovie0.priority);
            award(kTransfer.name, kTransfer.priority);
        }
        if (ombrel_all_won_pro(rules, state)) award(kMovie1.name, kMovie1.priority);
    }
    if (!race && all_medals(rules, state)) award(kPodrace.name, kPodrace.priority);
    // A stable sort keeps keys, which share priority 0, in prize-set order.
    std::stable_sort(grants.begin(), grants.end(),
                     [](const OmbrelGrant& a, const OmbrelGrant& b) { return a.priority < b.priority; });
    return grants;
}

void ombrel_set_presents(OmbrelState& state, const std::vector<OmbrelGrant>& grants) {
    for (const OmbrelGrant& grant : grants) state.presents().insert(grant.name);
}

bool ombrel_slot_locked(const OmbrelRules& rules, const OmbrelState& state, const std::string& class_name,
                        std::int64_t slot) {
    // A slot may have several keys and stays locked until each of them is among the presents. A
    // slot no key names is open from the start.
    for (const OmbrelRules::Key& key : rules.keys)
        if (key.car_slot == slot && key.car_class == class_name && state.presents().count(key.name) == 0) return true;
    return false;
}

bool ombrel_course_open(const OmbrelState& state, std::int32_t course) { return state.license_passed(course); }

float ombrel_completion(const OmbrelRules& rules, const OmbrelState& state) {
    std::int32_t points = 0;
    for (std::int32_t c = 0; c < course_count(rules); ++c)
        points += static_cast<std::int32_t>(state.won_any(c)) + static_cast<std::int32_t>(state.won_pro(c)) +
                  static_cast<std::int32_t>(state.license_passed(c)) + static_cast<std::int32_t>(state.license_gold(c));
    // A course brings up to four points, so ten completed courses make 1.0 and five make 20 / 40 =
    // 0.5. The cap matters only with more than ten.
    return std::min(static_cast<float>(points) / 40.0f, 1.0f);
}

// Judges by the recorded results and not by the presents, so a status can be reached before its
// prize has been stored. Names that are neither special nor keys give false.
bool ombrel_status_reached(const OmbrelRules& rules, const OmbrelState& state, const std::string& status) {
    if (status == kPodrace.name) return all_medals(rules, state);
    if (status == kMovie0.name || status == kTransfer.name) return ombrel_all_won(rules, state);
    if (status == kMovie1.name) return ombrel_all_won_pro(rules, state);
    const std::optional<OmbrelRules::Key> key = OmbrelRules::parse_key(status);
    if (!key) return false;
    switch (key->kind) {
    case 'H': return state.won(1, key->course);
    case 'N': return state.won(0, key->course);
    default: return key->level != 0 ? state.license_gold(key->course) : state.license_passed(key->course);
    }
}

// Goes by locks alone: an item's flag and surface play no part, unlike in ombrel_open_cars.
std::int32_t ombrel_open_car_count(const VxData& data, const OmbrelState& state) {
    std::int32_t open = 0;
    for (std::string_view name : kOmbrelClasses) {
        const auto* list = class_list(data, std::string(name));
        if (list == nullptr) continue;
        for (std::size_t slot = 0; slot < list->size(); ++slot)
            if (!ombrel_slot_locked(data.ombrel_rules, state, std::string(name), static_cast<std::int64_t>(slot))) ++open;
    }
    return open;
}

std::optional<std::int32_t> present_flag(const VxData& data, const std::string& name) {
    // The special names are checked first, so an entry of the same name in the section can't take
    // their place.
    for (const Special& special : {kMovie0, kMovie1, kPodrace, kTransfer})
        if (name == special.name) return special.flag;
    const data::Gcf::Section* section = data.gcf.section(15);
    if (section == nullptr) return std::nullopt;
    // Capping the search at 70 entries keeps positions within 0 to 69, clear of the special flags
    // 70 to 73.
    const std::size_t n = std::min<std::size_t>(section->entries.size(), kOmbrelKeyFlags);
    for (std::size_t i = 0; i < n; ++i)
        if (section->entries[i].name == name) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

} // namespace torv::game
