/*
 * Checks where the menu cursor aims for a rectangle and an alignment, and how it travels there.
 * The aim call stores a target and sets the cursor moving; repeated ease calls first close the
 * distance, then turn it, until moving drops.
 */
#include "game/menu_pages/menu_cursor.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

struct TargetCase {
    int align;
    float x;
    float y;
    float angle;
};

class MenuCursorTargets : public ::testing::TestWithParam<TargetCase> {};

// The rectangle is drawn in by 2 on each side, giving x from 102 to 298 and y from 102 to 138,
// with its centre at (200, 120).
TEST_P(MenuCursorTargets, AimsAtThePointOfTheShrunkRectangle) {
    const CursorTarget t = cursor_target({100, 100, 200, 40}, GetParam().align);
    EXPECT_FLOAT_EQ(t.x, GetParam().x);
    EXPECT_FLOAT_EQ(t.y, GetParam().y);
    EXPECT_FLOAT_EQ(t.angle, GetParam().angle);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuCursorTargets,
                         ::testing::Values(TargetCase{0, 102, 120, 45}, TargetCase{1, 102, 138, 22.5f},
                                           TargetCase{2, 200, 138, 0}, TargetCase{3, 298, 138, -22.5f},
                                           TargetCase{4, 298, 120, -45}, TargetCase{5, 298, 102, 45},
                                           TargetCase{6, 200, 102, 45}, TargetCase{7, 102, 102, 45},
                                           TargetCase{8, 200, 120, -22.5f}, TargetCase{9, 298, 138, -22.5f}),
                         [](const auto& info) { return case_name("align " + std::to_string(info.param.align)); });

// The centre would be (710, -45); x is held at 640 and y at 0.
TEST(MenuCursor, TargetsStayOnTheScreen) {
    const CursorTarget t = cursor_target({690, -50, 40, 10}, 8);
    EXPECT_FLOAT_EQ(t.x, 640);
    EXPECT_FLOAT_EQ(t.y, 0);
}

TEST(MenuCursor, ClosesFifteenPercentAStepThenSnapsThenTurns) {
    MenuCursor cursor;
    cursor.aim({100, 100, 200, 40}, 8); // target (200, 120) at -22.5
    cursor.x = 190;
    cursor.y = 120;
    // One step covers 15% of the 10 left: 190 + 1.5 = 191.5.
    cursor.ease();
    EXPECT_FLOAT_EQ(cursor.x, 191.5f);
    EXPECT_FLOAT_EQ(cursor.angle, 0);
    int steps = 1;
    // The limit of 100 keeps a cursor that never snaps from hanging the test.
    while (cursor.x != 200 && steps < 100) {
        cursor.ease();
        ++steps;
        if (cursor.x != 200) { EXPECT_FLOAT_EQ(cursor.angle, 0); }
    }
    EXPECT_EQ(steps, 16); // 10 × 0.85^15 < 1 ≤ 10 × 0.85^14
    EXPECT_FLOAT_EQ(cursor.angle, -22.5f * 0.15f); // the snapping step already turns
    while (cursor.moving) cursor.ease();
    EXPECT_FLOAT_EQ(cursor.angle, -22.5f);
}

TEST(MenuCursor, AimsAgainOnlyWhenTheRectangleMovesOrTheAlignmentChanges) {
    MenuCursor cursor;
    cursor.aim({100, 100, 200, 40}, 8);
    cursor.moving = false;
    // A shift of 0.05 counts as no move. The next call still uses the shifted rectangle, hence
    // 100.05 + 2 = 102.05.
    cursor.aim({100.05f, 100, 200, 40}, 8);
    EXPECT_FALSE(cursor.moving);
    cursor.aim({100.05f, 100, 200, 40}, 1);
    EXPECT_TRUE(cursor.moving);
    EXPECT_FLOAT_EQ(cursor.target.x, 102.05f);
}

} // namespace
} // namespace kelv::test
