#pragma once

// The settings a third-game car has out of the showroom, read from the database records of
// its fitted parts. A group of values is taken only from a record found and long enough;
// otherwise its values stay 0 (1 for the brake controller levels). Database exceptions pass
// through; nothing else fails.
//
// Threads: reads the database only; any thread.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <string>

namespace torv::sim {

// The label is accepted and not used.
CarSettings stock_settings(const data::CarDatabase& db, const std::string& label, const data::Parts& parts);

} // namespace torv::sim
