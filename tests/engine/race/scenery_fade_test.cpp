/*
 * Checks how scenery pieces fade in and out as the list of visible pieces changes. Each update
 * takes a list, the eye and the elapsed seconds, and moves a level per piece by elapsed / 0.6
 * towards 1 or 0. The level then decides whether a piece is opaque, in one of 15 groups or not
 * drawn. A first list, a missing list before this one or a long eye move skips the fade.
 */
#include "engine/race/scenery_fade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using torv::race::SceneryFade;
using Pieces = std::vector<std::uint16_t>;

// Most updates pass this same eye, so that no move of the eye counts as a jump.
constexpr SceneryFade::Vec3 kEye{0, 0, 0};

// The group a piece is drawn in (0 to 14), 15 for opaque, -1 for not drawn.
int drawn_in(const SceneryFade& f, std::uint16_t piece) {
    const auto has = [piece](const Pieces& list) { return std::find(list.begin(), list.end(), piece) != list.end(); };
    if (has(f.opaque())) return 15;
    for (std::size_t k = 0; k < f.groups().size(); ++k)
        if (has(f.groups()[k].pieces)) return static_cast<int>(k);
    return -1;
}

TEST(SceneryFade, FirstListShowsEveryPieceAtOnce) {
    SceneryFade f;
    const Pieces list{3, 9, 1};
    f.update(&list, kEye, 0.01f);
    EXPECT_EQ(f.opaque(), (Pieces{3, 9, 1}));
    ASSERT_EQ(f.groups().size(), 15u);
    for (std::size_t k = 0; k < 15; ++k) {
        EXPECT_FLOAT_EQ(f.groups()[k].level, static_cast<float>(k + 1) / 16);
        EXPECT_TRUE(f.groups()[k].pieces.empty());
    }
    // Levels are indexed by piece number, so the highest piece, 9, needs ten entries.
    EXPECT_EQ(f.levels().size(), 10u);
}

TEST(SceneryFade, EnteringPieceFadesInThroughGroupSeven) {
    SceneryFade f;
    const Pieces before{1}, after{1, 4};
    f.update(&before, kEye, 0);
    f.update(&after, kEye, 0.3f);
    // 0.3 s of the 0.6 s fade gives 0.5. The group is the truncated a minus 1, so 8 falls in group
    // 7.
    EXPECT_FLOAT_EQ(f.levels()[4], 0.5f);
    EXPECT_EQ(drawn_in(f, 4), 7);  // a = 0.5 x 16 + 0.5 = 8
    EXPECT_EQ(drawn_in(f, 1), 15);
    f.update(&after, kEye, 0.3f);
    EXPECT_EQ(drawn_in(f, 4), 15);
}

TEST(SceneryFade, LeavingPieceFadesOutOverSixTenths) {
    SceneryFade f;
    const Pieces both{1, 2}, one{1};
    f.update(&both, kEye, 0);
    f.update(&one, kEye, 0.15f);
    EXPECT_EQ(f.fading(), (Pieces{2}));
    EXPECT_FLOAT_EQ(f.levels()[2], 0.75f);
    EXPECT_EQ(drawn_in(f, 2), 11);  // a = 12.5 truncated
    f.update(&one, kEye, 0.3f);
    // 0.3 s more takes 0.5 off 0.75. 0.25 x 16 + 0.5 = 4.5 truncates to 4, which is group 3.
    EXPECT_FLOAT_EQ(f.levels()[2], 0.25f);
    EXPECT_EQ(drawn_in(f, 2), 3);
    f.update(&one, kEye, 0.15f);
    EXPECT_EQ(f.levels()[2], 0.0f);
    EXPECT_EQ(drawn_in(f, 2), -1);
    EXPECT_TRUE(f.fading().empty());
    // Coming back while fading takes it out of the fading list.
    f.update(&both, kEye, 0.12f);
    f.update(&one, kEye, 0.06f);
    EXPECT_EQ(f.fading(), (Pieces{2}));
    f.update(&both, kEye, 0.06f);
    EXPECT_TRUE(f.fading().empty());
}

TEST(SceneryFade, TheSameListObjectTwiceStartsNoFade) {
    SceneryFade f;
    Pieces list{1, 2, 3};
    f.update(&list, kEye, 0);
    // The contents change but the address stays, and the address decides whether a fade starts.
    // Pieces 2 and 3 vanish at once.
    list = {1};
    f.update(&list, kEye, 0.1f);
    EXPECT_TRUE(f.fading().empty());
    EXPECT_EQ(drawn_in(f, 2), -1);
    // A copy of the old contents was kept: a new list object now compares with {1}.
    const Pieces other{5};
    f.update(&other, kEye, 0.1f);
    EXPECT_EQ(f.fading(), (Pieces{1}));
}

TEST(SceneryFade, NoListThenOneNearbyIsStillAJump) {
    SceneryFade f;
    const Pieces a{1}, b{2};
    f.update(&a, kEye, 0);
    // A null list drops all levels, so the next list appears at full strength although the eye
    // moved only 0.5.
    f.update(nullptr, kEye, 0.01f);
    EXPECT_TRUE(f.levels().empty());
    EXPECT_TRUE(f.opaque().empty());
    f.update(&b, {0.5f, 0, 0}, 0.01f);
    EXPECT_EQ(f.opaque(), (Pieces{2}));
    EXPECT_TRUE(f.fading().empty());
}

TEST(SceneryFade, EyeMoveOfTwentyIsAJump) {
    for (const float move : {19.99f, 20.0f}) {
        SceneryFade f;
        const Pieces a{1}, b{2};
        f.update(&a, kEye, 0);
        f.update(&b, {0, move, 0}, 0.06f);
        const bool jump = move >= 20;
        // The bound itself is a jump. Below it, 0.06 s is a tenth of the fade: piece 2 gets 0.1 x
        // 16 + 0.5 = 2.1, group 1, and piece 1 gets 0.9 x 16 + 0.5 = 14.9, group 13.
        EXPECT_EQ(drawn_in(f, 2), jump ? 15 : 1) << move;
        EXPECT_EQ(f.fading().empty(), jump) << move;
        EXPECT_EQ(drawn_in(f, 1), jump ? -1 : 13) << move;
    }
}

TEST(SceneryFade, NegativeElapsedCountsAsZero) {
    SceneryFade f;
    const Pieces a{1}, b{1, 2};
    f.update(&a, kEye, 0);
    f.update(&b, kEye, -5);
    EXPECT_EQ(f.levels()[2], 0.0f);
    // Level 0 gives a = 0.5, which truncates to 0: no group, so the piece is not drawn yet.
    EXPECT_EQ(drawn_in(f, 2), -1);
    EXPECT_EQ(drawn_in(f, 1), 15);
    // Not a number counts as 0 too.
    f.update(&b, kEye, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.levels()[2], 0.0f);
    EXPECT_EQ(drawn_in(f, 2), -1);
    // A normal step still gives 0.5, so neither bad time left a trace in the level.
    f.update(&b, kEye, 0.3f);
    EXPECT_FLOAT_EQ(f.levels()[2], 0.5f);
}

} // namespace
