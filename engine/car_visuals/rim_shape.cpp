/*
 * Builds a shaped rim in a new buffer and leaves the input untouched.
 */
#include "engine/car_visuals/rim_shape.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstring>

namespace torv {

std::vector<std::uint8_t> wrap_shaped_rim(std::span<const std::uint8_t> rim, const RimShape& shape) {
    std::vector<std::uint8_t> out(kRimShapeHeaderBytes + rim.size());
    std::memcpy(out.data(), kRimShapeMagic, sizeof kRimShapeMagic);
    const float fields[3] = {shape.depth, shape.dish, shape.lip};
    // The floats land at offsets 8, 12 and 16, ending where the 20-byte header does.
    for (int i = 0; i < 3; ++i) put_le32_at(out, 8 + 4 * i, std::bit_cast<std::uint32_t>(fields[i]));
    // An empty span may hold a null pointer, which memcpy must not receive.
    if (!rim.empty()) std::memcpy(out.data() + kRimShapeHeaderBytes, rim.data(), rim.size());
    return out;
}

} // namespace torv
