#pragma once

// The opponent pick of arcade-style races: what the caller knows of the player's car and the
// candidates, and the pick that draws from the menus' random generator. This form keeps the
// last input it was given, draws one number per opponent and answers the opponents set in
// `chosen` (at most five, and at most the input's count).
//
// Threads: the Runtime's thread.

#include "engine/base/ee_float.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {
struct ProgramRandom;
}

namespace kelv::menu::opponents {

inline constexpr std::int32_t kMaxOpponents = 5;

struct PickInput {
    std::string player_code;
    std::int32_t player_category = 0;
    torv::ee::F player_evaluation{0};
    std::vector<std::string> candidates;
    torv::ee::F first_tuning{0};
    torv::ee::F second_tuning{0x3B03126Eu}; // 0.002
    std::int32_t count = 5;
    bool dirt_race = false;
    std::function<bool(const std::string&, std::int32_t&)> category_of;
    std::function<torv::ee::F(const std::string&)> stock_evaluation_of;
    std::function<std::int32_t(const std::string&)> dirt_ability_of;
    std::function<std::int32_t(const std::string&)> paint_count_of;
};

struct Opponent {
    std::string code;
    std::int32_t value = 0;
};

std::vector<Opponent> pick(const PickInput& input, ProgramRandom& random);

// What this form keeps and answers.
struct PickRecord {
    std::optional<PickInput> last_input;
    std::vector<Opponent> chosen;
};
PickRecord& pick_record();

} // namespace kelv::menu::opponents
