#include "engine/net/game_version.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using torv::net::GameVersion;

TEST(GameVersion, TextIsMajorMinorPatch) {
    EXPECT_EQ(GameVersion{}.to_string(), "0.0.0");
    EXPECT_EQ((GameVersion{1, 12, 3}.to_string()), "1.12.3");
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ((GameVersion{top, 0, top}.to_string()), "4294967295.0.4294967295");
}

TEST(GameVersion, EqualOnlyWhenEveryPartIs) {
    EXPECT_EQ((GameVersion{1, 2, 3}), (GameVersion{1, 2, 3}));
    EXPECT_NE((GameVersion{1, 2, 3}), (GameVersion{1, 2, 4}));
    EXPECT_NE((GameVersion{1, 2, 3}), (GameVersion{1, 3, 3}));
    EXPECT_NE((GameVersion{1, 2, 3}), (GameVersion{2, 2, 3}));
}

} // namespace
