#pragma once

// The lobby's rule test of an online car (the refusals of car_rules.h): a mod car is one whose
// facts say so, a ModCar record, or a garage car carrying a mod package hash.
//
// Pure function of its arguments; any thread.

#include "engine/third_game_cars/online_car.h"
#include "engine/third_game_saves/car_rules.h"

#include <string>

namespace torv::game {

// A ModCar record, or a garage car carrying a mod package hash.
bool is_online_mod_car(const OnlineCar& car);

bool car_meets_rules(const OnlineCar& car, const CarFacts& facts, const CarRules& rules, std::string* reason);

} // namespace torv::game
