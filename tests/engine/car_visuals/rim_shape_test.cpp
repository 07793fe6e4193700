/*
 * Pins the byte layout wrap_shaped_rim writes: an eight-byte magic, then depth, dish and lip as
 * floats, then the rim's own bytes unchanged.
 */
#include "engine/car_visuals/rim_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace torv {
namespace {

TEST(RimShape, WrapPutsMagicAndLittleEndianFloatsBeforeTheBytes) {
    const std::vector<std::uint8_t> rim = {'g', 'l', 'T', 'F', 0, 1, 2};
    const std::vector<std::uint8_t> out = wrap_shaped_rim(rim, RimShape{2.0f, -0.25f, 0.5f});
    const std::vector<std::uint8_t> expected = {
        'V', 'X', '3', 'R', 'I', 'M', '1', 0,
        0x00, 0x00, 0x00, 0x40, // 2.0
        0x00, 0x00, 0x80, 0xBE, // -0.25
        0x00, 0x00, 0x00, 0x3F, // 0.5
        'g', 'l', 'T', 'F', 0, 1, 2};
    EXPECT_EQ(out, expected);
    // An empty rim leaves the header alone: 8 + 3 × 4 bytes.
    EXPECT_EQ(wrap_shaped_rim({}, RimShape{}).size(), kRimShapeHeaderBytes);
}

} // namespace
} // namespace torv
