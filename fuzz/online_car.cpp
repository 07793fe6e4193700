// Online car records, their extra wheel records and settings texts on arbitrary bytes: nothing
// throws, and whatever is accepted re-encodes to bytes that decode to the same record.

#include "engine/third_game_cars/online_car.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto car = torv::game::decode_online_car(bytes)) {
        if (car->label.empty() || car->tires < -1 || car->tires > 11) std::abort();
        const auto again = torv::game::decode_online_car(torv::game::encode_online_car(*car));
        if (!again || *again != *car) std::abort();
        if (torv::game::settings_from_text(torv::game::settings_text(car->settings)) != car->settings) std::abort();
    }
    if (const auto extra = torv::game::decode_online_car_extra(bytes)) {
        const auto again = torv::game::decode_online_car_extra(torv::game::encode_online_car_extra(*extra));
        if (!again || *again != *extra) std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto settings = torv::game::settings_from_text(text)) {
        if (torv::game::settings_from_text(torv::game::settings_text(*settings)) != settings) std::abort();
    }
    return 0;
}
