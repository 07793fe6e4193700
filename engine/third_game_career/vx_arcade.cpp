/*
 * Answers arcade questions for VxMode and records arcade results. Course and car lists come from
 * `data`, while `state` holds the progress: the level reached, the open car levels and a flat
 * table of best positions in which 0 is a win. A result enters through arcade_single_race, which
 * updates the table and, on an improvement, runs arcade_unlock_pass; the queries then see the new
 * state. Courses are numbered by their place in the SINGLE_RACE list, so stored positions keep
 * their meaning only while that list keeps its order and counted length.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace torv::game {

namespace {

// With four difficulties this cap keeps indices into the best-position table below 144: the last
// one is 35 + 3 * 36 = 143.
constexpr std::int32_t kMaxCourses = 36;
constexpr std::int32_t kDifficulties = 4;
constexpr std::int32_t kCarLevels = 12;

} // namespace

bool VxMode::vx_mode_code(const std::string& code) {
    if (code.empty()) return false;
    switch (code[0]) {
    case 'D':
    case 'E':
    case 'G':
        return true;
    case 'M':
        // The size is tested before the character is read, so a bare "M" is refused.
        return code.size() >= 2 && (code[1] == '1' || code[1] == '4' || code[1] == 'M');
    case 'L':
        return code.size() >= 3 && (code[2] == 'A' || code[2] == 'B' || code[2] == 'R' || code[2] == 'S');
    default:
        return false;
    }
}

std::string VxMode::code_league(const std::string& code) {
    if (code.empty()) return "";
    if (code[0] == 'D') return "dirt";
    if (code[0] == 'E') return "end";
    if (code[0] != 'G') return "";
    // Only codes starting with G get this far. The infixes are tried in order, so a code holding
    // two of them takes the earlier test: "G_n_1" gives "amateur".
    if (code.find("_e_") != std::string::npos) return "beginner";
    if (code.find("_n_") != std::string::npos) return "amateur";
    if (code.find("_h_") != std::string::npos) return "pro";
    return "";
}

// Looks at two characters and ignores the rest, so "AH" and "AH_1" both give 2. The result is also
// the row number in the best-position table.
std::int32_t VxMode::arcade_difficulty(const std::string& code) {
    if (code.size() < 2 || code[0] != 'A') return -1;
    switch (code[1]) {
    case 'E': return 0;
    case 'N': return 1;
    case 'H': return 2;
    case 'P': return 3;
    default: return -1;
    }
}

const std::vector<VxData::ArcadeCourse>* VxMode::single_races() const {
    const auto it = data->arcade_courses.find("SINGLE_RACE");
    return it == data->arcade_courses.end() ? nullptr : &it->second;
}

std::int32_t VxMode::arcade_course_count() const {
    const auto* list = single_races();
    return list == nullptr ? 0 : static_cast<std::int32_t>(std::min<std::size_t>(list->size(), kMaxCourses));
}

std::int32_t VxMode::arcade_course_index(const std::string& name) const {
    const auto* list = single_races();
    if (list == nullptr) return -1;
    // Only counted courses are searched, so a 37th course has no index and its result can't be
    // recorded.
    const std::int32_t k = arcade_course_count();
    for (std::int32_t i = 0; i < k; ++i)
        if ((*list)[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

std::int32_t VxMode::arcade_course_level(const std::string& name) const {
    for (const auto& [mode, list] : data->arcade_courses)
        for (const VxData::ArcadeCourse& course : list)
            if (course.name == name) return course.level;
    return -1;
}

bool VxMode::arcade_course_open(const std::string& name) const {
    for (const auto& [mode, list] : data->arcade_courses)
        for (const VxData::ArcadeCourse& course : list)
            if (course.name == name) return course.level >= 0 && course.level <= state.arcade_value;
    return false;
}

bool VxMode::arcade_course_dirt(const std::string& name) const {
    // The arcade name is matched against course labels in the car database, not against the arcade
    // lists.
    for (const data::Course& course : db().courses())
        if (course.label == name) return course.category == 2;
    return false;
}

std::vector<std::string> VxMode::arcade_courses(const std::string& mode) const {
    std::vector<std::string> names;
    const auto it = data->arcade_courses.find(mode);
    if (it == data->arcade_courses.end()) return names;
    for (const VxData::ArcadeCourse& course : it->second)
        if (course.level <= state.arcade_value) names.push_back(course.name);
    return names;
}

// Levels 1 to 12 use flags 0 to 11; anything below 1 is open from the start.
bool VxMode::arcade_car_level_open(std::int32_t level) const {
    if (level < 1) return true;
    if (level > kCarLevels) return false;
    return state.arcade_flags[static_cast<std::size_t>(level - 1)];
}

// Follows the label's hash to a car record. If arcade_car, or failing that car_variant, has the
// id, the 64-bit value at byte 8 replaces it; otherwise the hash itself is taken as the car's id.
// A car that is missing or too short to have byte 247 counts as hidden.
bool VxMode::arcade_car_region_hidden(const std::string& label) const {
    std::uint64_t id = db::id_hash(label);
    for (const data::TableId table : {data::TableId::arcade_car, data::TableId::car_variant}) {
        const auto record = db().record(table, id);
        if (record && record->size() >= 16) {
            id = ByteView(*record).u64(8);
            break;
        }
    }
    const auto car = db().record(data::TableId::car, id);
    if (!car || car->size() < 248) return true;
    return !data::car_region_offered((*car)[247], data->language);
}

// Looks the class up in upper case, so "b" finds "B". The pointers lead into data->arcade_cars and
// last only until that list changes or is loaded again.
std::vector<const VxData::ArcadeCar*> VxMode::arcade_cars(const std::string& arcade_class) const {
    std::string upper = arcade_class;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<const VxData::ArcadeCar*> cars;
    const auto it = data->arcade_cars.find(upper);
    if (it == data->arcade_cars.end()) return cars;
    for (const VxData::ArcadeCar& car : it->second)
        if (car.level <= kCarLevels && arcade_car_level_open(car.level) && !arcade_car_region_hidden(car.label))
            cars.push_back(&car);
    return cars;
}

std::int32_t VxMode::arcade_best(std::int32_t difficulty, std::int32_t course) const {
    const std::int32_t k = arcade_course_count();
    if (difficulty < 0 || difficulty >= kDifficulties || course < 0 || course >= k) return kArcadeNoPosition;
    // One row per difficulty, one column per course: with 20 courses, course 3 at difficulty 2 is
    // at 3 + 2 * 20 = 43.
    return state.arcade_best[static_cast<std::size_t>(course + difficulty * k)];
}

// A win at a harder difficulty also counts for an easier one, but only up to 2: a win at 3 alone
// gives false.
bool VxMode::arcade_won_at_least(std::int32_t course, std::int32_t difficulty) const {
    if (course < 0 || course >= arcade_course_count() || difficulty > 2) return false;
    for (std::int32_t d = std::max(difficulty, 0); d <= 2; ++d)
        if (arcade_best(d, course) == 0) return true;
    return false;
}

bool VxMode::arcade_group_won(std::int32_t level, std::int32_t difficulty) const {
    const auto* list = single_races();
    if (list == nullptr) return false;
    bool any = false;
    for (std::int32_t i = 0; i < arcade_course_count(); ++i) {
        if ((*list)[static_cast<std::size_t>(i)].level != level) continue;
        if (!arcade_won_at_least(i, difficulty)) return false;
        any = true;
    }
    // Still false when no counted course has the level, so an empty group never passes as won.
    return any;
}

bool VxMode::arcade_all_won_at(std::int32_t difficulty) const {
    if (difficulty < 0 || difficulty >= kDifficulties) return false;
    const std::int32_t k = arcade_course_count();
    // Without this an empty course list would count as fully won and open both endings.
    if (k == 0) return false;
    for (std::int32_t i = 0; i < k; ++i)
        if (arcade_best(difficulty, i) != 0) return false;
    return true;
}

bool VxMode::arcade_ending_open() const {
    return league_complete("beginner") || league_complete("amateur") || league_complete("pro") ||
           arcade_all_won_at(0) || arcade_all_won_at(1) || arcade_all_won_at(2) || arcade_all_won_at(3);
}

// Leaves out the beginner league and difficulty 0, so whoever passes this test also passes
// arcade_ending_open.
bool VxMode::arcade_long_ending_open() const {
    return league_complete("amateur") || league_complete("pro") || arcade_all_won_at(1) || arcade_all_won_at(2) ||
           arcade_all_won_at(3);
}

VxMode::ArcadeOutcome VxMode::arcade_single_race(const std::string& difficulty_code, const std::string& course,
                                                 std::int32_t position) {
    ArcadeOutcome outcome;
    const std::int32_t d = arcade_difficulty(difficulty_code);
    const std::int32_t i = arcade_course_index(course);
    if (d < 0 || position < 0 || i < 0) return outcome;
    outcome.recorded = true;
    // A repeated win adds a trophy each time, even though it can't improve the best position and
    // so runs no unlock pass. Difficulty 2 sets bit 14.
    if (position == 0) {
        ++state.trophies;
        state.arcade_extra |= 1u << (12 + d);
    }
    std::int32_t& best = state.arcade_best[static_cast<std::size_t>(i + d * arcade_course_count())];
    if (position < best) {
        // Has to be stored before the pass, which reads the table again through arcade_best.
        best = position;
        outcome.improved = true;
        arcade_unlock_pass(outcome);
    }
    return outcome;
}

void VxMode::arcade_unlock_pass(ArcadeOutcome& outcome) {
    const auto* list = single_races();
    if (list == nullptr || list->empty()) return;
    std::int32_t top = 0;
    for (const VxData::ArcadeCourse& course : *list) top = std::max(top, course.level);
    const std::int32_t k = arcade_course_count();
    // Whether some numbered course has the level and all of them pass.
    const auto group = [&](std::int32_t level, auto&& pass) {
        bool any = false;
        for (std::int32_t i = 0; i < k; ++i) {
            if ((*list)[static_cast<std::size_t>(i)].level != level) continue;
            if (!pass(i)) return false;
            any = true;
        }
        return any;
    };

    // One result can raise several levels. With top 3 and level 2 reached, if the courses of
    // levels 2 and 3 are all won, the value goes to 3 and then 4, and the loop ends because level
    // 3 is the top.
    if (top >= state.arcade_value) {
        for (;;) {
            const std::int32_t level = state.arcade_value;
            if (!group(level, [&](std::int32_t i) { return arcade_won_at_least(i, 0); })) break;
            // Keeps the signed addition below from overflowing.
            if (level == std::numeric_limits<std::int32_t>::max()) break;
            state.arcade_value = level + 1;
            ++outcome.levels_raised;
            if (level >= top) break;
        }
    }

    const auto open = [&](std::int32_t flag) {
        // Reports only levels that were closed until now, so later passes don't announce them
        // again.
        if (!state.arcade_flags[static_cast<std::size_t>(flag)]) outcome.opened_car_levels.push_back(flag + 1);
        state.arcade_flags[static_cast<std::size_t>(flag)] = true;
    };
    for (std::int32_t level = 0; level < 6; ++level)
        if (group(level, [&](std::int32_t i) { return arcade_best(1, i) == 0; })) open(level);
    // Difficulty 2 opens two car levels per course level: winning all of course level 3 sets flags
    // 9 and 3, which are car levels 10 and 4.
    for (std::int32_t level = 0; level < 6; ++level)
        if (group(level, [&](std::int32_t i) { return arcade_best(2, i) == 0; })) {
            open(level + 6);
            open(level);
        }
}

} // namespace torv::game
