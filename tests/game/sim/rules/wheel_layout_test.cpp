#include "game/sim/rules/wheel_layout.h"
#include "game/sim/record.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using kelv::sim::rules::default_wheel_layout;

TEST(WheelLayout, DefaultIsTheFourWheelFallback) {
    constexpr auto layout = default_wheel_layout();
    static_assert(layout.wheels() == 4);
    std::array<std::uint8_t, 67> want{};
    want[1] = 4;
    want[2] = want[3] = want[4] = want[7] = want[8] = want[12] = 2;
    want[16] = want[21] = want[22] = want[28] = want[30] = want[59] = 1;
    want[61] = 3;
    want[62] = 2;
    EXPECT_EQ(layout.bytes, want);
}

static_assert(std::is_trivially_copyable_v<kelv::sim::rules::DriveExtra>);
static_assert(std::is_trivially_copyable_v<kelv::sim::Extra>);
static_assert(std::is_trivially_copyable_v<kelv::sim::Record>);

} // namespace
