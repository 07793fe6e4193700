#include "game/menu_cars/mod_cars.h"

#include "game/menu_cars/menu_database.h"

#include <algorithm>

namespace kelv::menu {

ModPictureSize mod_picture_size(Runtime&, const std::string&) { return {}; }

void use_mod_makers(Database&) {}

void add_mod_cars_to_lists(Database& database, const std::shared_ptr<script::Module>& module) {
    auto& lists = database.car_lists;
    std::erase_if(lists, [](const auto& m) { return m.expired(); });
    if (std::none_of(lists.begin(), lists.end(), [&](const auto& m) { return m.lock() == module; }))
        lists.push_back(module);
}

} // namespace kelv::menu
