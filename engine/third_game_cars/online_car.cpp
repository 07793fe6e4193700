#include "engine/third_game_cars/online_car.h"

namespace torv::game {

std::optional<data::Parts> online_car_parts(const data::CarDatabase&, const OnlineCar&) { return std::nullopt; }

std::optional<sim::CarSettings> online_car_settings(const data::CarDatabase&, const OnlineCar&) { return std::nullopt; }

} // namespace torv::game
