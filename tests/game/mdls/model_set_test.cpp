#include "game/mdls/model_set.h"

#include "engine/base/error.h"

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

TEST(ModelSet, ConversionIsRefusedForNow) {
    std::vector<std::uint8_t> bytes(128, 0);
    try {
        (void)kelv::mdls::build_model(bytes, torv::vxm1::Options{}, kelv::mdls::Scene{}, "set");
        FAIL() << "a model set converted";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "MDLS: model set conversion not available");
    }
}

} // namespace
