#include "engine/third_game_cars/online_car.h"

namespace torv::game {

std::vector<std::uint8_t> encode_online_car(const OnlineCar&) { return {}; }
std::optional<OnlineCar> decode_online_car(std::span<const std::uint8_t>) { return std::nullopt; }
std::vector<std::uint8_t> encode_online_car_extra(const OnlineCarExtra&) { return {}; }
std::optional<OnlineCarExtra> decode_online_car_extra(std::span<const std::uint8_t>) { return std::nullopt; }
bool package_hash(std::string_view) { return false; }
std::string filter_car_name(std::string_view) { return {}; }
std::string settings_text(const sim::CarSettings&) { return {}; }
std::optional<sim::CarSettings> settings_from_text(std::string_view) { return std::nullopt; }

} // namespace torv::game
