#pragma once

// The files the entrant reports' harness cuts its input into, in order, for the harness and
// the seed maker: the car, parts, settings, entrant, race and course lists and tables, the
// engine labels, both variation tables, every part table, then "race" (the race file of every
// race) and "(program)" (the program's table window).

#include "game/db/parts.h"

#include <string>
#include <vector>

namespace kelv::fuzz {

inline const std::vector<std::string>& entrant_files() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out{"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt",
                                     "DEFAULT_PARAM.idi", "DEFAULT_PARAM.dbt", "ENEMY_CARS.idi", "ENEMY_CARS.dbt",
                                     "RACE.idi", "RACE.dbt", "COURSE.idi", "ENGINE.idi",
                                     "VARIATIONamerican.dbt", "CAR_VARIATION_american.dbt"};
        for (std::size_t k = 1; k < kelv::db::PartTable::kNames.size(); ++k)
            out.push_back(std::string(kelv::db::PartTable::kNames[k]) + ".dbt");
        out.insert(out.end(), {"race", "(program)"});
        return out;
    }();
    return names;
}

} // namespace kelv::fuzz
