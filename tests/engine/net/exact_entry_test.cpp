// The entry bytes of a third-game exact car: each field cut to the bits the snapshot carries,
// the two flags as given. The test links the online library alone: the header needs nothing more.

#include "engine/net/exact_entry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ExactEntry, EachFieldKeepsTheBitsTheSnapshotCarries) {
    struct Case {
        std::uint8_t pedal_style;
        std::int8_t wheel_type, control;
        std::uint8_t driver_kind;
        bool a, b;
        torv::net::CarEntry entry;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, false, {0, 0, false, false, 0, 0}},
        {9, -3, 7, 0x35, true, false, {1, 5, true, false, 3, 5}},
        {7, 7, 1, 15, false, true, {7, 7, false, true, 1, 15}},
        {0xFF, -1, -1, 0xFF, true, true, {7, 7, true, true, 3, 15}},
        {8, 8, 4, 16, false, false, {0, 0, false, false, 0, 0}},
    };
    for (const Case& c : cases) {
        torv::sim::exact::Car car{};
        car.pedal_style = c.pedal_style;
        car.wheel_type = c.wheel_type;
        car.control = c.control;
        car.driver_kind = c.driver_kind;
        EXPECT_EQ(torv::race::car_entry(car, c.a, c.b), c.entry) << int(c.pedal_style) << " " << int(c.wheel_type);
    }
}

} // namespace
