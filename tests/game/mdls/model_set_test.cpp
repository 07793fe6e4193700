#include "game/mdls/model_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ModelSet, IsMdlsNeedsTheMagicAndAWholeHeader) {
    std::vector<std::uint8_t> bytes(128, 0);
    bytes[0] = 'M';
    bytes[1] = 'D';
    bytes[2] = 'L';
    bytes[3] = 'S';
    EXPECT_TRUE(kelv::mdls::is_mdls(bytes));
    EXPECT_FALSE(kelv::mdls::is_mdls(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1)));
    bytes[3] = 'T';
    EXPECT_FALSE(kelv::mdls::is_mdls(bytes));
    EXPECT_EQ(kelv::mdls::Scene{}.scenery_color_scale, 1.0f);
}

} // namespace
