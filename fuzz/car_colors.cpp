// The car colour table on arbitrary bytes: parse never throws, and every query over what it
// kept answers within its range.

#include "engine/base/vxdt_table.h"
#include "engine/third_game_cars/car_colors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

// Parses the input as a colour table and aborts when an accepted table is empty or a lookup breaks
// its range. Fixed keys and one made of the input's first bytes, at most eight, go through the
// lookups even after a refused parse, so those must hold on whatever the table then has.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::race::CarColors table;
    const bool ok = table.parse(std::span(data, size));
    if (ok && table.ids_by_car.empty()) std::abort();
    const std::string keys[] = {"", "skyline", "mod:a", std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8)};
    for (const std::string& key : keys) {
        const auto* ids = table.ids(key);
        const int length = ids == nullptr ? 0 : static_cast<int>(ids->size());
        for (int position = -1; position <= length && position < 64; ++position) {
            const std::uint32_t id = table.id_at(key, position);
            if ((position < 0 || position >= length) && id != torv::race::kNoColor) std::abort();
            const int index = table.index_of(key, id);
            // An id may stand twice in a list: with 5, 9, 5 position 2 may answer index 0, but
            // never a later one.
            if (position >= 0 && position < length && (index < 0 || index > position)) std::abort();
            (void)table.rgb(id);
        }
    }
    for (const auto& [hash, ids] : table.ids_by_car)
        for (const std::uint32_t id : ids) (void)table.rgb(id);
    return 0;
}
