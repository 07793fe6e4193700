#pragma once

// The facts the lobby car rules test of an online car, worked out against the local car
// database and, for arcade class lists, the career data.
//
// Threads: reads the database and the career data only; any thread.

#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_cars/online_car.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_saves/car_rules.h"

namespace torv::game {

// Without career data an arcade car has no class list. A car whose base car is not here is
// known only as a mod car or not.
CarFacts online_car_facts(const data::CarDatabase& db, const VxData* data, const OnlineCar& car);

} // namespace torv::game
