#include "game/mod_cars/mod_cars.h"

namespace kelv::db {

// The mod car set is not built yet: every listing gives an empty set.
ModCars build_mod_cars(SpecDb&, std::string_view, const std::map<int, std::string>&) { return {}; }

ModCars build_more_mod_cars(SpecDb&, std::string_view, const std::map<int, std::string>&, const ModCars&) {
    return {};
}

} // namespace kelv::db
