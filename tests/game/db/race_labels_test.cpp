#include "game/db/race_labels.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kelv::db {
namespace {

TEST(RaceLabels, TheCodeThenTheRegionPrefixThenTheJapanesePrefix) {
    struct Case {
        const char* code;
        const char* region;
        std::array<std::string, 3> labels;
    };
    const Case cases[] = {
        {"r_cup", "uk", {"r_cup", "ukr_cup", "jpr_cup"}},
        // Nothing merges when the region is "jp" already.
        {"r_cup", "jp", {"r_cup", "jpr_cup", "jpr_cup"}},
        {"r_cup", "", {"r_cup", "usr_cup", "jpr_cup"}},
        {"", "uk", {"", "uk", "jp"}},
        {"", "", {"", "us", "jp"}},
        // Not trimmed, not lowered: a prefixed code gets a second prefix.
        {"usr_cup", "us", {"usr_cup", "ususr_cup", "jpusr_cup"}},
        {"jpR Cup ", "us", {"jpR Cup ", "usjpR Cup ", "jpjpR Cup "}},
    };
    for (const Case& c : cases) EXPECT_EQ(race_labels(c.code, c.region), c.labels) << c.code << " / " << c.region;
}

} // namespace
} // namespace kelv::db
