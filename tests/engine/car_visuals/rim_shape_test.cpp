#include "engine/car_visuals/rim_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace torv {
namespace {

TEST(RimShape, ValidityFollowsTheBoundsIncludingThem) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        RimShape shape;
        bool valid;
    };
    const Case cases[] = {
        {{1, 0, 1}, true},
        {{0.25f, -0.5f, 0.25f}, true},
        {{4, 0.5f, 4}, true},
        {{0.2499f, 0, 1}, false},
        {{4.001f, 0, 1}, false},
        {{1, -0.5001f, 1}, false},
        {{1, 0.5001f, 1}, false},
        {{1, 0, 0.24f}, false},
        {{1, 0, 4.5f}, false},
        {{nan, 0, 1}, false},
        {{1, nan, 1}, false},
        {{1, 0, inf}, false},
        {{-inf, 0, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid_rim_shape(c.shape), c.valid) << c.shape.depth << " " << c.shape.dish << " " << c.shape.lip;
}

TEST(RimShape, NewShapeIsTheIdentity) {
    RimShape shape;
    EXPECT_TRUE(is_identity(shape));
    shape.dish = -0.0f; // equal to 0 when compared as a number
    EXPECT_TRUE(is_identity(shape));
    shape.lip = 1.0000001f;
    EXPECT_FALSE(is_identity(shape));
}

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
    EXPECT_EQ(wrap_shaped_rim({}, RimShape{}).size(), kRimShapeHeaderBytes);
}

} // namespace
} // namespace torv
