#include "engine/third_game_cars/online_car.h"

namespace torv::game {

std::string_view tire_type_name(std::int32_t) { return "?"; }
OnlineCar online_car_from_db(const data::CarDatabase&, const std::string&, std::uint8_t) { return {}; }
OnlineCar online_car_from_garage(const data::CarDatabase&, const GarageCar&) { return {}; }
OnlineCar online_car_from_arcade(const data::CarDatabase&, const std::string&, std::uint8_t) { return {}; }
const data::CarVariant* online_arcade_variant(const data::CarDatabase&, const std::string&) { return nullptr; }
std::optional<std::pair<std::uint64_t, std::uint64_t>> tire_records(const data::CarDatabase&, const std::string&,
                                                                    std::int32_t) {
    return std::nullopt;
}
std::optional<std::pair<std::uint64_t, std::uint64_t>> fitted_tires(const data::CarDatabase&, const std::string&,
                                                                    std::int32_t) {
    return std::nullopt;
}
std::vector<std::int32_t> online_tire_choices(const data::CarDatabase&, const OnlineCar&) { return {}; }
std::int32_t online_car_tires(const data::CarDatabase&, const OnlineCar&) { return -1; }
bool set_online_car_tires(const data::CarDatabase&, OnlineCar&, std::int32_t) { return false; }
std::optional<data::Parts> online_car_parts(const data::CarDatabase&, const OnlineCar&) { return std::nullopt; }
std::optional<sim::CarSettings> online_car_settings(const data::CarDatabase&, const OnlineCar&) { return std::nullopt; }
bool online_car_tunable(const data::CarDatabase&, const OnlineCar&) { return false; }
void set_online_car_settings(const data::CarDatabase&, OnlineCar&, const sim::CarSettings&) {}
bool online_car_racing_gearbox(const data::CarDatabase&, const OnlineCar&) { return false; }

} // namespace torv::game
