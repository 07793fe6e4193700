// The gear lever's gate: where each gear sits, and the shifting hand's walk through the gate
// with its wait, its path along the middle row and its speed limits.

#include "game/driver/driver_state.h"

#include "engine/base/ee_float.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;

F fl(float v) { return ee::from_host(v); }

GearLayout h_gate(int first, int rest, int gears) { return {1, first, rest, gears}; }

TEST(GatePlace, SlotsColumnsAndRows) {
    struct Case {
        const char* name;
        GearLayout layout;
        std::int32_t gear;
        std::uint32_t across, row;
    };
    const std::uint32_t up = 0x3F800000u, down = 0xBF800000u, left = 0xBF000000u, right = 0x3F000000u;
    const std::uint32_t far_left = 0xBF800000u;
    const Case cases[] = {
        {"slot 1", h_gate(1, 0, 6), 1, left, up},
        {"slot 2", h_gate(1, 0, 6), 2, left, down},
        {"slot 3", h_gate(1, 0, 6), 3, 0, up},
        {"slot 4", h_gate(1, 0, 6), 4, 0, down},
        {"slot 5", h_gate(1, 0, 6), 5, right, up},
        {"slot 6", h_gate(1, 0, 6), 6, right, down},
        {"slot 7", h_gate(1, 0, 7), 7, 0x3F800000u, up},
        {"above the gears: top gear's slot", h_gate(1, 0, 5), 9, right, up},
        {"neutral: rest slot 0", h_gate(1, 0, 6), 0, far_left, down},
        {"reverse: rest slot -1", h_gate(1, -1, 6), -1, far_left, up},
        {"rest slot -2", h_gate(1, -2, 6), -3, 0xBFC00000u, down},
        {"first gear in slot 3", h_gate(3, 0, 5), 1, 0, up},
        {"very low gear", h_gate(1, -1, 6), INT32_MIN, far_left, up},
        {"sequential reverse", {4, 1, 1, 6}, -1, 0, up},
        {"sequential neutral", {4, 1, 1, 6}, 0, 0, up},
        {"sequential forward", {4, 1, 1, 6}, 3, 0, down},
        {"no lever", {0, 1, 0, 6}, 3, 0, 0},
        {"other lever", {2, 1, 0, 6}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        F across = fl(9), row = fl(9);
        gate_place(c.layout, c.gear, across, row);
        EXPECT_EQ(across.bits, c.across) << c.name;
        EXPECT_EQ(row.bits, c.row) << c.name;
    }
}

struct Hand {
    GearLayout layout = h_gate(1, 0, 6);
    F across{}, row{}, across_speed{}, row_speed{}, wait{}, tilt{}, swing{};
    bool step(std::int32_t gear, F dt) {
        return gate_hand(layout, gear, dt, across, row, across_speed, row_speed, wait, tilt, swing);
    }
    void place(std::int32_t gear) { gate_place(layout, gear, across, row); }
};

TEST(GateHand, InItsSlotItIsDoneAtOnce) {
    Hand h;
    h.place(3);
    h.wait = fl(0.5f);
    h.tilt = h.swing = fl(1);
    EXPECT_TRUE(h.step(3, fl(1.0f / 60)));
    EXPECT_EQ(h.wait.bits, 0u);
    EXPECT_EQ(h.tilt.bits, 0u);
    EXPECT_EQ(h.swing.bits, 0u);
}

TEST(GateHand, ANewTargetWaitsASixthOfASecondThenWalksTheGate) {
    Hand h;
    h.place(1); // upper left
    const F dt = fl(1.0f / 60);
    // 10 frames of waiting at 6 a second before the hand moves.
    int waiting = 0;
    while (ee::compare(h.wait, fl(1)) < 0) {
        ASSERT_FALSE(h.step(4, dt));
        EXPECT_EQ(h.across.bits, fl(-0.5f).bits);
        EXPECT_EQ(h.row.bits, fl(1).bits);
        ASSERT_LT(++waiting, 20);
    }
    EXPECT_GE(waiting, 10);
    EXPECT_LE(waiting, 11);
    // Off the target column the hand first leaves its row for the middle one, tilted.
    ASSERT_FALSE(h.step(4, dt));
    EXPECT_EQ(h.tilt.bits, 0x3F490FDAu);
    EXPECT_LT(ee::compare(h.row, fl(1)), 0);
    bool middle = false, crossed = false, done = false;
    for (int i = 0; i < 600 && !done; ++i) {
        const F before_across = h.across;
        done = h.step(4, dt);
        if (h.row.bits == 0 && h.across.bits == fl(-0.5f).bits) middle = true;
        // It moves across only on the middle row, swinging the way it goes.
        if (before_across.bits != h.across.bits) {
            EXPECT_EQ(h.row.bits, 0u) << i;
            EXPECT_EQ(h.swing.bits, 0xBD0EFA35u) << i;
            crossed = true;
        }
    }
    EXPECT_TRUE(middle);
    EXPECT_TRUE(crossed);
    ASSERT_TRUE(done);
    EXPECT_EQ(h.across.bits, 0u);
    EXPECT_EQ(h.row.bits, fl(-1).bits);
    EXPECT_EQ(h.row_speed.bits, 0u);
    EXPECT_EQ(h.wait.bits, 0u);
    // Within the target column the tilt leans against the way to go.
    Hand back;
    back.place(4);
    back.wait = fl(1);
    EXPECT_FALSE(back.step(3, dt));
    EXPECT_EQ(back.tilt.bits, 0xBF490FDAu); // up the column
    EXPECT_EQ(back.swing.bits, 0u);
}

TEST(GateHand, SpeedsClampToExactlyThirtyAndFifteen) {
    // Lower left (slot 2) towards slot 3: up to the middle row first.
    auto lower_left = [](float row, float speed) {
        Hand h;
        h.place(2);
        h.wait = fl(1);
        h.row = fl(row);
        h.row_speed = fl(speed);
        return h;
    };
    // Undamped near the middle: 29.9 + 60 x 0.01 passes 30 and is set to exactly 30.
    Hand push = lower_left(-0.5f, 29.9f);
    EXPECT_FALSE(push.step(3, fl(0.01f)));
    EXPECT_EQ(push.row_speed.bits, fl(30).bits);
    EXPECT_NEAR(ee::to_host(push.row), -0.2f, 1e-6f);
    // Below the limit the speed is kept: -29.5 + 0.6.
    Hand within = lower_left(-0.5f, -29.5f);
    (void)within.step(3, fl(0.01f));
    EXPECT_NEAR(ee::to_host(within.row_speed), -28.9f, 1e-5f);
    // Damped by 3 at the row's end: 29.9 + (60 - 89.7) x 0.01.
    Hand damped = lower_left(-1.0f, 29.9f);
    (void)damped.step(3, fl(0.01f));
    EXPECT_NEAR(ee::to_host(damped.row_speed), 29.603f, 1e-4f);
    // Downwards from the upper row: -29.9 - 0.6 is set to exactly -30.
    Hand down;
    down.place(1);
    down.wait = fl(1);
    down.row = fl(0.5f);
    down.row_speed = fl(-29.9f);
    (void)down.step(3, fl(0.01f));
    EXPECT_EQ(down.row_speed.bits, fl(-30).bits);
    EXPECT_NEAR(ee::to_host(down.row), 0.2f, 1e-6f);

    // Across on the middle row: 30 a second squared, set to exactly 15 past it.
    Hand wide;
    wide.layout = h_gate(1, 0, 8);
    wide.place(1);
    wide.row = 0u;
    wide.wait = fl(1);
    wide.across_speed = fl(14.9f);
    (void)wide.step(7, fl(0.01f));
    EXPECT_EQ(wide.across_speed.bits, fl(15).bits);
    EXPECT_NEAR(ee::to_host(wide.across), -0.35f, 1e-6f);
    wide.across = fl(1.5f);
    wide.across_speed = fl(-14.9f);
    (void)wide.step(1, fl(0.01f));
    EXPECT_EQ(wide.across_speed.bits, fl(-15).bits);
    // Overshooting the target column stops on it, speed 0.
    Hand land;
    land.place(1);
    land.row = 0u;
    land.wait = fl(1);
    land.across_speed = fl(15);
    EXPECT_FALSE(land.step(3, fl(0.1f)));
    EXPECT_EQ(land.across.bits, 0u);
    EXPECT_EQ(land.across_speed.bits, 0u);
}

} // namespace
} // namespace kelv::race::posture
