#pragma once

// An arcade car of the third game: its arcade_car record found by label (also stored as "_"
// and the label), the tyres its course calls for and its host car spec. Tyre kinds: 10 the
// normal arcade set, 11 the other set, 12 on dirt courses (category 2), the kind + 13 on
// category-1 courses; the tyre rows are "ft_" / "rt_" + the car label + "_" + the letter
// 'a' + kind, and a missing row keeps the record's own tyre.
//
// Errors, written to `error` when it is given: "not an arcade car: <label>", or the car spec
// builder's message.
//
// Threads: reads the database only; any thread.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/car_spec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace torv::race {

struct ArcadeCar {
    std::string name; // the record's label, with its underscore when it has one
    std::string car;  // the database car label
    std::int32_t tire = 10;
    sim::CarSpec spec;
};

// Kind 11 when `tires` is 1, else 10.
std::optional<ArcadeCar> arcade_car(const data::CarDatabase& database, const std::string& label, int tires,
                                    const std::string& course, std::string* error = nullptr);
std::optional<ArcadeCar> arcade_car_on(const data::CarDatabase& database, const std::string& label, int tire,
                                       const std::string& course, std::string* error = nullptr);

} // namespace torv::race
