#include "game/menu_actors/car_model.h"

namespace kelv::menu {

std::shared_ptr<CarModelObject> make_car_model_object(std::function<std::uint64_t()> clock) {
    return std::make_shared<CarModelObject>(std::move(clock));
}

} // namespace kelv::menu
