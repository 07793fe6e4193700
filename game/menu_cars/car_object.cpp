#include "game/menu_cars/car_object.h"

#include "game/menu_game/game_natives.h"

namespace kelv::menu {

bool set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t) {
    record = CarRecord();
    return database.db && database.car(label);
}

script::Value make_car_value(GameNatives&, std::shared_ptr<CarHandle> handle) {
    return std::make_shared<CarObject>(std::move(handle))->as_value();
}

void install_car_class(GameNatives&, const std::shared_ptr<script::Module>&) {}

} // namespace kelv::menu
