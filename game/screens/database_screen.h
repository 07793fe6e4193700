#pragma once

// The car database screen's catalogue source: how the catalogue is built (on the screen's
// own task) and how its per-car answers are asked. Empty members take the disc's catalogue
// and its own queries; tests put catalogues filled in code, failing or blocking builds and
// counting queries in their place. Main thread, except `build`, which runs on the task.

#include "game/app/screen.h"
#include "game/menu_catalogue/car_database.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv {

class App;

struct DatabaseSource {
    using Catalogue = menu::CarDatabase;
    std::function<std::unique_ptr<Catalogue>()> build;
    std::function<std::vector<Catalogue::Row>(Catalogue&, const std::string&)> specs;
    std::function<std::optional<Catalogue::Curve>(Catalogue&, const std::string&)> curve;
    std::function<std::vector<Catalogue::PartKind>(Catalogue&, const std::string&)> upgrades;
    std::function<std::vector<Catalogue::Event>(Catalogue&, const std::string&)> events;
};

ScreenPtr make_database_screen(App& app, DatabaseSource source);

// What the screen says when its catalogue could not be built, and logs under "Car database".
std::string database_failure(const std::exception& error);

// The list order of the screen: positions into `cars`, sorted stably from their order now by
// maker (0), name (1), power (2, highest first), price (3, highest first) or year (4), each
// then by name, bytewise. An order of another size starts over as 0, 1, 2 ...
void sort_cars(std::vector<std::uint64_t>& order, const std::vector<menu::CarDatabase::Car>& cars,
               std::int32_t sort);

} // namespace kelv
