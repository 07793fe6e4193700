#pragma once

// The slot table behind the car's image copies and comparisons: one slot per visit of
// `fields`, in visit order. Internal to the exact car code and its tests.

#include "engine/sim/exact/car.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::exact::detail {

struct Slot {
    const char* name = nullptr;
    std::int32_t index = -1;
    std::uint32_t image_offset = 0;
    std::uint32_t width = 0; // 1, 2 or 4
    std::ptrdiff_t car_offset = 0;
    bool is_signed = false;
};

// Built once on first use; read-only afterwards.
const std::vector<Slot>& slots();

// Throws std::logic_error "car_fields: <name> at +0x<offset> is outside the record" when the
// member's bytes would end beyond the image.
void check_slot_range(const char* name, std::uint32_t image_offset, std::uint32_t width);

} // namespace torv::sim::exact::detail
