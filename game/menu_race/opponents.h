#pragma once

// The opponent pick of arcade-style races, as the console game makes it: the candidates whose
// category suits the player's car, ordered by strength (console floats, the console game's
// quicksort), a window around the player's strength, distinct places drawn in it from the
// menus' random generator, optionally moved on to cars fit for dirt, and a paint for each.
// The same generator state gives the same cars in the same order.
//
// Strengths compare by the console order: all zeros (any pattern with a zero exponent field)
// are equal. Empty callables are skipped as `pick` says; only `dirt_places` called with an
// empty callable throws std::bad_function_call.
//
// Threads: the Runtime's thread.

#include "engine/base/ee_float.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelv::menu {
struct ProgramRandom;
}

namespace kelv::menu::opponents {

inline constexpr std::int32_t kMaxOpponents = 5;

struct Candidate {
    std::string label;
    torv::ee::F value{0};
};

struct PickInput {
    std::string player_code;
    std::int32_t player_category = 0;
    torv::ee::F player_evaluation{0};
    std::vector<std::string> candidates;
    torv::ee::F first_tuning{0};                // added to the player's strength
    torv::ee::F second_tuning{0x3B03126Eu};     // half the window's width (0.002)
    std::int32_t count = 5;                     // opponents asked for; at most 5 are drawn
    bool dirt_race = false;
    // Writes the candidate's category and answers true when it is known.
    std::function<bool(const std::string&, std::int32_t&)> category_of;
    std::function<torv::ee::F(const std::string&)> stock_evaluation_of;
    // Below 0 stops the dirt adjustment, 0 unfit for dirt, above 0 fit.
    std::function<std::int32_t(const std::string&)> dirt_ability_of;
    std::function<std::int32_t(const std::string&)> paint_count_of;
};

// One chosen car: its label and the paint number drawn for it.
struct Opponent {
    std::string code;
    std::int32_t value = 0;
};

// The category modulo 100 (truncated toward zero), a remainder of 3 giving 0.
std::int32_t match_category(std::int32_t category);
// Both are match_category results: equal, or a category-2 player meeting a category-1 car.
bool category_allowed(std::int32_t player, std::int32_t candidate);

// Strongest first, with the console game's quicksort (not stable from 7 elements on).
void sort(std::vector<Candidate>& list);

// Halves [lo, hi) toward the last index whose value is at least `target` on a descending
// list; lo when there is none. Element lo itself is never examined.
std::int32_t search(const std::vector<Candidate>& list, std::int32_t lo, std::int32_t hi, torv::ee::F target);

// `count` places drawn without repeats from [first, end), never `exclude`; slots that could
// not be filled hold -1. One generator step per attempt; none when count < 1.
std::vector<std::int32_t> draw(ProgramRandom& random, std::int32_t first, std::int32_t end, std::int32_t count,
                               std::int32_t exclude);

// Moves each place on to the first car from it that is fit for dirt and not `skip`; a
// negative place, the end of the list or a negative check ends the whole adjustment.
void dirt_places(std::vector<std::int32_t>& places, const std::vector<Candidate>& list, std::int32_t skip,
                 const std::function<std::int32_t(const std::string&)>& dirt_check);

// The chosen cars, the weakest (highest list index) first. The k-th car takes the k-th paint
// drawn, which was drawn for the k-th drawn place and may exceed this car's paint count.
std::vector<Opponent> pick(const PickInput& input, ProgramRandom& random);

} // namespace kelv::menu::opponents
