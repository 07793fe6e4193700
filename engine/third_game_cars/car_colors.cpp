#include "engine/third_game_cars/car_colors.h"

#include <algorithm>

namespace torv::race {

CarColors CarColors::parse(std::span<const std::uint8_t>) { return CarColors(); }

const std::vector<std::uint32_t>* CarColors::ids(const std::string& model) const {
    const auto it = models_.find(model);
    return it == models_.end() ? nullptr : &it->second;
}

int CarColors::index_of(const std::string& model, std::uint32_t id) const {
    const auto* list = ids(model);
    if (list == nullptr) return -1;
    const auto it = std::find(list->begin(), list->end(), id);
    return it == list->end() ? -1 : static_cast<int>(it - list->begin());
}

std::uint32_t CarColors::id_at(const std::string& model, int position) const {
    const auto* list = ids(model);
    if (list == nullptr || position < 0 || static_cast<std::size_t>(position) >= list->size()) return kNoColor;
    return (*list)[static_cast<std::size_t>(position)];
}

std::uint32_t CarColors::rgb(std::uint32_t id) const {
    const auto it = rgb_.find(id);
    return it == rgb_.end() ? 0 : it->second;
}

std::uint32_t mod_paint_id(std::uint32_t mod_index, std::uint32_t paint) {
    return kModPaintBase | (mod_index << 12) | (paint & 0xFFFu);
}

} // namespace torv::race
