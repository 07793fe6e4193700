#pragma once

// Small career rules that the race side and the result booking share: a place's
// championship points, a championship's race count, the grid by power-to-weight ratio and
// a race's wear on a garage car. Plain values; the menus' thread.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelv::menu {

class Database;
struct CarRecord;

// The signed byte of the program's points table for `place` (0 the winner to 5); 0 for
// another place or without the program's tables.
std::int32_t championship_points(Database& database, std::int32_t place);

// The races of a championship: the decimal number of the two characters that begin four
// before the end of `code` (white space and a sign first allowed, reading stops at a
// non-digit); 0 for a code shorter than 6 characters or without digits.
std::int32_t series_race_count(std::string_view code);

// Adds a race's `distance` to a garage car: the odometer (at most 100,000,000; a negative
// or NaN distance adds 0) and, unless the car is wear-exempt or the program's tables are
// missing, the engine mileage, oil and body conditions up to the program's limits.
void add_distance(Database& database, CarRecord& record, float distance);

// Grid places from the entrants' weights and powers (entrant 0 the player, who starts
// last): lowest weight per unit of power first, ties in list order; one place per entrant
// of the shorter list.
std::vector<std::int32_t> championship_grid_places(const std::vector<std::int32_t>& weights,
                                                   const std::vector<std::int32_t>& powers);

} // namespace kelv::menu
