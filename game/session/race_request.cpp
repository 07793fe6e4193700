/*
 * Keeps the grid's three parallel lists and the player's own car fields in step. Writing entry 0
 * with a car also updates the player's fields, and reading entry 0 falls back to them while the
 * list has no car there.
 */
#include "game/session/race_request.h"

#include <algorithm>

namespace kelv::menu {

void RaceRequest::set_entry(std::int32_t index, const std::string& car, std::int32_t color, const std::string& enemy) {
    if (index < 0 || index > kMaxEntryIndex) return;
    const auto size = static_cast<std::size_t>(index) + 1;
    if (entry_cars.size() < size) entry_cars.resize(size);
    if (entry_colors.size() < size) entry_colors.resize(size, 0);
    if (entry_enemies.size() < size) entry_enemies.resize(size);
    // The three lists grow together; keep them equally long if one was changed by hand.
    const std::size_t longest = std::max({entry_cars.size(), entry_colors.size(), entry_enemies.size()});
    // With lengths 2, 5 and 2 and index 1, all three become 5, so no existing entry is lost.
    entry_cars.resize(longest);
    entry_colors.resize(longest, 0);
    entry_enemies.resize(longest);
    entry_cars[index] = car;
    entry_colors[index] = color;
    entry_enemies[index] = enemy;
    // An empty car leaves the player's car as it was, so entry_car(0) still finds one.
    if (index == 0 && !car.empty()) {
        car_code = car;
        car_color = color;
        car_enemy = enemy;
    }
}

std::string RaceRequest::entry_car(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entry_cars.size()) return index == 0 ? car_code : std::string();
    if (index == 0 && entry_cars[0].empty()) return car_code;
    return entry_cars[index];
}

} // namespace kelv::menu
