#pragma once

// What builds the player's mod car and mod maker sets (game/db/mod_car_set.h) from the
// listings: the builders a database is handed.

#include "game/db/mod_car_set.h"

#include <map>
#include <string>
#include <string_view>

namespace kelv::db {

// The set of the listing's cars ("mods/.cars": mod id, tab, path, one a line; only paths in
// a "cars" folder). Every file gets one status: first the read definitions in list order (a
// later one of a label replaces an earlier: "replaced by <path>"), then the files that gave
// none ("the file is not read" for one that cannot be read or holds over 1 MiB, else the
// reader's error). A car whose builder fails leaves the set as it was before it. Reader
// warnings come before the builder's. Only exceptions of the database leave the call.
ModCars build_mod_cars(SpecDb& db, std::string_view listing, const std::map<int, std::string>& makers);
// Only the listing's files that `current` has no status of, with ids clear of its rows; a
// definition of a label `current` built fails ("a car of that label is in the game already
// ...").
ModCars build_more_mod_cars(SpecDb& db, std::string_view listing, const std::map<int, std::string>& makers,
                            const ModCars& current);
// The maker files of the listing (mod_maker_file.h), into a copy of `current` (may be null),
// numbered above the game's makers and tuners; files it already reported are not read again.
ModMakers read_mod_makers(std::string_view listing, const std::map<int, std::string>& makers,
                          const std::map<int, std::string>& tuners, const std::map<int, std::string>& countries,
                          const ModMakers* current);

// The real builders, for the code that opens the disc's database.
inline ModBuilders standard_mod_builders() { return {&build_mod_cars, &build_more_mod_cars, &read_mod_makers}; }

} // namespace kelv::db
