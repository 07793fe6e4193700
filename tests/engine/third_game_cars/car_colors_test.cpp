#include "engine/third_game_cars/car_colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using torv::race::CarColors;
using torv::race::mod_paint_id;

TEST(CarColors, ModPaintIdsCarryTheCarAndThePaint) {
    struct Case {
        std::uint32_t car, paint, id;
    };
    const std::vector<Case> cases = {
        {0, 0, 0xF0000000u}, {1, 2, 0xF0001002u}, {0xFFFF, 0xFFF, 0xFFFFFFFFu}, {3, 0x1005, 0xF0003005u}, // paint cut to 12 bits
    };
    for (const Case& c : cases) EXPECT_EQ(mod_paint_id(c.car, c.paint), c.id) << c.car << " " << c.paint;
}

TEST(CarColors, AnEmptyTableKnowsNothing) {
    const std::vector<std::uint8_t> file(64, 0x11);
    const CarColors table = CarColors::parse(file);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.ids("skyline"), nullptr);
    EXPECT_EQ(table.index_of("skyline", 5), -1);
    EXPECT_EQ(table.id_at("skyline", 0), torv::race::kNoColor);
    EXPECT_EQ(table.rgb(5), 0u);
}

} // namespace
